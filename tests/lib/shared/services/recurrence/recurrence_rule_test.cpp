/*
 * Checks which JSON rule maps RecurrenceRule accepts and which wall-clock starts the accepted ones
 * schedule. Apart from one null map, the rules are made by patching a single valid daily map, and
 * their starts are WallSeconds parsed from civil texts without a zone. The enumeration test walks
 * candidates() period by period and skips what lies before the series start. A similar walk is the
 * yardstick for countPeriods(), which has to give the same number on a new rule and on one that
 * has already answered other ranges.
 */
#include "shared/services/recurrence/recurrence_rule.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// A daily NEVER rule with `patch` merged in (a null in the patch removes a key).
Json ruleMapWith(const char *patch)
{
    // The merge goes into nested objects but replaces arrays whole. A patch with an end of type
    // COUNT and count 5 changes the type inside the default end and adds the count, while a null
    // ordinal inside a byWeekdays entry stays in that entry.
    Json rule = Json::parse(R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})");
    rule.merge_patch(Json::parse(patch));
    return rule;
}

// The second argument asks parseCivil for a text with a time of day; day() leaves it out and takes
// a bare date.
WallSeconds ruleAt(const char *local) { return wall_clock::parseCivil(QString::fromLatin1(local), true); }
// The tests divide the result by 86400 to get the day number that weekInfo() takes and
// weekYearStart() returns.
WallSeconds day(const char *civil) { return wall_clock::parseCivil(QString::fromLatin1(civil)); }

// The first `n` scheduled starts, walking the periods from the series start.
std::vector<QString> firstOccurrences(RecurrenceRule &rule, int n)
{
    std::vector<QString> out;
    std::vector<WallSeconds> candidates;
    qint64 number = 0;
    // The bound of 2000 periods ends the walk for a rule that has no end of its own and schedules
    // fewer than n starts. A period without a candidate, such as February for a monthly rule on
    // the 31st, just uses up one turn.
    for (qint64 period = 0; period < 2000 && int(out.size()) < n; ++period) {
        rule.candidates(period, candidates);
        // The vector is reused without being cleared, so candidates() has to replace its contents.
        // The early return below also relies on ascending starts: once one is past UNTIL, no later
        // one is looked at.
        for (WallSeconds c : candidates) {
            // Period 0 can begin before the series start. A Monday and Thursday rule starting on
            // Thursday 2 January 2025 also yields Monday 30 December 2024, which is dropped here
            // before it can use up a COUNT.
            if (c < rule.seriesStart())
                continue;
            // The number goes up only for rules with a COUNT, and only after the UNTIL test has
            // passed. With a COUNT of 5 the fifth start is kept, as 5 > 5 is false, and the sixth
            // ends the walk.
            if (!rule.withinUntil(c) || (rule.count() && ++number > *rule.count()))
                return out;
            out.push_back(wall_clock::local(c));
            // Leaves the inner loop only; the outer condition then sees n starts and stops as
            // well.
            if (int(out.size()) == n)
                break;
        }
    }
    return out;
}

// A patched rule and the exact message its constructor must raise. The start matters to the UNTIL
// rows, which are compared with it, and allDay decides whether untilLocal has to be a bare date or
// a date with a time.
struct ValidationCase {
    const char *patch;
    const char *message; // nullptr: accepted
    bool allDay = false;
    const char *start = "2025-01-02T10:00:00";
};

