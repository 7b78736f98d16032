/*
 * Checks how the event editor's state is filled, changed, saved and moved between a guest and an
 * account. Each test opens an editor through the shared fixture, drives it or the services around
 * it, and reads back its state, its draft or the stored event. The work is asynchronous, so steps
 * are followed by settle() or await() before their results are read. The sign-in tests add a
 * presenter that holds back its ready callback, so the test decides when the account appears and
 * when the sign-in is reported done. Editors that must be destroyed are watched through a
 * QPointer.
 */
#include "event_editor_test_support.h"
#include "shared/models/workspace.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/services/recurrence/recurrence_edit_plan.h"

using event_editor_testing::EditorStateFixture;
using event_editor_testing::instantAt;

namespace {

// Adds nothing to the shared fixture; it gives the tests that need no sign-in presenter a suite
// name of their own.
class EventEditorStateTest : public EditorStateFixture {};

// Gives the event an endless weekly rule and replaces no other field. An event starting on Monday
// 2026-03-02 therefore repeats on 2026-03-09, the occurrence that the tests below build by hand.
CalendarEvent weeklyFrom(CalendarEvent event)
{
    return event.copyWith({.recurrence = shared_json::share(Json::parse(
                               R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})"))});
}

} // namespace

// Follows the defaults from the settings into a new event. The table covers rounding up to a step,
// the fallback start and duration, the all-day form, and how two reminder settings become one
// list.
TEST_F(EventEditorStateTest, ANewEventTakesItsTimesAndRemindersFromTheSettings)
{
    struct Case {
        const char *name;
        const char *settings;
        LocalDateTime now; // Tokyo wall clock
        // For an all-day case both hold a date without a time, and the end is the day after the
        // last one: 10 March alone runs from 10 March to 11 March.
        LocalDateTime start, end;
        bool allDay;
        QList<qint64> reminders;
    };
    const CivilDate day{2026, 3, 10};
    // At 10:07 with a step of 15 the start is 10:15, and 45 minutes later is 11:00. At 23:55 the
    // next step is midnight, so the date moves on too. A time already on a step stays, and a
    // duration of 0 gives an end equal to the start, while -5 gives one hour. A reminder of -1 is
    // left out, equal ones are merged (10 and 10 give one 10), and the rest are sorted, so 30 and
    // 5 give 5, 30.
    const QList<Case> cases = {
        {"current time, step 15", R"({"useCurrentTime": true, "timeStep": 15, "defaultDuration": 45,
          "defaultReminder": 10, "secondReminder": 10})",
         {day, 10, 7}, {day, 10, 15}, {day, 11, 0}, false, {10}},
        {"current time near midnight", R"({"useCurrentTime": true, "timeStep": 15, "defaultDuration": 60,
          "defaultReminder": 30, "secondReminder": 5})",
         {day, 23, 55}, {{2026, 3, 11}, 0, 0}, {{2026, 3, 11}, 1, 0}, false, {5, 30}},
        {"on a step already", R"({"useCurrentTime": true, "timeStep": 30, "defaultDuration": 0,
          "defaultReminder": -1, "secondReminder": 15})",
         {day, 14, 30}, {day, 14, 30}, {day, 14, 30}, false, {15}},
        {"nine o'clock, negative duration", R"({"useCurrentTime": false, "defaultDuration": -5,
          "defaultReminder": 10, "secondReminder": -1})",
         {day, 16, 20}, {day, 9, 0}, {day, 10, 0}, false, {10}},
        {"all day", R"({"defaultAllDay": true, "defaultReminder": -1, "secondReminder": -1})",
         {day, 8, 0}, {day}, {{2026, 3, 11}}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json changes = Json::parse(c.settings);
        // The timed cases leave this key out. Writing false for them keeps their expectations
        // independent of the all-day default that would otherwise apply.
        if (!changes.contains("defaultAllDay"))
            changes["defaultAllDay"] = false;
        settings(changes);
        // The second argument is the minute of the day, so 10:07 is passed as 607. The zone is
        // named here because the editor is expected to work in Tokyo time.
        clock.setNow(CalendarDates::fromCivil(c.now, c.now.hour * 60 + c.now.minute, QStringLiteral("Asia/Tokyo")));
        EventEditorConfig config;
        config.date = day;
        EventEditor *editor = open(config);
        ASSERT_NE(editor, nullptr);
        const EventEditor::State &s = editor->state();
        EXPECT_EQ(s.start, c.start);
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(s.allDay, c.allDay);
        EXPECT_EQ(s.reminders, c.reminders);
        EXPECT_EQ(s.timeZone, QStringLiteral("Asia/Tokyo"));
        // Values taken from the settings are the starting point of the draft, not an edit, so
        // leaving such an editor would have nothing to ask about.
        EXPECT_FALSE(s.dirty);
        // The route is taken away before the next case, so that each case reads its settings and
        // the clock in a newly opened editor.
        nav->pop();
        settle();
    }
}

