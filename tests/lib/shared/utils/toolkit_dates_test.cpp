/*
 * Checks calendar dates, the reader of ISO 8601 text and the writers of UTC text, against fixed
 * values and against each other. Dates go to day numbers counted from 1970-01-01 and back; text is
 * read to an Instant, and an Instant is written back to text. The edge test joins both halves: it
 * splits a count of microseconds into a day number and a time of day, the form writeUtc takes, and
 * holds the result against the text expected of formatUtc.
 */
#include "shared/utils/civil_date.h"
#include "shared/utils/iso8601.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(CivilDate, ParseIsStrict)
{
    struct Case {
        const char *text;
        bool valid;
    };
    for (const Case &c : std::vector<Case>{{"2024-02-29", true}, {"2023-02-29", false}, {"2023-13-01", false},
                                           {"2023-00-10", false}, {"2023-1-10", false}, {"2023-01-10T00", false},
                                           {"0000-01-01", true}, {"9999-12-31", true}, {"2023/01/10", false}}) {
        EXPECT_EQ(CivilDate::parse(QString::fromLatin1(c.text)).has_value(), c.valid) << c.text;
    }
    EXPECT_EQ(CivilDate::parse(u"2024-02-29")->toString(), QStringLiteral("2024-02-29"));
}

TEST(CivilDate, DayNumbersAndArithmetic)
{
    EXPECT_EQ((CivilDate{1970, 1, 1}.dayNumber()), 0);
    EXPECT_EQ((CivilDate{1969, 12, 31}.dayNumber()), -1);
    // Thirty years of 365 days give 10950, the seven leap days from 1972 to 1996 make that 10957
    // for 1 January 2000, and 31 + 29 days more reach 11017. The sum is right only if 2000 itself
    // is a leap year.
    EXPECT_EQ((CivilDate{2000, 3, 1}.dayNumber()), 11017);
    // The range runs from about year -220 to year 10183, so the round trip also covers years below
    // zero and beyond four digits.
    for (qint64 n = -800000; n <= 3000000; n += 997)
        EXPECT_EQ(CivilDate::fromDayNumber(n).dayNumber(), n);
    // When the target month lacks the day, addMonths takes that month's last day instead of
    // running over into the next: 31 January becomes 29 February in 2024, and 31 March less
    // thirteen months becomes 28 February 2023.
    EXPECT_EQ((CivilDate{2024, 1, 31}.addMonths(1)), (CivilDate{2024, 2, 29}));
    EXPECT_EQ((CivilDate{2024, 3, 31}.addMonths(-13)), (CivilDate{2023, 2, 28}));
    EXPECT_EQ((CivilDate{2024, 12, 31}.addDays(1)), (CivilDate{2025, 1, 1}));
    EXPECT_EQ((CivilDate{2024, 12, 15}.weekday()), 7); // Sunday
    EXPECT_EQ((CivilDate{1970, 1, 1}.weekday()), 4);   // Thursday
    EXPECT_EQ((CivilDate{-1, 3, 1}.toString()), QStringLiteral("-000001-03-01"));
}

TEST(Iso8601, Reader)
{
    struct Case {
        const char *text;
        std::optional<qint64> millis; // as an instant (UTC when no offset)
    };
    const std::vector<Case> cases = {
        {"2024-03-10T07:30:00.000Z", 1710055800000},
        {"2024-03-10T07:30:00Z", 1710055800000},
        {"2024-03-10T16:30:00+09:00", 1710055800000},
        {"2024-03-10T16:30:00+0900", 1710055800000},
        {"2024-03-10T02:30:00-05", 1710055800000},
        {"2024-03-10 07:30", 1710055800000},
        {"20240310T073000Z", 1710055800000},
        {"2024-03-10T07:30:00.123456789Z", 1710055800123},
        {"2024-03-10", 1710028800000},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2024-03-10T24:00:00Z", std::nullopt},
        // The stored form is read by a reader of its own: the same checks apply.
        {"2024-02-29T23:59:59.999Z", 1709251199999},
        {"2023-02-29T00:00:00.000Z", std::nullopt},
        {"2024-03-10T24:00:00.000Z", std::nullopt},
        {"2024-03-10T07:60:00.000Z", std::nullopt},
        {"2024-03-10T07:30:0x.000Z", std::nullopt},
        {" 2024-03-10T07:30:00.000Z", 1710055800000},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2024-03-10T07:30:00+09:", std::nullopt},
        {"2024-03-10T07:30:00.Z", std::nullopt},
        {"2024-03-10T07:", std::nullopt},
        {"2024-03-10Tx", std::nullopt},
        {"", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = iso8601::parseInstant(QString::fromLatin1(c.text));
        // This has to be an ASSERT: it ends the test when one side is empty, so a value in got
        // means c.millis holds one too and can be dereferenced below.
        ASSERT_EQ(got.has_value(), c.millis.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->millis(), *c.millis) << c.text;
        }
    }
    // Text without an offset leaves offsetSeconds empty rather than zero, so a caller can tell it
    // from text ending in Z. The fraction is scaled by its place, not read as a count: .5 is
    // 500000 microseconds.
    const auto parts = iso8601::parse(u"2024-03-10T07:30:00.5");
    ASSERT_TRUE(parts);
    EXPECT_FALSE(parts->offsetSeconds.has_value());
    EXPECT_EQ(parts->microsecond, 500000);
}

