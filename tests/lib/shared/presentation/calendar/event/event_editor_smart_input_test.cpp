/*
 * Drives the event editor through its assisted input paths: text and photo recognition, time
 * suggestions, adding images, the review of several recognised events, and picking from history.
 * Scripted services stand in for recognition, the photo picker and uploads, and hold their answers
 * in completions, so a test can cancel, switch the account or let time pass before it answers. The
 * fixture installs these services through process-wide factories before an editor opens and clears
 * them in TearDown. A typical test starts an editor step, settles the event loop, completes the
 * pending answer, settles again and then reads the editor's state. One test calls the field patch
 * function directly, without a window.
 */
#include "event_editor_test_support.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/message_host.h"
#include "shared/presentation/calendar/event/event_smart_input_views.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/utils/errors.h"
#include "shared/utils/uuid.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_smart_input.h"
#include "shared/utils/json.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using event_editor_testing::EditorStateFixture;

namespace {

// An account whose e-mail session the test switches, while the event service
// stays the guest's (no account session) unless `signIn` is used.
class SmartInputAccount final : public DataSyncService {
public:
    // On by default, so the tests get past the sign-in question unless they turn it off. It is
    // separate from session_: a guest can have an e-mail session and still have no account
    // session.
    bool emailSession = true;
    SessionPtr session() const override { return session_; }
    bool hasEmailSession() const override { return emailSession; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    // The interface asks for a mutable engine from a const method, hence the cast. The engine_
    // member itself is not const, so writing through the reference is well defined as long as the
    // account object is not const.
    CalendarSyncEngine &engine() const override { return const_cast<DetachedCalendarSyncEngine &>(engine_); }
    Task<> initialize() override { co_return; }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}
    // Puts a new session in place and tells the listeners. Tests call it between a request and its
    // answer to make that answer belong to an earlier account.
    void signIn()
    {
        session_ = std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), QStringLiteral("t"), 7);
        notifyChanged();
    }
    // Returns to the guest state and tells the listeners, so that a later signIn() is a change of
    // account again.
    void signOut()
    {
        session_.reset();
        notifyChanged();
    }

private:
    ApiConfiguration configuration_{MirvoRegion::overseas, MirvoBackend::production};
    DetachedCalendarSyncEngine engine_;
    SessionPtr session_;
};

// Answers each request when the test says so.
class ScriptedInput final : public EventCreationInputService {
public:
    // The completion of the latest request, null until the first one arrives. Tests must check or
    // settle for it before they complete it.
    std::shared_ptr<Completion<SharedJson>> pending;
    std::vector<MirvoCalendar> offered;
    QStringList texts;
    int cancels = 0;
    // Records what the editor sent, then suspends until the test completes or fails the pending
    // answer. The three unnamed arguments play no part in these tests.
    Task<SharedJson> patchFields(QString text, std::vector<MirvoCalendar> calendars, SharedJson, QString,
                                 QString) override
    {
        texts.append(text);
        offered = std::move(calendars);
        // The coroutine waits on its own copy of the pointer. A second request replaces the
        // member, and without the copy the first completion could be destroyed while it is still
        // being awaited.
        auto waiting = pending = std::make_shared<Completion<SharedJson>>();
        co_return co_await waiting->wait();
    }
    // Counts the call and leaves the pending completion open. That is what lets a test deliver an
    // answer after the cancel and see that the editor ignores it.
    Task<> cancel() override
    {
        ++cancels;
        co_return;
    }
};

// The photo counterpart of ScriptedInput: the recognition stays open until the test completes it
// with a list of drafts. Here cancel() is a plain function, not a task, and again leaves the
// completion answerable.
class ScriptedVision final : public EventVisionImportService {
public:
    std::shared_ptr<Completion<QList<EventVisionDraft>>> pending;
    int cancels = 0;
    Task<QList<EventVisionDraft>> analyze(PreparedEventImage, std::vector<MirvoCalendar>, QString, QString,
                                          LocalDateTime, QString) override
    {
        // As with the text requests, the local copy keeps this completion alive if another request
        // replaces the member.
        auto waiting = pending = std::make_shared<Completion<QList<EventVisionDraft>>>();
        co_return co_await waiting->wait();
    }
    void cancel() override { ++cancels; }
};

// A photo picker whose answer the test may hold back.
class ScriptedPicker final : public EventImagePickerService {
public:
    // Null means that the picker answers at once with its own selection. Tests that need the
    // picker to stay open set it before the pick starts.
    std::shared_ptr<Completion<QList<EventImageSelection>>> held;
    // Counts the pick requests, so that a test can show that the picker was not opened at all.
    int asked = 0;
    Task<QList<EventImageSelection>> pick(EventImageSource, int maxImages) override
    {
        ++asked;
        if (held)
            co_return co_await held->wait();
        // At most two photos come back, and no more than the caller allows: a limit of 1 gives
        // p0.jpg, a limit of 20 gives p0.jpg and p1.jpg, and a limit of 0 gives an empty list.
        QList<EventImageSelection> out;
        for (int i = 0; i < std::min(maxImages, 2); ++i)
            out.append({QString(), QStringLiteral("p%1.jpg").arg(i), QByteArray("img"), QStringLiteral("image/jpeg")});
        co_return out;
    }
    // Hands the bytes and the name on unchanged, so no real image has to be decoded; the bytes
    // "img" would not be one.
    Task<PreparedEventImage> prepare(EventImageSelection selection, bool) override
    {
        co_return PreparedEventImage{selection.bytes, selection.name};
    }
};

// Counts upload attempts and can refuse one. Each accepted upload gets a new attachment id, while
// the object key is just the file name.
class CountingUploads final : public EventAttachmentService {
public:
    int uploads = 0;
    bool failNext = false;
    Task<SharedJson> upload(QByteArray, QString name) override
    {
        // Counted before the refusal below, so a failed attempt is part of the total as well.
        ++uploads;
        // The exchange clears the flag as it reads it, so one setting refuses exactly one upload
        // and the next attempt goes through.
        if (std::exchange(failNext, false))
            throw StateError(QStringLiteral("upload refused"));
        co_return shared_json::share(Json{{"attachmentId", uuid::newV4().toStdString()},
                                          {"objectKey", name.toStdString()}});
    }
};

// The value or the failure of a step the test drives through the window.
template <typename T>
struct SmartStepOutcome {
    // Becomes true on success and on failure alike. Check it first: an empty failure text means
    // success only once the step has ended.
    bool done = false;
    // Filled when the step returned. For a step that itself returns an optional there are two
    // layers: the outer one says that it returned, the inner one whether it had something to give.
    std::optional<T> value;
    QString failure;
};
// Starts the task without waiting and returns the record that it will fill in. Use it instead of
// await for steps that need the test to act meanwhile, such as clicking in a dialog or saving in a
// nested editor.
template <typename T>
std::shared_ptr<SmartStepOutcome<T>> runSmartStep(Task<T> task)
{
    auto out = std::make_shared<SmartStepOutcome<T>>();
    // The task and the record are passed as parameters because a coroutine keeps its parameters in
    // its own frame. Captures would live in the lambda object, which is gone when this function
    // returns while the coroutine may still be suspended.
    auto run = [](Task<T> t, std::shared_ptr<SmartStepOutcome<T>> o) -> Task<> {
        try {
            o->value.emplace(co_await std::move(t));
        } catch (const MirvoError &error) {
            o->failure = error.message();
        } catch (const std::exception &error) {
            o->failure = QString::fromUtf8(error.what());
        }
        // Set last, after the value or the failure is in place, so a reader that sees done also
        // sees the result.
        o->done = true;
    };
    runDetached(run(std::move(task), out));
    return out;
}

