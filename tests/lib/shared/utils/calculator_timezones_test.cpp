/*
 * Checks the table of zones whose local mean time ended at a known instant, and the repair that
 * uses it. Where a zone's data has only a placeholder as its first transition,
 * restoreInitialTransition gives a zone with the real instant from the table; otherwise it returns
 * its argument. Results are references, so the tests compare addresses to tell a repaired zone
 * from an untouched one.
 */
#include "shared/utils/calculator_timezones.h"
#include "shared/utils/tz_database.h"

#include <gtest/gtest.h>

namespace {

TEST(CalculatorTimezones, FirstTransitionRows)
{
    struct Row {
        const char *id;
        qint64 seconds;
        // Offsets in seconds east of UTC, before and after the transition.
        qint32 lmt, next;
    };
    // Aliases have rows of their own, so Iceland is found as well as Abidjan. Adak's two offsets
    // differ by 86400, so its clock keeps the time of day but changes the date. Monrovia's are
    // equal, so a row need not change the offset.
    const Row rows[] = {
        {"Africa/Abidjan", -1830383032, -968, 0}, {"Africa/Accra", -1830383032, -968, 0},
        {"Iceland", -1830383032, -968, 0}, {"Africa/Addis_Ababa", -1946168836, 8836, 9000},
        {"Africa/Nairobi", -1946168836, 8836, 9000}, {"Indian/Mayotte", -1946168836, 8836, 9000},
        {"Africa/Algiers", -2486592732, 732, 561}, {"America/Adak", -3225223727, 44002, -42398},
        {"US/Aleutian", -3225223727, 44002, -42398}, {"Africa/Monrovia", -2776979812, -2588, -2588},
    };
    for (const Row &r : rows) {
        const auto t = CalculatorTimezones::initialTransition(QString::fromLatin1(r.id));
        ASSERT_TRUE(t.has_value()) << r.id;
        EXPECT_EQ(t->seconds, r.seconds) << r.id;
        EXPECT_EQ(t->lmtOffset, r.lmt) << r.id;
        EXPECT_EQ(t->nextOffset, r.next) << r.id;
    }
    EXPECT_FALSE(CalculatorTimezones::initialTransition(QStringLiteral("Etc/UTC")).has_value());
    EXPECT_FALSE(CalculatorTimezones::initialTransition(QStringLiteral("Mars/Olympus")).has_value());
}

const TimeZoneOffset lmt{-968, false, QStringLiteral("LMT")};
const TimeZoneOffset gmt{0, false, QStringLiteral("GMT")};

// Each index picks the record in force from the transition at the same position; the times before
// the first one use record 0.
TimeZone zone(const char *name, std::vector<qint64> times, std::vector<int> indexes, std::vector<TimeZoneOffset> records)
{
    auto z = TimeZone::fromTransitions(QString::fromLatin1(name), std::move(times), std::move(indexes), std::move(records));
    EXPECT_TRUE(z.has_value());
    return *z;
}

TEST(CalculatorTimezones, RestoresADroppedLocalMeanTime)
{
    const TimeZone abidjan = zone("Africa/Abidjan", {CalculatorTimezones::placeholderSeconds}, {1}, {lmt, gmt});
    EXPECT_EQ(abidjan.offsetAtSeconds(-3000000000), 0); // local mean time lost
    const TimeZone &restored = CalculatorTimezones::restoreInitialTransition(abidjan);
    EXPECT_NE(&restored, &abidjan);
    // 1912-01-01T00:16:08Z
    EXPECT_EQ(restored.offsetAtSeconds(-1830383033), -968);
    // The new offset holds from the transition second itself; the second before still has -968.
    EXPECT_EQ(restored.offsetAtSeconds(-1830383032), 0);
    EXPECT_EQ(restored.offsetAtSeconds(-3000000000), -968);
    EXPECT_EQ(restored.name(), abidjan.name());
    EXPECT_EQ(&CalculatorTimezones::restoreInitialTransition(abidjan), &restored); // kept
    // The same data in another object shares the result.
    const TimeZone again = zone("Africa/Abidjan", {CalculatorTimezones::placeholderSeconds}, {1}, {lmt, gmt});
    EXPECT_EQ(&CalculatorTimezones::restoreInitialTransition(again), &restored);
}

TEST(CalculatorTimezones, LeavesOtherZonesAlone)
{
    const qint64 p = CalculatorTimezones::placeholderSeconds;
    // The placeholder and both offsets must match the row before anything is replaced. In the
    // fifth case -1900000000 lies before the row's -1830383032, so moving the placeholder there
    // would put the transitions out of order.
    const TimeZone cases[] = {
        zone("Mars/Olympus", {p}, {1}, {lmt, gmt}), // no row
        zone("Africa/Abidjan", {-1830383032}, {1}, {lmt, gmt}), // already a real transition
        zone("Africa/Abidjan", {p}, {1}, {TimeZoneOffset{-900, false, QStringLiteral("LMT")}, gmt}), // other LMT
        zone("Africa/Abidjan", {p}, {1}, {lmt, TimeZoneOffset{3600, false, QStringLiteral("X")}}), // other next offset
        zone("Africa/Abidjan", {p, -1900000000}, {1, 1}, {lmt, gmt}), // a second transition before the end of LMT
        zone("Africa/Abidjan", {}, {}, {gmt}), // no transitions
    };
    for (const TimeZone &z : cases)
        EXPECT_EQ(&CalculatorTimezones::restoreInitialTransition(z), &z) << z.name().toStdString();
}

TEST(CalculatorTimezones, SystemZonesKeepTheirOwnHistory)
{
    for (const char *name : {"Africa/Abidjan", "America/Adak", "Asia/Tokyo", "Africa/Addis_Ababa"}) {
        const TimeZone *z = TimeZoneDatabase::instance().find(QString::fromLatin1(name));
        ASSERT_NE(z, nullptr) << name;
        // These zones come from the system's data with no placeholder to replace, so the same
        // object must come back.
        EXPECT_EQ(&CalculatorTimezones::restoreInitialTransition(*z), z) << name;
    }
    const TimeZone *abidjan = TimeZoneDatabase::instance().find(QStringLiteral("Africa/Abidjan"));
    // Last second of local mean time, read from the database itself.
    EXPECT_EQ(abidjan->offsetAtSeconds(-1830383033), -968);
}

} // namespace
