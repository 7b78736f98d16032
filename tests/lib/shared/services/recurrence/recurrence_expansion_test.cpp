/*
 * Checks how a stored series plus its exceptions becomes concrete occurrences for a time window.
 * Most tests build series JSON with the shared input helpers, pass it with two UTC instants and a
 * display zone to the static expansion, and compare start, end and key as text. The later tests
 * ask about one occurrence instead: selection by key, whether a key is scheduled, and the first
 * occurrence still active. Refusals are compared by exact message, so rewording an error breaks
 * these tests. No state is shared between tests beyond the constants, and each one builds its own
 * series.
 */
#include "shared/services/recurrence/occurrence_expansion.h"

#include "recurrence_test_inputs.h"
#include "shared/utils/errors.h"

#include <gtest/gtest.h>
#include <functional>

using namespace recurrence_test;

namespace {

using Service = OccurrenceExpansion;

// Default display zone of the expand() helper. It matters for all-day occurrences, whose days are
// placed by this zone; timed ones carry their own.
const QString kExpansionTokyo = QStringLiteral("Asia/Tokyo");
const QString kBerlin = QStringLiteral("Europe/Berlin");

// The three texts most tests compare. The defaulted equality compares members in order, which lets
// whole vectors be checked with one EXPECT_EQ.
struct Shown {
    QString start, end, key;
    bool operator==(const Shown &) const = default;
};

// GoogleTest picks this up to print readable values when a comparison of Shown vectors fails.
std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    return os << s.start.toStdString() << " " << s.end.toStdString() << " " << s.key.toStdString();
}

// An event without an occurrence key gets an empty one here, so a missing key shows up as a
// mismatch instead of an exception.
std::vector<Shown> expansionShown(const std::vector<CalendarEvent> &events)
{
    std::vector<Shown> out;
    for (const CalendarEvent &e : events)
        out.push_back({e.start(), e.end(), e.occurrenceKey().value_or(QString())});
    return out;
}

// Window bounds are UTC instants, start included and end excluded. Pass a display zone only where
// the test depends on it.
std::vector<Shown> expand(const Json &series, const char *from, const char *to, const QString &display = kExpansionTokyo)
{
    return expansionShown(Service::expand(series, display, instant(from), instant(to)));
}

// The key keeps the scheduled wall clock even when the real start moves: the March occurrence
// begins at 03:30 local time but is still keyed 023000. The id is upper-cased in the key, s1
// becoming S1.
TEST(RecurrenceExpansionTest, ResolvesWallClocksAcrossDaylightSavingChanges)
{
    // Length is measured on the wall clock. In March the start lands on 03:30 and the end on
    // 04:30, 02:30Z. In October the first 02:30 is 00:30Z and 03:30 is 02:30Z, so one hour on the
    // clock lasts two in time. The windows are Berlin's own days, 23 and 25 hours long.
    const Json berlin = timedSeries("s1", kBerlin, "2025-03-28T02:30:00", "2025-03-28T03:30:00", ruleWith("DAILY"));
    // Spring forward: 02:30 does not exist; the occurrence moves by the gap and keeps its hour.
    EXPECT_EQ(expand(berlin, "2025-03-29T23:00:00Z", "2025-03-30T22:00:00Z"),
              (std::vector<Shown>{{"2025-03-30T01:30:00.000Z", "2025-03-30T02:30:00.000Z",
                                   "S1/20250330T023000/Europe/Berlin"}}));
    // Fall back: 02:30 happens twice; the first one counts.
    EXPECT_EQ(expand(berlin, "2025-10-25T22:00:00Z", "2025-10-26T23:00:00Z"),
              (std::vector<Shown>{{"2025-10-26T00:30:00.000Z", "2025-10-26T02:30:00.000Z",
                                   "S1/20251026T023000/Europe/Berlin"}}));

    // The same two rules in a zone west of UTC, where the changes fall on other dates.
    const QString ny = QStringLiteral("America/New_York");
    const Json spring = timedSeries("s2", ny, "2025-03-01T02:30:00", "2025-03-01T03:00:00", ruleWith("DAILY"));
    // 02:30 is skipped on 9 March, so the start becomes 03:30 at UTC-4, which is 07:30Z.
    EXPECT_EQ(expand(spring, "2025-03-09T05:00:00Z", "2025-03-10T04:00:00Z").at(0).start,
              QStringLiteral("2025-03-09T07:30:00.000Z"));
    const Json autumn = timedSeries("s3", ny, "2025-10-01T01:30:00", "2025-10-01T02:00:00", ruleWith("DAILY"));
    // The first 01:30 is still on summer time, UTC-4, hence 05:30Z; the second would be 06:30Z.
    EXPECT_EQ(expand(autumn, "2025-11-02T04:00:00Z", "2025-11-03T05:00:00Z").at(0).start,
              QStringLiteral("2025-11-02T05:30:00.000Z"));
}

