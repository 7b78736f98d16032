/*
 * Drives the toolbar's AI requests from typed text to calendar changes, with the assistant and the
 * speech service replaced by scripted doubles. A test opens the window, scripts the assistant's
 * reply, calls ask(), presses a dialog button where one is expected, and then checks routes,
 * messages, navigation, the stored conversation and the events. ask() starts the run detached, so
 * the test can inspect a dialog while the run is still suspended behind it. Factories, trash store
 * and local zone are set through static calls, so the fixture installs them before building the
 * orchestrator and clears them after each test.
 */
#include "shared/presentation/toolbar/toolbar_ai_orchestrator.h"

#include "shared/presentation/ai/ai_chat_screen.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"
#include "shared/presentation/common/dialogs/common_routes.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/ai/ai_calendar_proposal.h"
#include "shared/services/events/event_trash_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/tz_database.h"
#include "toolbar_fixture.h"

#include <QAbstractButton>

using toolbar_testing::ToolbarFixture;

namespace {

// The assistant of these tests: answers each request with what the test
// scripted, at once or when the test lets it.
class ScriptedAssistant final : public AiConversationService {
public:
    // Runs when the request arrives, with the service the orchestrator passed in, so a reply can
    // look up events of that moment. Left empty, it yields a default reply.
    std::function<AiConversationReply(MirvoEventService &)> reply;
    bool hold = false;
    // Null until a held request arrives, and replaced by each later one. Complete it before the
    // next ask(), or the earlier request stays suspended with no way to release it from here.
    std::shared_ptr<Completion<>> gate;
    QStringList requests;
    QList<Json> histories;
    int cancels = 0;

    // Records the request, builds the answer, and only then waits if `hold` is set. Because the
    // answer exists before the wait, `events` is not touched again after the suspension, and
    // changes made meanwhile do not alter the reply.
    Task<AiConversationReply> send(MirvoEventService &events, Json history, QString, CivilDate, QString request,
                                   QString) override
    {
        requests.append(request);
        histories.append(history);
        AiConversationReply answer = reply ? reply(events) : AiConversationReply{};
        if (hold) {
            // The gate is stored before the coroutine suspends, so the test finds it as soon as
            // ask() returns.
            auto waiting = (gate = std::make_shared<Completion<>>())->wait();
            co_await std::move(waiting);
        }
        co_return answer;
    }
    // Only counts. It does not release the gate, so a cancelled request still delivers its reply
    // once the test completes the gate, which is how a late reply is produced.
    Task<> cancel() override
    {
        ++cancels;
        co_return;
    }
};

// Keeps the texts in the order they were spoken and finishes at once, so speech does not hold up a
// run.
class ScriptedSpeaker final : public AiChatSpeechService {
public:
    QStringList spoken;
    Task<> speak(QString text, QString) override
    {
        spoken.append(text);
        co_return;
    }
};

// Builds a one-off event without recurrence. `start` and `end` are UTC instants while the zone is
// Tokyo, nine hours ahead: "2026-04-02T01:00:00.000Z" shows as 10:00 on the 2nd, and 15:30Z on the
// 9th falls at 00:30 on the 10th.
CalendarEvent plainEvent(const QString &id, const char *start, const char *end, const QString &title)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = title;
    f.start = QString::fromLatin1(start);
    f.end = QString::fromLatin1(end);
    f.timeZone = QStringLiteral("Asia/Tokyo");
    return CalendarEvent(f);
}

