/*
 * Drives the functions that open and toggle event editors through a navigator, a repository and a
 * widget tree, then checks which editors, routes and messages are left. The base fixture stores
 * two guest events and anchors one date; the derived one swaps in a signed-in account and makes
 * palette loads wait on a gate that the test opens or fails. Opening is a detached task, so a test
 * starts the call, then settles the harness or steps frames by hand, and looks at the result only
 * after that. Editors are found in two ways, by searching the widget tree or by asking the host
 * which ones count as open, and the difference matters while a closed editor fades or a copy lies
 * over its original.
 */
#include "event_editor_test_support.h"
#include "lib/shared/presentation/common/popover/sheets_harness.h"
#include "shared/app/message_host.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/event/event_creation_presets.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using sheets_testing::SheetsHarness;

namespace {

// The Windows window of the panels' harness (popovers unsupported, so panels
// are drawn in it) with a guest workspace, an anchor scope above every route
// and the harness's date cell anchored as 2026-03-14.
class EventEditorHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.host.supported = false;
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(), AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(repository->updateSettings(Json::parse(R"({"japan": {"eventCreationFieldsConfigured": true}})")));
        testing_support::await(language.initialize());
        h.show();
        // Nearer than the harness's own scope, which holds no workspace.
        appScope = new AppScope(h.nav, AppServices{repository.get(), &language, &sync, nullptr, nullptr, nullptr, &h.signIn});
        anchors = new CalendarEditorAnchorScope(h.appView);
        // Ties kDay to the harness's date widget: an open for kDay takes that widget's rectangle
        // as the panel's anchor, while a day without an anchor goes through the registry's reveal
        // hook first.
        new CalendarEditorAnchor(h.date, {kDay, std::nullopt, CalendarEditorAnchor::datePriority, {}});
        h.settle();
        first = savedEvent(QStringLiteral("E1"));
        second = savedEvent(QStringLiteral("E2"));
    }

    // Saves a one-hour guest event and returns the copy read back from the service, not the fields
    // built here. The id doubles as the title, so a test can undo a title change by typing the id
    // again. 01:00Z is 10:00 in Asia/Tokyo, which puts the event on kDay.
    CalendarEvent savedEvent(const QString &id)
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = id;
        f.start = QStringLiteral("2026-03-14T01:00:00.000Z");
        f.end = QStringLiteral("2026-03-14T02:00:00.000Z");
        f.timeZone = QStringLiteral("Asia/Tokyo");
        MirvoEventService events(*repository, sync);
        testing_support::await(events.save(CalendarEvent(f), MirvoEventService::guestIdentity));
        return *events.getById(id);
    }

    // Searches the whole widget tree, so it also finds a copy lying on a panel's own navigator.
    // openEditor() instead asks the host about h.nav and takes the last editor that counts as
    // open.
    QList<EventEditor *> editors() const { return h.root->findChildren<EventEditor *>(); }
    EventEditor *openEditor() const
    {
        const QList<EventEditor *> all = event_editor_host::desktopEditors(h.nav);
        return all.isEmpty() ? nullptr : all.last();
    }
    // Null when the top route of h.nav is not a desktop panel, as when only the base route is
    // left.
    DesktopPanelRoute *panel() const { return dynamic_cast<DesktopPanelRoute *>(h.nav->currentRoute()); }
    // Looks up by object name and gives null when there is no such button, which is how the tests
    // tell whether the discard question is up.
    QAbstractButton *button(const QString &name) const { return h.root->findChild<QAbstractButton *>(name); }

    // The detached task may still be waiting when this returns: toggling a changed editor stops at
    // the discard question until a button is clicked.
    void toggle(const CalendarEvent &event)
    {
        runDetached(toggleEventEditor(h.home, kDay, event));
        h.settle();
    }
    // Settles completely before returning. A test that has to look between frames calls
    // openEventEditor itself and steps the harness by hand.
    void open(OpenEventEditorOptions options, CivilDate day = kDay)
    {
        runDetached(openEventEditor(h.home, day, std::move(options)));
        h.settle();
    }
    OpenEventEditorOptions of(const CalendarEvent &event, bool duplicate = false) const
    {
        OpenEventEditorOptions options;
        options.event = event;
        options.duplicate = duplicate;
        return options;
    }

    static constexpr CivilDate kDay{2026, 3, 14};
    SheetsHarness h;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    LocalDataSyncService sync;
    AppScope *appScope = nullptr;
    CalendarEditorAnchorScope *anchors = nullptr;
    // Built from empty fields until SetUp replaces both with the stored copies.
    CalendarEvent first = CalendarEvent(CalendarEvent::Fields{});
    CalendarEvent second = CalendarEvent(CalendarEvent::Fields{});
};

} // namespace

