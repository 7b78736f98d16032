/*
 * Pins down the time text and GMT offset label that a TimezoneClock gives per zone at one fixed
 * instant. Labels are first built from bare minute counts, then values are looked up by zone name,
 * including names that are no zone. The last test puts two clocks either side of a New York offset
 * change, since a clock stays at the instant it was made with.
 */
#include "shared/services/time/timezone_clock.h"

#include "shared/utils/iso8601.h"

#include <gtest/gtest.h>

namespace {

// Dereferences the parse result unchecked, so pass only valid ISO texts.
Instant clockInstant(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

} // namespace

TEST(TimezoneClock, OffsetLabelsOfRowsAndSummaries)
{
    struct Case {
        int minutes;
        const char *row;
        const char *summary;
    };
    // A row label drops zero minutes (540 is "GMT+9") while a summary keeps them ("GMT+9:00"). The
    // sign survives a zero hour: -17 gives "GMT-0:17".
    const Case cases[] = {
        {540, "GMT+9", "GMT+9:00"},   {330, "GMT+5:30", "GMT+5:30"}, {-210, "GMT-3:30", "GMT-3:30"},
        {0, "GMT+0", "GMT+0:00"},     {345, "GMT+5:45", "GMT+5:45"}, {-600, "GMT-10", "GMT-10:00"},
        {765, "GMT+12:45", "GMT+12:45"}, {-17, "GMT-0:17", "GMT-0:17"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TimezoneClock::offsetLabel(c.minutes), QLatin1String(c.row)) << c.minutes;
        EXPECT_EQ(TimezoneClock::offsetLabel(c.minutes, true), QLatin1String(c.summary)) << c.minutes;
    }
}

TEST(TimezoneClock, ValuesAtTheClocksInstant)
{
    const TimezoneClock clock(clockInstant("2025-03-01T05:07:30Z"), QStringLiteral("en"), false);
    // 05:07:30 plus 5:30 is 10:37:30; the seconds are cut off, not rounded.
    EXPECT_EQ(clock.value(QStringLiteral("Asia/Kolkata")), (TimezoneClockValue{QStringLiteral("10:37 AM"), QStringLiteral("GMT+5:30")}));
    EXPECT_EQ(clock.value(QStringLiteral("America/St_Johns")).offset, QStringLiteral("GMT-3:30"));
    EXPECT_EQ(clock.value(QStringLiteral("UTC")), (TimezoneClockValue{QStringLiteral("5:07 AM"), QStringLiteral("GMT+0")}));
    // Unknown zones, and names that are no zone at all, show nothing.
    EXPECT_EQ(clock.value(QStringLiteral("Mars/Olympus_Mons")), TimezoneClockValue{});
    EXPECT_EQ(clock.value(QStringLiteral("../etc/passwd")), TimezoneClockValue{});
    // An empty optional tells an unknown zone from one whose offset is 0.
    EXPECT_FALSE(TimezoneClock::offsetMinutes(QStringLiteral("Mars/Olympus_Mons"), clock.instant()));

    const TimezoneClock h24(clockInstant("2025-03-01T05:07:30Z"), QStringLiteral("ja"), true);
    EXPECT_EQ(h24.value(QStringLiteral("Asia/Tokyo")).time, QStringLiteral("14:07"));
    // The value is worked out once and kept for the clock's life.
    EXPECT_EQ(&h24.value(QStringLiteral("Asia/Tokyo")), &h24.value(QStringLiteral("Asia/Tokyo")));
}

TEST(TimezoneClock, SummerTimeChangesTheOffsetOfTheNextClock)
{
    // New York springs forward at 2025-03-09T07:00Z.
    const QString zone = QStringLiteral("America/New_York");
    const TimezoneClock before(clockInstant("2025-03-09T06:59:00Z"), QStringLiteral("en"), true);
    const TimezoneClock after(clockInstant("2025-03-09T07:00:00Z"), QStringLiteral("en"), true);
    // 06:59Z less five hours is 01:59; one minute later, less four, it is 03:00.
    EXPECT_EQ(before.value(zone), (TimezoneClockValue{QStringLiteral("01:59"), QStringLiteral("GMT-5")}));
    EXPECT_EQ(after.value(zone), (TimezoneClockValue{QStringLiteral("03:00"), QStringLiteral("GMT-4")}));
}
