/*
 * Tests a UTC date type that holds a microsecond count since the epoch and derives its fields from
 * it, on the Julian calendar up to 4 October 1582 and the Gregorian from 15 October. Building from
 * fields rolls excess values over, while parsing text refuses them. Both refuse results outside
 * the 64-bit range. Equality, ordering and hashing depend on the count alone, however the value
 * was made.
 */
#include "shared/utils/calculator_date.h"

#include <QSet>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

using std::chrono::hours;

TEST(CalculatorDate, ReformSkipsTenDays)
{
    const CalculatorDate oct4 = CalculatorDate::parse(u"1582-10-04");
    const CalculatorDate next = oct4.add(hours(24));
    EXPECT_EQ(next.civilIso(), QStringLiteral("1582-10-15"));
    // 15 October 1582 is day -141427, and -141427 * 86400 seconds is -12219292800.
    EXPECT_EQ(next.microsecondsSinceEpoch(), -12219292800000000LL);
    EXPECT_EQ(next.subtract(hours(24)).civilIso(), QStringLiteral("1582-10-04"));
    EXPECT_EQ(oct4.weekday(), 4); // Thursday, followed by Friday 15 October
    EXPECT_EQ(next.weekday(), 5);
    // Fields inside the gap roll on from 4 October.
    EXPECT_EQ(CalculatorDate(1582, 10, 5).civilIso(), QStringLiteral("1582-10-15"));
    // The 14th is ten days after the 4th. The first of these lands on the 15th, so the tenth is
    // the 24th.
    EXPECT_EQ(CalculatorDate(1582, 10, 14).civilIso(), QStringLiteral("1582-10-24"));
}