// Builds attachments A0, A1 and so on, with sortOrder equal to the index. A count of 0 gives an
// empty array rather than null.
Json attachmentsOf(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(Json{{"attachmentId", QStringLiteral("A%1").arg(i).toStdString()}, {"sortOrder", i}});
    return list;
}

// Adds the scripted services and the helpers for sheets, reviews and messages to the common editor
// fixture. The raw service pointers refer to the instance made last and do not own it.
class EventEditorSmartInputTest : public EditorStateFixture {
public:
    void SetUp() override
    {
        // The base goes first, because the repository, the scope and the window used below come
        // from it.
        EditorStateFixture::SetUp();
        AppServices services{repository.get(), &language, &smart};
        services.signInNavigation = &signInNavigation;
        scope->setServices(services);
        messages = new ui::MessageHost(window.get());
        // The factory keeps a plain pointer to the service before handing ownership to the caller.
        // Until something asks for the service, input stays null, which is why some tests check
        // the pointer before using it.
        EventCreationInputService::setFactory([this](DataSyncService *) {
            auto made = std::make_unique<ScriptedInput>();
            input = made.get();
            return made;
        });
        EventVisionImportService::setFactory([this](DataSyncService *) {
            auto made = std::make_unique<ScriptedVision>();
            vision = made.get();
            return made;
        });
    }
    void TearDown() override
    {
        // These hooks are process-wide and hold lambdas that capture this fixture or locals of a
        // test body. They are cleared before the base tears down, so that no later test can call
        // into objects that are gone.
        ui::AppLifecycle::instance().release();
        EventCreationInputService::setFactory({});
        EventVisionImportService::setFactory({});
        SmartEventTimeService::setPredictor({});
        setEventVisionReview({});
        EditorStateFixture::TearDown();
    }

    // Opens an editor for a new event on 10 March 2026 with the scripted picker and uploads. The
    // fixed date lets the tests compare exact times.
    EventEditor *openNew()
    {
        EventEditorConfig config;
        config.date = {2026, 3, 10};
        config.imagePickerService = &picker;
        config.attachmentService = &uploads;
        return open(config);
    }

    // Runs a detached step of the editor and lets the loop settle.
    void start(Task<> task)
    {
        runDetached(std::move(task));
        settle();
    }
    // Answers the sheet that asks where the photo comes from. The import must have been started
    // already; the frame between the two settles lets the sheet appear before it is looked up.
    void chooseLibrary()
    {
        settle();
        ui::FrameScheduler::instance().runFrame();
        settle();
        auto *list = window->findChild<ValueChoiceList *>();
        // In a helper, a fatal assertion leaves the helper and not the test, so the calling test
        // carries on after a failure here.
        ASSERT_NE(list, nullptr);
        list->row(1)->click();
        settle();
    }
    // The editor on the top route, whether it is the route's content itself or sits inside it.
    // Null when the top route holds no editor, for example while a picker covers it.
    EventEditor *topEditor() const
    {
        QWidget *content = nav->routes().last()->content();
        if (auto *editor = qobject_cast<EventEditor *>(content))
            return editor;
        return content ? content->findChild<EventEditor *>() : nullptr;
    }
    // The review opened by the editor, held open until the test answers it.
    void holdReview()
    {
        setEventVisionReview([this](QWidget *, EventVisionReviewRequest request) -> Task<std::optional<QList<CalendarEvent>>> {
            // The request is moved into the fixture because its drafts and operations are used by
            // the test body while the review is still waiting.
            review = std::make_shared<EventVisionReviewRequest>(std::move(request));
            auto waiting = reviewAnswer = std::make_shared<Completion<std::optional<QList<CalendarEvent>>>>();
            co_return co_await waiting->wait();
        });
    }
    // Opens the review for three recognised events over a new draft.
    EventEditor *openReview()
    {
        // The hook has to be in place before the recognition answers, since that answer is what
        // opens the review.
        holdReview();
        EventEditor *editor = openNew();
        // Not settled here, as chooseLibrary() begins by settling.
        runDetached(editor->importVision());
        chooseLibrary();
        QList<EventVisionDraft> drafts;
        for (const char *title : {"One", "Two", "Three"})
            drafts.append({shared_json::share(Json{{"title", title}}), QStringLiteral("mirvo:LOCAL")});
        vision->pending->complete(drafts);
        settle();
        return editor;
    }
    // The first non-empty label of the message bar now showing. Without a bar it returns a null
    // string, which compares equal to an empty one, so tests can also use it to show that there is
    // no message.
    QString shownMessage() const
    {
        QWidget *bar = messages->current().isShown() ? messages->current().bar() : nullptr;
        if (!bar)
            return QString();
        for (QLabel *label : bar->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                return label->text();
        return QString();
    }

    SmartInputAccount smart;
    EmailSignInNavigation signInNavigation;
    // Owned by the window, its Qt parent, so it is not deleted here.
    ui::MessageHost *messages = nullptr;
    ScriptedInput *input = nullptr;
    ScriptedVision *vision = nullptr;
    ScriptedPicker picker;
    CountingUploads uploads;
    std::shared_ptr<EventVisionReviewRequest> review;
    std::shared_ptr<Completion<std::optional<QList<CalendarEvent>>>> reviewAnswer;
    // Kept in the fixture rather than in the test body, because the scope still points at this
    // account after the body has ended and until the teardown.
    std::unique_ptr<event_editor_testing::EditorAccount> signedIn;
};

// An answer that exercises several conversions at once: an emoji in front of the title, local
// times without a zone, and reminders out of order.
const Json kPatch = Json::parse(R"({"title": "🎾 Tennis", "location": "Court 3", "start_time": "2026-03-12T18:00:00",
                                    "end_time": "2026-03-12T19:30:00", "notifications": [30, 10]})");

} // namespace