TEST_F(EventEditorHostTest, TheSameEventTwiceClosesItsEditorAndAnotherEventReplacesIt)
{
    toggle(first);
    ASSERT_EQ(editors().size(), 1);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->name(), DesktopPanelRoute::eventPanelName);
    EXPECT_EQ(panel()->size(), QSizeF(412, 720));
    EXPECT_TRUE(panel()->hasAnchor());
    // The anchor is in global coordinates, so the date cell's rectangle has to be converted the
    // same way before comparing.
    EXPECT_EQ(panel()->options().anchor(), h.globalRect(h.date));
    // This is the navigator that holds the panel, not the inner one found by walking up from the
    // editor, which is a different object.
    EXPECT_EQ(openEditor()->desktopNavigator(), h.nav);

    // A clean editor closes at once and nothing opens.
    toggle(first);
    EXPECT_TRUE(editors().isEmpty());
    // The one route is the base page, so a count of 1 means that the panel's route is gone as well
    // as its editor.
    EXPECT_EQ(h.nav->routes().size(), 1);

    // A changed one asks first.
    toggle(first);
    // The text differs from the saved title E1, so the next toggle has to wait for an answer
    // before it may close the editor.
    openEditor()->titleField()->setText(QStringLiteral("changed"));
    toggle(first);
    ASSERT_NE(button(QStringLiteral("confirm-action-confirm")), nullptr);
    button(QStringLiteral("confirm-action-confirm"))->click();
    h.settle();
    EXPECT_TRUE(editors().isEmpty());

    // Another event replaces the editor.
    toggle(first);
    toggle(second);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E2"));
}

// A closed editor may still be fading out when the next one is asked for: it
// no longer counts as open, and the new editor opens.
TEST_F(EventEditorHostTest, AnEditorClosedAndStillFadingOutGivesWayToTheNextOne)
{
    open(of(first));
    // A QPointer turns null when its widget is deleted, which lets the checks below tell an editor
    // that is fading from one that is destroyed.
    QPointer<EventEditor> closed = openEditor();
    ASSERT_TRUE(closed);
    closed->controller().closeEditor();
    // The pop, without the time its fade takes.
    h.frame();
    h.frame();
    // These two asserts establish the case: the widget is still alive but its route is gone. If
    // either did not hold, the rest would only test an ordinary open.
    ASSERT_TRUE(closed) << "still fading out";
    ASSERT_FALSE(ui::isMounted(closed.data())) << "its route was popped";
    open(of(second));
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E2"));
    // Holds its meaning even if the fade has ended and the pointer is null, since openEditor() was
    // asserted to be non-null above.
    EXPECT_NE(openEditor(), closed.data());
    EXPECT_EQ(event_editor_host::desktopEditors(h.nav).size(), 1);

    // And once more, as a user clicking through the days does.
    openEditor()->controller().closeEditor();
    h.frame();
    h.frame();
    open(of(first));
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E1"));
}

TEST_F(EventEditorHostTest, DecliningTheDiscardQuestionKeepsTheEditorAndADuplicateIsNeverToggled)
{
    toggle(first);
    QPointer<EventEditor> kept = openEditor();
    kept->titleField()->setText(QStringLiteral("changed"));
    toggle(second);
    ASSERT_NE(button(QStringLiteral("confirm-action-cancel")), nullptr);
    button(QStringLiteral("confirm-action-cancel"))->click();
    h.settle();
    ASSERT_TRUE(kept);
    EXPECT_EQ(editors().size(), 1);
    EXPECT_EQ(openEditor(), kept.data());
    // Keeping the widget is not enough: the declined attempt must not leave the editor marked as
    // on its way out.
    EXPECT_FALSE(kept->state().leaving);

    // Leave it, then open a duplicate of the first event: its toggle replaces it.
    kept->titleField()->setText(QStringLiteral("E1"));
    runDetached(kept->controller().leave());
    h.settle();
    // Accepts both courses: if the question appears it is confirmed, and if the restored title
    // lets the editor close at once, button() gives null and the click is skipped.
    if (QAbstractButton *confirm = button(QStringLiteral("confirm-action-confirm")))
        confirm->click();
    h.settle();
    ASSERT_TRUE(editors().isEmpty());
    open(of(first, true));
    ASSERT_EQ(editors().size(), 1);
    EXPECT_TRUE(openEditor()->config().duplicate);
    // The open editor was made from the same event but is a duplicate, so it does not count as
    // that event's editor. The toggle therefore opens E1 itself instead of just closing what is
    // there.
    toggle(first);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_FALSE(openEditor()->config().duplicate);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E1"));
}