TEST(RecurrenceExpansionTest, FirstOccurrenceKeepsTheStoredInstants)
{
    Json series = timedSeries("s1", kExpansionTokyo, "2025-03-01T09:30:00", "2025-03-01T10:30:00", ruleWith("DAILY"));
    // A quarter second that the wall clock 09:30:00 does not carry, so the result shows which of
    // the two sources was used.
    series["start"]["instant"] = "2025-03-01T00:30:00.250Z";
    const std::vector<Shown> got = expand(series, "2025-02-28T00:00:00Z", "2025-03-02T12:00:00Z");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].start, QStringLiteral("2025-03-01T00:30:00.250Z"));
    // Later occurrences are computed from the wall clock, so the stored fraction does not spread
    // to them.
    EXPECT_EQ(got[1].start, QStringLiteral("2025-03-02T00:30:00.000Z"));
}

// The window is exactly 5 March in London. Placed by the series' own zone it would run from 09:00
// on 5 March to 09:00 on 6 March in Tokyo and touch two days, so a single result proves the
// display zone decides.
TEST(RecurrenceExpansionTest, PlacesAllDayOccurrencesAtMidnightsOfTheDisplayZone)
{
    const Json series = allDaySeries("d1", kExpansionTokyo, "2025-03-01", "2025-03-02", ruleWith("DAILY"));
    const std::vector<Shown> got =
        expand(series, "2025-03-05T00:00:00Z", "2025-03-06T00:00:00Z", QStringLiteral("Europe/London"));
    EXPECT_EQ(got, (std::vector<Shown>{{"2025-03-05", "2025-03-06", "D1/20250305/ALLDAY"}}));
}

TEST(RecurrenceExpansionTest, WindowEdgesFollowTheOverlapRule)
{
    // Zero-length occurrences at 09:00 UTC each day.
    const Json point = timedSeries("p", "UTC", "2025-01-01T09:00:00", "2025-01-01T09:00:00", ruleWith("DAILY"));
    // Both edges hold a point: 5 January at the window start counts, 6 January at its end does
    // not. The key below confirms which of the two was kept.
    EXPECT_EQ(expand(point, "2025-01-05T09:00:00Z", "2025-01-06T09:00:00Z").size(), 1u);
    EXPECT_EQ(expand(point, "2025-01-05T09:00:00Z", "2025-01-06T09:00:00Z")[0].key,
              QStringLiteral("P/20250105T090000/UTC"));
    // The next occurrence starts exactly at the window end, so neither neighbour of this 23-hour
    // window may appear.
    const Json hour = timedSeries("h", "UTC", "2025-01-01T08:00:00", "2025-01-01T09:00:00", ruleWith("DAILY"));
    // Ends exactly at the window start: not shown.
    EXPECT_EQ(expand(hour, "2025-01-05T09:00:00Z", "2025-01-06T08:00:00Z").size(), 0u);
    // A window whose bounds are equal is refused, not answered with an empty list.
    EXPECT_EQ(failure([&] { Service::expand(hour, kExpansionTokyo, instant("2025-01-05T09:00:00Z"), instant("2025-01-05T09:00:00Z")); }),
              QStringLiteral("Empty recurrence range"));
}

