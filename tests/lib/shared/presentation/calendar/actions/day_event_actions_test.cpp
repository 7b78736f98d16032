/*
 * Drives the day and event actions from the home page of a guest window: creating, the date menu,
 * the event menu, completing and deleting. A test sets the host and input mode, starts an action
 * detached, lets the window settle, then works the menu, sheet or editor now on top and reads the
 * result from the editor's config or from the event store. The template store is one instance
 * shared by the whole process, so what a test puts there is cleared in the tear-down. Times are
 * stored as UTC instants while days and minutes are meant in Tokyo, nine hours ahead.
 */
#include "lib/shared/presentation/calendar/event/event_page_fixture.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/iso8601.h"
#include "support/memory_storage.h"

#include <QAbstractButton>
#include <QLabel>

using event_page_testing::EventPageFixture;

namespace {

// Runs from 09:00 to 09:15 on Monday 9 March in Tokyo, written as UTC. With `daily` it becomes a
// series without an end, so any later day has an occurrence.
CalendarEvent hubEvent(const QString &id, bool daily = false)
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Stand-up ") + id;
    f.start = QStringLiteral("2026-03-09T00:00:00.000Z");
    f.end = QStringLiteral("2026-03-09T00:15:00.000Z");
    f.timeZone = QStringLiteral("Asia/Tokyo");
    if (daily)
        f.recurrence = shared_json::share(Json::parse(
            R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})"));
    return CalendarEvent(f);
}

// An argument left out stays unset in the options, which is how a case asks for the default from
// the settings instead of a value of its own.
DayEventActions::CreateOptions hubOptions(std::optional<QString> calendarId, std::optional<int> duration = {},
                                          std::optional<int> minute = {}, bool preserve = false)
{
    DayEventActions::CreateOptions options;
    options.calendarId = std::move(calendarId);
    options.durationMinutes = duration;
    options.minute = minute;
    options.preserveDefaultAllDay = preserve;
    return options;
}

// A guest window whose hub works on its home page; the host and input mode
// are the test's to set.
class DayEventActionsTest : public EventPageFixture {
public:
    void TearDown() override
    {
        // The store outlives the test, so a template left in it would add a row to the menus of
        // later tests.
        EventCreationStore::instance().setTemplates({});
        // Counted before the base tear-down, so a menu cannot leave the release of its colour
        // service to that step.
        EXPECT_EQ(EventCreationColorService::joined(), 0) << "every menu disposes its colour service";
        EventPageFixture::TearDown();
    }
    // The first route, not the current one: the actions start from the home page even while a menu
    // or editor lies above it.
    QWidget *home() const { return nav->routes().first()->content(); }
    DayEventActions hub() const { return DayEventActions(home()); }
    // The platform comes from the theme and the input mode from the window's interaction object,
    // so both are set before settling. The theme value is changed as a copy and set back whole,
    // which keeps its other fields.
    void host(TargetPlatform platform, CalendarInputMode mode)
    {
        ui::ThemeData data = theme->value();
        data.theme.platform = platform;
        theme->setValue(data);
        window->findChild<CalendarInteraction *>()->setMode(mode);
        settle();
    }
    // Built anew on each call over the fixture's account, so after a sign-in it reads as that user
    // and no longer as the guest.
    MirvoEventService events() { return MirvoEventService(*repository, account); }
    void save(const CalendarEvent &event)
    {
        testing_support::await(events().save(event, MirvoEventService::guestIdentity));
        settle();
    }
    // Finds an editor anywhere in the window, or null. A test that opens several has to remove
    // each page first, or this could return the earlier one.
    EventEditor *editor() const { return window->findChild<EventEditor *>(); }
    // The rows of the menu or sheet on top: "key" or "|key" with a divider above.
    QStringList rows() const
    {
        QStringList keys;
        if (!nav->currentRoute() || !nav->currentRoute()->content())
            return keys;
        for (auto *row : nav->currentRoute()->content()->findChildren<calendar_menu::MenuRow *>())
            keys << (row->entry().dividerBefore ? QStringLiteral("|") : QString()) + row->entry().key;
        return keys;
    }
    // Returns straight after the click, because settling may close the menu and destroy the rows
    // the loop is walking over. A missing row is recorded as a failure and the test goes on.
    void choose(const QString &key)
    {
        for (auto *row : nav->currentRoute()->content()->findChildren<calendar_menu::MenuRow *>())
            if (row->entry().key == key) {
                row->click();
                settle();
                return;
            }
        ADD_FAILURE() << "no row " << key.toStdString();
    }
    void dismiss()
    {
        nav->currentRoute()->pop();
        settle();
    }
    // The id T7 is what makes the row key "day-template-T7" that the tests look for.
    static EventCreationTemplate morning()
    {
        EventCreationTemplate t;
        t.id = QStringLiteral("T7");
        t.title = QStringLiteral("Gym");
        t.startHour = 7;
        t.startMinute = 30;
        return t;
    }
};

} // namespace