TEST_F(EventEditorHostTest, AnOffScreenDateIsRevealedThenTheEditorOpensUnanchoredAfterTwoFramesAtMost)
{
    QList<CivilDate> revealed;
    // Records the day and finishes at once without adding an anchor, so the day still has none
    // afterwards and the open must fall back to a panel without one.
    anchors->registry()->revealDate = [&revealed](CivilDate day) -> Task<> {
        revealed.append(day);
        co_return;
    };
    const CivilDate away{2026, 5, 1};
    runDetached(openEventEditor(h.home, away));
    // Runs pending events without stepping a frame: the reveal has been requested by now, but no
    // route is pushed yet.
    testing_support::drainEvents();
    EXPECT_EQ(revealed, QList<CivilDate>{away});
    EXPECT_EQ(h.nav->routes().size(), 1);
    // The open gives the revealed date two frames to bring up an anchor. After the first there is
    // still one route; after the second it stops waiting and pushes the panel.
    h.frame();
    EXPECT_EQ(h.nav->routes().size(), 1);
    h.frame();
    ASSERT_EQ(h.nav->routes().size(), 2);
    ASSERT_NE(panel(), nullptr);
    EXPECT_FALSE(panel()->hasAnchor());
    h.settle();
    EXPECT_EQ(editors().size(), 1);

    // A visible date needs no reveal.
    runDetached(openEventEditor(h.home, kDay));
    h.settle();
    // Still the single entry for the earlier day: kDay has been anchored since SetUp, so the hook
    // was not asked again.
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_TRUE(panel()->hasAnchor());
}

TEST_F(EventEditorHostTest, OnlyTwentyInitialImagesReachTheEditor)
{
    OpenEventEditorOptions options;
    // Makes p0.png to p24.png, five more than the limit of 20. The checks below look at how many
    // are kept, not at which ones.
    for (int i = 0; i < 25; ++i)
        options.initialImageSelections.append({QString(), QStringLiteral("p%1.png").arg(i), QByteArray("x"), QString()});
    open(options);
    ASSERT_NE(openEditor(), nullptr);
    EXPECT_EQ(openEditor()->config().initialImageSelections.size(), 20);
    EXPECT_EQ(openEditor()->images().items().size(), 20);
    // Adding the images has to be over once the harness has settled, so the busy flag must be down
    // again.
    EXPECT_FALSE(openEditor()->state().addingImages);
}

TEST_F(EventEditorHostTest, APageOverTheEditorBlocksOutsideClicksAndReplacementUntilItCloses)
{
    toggle(first);
    EventEditor *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(panel()->allowsOutsideInteraction_());
    // The panel has a navigator of its own. A page pushed there covers the editor without adding a
    // route to h.nav, so the host has to look inside the panel to know that it is busy.
    ui::Navigator *own = ui::Navigator::of(editor);
    ASSERT_NE(own, h.nav.data());
    own->pushRoute(ui::pageRoute(QStringLiteral("/picker"), [](QWidget *parent) { return new QWidget(parent); }));
    h.settle();
    EXPECT_FALSE(panel()->allowsOutsideInteraction_());
    // Refused without a question: E1 has no changes, so it is the page above it that prevents the
    // replacement.
    toggle(second);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E1"));

    own->pop();
    h.settle();
    EXPECT_TRUE(panel()->allowsOutsideInteraction_());
    // The refused toggle was dropped, not queued. Had it run after the pop, E2 would already be
    // open and this toggle would close it, leaving no editor at all.
    toggle(second);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(openEditor()->config().event->id(), QStringLiteral("E2"));
}

