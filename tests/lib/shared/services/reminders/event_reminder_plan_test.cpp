/*
 * Checks when an event's reminder falls due and which reminders a plan holds. The first tests use
 * small sets of events and fixed times: the reminder time, the three-month horizon, the window
 * between now and that horizon, the cut at the limit, and done days. The later ones fill a
 * workspace with awkward cases and compare EventReminderPlan with planOfTheWholeRange, a plain
 * computation over one range query, for several times, limits, settings and sources. Plans built
 * in one go and in slices must both give the same lines in the same order, ties included.
 */
#include "reminders_fixture.h"

#include "lib/shared/services/events/event_service_fixture.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/reminders/event_reminder_plan.h"

#include <string>

namespace {

using namespace reminders_testing;

class ReminderPlanTest : public ReminderTest {};

TEST_F(ReminderPlanTest, ReminderTimes)
{
    // An all-day event counts back from midnight in its own zone, or in the zone passed when it
    // has none: 1 March begins in Tokyo at 15:00 UTC on 28 February, in New York at 05:00 UTC on 1
    // March. A timed event counts back from its start: 10:00 less 90 minutes is 08:30.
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
    // The months are added to the date and time in the zone and the result is turned back into an
    // instant. In the last case 20:00 UTC on 31 May is 05:00 on 1 June in Tokyo; three months on,
    // 05:00 on 1 September there is 20:00 UTC on 31 August.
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
    // The window leaves out now and takes in the horizon. Each event below has one offset that
    // lands inside it and one that lands outside.
    const Instant now = clock.now(); // horizon 2026-06-02T00:00Z
    save(timed("now", "2026-03-02T00:10:00Z", {10, 9}));    // 10: equals now; 9: a minute later
    save(timed("edge", "2026-06-02T00:10:00Z", {10, 9}));   // 10: equals the horizon; 9: past it
    // The event starts after the horizon, yet its first reminder falls at 23:00 on 1 June. A
    // search for events that stopped at the horizon would lose it.
    save(timed("far", "2026-06-04T23:00:00Z", {4320, 60})); // three days before is inside, an hour is not
    save(allDay("day", "2026-03-03", {0, 1440}));          // 00:00 in Tokyo, and the day before (past)

    std::vector<std::pair<QString, qint64>> planned;
    // The first comparison in the loop is against this default value, so it must not lie after the
    // first planned time.
    Instant previous;
    for (const auto &p : EventReminderPlan::build(service(), 200, now)) {
        EXPECT_GE(p.at, previous);
        previous = p.at;
        planned.emplace_back(p.event.id(), p.minutesBefore);
    }
    // In order of time: 00:01 and 15:00 on 2 March, 23:00 on 1 June, and 00:00 on 2 June, all UTC.
    const std::vector<std::pair<QString, qint64>> expected = {
        {"now", 9}, {"day", 0}, {"far", 4320}, {"edge", 10}};
    EXPECT_EQ(planned, expected);
    EXPECT_TRUE(EventReminderPlan::build(service(), 0, now).empty());
}

TEST_F(ReminderPlanTest, LimitKeepsTheEarliestAndSeriesExpandToTheHorizon)
{
    // The events are saved latest first: E249 starts at 00:00 and each lower number half an hour
    // later. The 200 earliest are therefore E249 down to E050, and a plan that stopped after the
    // first 200 events it read would hold the wrong ones.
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
    // The days add up as 30 in March, 30 in April, 31 in May and 1 June. The occurrence of 2 June,
    // at 12:00 in Tokyo, is three hours past the horizon.
    save(daily(timed("S", "2026-03-02T03:00:00Z", {0})));
    // From 12:00 on 2 March to 12:00 on 1 June in Tokyo: 92 occurrences before the horizon at 09:00 on 2 June.
    EXPECT_EQ(EventReminderPlan::build(service(), 200, clock.now()).size(), 92u);

    // Marking a day done takes nothing out of the plan by itself. Once events are used as to-dos
    // the reminder of 2 March goes, which leaves 91 and makes 3 March the first.
    testing_support::await(repo->setCompletedOnDate("S", "2026-03-02", true));
    EXPECT_EQ(EventReminderPlan::build(service(), 200, clock.now()).size(), 92u);
    settings(Json{{"useEventsAsTodos", true}});
    const auto plan = EventReminderPlan::build(service(), 200, clock.now());
    ASSERT_EQ(plan.size(), 91u);
    EXPECT_EQ(plan.front().at, at("2026-03-03T03:00:00Z"));
}

} // namespace