// The notes are typed before the request and are missing from the answer, so they show that absent
// fields survive. Title, location, times and reminders are all named and get replaced.
TEST_F(EventEditorSmartInputTest, TextFillsTheFieldsTheAnswerNamesAndKeepsTheRest)
{
    EventEditor *editor = openNew();
    editor->notesField()->setPlainText(QStringLiteral("bring rackets"));
    start(editor->processEventText(QStringLiteral("tennis on thursday at six")));
    ASSERT_NE(input, nullptr);
    // Checked while the answer is still pending. Plain text reports the kind "voice" as well.
    EXPECT_TRUE(editor->state().analyzing);
    EXPECT_EQ(editor->state().analysisKind, QStringLiteral("voice"));
    // Every calendar the new event may go to is offered, the current one among them.
    ASSERT_FALSE(input->offered.empty());
    EXPECT_TRUE(std::any_of(input->offered.begin(), input->offered.end(),
                            [&](const MirvoCalendar &c) { return c.id() == editor->state().calendarId; }));
    input->pending->complete(shared_json::share(kPatch));
    settle();
    const EventEditor::State &s = editor->state();
    EXPECT_FALSE(s.analyzing);
    EXPECT_FALSE(s.error);
    EXPECT_TRUE(s.dirty);
    // The leading emoji of the title goes to its own state field, and the text field gets the rest
    // without the space between them.
    EXPECT_EQ(s.titleEmoji, QStringLiteral("🎾"));
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Tennis"));
    EXPECT_EQ(editor->locationField()->text(), QStringLiteral("Court 3"));
    EXPECT_EQ(editor->notesField()->toPlainText(), QStringLiteral("bring rackets"));
    EXPECT_EQ(s.start, (LocalDateTime{{2026, 3, 12}, 18, 0}));
    EXPECT_EQ(s.end, (LocalDateTime{{2026, 3, 12}, 19, 30}));
    // The answer lists 30 before 10; the state holds them in ascending order.
    EXPECT_EQ(s.reminders, (QList<qint64>{10, 30}));
    // The state keeps local time and the draft keeps UTC: 18:00 in a zone nine hours ahead becomes
    // 09:00Z on the same day.
    EXPECT_EQ(editor->draft().start(), QStringLiteral("2026-03-12T09:00:00.000Z"));
}

// Two ways for an answer to come too late. After a cancel it is dropped without a word; after a
// change of account it is dropped as well, but the editor reports the change.
TEST_F(EventEditorSmartInputTest, ALateAnswerAfterACancelOrAnAccountChangeIsHandledByTheNewerState)
{
    {
        SCOPED_TRACE("cancel during recognition");
        EventEditor *editor = openNew();
        const QString title = editor->titleField()->text();
        start(editor->processEventText(QStringLiteral("lunch")));
        // The overlay over the form says what runs, and its cancel stops it.
        auto *overlay = window->findChild<QWidget *>(QStringLiteral("event-analysis-overlay"));
        ASSERT_TRUE(overlay && overlay->isVisible());
        EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("event-analysis-text"))->text(),
                  text(QStringLiteral("ui.event.editor.updating_event")));
        // While the recognition runs, the form lets mouse events pass through, so the fields
        // cannot be changed by clicks under the overlay.
        EXPECT_TRUE(window->findChild<QWidget *>(QStringLiteral("event-editor-form"))->testAttribute(Qt::WA_TransparentForMouseEvents));
        button(QStringLiteral("event-cancel-analysis"))->click();
        // The overlay goes at once.
        EXPECT_FALSE(editor->state().analyzing);
        settle();
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_EQ(input->cancels, 1);
        // The completion is still open, as the scripted cancel only counts. The full patch
        // arriving now must leave title, error and dirty flag as they were.
        input->pending->complete(shared_json::share(kPatch));
        settle();
        EXPECT_EQ(editor->titleField()->text(), title);
        EXPECT_FALSE(editor->state().error);
        EXPECT_FALSE(editor->state().dirty);
        nav->pop();
        settle();
    }
    {
        SCOPED_TRACE("account change during recognition");
        EventEditor *editor = openNew();
        start(editor->processEventText(QStringLiteral("lunch")));
        // The request went out as a guest and the answer arrives under an account, so a perfectly
        // valid patch must not be applied.
        smart.signIn();
        input->pending->complete(shared_json::share(kPatch));
        settle();
        EXPECT_EQ(editor->state().error, text(QStringLiteral("common.failure.account_changed")));
        EXPECT_FALSE(editor->state().analyzing);
        EXPECT_TRUE(editor->titleField()->text().isEmpty());
    }
}

// What a failed analysis tells the user comes from the language tables; the
// services' own English texts never reach the error line.
TEST_F(EventEditorSmartInputTest, AFailedAnalysisIsToldInTheUsersLanguage)
{
    // One way for the analysis to fail. The action runs while the request is pending, key names
    // the expected table entry, and raw is the internal text that must not appear in the error
    // line.
    struct Case {
        const char *name;
        std::function<void()> fail;
        const char *key;
        QString raw;
    };
    const QList<Case> cases = {
        {"the account changed", [this] {
             smart.signIn();
             input->pending->complete(shared_json::share(kPatch));
         }, "common.failure.account_changed", QStringLiteral("Calendar account changed.")},
        {"smart input unavailable", [this] {
             // What the build's own service answers.
             EventCreationInputService builtIn(nullptr);
             // The failure is taken from the real service instead of being written by hand, so the
             // test follows whatever that service throws.
             std::exception_ptr failure;
             try {
                 testing_support::await(builtIn.patchFields(QStringLiteral("x"), {}, nullptr, QString(), QString()));
             } catch (...) {
                 failure = std::current_exception();
             }
             ASSERT_TRUE(failure);
             input->pending->fail(failure);
         }, "common.failure.unavailable", smartInputUnavailableMessage},
        {"anything else", [this] {
             input->pending->fail(std::make_exception_ptr(StateError(QStringLiteral("gateway said 502"))));
         }, "ui.event.editor.smart_input_failed", QStringLiteral("gateway said 502")},
    };
    // Both languages run through the same cases, so an error text fixed in one language would fail
    // in the other round.
    for (const char *language : {"ja", "en"}) {
        settings(Json{{"language", language}});
        // The first case leaves the account signed in. Without the sign-out, the next round would
        // not begin as a guest, and its signIn() would not be a move from guest to account.
        smart.signOut();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.name);
            EventEditor *editor = openNew();
            start(editor->processEventText(QStringLiteral("ランチ")));
            c.fail();
            settle();
            ASSERT_TRUE(editor->state().error);
            EXPECT_EQ(*editor->state().error, text(QString::fromLatin1(c.key)));
            // Guards the line above: if a missing entry came back as its own key, both sides there
            // would be equal and the test would pass without any translation.
            EXPECT_NE(*editor->state().error, QString::fromLatin1(c.key)) << "a key of the tables";
            EXPECT_FALSE(editor->state().error->contains(c.raw));
            // The comparison goes through std::string so that it compares the characters; two char
            // pointers would compare addresses. One picture is kept per language.
            if (c.key == std::string("ui.event.editor.smart_input_failed"))
                saveRender(QStringLiteral("event_editor_analysis_failed_") + QLatin1String(language));
            nav->pop();
            settle();
        }
    }
}

