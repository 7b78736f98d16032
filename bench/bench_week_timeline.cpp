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
// DragMove: one mouse move of a block's card dragged over the busiest week:
// the drag's image moved, the shared drag's new position, the screen's edge
// test, the snap of the held card, the new quarter hour and its drop-time
// label, to the drawn frame. Every move reaches another quarter
// hour. DragMoveWithinQuarter: moves that stay inside one quarter hour; it
// fails when any of them builds the screen, the timeline or its hover again.

#include "bench_week_world.h"
#include "shared/presentation/calendar/week/week_timeline.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/overlay.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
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

// The shown timeline is the busiest week's with its blocks.
bool holdsBusiestWeek(benchmark::State &state, const TimelineBenchHost &host)
{
    const TimelineBenchWorld &world = TimelineBenchWorld::instance();
    WeekTimeline *timeline = host.timeline();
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

// The frame showed the busiest week's timeline with its blocks.
bool checked(benchmark::State &state, const TimelineBenchHost &host, qint64 paintNs)
{
    if (paintNs == 0) {
        state.SkipWithError("no frame was drawn");
        return false;
    }
    return holdsBusiestWeek(state, host);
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

// A mouse drag of one of the busiest week's blocks, as the user makes it:
// the block's card picked up and held over Thursday's working hours.
struct DragBench {
    TimelineBenchHost host;
    WeekTimeline *timeline = nullptr;
    QWindow *handle = nullptr;
    QPoint base;
    double quarter = 0;

    ~DragBench()
    {
        if (handle)
            QTest::mouseRelease(handle, Qt::LeftButton, {}, base);
        bench_frames::settle();
    }

    bool start(benchmark::State &state)
    {
        // As the application's root: the drag's image floats in the window's overlay.
        auto *overlay = new ui::Overlay(&host.window);
        overlay->setGeometry(host.window.rect());
        auto *root = new QWidget;
        overlay->setBase(root);
        overlay->show();
        host.open(root);
        bench_frames::runToFrame();
        timeline = host.timeline();
        if (!timeline || timeline->blocks().empty()) {
            state.SkipWithError("no timeline with blocks");
            return false;
        }
        timeline->scrollView()->verticalScrollBar()->setValue(8 * 40);
        bench_frames::runToFrame();
        // The first block in view gets its card where the pointer comes, and is picked up.
        const WeekWindowBlock picked = blockInView();
        if (!picked.live) {
            state.SkipWithError("no block of the week is in view");
            return false;
        }
        handle = host.window.windowHandle();
        QTest::mouseMove(handle, picked.centre);
        QTest::mousePress(handle, Qt::LeftButton, {}, picked.centre);
        QTest::mouseMove(handle, picked.centre + QPoint(6, 0));
        bench_frames::settle();
        const QList<double> &edges = timeline->columnEdges();
        // Thursday's column at 10:00, well inside the page area.
        base = timeline->grid()->mapTo(&host.window,
                                       QPointF((edges[3] + edges[4]) / 2, 600 * timeline->minuteHeight()).toPoint());
        quarter = 15 * timeline->minuteHeight();
        QTest::mouseMove(handle, base);
        bench_frames::runToFrame();
        if (!host.screen->draggedEvent() || !ui::DragSession::current() || !ui::DragSession::current()->feedback()
            || !timeline->hoverMinute()) {
            state.SkipWithError("the drag reached no quarter hour of the timeline");
            return false;
        }
        return holdsBusiestWeek(state, host);
    }

    struct WeekWindowBlock {
        QWidget *live = nullptr;
        QPoint centre;
    };
    WeekWindowBlock blockInView()
    {
        const QRect view(QPoint(0, int(timeline->offset())), timeline->scrollBox()->size());
        for (const WeekTimeline::Block &b : timeline->blocks())
            if (view.contains(b.rect.toRect()) && b.rect.height() > 12) {
                timeline->reachGrid(b.rect.center());
                return {timeline->liveBlock(b.key), timeline->grid()->mapTo(&host.window, b.rect.center().toPoint())};
            }
        return {};
    }
};

void BM_WeekTimelineDragMove(benchmark::State &state)
{
    DragBench bench;
    if (!bench.start(state))
        return;
    WeekTimeline *timeline = bench.timeline;
    qint64 paint = 0;
    int step = 0;
    int lastHovers = timeline->hoverBuilds();
    for (auto _ : state) {
        bench.host.window.paintNs = 0;
        // Down and back over eight quarter hours of the column.
        const int at = ++step % 16;
        const double y = (at < 8 ? at : 16 - at) * bench.quarter + bench.quarter / 3;
        QTest::mouseMove(bench.handle, bench.base + QPoint(0, int(y)));
        bench_frames::stepToFrame();
        paint += bench.host.window.paintNs;
        if (timeline->hoverBuilds() == lastHovers) {
            state.SkipWithError("a move to another quarter hour did not reach it");
            return;
        }
        lastHovers = timeline->hoverBuilds();
    }
    report(state, paint, bench.host);
}

void BM_WeekTimelineDragMoveWithinQuarter(benchmark::State &state)
{
    DragBench bench;
    if (!bench.start(state))
        return;
    WeekTimeline *timeline = bench.timeline;
    const int builds = timeline->builds();
    const int hovers = timeline->hoverBuilds();
    const int screenBuilds = bench.host.screen->builds();
    qint64 paint = 0;
    int step = 0;
    for (auto _ : state) {
        bench.host.window.paintNs = 0;
        // Across the column and up to a third of a quarter hour down.
        ++step;
        QTest::mouseMove(bench.handle, bench.base + QPoint((step % 20) * 2 - 20, int((step % 4) * bench.quarter / 12)));
        bench_frames::stepToFrame();
        paint += bench.host.window.paintNs;
    }
    const int rebuilt = timeline->builds() - builds + timeline->hoverBuilds() - hovers + bench.host.screen->builds()
        - screenBuilds;
    state.counters["rebuilds"] = double(rebuilt);
    if (rebuilt != 0)
        state.SkipWithError("a move inside one quarter hour built the screen, the timeline or its hover again");
    report(state, paint, bench.host);
}

} // namespace

BENCHMARK(BM_WeekTimelineRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekTimelineFirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekTimelinePinchStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekTimelineDragMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekTimelineDragMoveWithinQuarter)->Unit(benchmark::kMillisecond);