TEST(RecurrenceExpansionTest, AppliesCancellationsAndOverrides)
{
    // COUNT covers 1, 2 and 3 January. The cancelled day still uses up its place, so two
    // occurrences remain and 4 January is not drawn in as a replacement.
    const Json count3 = ruleWith("DAILY", R"({"end":{"type":"COUNT","count":3}})");
    const Json cancelled = timedSeries("c", "UTC", "2025-01-01T09:00:00", "2025-01-01T10:00:00", count3,
                                       Json::array({exception("C/20250102T090000/UTC", "CANCEL")}));
    const auto got = expand(cancelled, "2024-12-31T00:00:00Z", "2025-02-01T00:00:00Z");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].key, QStringLiteral("C/20250103T090000/UTC"));

    // An UPDATE moving 3 February into this week.
    Json overrides = {{"start", endpointAt("2025-01-08T15:00:00", "UTC")},
                      {"end", endpointAt("2025-01-08T16:00:00", "UTC")},
                      {"title", "Moved"},
                      {"notes", nullptr},
                      {"color", "#3366cc"}};
    // The rule gives Wednesdays from 1 January, so 5 February is a scheduled slot. Its exception
    // is found by that key although the new time lies four weeks earlier.
    const Json moved = timedSeries("m", "UTC", "2025-01-01T09:00:00", "2025-01-01T10:00:00", ruleWith("WEEKLY"),
                                   Json::array({exception("M/20250205T090000/UTC", "UPDATE", overrides)}));
    // The week holds its own occurrence on 8 January at 09:00 and the moved one at 15:00, ordered
    // by actual start.
    const auto week = Service::expand(moved, kExpansionTokyo, instant("2025-01-06T00:00:00Z"), instant("2025-01-13T00:00:00Z"));
    ASSERT_EQ(week.size(), 2u);
    // The regular occurrence must keep the series' own fields; overrides may not leak into it.
    EXPECT_EQ(week[0].occurrenceKey(), QStringLiteral("M/20250108T090000/UTC"));
    EXPECT_EQ(week[0].title(), QStringLiteral("Standup"));
    EXPECT_EQ(week[0].notes(), QStringLiteral("Room 4"));
    EXPECT_EQ(week[0].color(), 0xFF112233);
    // A moved occurrence keeps the key of its original slot, which is how it can still be
    // addressed.
    EXPECT_EQ(week[1].occurrenceKey(), QStringLiteral("M/20250205T090000/UTC"));
    EXPECT_EQ(week[1].start(), QStringLiteral("2025-01-08T15:00:00.000Z"));
    EXPECT_EQ(week[1].title(), QStringLiteral("Moved"));
    // A null in the overrides clears the field, whereas one that is absent, such as the reminders
    // below, comes from the series.
    EXPECT_EQ(week[1].notes(), QString());
    // Six hex digits give an opaque colour: 3366cc gains the alpha byte FF.
    EXPECT_EQ(week[1].color(), 0xFF3366CC);
    EXPECT_EQ(week[1].reminders(), (QList<qint64>{10}));
    // The original slot stays empty once its occurrence has moved away.
    const auto february = expand(moved, "2025-02-03T00:00:00Z", "2025-02-10T00:00:00Z");
    EXPECT_TRUE(february.empty());

    Json noColor = timedSeries("n", "UTC", "2025-01-01T09:00:00", "2025-01-01T10:00:00", ruleWith("DAILY"),
                               Json::array({exception("N/20250102T090000/UTC", "UPDATE", Json{{"color", nullptr}})}));
    const auto plain = Service::expand(noColor, kExpansionTokyo, instant("2025-01-02T00:00:00Z"), instant("2025-01-03T00:00:00Z"));
    ASSERT_EQ(plain.size(), 1u);
    // Null removes the colour altogether instead of falling back to the series' colour, while the
    // notes, not mentioned in the overrides, are inherited.
    EXPECT_FALSE(plain[0].color().has_value());
    EXPECT_EQ(plain[0].notes(), QStringLiteral("Room 4"));
}