TEST_F(EventEditorHostTest, FromInsideAnEditorTheCopyIsAPageOverIt)
{
    toggle(first);
    QPointer<EventEditor> editor = openEditor();
    editor->titleField()->setText(QStringLiteral("unsaved"));
    runDetached(editor->controller().duplicate());
    h.settle();
    // The copy went on the panel's own navigator; the editor below keeps its changes.
    EXPECT_EQ(h.nav->routes().size(), 2);
    ui::Navigator *own = ui::Navigator::of(editor);
    // The two routes are the original editor's and the copy's, while h.nav above still counts just
    // the base page and the panel.
    ASSERT_EQ(own->routes().size(), 2);
    EXPECT_EQ(own->currentRoute()->kind(), ui::Route::Kind::page);
    EXPECT_EQ(own->currentRoute()->name(), DesktopPanelRoute::eventPanelName);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->state().dirty);
    EventEditor *copy = nullptr;
    // The tree search returns both editors, and the test does not rely on their order: the copy is
    // the one that is not the original.
    for (EventEditor *e : editors())
        if (e != editor)
            copy = e;
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->config().duplicate);
    // The copy starts from the text in the original's field, not from the stored title E1, so
    // unsaved edits are carried over.
    EXPECT_EQ(copy->titleField()->text(), QStringLiteral("unsaved"));
    // With an id of its own the copy is a separate event and does not stand for the original.
    EXPECT_NE(copy->state().id, editor->state().id);
}

TEST_F(EventEditorHostTest, ATemplateOpensAsANewDraftOnAWritableCalendar)
{
    EventCreationTemplate preset;
    preset.title = QStringLiteral("Gym");
    preset.location = QStringLiteral("Club");
    // Names a calendar the guest workspace does not have, so the open has to fall back to the
    // writable mirvo:LOCAL.
    preset.calendarId = QStringLiteral("mirvo:GONE");
    preset.startHour = 18;
    preset.endHour = 19;
    preset.endMinute = 30;
    preset.reminders = {15};
    preset.color = 0xFF112233;
    OpenEventEditorOptions options;
    options.eventTemplate = preset;
    // Passed along with the template to show which one wins: the event is dropped from the config
    // and the editor is not in editing mode.
    options.event = first;
    open(options);
    EventEditor *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->config().event);
    EXPECT_FALSE(editor->config().useSmartTimePrediction);
    ASSERT_TRUE(editor->config().initialDraft);
    const EventEditor::State &s = editor->state();
    EXPECT_EQ(s.calendarId, QStringLiteral("mirvo:LOCAL"));
    // Hours and minutes come from the preset and the date from the day passed to open(). The
    // preset sets no start minute and the draft begins on the full hour, so it runs from 18:00 to
    // 19:30 on kDay.
    EXPECT_EQ(s.start, (LocalDateTime{kDay, 18, 0}));
    EXPECT_EQ(s.end, (LocalDateTime{kDay, 19, 30}));
    EXPECT_EQ(s.reminders, QList<qint64>{15});
    // Without a customColorId the preset's own colour is used as it is, with no palette lookup.
    EXPECT_EQ(s.color, 0xFF112233);
    EXPECT_EQ(editor->fullTitle(), QStringLiteral("Gym"));
    EXPECT_EQ(editor->locationField()->text(), QStringLiteral("Club"));
    EXPECT_FALSE(editor->editing());
}

namespace {

// Named colours read through a gate the test opens, or fails.
struct TemplateColorGate {
    Completion<> gate;
    bool fail = false;
    QList<EventNamedColor> palette;
    int reads = 0;
};

Task<QList<EventNamedColor>> readGatedTemplateColors(TemplateColorGate *source)
{
    // Counted before the wait, so a test can see that a load has begun while it is still held at
    // the gate.
    ++source->reads;
    // Copied so that this load stays on the gate it started with, even if a test assigns a new one
    // to the source meanwhile. The fail flag and the palette are read only after the wait, so
    // their values at that moment count.
    const Completion<> gate = source->gate;
    co_await gate.wait();
    // Makes the load fail even when its gate was completed normally.
    if (source->fail)
        throw std::runtime_error("palette unreadable");
    co_return source->palette;
}

// The host fixture signed in to account 7, with a message host; templates read
// their named colours through a gate.
class EventEditorTemplateTest : public EventEditorHostTest {
protected:
    void SetUp() override
    {
        // Must come first: it creates the scope, the repository and the anchored date used below.
        EventEditorHostTest::SetUp();
        messages = new ui::MessageHost(h.appView);
        appScope->setServices(AppServices{repository.get(), &language, &accountSync, nullptr, nullptr, nullptr, &h.signIn});
        accountSync.signIn();
        h.settle();
        // The count is reached through a static call, not through this fixture, so tests compare
        // with this baseline instead of with zero.
        joinedBefore = EventCreationColorService::joined();
        EventCreationColorService::setSource([this] { return readGatedTemplateColors(&colors); });
    }
    // Members of a derived class are destroyed before those of its base, so accountSync would go
    // before h and its widgets; the root is therefore reset by hand. The colour source is cleared
    // too, because its lambda holds this fixture's address.
    void TearDown() override
    {
        EventCreationColorService::setSource({});
        // The views go while the account they listen to is still there.
        h.root.reset();
        testing_support::drainEvents();
    }