TEST_F(DayEventActionsTest, CreatePrefillsTheNewEventFromTheSettings)
{
    host(TargetPlatform::other, CalendarInputMode::touch);
    const CivilDate day{2026, 3, 10};
    const QString local = QStringLiteral("mirvo:LOCAL");
    struct Case {
        const char *name;
        const char *settings;
        const char *now; // UTC; Tokyo is nine hours ahead
        DayEventActions::CreateOptions options;
        QString start, end;
        QList<qint64> reminders;
        bool allDay = false;
    };
    // Traced for the first case: 01:07:30 UTC is 10:07 in Tokyo, the step of 15 takes it to 10:15,
    // which is 01:15 UTC, and the default 60 minutes end it at 02:15. In the third, 23:50 goes to
    // 24:00, which is 15:00 UTC and already 11 March in Tokyo. A minute of 600 is 10:00, or 01:00
    // UTC.
    const std::vector<Case> cases{
        {"10:07 rounds up to 10:15", R"({"useCurrentTime":true,"timeStep":15})", "2026-03-10T01:07:30.000Z",
         hubOptions(local), "2026-03-10T01:15:00.000Z", "2026-03-10T02:15:00.000Z", {}},
        {"10:15 stays", R"({"useCurrentTime":true,"timeStep":15})", "2026-03-10T01:15:40.000Z", hubOptions(local),
         "2026-03-10T01:15:00.000Z", "2026-03-10T02:15:00.000Z", {}},
        {"23:50 is the next day's midnight", R"({"useCurrentTime":true,"timeStep":15})",
         "2026-03-10T14:50:00.000Z", hubOptions(local), "2026-03-10T15:00:00.000Z", "2026-03-10T16:00:00.000Z",
         {}},
        {"without the current time, nine", R"({"useCurrentTime":false})", "2026-03-10T01:07:00.000Z",
         hubOptions(local), "2026-03-10T00:00:00.000Z", "2026-03-10T01:00:00.000Z", {}},
        {"a negative duration is an hour, a repeated reminder one",
         R"({"defaultDuration":-1,"defaultReminder":10,"secondReminder":10})", "2026-03-10T01:00:00.000Z",
         hubOptions({}, {}, 600), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", {10}},
        {"no second reminder, a dragged range", R"({"defaultReminder":10,"secondReminder":-1})",
         "2026-03-10T01:00:00.000Z", hubOptions({}, 45, 600), "2026-03-10T01:00:00.000Z",
         "2026-03-10T01:45:00.000Z", {10}},
        {"all day only when kept", R"({"defaultAllDay":true})", "2026-03-10T01:00:00.000Z",
         hubOptions({}, {}, 600, true), "2026-03-10", "2026-03-11", {}, true},
        {"a minute makes it timed", R"({"defaultAllDay":true})", "2026-03-10T01:00:00.000Z", hubOptions({}, {}, 600),
         "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole set is written before the case's own patch, so no value from the previous case
        // carries over.
        settings(Json::parse(
            R"({"useCurrentTime":false,"timeStep":1,"defaultDuration":60,"defaultReminder":-1,"secondReminder":-1,"defaultAllDay":false})"));
        settings(Json::parse(c.settings));
        clock.setNow(*iso8601::parseInstant(QString::fromLatin1(c.now)));
        // Started detached and not awaited, as the test has to look at the editor while it is
        // still open.
        runDetached(hub().create(day, c.options));
        settle();
        ASSERT_NE(editor(), nullptr);
        const EventEditorConfig &config = editor()->config();
        ASSERT_TRUE(config.event.has_value());
        // The prefilled event travels in the config as a duplicate although it is new; the
        // editor's title still says new, as the timeline test at the end checks.
        EXPECT_TRUE(config.duplicate);
        EXPECT_FALSE(config.useSmartTimePrediction);
        EXPECT_EQ(config.event->start(), c.start);
        EXPECT_EQ(config.event->end(), c.end);
        EXPECT_EQ(config.event->allDay(), c.allDay);
        EXPECT_EQ(config.event->reminders(), c.reminders);
        EXPECT_EQ(config.event->calendarId(), local);
        EXPECT_EQ(config.event->timeZone(), QStringLiteral("Asia/Tokyo"));
        EXPECT_EQ(config.event->title(), QString());
        // The page has to go before the next case, otherwise `editor()` could find this one again.
        nav->removeRoute(nav->currentRoute());
        settle();
    }
    // The date alone: the editor's own defaults.
    runDetached(hub().create(day));
    settle();
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(editor()->config().event.has_value());
    EXPECT_EQ(editor()->config().date, day);
}

TEST_F(DayEventActionsTest, TheDateMenuListsItsEntriesInTheHostsOrder)
{
    EventCreationStore::instance().setTemplates({morning()});
    // Leaves the menu open and returns its rows; the caller dismisses it before opening the next.
    const auto open = [this](DayEventActions::DateMenuOptions options) {
        options.globalPosition = QPointF(60, 80);
        runDetached(hub().dateMenu({2026, 3, 10}, std::move(options)));
        settle();
        return rows();
    };
    auto noop = [] {};
    host(TargetPlatform::windows, CalendarInputMode::pointer);
    // On Windows the current time comes before the templates and the view rows form a group of
    // their own. On the other host with a pointer the templates come first, and the current time
    // opens the group of the view rows. A view without a callback gets no row, as the week shows
    // there.
    EXPECT_EQ(open({.onShowDay = noop, .onShowWeek = noop, .onShowMonth = noop}),
              (QStringList{"day-date-colors", "|day-manage-templates", "day-current-time", "day-template-T7",
                           "|date-context-day", "date-context-week", "date-context-month"}));
    dismiss();
    host(TargetPlatform::other, CalendarInputMode::pointer);
    EXPECT_EQ(open({.onShowDay = noop, .onShowMonth = noop}),
              (QStringList{"day-date-colors", "|day-manage-templates", "day-template-T7", "|day-current-time",
                           "date-context-day", "date-context-month"}));
    dismiss();
    // The touch sheet: no show-day, -week or -month rows even when asked for.
    host(TargetPlatform::other, CalendarInputMode::touch);
    EXPECT_EQ(open({.onShowDay = noop, .onShowWeek = noop}),
              (QStringList{"day-date-colors", "|day-manage-templates", "day-current-time", "day-template-T7"}));
    dismiss();
    EventCreationStore::instance().setTemplates({});
    // Without templates the current time still has its row, and the divider stays on the manage
    // row.
    EXPECT_EQ(open({}), (QStringList{"day-date-colors", "|day-manage-templates", "day-current-time"}));
    dismiss();
}

TEST_F(DayEventActionsTest, DateMenuChoicesOpenTheirTargetsAndAStaleTemplateNothing)
{
    host(TargetPlatform::other, CalendarInputMode::touch);
    EventCreationStore &store = EventCreationStore::instance();
    store.setTemplates({morning()});

    int shownWeeks = 0;
    // The week callback is passed only to prove that nothing on the touch sheet calls it; its
    // counter is checked at the end.
    runDetached(hub().dateMenu({2026, 3, 12}, {.onShowWeek = [&] { ++shownWeeks; }}));
    settle();
    choose(QStringLiteral("day-template-T7"));
    ASSERT_NE(editor(), nullptr);
    nav->removeRoute(nav->currentRoute());
    settle();

    // A template chosen while the store switches accounts opens nothing.
    runDetached(hub().dateMenu({2026, 3, 12}));
    settle();
    // This is the storage for the store's templates, and it hides the fixture's `account` for the
    // rest of the test.
    auto account = std::make_shared<testing_support::MemoryStorage>();
    // Held reads keep the switch unfinished while the row is clicked. The switch is awaited only
    // after they are released, since waiting for it earlier would never end.
    account->holdReads = true;
    Task<> switching = store.activateTemplates(account);
    choose(QStringLiteral("day-template-T7"));
    EXPECT_EQ(editor(), nullptr);
    // One route means the sheet has closed and no page has opened in its place.
    EXPECT_EQ(nav->routes().size(), 1);
    account->releaseReads();
    testing_support::await(std::move(switching));
    // The store outlives this test, so the storage made here is replaced by none.
    testing_support::await(store.activateTemplates(nullptr));

    // "Current time" creates today's event whatever day the menu is for.
    clock.setNow(*iso8601::parseInstant(QStringLiteral("2026-03-10T01:07:59.000Z")));
    runDetached(hub().dateMenu({2026, 3, 12}));
    settle();
    choose(QStringLiteral("day-current-time"));
    ASSERT_NE(editor(), nullptr);
    // 01:07:59 UTC is 10:07 in Tokyo on 10 March: the seconds are dropped, the minute is kept, and
    // the date comes from the clock and not from the menu's 12 March.
    EXPECT_EQ(editor()->config().event->start(), QStringLiteral("2026-03-10T01:07:00.000Z"));
    EXPECT_EQ(editor()->config().date, (CivilDate{2026, 3, 10}));
    nav->removeRoute(nav->currentRoute());
    settle();

    // Off desktop hosts the date colours start the screen's painting when it has one.
    int painting = 0;
    runDetached(DayEventActions(home(), nullptr, [&] { ++painting; }).dateMenu({2026, 3, 12}));
    settle();
    choose(QStringLiteral("day-date-colors"));
    EXPECT_EQ(painting, 1);
    EXPECT_EQ(shownWeeks, 0);
}

TEST_F(DayEventActionsTest, TheEventMenuOffersCompletionByHostAndTodoMode)
{
    const CalendarEvent event = hubEvent(QStringLiteral("E1"));
    save(event);
    // Opens the menu, reads its keys and closes it again, so each call starts from the home page
    // and sees the settings as they are then.
    const auto entries = [&] {
        runDetached(hub().menu(event, {2026, 3, 9}));
        settle();
        const QStringList keys = rows();
        dismiss();
        return keys;
    };
    host(TargetPlatform::windows, CalendarInputMode::pointer);
    EXPECT_EQ(entries(), (QStringList{"day-event-edit", "day-event-copy", "day-event-delete"}));
    settings(Json::parse(R"({"useEventsAsTodos": true})"));
    EXPECT_EQ(entries(), (QStringList{"day-event-edit", "day-event-copy", "day-event-complete", "day-event-delete"}));
    settings(Json::parse(R"({"useEventsAsTodos": false})"));
    host(TargetPlatform::other, CalendarInputMode::touch);
    EXPECT_EQ(entries(), (QStringList{"day-event-edit", "day-event-copy", "day-event-complete", "day-event-delete"}));
}

TEST_F(DayEventActionsTest, AnOccurrenceCompletesForItsDayOnlyAndAnIdentityChangeMidMenuWritesNothing)
{
    host(TargetPlatform::other, CalendarInputMode::touch);
    save(hubEvent(QStringLiteral("R1"), true));
    // From 15:00 UTC on the 9th to 15:00 UTC on the 10th is the whole of 10 March in Tokyo, so the
    // daily series gives exactly one occurrence, whatever the variable is called.
    const std::vector<CalendarEvent> week
        = events().eventsInRange(*iso8601::parseInstant(QStringLiteral("2026-03-09T15:00:00.000Z")),
                                 *iso8601::parseInstant(QStringLiteral("2026-03-10T15:00:00.000Z")), true);
    ASSERT_EQ(week.size(), 1u);
    const CalendarEvent occurrence = week.front();
    ASSERT_TRUE(occurrence.occurrenceKey().has_value());

    // The completion is kept on the series as a set of dates. The occurrence lends only its day,
    // and completing the same day twice removes it again.
    runDetached(hub().complete(occurrence, {2026, 3, 10}));
    settle();
    EXPECT_EQ(events().getById(QStringLiteral("R1"))->completedDates(), QSet<QString>{QStringLiteral("2026-03-10")});
    // Again: that day only comes undone.
    runDetached(hub().complete(occurrence, {2026, 3, 10}));
    settle();
    EXPECT_TRUE(events().getById(QStringLiteral("R1"))->completedDates().isEmpty());

    // The account changes while the menu is open: the choice does nothing.
    runDetached(hub().menu(occurrence, {2026, 3, 10}));
    settle();
    // The menu was opened as guest, and the choice below is made as user 7. The identity has to be
    // compared when the row is chosen, not only when the menu opens.
    account.signIn(7);
    settle();
    choose(QStringLiteral("day-event-complete"));
    // The fixture's account is signed in by now, so the guest's series is read through a separate
    // account that is not.
    testing_support::SignedInAccount signedOut;
    EXPECT_TRUE(MirvoEventService(*repository, signedOut).getById(QStringLiteral("R1"))->completedDates().isEmpty());
}

TEST_F(DayEventActionsTest, DeletingConfirmsASingleEventAndAsksAnOccurrencesScope)
{
    host(TargetPlatform::other, CalendarInputMode::touch);
    save(hubEvent(QStringLiteral("D1")));
    runDetached(hub().deleteEvent(hubEvent(QStringLiteral("D1"))));
    settle();
    // Home and one page above it: a single event gets the plain confirmation, not the question
    // about scope.
    ASSERT_EQ(nav->routes().size(), 2);
    EXPECT_NE(nav->currentRoute()->name(), eventRecurrenceScopeRoute);
    auto *confirm = window->findChild<QAbstractButton *>(QStringLiteral("confirm-action-confirm"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    settle();
    // The deletion runs on detached after the click, so pending events are drained before the
    // store is read.
    testing_support::drainEvents();
    settle();
    EXPECT_FALSE(events().getById(QStringLiteral("D1")).has_value());

    save(hubEvent(QStringLiteral("S1"), true));
    const CalendarEvent occurrence
        = events()
              .eventsInRange(*iso8601::parseInstant(QStringLiteral("2026-03-09T15:00:00.000Z")),
                             *iso8601::parseInstant(QStringLiteral("2026-03-10T15:00:00.000Z")))
              .front();
    runDetached(hub().deleteEvent(occurrence));
    settle();
    // The event passed here carries an occurrence key, which is what leads to the scope page
    // instead of the confirmation.
    ASSERT_EQ(nav->currentRoute()->name(), eventRecurrenceScopeRoute);
    auto *single = window->findChild<QAbstractButton *>(QStringLiteral("day-event-scope-single"));
    ASSERT_NE(single, nullptr);
    single->click();
    settle();
    testing_support::drainEvents();
    settle();
    // The series stays without that day.
    ASSERT_TRUE(events().getById(QStringLiteral("S1")).has_value());
    // The same range gave an occurrence before, so an empty answer shows the day was taken out
    // while the series itself is still stored.
    EXPECT_TRUE(events()
                    .eventsInRange(*iso8601::parseInstant(QStringLiteral("2026-03-09T15:00:00.000Z")),
                                   *iso8601::parseInstant(QStringLiteral("2026-03-10T15:00:00.000Z")))
                    .empty());
}

// A time picked on the timeline prefills a new event: its editor says so, while
// a copy of a stored event is a duplicate.
TEST_F(DayEventActionsTest, ATimeOnTheTimelineOpensANewEventAndTheMenusCopyADuplicate)
{
    host(TargetPlatform::other, CalendarInputMode::touch);
    // Gives a text even without an editor, so a page that failed to open shows up as a plain
    // mismatch and not as a null access.
    const auto title = [this] {
        auto *label = editor() ? editor()->findChild<QLabel *>(QStringLiteral("event-editor-title")) : nullptr;
        return label ? label->text() : QStringLiteral("<no editor>");
    };
    runDetached(hub().create({2026, 3, 10}, hubOptions({}, {}, 600)));
    settle();
    EXPECT_EQ(title(), viewStrings(window.get()).t(QStringLiteral("event.new")));
    nav->removeRoute(nav->currentRoute());
    settle();

    const CalendarEvent stored = hubEvent(QStringLiteral("C1"));
    save(stored);
    runDetached(hub().menu(stored, {2026, 3, 9}));
    settle();
    choose(QStringLiteral("day-event-copy"));
    EXPECT_EQ(title(), viewStrings(window.get()).t(QStringLiteral("event.duplicate")));
}