namespace {

using namespace reminders_testing;

constexpr qint64 kPlanTestDayMicros = 86400LL * 1000000;

// The plan as it was first worked out: every occurrence the range query returns
// for the whole window, every reminder of each, one stable sort by time.
std::vector<PlannedEventReminder> planOfTheWholeRange(const MirvoEventService &service, int limit, Instant now)
{
    // This also keeps a negative limit away from the cast to size_t and the iterator arithmetic at
    // the end.
    if (limit <= 0)
        return {};
    const AppSettings &settings = service.repository().workspace().settings();
    const QString zone = settings.timezone();
    // The longest offset of all masters decides how far past the horizon the query has to reach,
    // since an event that starts later can still have a reminder inside the window.
    qint64 longest = 0;
    for (const CalendarEvent &master : service.masters())
        for (qint64 m : master.reminders())
            longest = std::max(longest, m);
    // Offsets are minutes, hence the factor of 60000000 to microseconds. The two spare days on
    // each side may bring in occurrences that are not needed; the test on the reminder time below
    // drops them.
    const Instant end = EventReminderPlan::horizon(now, zone);
    const std::vector<CalendarEvent> occurrences = service.eventsInRange(
        now.plusMicros(-2 * kPlanTestDayMicros), end.plusMicros(longest * 60000000 + 2 * kPlanTestDayMicros), true);
    std::vector<PlannedEventReminder> planned;
    for (const CalendarEvent &occurrence : occurrences) {
        // Completion counts only while events are used as to-dos, the same condition the plan
        // under test has to apply.
        if (settings.useEventsAsTodos() && occurrence.completed())
            continue;
        for (qint64 m : occurrence.reminders()) {
            Instant t;
            try {
                t = EventReminderPlan::reminderTime(occurrence, m, zone);
            } catch (const MirvoError &) {
                // Reminders of this occurrence that were already added stay, its remaining offsets
                // are not tried, and the loop goes on with the next occurrence.
                break;
            }
            if (now < t && t <= end)
                planned.push_back({t, m, occurrence});
        }
    }
    // Sorting comes before the cut, and it must be stable: reminders due at one time keep the
    // order of the range query, then the order of the event's own offsets. A small limit can cut
    // through such a tie, so that order decides which reminders remain.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const PlannedEventReminder &a, const PlannedEventReminder &b) { return a.at < b.at; });
    if (planned.size() > std::size_t(limit))
        planned.erase(planned.begin() + limit, planned.end());
    return planned;
}

// One line per planned reminder with every field of its record.
std::vector<std::string> planLines(const std::vector<PlannedEventReminder> &plan)
{
    // Comparing the whole event tells apart two occurrences of one series at the same time. Two
    // equal offsets of one occurrence give identical lines, so a swap of those does not show.
    std::vector<std::string> lines;
    for (const PlannedEventReminder &p : plan)
        lines.push_back(iso8601::formatUtcMicros(p.at).toStdString() + " " + std::to_string(p.minutesBefore) + " " +
                        json::dumpString(p.event.toJson()).toStdString());
    return lines;
}

// Both forms must name the same moment, for example 02:00 UTC and 11:00 in Asia/Tokyo; nothing
// here checks that they agree.
Json endpointIn(const char *instant, const char *local, const char *zone)
{
    return Json{{"instant", instant}, {"localDateTime", local}, {"timeZone", zone}};
}

Json exceptionOf(const std::string &key, const char *type, Json overrides = nullptr)
{
    // The key holds the occurrence's original local start, not the time it is moved to. Without
    // overrides, as for CANCEL, the member is left out altogether.
    Json e{{"exceptionId", "X-" + key}, {"occurrenceKey", key}, {"type", type}};
    if (!overrides.is_null())
        e["overrides"] = std::move(overrides);
    return e;
}

// Parsing looks at the JSON text alone, so a rule with a frequency nobody knows gets through here
// and is met later, when the series is expanded.
SharedJson ruleOf(const char *text) { return shared_json::share(Json::parse(text)); }

// Neither rule ends, so the range asked for is what bounds the expansion.
const char *const kDailyRule =
    R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})";