    // Pastes `calendars` into the document as text, so it must be a complete JSON object keyed by
    // record id. Without a default id the defaultCalendarId key is left out entirely.
    static Json accountWith(const char *calendars, const char *defaultId = "")
    {
        Json document = Json::parse(std::string(R"({"userId": "7", "records": )") + calendars + "}");
        if (*defaultId)
            document["defaultCalendarId"] = defaultId;
        return document;
    }
    // Empty when no bar is shown, so comparing with an empty string checks that no message is up.
    QString shownMessage() const
    {
        QWidget *bar = messages->current().isShown() ? messages->current().bar() : nullptr;
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }
    QString text(const QString &key) const { return viewStrings(h.home).t(key); }

    // Opens the template from `context`; `finished` is set when the call is over.
    void openTemplate(const EventCreationTemplate &preset, QWidget *context = nullptr)
    {
        OpenEventEditorOptions options;
        options.eventTemplate = preset;
        // The lambda captures nothing because it is a temporary: a coroutine keeps its parameters
        // in its own frame, while captures would vanish with the lambda object. `finished` is set
        // only if the open returns without throwing.
        runDetached([](QWidget *from, OpenEventEditorOptions options, bool *finished) -> Task<> {
            co_await openEventEditor(from, kDay, std::move(options));
            *finished = true;
        }(context ? context : h.home.data(), options, &finished));
        h.settle();
    }

    event_editor_testing::EditorAccount accountSync{accountWith(R"({
        "A": {"type": "CALENDAR", "id": "A", "server": {"name": "A", "sortOrder": 0}}})")};
    ui::MessageHost *messages = nullptr;
    TemplateColorGate colors;
    int joinedBefore = 0;
    bool finished = false;
};

} // namespace