TEST_F(EventEditorStateTest, AnInitialTitleMakesTheDraftChangedSoLeavingAsks)
{
    EventEditorConfig blank;
    blank.date = {2026, 3, 10};
    // A location of spaces alone counts as no content and must not mark the draft as changed.
    blank.initialLocation = QStringLiteral("   ");
    EventEditor *quiet = open(blank);
    EXPECT_FALSE(quiet->state().dirty);
    nav->pop();
    settle();

    EventEditorConfig config = blank;
    config.initialTitle = QStringLiteral("🎉 Party");
    EventEditor *editor = open(config);
    EXPECT_TRUE(editor->state().dirty);
    // A leading emoji is split from the title and kept in the state, while the text field holds
    // the rest. fullTitle() joins the two again, so neither part alone is the title to compare or
    // save.
    EXPECT_EQ(editor->state().titleEmoji, QStringLiteral("🎉"));
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Party"));
    EXPECT_EQ(editor->fullTitle(), QStringLiteral("🎉 Party")) << "the title as given";

    // Declining keeps the editor; confirming closes it.
    QPointer<EventEditor> watched(editor);
    // The task cannot finish until the question is answered. It is therefore kept, the dialog is
    // settled and clicked, and the task is awaited last; awaiting it first would wait for a click
    // that comes later.
    auto leaving = editor->controller().leave();
    settle();
    ASSERT_NE(button(QStringLiteral("confirm-action-cancel")), nullptr);
    button(QStringLiteral("confirm-action-cancel"))->click();
    settle();
    testing_support::await(std::move(leaving));
    ASSERT_TRUE(watched);
    EXPECT_FALSE(watched->state().closed);
    // The leaving flag has to be cleared after a refusal, or the editor would still count as on
    // its way out when the next request comes.
    EXPECT_FALSE(watched->state().leaving);

    auto again = watched->controller().leave();
    auto shared = watched->controller().leave();
    settle();
    // One question for both requests.
    EXPECT_EQ(window->findChildren<QAbstractButton *>(QStringLiteral("confirm-action-confirm")).size(), 1);
    button(QStringLiteral("confirm-action-confirm"))->click();
    settle();
    testing_support::await(std::move(again));
    testing_support::await(std::move(shared));
    // Confirming does not destroy the editor at once. The clock is moved on and a frame is run
    // before the pointer is expected to be null.
    clock.advance(1000);
    ui::FrameScheduler::instance().runFrame();
    settle();
    EXPECT_FALSE(watched);
    // The route beneath the editor is the one that remains, so two leave requests have popped one
    // route, not two.
    EXPECT_EQ(nav->routes().size(), 1);
}