const char *const kWeeklyRule =
    R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})";

// Compares plans with planOfTheWholeRange over one workspace full of ties, moved occurrences and
// series that cannot be read.
class ReminderPlanOracleTest : public ReminderTest {
protected:
    static CalendarEvent inZone(CalendarEvent e, const char *zone, const char *start, qint64 minutes)
    {
        // The start is given in UTC, while the zone sets the local time at which a series repeats.
        // The end follows from the length: 14:00 plus 45 minutes is 14:45.
        return e.copyWith({.start = QString::fromLatin1(start),
                           .end = iso8601::formatUtc(at(start).plusSeconds(minutes * 60)),
                           .timeZone = QString::fromLatin1(zone)});
    }

    // Series with cancelled, changed and moved occurrences, all-day events in
    // their own zone and in the settings zone, a series across a change of
    // daylight saving time, reminders on both sides of the horizon and a week
    // past it, equal reminder times of all-day and timed events and of one
    // event's repeated offsets, a hidden calendar, done days and unreadable series.
    void saveTrickyWorkspace()
    {
        testing_support::await(
            repo->saveCalendar(MirvoCalendar(QStringLiteral("mirvo:HIDDEN"), "Hidden", 0xFF000000, false)));

        Json s1 = Json::array();
        // S1 starts at 01:00 UTC, which is 10:00 in Tokyo, hence T100000 in its keys.
        s1.push_back(exceptionOf("S1/20260303T100000/Asia/Tokyo", "CANCEL"));
        s1.push_back(exceptionOf("S1/20260304T100000/Asia/Tokyo", "UPDATE",
                                 {{"title", "later"},
                                  {"start", endpointIn("2026-03-04T02:00:00Z", "2026-03-04T11:00:00", "Asia/Tokyo")},
                                  {"end", endpointIn("2026-03-04T03:00:00Z", "2026-03-04T12:00:00", "Asia/Tokyo")}}));
        // From after the horizon into the first week, onto the time of another event.
        s1.push_back(exceptionOf("S1/20260701T100000/Asia/Tokyo", "UPDATE",
                                 {{"start", endpointIn("2026-03-02T15:00:00Z", "2026-03-03T00:00:00", "Asia/Tokyo")},
                                  {"end", endpointIn("2026-03-02T16:00:00Z", "2026-03-03T01:00:00", "Asia/Tokyo")}}));
        // Onto the time of the occurrence of 6 March: two occurrences of one series at one time.
        s1.push_back(exceptionOf("S1/20260702T100000/Asia/Tokyo", "UPDATE",
                                 {{"title", "twin"},
                                  {"start", endpointIn("2026-03-06T01:00:00Z", "2026-03-06T10:00:00", "Asia/Tokyo")},
                                  {"end", endpointIn("2026-03-06T01:30:00Z", "2026-03-06T10:30:00", "Asia/Tokyo")}}));
        // The offset of 30 appears twice, so an occurrence yields two reminders at the same time
        // besides the one at its start.
        save(timed("S1", "2026-02-01T01:00:00Z", {0, 30, 30})
                 .copyWith({.recurrence = ruleOf(kDailyRule), .exceptions = shared_json::share(s1)}));

        // Two days a week and a count of 40 make 20 weeks, so this series ends on 16 April, inside
        // the window. It repeats at 09:00 in New York, which moves from 14:00 to 13:00 UTC when
        // daylight saving time begins there on 8 March.
        save(inZone(timed("NY", "2025-12-01T14:00:00Z", {1440}), "America/New_York", "2025-12-01T14:00:00Z", 45)
                 .copyWith({.recurrence = ruleOf(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO",
                                                    "byWeekdays":[{"weekday":"MO"},{"weekday":"TH"}],
                                                    "end":{"type":"COUNT","count":40}})")}));
        // 02:30 in Berlin: on 29 March it falls into the skipped hour.
        save(inZone(timed("BER", "2026-03-01T01:30:00Z", {0, 60}), "Europe/Berlin", "2026-03-01T01:30:00Z", 60)
                 .copyWith({.recurrence = ruleOf(kDailyRule)}));

        save(allDay("A1", "2026-03-03", {0, 1440}));
        save(allDay("A2", "2026-02-20", {600}, QStringLiteral("America/New_York"))
                 .copyWith({.recurrence = ruleOf(kDailyRule)}));
        Json a3 = Json::array();
        a3.push_back(exceptionOf("A3/20260305/ALLDAY", "UPDATE",
                                 {{"startDate", "2026-03-02"}, {"endDateExclusive", "2026-03-03"}}));
        save(allDay("A3", "2026-03-01", {0, 15})
                 .copyWith({.recurrence = ruleOf(kWeeklyRule), .exceptions = shared_json::share(a3)}));

        // The same start as A1's reminder time and as the moved occurrence of S1.
        for (const char *id : {"T2", "T1", "T3"})
            save(timed(QString::fromLatin1(id), "2026-03-02T15:00:00Z", {0}));
        // The offset of 30 lands on 15:00 as well and joins the tie.
        save(timed("T4", "2026-03-02T15:30:00Z", {30, 0}));

        save(timed("E1", "2026-06-02T00:10:00Z", {10, 9}));
        // 10080 minutes are seven days: that reminder falls on 1 June, before the earliest horizon
        // used, and the one an hour ahead on 7 June, after it.
        save(timed("E2", "2026-06-08T00:00:00Z", {10080, 60}));
        // Occurrences up to 8 June still have a reminder before the horizon of 2 June at 00:00, so
        // the series must be expanded a week beyond it.
        save(timed("E3", "2026-05-25T06:00:00Z", {10080}).copyWith({.recurrence = ruleOf(kDailyRule)}));

        save(timed("H1", "2026-03-02T05:00:00Z", {0}, QStringLiteral("mirvo:HIDDEN")));

        // C1 and C2 matter once events are used as to-dos: then two days of the series and the
        // whole single event drop out.
        save(timed("C1", "2026-03-01T03:00:00Z", {0}).copyWith({.recurrence = ruleOf(kDailyRule)}));
        testing_support::await(repo->setCompletedOnDate("C1", "2026-03-03", true));
        testing_support::await(repo->setCompletedOnDate("C1", "2026-03-05", true));
        save(timed("C2", "2026-03-04T03:00:00Z", {0}));
        testing_support::await(repo->setCompleted("C2", true));

        save(timed("B1", "2026-03-02T02:00:00Z", {0}).copyWith(
            {.recurrence = ruleOf(R"({"specVersion":1,"frequency":"SOMETIMES"})")}));
        // An occurrence that ends before it starts: the range query leaves the whole series out.
        Json b2 = Json::array();
        // B2 has ordinary days before 20 March too; the plan must hold none of their reminders
        // either.
        b2.push_back(exceptionOf("B2/20260320T120000/Asia/Tokyo", "UPDATE",
                                 {{"end", endpointIn("2026-03-20T02:00:00Z", "2026-03-20T11:00:00", "Asia/Tokyo")}}));
        save(timed("B2", "2026-03-02T03:00:00Z", {0}).copyWith(
            {.recurrence = ruleOf(kDailyRule), .exceptions = shared_json::share(b2)}));
    }

    void expectPlansAsBefore(const MirvoEventService &source, const char *what)
    {
        // The second time is one second before 15:00 on 2 March. With the settings in Tokyo six
        // reminders are due then (A1, T1, T2, T3, T4 and the moved S1), so limits of 1, 3 and 4
        // cut inside the tie.
        for (const char *now : {"2026-03-02T00:00:00Z", "2026-03-02T14:59:59Z", "2026-05-30T10:00:00Z"}) {
            for (const int limit : {0, 1, 3, 4, 7, 25, 200, 2000}) {
                const auto expected = planLines(planOfTheWholeRange(source, limit, at(now)));
                const std::string label = std::string(what) + " at " + now + " limit " + std::to_string(limit);
                EXPECT_EQ(planLines(EventReminderPlan::build(source, limit, at(now))), expected) << label;
                // A master per slice.
                EventReminderPlan::Builder builder(source, limit, at(now));
                // Counting starts at one because the call that returns true, and so ends the loop,
                // is a slice as well. The plan is taken after that call.
                int slices = 1;
                while (!builder.advance([] { return true; }))
                    ++slices;
                EXPECT_EQ(planLines(builder.take()), expected) << label << " in " << slices << " slices";
            }
        }
    }
};

TEST_F(ReminderPlanOracleTest, ThePlanIsTheEarliestRemindersOfTheWholeRangeQuery)
{
    saveTrickyWorkspace();
    const auto plan = EventReminderPlan::build(service(), 2000, clock.now());
    ASSERT_GT(plan.size(), 300u); // the limit cuts through every kind of reminder above

    expectPlansAsBefore(service(), "guest");
    settings(Json{{"useEventsAsTodos", true}});
    expectPlansAsBefore(service(), "guest, events as to-dos");
    // Another settings zone moves the all-day events that have none of their own: A1 goes from
    // 15:00 UTC on 2 March to midnight UTC on 3 March and leaves the tie.
    settings(Json{{"useEventsAsTodos", false}, {"timezone", "Europe/London"}});
    expectPlansAsBefore(service(), "guest in London");
}

TEST_F(ReminderPlanOracleTest, AccountEventsArePlannedAsTheRangeQueryShowsThem)
{
    saveTrickyWorkspace();
    Json records = Json::object(), hidden = Json::array();
    for (const MirvoCalendar &c : repo->workspace().calendars()) {
        const std::string id = c.id().mid(6).toStdString(); // without "mirvo:"
        records[id] = Json{{"type", "CALENDAR"}, {"id", id}, {"server", {{"name", c.name().toStdString()}}}};
        if (!c.visible())
            hidden.push_back(id);
    }
    for (const CalendarEvent &e : repo->events()) {
        Json input = CalendarEventCodec::toInput(e, QStringLiteral("Asia/Tokyo"));
        // The calendar id loses its prefix here just as in the calendar records above; otherwise
        // the event would point to a calendar that is not in the document.
        input["calendarId"] = e.calendarId().mid(6).toStdString();
        records[e.id().toStdString()] =
            Json{{"type", "EVENT"}, {"id", e.id().toStdString()}, {"revision", 1}, {"server", input}};
    }
    event_service_testing::FakeAccountService account(Json{{"userId", "7"}, {"records", records}, {"hidden", hidden}});
    account.signIn("7");
    account.fake().boundUser = QStringLiteral("7");
    testing_support::await(account.initialize());
    const MirvoEventService source(*repo, account);
    // Two empty plans would agree with each other, so the test first makes sure that most of the
    // 18 saved events arrived and that something is planned.
    ASSERT_GT(source.masters().size(), 15u);
    ASSERT_FALSE(EventReminderPlan::build(source, 200, clock.now()).empty());
    expectPlansAsBefore(source, "account");
}

TEST_F(ReminderPlanOracleTest, SlicesGiveTheEventLoopTurnsAndAnAbandonedPlanAnswersEmpty)
{
    saveTrickyWorkspace();
    const auto expected = planLines(EventReminderPlan::build(service(), 200, clock.now()));
    int slices = 0, turns = 0;
    EventReminderPlan::Slices slices1;
    // Every slice is declared over at once. The comma expression counts the question and then
    // answers it.
    slices1.over = [&] { return ++slices, true; };
    slices1.abandoned = [&] { return ++turns, false; };
    EXPECT_EQ(planLines(testing_support::await(EventReminderPlan::buildInSlices(service(), 200, clock.now(), slices1))),
              expected);
    EXPECT_GE(turns, 15);
    // After each slice that ends, the build asks exactly once whether it has been abandoned.
    EXPECT_EQ(turns, slices);

    // Given up at the second turn: nothing more is read.
    int asked = 0;
    EventReminderPlan::Slices slices2;
    slices2.over = [&] { return ++asked, true; };
    // The first question leaves asked at 1 and the build goes on; the second makes it 2 and the
    // build gives up. The reminders found until then are not returned.
    slices2.abandoned = [&] { return asked >= 2; };
    EXPECT_TRUE(testing_support::await(EventReminderPlan::buildInSlices(service(), 200, clock.now(), slices2)).empty());
    EXPECT_EQ(asked, 2);

    // The time budget alone: a plan of this size fits in one slice.
    EXPECT_EQ(planLines(testing_support::await(EventReminderPlan::buildInSlices(service(), 200, clock.now(), {}))),
              expected);
}

} // namespace