TEST_F(EventEditorTemplateTest, ATemplateTakesItsOwnCalendarElseTheDefaultElseAnyWritableOneAndWithoutOneNothingOpens)
{
    struct Case {
        const char *name;
        const char *calendars;
        const char *defaultId;
        std::optional<QString> templateCalendar;
        QString expected; // empty: nothing opens
    };
    const char *twoWritable = R"({
        "A": {"type": "CALENDAR", "id": "A", "server": {"name": "A", "sortOrder": 0}},
        "B": {"type": "CALENDAR", "id": "B", "server": {"name": "B", "sortOrder": 1}}})";
    // The read-only calendar sorts first and is also the default in the case that uses this list,
    // so taking simply the first one or the default would give RO instead of B.
    const char *sharedFirst = R"({
        "RO": {"type": "CALENDAR", "id": "RO", "server": {"name": "Shared", "effectiveRole": "VIEWER", "sortOrder": 0}},
        "B": {"type": "CALENDAR", "id": "B", "server": {"name": "B", "sortOrder": 1}}})";
    const char *readOnly = R"({
        "RO": {"type": "CALENDAR", "id": "RO", "server": {"name": "Shared", "effectiveRole": "VIEWER", "sortOrder": 0}}})";
    // The third row walks the whole chain: mirvo:GONE does not exist, the default RO allows
    // viewing only, so B is taken. In the last two rows the chain runs out and a message replaces
    // the editor.
    const QList<Case> cases = {
        {"its own calendar", twoWritable, "A", QStringLiteral("mirvo:B"), QStringLiteral("mirvo:B")},
        {"gone: the default", twoWritable, "B", QStringLiteral("mirvo:GONE"), QStringLiteral("mirvo:B")},
        {"gone, the default read-only: a writable one", sharedFirst, "RO", QStringLiteral("mirvo:GONE"),
         QStringLiteral("mirvo:B")},
        {"none named: the default", twoWritable, "B", std::nullopt, QStringLiteral("mirvo:B")},
        {"its own is read-only and nothing is writable", readOnly, "RO", QStringLiteral("mirvo:RO"), QString()},
        {"gone and nothing is writable", readOnly, "", QStringLiteral("mirvo:GONE"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A message left from the previous case would otherwise be read as this one's.
        messages->clear();
        accountSync.fake().setDocument(accountWith(c.calendars, c.defaultId));
        h.settle();
        EventCreationTemplate preset;
        preset.title = QStringLiteral("Gym");
        preset.calendarId = c.templateCalendar;
        preset.startHour = 18;
        preset.endHour = 19;
        finished = false;
        openTemplate(preset);
        if (c.expected.isEmpty()) {
            // Tells a call that gave up from one that is still waiting; the empty screen alone
            // would fit both.
            EXPECT_TRUE(finished);
            EXPECT_TRUE(editors().isEmpty());
            EXPECT_EQ(h.nav->routes().size(), 1);
            EXPECT_EQ(shownMessage(),
                      text(QStringLiteral("ui.event.editor.no_available_mirvo_calendar_show_a_writable_calendar_first")));
            continue;
        }
        ASSERT_NE(openEditor(), nullptr);
        EXPECT_EQ(openEditor()->state().calendarId, c.expected);
        EXPECT_EQ(openEditor()->state().identity, QStringLiteral("account:7"));
        EXPECT_EQ(openEditor()->fullTitle(), QStringLiteral("Gym"));
        EXPECT_EQ(shownMessage(), QString());
        // The draft is untouched, so it closes without a question. The next case needs an empty
        // screen, since its checks would also find an editor left over from this one.
        runDetached(openEditor()->controller().leave());
        h.settle();
        ASSERT_TRUE(editors().isEmpty());
    }
    // Templates without a custom colour never read the palette.
    EXPECT_EQ(colors.reads, 0);
}

TEST_F(EventEditorTemplateTest, ACustomColourTakesThePaletteAndAFailedOrStaleLoadOpensNothingWhileTheServiceIsAlwaysReleased)
{
    accountSync.fake().setDocument(accountWith(R"({
        "A": {"type": "CALENDAR", "id": "A", "server": {"name": "A", "sortOrder": 0}}})", "A"));
    // Differs from the preset's own 0xFF112233, so the colour in the editor shows which of the two
    // was used.
    colors.palette = {{QStringLiteral("work"), QStringLiteral("Work"), QString(), 0xFF3B82F6u}};
    EventCreationTemplate preset;
    preset.title = QStringLiteral("Focus");
    preset.color = 0xFF112233;
    preset.customColorId = QStringLiteral("work");

    enum class Outcome { loads, fails };
    // What happens between the start of the palette load and its end. Each value except `nothing`
    // makes the waiting call stale, so it must open no editor and show no message, whether the
    // load then succeeds or fails.
    enum class Meanwhile { nothing, signedOut, callerGone, newerCall };
    struct Case {
        const char *name;
        Outcome outcome;
        Meanwhile meanwhile;
        bool opens;
        bool message;
    };
    const QList<Case> cases = {
        {"loaded", Outcome::loads, Meanwhile::nothing, true, false},
        {"failed", Outcome::fails, Meanwhile::nothing, false, true},
        {"failed after a sign-out", Outcome::fails, Meanwhile::signedOut, false, false},
        {"loaded after a sign-out", Outcome::loads, Meanwhile::signedOut, false, false},
        {"failed with the caller gone", Outcome::fails, Meanwhile::callerGone, false, false},
        {"loaded with the caller gone", Outcome::loads, Meanwhile::callerGone, false, false},
        {"loaded after a newer call", Outcome::loads, Meanwhile::newerCall, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages->clear();
        // The sign-out cases leave no session behind, and the next case has to start signed in.
        if (!accountSync.session())
            accountSync.signIn();
        // The previous case has already completed or failed its gate, so a new one is needed for
        // this load to wait at all.
        colors.gate = Completion<>();
        colors.fail = c.outcome == Outcome::fails;
        const int reads = colors.reads;
        finished = false;
        // A child of home, so it sits below the same scope, but it can be deleted alone. The
        // QPointer lets the later code notice that deletion.
        QPointer<QWidget> caller = new QWidget(h.home);
        openTemplate(preset, caller);

        // Waiting for the palette: nothing is open yet and the service holds its place.
        EXPECT_EQ(colors.reads, reads + 1);
        EXPECT_FALSE(finished);
        EXPECT_TRUE(editors().isEmpty());
        EXPECT_EQ(EventCreationColorService::joined(), joinedBefore + 1);

        switch (c.meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::signedOut:
            accountSync.signOut();
            break;
        case Meanwhile::callerGone:
            delete caller.data();
            break;
        case Meanwhile::newerCall:
            // A plain open needs no palette, so its blank editor appears while the template call
            // is still held at the gate.
            open({});
            break;
        }
        h.settle();
        // The gate is settled only after the interruption, so the waiting call resumes into the
        // changed situation.
        if (c.outcome == Outcome::fails)
            colors.gate.fail(std::make_exception_ptr(std::runtime_error("palette unreadable")));
        else
            colors.gate.complete();
        h.settle();

        // A call that opens nothing must be over by now. One that opened an editor may last as
        // long as that editor, so there the flag is not required.
        EXPECT_TRUE(finished || c.opens);
        // The place held during the wait has to be given back on success, on failure and when the
        // call went stale; otherwise the count would creep up from case to case.
        EXPECT_EQ(EventCreationColorService::joined(), joinedBefore);
        EXPECT_EQ(shownMessage(), c.message ? eventTemplateLoadError(h.home) : QString());
        const QList<EventEditor *> shown = editors();
        if (c.meanwhile == Meanwhile::newerCall) {
            // Only the newer call's blank editor.
            ASSERT_EQ(shown.size(), 1);
            // A template would have supplied an initial draft, so its absence shows that this is
            // the newer call's editor.
            EXPECT_FALSE(shown.first()->config().initialDraft);
        } else if (c.opens) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown.first()->state().color, 0xFF3B82F6);
            EXPECT_EQ(shown.first()->state().calendarId, QStringLiteral("mirvo:A"));
        } else {
            EXPECT_TRUE(shown.isEmpty());
            EXPECT_EQ(h.nav->routes().size(), 1);
        }
        for (EventEditor *editor : shown)
            runDetached(editor->controller().leave());
        h.settle();
        ASSERT_TRUE(editors().isEmpty());
        // Already null in the cases where the caller was deleted midway, and deleting null does
        // nothing.
        delete caller.data();
    }
}

