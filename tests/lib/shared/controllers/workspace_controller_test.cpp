/*
 * Checks how the workspace controller moves between views and dates, and when it stores the last
 * of each. A change of view is written without waiting for the clock, so settle is enough to see
 * it; a change of date waits for a quiet period, so the test must advance the fake clock. A failed
 * write of the view shows through error().
 */
#include "controller_fixture.h"
#include "shared/controllers/calendar_workspace_controller.h"

using M = CalendarWorkspaceMode;

namespace {
Json settingsJson(const char *text) { return Json::parse(text); }
CivilDate date(int y, int m, int day) { return CivilDate{y, m, day}; }
} // namespace

class WorkspaceController : public ControllerFixture {};

TEST_F(WorkspaceController, StartsFromStoredViewAndDate)
{
    // The stored view "year" opens as month, and showToday false keeps the stored date instead of
    // today's.
    start(settingsJson(R"({"defaultView": "year", "lastViewedDate": "2025-04-09", "showToday": false})"));
    CalendarWorkspaceController c(*repo);
    EXPECT_EQ(c.selectedMode(), M::month);
    EXPECT_EQ(c.selectedDate(), date(2025, 4, 9));
    // The stored name differs from "month", so selecting month writes it.
    c.selectMode(M::month);
    settle();
    ASSERT_EQ(storage->written.size(), 1u);
    EXPECT_EQ(lastSettings()["defaultView"], "month");
    c.selectMode(M::month); // written last: nothing more
    settle();
    EXPECT_EQ(storage->written.size(), 1u);

    start(settingsJson(R"({"defaultView": "week", "lastViewedDate": "2025-04-09", "showToday": true})"));
    CalendarWorkspaceController today(*repo);
    EXPECT_EQ(today.selectedMode(), M::week);
    EXPECT_EQ(today.selectedDate(), date(2026, 1, 1).addDays(0)); // FakeClock: 2026-01-01 09:00 in Tokyo
}

TEST_F(WorkspaceController, FiveSelectionsWithinQuietPeriodWriteOnce)
{
    start(settingsJson(R"({"lastViewedDate": "2025-04-09", "showToday": false})"));
    CalendarWorkspaceController c(*repo);
    for (int i = 1; i <= 5; ++i) {
        c.calendar().selectDate(date(2025, 5, i));
        // Each selection restarts the wait. The last is made at 400 and the clock stops at 500, so
        // nothing is stored yet; another 600 passes the quiet period, and only 5 May is written.
        clock.advance(100);
    }
    settle();
    EXPECT_TRUE(storage->written.empty());
    clock.advance(600);
    settle();
    ASSERT_EQ(storage->written.size(), 1u);
    EXPECT_EQ(lastSettings()["lastViewedDate"], "2025-05-05");
}

TEST_F(WorkspaceController, DayViewOriginAndOpenedModes)
{
    start(settingsJson(R"({"defaultView": "week", "lastViewedDate": "2025-04-09", "showToday": false})"));
    CalendarWorkspaceController c(*repo);
    int notified = 0;
    const Subscription listening = c.listen([&] { ++notified; });

    // The second argument is the view to return to. The way back keeps the date chosen meanwhile,
    // here the 22nd.
    c.showDay(date(2025, 4, 20), M::week);
    EXPECT_EQ(notified, 1); // one notification for the whole navigation
    EXPECT_EQ(c.origin(), std::optional(M::week));
    c.calendar().selectDate(date(2025, 4, 22));
    c.returnFromDay();
    EXPECT_EQ(c.selectedMode(), M::week);
    EXPECT_EQ(c.selectedDate(), date(2025, 4, 22));
    // Month is in the list although no step so far has shown it.
    EXPECT_EQ(c.openedModes(), (QList<M>{M::week, M::day, M::month}));

    c.showDay(date(2025, 4, 23));
    // No origin was given this time, so the way back leads to month.
    c.returnFromDay();
    EXPECT_EQ(c.selectedMode(), M::month);

    // Reselecting the shown view with reselectToday jumps to today instead.
    const int revision = c.calendar().navigationRevision();
    c.selectMode(M::month, true, true);
    EXPECT_EQ(c.selectedDate(), date(2026, 1, 1));
    EXPECT_EQ(c.calendar().navigationRevision(), revision + 1);

    c.navigateToDate(date(2024, 2, 29));
    EXPECT_EQ(c.selectedMode(), M::month);
    EXPECT_EQ(c.calendar().visibleMonth(), date(2024, 2, 1));
}

TEST_F(WorkspaceController, FailedViewWriteSetsErrorAndAllowsRetry)
{
    start(settingsJson(R"({"defaultView": "month"})"));
    CalendarWorkspaceController c(*repo);
    storage->failNextWrites = 1;
    c.selectMode(M::week);
    settle();
    EXPECT_EQ(c.error().value(), std::optional<QString>("saveError"));
    // The failed name was reset, so asking again retries, and a new write clears the error.
    c.selectMode(M::week);
    // Read before settle: asking again clears the error at once, without waiting for the write to
    // succeed.
    EXPECT_FALSE(c.error().value());
    settle();
    ASSERT_EQ(storage->written.size(), 1u);
    EXPECT_EQ(lastSettings()["defaultView"], "week");

    // Two quick writes, the first failing: the counter has moved on, the error still shows.
    storage->failNextWrites = 1;
    // Holding the writes makes sure that month is requested before the write of day fails.
    storage->holdWrites = true;
    c.selectMode(M::day);
    c.selectMode(M::month);
    storage->releaseWrites();
    settle();
    EXPECT_EQ(c.error().value(), std::optional<QString>("saveError"));
    c.selectMode(M::month); // last requested is still "month": no write
    settle();
    EXPECT_EQ(lastSettings()["defaultView"], "month");
    // These are the retried week and then month; the failed write of day is not among them.
    EXPECT_EQ(storage->written.size(), 2u);
    c.clearError();
    EXPECT_FALSE(c.error().value());
}

TEST_F(WorkspaceController, DisposeDropsPendingDateWrite)
{
    start(settingsJson(R"({"lastViewedDate": "2025-04-09", "showToday": false})"));
    auto c = std::make_unique<CalendarWorkspaceController>(*repo);
    c->calendar().selectDate(date(2025, 6, 1));
    c.reset();
    // The pending date is dropped with the controller, and 1000 is longer than the wait that was
    // enough for the write in the test of five selections.
    clock.advance(1000);
    settle();
    EXPECT_TRUE(storage->written.empty());
}