// Each case breaks one thing in an otherwise valid series and expects the message for exactly that
// defect.
TEST(RecurrenceExpansionTest, RefusesBrokenSeriesAndExceptions)
{
    const Json daily = ruleWith("DAILY", R"({"end":{"type":"COUNT","count":3}})");
    // Monday 6 January 2025 from 09:00 to 10:00 UTC. With the daily COUNT of 3 the valid keys are
    // those of 6, 7 and 8 January, which is why 10 January is inactive.
    auto timed = [&](const Json &rule, const Json &exceptions) {
        return timedSeries("e", "UTC", "2025-01-06T09:00:00", "2025-01-06T10:00:00", rule, exceptions);
    };
    struct Case {
        const char *name;
        Json series;
        const char *message;
    };
    Json mismatchedZone = timed(daily, Json::array());
    // The wall clocks are still an hour apart; only the zone of the end differs.
    mismatchedZone["end"] = endpointAt("2025-01-06T10:00:00", kExpansionTokyo);
    Json badInstant = timed(daily, Json::array());
    // One hour earlier than 09:00 UTC, so the two forms of the same endpoint contradict each
    // other.
    badInstant["start"]["instant"] = "2025-01-06T08:00:00.000Z";
    Json reversed = timed(daily, Json::array());
    reversed["end"] = endpointAt("2025-01-06T08:00:00", "UTC");
    // 01:30 twice on the night New York's clocks go back: no length on the wall clock, an hour in time.
    Json twoPoints = timedSeries("e", "America/New_York", "2025-11-02T01:30:00", "2025-11-02T01:30:00", daily);
    twoPoints["end"]["instant"] = "2025-11-02T06:30:00.000Z";
    // Confirms that the start is the first 01:30, at UTC-4. Otherwise both endpoints could be one
    // instant and the case would test nothing.
    ASSERT_EQ(twoPoints["start"]["instant"], "2025-11-02T05:30:00.000Z");
    // The end date is exclusive, so an override from 8 January to 8 January covers no day at all.
    const Json allDayDaily = allDaySeries("e", "UTC", "2025-01-06", "2025-01-07", daily,
                                          Json::array({exception("E/20250107/ALLDAY", "UPDATE",
                                                                 Json{{"startDate", "2025-01-08"},
                                                                      {"endDateExclusive", "2025-01-08"}})}));
    // The window used below spans all of January 2025, so every date named in these cases lies
    // inside it.
    const Case cases[] = {
        {"duplicate key", timed(daily, Json::array({exception("E/20250107T090000/UTC", "CANCEL"),
                                                    exception("E/20250107T090000/UTC", "UPDATE")})),
         "Invalid recurrence exception"},
        {"bad type", timed(daily, Json::array({exception("E/20250107T090000/UTC", "MOVE")})),
         "Invalid recurrence exception"},
        {"beyond COUNT", timed(daily, Json::array({exception("E/20250110T090000/UTC", "CANCEL")})),
         "Inactive recurrence exception"},
        {"short key", timed(daily, Json::array({exception("E/20250107T0900/UTC", "CANCEL")})), "Invalid occurrence key"},
        {"start not scheduled",
         timed(ruleWith("WEEKLY", R"({"byWeekdays":[{"weekday":"TU"}]})"), Json::array()),
         "DTSTART does not match recurrence"},
        {"zones differ", mismatchedZone, "Endpoint timezone mismatch"},
        {"instant and wall clock differ", badInstant, "Endpoint instant mismatch"},
        {"negative length", reversed, "Invalid recurrence duration"},
        {"all-day override on timed series",
         timed(daily, Json::array({exception("E/20250107T090000/UTC", "UPDATE", Json{{"startDate", "2025-01-07"}})})),
         "Exception time type mismatch"},
        {"override ends before it starts",
         timed(daily, Json::array({exception("E/20250107T090000/UTC", "UPDATE",
                                             Json{{"end", endpointAt("2025-01-07T08:00:00", "UTC")}})})),
         "Invalid timed exception"},
        {"zero length between two instants", twoPoints, "Invalid recurrence point"},
        {"all-day override ends where it starts", allDayDaily, "Invalid all-day exception"},
    };
    // The trace puts the case name into a failure, since several cases share a message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { Service::expand(c.series, kExpansionTokyo, instant("2025-01-01T00:00:00Z"), instant("2025-02-01T00:00:00Z")); }),
                  QString::fromLatin1(c.message));
    }
    // A sound series shows that the display zone is checked by itself, even though timed
    // occurrences are not placed by it.
    const Json series = timed(daily, Json::array());
    EXPECT_EQ(failure([&] { Service::expand(series, "Mars/Olympus", instant("2025-01-01T00:00:00Z"), instant("2025-02-01T00:00:00Z")); }),
              QStringLiteral("Unknown time zone"));
    // Expansion demands a rule. A single event is accepted by firstActiveOccurrence, tested
    // further down, but not here.
    Json noRule = series;
    noRule["recurrence"] = nullptr;
    EXPECT_THROW(Service::expand(noRule, kExpansionTokyo, instant("2025-01-01T00:00:00Z"), instant("2025-02-01T00:00:00Z")),
                 TypeError);
}

