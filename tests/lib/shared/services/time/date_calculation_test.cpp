/*
 * Checks calendar-day arithmetic against fixed expectations: the signed number of days between two
 * dates, and the date reached by adding or subtracting years, months, weeks and days, both
 * evaluated in a named time zone. A table drives DateCalculation from construction through
 * evaluateInTimezone, and further tests call ZonedCalculationCalendar directly to look at the
 * instants beneath those results. The remaining tests cover the JSON form and the range checks
 * made at construction. Failures are compared by message text, so rewording an error breaks these
 * tests even when the behaviour is the same.
 */
#include "shared/services/time/date_calculation.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/time_zone.h"

#include <gtest/gtest.h>

namespace {

using Mode = DateCalculationMode;
using Operation = DateCalculationOperation;

// The text has to be Latin-1, and a malformed date throws out of the calling test instead of
// giving a placeholder value.
CalculatorDate calcDay(const char *text) { return CalculatorDate::parse(QString::fromLatin1(text)); }

// Runs fn and turns its outcome into text that EXPECT_EQ can compare. When nothing is thrown the
// sentinel comes back, so a check that was wrongly accepted shows up as a readable mismatch. Only
// MirvoError is caught; another exception type leaves the helper and fails the test through gtest.
QString calculationFailure(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const MirvoError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

TEST(DateCalculation, EvaluatesDaysAndPeriodsInTheZonesCalendar)
{
    // Each row holds two independent calculations that share a zone: start to end gives
    // difference, and base with the operation and the four amounts gives result. The second half
    // of a row therefore need not relate to its first half.
    struct Case {
        const char *zone;
        const char *start, *end;
        // Counting the end day widens the difference by one away from zero, keeping its direction:
        // 0 becomes 1, -1 becomes -2 and 3 becomes 4, as the three rows below with true and
        // neighbouring May dates show.
        bool includeEnd;
        const char *base;
        Operation operation;
        // The amounts are applied from the largest unit down. For 2023-01-31 plus one year and one
        // month, the year gives 2024-01-31 and the month then clamps to 2024-02-29; taking the
        // month first would clamp to 2023-02-28 and end on 2024-02-28.
        int years, months, weeks, days;
        // Signed: negative when end lies before start. It counts the days of the zone, not blocks
        // of 24 hours.
        qint64 difference;
        const char *result;
    };
    const Operation add = Operation::add, sub = Operation::subtract;
    // Several rows fail if days are taken as elapsed hours divided by 24. In the first, 30 March
    // to 1 April in Berlin lasts 24 + 23 = 47 hours, which would truncate to 1 instead of 2. Rows
    // on a skipped date catch the opposite mistake of counting calendar labels: in Apia,
    // 2011-01-24 to 2012-05-28 is 490 labels but 489 days that took place. The 36524 of the Berlin
    // century is 100 * 365 plus 24 leap days, since 1800 is not a leap year.
    const Case cases[] = {
        // 31 March has 23 hours in Berlin, 27 October 25.
        {"Europe/Berlin", "2024-03-30", "2024-04-01", false, "2024-10-27", add, 0, 0, 0, 1, 2, "2024-10-28"},
        {"Europe/Berlin", "2024-04-01", "2024-03-30", false, "2024-03-31", add, 0, 0, 0, 1, -2, "2024-04-01"},
        {"America/New_York", "2024-11-02", "2024-11-04", false, "2024-03-09", add, 0, 0, 1, 0, 2, "2024-03-16"},
        // The end day counted.
        {"UTC", "2024-05-01", "2024-05-01", true, "2024-05-01", add, 0, 0, 0, 0, 1, "2024-05-01"},
        {"UTC", "2024-05-02", "2024-05-01", true, "2024-05-01", add, 0, 0, 0, 0, -2, "2024-05-01"},
        {"UTC", "2024-05-01", "2024-05-04", true, "2024-05-01", add, 0, 0, 0, 0, 4, "2024-05-01"},
        // Months clamp to the target month's length; a year first, then the months.
        {"Asia/Tokyo", "2023-01-31", "2023-02-28", false, "2023-01-31", add, 0, 1, 0, 0, 28, "2023-02-28"},
        {"Asia/Tokyo", "2024-03-31", "2024-03-31", false, "2024-03-31", sub, 0, 1, 0, 0, 0, "2024-02-29"},
        {"UTC", "2024-02-29", "2025-02-28", false, "2024-02-29", add, 1, 0, 0, 0, 365, "2025-02-28"},
        {"UTC", "2023-01-31", "2023-01-31", false, "2023-01-31", add, 1, 1, 0, 0, 0, "2024-02-29"},
        {"UTC", "2024-01-31", "2024-01-31", false, "2024-01-31", add, 0, 13, 0, 0, 0, "2025-02-28"},
        {"UTC", "2024-03-01", "2024-03-01", false, "2024-03-01", sub, 0, 0, 1, 1, 0, "2024-02-22"},
        // The reform: 4 October 1582 is followed by the 15th; 1500 is a leap year.
        {"UTC", "1582-10-04", "1582-10-15", false, "1582-10-04", add, 0, 0, 0, 1, 1, "1582-10-15"},
        {"Europe/Rome", "1582-10-01", "1582-10-31", false, "1582-10-15", sub, 0, 0, 0, 1, 20, "1582-10-04"},
        {"UTC", "1500-02-28", "1500-03-01", false, "1500-02-29", add, 0, 0, 0, 1, 2, "1500-03-01"},
        {"UTC", "1500-02-29", "1500-02-29", false, "1500-02-29", add, 1, 0, 0, 0, 0, "1501-02-28"},
        {"UTC", "1582-09-30", "1582-09-30", false, "1582-09-30", add, 0, 0, 0, 0, 0, "1582-09-30"},
        // A month landing in the skipped days reads ten days on.
        {"UTC", "1582-09-10", "1582-09-10", false, "1582-09-10", add, 0, 1, 0, 0, 0, "1582-10-20"},
        // Samoa skipped 30 December 2011: one zone day from the 29th to the 31st.
        {"Pacific/Apia", "2011-12-29", "2011-12-31", false, "2011-12-29", add, 0, 0, 0, 1, 1, "2011-12-31"},
        {"Pacific/Apia", "2011-12-31", "2011-12-29", true, "2011-12-31", sub, 0, 0, 0, 1, -2, "2011-12-29"},
        // ... also when daylight saving ended with the jump: -10 to +13.
        {"Pacific/Apia", "2011-01-24", "2012-05-28", false, "2011-01-24", add, 0, 0, 0, 489, 489, "2012-05-28"},
        {"UTC", "2011-12-29", "2011-12-31", false, "2011-12-29", add, 0, 0, 0, 1, 2, "2011-12-30"},
        // Havana skipped midnight on 1 April 2012: that day starts at 01:00 and still counts whole.
        {"America/Havana", "2012-04-01", "2012-04-03", false, "2012-03-31", add, 0, 0, 0, 1, 2, "2012-04-01"},
        {"America/Havana", "2012-04-03", "2012-04-01", false, "2012-04-03", sub, 0, 0, 0, 2, -2, "2012-04-01"},
        // An unknown zone calculates in UTC.
        {"Mars/Olympus", "2011-12-29", "2011-12-31", false, "2011-12-29", add, 0, 0, 0, 1, 2, "2011-12-30"},
        // Local mean time before the first standard offset, and the far ends.
        {"Europe/Berlin", "1800-01-01", "1900-01-01", false, "1800-01-01", add, 100, 0, 0, 0, 36524, "1900-01-01"},
        {"UTC", "+099999-12-31", "+099999-12-31", false, "+099999-12-31", add, 100, 0, 0, 0, 0, "+100099-12-31"},
        {"UTC", "-099999-01-01", "-099999-01-01", false, "-099999-01-01", sub, 100, 0, 0, 0, 0, "-100099-01-01"},
    };
    for (const Case &c : cases) {
        // The mode is difference in every row, yet resultDate() is checked as well, so both halves
        // must be computed whatever the mode. Designated initializers have to follow the order in
        // which the fields are declared.
        const DateCalculation calculation({.mode = Mode::difference,
                                           .start = calcDay(c.start),
                                           .end = calcDay(c.end),
                                           .base = calcDay(c.base),
                                           .includeEnd = c.includeEnd,
                                           .operation = c.operation,
                                           .years = c.years,
                                           .months = c.months,
                                           .weeks = c.weeks,
                                           .days = c.days});
        const DateCalculationEvaluation e = calculation.evaluateInTimezone(QString::fromLatin1(c.zone));
        EXPECT_EQ(e.signedDifference(), c.difference) << c.zone << " " << c.start << " " << c.end;
        // The unsigned count must stay the magnitude of the signed one, also when includeEnd has
        // widened it.
        EXPECT_EQ(e.differenceDays(), qAbs(c.difference));
        EXPECT_EQ(e.resultDate().civilIso(), QString::fromLatin1(c.result)) << c.zone << " " << c.base;
        // The mode only chooses what is shown.
        const DateCalculation shown = calculation.copyWith([](DateCalculation::Fields &f) { f.mode = Mode::addSubtract; });
        // Switching the mode through copyWith must leave the other fields alone, so the same zone
        // has to give the same date again.
        EXPECT_EQ(shown.evaluateInTimezone(QString::fromLatin1(c.zone)).resultDate(), e.resultDate());
    }
}

// Days from -099999-01-01 to +099999-12-31 counted year by year: Julian years
// up to 1581, the reform year, Gregorian years after it.
qint64 daysAcrossTheWholeRange()
{
    // 64 bits match the type of signedDifference(), which this sum is compared with.
    qint64 days = 0;
    // The loop passes through year 0 and counts it as a leap year, because 0 % 4 is 0. The test
    // also holds for negative years, as the remainder of an exact multiple of 4 is 0 in C++
    // whatever the sign.
    for (qint64 y = -99999; y <= 1581; ++y)
        days += y % 4 == 0 ? 366 : 365;
    // 277 is 273 days up to the end of September plus 4, and 78 is 17 + 30 + 31. Together they
    // make 355, ten fewer than an ordinary year.
    days += 277 + 78; // 1 January to 4 October 1582 and 15 October to 31 December
    for (qint64 y = 1583; y <= 99999; ++y)
        days += (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 366 : 365;
    // The sum includes both the first and the last day, while a difference counts steps between
    // them: 1 to 3 January is three days but a difference of two.
    return days - 1;
}

TEST(DateCalculation, TheDifferenceSpansTheWholeRangeWithoutOverflow)
{
    // Kiritimati skipped 31 December 1994 when it crossed the date line: one zone day fewer.
    const std::pair<const char *, int> zones[] = {{"UTC", 0}, {"Europe/Berlin", 0}, {"Pacific/Kiritimati", 1}};
    for (const auto &[zone, skipped] : zones) {
        // Each date that a zone never had takes one day off the count, so the calendar total is
        // shared and only the correction varies by zone.
        const qint64 expected = daysAcrossTheWholeRange() - skipped;
        const DateCalculation calculation(
            {.start = calcDay("-099999-01-01"), .end = calcDay("+099999-12-31"), .base = calcDay("2024-01-01")});
        EXPECT_EQ(calculation.evaluateInTimezone(QString::fromLatin1(zone)).signedDifference(), expected) << zone;
        // Swapping the ends must give exactly the negated count, so neither direction may round
        // differently over the whole span.
        const DateCalculation back = calculation.copyWith([](DateCalculation::Fields &f) { std::swap(f.start, f.end); });
        EXPECT_EQ(back.evaluateInTimezone(QString::fromLatin1(zone)).signedDifference(), -expected) << zone;
    }
    // The search stops at the calculator's range rather than stepping past it.
    const ZonedCalculationCalendar utc = ZonedCalculationCalendar::forLocation(TimeZone::utc());
    const Instant bottom = Instant::fromMicros(CalculatorDate::minMicroseconds);
    // One day after this instant is maxMicroseconds + 1, a single microsecond out of range. That
    // makes it a tight test for a search that probes one day ahead.
    const Instant top = Instant::fromMicros(CalculatorDate::maxMicroseconds - CalculatorDate::microsPerDay + 1);
    const qint64 day = CalculatorDate::microsPerDay;
    // The expected count is one less than the difference of the two whole-day quotients.
    // Exchanging the arguments, as in the next check, changes nothing but the sign.
    EXPECT_EQ(utc.differenceDays(bottom, top), top.micros() / day - bottom.micros() / day - 1);
    EXPECT_EQ(utc.differenceDays(top, bottom), -(top.micros() / day - bottom.micros() / day - 1));
    // Leaving the range must be reported with the same message as an unreadable date, both when
    // stepping by days and when stepping by years.
    EXPECT_EQ(calculationFailure([&] { utc.addDays(top, 2); }), "Invalid calculation date");
    EXPECT_EQ(calculationFailure([&] { utc.addYearsAndMonths(top, 1, 0); }), "Invalid calculation date");
}

TEST(DateCalculation, TheZonedCalendarResolvesGapsRepeatsAndLocalMeanTime)
{
    const ZonedCalculationCalendar berlin =
        ZonedCalculationCalendar::forLocation(CalendarDates::zone(QStringLiteral("Europe/Berlin")));
    // Builds the expected instants from UTC text. The parse result is dereferenced directly, so
    // each literal has to be a valid instant.
    const auto at = [](const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); };
    // Before 1893 Berlin kept local mean time, 0:53:28 ahead of UTC.
    EXPECT_EQ(berlin.startOfDay(calcDay("1800-01-01")), at("1799-12-31T23:06:32Z"));
    // 02:30 on 31 March 2024 does not exist: the reading moves on by the gap, to 03:30.
    EXPECT_EQ(berlin.resolve(CalculatorDate::parse(u"2024-03-31T02:30:00Z")), QList<Instant>{at("2024-03-31T01:30:00Z")});
    // 02:30 on 27 October 2024 happens twice: both, the earlier first.
    EXPECT_EQ(berlin.resolve(CalculatorDate::parse(u"2024-10-27T02:30:00Z")),
              (QList<Instant>{at("2024-10-27T00:30:00Z"), at("2024-10-27T01:30:00Z")}));
    // A day at 12:00 moves to 12:00 across either change.
    EXPECT_EQ(berlin.addDays(at("2024-03-30T11:00:00Z"), 1), at("2024-03-31T10:00:00Z"));
    // 10:00Z on 27 October is 11:00 in Berlin at +1, and 09:00Z the day before is also 11:00, at
    // +2. The step back keeps the clock reading and so covers 25 hours.
    EXPECT_EQ(berlin.addDays(at("2024-10-27T10:00:00Z"), -1), at("2024-10-26T09:00:00Z"));
    // 02:30 the day before the spring change lands after the gap.
    EXPECT_EQ(berlin.addDays(at("2024-03-30T01:30:00Z"), 1), at("2024-03-31T01:30:00Z"));
    // The wall time is in microseconds since midnight, here 12,600,000,000 for 03:30. The LL
    // suffix is needed because 3 * 3600 * 1000000 does not fit a 32-bit int.
    EXPECT_EQ(berlin.wallTime(at("2024-03-31T01:30:00Z")), 3LL * 3600 * 1000000 + 30LL * 60 * 1000000);
    // 23:30Z is 00:30 the next morning at +1, so the day must come from the zone's clock and not
    // from the UTC date.
    EXPECT_EQ(berlin.civilDay(at("2024-03-30T23:30:00Z")).civilIso(), QStringLiteral("2024-03-31"));

    const ZonedCalculationCalendar apia =
        ZonedCalculationCalendar::forLocation(CalendarDates::zone(QStringLiteral("Pacific/Apia")));
    // A date the zone skipped starts where the next existing day starts. This is why 29 to 31
    // December 2011 counts as one day in the table above.
    EXPECT_EQ(apia.startOfDay(calcDay("2011-12-30")), apia.startOfDay(calcDay("2011-12-31")));
}

TEST(DateCalculation, StoredCalculationsReadBackExactly)
{
    // The values test the edges of the format: a negative year, a signed year of more than four
    // digits and large amounts. 100 years and 36500 days are accepted here, while 101 and 36501
    // are refused further down.
    const Json stored = Json::parse(R"({"id":"A1","mode":"addSubtract","start":"-0044-03-15","end":"+012345-01-01",)"
                                    R"("includeEnd":true,"base":"1582-10-04","operation":"subtract","years":100,)"
                                    R"("months":1200,"weeks":5200,"days":36500})");
    const DateCalculation read = DateCalculation::fromJson(stored);
    // Writing must reproduce the signs and the zero padding of the dates, not just equivalent
    // values.
    EXPECT_EQ(read.toJson(), stored);
    EXPECT_EQ(read.mode(), Mode::addSubtract);
    EXPECT_EQ(read.start().year(), -44);

    // The ten days the calendar lacks are read as the day numbers of October they name.
    Json skipped = stored;
    // A date inside the reform gap is moved, whereas one that exists in no calendar, such as
    // 2023-02-30 below, is refused.
    skipped["base"] = "1582-10-10";
    EXPECT_EQ(DateCalculation::fromJson(skipped).base().civilIso(), QStringLiteral("1582-10-20"));

    struct Case {
        const char *key;
        Json value;
        const char *message;
    };
    // The two messages differ only in word order: "Invalid calculation date" belongs to the three
    // date fields and "Invalid date calculation" to the others. Types are strict, so months as 1.0
    // fails although its value is whole, and "true" as a text is no boolean.
    const Case cases[] = {
        {"start", "2023-02-30", "Invalid calculation date"},
        {"start", "2024-2-3", "Invalid calculation date"},
        {"end", "12345-01-01", "Invalid calculation date"},
        {"end", "2024-01-01T00:00:00Z", "Invalid calculation date"},
        {"base", "+300000-01-01", "Invalid calculation date"},
        {"base", "1582-10-15 ", "Invalid calculation date"},
        {"base", 20240101, "Invalid calculation date"},
        {"days", 36501, "Invalid date calculation"},
        {"years", 101, "Invalid date calculation"},
        {"weeks", -1, "Invalid date calculation"},
        {"months", 1.0, "Invalid date calculation"},
        {"id", "", "Invalid date calculation"},
        {"id", 7, "Invalid date calculation"},
        {"mode", "sum", "Invalid date calculation"},
        {"operation", "ADD", "Invalid date calculation"},
        {"includeEnd", "true", "Invalid date calculation"},
    };
    for (const Case &c : cases) {
        // Starting from a fresh copy each time leaves exactly one field wrong, so the message can
        // be traced to it.
        Json broken = stored;
        broken[c.key] = c.value;
        EXPECT_EQ(calculationFailure([&] { DateCalculation::fromJson(broken); }), QString::fromLatin1(c.message))
            << c.key << " " << c.value.dump();
    }
    // A missing key must give the same message as an unreadable value of that field: the date
    // message for base, the general one for weeks.
    Json missing = stored;
    missing.erase("base");
    EXPECT_EQ(calculationFailure([&] { DateCalculation::fromJson(missing); }), "Invalid calculation date");
    // Restoring the whole document first puts base back, so the missing weeks alone causes the
    // second failure.
    missing = stored;
    missing.erase("weeks");
    EXPECT_EQ(calculationFailure([&] { DateCalculation::fromJson(missing); }), "Invalid date calculation");
}

TEST(DateCalculation, ConstructionChecksRangesAndKeepsOnlyTheDays)
{
    // The time 13:45 is dropped on construction, which makes start equal to the bare date in the
    // next check. The fields left out show the defaults: id "draft", one day, and add.
    const DateCalculation plain({.start = CalculatorDate(2024, 5, 1, 13, 45), .end = calcDay("2024-05-02")});
    EXPECT_EQ(plain.start(), calcDay("2024-05-01"));
    EXPECT_EQ(plain.id(), "draft");
    EXPECT_EQ(plain.fields().days, 1);
    EXPECT_EQ(plain.fields().operation, Operation::add);
    // copyWith must check its result like a first construction, so an edit cannot bring in a value
    // that the ranges exclude.
    EXPECT_EQ(calculationFailure([&] { plain.copyWith([](auto &f) { f.days = 36501; }); }), "Invalid date calculation");
    EXPECT_EQ(calculationFailure([&] { plain.copyWith([](auto &f) { f.id.clear(); }); }), "Invalid date calculation");

    // sameCalculation() ignores the id and compares contents, so a renamed copy still matches
    // while a changed includeEnd or weeks does not.
    const DateCalculation renamed = plain.copyWith([](auto &f) { f.id = QStringLiteral("other"); });
    EXPECT_TRUE(renamed.sameCalculation(plain));
    EXPECT_FALSE(plain.copyWith([](auto &f) { f.includeEnd = true; }).sameCalculation(plain));
    EXPECT_FALSE(plain.copyWith([](auto &f) { f.weeks = 2; }).sameCalculation(plain));

    // Today and seven days on, whatever the time of day, in the zone given.
    const ZonedDateTime lateEvening(*iso8601::parseInstant(u"2024-03-28T22:30:00Z"),
                                    CalendarDates::zone(QStringLiteral("Europe/Berlin")));
    const DateCalculation initial = DateCalculation::initial(lateEvening, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(initial.start().civilIso(), QStringLiteral("2024-03-28"));
    EXPECT_EQ(initial.base(), initial.start());
    // Seven days are counted on the calendar. Adding 7 * 24 hours to 23:30 on 28 March would land
    // at 00:30 on 5 April, because the clocks go forward on 31 March.
    EXPECT_EQ(initial.end().civilIso(), QStringLiteral("2024-04-04"));
    EXPECT_EQ(initial.mode(), Mode::difference);
    EXPECT_EQ(DateCalculation::initial(lateEvening, QStringLiteral("UTC"), Mode::addSubtract).mode(), Mode::addSubtract);
    // The span between the two midnights is 167 hours, yet the count must still be 7.
    EXPECT_EQ(initial.evaluateInTimezone(QStringLiteral("Europe/Berlin")).signedDifference(), 7);
}

} // namespace