// Text given to an open editor is lost when the sign-in has to come first, whereas text given in
// the configuration is kept and sent once the session is there.
TEST_F(EventEditorSmartInputTest, WithoutAnEmailSessionTextWaitsForTheSignInOnlyWhenAskedToResume)
{
    smart.emailSession = false;
    EmailSignInNavigation::Callback ready;
    int presented = 0;
    // Takes the place of the sign-in page: it counts how often the page is asked for and keeps the
    // callback, so the test decides when the sign-in has succeeded.
    signInNavigation.bind([&](bool, EmailSignInNavigation::Callback onReady) {
        ++presented;
        ready = std::move(onReady);
    });
    // Confirms the question that precedes the sign-in page. The frame has to run first for the
    // alert to be there.
    const auto confirmAlert = [this] {
        ui::FrameScheduler::instance().runFrame();
        settle();
        QAbstractButton *ok = button(QStringLiteral("api-email-sign-in-alert-confirm"));
        ASSERT_NE(ok, nullptr);
        ok->click();
        settle();
    };

    EventEditor *editor = openNew();
    start(editor->processEventText(QStringLiteral("dropped text")));
    confirmAlert();
    EXPECT_EQ(presented, 1);
    // The service may not exist yet at this point; a null pointer proves just as well that nothing
    // was sent.
    EXPECT_TRUE(!input || input->texts.isEmpty()) << "the text is not sent";
    // Ends the first presentation without calling ready, as when the user leaves the page.
    signInNavigation.finish();
    settle();
    nav->pop();
    settle();

    // A guest opening the editor with text: asked to sign in, then the text is processed.
    EventEditorConfig config;
    config.date = {2026, 3, 10};
    config.initialAiText = QStringLiteral("dentist friday");
    EventEditor *guest = open(config);
    confirmAlert();
    EXPECT_EQ(presented, 2);
    EXPECT_TRUE(!input || input->texts.isEmpty());
    // Set before the callback runs, so that the session is already there when the waiting editor
    // goes on.
    smart.emailSession = true;
    ready();
    settle();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->texts, QStringList({"dentist friday"}));
    EXPECT_TRUE(guest->state().analyzing);
}

// A single recognised event goes straight into the draft, with no review. The photo is attached if
// there is room, and a full event still takes the fields.
TEST_F(EventEditorSmartInputTest, APhotoWithOneEventFillsTheDraftAndAttachesThePhotoBelowTwentyImages)
{
    for (const int existing : {0, 20}) {
        SCOPED_TRACE(existing);
        CalendarEvent::Fields f;
        // A separate id for each round, D0 and D20, keeps the two drafts apart.
        f.id = QStringLiteral("D%1").arg(existing);
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.start = QStringLiteral("2026-03-10T01:00:00.000Z");
        f.end = QStringLiteral("2026-03-10T02:00:00.000Z");
        f.attachments = shared_json::share(attachmentsOf(existing));
        EventEditorConfig config;
        config.date = {2026, 3, 10};
        config.initialDraft = CalendarEvent(f);
        config.imagePickerService = &picker;
        config.attachmentService = &uploads;
        EventEditor *editor = open(config);
        start(editor->importVision());
        chooseLibrary();
        ASSERT_NE(vision, nullptr);
        ASSERT_TRUE(vision->pending);
        EXPECT_EQ(editor->state().analysisKind, QStringLiteral("vision"));
        // The draft names no calendar; the fields still have to reach the form.
        vision->pending->complete(QList<EventVisionDraft>{
            {shared_json::share(Json{{"title", "Concert"}, {"location", "Hall"}}), QString()}});
        settle();
        EXPECT_FALSE(editor->state().analyzing);
        EXPECT_FALSE(editor->state().error);
        EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Concert"));
        EXPECT_EQ(editor->locationField()->text(), QStringLiteral("Hall"));
        // Starting from 0 images the photo makes 1. Starting from 20 the count stays 20, and the
        // check above shows that this is no error.
        EXPECT_EQ(editor->images().items().size(), existing == 0 ? 1 : 20);
        nav->pop();
        settle();
    }
}

// With more than one recognised event, the events are saved by the review and the open editor's
// own draft stays untouched.
TEST_F(EventEditorSmartInputTest, SeveralEventsOpenTheReviewWhichSavesWithOneUploadAndLeavesTheDraft)
{
    std::vector<QString> savedIds;
    // This review answers by itself: it saves two of the three drafts and returns them as read
    // back from the store. The third is left out, so the message must count saved events and not
    // recognised ones.
    setEventVisionReview([&](QWidget *, EventVisionReviewRequest request) -> Task<std::optional<QList<CalendarEvent>>> {
        EXPECT_EQ(request.drafts.size(), 3);
        QList<CalendarEvent> saved;
        for (int i = 0; i < 2; ++i) {
            const QString id = co_await request.operations.saveNew(request.drafts.at(i));
            savedIds.push_back(id);
            saved.append(*request.operations.readEvent(id));
        }
        co_return saved;
    });
    EventEditor *editor = openNew();
    const CalendarEvent before = editor->draft();
    start(editor->importVision());
    chooseLibrary();
    QList<EventVisionDraft> drafts;
    for (const char *title : {"One", "Two", "Three"})
        drafts.append({shared_json::share(Json{{"title", title}}), QStringLiteral("mirvo:LOCAL")});
    vision->pending->complete(drafts);
    settle();
    EXPECT_EQ(shownMessage(), QStringLiteral("2 events saved"));
    EXPECT_EQ(uploads.uploads, 1) << "both share one upload of the photo";
    ASSERT_EQ(savedIds.size(), 2u);
    for (const QString &id : savedIds) {
        const std::optional<CalendarEvent> stored = events().getById(id);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->attachments().size(), 1u);
        // The default of -1 makes a missing sortOrder fail too, since 0 is the value expected for
        // the first image.
        EXPECT_EQ(stored->attachments().at(0).value("sortOrder", -1), 0);
    }
    // Comparing the whole serialised draft catches a change in any field it writes, not just in
    // title or times.
    EXPECT_EQ(editor->draft().toJson().dump(), before.toJson().dump());
    EXPECT_FALSE(editor->state().analyzing);
}

// Being hidden means different things in two phases. During the pick it is expected and the import
// goes on; once the recognition is running it cancels the work.
TEST_F(EventEditorSmartInputTest, MinimisingGoesOnWhilePickingAPhotoAndCancelsTheRecognition)
{
    EventEditor *editor = openNew();
    // Must be set before the import starts, or the picker would answer at once and the first phase
    // could not be observed.
    picker.held = std::make_shared<Completion<QList<EventImageSelection>>>();
    start(editor->importVision());
    chooseLibrary();
    EXPECT_TRUE(editor->state().pickingImage);
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::hidden);
    settle();
    EXPECT_TRUE(editor->state().analyzing) << "the picker itself hides the application";
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    // Ends the pick. The editor now goes on to the recognition, which the next check confirms
    // through the pending request.
    picker.held->complete({{QString(), QStringLiteral("p.jpg"), QByteArray("img"), QString()}});
    settle();
    ASSERT_TRUE(vision && vision->pending);
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::hidden);
    settle();
    EXPECT_FALSE(editor->state().analyzing);
    EXPECT_EQ(vision->cancels, 1);
    // A late result after the cancel: the title stays empty and no error is shown.
    vision->pending->complete(QList<EventVisionDraft>{{shared_json::share(Json{{"title", "Late"}}), QString()}});
    settle();
    EXPECT_TRUE(editor->titleField()->text().isEmpty());
    EXPECT_FALSE(editor->state().error);
}