// Paints of widgets inside an event editor, as they come.
class EditorPaints final : public QObject {
public:
    // A filter on the application object sees events for the widgets of the whole program before
    // they do, so editors that do not exist yet are covered too.
    EditorPaints() { qApp->installEventFilter(this); }
    ~EditorPaints() override { qApp->removeEventFilter(this); }
    // Guarded pointers, since a recorded widget may be destroyed while the list is still in use.
    QList<QPointer<QObject>> painted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            // Starts at the painted widget itself and climbs its parents, so both the editor and a
            // field deep inside it are recorded.
            for (QObject *o = watched; o; o = o->parent())
                if (qobject_cast<EventEditor *>(o)) {
                    painted.append(watched);
                    break;
                }
        }
        // Lets the event through; returning true would keep the widget from being painted.
        return false;
    }
};

TEST_F(EventEditorHostTest, TheTimingHookHearsOnceForEachEditorThatOpens)
{
    QList<double> reports;
    // The report comes once the frame that first paints the editor is over:
    // its fields are drawn by then, not only the editor's own background.
    EditorPaints paints;
    QList<QPointer<QObject>> paintedAtReport;
    event_editor_host::setOpenTimingHook([&](double ms) {
        reports.append(ms);
        // A copy taken at the moment of the report, so paints that arrive later cannot make the
        // checks below pass.
        paintedAtReport = paints.painted;
    });
    toggle(first);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_TRUE(paintedAtReport.contains(openEditor()));
    // The field draws its text on its viewport, so that is the widget whose paint event proves the
    // text was drawn.
    EXPECT_TRUE(paintedAtReport.contains(openEditor()->titleField()->viewport()));
    // Later repaints of the same editor are not openings.
    openEditor()->update();
    h.settle();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_GE(reports[0], 0);

    // A replacing editor is a new opening; a toggle that only closes is none.
    toggle(second);
    EXPECT_EQ(reports.size(), 2);
    // The count so far is one for E1 and one for E2 replacing it. This toggle closes E2 and opens
    // nothing, so it stays at 2.
    toggle(second);
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_EQ(reports.size(), 2);

    // The hook refers to local variables by reference and must be removed before they go out of
    // scope. The toggle that follows opens an editor and still leaves the count at 2.
    event_editor_host::setOpenTimingHook({});
    toggle(first);
    EXPECT_EQ(reports.size(), 2);
    toggle(first);
}