TEST(RecurrenceExpansionTest, StartsNearTheWindowAndKeepsItsBudget)
{
    // Decades of a daily series cost only the periods of the window.
    const Json old = timedSeries("o", kBerlin, "1990-01-01T09:00:00", "1990-01-01T10:00:00", ruleWith("DAILY"));
    // More than 12,800 daily periods lie between the start and this window, yet the call succeeds
    // with one occurrence for each of its seven days.
    EXPECT_EQ(expand(old, "2025-03-01T00:00:00Z", "2025-03-08T00:00:00Z").size(), 7u);
    // With COUNT and several days a week, the count is taken from the start.
    const Json counted = timedSeries("k", kBerlin, "1990-01-01T09:00:00", "1990-01-01T10:00:00",
                                     ruleWith("WEEKLY", R"({"byWeekdays":[{"weekday":"MO"},{"weekday":"WE"}],
                                         "end":{"type":"COUNT","count":3655}})"));
    // 1827 full weeks use up 3654 occurrences, which leaves one. 1827 weeks after 1 January 1990
    // is 6 January 2025, so the series ends inside this window.
    const auto last = expand(counted, "2025-01-01T00:00:00Z", "2025-03-01T00:00:00Z");
    ASSERT_FALSE(last.empty());
    // 1990-01-01 is a Monday: 3655 occurrences end on the Monday of week 1828.
    EXPECT_EQ(last.back().key, QStringLiteral("K/20250106T090000/Europe/Berlin"));
    // A window three centuries wide is more than the scan may examine.
    EXPECT_EQ(failure([&] { Service::expand(old, kExpansionTokyo, instant("1990-01-01T00:00:00Z"), instant("2300-01-01T00:00:00Z")); }),
              QStringLiteral("Recurrence candidate budget exceeded"));
}

// Periods without a match must be passed over without ending the search or looping forever.
TEST(RecurrenceExpansionTest, RulesThatSkipPeriodsStillEnd)
{
    // Day 31 "in every month" only occurs in months that have one.
    const Json day31 = timedSeries("d", "UTC", "2025-01-31T09:00:00", "2025-01-31T10:00:00",
                                   ruleWith("MONTHLY", R"({"byMonthDays":[31]})"));
    // Only the date part is kept. Starts are at 09:00 UTC, so the UTC date is also the local one.
    std::vector<QString> days;
    for (const Shown &s : expand(day31, "2025-01-01T00:00:00Z", "2025-09-01T00:00:00Z"))
        days.push_back(s.start.left(10));
    EXPECT_EQ(days, (std::vector<QString>{"2025-01-31", "2025-03-31", "2025-05-31", "2025-07-31", "2025-08-31"}));
    // Week 53 exists in 2020 and 2026 only, between them.
    const Json week53 = timedSeries("w", "UTC", "2020-12-31T09:00:00", "2020-12-31T10:00:00",
                                    ruleWith("YEARLY", R"({"byWeekNumbers":[53],"byWeekdays":[{"weekday":"TH"}]})"));
    // The window opens after the first occurrence of 31 December 2020, so only the one in 2026 may
    // be found.
    const auto found = expand(week53, "2021-01-01T00:00:00Z", "2027-06-01T00:00:00Z");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].key, QStringLiteral("W/20261231T090000/UTC"));
    // Counting a sparse daily rule from its start stops at the scan budget.
    const Json never = timedSeries("n", "UTC", "2024-02-29T09:00:00", "2024-02-29T10:00:00",
                                   ruleWith("DAILY", R"({"byMonths":[2],"byMonthDays":[29],"end":{"type":"COUNT","count":100000}})"));
    // The rule fires on 29 February 2024 and 2028 and comes nowhere near its COUNT, so the window
    // ends this scan.
    EXPECT_EQ(expand(never, "2024-01-01T00:00:00Z", "2029-01-01T00:00:00Z").size(), 2u);
    // The window is only a month wide, but COUNT forces the scan to begin in 2024. Over 170,000
    // days come before it, and those exhaust the budget.
    EXPECT_EQ(failure([&] { Service::expand(never, kExpansionTokyo, instant("2500-01-01T00:00:00Z"), instant("2500-02-01T00:00:00Z")); }),
              QStringLiteral("Recurrence candidate budget exceeded"));
}