// A suggestion is taken if the draft is as it was when the request was made and the answer is in
// time. Otherwise it is dropped, without an error and without touching the dirty flag.
TEST_F(EventEditorSmartInputTest, ATimeSuggestionAppliesOnlyToAnUnchangedDraftWithinFiveSeconds)
{
    struct Case {
        const char *name;
        std::function<void(EventEditor *)> meanwhile;
        qint64 answerAfterMs;
        bool applied;
    };
    std::shared_ptr<Completion<QList<EventTimePrediction>>> pending;
    QStringList read;
    SmartEventTimeService::setPredictor([&](std::vector<CalendarEvent> past, QString, LocalDateTime, QString,
                                            QString) -> Task<QList<EventTimePrediction>> {
        // Cleared on each request, so the list shows what this one editor passed and not what
        // earlier rounds added.
        read.clear();
        for (const CalendarEvent &e : past)
            read.append(e.id());
        auto waiting = pending = std::make_shared<Completion<QList<EventTimePrediction>>>();
        co_return co_await waiting->wait();
    });
    // The suggestion is made from the user's past events.
    storedSave(timedEvent(QStringLiteral("PAST"), "2026-03-03T22:30:00.000Z", "2026-03-03T23:30:00.000Z"));
    // A fixed default duration of 60 minutes makes the expected end exact, and the draft is timed
    // because all-day is off by default.
    settings(Json::parse(R"({"useCurrentTime": false, "defaultDuration": 60, "defaultAllDay": false})"));
    // The answers come after 100 ms, well within the limit, or after 5001 ms, just past the five
    // seconds. An empty action means that nobody touches the draft.
    const QList<Case> cases = {
        {"unchanged", {}, 100, true},
        {"a title typed", [](EventEditor *e) { e->titleField()->setText(QStringLiteral("Gym")); }, 100, false},
        {"the date moved",
         [](EventEditor *e) { e->change([](EventEditor::State &s) { s.start.date = s.start.date.addDays(1); }); }, 100,
         false},
        {"too late", {}, 5001, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped so that the assertion after opening proves a request from this editor, not one
        // left over from the round before.
        pending.reset();
        EventEditor *editor = openNew();
        ASSERT_TRUE(pending) << "a new timed draft asks for a suggestion";
        EXPECT_EQ(read, QStringList{QStringLiteral("PAST")});
        EXPECT_TRUE(editor->state().predictingTime);
        const LocalDateTime start = editor->state().start;
        if (c.meanwhile)
            c.meanwhile(editor);
        // Read after the user's change and before the answer, so the comparison further down
        // isolates what the answer does. A typed title may have set the flag already.
        const bool dirtyBefore = editor->state().dirty;
        // Time passes before the answer is given, so that the editor's limit can expire first.
        clock.advance(c.answerAfterMs);
        settle();
        // The suggestion runs from 07:30 to 08:00, half an hour. Its length differs from the
        // default on purpose, so that the check of the end can tell which of the two was used.
        pending->complete(QList<EventTimePrediction>{{{{2026, 3, 10}, 7, 30}, {{2026, 3, 10}, 8, 0}}});
        settle();
        EXPECT_FALSE(editor->state().predictingTime);
        // Works for all cases: the start is 07:30 exactly when the suggestion was to be applied.
        EXPECT_EQ(editor->state().start == LocalDateTime({2026, 3, 10}, 7, 30), c.applied);
        if (c.applied) {
            // 07:30 plus the default 60 minutes is 08:30. The end of 08:00 in the suggestion is
            // not used.
            EXPECT_EQ(editor->state().end, (LocalDateTime{{2026, 3, 10}, 8, 30})) << "the default duration";
            EXPECT_FALSE(editor->state().dirty);
        } else if (!c.meanwhile) {
            // Compared just in the late case, because moving the date changes the start by itself.
            EXPECT_EQ(editor->state().start, start);
        }
        EXPECT_EQ(editor->state().dirty, dirtyBefore);
        EXPECT_FALSE(editor->state().error);
        nav->pop();
        settle();
    }
}

// Two reasons why no image is added: the event is full, which is told to the user, or the account
// changed while the picker was open, which drops the picks.
TEST_F(EventEditorSmartInputTest, AddingImagesRefusesAtTwentyAndDropsPicksAfterAnAccountChange)
{
    CalendarEvent::Fields f;
    f.id = QStringLiteral("FULL");
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.start = QStringLiteral("2026-03-10T01:00:00.000Z");
    f.end = QStringLiteral("2026-03-10T02:00:00.000Z");
    f.attachments = shared_json::share(attachmentsOf(20));
    EventEditorConfig full;
    full.date = {2026, 3, 10};
    full.initialDraft = CalendarEvent(f);
    full.imagePickerService = &picker;
    full.attachmentService = &uploads;
    EventEditor *editor = open(full);
    start(editor->addImages(EventImageSource::library));
    EXPECT_EQ(editor->state().error, text(QStringLiteral("ui.event.editor.an_event_supports_up_to_20_images")));
    EXPECT_FALSE(editor->state().addingImages);
    // The limit is checked before the picker opens, so nobody chooses photos that cannot be added.
    EXPECT_EQ(picker.asked, 0);
    nav->pop();
    settle();

    EventEditor *fresh = openNew();
    picker.held = std::make_shared<Completion<QList<EventImageSelection>>>();
    start(fresh->addImages(EventImageSource::library));
    EXPECT_TRUE(fresh->state().addingImages);
    // Signs in while the picker is still open, so the photo that follows was chosen under the
    // earlier identity.
    smart.signIn();
    picker.held->complete({{QString(), QStringLiteral("late.jpg"), QByteArray("img"), QString()}});
    settle();
    EXPECT_TRUE(fresh->images().items().isEmpty());
    // The busy flag has to be cleared on this path too, even though nothing was added.
    EXPECT_FALSE(fresh->state().addingImages);
}

// Calls the patch function alone. Fields missing from the JSON keep the base value, and a value
// that cannot be used fails the whole patch instead of being skipped.
TEST(EventCreationFieldPatch, InvalidValuesFailAndAbsentOnesKeepTheBase)
{
    CalendarEvent::Fields f;
    f.id = QStringLiteral("B");
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Base");
    f.start = QStringLiteral("2026-03-10T01:00:00.000Z");
    f.end = QStringLiteral("2026-03-10T02:00:00.000Z");
    f.timeZone = QStringLiteral("Asia/Tokyo");
    f.reminders = {15};
    const CalendarEvent base(f);
    const std::vector<MirvoCalendar> calendars = {MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Home"), 0),
                                                  MirvoCalendar(QStringLiteral("mirvo:WORK"), QStringLiteral("Work"), 0)};
    const QString zone = QStringLiteral("Asia/Tokyo");

    const CalendarEvent moved = applyEventCreationFieldPatch(
        calendars, base, Json::parse(R"({"calendar_name": "Work", "start_time": "2026-03-11T09:00:00"})"), zone);
    EXPECT_EQ(moved.calendarId(), QStringLiteral("mirvo:WORK"));
    EXPECT_EQ(moved.title(), QStringLiteral("Base"));
    // 09:00 in Tokyo is 00:00Z. The base lasts from 01:00Z to 02:00Z, one hour, so the end that
    // the patch leaves out becomes 01:00Z.
    EXPECT_EQ(moved.start(), QStringLiteral("2026-03-11T00:00:00.000Z"));
    EXPECT_EQ(moved.end(), QStringLiteral("2026-03-11T01:00:00.000Z")) << "a moved start keeps the length";
    EXPECT_EQ(moved.reminders(), QList<qint64>({15}));
    // A calendar that was not offered is not taken.
    EXPECT_EQ(applyEventCreationFieldPatch({calendars[0]}, base, Json::parse(R"({"calendar_name": "Work"})"), zone)
                  .calendarId(),
              QStringLiteral("mirvo:LOCAL"));
    // The base starts at 01:00Z, which is 10:00 on 10 March in Tokyo. As an all-day event it keeps
    // that date, and the end is the day after the last one, 11 March.
    const CalendarEvent allDay =
        applyEventCreationFieldPatch(calendars, base, Json::parse(R"({"all_day": true, "recurrence_rule":
            {"specVersion": 1, "frequency": "WEEKLY", "interval": 1, "weekStart": "MO", "end": {"type": "NEVER"}},
            "recurrence_end": {"type": "COUNT", "count": 3}})"), zone);
    EXPECT_TRUE(allDay.allDay());
    EXPECT_EQ(allDay.start(), QStringLiteral("2026-03-10"));
    EXPECT_EQ(allDay.end(), QStringLiteral("2026-03-11"));
    ASSERT_NE(allDay.recurrence(), nullptr);
    // The separate recurrence_end wins over the end inside the rule: NEVER is replaced by a count
    // of 3.
    EXPECT_EQ(allDay.recurrence()->at("end").value("count", 0), 3);

    // In order: a text that is no time, a negative reminder, a number as title, an end before the
    // unchanged start of 10 March, and a rule with a specVersion other than the 1 accepted above.
    for (const char *invalid : {R"({"start_time": "soon"})", R"({"notifications": [-5]})", R"({"title": 3})",
                                R"({"end_time": "2026-03-09T00:00:00"})",
                                R"({"recurrence_rule": {"specVersion": 2, "frequency": "DAILY"}})"}) {
        SCOPED_TRACE(invalid);
        EXPECT_THROW(applyEventCreationFieldPatch(calendars, base, Json::parse(invalid), zone), FormatError);
    }
}

// Checks both sides of the calendar rule: which calendars are sent with the text, and whether a
// calendar named in the answer is taken. An answer naming one that is not allowed still applies
// its other fields.
TEST_F(EventEditorSmartInputTest, TheAiIsOfferedOnlyTheCalendarsTheEventMayGoToAndAFixedCalendarStays)
{
    // Two calendars of the user's own, one shared for editing, one shared for reading.
    // The service's copies name the user's role in the event.
    const auto eventOn = [](const char *id, const char *calendar, const char *role) {
        // Splices id, calendar and role into a stored event record. The instant 00:00Z and the
        // local 09:00 are the same moment in Tokyo, so the record is consistent.
        return Json::parse(std::string(R"({"type": "EVENT", "id": ")") + id + R"(", "server": {"calendarId": ")" + calendar
                           + R"(", "effectiveRole": ")" + role + R"(", "title": "Standup", "allDay": false,
               "start": {"instant": "2026-03-10T00:00:00Z", "localDateTime": "2026-03-10T09:00:00", "timeZone": "Asia/Tokyo"},
               "end": {"instant": "2026-03-10T00:15:00Z", "localDateTime": "2026-03-10T09:15:00", "timeZone": "Asia/Tokyo"},
               "reminders": [], "exceptions": [], "attachments": []}})");
    };
    // MINE and OTHER carry no effectiveRole and count as the user's own. TEAM can be edited and SH
    // can only be read, so SH must not appear in an offer.
    Json document = Json::parse(R"({"userId": "7", "records": {
        "MINE": {"type": "CALENDAR", "id": "MINE", "server": {"name": "Mine", "sortOrder": 0}},
        "OTHER": {"type": "CALENDAR", "id": "OTHER", "server": {"name": "Other", "sortOrder": 1}},
        "TEAM": {"type": "CALENDAR", "id": "TEAM", "server": {"name": "Team", "effectiveRole": "EDITOR", "sortOrder": 2}},
        "SH": {"type": "CALENDAR", "id": "SH", "server": {"name": "Shared", "effectiveRole": "VIEWER", "sortOrder": 3}}}})");
    document["records"]["M1"] = eventOn("M1", "MINE", "OWNER");
    document["records"]["T1"] = eventOn("T1", "TEAM", "EDITOR");
    signedIn = std::make_unique<event_editor_testing::EditorAccount>(document);
    signedIn->signIn();
    AppServices services{repository.get(), &language, signedIn.get()};
    // Replaces the guest's services before an editor opens, so that the editors below work for the
    // signed-in account.
    scope->setServices(services);
    settle();
    // Reads the stored events as the signed-in account sees them, over the same repository.
    const MirvoEventService accountEvents(*repository, *signedIn);

    // offered lists the expected ids in order, patchCalendar is the name the answer asks for, and
    // kept is the calendar expected afterwards. Without kept, the test just requires that the
    // read-only calendar was not taken.
    struct Case {
        const char *name;
        const char *eventId; // none: a new event
        QStringList offered;
        const char *patchCalendar;
        const char *kept;
    };
    const QList<Case> cases = {
        {"a new event: every writable calendar", nullptr, {"mirvo:MINE", "mirvo:OTHER", "mirvo:TEAM"}, "Shared", nullptr},
        {"an own event: the own calendars, not a shared one", "M1", {"mirvo:MINE", "mirvo:OTHER"}, "Team", "mirvo:MINE"},
        {"an own event moves where it may", "M1", {"mirvo:MINE", "mirvo:OTHER"}, "Other", "mirvo:OTHER"},
        {"a shared event cannot move: only its calendar", "T1", {"mirvo:TEAM"}, "Mine", "mirvo:TEAM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventEditor *editor = nullptr;
        if (c.eventId) {
            const std::optional<CalendarEvent> stored = accountEvents.getById(QString::fromLatin1(c.eventId));
            ASSERT_TRUE(stored);
            editor = openEvent(*stored);
        } else {
            editor = openNew();
        }
        // Makes sure that the editor really works for the account; as a guest it would have other
        // calendars and the cases would prove nothing.
        ASSERT_TRUE(editor->state().identity.startsWith(QStringLiteral("account:")));
        start(editor->processEventText(QStringLiteral("move it")));
        ASSERT_TRUE(input && input->pending);
        QStringList offered;
        for (const MirvoCalendar &calendar : input->offered)
            offered.append(calendar.id());
        EXPECT_EQ(offered, c.offered);
        input->pending->complete(shared_json::share(Json{{"title", "Moved"}, {"calendar_name", c.patchCalendar}}));
        settle();
        EXPECT_FALSE(editor->state().error);
        EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Moved"));
        if (c.kept)
            EXPECT_EQ(editor->state().calendarId, QString::fromLatin1(c.kept));
        else
            EXPECT_NE(editor->state().calendarId, QStringLiteral("mirvo:SH"));
        nav->pop();
        settle();
    }

    // Even a patched event naming another calendar does not move an event whose calendar is fixed.
    EventEditor *fixed = openEvent(*accountEvents.getById(QStringLiteral("T1")));
    // Goes around the field patch and hands over a complete event, so the rule has to hold in
    // applyDraft itself. The title of the same event is still taken.
    fixed->applyDraft(
        fixed->draft().copyWith({.calendarId = QStringLiteral("mirvo:MINE"), .title = QStringLiteral("Patched")}));
    EXPECT_EQ(fixed->state().calendarId, QStringLiteral("mirvo:TEAM"));
    EXPECT_EQ(fixed->titleField()->text(), QStringLiteral("Patched"));
    nav->pop();
    settle();
}

