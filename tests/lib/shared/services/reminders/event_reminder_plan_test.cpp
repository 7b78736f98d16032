#include "reminders_fixture.h"

#include "shared/services/event_reminder_plan.h"

namespace {

using namespace reminders_testing;

class ReminderPlanTest : public ReminderTest {};

TEST_F(ReminderPlanTest, ReminderTimes)
{
    const struct {
        CalendarEvent event;
        qint64 minutes;
        const char *expected;
    } cases[] = {
        {allDay("a", "2025-03-01"), 0, "2025-02-28T15:00:00Z"},
        {allDay("a", "2025-03-01"), 1440, "2025-02-27T15:00:00Z"},
        {allDay("a", "2025-03-01", {0}, QStringLiteral("America/New_York")), 0, "2025-03-01T05:00:00Z"},
        {timed("t", "2025-03-01T10:00:00Z"), 90, "2025-03-01T08:30:00Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EventReminderPlan::reminderTime(c.event, c.minutes, "Asia/Tokyo"), at(c.expected))
            << c.event.start().toStdString() << " " << c.minutes;
}

TEST_F(ReminderPlanTest, HorizonIsThreeCalendarMonthsWithTheDayClamped)
{
    const struct {
        const char *now, *horizon;
    } cases[] = {
        {"2026-03-02T00:00:00Z", "2026-06-02T00:00:00Z"},
        {"2026-05-31T03:04:05Z", "2026-08-31T03:04:05Z"}, // 31 May -> 31 August
        {"2026-11-30T01:00:00Z", "2027-02-28T01:00:00Z"}, // 30 November -> 28 February
        {"2027-11-30T01:00:00Z", "2028-02-29T01:00:00Z"}, // a leap year
        {"2026-05-31T20:00:00Z", "2026-08-31T20:00:00Z"}, // already 1 June in Tokyo
    };
    for (const auto &c : cases)
        EXPECT_EQ(iso8601::formatUtc(EventReminderPlan::horizon(at(c.now), "Asia/Tokyo")),
                  iso8601::formatUtc(at(c.horizon)))
            << c.now;
}

TEST_F(ReminderPlanTest, KeepsReminderTimesAfterNowUpToTheHorizon)
{
    const Instant now = clock.now(); // horizon 2026-06-02T00:00Z
    save(timed("now", "2026-03-02T00:10:00Z", {10, 9}));    // 10: equals now; 9: a minute later
    save(timed("edge", "2026-06-02T00:10:00Z", {10, 9}));   // 10: equals the horizon; 9: past it
    save(timed("far", "2026-06-04T23:00:00Z", {4320, 60})); // three days before is inside, an hour is not
    save(allDay("day", "2026-03-03", {0, 1440}));          // 00:00 in Tokyo, and the day before (past)

    std::vector<std::pair<QString, qint64>> planned;
    Instant previous;
    for (const auto &p : EventReminderPlan::build(service(), 200, now)) {
        EXPECT_GE(p.at, previous);
        previous = p.at;
        planned.emplace_back(p.event.id(), p.minutesBefore);
    }
    const std::vector<std::pair<QString, qint64>> expected = {
        {"now", 9}, {"day", 0}, {"far", 4320}, {"edge", 10}};
    EXPECT_EQ(planned, expected);
    EXPECT_TRUE(EventReminderPlan::build(service(), 0, now).empty());
}

TEST_F(ReminderPlanTest, LimitKeepsTheEarliestAndSeriesExpandToTheHorizon)
{
    for (int i = 0; i < 250; ++i)
        save(timed(QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')),
                   iso8601::formatUtc(at("2026-03-03T00:00:00Z").plusSeconds(qint64(249 - i) * 1800))
                       .toLatin1()
                       .constData(),
                   {0}));
    const auto plan = EventReminderPlan::build(service(), 200, clock.now());
    ASSERT_EQ(plan.size(), 200u);
    EXPECT_EQ(plan.front().event.id(), "E249");
    EXPECT_EQ(plan.back().event.id(), "E050");
    EXPECT_EQ(plan.front().at, at("2026-03-03T00:00:00Z"));
}

TEST_F(ReminderPlanTest, SeriesAndDoneTodos)
{
    save(daily(timed("S", "2026-03-02T03:00:00Z", {0})));
    // From 12:00 on 2 March to 12:00 on 1 June in Tokyo: 92 occurrences before the horizon at 09:00 on 2 June.
    EXPECT_EQ(EventReminderPlan::build(service(), 200, clock.now()).size(), 92u);

    testing_support::await(repo->setCompletedOnDate("S", "2026-03-02", true));
    EXPECT_EQ(EventReminderPlan::build(service(), 200, clock.now()).size(), 92u);
    settings(Json{{"useEventsAsTodos", true}});
    const auto plan = EventReminderPlan::build(service(), 200, clock.now());
    ASSERT_EQ(plan.size(), 91u);
    EXPECT_EQ(plan.front().at, at("2026-03-03T03:00:00Z"));
}

} // namespace