TEST(RecurrenceRuleTest, ValidatesRuleMapsWithTheirMessages)
{
    // Several rows sit on both sides of a limit: interval 999 passes and 1000 fails, COUNT 100000
    // passes and 100001 fails, an UNTIL on the last day of 2201 passes and the next day fails. An
    // UNTIL equal to the start is accepted, one second earlier is not. Selectors also depend on
    // their company: a weekday ordinal is refused in a WEEKLY rule and next to byWeekNumbers, and
    // bySetPositions is refused alone but accepted beside byMonths.
    const ValidationCase cases[] = {
        {R"({"interval":999})", nullptr},
        {R"({"interval":0})", "Unsupported recurrence rule"},
        {R"({"interval":1000})", "Unsupported recurrence rule"},
        {R"({"specVersion":2})", "Unsupported recurrence rule"},
        {R"({"specVersion":null})", "Unsupported recurrence rule"},
        {R"({"weekStart":"mo"})", "Unsupported recurrence rule"},
        {R"({"frequency":"HOURLY"})", "Unsupported recurrence rule"},
        {R"({"byMonths":[0]})", "Invalid byMonths"},
        {R"({"byMonths":[13]})", "Invalid byMonths"},
        {R"({"byMonths":[-1]})", "Invalid byMonths"},
        {R"({"frequency":"MONTHLY","byMonthDays":[-31]})", nullptr},
        {R"({"frequency":"MONTHLY","byMonthDays":[32]})", "Invalid byMonthDays"},
        {R"({"frequency":"YEARLY","byYearDays":[367]})", "Invalid byYearDays"},
        {R"({"frequency":"YEARLY","byWeekNumbers":[54]})", "Invalid byWeekNumbers"},
        {R"({"frequency":"YEARLY","byWeekNumbers":[-53]})", nullptr},
        {R"({"frequency":"MONTHLY","byMonthDays":[1],"bySetPositions":[0]})", "Invalid bySetPositions"},
        {R"({"frequency":"MONTHLY","byWeekdays":[{"weekday":"MO","ordinal":0}]})", "Invalid weekday selector"},
        {R"({"frequency":"MONTHLY","byWeekdays":[{"weekday":"MO","ordinal":54}]})", "Invalid weekday selector"},
        {R"({"frequency":"MONTHLY","byWeekdays":[{"weekday":"MO","ordinal":-54}]})", "Invalid weekday selector"},
        {R"({"frequency":"YEARLY","byWeekdays":[{"weekday":"MO","ordinal":-53}]})", nullptr},
        {R"({"frequency":"MONTHLY","byWeekdays":[{"weekday":"XX"}]})", "Invalid weekday selector"},
        {R"({"frequency":"MONTHLY","byWeekdays":[{"weekday":"MO","ordinal":"1"}]})", "Invalid weekday selector"},
        {R"({"frequency":"WEEKLY","byWeekdays":[{"weekday":"MO","ordinal":1}]})", "Invalid recurrence selector combination"},
        {R"({"frequency":"MONTHLY","byYearDays":[1]})", "Invalid recurrence selector combination"},
        {R"({"frequency":"WEEKLY","byMonthDays":[1]})", "Invalid recurrence selector combination"},
        {R"({"bySetPositions":[1]})", "Invalid recurrence selector combination"},
        {R"({"frequency":"YEARLY","byWeekNumbers":[1],"byWeekdays":[{"weekday":"MO","ordinal":1}]})",
         "Invalid recurrence selector combination"},
        {R"({"byMonths":[1],"bySetPositions":[1]})", nullptr},
        {R"({"end":{"type":"COUNT","count":100000}})", nullptr},
        {R"({"end":{"type":"COUNT","count":0}})", "Invalid COUNT"},
        {R"({"end":{"type":"COUNT","count":100001}})", "Invalid COUNT"},
        {R"({"end":{"type":"AFTER"}})", "Unknown recurrence end"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2025-02-30"}})", "Invalid civil date", true, "2025-01-02T00:00:00"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2025-03-01T09:00:00"}})", "Invalid civil date", true,
         "2025-01-02T00:00:00"},
        {R"({"end":{"type":"UNTIL","untilLocal":"1899-12-31"}})", "Invalid civil date", true, "1899-12-01T00:00:00"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2201-12-31"}})", nullptr, true, "2025-01-02T00:00:00"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2202-01-01"}})", "Invalid civil date", true, "2025-01-02T00:00:00"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2025-03-01"}})", "Invalid civil date"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2025-03-01T24:00:00"}})", "Invalid civil date"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2025-03-01T09:00:00Z"}})", "Invalid civil date"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2025-01-02T09:59:59"}})", "UNTIL before DTSTART"},
        {R"({"end":{"type":"UNTIL","untilLocal":"2025-01-02T10:00:00"}})", nullptr},
    };
    for (const ValidationCase &c : cases) {
        SCOPED_TRACE(c.patch);
        const Json rule = ruleMapWith(c.patch);
        try {
            RecurrenceRule built(rule, ruleAt(c.start), c.allDay);
            // Reached only when the constructor did not throw, so a row that names a message fails
            // here.
            EXPECT_EQ(c.message, nullptr) << "accepted";
        } catch (const FormatError &e) {
            // An unexpected rejection prints its text and ends the whole test, because ASSERT
            // returns from the test body. The comparison below therefore has a message to compare
            // with.
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
}

// A missing member or one of the wrong JSON kind raises TypeError, whereas a value that can be
// read but not accepted raises FormatError. An absent specVersion and a textual ordinal are
// exceptions, which the test above expects as FormatError. A null in a patch removes the key, so
// the frequency and end rows test absence.
TEST(RecurrenceRuleTest, MembersOfTheWrongKindAreTypeErrors)
{
    // An interval of 1.0 is refused although it equals 1, because the number has to be written as
    // a JSON integer.
    const char *patches[] = {
        R"({"frequency":null})", R"({"interval":"1"})",          R"({"interval":1.0})",
        R"({"weekStart":1})",    R"({"byMonths":[1.5]})",         R"({"byMonths":"1"})",
        R"({"byWeekdays":["MO"]})", R"({"end":null})",           R"({"end":{"type":"COUNT","count":"3"}})",
        R"({"end":{"type":"UNTIL","untilLocal":20250101}})",
    };
    for (const char *patch : patches) {
        SCOPED_TRACE(patch);
        EXPECT_THROW(RecurrenceRule(ruleMapWith(patch), ruleAt("2025-01-02T10:00:00"), false), TypeError);
    }
    EXPECT_THROW(RecurrenceRule(Json(nullptr), ruleAt("2025-01-02T10:00:00"), false), TypeError);
}

TEST(RecurrenceRuleTest, ListsAreSortedAndDistinct)
{
    // The days 5, 5, 1 come out as 1, 5. A null ordinal means the same as no ordinal, so the two
    // Monday entries collapse into one and the Friday entry becomes the second.
    RecurrenceRule rule(ruleMapWith(R"({"frequency":"MONTHLY","byMonthDays":[5,5,1],
        "byWeekdays":[{"weekday":"MO"},{"weekday":"MO","ordinal":null},{"weekday":"FR","ordinal":2}]})"),
                        ruleAt("2025-01-01T09:00:00"), false);
    EXPECT_EQ(rule.monthDays(), (std::vector<int>{1, 5}));
    ASSERT_EQ(rule.weekdays().size(), 2u);
    // Weekdays count from Monday as 1, so the second Friday is 5 with ordinal 2.
    EXPECT_EQ(rule.weekdays()[1], (RecurrenceRule::WeekdaySelector{5, 2}));
}

TEST(RecurrenceRuleTest, WeekNumbersFollowTheWeekStart)
{
    // 3 January 2021 is a Sunday. With weeks from Monday it closes the week of 28 December, which
    // is week 53 of 2020.
    RecurrenceRule monday(ruleMapWith(R"({"frequency":"YEARLY","byWeekNumbers":[1]})"), ruleAt("2021-01-03T09:00:00"), false);
    EXPECT_EQ(monday.weekInfo(day("2021-01-03") / 86400), (std::pair<int, qint64>{53, 2020}));
    // With weeks from Sunday the same day opens a new week. The week before it has only two days
    // in 2021, fewer than the four a first week needs, so this one is week 1 and the week year
    // starts on this very day.
    RecurrenceRule sunday(ruleMapWith(R"({"frequency":"YEARLY","weekStart":"SU","byWeekNumbers":[1]})"),
                          ruleAt("2021-01-03T09:00:00"), false);
    EXPECT_EQ(sunday.weekInfo(day("2021-01-03") / 86400), (std::pair<int, qint64>{1, 2021}));
    EXPECT_EQ(sunday.weekYearStart(2021), day("2021-01-03") / 86400);
}

TEST(RecurrenceRuleTest, EnumeratesTheOccurrencesOfEachKindOfRule)
{
    struct Case {
        const char *patch;
        const char *start;
        std::vector<QString> expected;
    };
    // Dates a period lacks are skipped, not moved: the monthly rule from 31 January goes on to 31
    // March, and the yearly one from 29 February waits for 2028. Negative values count from the
    // end, so set position -1 over the five workdays gives Friday 30 May 2025, as the 31st is a
    // Saturday. UNTIL is inclusive, so 8 January at 10:00 still belongs to the three-day rule.
    const Case cases[] = {
        {R"({"frequency":"MONTHLY"})", "2025-01-31T09:00:00",
         {"2025-01-31T09:00:00", "2025-03-31T09:00:00", "2025-05-31T09:00:00", "2025-07-31T09:00:00",
          "2025-08-31T09:00:00"}},
        {R"({"frequency":"MONTHLY","bySetPositions":[-1],"byWeekdays":[{"weekday":"MO"},{"weekday":"TU"},
            {"weekday":"WE"},{"weekday":"TH"},{"weekday":"FR"}]})",
         "2025-01-31T18:00:00",
         {"2025-01-31T18:00:00", "2025-02-28T18:00:00", "2025-03-31T18:00:00", "2025-04-30T18:00:00",
          "2025-05-30T18:00:00"}},
        {R"({"frequency":"MONTHLY","byWeekdays":[{"weekday":"FR","ordinal":-1}]})", "2025-01-31T09:00:00",
         {"2025-01-31T09:00:00", "2025-02-28T09:00:00", "2025-03-28T09:00:00", "2025-04-25T09:00:00"}},
        {R"({"frequency":"YEARLY"})", "2024-02-29T00:00:00",
         {"2024-02-29T00:00:00", "2028-02-29T00:00:00", "2032-02-29T00:00:00"}},
        {R"({"frequency":"YEARLY","byYearDays":[-1]})", "2024-12-31T08:00:00",
         {"2024-12-31T08:00:00", "2025-12-31T08:00:00", "2026-12-31T08:00:00"}},
        {R"({"frequency":"YEARLY","byMonths":[3],"byWeekdays":[{"weekday":"SU","ordinal":2}]})",
         "2025-03-09T10:00:00", {"2025-03-09T10:00:00", "2026-03-08T10:00:00", "2027-03-14T10:00:00"}},
        // Without byMonths the ordinal counts within the year.
        {R"({"frequency":"YEARLY","byWeekdays":[{"weekday":"SU","ordinal":2}]})", "2025-01-12T10:00:00",
         {"2025-01-12T10:00:00", "2026-01-11T10:00:00"}},
        {R"({"frequency":"WEEKLY","interval":2,"byWeekdays":[{"weekday":"MO"},{"weekday":"TH"}],
            "end":{"type":"COUNT","count":5}})",
         "2025-01-02T10:00:00",
         {"2025-01-02T10:00:00", "2025-01-13T10:00:00", "2025-01-16T10:00:00", "2025-01-27T10:00:00",
          "2025-01-30T10:00:00"}},
        // ISO week 1 of 2026 begins on Monday 29 December 2025.
        {R"({"frequency":"YEARLY","byWeekNumbers":[1],"byWeekdays":[{"weekday":"MO"}]})", "2025-12-29T07:00:00",
         {"2025-12-29T07:00:00", "2027-01-04T07:00:00", "2028-01-03T07:00:00"}},
        {R"({"frequency":"DAILY","interval":3,"end":{"type":"UNTIL","untilLocal":"2025-01-08T10:00:00"}})",
         "2025-01-02T10:00:00", {"2025-01-02T10:00:00", "2025-01-05T10:00:00", "2025-01-08T10:00:00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.patch);
        RecurrenceRule rule(ruleMapWith(c.patch), ruleAt(c.start), false);
        // Asking for as many starts as the row lists keeps endless rules finite. If a rule ends
        // sooner, the shorter list fails the comparison.
        const std::vector<QString> got = firstOccurrences(rule, int(c.expected.size()));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(RecurrenceRuleTest, ContainsAppliesCountToRulesWithSeveralDaysPerPeriod)
{
    // The weeks in use begin on 30 December, 13 January, 27 January and 10 February. The first
    // Monday lies before the start, so the five starts are 2, 13, 16, 27 and 30 January.
    RecurrenceRule rule(ruleMapWith(R"({"frequency":"WEEKLY","interval":2,
        "byWeekdays":[{"weekday":"MO"},{"weekday":"TH"}],"end":{"type":"COUNT","count":5}})"),
                        ruleAt("2025-01-02T10:00:00"), false);
    // Two weekdays per week make this rule not simple, while the rule with one weekday further
    // down is simple. COUNT has to hold for both.
    EXPECT_FALSE(rule.simple());
    EXPECT_TRUE(rule.contains(ruleAt("2025-01-30T10:00:00")));
    EXPECT_FALSE(rule.contains(ruleAt("2025-02-10T10:00:00"))); // would be the sixth
    EXPECT_FALSE(rule.contains(ruleAt("2025-01-06T10:00:00"))); // a skipped week
    EXPECT_FALSE(rule.contains(ruleAt("2025-01-30T10:01:00"))); // not the rule's time of day
    EXPECT_FALSE(rule.contains(ruleAt("2024-12-30T10:00:00"))); // before the start, same period
    EXPECT_TRUE(rule.contains(ruleAt("2025-01-02T10:00:00")));

    // One Thursday per week: 2, 9 and 16 January use up the COUNT of 3, so 23 January is out.
    RecurrenceRule simple(ruleMapWith(R"({"frequency":"WEEKLY","byWeekdays":[{"weekday":"TH"}],
        "end":{"type":"COUNT","count":3}})"),
                          ruleAt("2025-01-02T10:00:00"), false);
    EXPECT_TRUE(simple.simple());
    EXPECT_TRUE(simple.contains(ruleAt("2025-01-16T10:00:00")));
    EXPECT_FALSE(simple.contains(ruleAt("2025-01-23T10:00:00")));
}