// Uses the operations that the editor gives to the review: first as the same guest who started the
// import, then after a sign-in, when all of them must refuse.
TEST_F(EventEditorSmartInputTest, TheReviewDeletesOpensAndEditsSavedEventsAndRefusesAfterAnAccountChange)
{
    EventEditor *editor = openReview();
    ASSERT_TRUE(review);
    // A reference into the request held by the fixture; it stays valid because this test opens no
    // second review.
    const EventVisionReviewOperations &ops = review->operations;
    const QString id = testing_support::await(ops.saveNew(review->drafts.at(0)));
    ASSERT_TRUE(events().getById(id));

    {
        SCOPED_TRACE("open: the event read again after its editor closed");
        // Not awaited directly, because the step ends when the nested editor closes, and the test
        // has to rename, save and close it first.
        auto opened = runSmartStep(ops.openEvent(*events().getById(id)));
        settle();
        EventEditor *page = topEditor();
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page, editor);
        ASSERT_EQ(page->state().id, id);
        page->titleField()->setText(QStringLiteral("Renamed"));
        settle();
        runSave(page);
        settle();
        ASSERT_TRUE(opened->done) << opened->failure.toStdString();
        ASSERT_TRUE(opened->value && *opened->value);
        EXPECT_EQ((*opened->value)->title(), QStringLiteral("Renamed"));
        EXPECT_EQ(topEditor(), editor);
    }
    {
        SCOPED_TRACE("delete: nothing without the confirmation, then deleted");
        // The refusal comes first, since the event must still exist for the second round.
        for (const bool confirm : {false, true}) {
            auto deleting = runSmartStep(ops.deleteEvent(*events().getById(id)));
            ui::FrameScheduler::instance().runFrame();
            settle();
            QAbstractButton *answer =
                button(confirm ? QStringLiteral("confirm-action-confirm") : QStringLiteral("confirm-action-cancel"));
            ASSERT_NE(answer, nullptr);
            answer->click();
            settle();
            ASSERT_TRUE(deleting->done) << deleting->failure.toStdString();
            // Cancelling is a normal result of false, not a failure, so the value is present in
            // both rounds.
            EXPECT_EQ(deleting->value, std::optional<bool>(confirm));
            EXPECT_EQ(events().getById(id).has_value(), !confirm);
        }
        // A draft carrying the id of the deleted event: opening has to look the event up in the
        // store and not trust the copy it is given.
        auto gone = runSmartStep(ops.openEvent(review->drafts.at(0).copyWith({.id = id})));
        settle();
        EXPECT_EQ(gone->failure, QStringLiteral("Saved event is unavailable"));
    }

    {
        SCOPED_TRACE("after an account change every operation refuses");
        // Saved while the account is still the same, so that the operations on an existing event
        // have one to refuse later.
        const QString kept = testing_support::await(ops.saveNew(review->drafts.at(1)));
        const CalendarEvent saved = *events().getById(kept);
        smart.signIn();
        settle();
        const int uploadsBefore = uploads.uploads;
        // Each entry starts one operation and returns its failure text straight away, before the
        // loop is settled. The refusal therefore has to come before the operation waits for
        // anything.
        const QList<std::pair<const char *, std::function<QString()>>> refusals = {
            {"save new", [&] { return runSmartStep(ops.saveNew(review->drafts.at(2)))->failure; }},
            {"save changes", [&] { return runSmartStep(ops.saveChanged(saved.copyWith({.title = QStringLiteral("X")})))->failure; }},
            {"delete", [&] { return runSmartStep(ops.deleteEvent(saved))->failure; }},
            {"open", [&] { return runSmartStep(ops.openEvent(saved))->failure; }},
            {"edit", [&] { return runSmartStep(ops.editDraft(review->drafts.at(2), review->image))->failure; }},
            {"read", [&] {
                 // readEvent returns directly and not as a task, so its exception is caught here
                 // instead of by runSmartStep.
                 try {
                     ops.readEvent(kept);
                 } catch (const MirvoError &error) {
                     return error.message();
                 }
                 return QString();
             }},
        };
        for (const auto &[name, run] : refusals) {
            SCOPED_TRACE(name);
            EXPECT_EQ(run(), QStringLiteral("Calendar account changed"));
            settle();
        }
        EXPECT_EQ(topEditor(), editor) << "no page was opened";
        EXPECT_EQ(uploads.uploads, uploadsBefore);
        EXPECT_EQ(events().getById(kept)->title(), saved.title());
    }
    // Closes the review without a result. This lets the waiting import finish, and no message
    // about saved events may follow.
    reviewAnswer->complete(std::nullopt);
    settle();
    EXPECT_EQ(shownMessage(), QString());
}