// Adds the scripted services, an in-memory trash and the callback records to the toolbar fixture.
// The tests reach the assistant and speaker through raw pointers that the factories fill in.
class OrchestratorTest : public ToolbarFixture {
public:
    // The factories go in before the orchestrator is built, because tests script `assistant` ahead
    // of their first ask() and the pointer has to be set by then.
    void SetUp() override
    {
        ToolbarFixture::SetUp();
        EventTrashItem::setLocalZone(&TimeZoneDatabase::instance().zoneOrUtc(QStringLiteral("Asia/Tokyo")));
        EventTrashStore::setDefaultStore(trashPreferences);
        AiConversationService::setFactory([this](AiSettingsStore *, DataSyncService *) {
            auto made = std::make_unique<ScriptedAssistant>();
            // Ownership goes to the caller of the factory; this pointer only observes and is valid
            // as long as that owner keeps the service. Should the factory run again, it points to
            // the newest one.
            assistant = made.get();
            return made;
        });
        AiChatSpeechService::setFactory([this](AiSettingsStore *, DataSyncService *) {
            auto made = std::make_unique<ScriptedSpeaker>();
            speaker = made.get();
            return made;
        });
        orchestrator = std::make_unique<ToolbarAiOrchestrator>(&account);
    }
    // The orchestrator goes first because it was given the address of the fixture's account. The
    // factories capture `this`, so leaving them installed would let a later test call into a
    // destroyed fixture.
    void TearDown() override
    {
        orchestrator.reset();
        ToolbarFixture::TearDown();
        AiChatSpeechService::setFactory({});
        AiConversationService::setFactory({});
        EventTrashStore::setDefaultStore(nullptr);
        EventTrashItem::setLocalZone(nullptr);
    }

    // Starts a request from the home page; `finished` says when it is over.
    void ask(const QString &text)
    {
        // Only this flag is reset. `navigated`, `opened`, the spoken texts and the shown messages
        // accumulate over several requests, so a test that asks twice clears what it wants to
        // check again.
        finished = false;
        // The lambda takes parameters instead of captures: it is a temporary that dies with this
        // statement, while its coroutine may still be suspended. Parameters are copied into the
        // coroutine frame, and the text is passed by value for the same reason.
        runDetached([](ToolbarAiOrchestrator *o, QWidget *context, QString request, OrchestratorTest *test) -> Task<> {
            auto running = o->run(
                context, request, [test](CivilDate day) { test->navigated.append(day); },
                [test](QString item) { test->opened.append(item); }, CivilDate{2026, 4, 1});
            co_await std::move(running);
            test->finished = true;
        }(orchestrator.get(), home, text, this));
        // On return the run has either ended or is waiting on the gate, a dialog or the chat, so
        // tests can inspect the screen straight away.
        settle();
    }