TEST(RecurrenceExpansionTest, SelectsOccurrencesByKey)
{
    const Json daily = ruleWith("DAILY");
    // Cancelling 2 March lets the checks below tell "scheduled" apart from "active".
    const Json series = timedSeries("7F3A", kExpansionTokyo, "2025-03-01T09:30:00", "2025-03-01T10:30:00", daily,
                                    Json::array({exception("7F3A/20250302T093000/Asia/Tokyo", "CANCEL")}));
    const auto fifth = Service::selection(series, QStringLiteral("7F3A/20250305T093000/Asia/Tokyo"));
    // The index is zero-based and counts cancelled slots: 1 March is 0, the cancelled 2 March is
    // 1, and 5 March is 4.
    EXPECT_EQ(fifth.index, 4);
    EXPECT_EQ(fifth.event.start(), QStringLiteral("2025-03-05T00:30:00.000Z"));
    EXPECT_EQ(wall_clock::local(fifth.scheduledStart), QStringLiteral("2025-03-05T09:30:00"));
    // Every second week, starting on a Thursday. The order is 2 January, then 13 and 16 January,
    // then 27 January, giving index 3. Monday 30 December precedes the start and does not count.
    const Json weekly = timedSeries("W", "UTC", "2025-01-02T10:00:00", "2025-01-02T11:00:00",
                                    ruleWith("WEEKLY", R"({"interval":2,"byWeekdays":[{"weekday":"MO"},{"weekday":"TH"}]})"));
    EXPECT_EQ(Service::selection(weekly, QStringLiteral("W/20250127T100000/UTC")).index, 3);

    // A cancelled slot and a time the rule does not produce give different errors, although
    // neither can be selected.
    EXPECT_EQ(failure([&] { Service::selection(series, QStringLiteral("7F3A/20250302T093000/Asia/Tokyo")); }),
              QStringLiteral("The occurrence is cancelled"));
    EXPECT_EQ(failure([&] { Service::selection(series, QStringLiteral("7F3A/20250302T100000/Asia/Tokyo")); }),
              QStringLiteral("Occurrence is outside the recurrence"));
    // In turn: no seconds, id in lower case, another zone, no zone, a date that does not exist,
    // and a wrong separator. Keys must match exactly and are not normalised.
    for (const char *key : {"7F3A/20250301T0930/Asia/Tokyo", "7f3a/20250301T093000/Asia/Tokyo",
                            "7F3A/20250301T093000/Europe/Berlin", "7F3A/20250301T093000", "7F3A/20250230T093000/Asia/Tokyo",
                            "7F3A/20250301X093000/Asia/Tokyo"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failure([&] { Service::selection(series, QString::fromLatin1(key)); }),
                  QStringLiteral("Invalid occurrence key"));
        // The same keys yield false here, so callers can probe a key without catching anything.
        EXPECT_FALSE(Service::containsScheduled(series, QString::fromLatin1(key)));
    }
    // Cancelled but still scheduled: this question ignores exceptions.
    EXPECT_TRUE(Service::containsScheduled(series, QStringLiteral("7F3A/20250302T093000/Asia/Tokyo")));
    // Something that is not a series object also yields false.
    EXPECT_FALSE(Service::containsScheduled(Json::array(), QStringLiteral("7F3A/20250302T093000/Asia/Tokyo")));
}

TEST(RecurrenceExpansionTest, FindsTheFirstActiveOccurrence)
{
    // Without a rule the event is its own only occurrence and has the fixed suffix ONCE instead of
    // a date.
    Json single = timedSeries("7f3a", kExpansionTokyo, "2025-03-01T09:30:00", "2025-03-01T10:30:00", nullptr);
    EXPECT_EQ(Service::firstActiveOccurrence(single)->occurrenceKey(), QStringLiteral("7F3A/ONCE"));
    // An exception refers to a slot of a rule, so even a well-formed key is refused when there is
    // no rule.
    single["exceptions"] = Json::array({exception("7F3A/20250301T093000/Asia/Tokyo", "CANCEL")});
    EXPECT_EQ(failure([&] { Service::firstActiveOccurrence(single); }), QStringLiteral("Non-recurring event has exceptions"));

    const Json twoCancelled = Json::array({exception("A/20250301/ALLDAY", "CANCEL", nullptr, "X1"),
                                           exception("A/20250302/ALLDAY", "CANCEL", nullptr, "X2")});
    // The rule has no end, so the search steps over both cancelled days and stops at 3 March.
    const Json open = allDaySeries("a", kExpansionTokyo, "2025-03-01", "2025-03-02", ruleWith("DAILY"), twoCancelled);
    const auto third = Service::firstActiveOccurrence(open);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->start(), QStringLiteral("2025-03-03"));
    EXPECT_EQ(third->occurrenceKey(), QStringLiteral("A/20250303/ALLDAY"));
    const Json two = allDaySeries("a", kExpansionTokyo, "2025-03-01", "2025-03-02",
                                  ruleWith("DAILY", R"({"end":{"type":"COUNT","count":2}})"), twoCancelled);
    // COUNT 2 with both days cancelled leaves nothing; that is an empty result, not an error.
    EXPECT_FALSE(Service::firstActiveOccurrence(two).has_value());
}

} // namespace
