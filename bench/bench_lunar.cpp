// Per-day costs of the labels the calendar views ask for every painted day.
#include "shared/services/time/holiday_service.h"
#include "shared/utils/lunar_calendar.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Returns `count` dates, each 37 days after the one before, starting at `from` itself; a count of
// zero gives an empty list, which the callers' modulo could not take.
std::vector<CivilDate> days(CivilDate from, int count)
{
    std::vector<CivilDate> out;
    for (int i = 0; i < count; ++i)
        out.push_back(from.addDays(i * 37)); // spread over decades
    return out;
}

void BM_LunarLabel(benchmark::State &state)
{
    // The last date is 1899 × 37 = 70,263 days on, in May 2093.
    const auto dates = days({1901, 1, 1}, 1900);
    std::size_t i = 0;
    for (auto _ : state) {
        // Taking the address hands over the returned reference, so no copy of the label is timed.
        benchmark::DoNotOptimize(&HolidayService::lunarLabel(dates[i]));
        // Wraps to the first date, so runs beyond 1,900 iterations ask for the same dates again.
        i = (i + 1) % dates.size();
    }
}
BENCHMARK(BM_LunarLabel);

void BM_JapaneseHoliday(benchmark::State &state)
{
    // 979 steps of 37 days end on 2099-03-05.
    const auto dates = days({2000, 1, 1}, 980);
    std::size_t i = 0;
    for (auto _ : state) {
        auto name = HolidayService::japanese(dates[i]);
        benchmark::DoNotOptimize(name);
        i = (i + 1) % dates.size();
    }
}
BENCHMARK(BM_JapaneseHoliday);

// A month grid of consecutive days, as a view paints it.
void BM_LunarLabelMonthGrid(benchmark::State &state)
{
    // A Monday; six weeks from it run to 2024-03-10, across the leap day.
    const auto start = CivilDate{2024, 1, 29};
    for (auto _ : state)
        for (int i = 0; i < 42; ++i)
            benchmark::DoNotOptimize(&HolidayService::lunarLabel(start.addDays(i)));
    // Time is reported per grid of 42 days, the item rate per day.
    state.SetItemsProcessed(state.iterations() * 42);
}
BENCHMARK(BM_LunarLabelMonthGrid);

void BM_SolarTerm(benchmark::State &state)
{
    const auto dates = days({1901, 1, 1}, 1900);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LunarCalendar::solarTerm(dates[i]));
        i = (i + 1) % dates.size();
    }
}
BENCHMARK(BM_SolarTerm);

// Outside the table: consecutive days (the span cache hits), and far-apart days.
void BM_LunarComputedConsecutive(benchmark::State &state)
{
    CivilDate d{1500, 1, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(LunarCalendar::fromCivil(d));
        // 1600-01-01 is still converted before the walk restarts at 1500.
        d = d.year < 1600 ? d.addDays(1) : CivilDate{1500, 1, 1};
    }
}
BENCHMARK(BM_LunarComputedConsecutive);

void BM_LunarComputedScattered(benchmark::State &state)
{
    // Reaches March 3101 before wrapping.
    const auto dates = days({3000, 1, 1}, 1000);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LunarCalendar::fromCivil(dates[i]));
        i = (i + 1) % dates.size();
    }
}
BENCHMARK(BM_LunarComputedScattered);

} // namespace

BENCHMARK_MAIN();