// An occurrence is opened with its own times, but the state also keeps the stored series. Saving
// needs both: the occurrence key says which repetition was opened, and the series is what the
// chosen scope is applied to.
TEST_F(EventEditorStateTest, AnOccurrenceShowsItsOwnTimesWhileTheStoredEventIsTheSeries)
{
    const CalendarEvent series =
        weeklyFrom(timedEvent(QStringLiteral("S"), "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    storedSave(series);
    const CalendarEvent stored = *events().getById(QStringLiteral("S"));
    // The key is the series id, a slash and the local start. 01:00 UTC is 10:00 in Tokyo, hence
    // 10:00:00 in the key beside 01:00 in the instant.
    const CalendarEvent occurrence = CalendarEvent::occurrence(stored, QStringLiteral("2026-03-09T01:00:00.000Z"),
                                                               QStringLiteral("2026-03-09T02:00:00.000Z"),
                                                               QStringLiteral("S/2026-03-09T10:00:00"), false);
    EventEditor *editor = openEvent(occurrence);
    const EventEditor::State &s = editor->state();
    EXPECT_EQ(s.start, (LocalDateTime{{2026, 3, 9}, 10, 0}));
    EXPECT_EQ(s.end, (LocalDateTime{{2026, 3, 9}, 11, 0}));
    ASSERT_TRUE(s.stored);
    // The stored event still starts on 2 March and has no occurrence key, although the editor
    // shows 9 March.
    EXPECT_EQ(s.stored->start(), stored.start());
    EXPECT_FALSE(s.stored->occurrenceKey());
    EXPECT_EQ(s.occurrenceKey, QStringLiteral("S/2026-03-09T10:00:00"));
    EXPECT_TRUE(editor->editing());
    EXPECT_TRUE(editor->chooseScopeOnSave());
    // The draft is built from the times shown, so its start is a week after the start of the
    // series.
    EXPECT_EQ(editor->draft().start(), QStringLiteral("2026-03-09T01:00:00.000Z"));
}

// A wall clock does not name one instant when the clock is set back. The editor therefore has to
// hold on to the original instant for as long as the user leaves the time alone; otherwise opening
// and saving would move this event by an hour.
TEST_F(EventEditorStateTest, AnUnchangedWallClockKeepsItsInstantWhereTheClockRepeats)
{
    // 01:30 comes twice on 2025-11-02 in New York; this is the second one (EST).
    const CalendarEvent event = timedEvent(QStringLiteral("NY"), "2025-11-02T06:30:00.000Z", "2025-11-02T07:15:00.000Z",
                                           "America/New_York");
    storedSave(event);
    EventEditor *editor = openEvent(*events().getById(QStringLiteral("NY")));
    const LocalDateTime shown{{2025, 11, 2}, 1, 30};
    EXPECT_EQ(editor->state().start, shown);
    // The wall clock alone would name the first 01:30 (EDT).
    EXPECT_EQ(CalendarDates::fromCivil(shown, 90, QStringLiteral("America/New_York")),
              instantAt("2025-11-02T05:30:00Z"));
    // Same wall clock, but the editor answers with the event's own instant: 06:30 UTC is 01:30 at
    // UTC-5, while 05:30 UTC is 01:30 at UTC-4.
    EXPECT_EQ(editor->instantForCivil(shown, true), instantAt("2025-11-02T06:30:00Z"));
    // In the user's zone the same moment is 15:30.
    EXPECT_EQ(editor->displayCivil(shown, true), (LocalDateTime{{2025, 11, 2}, 15, 30}));
    // An event without a revision counts as revision 1. The comparison after the save shows that
    // the event was really written, so the unchanged times are not just those of a save that did
    // nothing.
    const qint64 revision = events().getById(QStringLiteral("NY"))->localRevision().value_or(1);
    runSave(editor);
    const CalendarEvent saved = *events().getById(QStringLiteral("NY"));
    EXPECT_GT(saved.localRevision().value_or(1), revision);
    EXPECT_EQ(saved.start(), QStringLiteral("2025-11-02T06:30:00.000Z"));
    EXPECT_EQ(saved.end(), QStringLiteral("2025-11-02T07:15:00.000Z"));

    // A wall clock the user changed is resolved anew.
    EventEditor *again = openEvent(*events().getById(QStringLiteral("NY")));
    // Moving the start to 01:45 gives up the remembered instant. The new time is also ambiguous
    // and resolves to the first one: 01:45 at UTC-4 is 05:45 UTC.
    again->change([](EventEditor::State &s) { s.start = LocalDateTime{{2025, 11, 2}, 1, 45}; });
    EXPECT_EQ(again->draft().start(), QStringLiteral("2025-11-02T05:45:00.000Z"));
}

// A duplicate takes over the content but not the identity. Event, attachments and reminder get new
// ids, the completed mark is dropped, and each attachment names the one it was copied from.
TEST_F(EventEditorStateTest, ADuplicateIsANewEventWithNewAttachmentIdsNamingItsSources)
{
    CalendarEvent source = timedEvent(QStringLiteral("SRC"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z");
    source = source.copyWith({.completed = true,
                              .reminders = QList<qint64>{10},
                              .attachments = shared_json::share(Json::parse(
                                  R"([{"attachmentId": "IMG-1", "sortOrder": 0, "name": "a.png"},
                                      {"attachmentId": "IMG-2", "sortOrder": 1, "name": "b.png"}])"))});
    storedSave(source);
    // Read back so that the later comparisons use the event as the store holds it.
    source = *events().getById(QStringLiteral("SRC"));
    EventEditor *editor = openEvent(source, true);
    const EventEditor::State &s = editor->state();
    EXPECT_NE(s.id, QStringLiteral("SRC"));
    EXPECT_FALSE(s.completed);
    EXPECT_FALSE(editor->editing());
    ASSERT_EQ(s.attachments->size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const Json &copy = s.attachments->at(i);
        // The order of the attachments is kept, so index 0 belongs to IMG-1 and index 1 to IMG-2.
        EXPECT_EQ(copy["inheritedFromAttachmentId"], "IMG-" + std::to_string(i + 1));
        EXPECT_NE(copy["attachmentId"], copy["inheritedFromAttachmentId"]);
        EXPECT_EQ(copy["name"], source.attachments().at(i)["name"]);
    }
    // The id is copied out before the save, because neither the state nor the editor is used after
    // it.
    const QString copyId = s.id;
    runSave(editor);
    const std::optional<CalendarEvent> saved = events().getById(copyId);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->attachments().size(), 2u);
    EXPECT_EQ(saved->attachments().at(0)["inheritedFromAttachmentId"], "IMG-1");
    EXPECT_EQ(saved->attachments().at(1)["inheritedFromAttachmentId"], "IMG-2");
    // The reminder got an id of its own, not the source's.
    ASSERT_EQ(saved->reminderIds().size(), 1);
    // value(0) gives an empty value when the source has no reminder id, whereas first() needs an
    // element, which the size check before it ensures.
    EXPECT_NE(saved->reminderIds().first(), source.reminderIds().value(0));
    // The source is unchanged.
    EXPECT_EQ(events().getById(QStringLiteral("SRC"))->attachments().at(0)["attachmentId"], "IMG-1");
}

// A guest draft may move to the account that signs in, with its calendar translated through the
// migration map. The test covers a mapped writable calendar, a mapped read-only one, an outdated
// session, and a guest event that was not migrated.
TEST_F(EventEditorStateTest, SigningInFromTheEditorRebindsAGuestDraftButNotAGuestEventThatStillStands)
{
    // The map goes from a full guest calendar id to a bare account id: mirvo:LOCAL leads to ACC2,
    // which the editor then shows as mirvo:ACC2. SH can be viewed but not written.
    event_editor_testing::EditorAccount signedIn(Json::parse(R"({"userId": "7", "records": {
        "ACC1": {"type": "CALENDAR", "id": "ACC1", "server": {"name": "Imported", "sortOrder": 0}},
        "ACC2": {"type": "CALENDAR", "id": "ACC2", "server": {"name": "Mine", "sortOrder": 1}},
        "SH": {"type": "CALENDAR", "id": "SH", "server": {"name": "Shared", "effectiveRole": "VIEWER", "sortOrder": 2}}},
      "guestMigration": {"calendarMap": {"mirvo:LOCAL": "ACC2"}, "eventMap": {}}})"));
    // Replaces the fixture's account with one the test can sign in and out. The services receive
    // its address, so the fixture's account is put back before this local one ends.
    scope->setServices(AppServices{repository.get(), &language, &signedIn});
    settle();

    EventEditorConfig config;
    config.date = {2026, 3, 10};
    config.initialTitle = QStringLiteral("Draft");
    EventEditor *draft = open(config);
    EXPECT_EQ(draft->state().identity, MirvoEventService::guestIdentity);
    EXPECT_EQ(draft->state().calendarId, QStringLiteral("mirvo:LOCAL"));
    signedIn.signIn();
    settle();
    draft->resumeGuestDraft(signedIn.session());
    EXPECT_EQ(draft->state().identity, QStringLiteral("account:7"));
    EXPECT_EQ(draft->state().calendarId, QStringLiteral("mirvo:ACC2"));
    EXPECT_FALSE(draft->state().error);
    EXPECT_EQ(draft->fullTitle(), QStringLiteral("Draft"));
    // A session that is not the current one changes nothing.
    const SessionPtr old = signedIn.session();
    // Signing in again makes a new session, which leaves the one kept above outdated for the check
    // further down.
    signedIn.signIn();
    nav->pop();
    settle();

    // Mapped to a calendar the account cannot write: the default one.
    signedIn.signOut();
    // The guest calendar now maps to SH, where the account is a viewer. That leaves ACC1 as the
    // calendar that can take the draft.
    signedIn.fake().setDocument(Json::parse(R"({"userId": "7", "records": {
        "ACC1": {"type": "CALENDAR", "id": "ACC1", "server": {"name": "Imported", "sortOrder": 0}},
        "SH": {"type": "CALENDAR", "id": "SH", "server": {"name": "Shared", "effectiveRole": "VIEWER", "sortOrder": 1}}},
      "guestMigration": {"calendarMap": {"mirvo:LOCAL": "SH"}}})"));
    EventEditor *readOnly = open(config);
    signedIn.signIn();
    // The account is signed in, but this session comes from an earlier sign-in, so the draft stays
    // with the guest. The same call with the current session then moves it.
    readOnly->resumeGuestDraft(old);
    EXPECT_EQ(readOnly->state().identity, MirvoEventService::guestIdentity);
    readOnly->resumeGuestDraft(signedIn.session());
    EXPECT_EQ(readOnly->state().calendarId, QStringLiteral("mirvo:ACC1"));
    nav->pop();
    settle();

    // A guest event still in the workspace (it was not moved into the account) cannot be rebound.
    signedIn.signOut();
    storedSave(timedEvent(QStringLiteral("G"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z"));
    // Unlike the drafts above, this editor has a stored guest event behind it. Rebinding would
    // detach the editor from an event that still exists, so it keeps its identity and shows an
    // error.
    EventEditor *editing = openEvent(*events().getById(QStringLiteral("G")));
    signedIn.signIn();
    editing->resumeGuestDraft(signedIn.session());
    EXPECT_EQ(editing->state().identity, MirvoEventService::guestIdentity);
    EXPECT_EQ(editing->state().error, text(QStringLiteral("ui.event.editor.the_account_changed_reopen_the_event")));
    scope->setServices(AppServices{repository.get(), &language, &account});
}

namespace {

// Takes the task by value, so the coroutine owns it while it runs detached. The flag is written
// when the request ends, and must therefore outlive it.
Task<> markSignInOver(Task<> request, bool *over)
{
    co_await std::move(request);
    *over = true;
}

// Lets the lifecycle follow the windows again however the test ends.
struct ReleasedLifecycle {
    // The lifecycle is one instance for the whole process, so a simulated state left in place
    // would reach later tests. A destructor runs even when a failed ASSERT returns early.
    ~ReleasedLifecycle() { ui::AppLifecycle::instance().release(); }
};

// The editor's sign-in runs through the real alert and a sign-in presenter the
// test drives: it signs the account in and reports ready, or closes.
class EventEditorSignInTest : public EditorStateFixture {
public:
    void SetUp() override
    {
        EditorStateFixture::SetUp();
        // The presenter shows nothing and does not sign in. It keeps the callback, which lets a
        // test change the account between the request and the ready report.
        navigation.bind([this](bool importGuests, EmailSignInNavigation::Callback onReady) {
            ++presented;
            EXPECT_TRUE(importGuests);
            ready = std::move(onReady);
        });
        scope->setServices(AppServices{repository.get(), &language, &signedIn, nullptr, nullptr, nullptr, &navigation});
        settle();
    }
    EventEditor *openDraft()
    {
        EventEditorConfig config;
        config.date = {2026, 3, 10};
        config.initialTitle = QStringLiteral("Draft");
        return open(config);
    }
    // Starts a sign-in from the editor and agrees to the alert.
    void startSignIn(EventEditor *editor)
    {
        over = false;
        // The request lasts until the presenter is finished, so it runs detached while the alert
        // is answered here. Its end is seen through the flag, which is reset first because the
        // member is shared by repeated sign-ins.
        runDetached(markSignInOver(editor->requestEmailSignIn(), &over));
        settle();
        QAbstractButton *ok = button(QStringLiteral("api-email-sign-in-alert-confirm"));
        ASSERT_NE(ok, nullptr);
        ok->click();
        settle();
    }
    // Reports success first and closes the presenter second. Closing without the report is how a
    // cancelled sign-in looks, so the order decides which outcome the editor sees.
    void reportReady()
    {
        // Without a callback the presenter was not asked or ready was already cleared, and calling
        // it would fail.
        ASSERT_TRUE(ready);
        ready();
        settle();
        navigation.finish();
        settle();
    }

    event_editor_testing::EditorAccount signedIn{Json::parse(R"({"userId": "7", "records": {
        "ACC1": {"type": "CALENDAR", "id": "ACC1", "server": {"name": "Imported", "sortOrder": 0}},
        "ACC2": {"type": "CALENDAR", "id": "ACC2", "server": {"name": "Mine", "sortOrder": 1}}},
      "guestMigration": {"calendarMap": {"mirvo:LOCAL": "ACC2"}, "eventMap": {}}})")};
    EmailSignInNavigation navigation;
    EmailSignInNavigation::Callback ready;
    int presented = 0;
    bool over = false;
};

} // namespace

// Going out of sight stops analysis and recording, while merely losing focus does not. Picking a
// photo is the exception, since the picker itself hides the app and the editor must carry on
// afterwards.
TEST_F(EventEditorStateTest, LeavingTheForegroundCancelsARunningAnalysisUnlessAPhotoIsBeingPicked)
{
    using ui::AppLifecycleState;
    struct Case {
        const char *name;
        AppLifecycleState state;
        bool analyzing, voiceBusy, pickingImage;
        bool cancels;
    };
    const QList<Case> cases = {
        {"hidden while analysing", AppLifecycleState::hidden, true, false, false, true},
        {"paused while recording", AppLifecycleState::paused, false, true, false, true},
        {"detached while both", AppLifecycleState::detached, true, true, false, true},
        {"inactive", AppLifecycleState::inactive, true, true, false, false},
        {"resumed", AppLifecycleState::resumed, true, true, false, false},
        {"hidden by the photo picker", AppLifecycleState::hidden, true, false, true, false},
        {"hidden with nothing running", AppLifecycleState::hidden, false, false, false, false},
    };
    ReleasedLifecycle released;
    EventEditorConfig config;
    config.date = {2026, 3, 10};
    EventEditor *editor = open(config);
    ASSERT_NE(editor, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // From the foreground, so that every case is a change.
        ui::AppLifecycle::instance().simulate(AppLifecycleState::inactive);
        ui::AppLifecycle::instance().simulate(AppLifecycleState::resumed);
        // The flags are set by hand, so no real analysis or recording runs; what is tested is how
        // the editor reacts to them.
        editor->change([&c](EventEditor::State &s) {
            s.analyzing = c.analyzing;
            s.analysisKind = c.analyzing ? std::optional<QString>(QStringLiteral("voice")) : std::nullopt;
            s.voiceBusy = c.voiceBusy;
            s.voiceStatus = c.voiceBusy ? EventVoiceStatus::recording : EventVoiceStatus::idle;
            s.pickingImage = c.pickingImage;
        });
        // Taken right before the change, so that a difference afterwards comes from this case. A
        // state that cancels nothing must leave the number alone, or it would discard results that
        // are still wanted.
        const int generation = editor->state().analysisGeneration;
        ui::AppLifecycle::instance().simulate(c.state);
        settle();
        const EventEditor::State &s = editor->state();
        if (c.cancels) {
            EXPECT_FALSE(s.analyzing);
            EXPECT_FALSE(s.analysisKind);
            EXPECT_FALSE(s.voiceBusy);
            EXPECT_EQ(s.voiceStatus, EventVoiceStatus::idle);
            // Late results of the cancelled analysis are dropped.
            EXPECT_GT(s.analysisGeneration, generation);
        } else {
            EXPECT_EQ(s.analyzing, c.analyzing);
            EXPECT_EQ(s.voiceBusy, c.voiceBusy);
            EXPECT_EQ(s.analysisGeneration, generation);
        }
        // The draft itself stays.
        EXPECT_EQ(editor->fullTitle(), QString());
        EXPECT_FALSE(s.closed);
    }

    // A closed editor no longer listens.
    QPointer<EventEditor> watched(editor);
    editor->controller().closeEditor();
    clock.advance(1000);
    ui::FrameScheduler::instance().runFrame();
    settle();
    ASSERT_FALSE(watched);
    // No expectation follows. A listener left behind would run on the destroyed editor at this
    // point.
    ui::AppLifecycle::instance().simulate(AppLifecycleState::resumed);
    ui::AppLifecycle::instance().simulate(AppLifecycleState::hidden);
    settle();
}

// Follows a successful sign-in in its order: request, alert, new session, ready report, move. The
// draft keeps its title and changes its identity and calendar at the last step.
TEST_F(EventEditorSignInTest, AGuestDraftFollowsTheAccountAfterASignInFromTheEditor)
{
    EventEditor *editor = openDraft();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->state().calendarId, QStringLiteral("mirvo:LOCAL"));
    over = false;
    bool secondOver = false;
    runDetached(markSignInOver(editor->requestEmailSignIn(), &over));
    settle();
    // The wish to resume is noted before the alert is answered, so it is in place whenever the
    // account changes.
    EXPECT_TRUE(editor->state().resumeDraftAfterSignIn);
    EXPECT_EQ(editor->state().signInGeneration, 1);
    // A second request joins the one in flight: one alert, one generation.
    runDetached(markSignInOver(editor->requestEmailSignIn(), &secondOver));
    settle();
    EXPECT_EQ(editor->state().signInGeneration, 1);
    EXPECT_EQ(window->findChildren<QAbstractButton *>(QStringLiteral("api-email-sign-in-alert-confirm")).size(), 1);
    button(QStringLiteral("api-email-sign-in-alert-confirm"))->click();
    settle();
    EXPECT_EQ(presented, 1);

    signedIn.signIn();
    settle();
    // The editor remembers the session that appeared during its request. A later change of account
    // can then be told from the expected one.
    EXPECT_EQ(editor->state().signInSession, signedIn.session());
    // Nothing moved before the sign-in is reported done.
    EXPECT_EQ(editor->state().identity, MirvoEventService::guestIdentity);
    reportReady();
    EXPECT_TRUE(over);
    // Both callers are released by the same finished sign-in, although the second opened no alert
    // of its own.
    EXPECT_TRUE(secondOver);
    const EventEditor::State &s = editor->state();
    EXPECT_EQ(s.identity, QStringLiteral("account:7"));
    EXPECT_EQ(s.calendarId, QStringLiteral("mirvo:ACC2"));
    EXPECT_FALSE(s.error);
    EXPECT_FALSE(s.resumeDraftAfterSignIn);
    EXPECT_EQ(editor->fullTitle(), QStringLiteral("Draft"));
    EXPECT_TRUE(editor->imageSourceIsCurrent());

    // The draft now saves into the account.
    runSave(editor);
    EXPECT_FALSE(editor->state().error) << qPrintable(editor->state().error.value_or(QString()));
}

// Three ways in which a sign-in does not lead to one lasting account. After each the draft is
// still a guest draft in the local calendar, the request has ended, and nothing is left waiting to
// resume.
TEST_F(EventEditorSignInTest, ACancelledOrSwitchedSignInLeavesTheGuestDraftAsItWas)
{
    enum class Flow { closedWithoutSignIn, anotherSessionMeanwhile, signedOutBeforeReady };
    struct Case {
        const char *name;
        Flow flow;
    };
    const QList<Case> cases = {
        {"closed without a sign-in", Flow::closedWithoutSignIn},
        {"a second account change before ready", Flow::anotherSessionMeanwhile},
        {"signed out again before ready", Flow::signedOutBeforeReady},
    };
    // One editor serves all cases, so its generation grows across them: 1, 2, then 3.
    int generation = 0;
    EventEditor *editor = openDraft();
    ASSERT_NE(editor, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second case ends signed in. Signing out first makes each case start as a guest.
        signedIn.signOut();
        settle();
        // Drops the callback of the previous case, so that reportReady() cannot pass by calling an
        // old one.
        ready = {};
        startSignIn(editor);
        EXPECT_EQ(editor->state().signInGeneration, ++generation);
        EXPECT_TRUE(editor->state().resumeDraftAfterSignIn);
        switch (c.flow) {
        case Flow::closedWithoutSignIn:
            navigation.finish();
            settle();
            break;
        case Flow::anotherSessionMeanwhile:
            signedIn.signIn();
            // The second sign-in replaces the session the editor was waiting with. The resume is
            // given up at once, and the ready report that still arrives must not bring it back.
            signedIn.signIn();
            settle();
            EXPECT_FALSE(editor->state().resumeDraftAfterSignIn);
            reportReady();
            break;
        case Flow::signedOutBeforeReady:
            signedIn.signIn();
            // When ready is reported there is no account to move to, so the report alone must not
            // rebind the draft.
            signedIn.signOut();
            settle();
            reportReady();
            break;
        }
        EXPECT_TRUE(over);
        const EventEditor::State &s = editor->state();
        EXPECT_EQ(s.identity, MirvoEventService::guestIdentity);
        EXPECT_EQ(s.calendarId, QStringLiteral("mirvo:LOCAL"));
        EXPECT_FALSE(s.resumeDraftAfterSignIn);
        EXPECT_EQ(editor->fullTitle(), QStringLiteral("Draft"));
    }
}

// An editor open on a guest event can follow it when the event itself was migrated. The ids of the
// event, the stored series and the occurrence, and the calendar, all have to change together.
TEST_F(EventEditorSignInTest, AnOpenGuestOccurrenceFollowsItsMigratedEventIntoTheAccount)
{
    const CalendarEvent series =
        weeklyFrom(timedEvent(QStringLiteral("G"), "2026-03-02T01:00:00.000Z", "2026-03-02T02:00:00.000Z"));
    storedSave(series);
    const CalendarEvent stored = *events().getById(QStringLiteral("G"));
    EventEditor *editor = openEvent(CalendarEvent::occurrence(stored, QStringLiteral("2026-03-09T01:00:00.000Z"),
                                                             QStringLiteral("2026-03-09T02:00:00.000Z"),
                                                             QStringLiteral("G/2026-03-09T10:00:00"), false));
    ASSERT_NE(editor, nullptr);
    startSignIn(editor);

    // The sign-in moves the guest workspace into the account.
    const Workspace guest = repository->workspace();
    signedIn.fake().archive = std::make_shared<const Workspace>(guest);
    // Runs before the account signs in. A guest event still in the workspace would make the editor
    // refuse to rebind and show an error.
    testing_support::await(repository->finalizeGuestMigration(guest));
    // The event map leads from G to AG, which lets the editor find the account's copy. Its start
    // is the same moment as before: 01:00 UTC, 10:00 in Tokyo.
    signedIn.fake().setDocument(Json::parse(R"({"userId": "7", "records": {
        "ACC2": {"type": "CALENDAR", "id": "ACC2", "server": {"name": "Mine", "sortOrder": 0}},
        "AG": {"type": "EVENT", "id": "AG", "server": {"calendarId": "ACC2", "effectiveRole": "OWNER", "title": "Event G", "allDay": false,
               "start": {"instant": "2026-03-02T01:00:00Z", "localDateTime": "2026-03-02T10:00:00", "timeZone": "Asia/Tokyo"},
               "end": {"instant": "2026-03-02T02:00:00Z", "localDateTime": "2026-03-02T11:00:00", "timeZone": "Asia/Tokyo"},
               "reminders": [], "exceptions": [], "attachments": []}}},
      "guestMigration": {"calendarMap": {"mirvo:LOCAL": "ACC2"}, "eventMap": {"G": "AG"}}})"));
    signedIn.signIn();
    settle();
    reportReady();

    const EventEditor::State &s = editor->state();
    EXPECT_FALSE(s.error) << qPrintable(s.error.value_or(QString()));
    EXPECT_EQ(s.identity, QStringLiteral("account:7"));
    EXPECT_EQ(s.id, QStringLiteral("AG"));
    ASSERT_TRUE(s.stored);
    EXPECT_EQ(s.stored->id(), QStringLiteral("AG"));
    // The id before the slash is replaced and the local start after it is kept, so the key still
    // names the repetition on 9 March.
    EXPECT_EQ(s.occurrenceKey, QStringLiteral("AG/2026-03-09T10:00:00"));
    ASSERT_TRUE(s.occurrence);
    EXPECT_EQ(s.occurrence->id(), QStringLiteral("AG"));
    EXPECT_EQ(s.occurrence->calendarId(), QStringLiteral("mirvo:ACC2"));
    EXPECT_EQ(s.occurrence->occurrenceKey(), QStringLiteral("AG/2026-03-09T10:00:00"));
    // The occurrence keeps its own times.
    EXPECT_EQ(s.occurrence->start(), QStringLiteral("2026-03-09T01:00:00.000Z"));
    EXPECT_EQ(s.calendarId, QStringLiteral("mirvo:ACC2"));
    // The draft carries the new id as well, so a save would go to the account's event and not to
    // the former guest one.
    EXPECT_EQ(editor->draft().id(), QStringLiteral("AG"));
}
