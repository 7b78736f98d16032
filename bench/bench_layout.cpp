// The layout rules the calendar grids run on every rebuild and drag move.
//
// weekRow: one week row of event bars (7 days, the default budget of three
// rows) over every occurrence of one week of the benchmark workspace, about
// 230: its series expanded over the week as stored, each occurrence sharing its
// series' record (completed days included), and the single events that touch
// the week. Fails when the week holds fewer than the workspace placed there.
// "HidingCompleted" leaves completed events out, which asks every day of every
// event for its completion.
// dayTimeline: one day of 200 timed events of 15 minutes to 2 hours, starting
// all over the day, so that clusters of many columns form.

#include "bench_workspace_generator.h"
#include "shared/models/app_settings.h"
#include "shared/models/calendar_event_codec.h"
#include "shared/services/layout/day_timeline_layout.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <benchmark/benchmark.h>

namespace {

const QString kZone = QStringLiteral("Asia/Tokyo");
// Monday 2025-06-30 to Sunday 2025-07-06.
const CivilDate kWeekStart{2025, 6, 30};

QList<CivilDate> weekDates()
{
    QList<CivilDate> dates;
    for (int i = 0; i < 7; ++i)
        dates << kWeekStart.addDays(i);
    return dates;
}

AppSettings settings(bool showCompleted)
{
    return AppSettings::defaults().copyWith(Json{{"timezone", kZone.toStdString()}, {"showCompleted", showCompleted}});
}

void weekRow(benchmark::State &state, bool showCompleted)
{
    static const std::vector<CalendarEvent> events = bench_workspace::weekOccurrences(kWeekStart, kZone);
    const QList<CivilDate> dates = weekDates();
    const AppSettings s = settings(showCompleted);
    if (!bench_workspace::checkOccurrences(
            state, qint64(events.size()), bench_workspace::standard().occurrencesIn(kWeekStart, kWeekStart.addDays(7)),
            7 * bench_workspace::kMinimumPerDay, "the week of 2025-06-30"))
        return;
    std::size_t segments = 0;
    for (auto _ : state) {
        const MonthWeekLayout layout = MonthCalendarLayout::week(dates, events, s, false);
        segments = layout.segments.size();
        benchmark::DoNotOptimize(layout);
    }
    state.counters["occurrences"] = double(events.size());
    state.counters["segments"] = double(segments);
}
void weekRowShowingCompleted(benchmark::State &s) { weekRow(s, true); }
void weekRowHidingCompleted(benchmark::State &s) { weekRow(s, false); }
BENCHMARK(weekRowShowingCompleted)->Unit(benchmark::kMicrosecond);
BENCHMARK(weekRowHidingCompleted)->Unit(benchmark::kMicrosecond);

std::vector<CalendarEvent> dayEvents()
{
    const Instant midnight = CalendarDates::fromCivil(CivilDate{2025, 7, 2}, 0, kZone);
    std::vector<CalendarEvent> out;
    const std::vector<CalendarEvent> &stored = bench_workspace::events();
    for (int i = 0; i < 200; ++i) {
        const Instant start = midnight.plusSeconds(qint64((i * 397) % 1380) * 60);
        const Instant end = start.plusSeconds(qint64(15 + (i * 53) % 106) * 60);
        out.push_back(
            stored[stored.size() - 1 - std::size_t(i)].copyWith({.start = iso8601::formatUtc(start), .end = iso8601::formatUtc(end)}));
    }
    return out;
}

void dayTimeline(benchmark::State &state)
{
    static const std::vector<CalendarEvent> events = dayEvents();
    std::size_t columns = 0;
    for (auto _ : state) {
        const DayTimelineLayout layout = DayTimelineLayout::build(CivilDate{2025, 7, 2}, events, kZone);
        columns = 0;
        for (const DayTimelineEventLayout &e : layout.timed)
            columns = std::max(columns, std::size_t(e.columnCount));
        benchmark::DoNotOptimize(layout);
    }
    state.counters["events"] = double(events.size());
    state.counters["widestCluster"] = double(columns);
}
BENCHMARK(dayTimeline)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