// The review's saves share one upload of the photo. A failed upload must not be kept as the shared
// result, or all later saves would fail with it.
TEST_F(EventEditorSmartInputTest, AFailedUploadOfTheReviewFailsThatSaveAndTheNextOneUploadsAgain)
{
    openReview();
    ASSERT_TRUE(review);
    uploads.failNext = true;
    auto failed = runSmartStep(review->operations.saveNew(review->drafts.at(0)));
    settle();
    ASSERT_TRUE(failed->done);
    EXPECT_EQ(failed->failure, QStringLiteral("upload refused"));
    // The same draft is saved again: its first attempt ended before an event was stored, and the
    // retry makes a new upload.
    const QString id = testing_support::await(review->operations.saveNew(review->drafts.at(0)));
    const QString second = testing_support::await(review->operations.saveNew(review->drafts.at(1)));
    // The refused attempt counts as one and the retry as the second. The save of the other draft
    // adds none, since it uses the retry's upload.
    EXPECT_EQ(uploads.uploads, 2) << "one failed upload, then one shared by both saves";
    for (const QString &saved : {id, second})
        EXPECT_EQ(events().getById(saved)->attachments().size(), 1u);
    reviewAnswer->complete(std::nullopt);
    settle();
}

// The nested editor works on a recognised event that is not stored yet. Its save returns the
// edited event to the caller, which decides later whether to store it.
TEST_F(EventEditorSmartInputTest, EditingARecognisedEventOpensAnEditorThatHandsBackWhatItSavesAndStoresNothing)
{
    EventEditor *editor = openNew();
    const size_t storedBefore = events().masters().size();
    const PreparedEventImage photo{QByteArray("photo"), QStringLiteral("poster.jpg")};
    // Turns the recognised fields into an event. They name no time, so the 09:00 start passed here
    // supplies one.
    const CalendarEvent draft = EventVisionDraft::toEvent(
        {shared_json::share(Json{{"title", "Poster"}, {"location", "Hall"}}), QStringLiteral("mirvo:LOCAL")},
        LocalDateTime({2026, 3, 10}, 9, 0), QStringLiteral("Asia/Tokyo"));

    auto edited = runSmartStep(editor->editVisionDraft(draft, photo));
    settle();
    EventEditor *nested = topEditor();
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nested, editor);
    EXPECT_EQ(nested->titleField()->text(), QStringLiteral("Poster"));
    EXPECT_EQ(nested->config().date, editor->config().date);
    // The recognised event brings its own time, so the nested editor must not ask for a suggestion
    // that could move it.
    EXPECT_FALSE(nested->config().useSmartTimePrediction);
    EXPECT_FALSE(nested->state().predictingTime);
    ASSERT_TRUE(nested->config().initialPreparedImage) << "a draft without attachments takes the photo";
    EXPECT_EQ(nested->config().initialPreparedImage->name, QStringLiteral("poster.jpg"));
    nested->titleField()->setText(QStringLiteral("Poster night"));
    settle();
    runSave(nested);
    settle();
    ASSERT_TRUE(edited->done) << edited->failure.toStdString();
    // The outer value says that the step returned, the inner one that something was saved.
    ASSERT_TRUE(edited->value && *edited->value);
    EXPECT_EQ((*edited->value)->title(), QStringLiteral("Poster night"));
    EXPECT_EQ((*edited->value)->location(), QStringLiteral("Hall"));
    EXPECT_EQ(topEditor(), editor);
    EXPECT_EQ(events().masters().size(), storedBefore) << "the nested save stores nothing";

    // Leaving without saving hands back nothing; a draft with attachments does not take the photo.
    auto left = runSmartStep(
        editor->editVisionDraft(draft.copyWith({.attachments = shared_json::share(attachmentsOf(1))}), photo));
    settle();
    nested = topEditor();
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nested, editor);
    EXPECT_FALSE(nested->config().initialPreparedImage);
    nav->pop();
    settle();
    ASSERT_TRUE(left->done) << left->failure.toStdString();
    ASSERT_TRUE(left->value);
    // The step returned normally but with an empty inner value, which is how leaving differs from
    // a failure.
    EXPECT_FALSE(*left->value);
    EXPECT_EQ(events().masters().size(), storedBefore);
}