// The panel stays where it opened while its content grows: typing a title
// that wraps, a location and notes moves neither it nor its Save button.
TEST_F(EventEditorHostTest, ThePanelKeepsItsPlaceWhileItsContentGrows)
{
    toggle(first);
    ASSERT_TRUE(openEditor());
    QWidget *surface = h.root->findChild<QWidget *>(QStringLiteral("desktop-event-popover"));
    ASSERT_TRUE(surface);
    QAbstractButton *save = button(QStringLiteral("save-event"));
    ASSERT_TRUE(save);
    // Position and size are kept together in the root's coordinates, so both a shift and a change
    // of height would show.
    const QRect placed(surface->mapTo(h.root.get(), QPoint(0, 0)), surface->size());
    const QPoint saveAt = save->mapTo(h.root.get(), QPoint(0, 0));
    openEditor()->titleField()->setFocus();
    QTest::keyClicks(openEditor()->titleField(), QStringLiteral(" and a title long enough to wrap over three lines"));
    openEditor()->locationField()->setText(QStringLiteral("A place with a long name, a street and a town"));
    openEditor()->notesField()->setPlainText(QStringLiteral("Line one\nLine two\nLine three"));
    h.settle();
    EXPECT_EQ(QRect(surface->mapTo(h.root.get(), QPoint(0, 0)), surface->size()), placed);
    // Checked separately because the button could move inside a surface that itself stays put.
    EXPECT_EQ(save->mapTo(h.root.get(), QPoint(0, 0)), saveAt);
}

// In a small window, over a date with no room beside it, the panel takes the
// room above the date and no more: it stays inside the window, Save stays in
// view and the form scrolls inside it down to the notes.
TEST_F(EventEditorHostTest, InASmallWindowThePanelFitsAndItsFormScrolls)
{
    h.root->resize(960, 650);
    // The date spans x 400 to 537 and y 330 to 430 in a window of 960 by 650. That leaves 400 on
    // the left and 423 on the right for a panel 412 wide, so the left is too narrow and the right
    // has just 11 to spare. Above there are 330 and below only 220.
    h.date->setGeometry(400, 330, 137, 100);
    h.settle();
    toggle(first);
    ASSERT_TRUE(openEditor());
    QWidget *surface = h.root->findChild<QWidget *>(QStringLiteral("desktop-event-popover"));
    ASSERT_TRUE(surface);
    const QRect placed(surface->mapTo(h.root.get(), QPoint(0, 0)), surface->size());
    EXPECT_TRUE(h.root->rect().contains(placed)) << "the panel leaves the window";
    // QRect::bottom() is top plus height minus one, so a panel that ends right at the date's upper
    // edge has a bottom of 329.
    EXPECT_LE(placed.bottom(), 330) << "the panel covers the date";
    QAbstractButton *save = button(QStringLiteral("save-event"));
    ASSERT_TRUE(save);
    EXPECT_TRUE(placed.contains(QRect(save->mapTo(h.root.get(), QPoint(0, 0)), save->size())));
    auto *list = surface->findChild<QScrollArea *>(QStringLiteral("event-editor-list"));
    ASSERT_TRUE(list);
    // A maximum of 0 would mean that the whole form fits, and then the test would not exercise
    // scrolling.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the form does not scroll";
    // Equal widths mean that the form is neither cut off at the side nor in need of sideways
    // scrolling.
    EXPECT_EQ(list->widget()->width(), list->viewport()->width()) << "the form keeps the panel's width";
    auto *notes = list->widget()->findChild<QWidget *>(QStringLiteral("event-memo-preview"));
    ASSERT_TRUE(notes);
    list->ensureWidgetVisible(notes);
    h.settle();
    // Measured against the viewport, so an overlap means that at least part of the notes is really
    // on view after scrolling.
    const QRect notesAt(notes->mapTo(list->viewport(), QPoint(0, 0)), notes->size());
    EXPECT_TRUE(list->viewport()->rect().intersects(notesAt)) << "the notes cannot be reached";
}