TEST(CalculatorDate, ParsesAndRefuses)
{
    struct Case {
        const char16_t *text;
        bool valid;
    };
    // Text must name a date that exists on its own calendar: 1500 is a Julian leap year, 1700 is
    // no Gregorian one, and 10 October 1582 lies in the gap. A time needs the closing Z and at
    // most six fraction digits. Only ASCII digits count, so the full-width year is refused.
    const Case cases[] = {
        {u"1600-02-29", true}, {u"1500-02-29", true}, {u"1700-02-29", false}, {u"1582-10-10", false},
        {u"1582-10-04", true}, {u"1582-10-15", true}, {u"2024-13-01", false}, {u"2024-00-10", false},
        {u"2024-01-01T24:00:00Z", false}, {u"2024-01-01T23:59:59Z", true}, {u"2024-01-01T10:00:60Z", false},
        {u"2024-01-01T10:00:00", false}, {u"2024-01-01T10:00:00.1234567Z", false}, {u"24-01-01", false},
        {u"+012345-01-01", true}, {u"-0044-03-15", true}, {u"2024-1-01", false}, {u"２０２４-01-01", false},
        {u"2024-04-31", false}, {u"", false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(CalculatorDate::tryParse(text).has_value(), c.valid) << text.toStdString();
    }
    try {
        CalculatorDate::parse(u"1582-10-10");
        FAIL();
    } catch (const CalculatorDateFormatError &e) {
        // The error hands back the refused text unchanged as its source.
        EXPECT_EQ(e.message(), QStringLiteral("Invalid calculator date"));
        EXPECT_EQ(e.source(), QStringLiteral("1582-10-10"));
    }
}

TEST(CalculatorDate, FieldsAndTexts)
{
    const CalculatorDate t = CalculatorDate::parse(u"2024-02-03T04:05:06.7Z");
    // The fraction is padded on the right, so .7 is 700 milliseconds, not 7. microsecond() holds
    // only the part below the millisecond, which is 0 here.
    EXPECT_EQ(t.millisecond(), 700);
    EXPECT_EQ(t.microsecond(), 0);
    EXPECT_EQ(t.toIso8601String(), QStringLiteral("2024-02-03T04:05:06.700Z"));
    // Six fraction digits are printed when the part below the millisecond is not zero, three
    // otherwise.
    EXPECT_EQ(CalculatorDate::parse(u"2024-02-03T04:05:06.000123Z").toIso8601String(),
              QStringLiteral("2024-02-03T04:05:06.000123Z"));

    const CalculatorDate caesar = CalculatorDate::parse(u"-0044-03-15");
    EXPECT_EQ(caesar.year(), -44);
    EXPECT_EQ(caesar.civilIso(), QStringLiteral("-0044-03-15"));
    // Years above 9999 are written with a sign and six digits, even if the text read had neither.
    EXPECT_EQ(CalculatorDate::parse(u"12345-01-01").civilIso(), QStringLiteral("+012345-01-01"));
    EXPECT_EQ(CalculatorDate(0, 1, 1).civilIso(), QStringLiteral("0000-01-01"));

    // Before the reform the fields are Julian: 1 January 1 (Julian) is 30 December 1 BC proleptic Gregorian.
    const CalculatorDate one(1, 1, 1);
    // Day -719162 is 1 January 1 in the Gregorian count, and the Julian date falls two days
    // earlier. The value is a whole number of days, so the division is exact.
    EXPECT_EQ(one.microsecondsSinceEpoch() / 86400000000LL, -719162 - 2);
    EXPECT_EQ(CalculatorDate::fromMicrosecondsSinceEpoch(one.microsecondsSinceEpoch()).civilIso(), QStringLiteral("0001-01-01"));

    // Negative instants keep their fields.
    const CalculatorDate early = CalculatorDate::parse(u"1500-03-01T23:59:59.999999Z");
    EXPECT_EQ(early.hour(), 23);
    EXPECT_EQ(early.microsecond(), 999);
    EXPECT_EQ(early.millisecond(), 999);
    // Milliseconds round down, not towards zero: for this negative count, adding the 999 left over
    // must give the microseconds back. Truncation would be one millisecond too high.
    EXPECT_EQ(early.millisecondsSinceEpoch() * 1000 + 999, early.microsecondsSinceEpoch());
}

TEST(CalculatorDate, RollsOverFields)
{
    EXPECT_EQ(CalculatorDate(2024, 13, 1).civilIso(), QStringLiteral("2025-01-01"));
    EXPECT_EQ(CalculatorDate(2024, 0, 1).civilIso(), QStringLiteral("2023-12-01"));
    EXPECT_EQ(CalculatorDate(2023, 2, 29).civilIso(), QStringLiteral("2023-03-01"));
    EXPECT_EQ(CalculatorDate(1500, 2, 29).civilIso(), QStringLiteral("1500-02-29")); // Julian leap year
    EXPECT_EQ(CalculatorDate(1500, 2, 30).civilIso(), QStringLiteral("1500-03-01"));
    // Hour 24 is taken as midnight of the next day here, though the parser refuses T24:00:00.
    EXPECT_EQ(CalculatorDate(1500, 1, 1, 24).civilIso(), QStringLiteral("1500-01-02"));
}

TEST(CalculatorDate, RoundTripsEveryDayAcrossTheReform)
{
    // Decoding is the inverse of building, day by day, through both calendars.
    CalculatorDate d(1580, 1, 1);
    // 1464 steps lead from 1 January 1580 into January 1584, past the Julian leap day of 1580 and
    // the reform.
    for (int i = 0; i < 4 * 366; ++i) {
        const CalculatorDate again(d.year(), d.month(), d.day());
        ASSERT_EQ(again, d) << d.civilIso().toStdString();
        const CalculatorDate next = d.add(hours(24));
        const bool newMonth = next.day() == 1;
        // A step has three legal outcomes: the first of a month, the next day number, or the jump
        // from 4 to 15 October 1582.
        ASSERT_TRUE(newMonth || next.day() == d.day() + 1 || (d.civilIso() == u"1582-10-04" && next.day() == 15))
            << d.civilIso().toStdString();
        // A month may only be left from its last day number, which ties daysInMonth to the decoded
        // fields.
        if (newMonth)
            ASSERT_EQ(d.day(), CalculatorDate::daysInMonth(d.year(), d.month())) << d.civilIso().toStdString();
        d = next;
    }
}

TEST(CalculatorDate, DaysInMonthAndMonthDates)
{
    // This is the number of the last day, not a count of days: October 1582 ends on the 31st but
    // has only 31 - 10 = 21 dates, as monthDates shows below.
    EXPECT_EQ(CalculatorDate::daysInMonth(1582, 10), 31);
    EXPECT_EQ(CalculatorDate::daysInMonth(1500, 2), 29);
    EXPECT_EQ(CalculatorDate::daysInMonth(1700, 2), 28);
    EXPECT_EQ(CalculatorDate::daysInMonth(1600, 2), 29);
    EXPECT_EQ(CalculatorDate::daysInMonth(2023, 14), 29); // month 14 of 2023 is February 2024
    EXPECT_EQ(CalculatorDate::daysInMonth(2024, 2), 29);

    const QList<CalculatorDate> october = CalculatorDate::monthDates(1582, 10);
    ASSERT_EQ(october.size(), 21);
    EXPECT_EQ(october[3].civilIso(), QStringLiteral("1582-10-04"));
    EXPECT_EQ(october[4].civilIso(), QStringLiteral("1582-10-15"));
    EXPECT_EQ(october.last().civilIso(), QStringLiteral("1582-10-31"));
    const QList<CalculatorDate> wrapped = CalculatorDate::monthDates(2023, 14);
    ASSERT_EQ(wrapped.size(), 29);
    EXPECT_EQ(wrapped.first().civilIso(), QStringLiteral("2024-02-01"));
}

TEST(CalculatorDate, RefusesWhatSixtyFourBitsCannotHold)
{
    // Six-digit years parse, but the microsecond count only reaches about ±292,000
    // years: beyond, the value is refused instead of wrapping to another date.
    const CalculatorDate first = CalculatorDate::parse(u"-099999-01-01");
    const CalculatorDate last = CalculatorDate::parse(u"+099999-12-31");
    EXPECT_EQ(first.civilIso(), QStringLiteral("-099999-01-01"));
    EXPECT_EQ(last.civilIso(), QStringLiteral("+099999-12-31"));
    EXPECT_EQ(CalculatorDate(99999, 12, 31, 23, 59, 59, 999, 999).toIso8601String(),
              QStringLiteral("+099999-12-31T23:59:59.999999Z"));

    // Both entry points must agree: tryParse gives an empty optional where parse throws.
    for (const char16_t *text : {u"+300000-01-01", u"-300000-01-01", u"+999999-12-31", u"-999999-01-01"}) {
        EXPECT_FALSE(CalculatorDate::tryParse(text).has_value()) << QString::fromUtf16(text).toStdString();
        EXPECT_THROW(CalculatorDate::parse(text), CalculatorDateFormatError);
    }
    // True only if the call throws a FormatError with the message for an out-of-range result,
    // which differs from the parser's "Invalid calculator date". Other exception types pass
    // through and fail the test.
    const auto refused = [](auto make) {
        try {
            make();
        } catch (const FormatError &e) {
            return e.message() == u"Invalid calculation date";
        }
        return false;
    };
    EXPECT_TRUE(refused([] { CalculatorDate(300000, 1, 1); }));
    EXPECT_TRUE(refused([] { CalculatorDate(-300000, 1, 1); }));
    // The count for 2024 is already positive, so adding INT64_MAX would overflow; the sum has to
    // be checked before it is formed.
    EXPECT_TRUE(refused([] { CalculatorDate(2024, 1, 1).add(std::chrono::microseconds(INT64_MAX)); }));
    EXPECT_TRUE(refused([] { CalculatorDate::fromMicrosecondsSinceEpoch(INT64_MIN); }));
    // The count for year -1000 is negative, so taking INT64_MAX away goes below the 64-bit
    // minimum.
    EXPECT_TRUE(refused([] { CalculatorDate(-1000, 1, 1).subtract(std::chrono::microseconds(INT64_MAX)); }));
    // A day count past the range through the day field alone.
    EXPECT_TRUE(refused([] { CalculatorDate(2024, 1, 2147483647); }));

    // The edges themselves hold, and decode on their calendars.
    const CalculatorDate top = CalculatorDate::fromMicrosecondsSinceEpoch(CalculatorDate::maxMicroseconds);
    const CalculatorDate bottom = CalculatorDate::fromMicrosecondsSinceEpoch(CalculatorDate::minMicroseconds);
    EXPECT_GT(top.year(), 290000);
    EXPECT_LT(bottom.year(), -290000); // Julian years are longer
    // Only the date is compared here, so the top value may carry a time of day. The bottom is
    // compared whole, which requires the lowest count to be a midnight.
    EXPECT_EQ(CalculatorDate(top.year(), top.month(), top.day()).civilIso(), top.civilIso());
    EXPECT_EQ(CalculatorDate(bottom.year(), bottom.month(), bottom.day()), bottom);
}

TEST(CalculatorDate, EqualityAndHashFollowTheInstant)
{
    const CalculatorDate a(2024, 5, 6, 7, 8, 9, 10, 11);
    const CalculatorDate b = CalculatorDate::fromMicrosecondsSinceEpoch(a.microsecondsSinceEpoch());
    const CalculatorDate c = CalculatorDate::parse(u"2024-05-06T07:08:09.010011Z");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a.hashCode(), c.hashCode());
    EXPECT_EQ(qHash(a), qHash(c));
    EXPECT_EQ(a, a.instant());
    EXPECT_NE(a, a.add(std::chrono::microseconds(1)));
    // The three values were made in different ways but share one count, so the set keeps one.
    EXPECT_EQ(QSet<CalculatorDate>({a, b, c}).size(), 1);
    const qint64 v = a.microsecondsSinceEpoch();
    // The hash folds the high bits down and keeps 30 bits, so it is never negative.
    EXPECT_EQ(a.hashCode(), int((v ^ (v >> 30)) & 0x3FFFFFFF));
    EXPECT_TRUE(a.isBefore(a.add(hours(1))));
    EXPECT_EQ(a.add(hours(1)).difference(a), hours(1));
    EXPECT_EQ(a.compareTo(a.subtract(hours(1))), 1);
    EXPECT_EQ(a.timeZoneOffset().count(), 0);
}

} // namespace