    // Built anew on each call over the shared repository and account, so a read sees what the
    // orchestrator has just written. Copy what you need out of its results, as the service itself
    // is a temporary.
    MirvoEventService events() { return MirvoEventService(*repository, account); }
    void save(const CalendarEvent &event)
    {
        testing_support::await(events().save(event, MirvoEventService::guestIdentity));
    }
    AiConversationStore &store() { return AiConversationStore::forIdentity(QStringLiteral("guest")); }
    // "Yoga" on ten Mondays from 2026-03-02, 10:00 in Tokyo, under the id "W".
    void saveWeeklyYoga()
    {
        // 2026-03-02 is a Monday, so the first event already fits the weekly rule and counts as
        // one of the ten. The last falls on 2026-05-04.
        save(plainEvent(QStringLiteral("W"), "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z", QStringLiteral("Yoga"))
                 .copyWith({.recurrence = shared_json::share(Json::parse(
                                R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO",
                                    "byWeekdays":[{"weekday":"MO"}],"end":{"type":"COUNT","count":10}})"))}));
    }
    // The window from 1 March to 1 June encloses all ten Mondays, so the size tells how many are
    // left. Index 0 is 2 March, which makes index 2 the 16th.
    std::vector<CalendarEvent> occurrences()
    {
        return events().eventsInRange(*iso8601::parseInstant(u"2026-03-01T00:00:00Z"),
                                      *iso8601::parseInstant(u"2026-06-01T00:00:00Z"), true);
    }

    // Looks only at the topmost route, so a non-null result also proves that nothing lies above
    // the dialog. Another route name or another kind of content gives null.
    AppAlertDialog *dialog(const QString &name) const
    {
        ui::Route *top = nav->currentRoute();
        return top && top->name() == name ? qobject_cast<AppAlertDialog *>(top->content()) : nullptr;
    }
    // Clicks a button of the topmost dialog and lets the consequences run before returning. A
    // failed ASSERT here leaves only this helper: the calling test goes on, with the failure
    // recorded and the button not pressed. The message lists the open routes to show what was
    // there instead.
    void press(const QString &dialogName, const QString &button)
    {
        AppAlertDialog *d = dialog(dialogName);
        ASSERT_TRUE(d) << routeNames().join(QLatin1Char(' ')).toStdString();
        auto *b = d->findChild<QAbstractButton *>(button);
        ASSERT_TRUE(b);
        b->click();
        settle();
    }

    // New for each test, so a test can count trash entries from zero.
    std::shared_ptr<MemoryPreferencesStore> trashPreferences = std::make_shared<MemoryPreferencesStore>();
    ScriptedAssistant *assistant = nullptr;
    ScriptedSpeaker *speaker = nullptr;
    std::unique_ptr<ToolbarAiOrchestrator> orchestrator;
    QList<CivilDate> navigated;
    QStringList opened;
    bool finished = false;
};

} // namespace

// Two requests that must end before the assistant is asked: one of whitespace only, which shows
// nothing, and one without an email session, which raises the sign-in alert.
TEST_F(OrchestratorTest, BlankTextOrNoEmailSessionTouchesNoConversation)
{
    open();
    ask(QStringLiteral("  \n "));
    EXPECT_TRUE(finished);
    EXPECT_EQ(routeNames(), QStringList{QStringLiteral("/")});

    // `finished` is true below while the alert is still on top, so the run does not wait for the
    // user to answer it.
    account.emailSession = false;
    ask(QStringLiteral("what is on Friday?"));
    EXPECT_TRUE(finished);
    EXPECT_EQ(topRoute()->name(), common_routes::emailSignInAlert);
    // Checked once at the end, which covers both requests.
    EXPECT_TRUE(assistant->requests.isEmpty());
    EXPECT_TRUE(storages.empty()) << "no conversation store was read or written";
}

// A reply with both a feature and a proposal: the feature wins, and the delete is neither
// confirmed nor applied.
TEST_F(OrchestratorTest, AReplyNamingAFeatureOpensItWithoutConfirmationAndIsStored)
{
    open();
    save(plainEvent(QStringLiteral("A"), "2026-04-02T01:00:00.000Z", "2026-04-02T02:00:00.000Z", QStringLiteral("Gym")));
    // Keeps the progress dialog on screen for the checks. Without it the reply would come during
    // ask() and the dialog would already be closed.
    assistant->hold = true;
    assistant->reply = [](MirvoEventService &events) {
        AiConversationReply r;
        r.text = QStringLiteral("Opening your memo");
        r.feature = QStringLiteral("memo");
        // The proposal names an event that exists, so its survival below means the delete was left
        // alone and not that it failed to find its target.
        r.proposals = {AiCalendarProposal(QStringLiteral("delete"), QStringLiteral("guest"),
                                          *events.getById(QStringLiteral("A")), *events.getById(QStringLiteral("A")))};
        return r;
    };
    // The surrounding spaces are trimmed before the text is shown and stored: both places hold
    // "open my memo".
    ask(QStringLiteral("  open my memo  "));
    ASSERT_TRUE(dialog(QStringLiteral("toolbar-ai-progress")));
    EXPECT_EQ(dialog(QStringLiteral("toolbar-ai-progress"))->findChild<QLabel *>(QStringLiteral("toolbar-ai-request"))->text(),
              QStringLiteral("open my memo"));
    saveRender(QStringLiteral("toolbar_ai_progress"));
    assistant->gate->complete();
    settle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(opened, QStringList{QStringLiteral("memo")});
    EXPECT_EQ(routeNames(), QStringList{QStringLiteral("/")}) << "no confirmation, the progress closed";
    EXPECT_TRUE(events().getById(QStringLiteral("A"))) << "nothing applied";
    // The user's message comes first and the reply second, so one exchange gives two entries.
    const Json &messages = store().current().messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (Json{{"role", "user"}, {"text", "open my memo"}}));
    EXPECT_EQ(messages[1]["feature"], "memo");
    // Parses the text held by the storage and not the conversation in memory, which proves that
    // the reply was written out as well as the user's message.
    EXPECT_EQ(json::parse(*storages.begin()->second->text)["conversations"][0]["messages"].size(), 2u)
        << "both flushed";
}

// The same text-only reply is shown in two ways depending on the input mode. In both, the run
// stays unfinished until the chat route is removed.
TEST_F(OrchestratorTest, AReplyWithoutProposalsOpensTheChatAsAPanelOnAPointerDesktopElseAsAPage)
{
    struct Case {
        CalendarInputMode mode;
        bool panel;
    };
    for (const Case c : {Case{CalendarInputMode::pointer, true}, Case{CalendarInputMode::touch, false}}) {
        SCOPED_TRACE(c.panel);
        // The window is larger than the 720 by 800 expected of the panel, so there is room for its
        // full size.
        open(c.mode, QSize(1000, 900));
        assistant->reply = [](MirvoEventService &) {
            AiConversationReply r;
            r.text = QStringLiteral("You have nothing on Friday.");
            return r;
        };
        ask(QStringLiteral("what is on Friday?"));
        ui::Route *chat = topRoute();
        ASSERT_TRUE(chat);
        EXPECT_FALSE(finished) << "the run lasts while the chat is open";
        auto *panel = qobject_cast<DesktopPanelRoute *>(chat);
        EXPECT_EQ(bool(panel), c.panel);
        if (panel)
            EXPECT_EQ(panel->size(), QSizeF(720, 800));
        else
            EXPECT_EQ(chat->kind(), ui::Route::Kind::page);
        EXPECT_TRUE(window->findChild<AiChatScreen *>());
        if (!c.panel)
            saveRender(QStringLiteral("ai_chat_page"));
        // The reply has already arrived, so there is no progress left to close, and the chat has
        // to survive the cancel.
        orchestrator->cancel();
        settle();
        EXPECT_EQ(topRoute(), chat) << "cancelling leaves the chat open";
        // Taking the route away is what ends the run; only after this does `finished` turn true.
        nav->removeRoute(chat);
        settle();
        EXPECT_TRUE(finished);
        // Drops this pass's window so that the next one opens in the other input mode.
        window.reset();
        settle();
    }
}

// Two proposals confirmed together, the first of which conflicts with a newer version of its
// event. The second is still applied, counted and navigated to.
TEST_F(OrchestratorTest, AFailingProposalDoesNotStopTheNextOneAndIsShownAfterTheCompletion)
{
    open();
    save(plainEvent(QStringLiteral("A"), "2026-04-02T01:00:00.000Z", "2026-04-02T02:00:00.000Z", QStringLiteral("Gym")));
    // A copy of the event as it stood before the next save. Used as the edit's original, it no
    // longer matches what is stored, and that makes the edit fail.
    const CalendarEvent stale = *events().getById(QStringLiteral("A"));
    save(stale.copyWith({.title = QStringLiteral("Gym (moved)")}));
    assistant->reply = [stale](MirvoEventService &) {
        AiConversationReply r;
        // The failing edit comes first on purpose of order: were it last, the test could not tell
        // whether a failure stops the proposals after it. The dinner starts at 15:30Z on the 9th,
        // which is 00:30 on the 10th in Tokyo, so a day taken from the UTC date would show up as
        // wrong.
        r.proposals = {
            AiCalendarProposal(QStringLiteral("edit"), QStringLiteral("guest"),
                               stale.copyWith({.title = QStringLiteral("Swim")}), stale),
            AiCalendarProposal(QStringLiteral("add"), QStringLiteral("guest"),
                               plainEvent(QStringLiteral("NEW"), "2026-04-09T15:30:00.000Z", "2026-04-09T16:30:00.000Z",
                                          QStringLiteral("Dinner"))),
        };
        return r;
    };
    ask(QStringLiteral("swim instead of gym and dinner on the 10th"));
    AppAlertDialog *confirm = dialog(QStringLiteral("toolbar-ai-confirmation"));
    ASSERT_TRUE(confirm);
    const QString calendarName = events().calendars().front().name();
    // One block per proposal, in the reply's order and parted by a blank line: action and title,
    // start in local time with its offset, calendar name. The edit shows the proposed title,
    // "Swim", not the stored one.
    EXPECT_EQ(confirm->findChild<QLabel *>(QStringLiteral("toolbar-ai-summary"))->text(),
              t("ui.toolbar.ai.orchestrator.edit") + QStringLiteral(" · Swim\n2026-04-02 10:00:00.000+09:00\n") +
                  calendarName + QStringLiteral("\n\n") + t("ui.toolbar.ai.orchestrator.add") +
                  QStringLiteral(" · Dinner\n2026-04-10 00:30:00.000+09:00\n") + calendarName);
    saveRender(QStringLiteral("toolbar_ai_confirmation"));
    press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm"));
    EXPECT_TRUE(finished);
    // The title saved in between survives; the outdated edit did not overwrite it.
    EXPECT_EQ(events().getById(QStringLiteral("A"))->title(), QStringLiteral("Gym (moved)"));
    EXPECT_TRUE(events().getById(QStringLiteral("NEW")));
    EXPECT_EQ(navigated, (QList<CivilDate>{CivilDate{2026, 4, 10}})) << "the applied one's day in the settings zone";
    // The value is 1 although two were confirmed, since only applied changes count.
    const QString completed = t("ui.toolbar.ai.orchestrator.completed_event_changes", {{QStringLiteral("value"), 1}});
    // The order matters: the completion is shown first and the failure after it. Only the
    // completion is spoken.
    EXPECT_EQ(takeMessages(), QStringList({completed, t("common.failure.event_changed")}));
    EXPECT_EQ(speaker->spoken, QStringList{completed});
    // Message 0 is the request and message 1 the reply. The failed proposal has no "applied" key
    // at all, as opposed to one set to false.
    const Json &proposals = store().current().messages()[1]["proposals"];
    EXPECT_FALSE(proposals[0].contains("applied"));
    EXPECT_EQ(proposals[1]["applied"], true);
    EXPECT_EQ(routeNames(), QStringList{QStringLiteral("/")});
}

// Both ways of leaving the confirmation without agreeing. As neither changes anything, the second
// pass starts from the same state as the first.
TEST_F(OrchestratorTest, CancelOrTheBarrierAppliesNothing)
{
    open();
    assistant->reply = [](MirvoEventService &) {
        AiConversationReply r;
        r.proposals = {AiCalendarProposal(QStringLiteral("add"), QStringLiteral("guest"),
                                          plainEvent(QStringLiteral("NEW"), "2026-04-09T01:00:00.000Z",
                                                     "2026-04-09T02:00:00.000Z", QStringLiteral("Dinner")))};
        return r;
    };
    for (const bool barrier : {false, true}) {
        SCOPED_TRACE(barrier);
        ask(QStringLiteral("dinner on the 9th"));
        ASSERT_TRUE(dialog(QStringLiteral("toolbar-ai-confirmation")));
        if (barrier) {
            // A click sent to the window itself near its top left corner, outside the dialog, so
            // that the barrier receives it.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
            settle();
        } else {
            press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm-cancel"));
        }
        EXPECT_TRUE(finished);
        EXPECT_FALSE(events().getById(QStringLiteral("NEW")));
        EXPECT_TRUE(navigated.isEmpty());
        EXPECT_TRUE(takeMessages().isEmpty());
        EXPECT_EQ(routeNames(), QStringList{QStringLiteral("/")});
    }
}

// Three ways to abandon a request while the assistant is still working. Each has to close the
// progress, cancel the assistant exactly once and ignore the reply that arrives later.
TEST_F(OrchestratorTest, AnAccountSwitchOrACancelWhileWaitingClosesTheProgressSilently)
{
    open();
    assistant->hold = true;
    assistant->reply = [](MirvoEventService &) {
        AiConversationReply r;
        // Naming a feature makes a wrongly accepted late reply visible, because it would add an
        // entry to `opened`.
        r.feature = QStringLiteral("memo");
        return r;
    };
    struct Case {
        const char *name;
        std::function<void()> act;
    };
    // The cases share one fixture and run in this order, so the last two run with the account
    // already switched. In the pop case maybePop() returns false and the progress still closes,
    // because the attempt is taken as a cancel.
    const QList<Case> cases = {
        {"an account switch", [this] { account.signIn(QStringLiteral("8")); }},
        {"the Cancel button", [this] { press(QStringLiteral("toolbar-ai-progress"), QStringLiteral("toolbar-ai-cancel")); }},
        {"a pop (Escape, back)", [this] { EXPECT_FALSE(nav->maybePop()) << "the progress is not popped"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps growing over the cases, so each one compares with the value at its own
        // start.
        const int cancels = assistant->cancels;
        ask(QStringLiteral("open my memo"));
        ASSERT_TRUE(dialog(QStringLiteral("toolbar-ai-progress")));
        c.act();
        settle();
        EXPECT_EQ(routeNames(), QStringList{QStringLiteral("/")});
        EXPECT_EQ(assistant->cancels, cancels + 1);
        // Releases the reply only after the progress is gone, so the suspended request completes
        // when nobody wants its answer any more.
        assistant->gate->complete();
        settle();
        EXPECT_TRUE(finished);
        EXPECT_TRUE(opened.isEmpty()) << "the late reply changes nothing";
        EXPECT_TRUE(takeMessages().isEmpty());
    }
}

TEST_F(OrchestratorTest, WithMutationSpeechOffTheCompletionIsOnlyShown)
{
    open();
    // Set before the request so that it holds when the change completes. With the setting
    // untouched, the same kind of change is spoken as well as shown.
    testing_support::await(repository->updateSettings(Json{{"japan", {{"enableCalendarMutationSpeech", false}}}}));
    assistant->reply = [](MirvoEventService &) {
        AiConversationReply r;
        r.proposals = {AiCalendarProposal(QStringLiteral("add"), QStringLiteral("guest"),
                                          plainEvent(QStringLiteral("NEW"), "2026-04-09T01:00:00.000Z",
                                                     "2026-04-09T02:00:00.000Z", QStringLiteral("Dinner")))};
        return r;
    };
    ask(QStringLiteral("dinner on the 9th"));
    press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm"));
    EXPECT_EQ(takeMessages(),
              QStringList{t("ui.toolbar.ai.orchestrator.completed_event_changes", {{QStringLiteral("value"), 1}})});
    EXPECT_TRUE(speaker->spoken.isEmpty());
}

// Deleting one occurrence adds an exception to the series and puts a standalone copy in the trash;
// the series itself remains.
TEST_F(OrchestratorTest, AConfirmedDeleteOfOneOccurrenceTrashesThatOccurrenceAlone)
{
    open();
    saveWeeklyYoga();
    ASSERT_EQ(occurrences().size(), 10u);
    // The third Monday, 16 March. Its occurrence key is what ties the proposal to this one date.
    const CalendarEvent third = occurrences().at(2);
    assistant->reply = [third](MirvoEventService &) {
        AiConversationReply r;
        r.proposals = {AiCalendarProposal(QStringLiteral("delete"), QStringLiteral("guest"), third, third)};
        return r;
    };
    ask(QStringLiteral("cancel yoga on the 16th"));
    EXPECT_TRUE(dialog(QStringLiteral("toolbar-ai-confirmation"))
                    ->findChild<QLabel *>(QStringLiteral("toolbar-ai-summary"))
                    ->text()
                    .contains(QStringLiteral("2026-03-16 10:00:00.000+09:00")));
    press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm"));

    const std::optional<CalendarEvent> stored = events().getById(QStringLiteral("W"));
    ASSERT_TRUE(stored) << "the series stays";
    const CalendarEvent &series = *stored;
    // The removal is recorded as a single CANCEL exception under the occurrence's key, which
    // brings the ten occurrences down to nine.
    ASSERT_EQ(series.exceptions().size(), 1u);
    EXPECT_EQ(series.exceptions()[0]["type"], "CANCEL");
    EXPECT_EQ(json::fromStd(series.exceptions()[0]["occurrenceKey"].get<std::string>()), *third.occurrenceKey());
    EXPECT_EQ(occurrences().size(), 9u);
    const auto trash = testing_support::await(events().loadTrash());
    ASSERT_EQ(trash.size(), 1);
    EXPECT_EQ(trash[0].event().start(), third.start());
    EXPECT_FALSE(trash[0].event().recurrence()) << "the occurrence, not the series";
    EXPECT_EQ(navigated, (QList<CivilDate>{CivilDate{2026, 3, 16}}));
}

// An edit proposed from one occurrence changes that occurrence; one proposed
// for the series says so in the summary and changes every occurrence.
TEST_F(OrchestratorTest, AnEditFromOneOccurrenceRenamesThatOneAndASeriesEditSaysAllOccurrences)
{
    open();
    saveWeeklyYoga();
    ASSERT_EQ(occurrences().size(), 10u);
    const CalendarEvent third = occurrences().at(2);
    // The key is what sets an occurrence apart from the series, so the first half of the test
    // would mean nothing without it.
    ASSERT_TRUE(third.occurrenceKey());
    assistant->reply = [third](MirvoEventService &) {
        AiConversationReply r;
        r.proposals = {AiCalendarProposal(QStringLiteral("edit"), QStringLiteral("guest"),
                                          third.copyWith({.title = QStringLiteral("Pilates")}), third)};
        return r;
    };
    ask(QStringLiteral("make yoga on the 16th pilates"));
    const QString summary =
        dialog(QStringLiteral("toolbar-ai-confirmation"))->findChild<QLabel *>(QStringLiteral("toolbar-ai-summary"))->text();
    EXPECT_TRUE(summary.contains(QStringLiteral("2026-03-16 10:00:00.000+09:00")));
    EXPECT_FALSE(summary.contains(t("ui.toolbar.ai.orchestrator.all_occurrences")));
    press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm"));
    EXPECT_TRUE(finished);
    // Collected in the order of the occurrences, so index 2 shows that the renamed one kept its
    // place on the 16th and that the total is still ten.
    QStringList titles;
    for (const CalendarEvent &o : occurrences())
        titles.append(o.title());
    ASSERT_EQ(titles.size(), 10);
    EXPECT_EQ(titles.count(QStringLiteral("Pilates")), 1);
    EXPECT_EQ(titles.count(QStringLiteral("Yoga")), 9);
    EXPECT_EQ(titles.at(2), QStringLiteral("Pilates"));
    EXPECT_EQ(events().getById(QStringLiteral("W"))->title(), QStringLiteral("Yoga")) << "the series keeps its title";
    EXPECT_EQ(navigated, (QList<CivilDate>{CivilDate{2026, 3, 16}}));
    takeMessages();

    // Proposed for the series itself (no occurrence key): the summary says it reaches every occurrence.
    const CalendarEvent series = *events().getById(QStringLiteral("W"));
    assistant->reply = [series](MirvoEventService &) {
        AiConversationReply r;
        r.proposals = {AiCalendarProposal(QStringLiteral("edit"), QStringLiteral("guest"),
                                          series.copyWith({.title = QStringLiteral("Stretching")}), series)};
        return r;
    };
    ask(QStringLiteral("rename yoga to stretching"));
    EXPECT_TRUE(dialog(QStringLiteral("toolbar-ai-confirmation"))
                    ->findChild<QLabel *>(QStringLiteral("toolbar-ai-summary"))
                    ->text()
                    .contains(t("ui.toolbar.ai.orchestrator.all_occurrences")));
    press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm"));
    titles.clear();
    for (const CalendarEvent &o : occurrences())
        titles.append(o.title());
    // Nine of the ten follow the series. The one renamed earlier has its own title and is not
    // overwritten by the series edit.
    EXPECT_EQ(titles.count(QStringLiteral("Stretching")), 9);
    EXPECT_EQ(titles.count(QStringLiteral("Pilates")), 1) << "the changed occurrence keeps its own title";
}

// A confirmed change that found nothing to change is not counted, not
// marked applied and says which event it could not find.
TEST_F(OrchestratorTest, ADeleteOfAnEventAlreadyGoneIsNotCountedAndSaysWhichOne)
{
    open();
    save(plainEvent(QStringLiteral("A"), "2026-04-02T01:00:00.000Z", "2026-04-02T02:00:00.000Z", QStringLiteral("Gym")));
    save(plainEvent(QStringLiteral("B"), "2026-04-03T01:00:00.000Z", "2026-04-03T02:00:00.000Z", QStringLiteral("Swim")));
    // Copies taken while both events exist, so the proposals stay complete after the gym is
    // deleted.
    const CalendarEvent gym = *events().getById(QStringLiteral("A"));
    const CalendarEvent swim = *events().getById(QStringLiteral("B"));
    assistant->reply = [gym, swim](MirvoEventService &) {
        AiConversationReply r;
        r.proposals = {AiCalendarProposal(QStringLiteral("delete"), QStringLiteral("guest"), gym, gym),
                       AiCalendarProposal(QStringLiteral("delete"), QStringLiteral("guest"), swim, swim)};
        return r;
    };
    ask(QStringLiteral("cancel gym and swim"));
    ASSERT_TRUE(dialog(QStringLiteral("toolbar-ai-confirmation")));
    // Gone while the user reads the confirmation.
    testing_support::await(events().deleteEvent(gym, MirvoEventService::guestIdentity));
    press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm"));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(events().getById(QStringLiteral("B")));
    const QString one = t("ui.toolbar.ai.orchestrator.completed_event_changes", {{QStringLiteral("value"), 1}});
    const QString notFound = t("ui.toolbar.ai.orchestrator.event_not_found", {{QStringLiteral("title"), QStringLiteral("Gym")}});
    // Two were confirmed but one was applied, so the completion says 1. The missing event is
    // reported after it by title.
    EXPECT_EQ(takeMessages(), QStringList({one, notFound}));
    EXPECT_EQ(speaker->spoken, QStringList{one});
    // The day of the swim, the only change applied; the missing gym on the 2nd causes no
    // navigation.
    EXPECT_EQ(navigated, (QList<CivilDate>{CivilDate{2026, 4, 3}}));
    const Json &proposals = store().current().messages()[1]["proposals"];
    EXPECT_FALSE(proposals[0].contains("applied"));
    EXPECT_EQ(proposals[1]["applied"], true);

    // Only the gone one: nothing applied, nothing said of changes, the calendar stays.
    navigated.clear();
    speaker->spoken.clear();
    assistant->reply = [gym](MirvoEventService &) {
        AiConversationReply r;
        r.proposals = {AiCalendarProposal(QStringLiteral("delete"), QStringLiteral("guest"), gym, gym)};
        return r;
    };
    ask(QStringLiteral("cancel gym"));
    press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm"));
    EXPECT_EQ(takeMessages(), QStringList{notFound});
    EXPECT_TRUE(speaker->spoken.isEmpty());
    EXPECT_TRUE(navigated.isEmpty());
    // The second request continues the same conversation: its text is message 2 and its reply
    // message 3.
    EXPECT_FALSE(store().current().messages()[3]["proposals"][0].contains("applied"));
}

// The texts these changes show, drawn in English and Japanese: a series edit
// that says it reaches every occurrence, the counted completion and the event
// that was not found.
TEST_F(OrchestratorTest, TheSummaryAndTheOutcomeMessagesInEnglishAndJapanese)
{
    for (const char *language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        // Set before open(), so the window is built in the language of this pass.
        testing_support::await(repository->updateSettings(Json{{"language", language}}));
        open();
        saveWeeklyYoga();
        save(plainEvent(QStringLiteral("G"), "2026-04-02T01:00:00.000Z", "2026-04-02T02:00:00.000Z", QStringLiteral("Gym")));
        const CalendarEvent series = *events().getById(QStringLiteral("W"));
        const CalendarEvent gym = *events().getById(QStringLiteral("G"));
        assistant->reply = [series, gym](MirvoEventService &) {
            AiConversationReply r;
            r.proposals = {AiCalendarProposal(QStringLiteral("edit"), QStringLiteral("guest"),
                                              series.copyWith({.title = QStringLiteral("Stretching")}), series),
                           AiCalendarProposal(QStringLiteral("delete"), QStringLiteral("guest"), gym, gym)};
            return r;
        };
        ask(QStringLiteral("rename yoga and drop the gym"));
        ASSERT_TRUE(dialog(QStringLiteral("toolbar-ai-confirmation")));
        saveRender(QStringLiteral("toolbar_ai_confirmation_series_") + QLatin1String(language));
        // Deleted while the confirmation is open, so one confirmed reply yields both outcomes: the
        // series edit succeeds and the gym is not found.
        testing_support::await(events().deleteEvent(gym, MirvoEventService::guestIdentity));
        press(QStringLiteral("toolbar-ai-confirmation"), QStringLiteral("toolbar-ai-confirm"));
        saveRender(QStringLiteral("toolbar_ai_completed_") + QLatin1String(language));
        // Messages are shown one at a time. Hiding the completion brings up the next one for its
        // own picture, which is also why only the not-found text is left to take below.
        messages->hideCurrent();
        settle();
        saveRender(QStringLiteral("toolbar_ai_not_found_") + QLatin1String(language));
        EXPECT_EQ(takeMessages(),
                  QStringList{t("ui.toolbar.ai.orchestrator.event_not_found", {{QStringLiteral("title"), QStringLiteral("Gym")}})});
        window.reset();
        settle();
        // The repository is kept between the languages. With the gym already gone, removing the
        // series lets the next pass save both events afresh under the same ids.
        testing_support::await(events().deleteEvent(*events().getById(QStringLiteral("W")), MirvoEventService::guestIdentity));
    }
}
