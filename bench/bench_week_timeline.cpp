// The week timeline over the 10,000-event workspace, desktop, 1280 x 720, on
// the workspace's busiest week (the week of 2025 whose seven days hold the
// most occurrences; the benchmark fails when it holds fewer than
// bench_week::kBusiest, or its timeline places fewer than kTimelineBlocks timed
// blocks).
//
// Repaint: the shown timeline drawn again whole into the window's backing
// store (header row, all-day row, the painted grid, hour labels and every
// block in view), from the request to the drawn frame.
// FirstBuild: a new week screen in grid mode shown on the busiest week: its
// events queried, the three pages' timelines built, laid out and drawn, from
// the constructor to the drawn frame.
// PinchStep: one update of a running pinch (the height changes by 2 to 6 %),
// the timeline's new geometry and the jump that keeps the fingers' minute,
// to the drawn frame.

#include "bench_week_world.h"
#include "shared/presentation/calendar/week/week_timeline.h"

#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

// Its timed blocks, all-day events and those the settings hide left out.
constexpr size_t kTimelineBlocks = 150;

using TimelineBenchWorld = bench_week::World;

// The shared host in grid mode, with the shown page's timeline.
struct TimelineBenchHost : bench_week::Host {
    TimelineBenchHost() : bench_week::Host("grid") {}
    WeekTimeline *timeline() const { return screen ? screen->timeline(1) : nullptr; }
};

// The frame showed the busiest week's timeline with its blocks.
bool checked(benchmark::State &state, const TimelineBenchHost &host, qint64 paintNs)
{
    const TimelineBenchWorld &world = TimelineBenchWorld::instance();
    WeekTimeline *timeline = host.timeline();
    if (paintNs == 0) {
        state.SkipWithError("no frame was drawn");
        return false;
    }
    if (!timeline || timeline->config().dates.value(0) != world.busiest) {
        state.SkipWithError("the frame shows no timeline of the busiest week");
        return false;
    }
    if (world.busiestOccurrences < bench_week::kBusiest || timeline->blocks().size() < kTimelineBlocks) {
        state.SkipWithError("the busiest week holds fewer occurrences or blocks than expected");
        return false;
    }
    return true;
}

void report(benchmark::State &state, qint64 paintNs, const TimelineBenchHost &host)
{
    const double n = double(state.iterations());
    state.counters["paint_ms"] = double(paintNs) / n / 1e6;
    state.counters["blocks"] = host.timeline() ? double(host.timeline()->blocks().size()) : 0;
    state.counters["events/week"] = double(TimelineBenchWorld::instance().busiestOccurrences);
}

void BM_WeekTimelineRepaint(benchmark::State &state)
{
    TimelineBenchHost host;
    host.open();
    bench_frames::runToFrame();
    // The working day in view, as the timeline opens on a remembered minute.
    host.timeline()->scrollView()->verticalScrollBar()->setValue(8 * 40);
    bench_frames::runToFrame();
    qint64 paint = 0;
    for (auto _ : state) {
        host.window.paintNs = 0;
        host.timeline()->update();
        bench_frames::stepToFrame();
        paint += host.window.paintNs;
        if (!checked(state, host, host.window.paintNs))
            return;
    }
    report(state, paint, host);
}

void BM_WeekTimelineFirstBuild(benchmark::State &state)
{
    qint64 paint = 0;
    std::unique_ptr<TimelineBenchHost> last;
    for (auto _ : state) {
        state.PauseTiming();
        last.reset();
        bench_frames::turn();
        auto host = std::make_unique<TimelineBenchHost>();
        state.ResumeTiming();
        host->open();
        bench_frames::stepToFrame();
        state.PauseTiming();
        paint += host->window.paintNs;
        if (!checked(state, *host, host->window.paintNs))
            return;
        last = std::move(host);
        state.ResumeTiming();
    }
    if (last)
        report(state, paint, *last);
}

void BM_WeekTimelinePinchStep(benchmark::State &state)
{
    TimelineBenchHost host;
    host.open();
    bench_frames::runToFrame();
    WeekTimeline *timeline = host.timeline();
    const QPoint fingers = timeline->scrollBox()->mapTo(&host.window, timeline->scrollBox()->rect().center());
    // Between 40 and 48 an hour and back, 2 to 6 % a step.
    const double scales[] = {1.04, 1.1, 1.2, 1.14, 1.06};
    qint64 paint = 0;
    int step = 0;
    double before = timeline->hourHeight();
    timeline->startScale(fingers);
    for (auto _ : state) {
        host.window.paintNs = 0;
        timeline->updateScale(scales[step++ % 5], fingers, 2);
        bench_frames::stepToFrame();
        paint += host.window.paintNs;
        if (timeline->hourHeight() == before) {
            state.SkipWithError("the step changed no height");
            return;
        }
        before = timeline->hourHeight();
        if (!checked(state, host, host.window.paintNs))
            return;
    }
    timeline->finishScale();
    report(state, paint, host);
}

} // namespace

BENCHMARK(BM_WeekTimelineRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekTimelineFirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekTimelinePinchStep)->Unit(benchmark::kMillisecond);