TEST(RecurrenceRuleTest, MembershipCountingStopsAtItsBudget)
{
    // Every 29 February, counted day by day from 1904: the period of 2200 is
    // beyond what a COUNT test may walk.
    RecurrenceRule rule(ruleMapWith(R"({"byMonths":[2],"byMonthDays":[29],"end":{"type":"COUNT","count":100000}})"),
                        ruleAt("1904-02-29T10:00:00"), false);
    // This day is 1461 daily periods after the start, which the count can still walk.
    EXPECT_TRUE(rule.contains(ruleAt("1908-02-29T10:00:00")));
    try {
        // This day is 106652 daily periods after the start but only the 73rd 29 February of the
        // series, as 2100 has none. The COUNT of 100000 is far from used up, so it is the length
        // of the walk that ends the call, and it does so with an error instead of a false answer.
        rule.contains(ruleAt("2196-02-29T10:00:00"));
        FAIL() << "no budget failure";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Recurrence membership budget exceeded"));
    }
}

TEST(RecurrenceRuleTest, ParsesOnlyCanonicalCivilTexts)
{
    // Clocks in Central Europe skip 02:30 on 30 March 2025. The time must survive the round trip
    // unchanged, because a civil time carries no zone.
    EXPECT_EQ(wall_clock::local(wall_clock::parseCivil(QStringLiteral("2025-03-30T02:30:00"), true)),
              QStringLiteral("2025-03-30T02:30:00"));
    // The list holds a one-digit month, a trailing space, a full-width digit, a time where only a
    // date is asked for, and a leading plus sign. The full-width digit is why these texts are read
    // as UTF-8 and not as Latin-1.
    for (const char *bad : {"2025-3-30", "2025-03-30 ", "２025-03-30", "2025-03-30T02:30", "+025-03-30"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(wall_clock::parseCivil(QString::fromUtf8(bad)), FormatError);
    }
    EXPECT_THROW(wall_clock::parseCivil(QStringLiteral("2025-03-30T02:30:60"), true), FormatError);
    EXPECT_EQ(wall_clock::compactLocal(ruleAt("2025-03-01T09:30:00")), QStringLiteral("20250301T093000"));
}

} // namespace