TEST(Iso8601, WriterUsesMillisecondsAndZ)
{
    EXPECT_EQ(iso8601::formatUtc(Instant::fromMillis(1710055800123)), QStringLiteral("2024-03-10T07:30:00.123Z"));
    EXPECT_EQ(iso8601::formatUtc(Instant::fromMillis(-1)), QStringLiteral("1969-12-31T23:59:59.999Z"));
    EXPECT_EQ(iso8601::formatUtc(Instant()), QStringLiteral("1970-01-01T00:00:00.000Z"));
    for (qint64 ms : {0LL, 1LL, -86400001LL, 253402300799999LL, 951782400000LL}) {
        const Instant t = Instant::fromMillis(ms);
        EXPECT_EQ(iso8601::parseInstant(iso8601::formatUtc(t)), t) << ms;
    }
}

// The edges of the writers: the four-digit years and beyond, the ends of a
// second, instants before 1970, and the fast writer agreeing with formatUtc.
TEST(Iso8601, WriterEdges)
{
    struct Case {
        qint64 micros;
        const char *utc;    // formatUtc
        const char *exact;  // formatUtcMicros
    };
    const std::vector<Case> cases = {
        {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000Z"},
        {1, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000001Z"},
        {999000, "1970-01-01T00:00:00.999Z", "1970-01-01T00:00:00.999Z"},
        {-1, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999999Z"},
        {-1000, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
        {-86400000001, "1969-12-30T23:59:59.999Z", "1969-12-30T23:59:59.999999Z"},
        {1710055800123456, "2024-03-10T07:30:00.123Z", "2024-03-10T07:30:00.123456Z"},
        {-62135596800000000, "0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00.000Z"},
        {-62167219200000000, "0000-01-01T00:00:00.000Z", "0000-01-01T00:00:00.000Z"},
        {-62167219200000001, "-000001-12-31T23:59:59.999Z", "-000001-12-31T23:59:59.999999Z"},
        {253402300799999000, "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
        {253402300799999999, "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999999Z"},
        {253402300800000000, "+010000-01-01T00:00:00.000Z", "+010000-01-01T00:00:00.000Z"},
    };
    constexpr qint64 kDay = 86400LL * 1000000;
    for (const Case &c : cases) {
        const Instant t = Instant::fromMicros(c.micros);
        EXPECT_EQ(iso8601::formatUtc(t), QLatin1String(c.utc)) << c.micros;
        EXPECT_EQ(iso8601::formatUtcMicros(t), QLatin1String(c.exact)) << c.micros;
        // Division must round down, not towards zero. For -1 microsecond the day is -1 and the
        // time left is 86399999999, the last microsecond of 1969-12-31; rounding towards zero
        // would give day 0 and a negative time of day.
        const qint64 day = Instant::floorDiv(c.micros, kDay);
        char16_t fast[iso8601::kUtcTextLength];
        const bool written = iso8601::writeUtc(fast, CivilDate::fromDayNumber(day), c.micros - day * kDay);
        // The fast writer has room for one fixed length, that of a four-digit year. Longer forms
        // such as +010000-01-01 must make it return false, and the buffer, which has no
        // terminator, is read only after a true.
        EXPECT_EQ(written, std::strlen(c.utc) == size_t(iso8601::kUtcTextLength)) << c.micros;
        if (written)
            EXPECT_EQ(QStringView(fast, iso8601::kUtcTextLength), QLatin1String(c.utc)) << c.micros;
    }
}

} // namespace
