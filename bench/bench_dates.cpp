/*
 * Times zone offset lookups and conversions between civil time and instants in one zone with
 * daylight saving time. The cases differ in the year they ask about and in whether the zone is
 * looked up by name on each pass or once before the loop.
 */
#include "shared/utils/calendar_dates.h"

#include <benchmark/benchmark.h>

namespace {

const QString kZone = QStringLiteral("America/New_York");
constexpr qint64 k2024 = 1704067200; // 2024-01-01T00:00:00Z
constexpr qint64 k2150 = 5680281600; // 2150-01-01T00:00:00Z

// Steps through a year in strides that land on every hour and day of it.
qint64 stride(qint64 i) { return (i * 7919 * 60) % (366 * 86400); }

void offsetListed(benchmark::State &state)
{
    const TimeZone &zone = CalendarDates::zone(kZone);
    qint64 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(zone.offsetAt(Instant::fromSeconds(k2024 + stride(++i))));
}
BENCHMARK(offsetListed);

// The strides span 366 days but 2150 has 365, so the last of them fall on 1 January 2151.
void offsetByRule(benchmark::State &state)
{
    const TimeZone &zone = CalendarDates::zone(kZone);
    qint64 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(zone.offsetAt(Instant::fromSeconds(k2150 + stride(++i))));
}
BENCHMARK(offsetByRule);

// 37 and 1440 share no factor, so the passes reach every minute of the day: pass 1 asks for 00:37
// on 2 January, pass 39 for 00:03 on 9 February.
void fromCivilByName(benchmark::State &state, qint64 year)
{
    CalendarDates::zone(kZone); // cached before timing
    const CivilDate first{int(year), 1, 1};
    qint64 i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(CalendarDates::fromCivil(first.addDays(i % 365), int(i * 37 % 1440), kZone));
    }
}
BENCHMARK_CAPTURE(fromCivilByName, listed2024, 2024);
BENCHMARK_CAPTURE(fromCivilByName, rule2150, 2150);

// Walks the same days and minutes as listed2024, so the difference between the two is the cost of
// passing the zone by name.
void fromCivilInZone(benchmark::State &state)
{
    const TimeZone &zone = CalendarDates::zone(kZone);
    const CivilDate first{2024, 1, 1};
    qint64 i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(CalendarDates::fromCivil(first.addDays(i % 365), int(i * 37 % 1440), zone));
    }
}
BENCHMARK(fromCivilInZone);

void zonedFields(benchmark::State &state)
{
    const TimeZone &zone = CalendarDates::zone(kZone);
    qint64 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZonedDateTime(Instant::fromSeconds(k2024 + stride(++i)), zone).hour());
}
BENCHMARK(zonedFields);

} // namespace

BENCHMARK_MAIN();