namespace {

// The candidates not before the series start in periods [from, to), one period at a time.
qint64 walkedCount(const RecurrenceRule &rule, qint64 from, qint64 to)
{
    std::vector<WallSeconds> candidates;
    qint64 n = 0;
    // COUNT and UNTIL play no part in this number; the rules counted below have no end.
    for (qint64 i = from; i < to; ++i) {
        rule.candidates(i, candidates);
        for (WallSeconds c : candidates)
            n += c >= rule.seriesStart() ? 1 : 0;
    }
    return n;
}

} // namespace

// Counting takes short cuts (weekday cycles, month shapes, counts kept from earlier
// calls); every one must give what walking the periods gives, asked in any order.
TEST(RecurrenceRuleTest, CountsOfPeriodsMatchAWalkOfTheirCandidates)
{
    struct Case {
        const char *name, *start, *patch;
    };
    // One row schedules nothing: a single day has no second position, so its counts are 0. Others
    // leave many periods empty, like week 53 or the 31st met in steps of 40 days.
    const Case cases[] = {
        {"daily", "1990-01-31T09:00:00", "{}"},
        {"every third day", "1990-02-27T09:00:00", R"({"interval":3})"},
        {"workdays", "1990-01-01T09:00:00",
         R"({"byWeekdays":[{"weekday":"MO"},{"weekday":"TU"},{"weekday":"WE"},{"weekday":"TH"},{"weekday":"FR"}]})"},
        {"weekends every fifth day", "1990-01-06T09:00:00",
         R"({"interval":5,"byWeekdays":[{"weekday":"SA"},{"weekday":"SU"}]})"},
        {"daily, last of one day", "1990-01-01T09:00:00",
         R"({"byWeekdays":[{"weekday":"MO"}],"bySetPositions":[-1]})"},
        {"daily, second of one day", "1990-01-01T09:00:00",
         R"({"byWeekdays":[{"weekday":"MO"}],"bySetPositions":[2]})"},
        {"daily in March and the 1st", "1990-03-01T09:00:00", R"({"byMonths":[3],"byMonthDays":[1,-1]})"},
        {"every 40 days on the 31st", "1990-01-31T09:00:00", R"({"interval":40,"byMonthDays":[31]})"},
        {"weekly in two months", "1990-01-01T09:00:00",
         R"({"frequency":"WEEKLY","byMonths":[1,7],"byWeekdays":[{"weekday":"MO"},{"weekday":"SU"}]})"},
        {"monthly last workday", "1990-01-31T09:00:00",
         R"({"frequency":"MONTHLY","bySetPositions":[-1],"byWeekdays":[{"weekday":"MO"},{"weekday":"TU"},{"weekday":"WE"},{"weekday":"TH"},{"weekday":"FR"}]})"},
        {"every 5 months on the 30th", "1990-01-30T09:00:00",
         R"({"frequency":"MONTHLY","interval":5,"byMonthDays":[30]})"},
        {"monthly in February", "1992-02-29T09:00:00",
         R"({"frequency":"MONTHLY","byMonths":[2],"byMonthDays":[29]})"},
        {"yearly last Sunday of March", "1990-03-25T09:00:00",
         R"({"frequency":"YEARLY","byMonths":[3],"byWeekdays":[{"weekday":"SU","ordinal":-1}]})"},
        {"yearly week 53", "1992-12-28T09:00:00",
         R"({"frequency":"YEARLY","byWeekNumbers":[53],"byWeekdays":[{"weekday":"MO"}]})"},
    };
    // Several range ends lie next to multiples of 64, and some ranges start after period 0. The
    // order jumps about, so a rule that keeps earlier counts is asked for 0 to 3 after it has
    // answered 0 to 1500.
    const std::pair<qint64, qint64> ranges[] = {{0, 1}, {0, 63}, {0, 64}, {0, 65}, {0, 700},  {1, 700},
                                                {0, 129}, {5, 6},  {0, 20}, {64, 200}, {0, 1500}, {0, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json map = ruleMapWith(c.patch);
        // This object is only walked and never asked to count, so the reference number cannot
        // depend on counts kept by countPeriods().
        const RecurrenceRule fresh(map, ruleAt(c.start), false);
        // Lives through all ranges of the case, while the temporary rule below is built anew for
        // each range.
        const RecurrenceRule reused(map, ruleAt(c.start), false);
        for (const auto &[from, to] : ranges) {
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            const qint64 walked = walkedCount(fresh, from, to);
            EXPECT_EQ(RecurrenceRule(map, ruleAt(c.start), false).countPeriods(from, to), walked);
            // The bounded call that follows is left out for a count of 0, where the bound would be
            // negative. For a count of 1 the bound is 0 and the result only has to be above it,
            // not equal to the full count.
            EXPECT_EQ(reused.countPeriods(from, to), walked);
            // Stopping early still tells that the count passed the bound.
            if (walked > 0)
                EXPECT_GT(reused.countPeriods(from, to, walked - 1), walked - 1);
        }
    }
}

// The start a series of a rule needs: its own start when the rule schedules it,
// else the first later day the rule schedules, as long as its end allows one.
TEST(RecurrenceRuleTest, TheFirstScheduledStartOnOrAfterADay)
{
    struct Case {
        const char *name;
        const char *patch;
        const char *from;
        const char *expected; // nullptr: none
        bool allDay = false;
    };
    // 3 March 2026 is a Tuesday. Sunday 8 March still lies in the week of Monday the 2nd, which is
    // period 0 of the fortnightly rule; that Monday is past and the week of the 9th is skipped,
    // which leaves the 16th. In the row with an end the first Friday is 6 March, one day after
    // UNTIL.
    const Case cases[] = {
        {"a scheduled start stays", R"({"frequency":"WEEKLY","byWeekdays":[{"weekday":"TU"}]})", "2026-03-03T09:00:00",
         "2026-03-03T09:00:00"},
        {"a Tuesday start of a Monday and Wednesday rule moves to the Wednesday",
         R"({"frequency":"WEEKLY","byWeekdays":[{"weekday":"MO"},{"weekday":"WE"}]})", "2026-03-03T09:00:00",
         "2026-03-04T09:00:00"},
        {"a Sunday start of a fortnightly Monday rule moves to the next Monday that starts a fortnight",
         R"({"frequency":"WEEKLY","interval":2,"byWeekdays":[{"weekday":"MO"}]})", "2026-03-08T09:00:00",
         "2026-03-16T09:00:00"},
        {"the 20th of a rule on the 15th moves to next month's",
         R"({"frequency":"MONTHLY","byMonthDays":[15]})", "2026-03-20", "2026-04-15", true},
        {"the last working day", R"({"frequency":"MONTHLY","bySetPositions":[-1],"byWeekdays":[{"weekday":"MO"},
            {"weekday":"TU"},{"weekday":"WE"},{"weekday":"TH"},{"weekday":"FR"}]})",
         "2026-01-15T18:00:00", "2026-01-30T18:00:00"},
        {"an end before the first day leaves none",
         R"({"frequency":"WEEKLY","byWeekdays":[{"weekday":"FR"}],"end":{"type":"UNTIL","untilLocal":"2026-03-05T23:59:59"}})",
         "2026-03-03T09:00:00", nullptr},
        {"an unreadable rule has none", R"({"frequency":"HOURLY"})", "2026-03-03T09:00:00", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WallSeconds from = c.allDay ? day(c.from) : ruleAt(c.from);
        // A rule that fails validation gives an empty optional here instead of an error, so the
        // HOURLY row looks the same as a rule with no start left.
        const std::optional<WallSeconds> found = RecurrenceRule::firstScheduledStart(ruleMapWith(c.patch), from, c.allDay);
        if (!c.expected) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        // Only the day moves; a timed start keeps its time of day.
        EXPECT_EQ(*found, c.allDay ? day(c.expected) : ruleAt(c.expected));
    }
}