// A picked title is split into emoji and text, a picked location replaces the old one, and leaving
// the picker changes nothing.
TEST_F(EventEditorSmartInputTest, TheHistoryPickerFillsTheTitleWithItsEmojiOrReplacesTheLocation)
{
    // The location comes first and the title second. The title is stored whole, with its emoji,
    // which is why the picker row reads the same.
    testing_support::await(EventCreationStore::instance().recordSaved(QStringLiteral("Court 3"), QStringLiteral("🎾 Tennis")));
    EventEditor *editor = openNew();
    editor->locationField()->setText(QStringLiteral("Old place"));
    editor->titleField()->setText(QStringLiteral("Old title"));
    settle();
    // Opens the picker and clicks the row with the given text; an empty text leaves by going back
    // instead. If no row matches, nothing is clicked, the picker stays on top and the closing
    // check fails.
    const auto pick = [&](EventHistoryKind kind, const QString &row) {
        start(editor->pickHistory(kind));
        ui::FrameScheduler::instance().runFrame();
        settle();
        auto *list = window->findChild<ValueChoiceList *>(QStringLiteral("event-history-picker"));
        ASSERT_NE(list, nullptr);
        if (row.isEmpty()) {
            nav->pop();
        } else {
            for (int i = 0; i < list->rowCount(); ++i)
                if (list->row(i)->text() == row) {
                    list->row(i)->click();
                    // Stops at once, because the click has chosen a row and closes the picker that
                    // this list belongs to.
                    break;
                }
        }
        settle();
        EXPECT_EQ(topEditor(), editor);
    };

    pick(EventHistoryKind::title, QString());
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Old title")) << "no choice changes nothing";
    EXPECT_TRUE(editor->state().titleEmoji.isEmpty());

    pick(EventHistoryKind::title, QStringLiteral("🎾 Tennis"));
    EXPECT_EQ(editor->state().titleEmoji, QStringLiteral("🎾"));
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Tennis"));
    EXPECT_EQ(editor->locationField()->text(), QStringLiteral("Old place"));

    pick(EventHistoryKind::location, QStringLiteral("Court 3"));
    EXPECT_EQ(editor->locationField()->text(), QStringLiteral("Court 3"));
    // Emoji and text are joined again, and picking a location did not disturb them.
    EXPECT_EQ(editor->fullTitle(), QStringLiteral("🎾 Tennis")) << "the title as picked";
    EXPECT_TRUE(editor->state().dirty);
    EXPECT_FALSE(editor->state().error);
}

// The scroll takes 160 ms and starts after the frame. The test moves the clock in two halves, so
// it can look at the position on the way and at the end.
TEST_F(EventEditorSmartInputTest, TheImageStripIsScrolledToTheMiddleOverOneHundredSixtyMilliseconds)
{
    EventEditor *editor = openNew();
    QScrollArea area;
    // Without a frame and a horizontal bar, the viewport has the full 300 by 200, which the exact
    // numbers below depend on.
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(300, 200);
    auto *content = new QWidget;
    content->setFixedSize(300, 1000);
    auto *strip = new QWidget(content);
    strip->setGeometry(0, 700, 300, 100);
    area.setWidget(content);
    area.show();
    settle();
    editor->setImageStrip(strip);
    QScrollBar *bar = area.verticalScrollBar();
    // The content is 1000 high and the viewport 200, which leaves 800 to scroll.
    ASSERT_EQ(bar->maximum(), 800);

    // Without an image there is nothing to reveal.
    start(editor->revealImageStrip());
    ui::FrameScheduler::instance().runFrame();
    settle();
    // Longer than the whole scroll, so a movement started by mistake would have become visible by
    // now.
    clock.advance(200);
    settle();
    EXPECT_EQ(bar->value(), 0);

    // No picker is held here, so the images arrive at once and the strip has something to reveal.
    start(editor->addImages(EventImageSource::library));
    ASSERT_FALSE(editor->images().items().isEmpty());
    start(editor->revealImageStrip());
    EXPECT_EQ(bar->value(), 0) << "it waits for the end of the frame";
    ui::FrameScheduler::instance().runFrame();
    settle();
    // Half of the duration: the bar must have left 0 and not yet reached the target. The exact
    // value depends on the easing and is left open.
    clock.advance(80);
    settle();
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), 650);
    clock.advance(80);
    settle();
    // The strip's middle is at 700 + 50 = 750 and half the viewport is 100, so the bar stops at
    // 650, short of its maximum of 800.
    EXPECT_EQ(bar->value(), 650) << "the strip's middle at the viewport's";
}
