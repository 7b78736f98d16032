// An event dragged over the month grid of the 10,000-event workspace,
// desktop, 1280 x 720, inside the calendar surface with its day and week
// screens built beside the month (they follow the shared drag as the running
// application's do). Both cases fail when the grid they drew holds fewer
// occurrences than the workspace placed there, or when the drag ended.
//
// PointerMove: one move of the mouse that carries the drag of an event bar of
// January 2025 (the drop targets looked up, the feedback moved, the shared
// drag published to the three screens), from the mouse event to the drawn
// frame. The pointer walks over the grid's middle, away from its edges
// (goal: under 8 ms, 60 frames a second with room for the rest).
// EdgeStep: the paged grid held at its right edge: one step of the edge
// paging, which brings the next month in, to its drawn frame (goal: under 16 ms).
// Frames are served as the application's host view serves them (a paint on its
// way serves a frame request; the window is drawn whole only when none comes),
// and the first steps fail when their frame left a part of the window undrawn
// (the backing store against a fresh grab).
//
// Counters: paint (the window drawing its frame into its backing store) and
// the rest (events, drop targets, layout).

#include "bench_frames.h"
#include "bench_month_world.h"
#include "bench_paint_window.h"
#include "shared/app/drag_and_drop.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_view.h"
#include "shared/presentation/calendar/month/month_week_row.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/utils/clock.h"
#include "support/host_frames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {

using bench_month::kMonthWindow;

// The month world with the builders the calendar surface makes its screens through.
bench_month::World &world()
{
    static const bool installed = [] {
        MonthCalendarScreen::installBuilder();
        DayCalendarScreen::installBuilder();
        WeekCalendarScreen::installBuilder();
        return true;
    }();
    (void)installed;
    return bench_month::World::instance();
}

using BenchWindow = bench_paint::PaintTimedWindow;

// The surface with the three screens, the month shown, on a clock that stands
// still (the edge waits are the benchmark's to take).
struct DragBenchHost {
    FakeClock clock{Instant::fromMillis(1736899200000)}; // 2025-01-15
    BenchWindow window;
    MonthCalendarController controller{CivilDate{2025, 1, 15}};
    CalendarSurface *surface = nullptr;

    explicit DragBenchHost(const char *direction)
    {
        Clock::setInstance(&clock);
        bench_month::World &w = world();
        w.useDirection(direction);
        w.dress(&window);
        CalendarSurface::Inputs in;
        in.controller = &controller;
        in.decorations = w.decorations.get();
        in.openedModes = {CalendarWorkspaceMode::month, CalendarWorkspaceMode::day, CalendarWorkspaceMode::week};
        in.selectedMode = CalendarWorkspaceMode::month;
        surface = new CalendarSurface(in, &window);
        surface->resize(kMonthWindow);
        window.show();
        bench_frames::runToFrame();
    }
    ~DragBenchHost()
    {
        delete surface;
        bench_frames::settle();
        Clock::setInstance(nullptr);
    }

    MonthCalendarScreen *month() const
    {
        return static_cast<MonthCalendarScreen *>(surface->screen(CalendarWorkspaceMode::month));
    }
    MonthCalendarView *view() const { return month() ? month()->view() : nullptr; }
    QPoint inArea(double x, double y) const
    {
        return view()->calendarArea()->mapTo(&window, QPointF(x, y).toPoint());
    }
    // Presses the first bar of the grid that shows and lifts it: the drag runs.
    bool pickUp()
    {
        for (MonthWeekRowView *row : view()->findChildren<MonthWeekRowView *>()) {
            if (!row->isVisible() || row->model().bars.empty())
                continue;
            for (const auto &bar : row->model().bars) {
                QWidget *area = row->barArea(bar.key);
                if (!area || !area->isVisible())
                    continue;
                const QPoint from = area->mapTo(&window, area->rect().center());
                // A bar the pointer reaches: in view and under nothing else.
                QWidget *hit = window.childAt(from);
                if (hit != area && !(hit && area->isAncestorOf(hit)))
                    continue;
                QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, from);
                for (int dx = 3; dx <= 12; dx += 3)
                    QTest::mouseMove(window.windowHandle(), from + QPoint(dx, 0));
                bench_frames::runToFrame();
                return ui::DragSession::current() != nullptr && view()->draggedEvent().has_value();
            }
        }
        return false;
    }
    void drop(QPoint at)
    {
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
        bench_frames::runToFrame();
    }
};

bool checkGrid(benchmark::State &state, DragBenchHost &host)
{
    MonthBlockBuilder &blocks = host.view()->blockBuilder();
    for (const QString &key : blocks.cachedMonths()) {
        const QStringList parts = key.split(QLatin1Char(':'));
        if (!bench_workspace::checkProjection(state, blocks.projection(CivilDate{parts[0].toInt(), parts[1].toInt(), 1})))
            return false;
    }
    return true;
}

bool stillDragging(benchmark::State &state, DragBenchHost &host)
{
    if (ui::DragSession::current() && host.view()->draggedEvent())
        return true;
    state.SkipWithError("the drag ended");
    return false;
}

// Whether the window's backing store shows what a fresh drawing of every
// widget shows: a part a step changed without asking to repaint it does not.
bool drawnWhole(QWidget &window)
{
    const QImage painted =
        QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return painted == fresh;
}

void report(benchmark::State &state, qint64 totalNs, qint64 paintNs)
{
    const double n = double(state.iterations()) * 1e6;
    state.counters["paint_ms"] = double(paintNs) / n;
    state.counters["rest_ms"] = double(totalNs - paintNs) / n;
}

void pointerMove(benchmark::State &state)
{
    DragBenchHost host("vertical");
    if (!checkGrid(state, host))
        return;
    if (!host.pickUp()) {
        state.SkipWithError("no bar could be dragged");
        return;
    }
    const QSize area = host.view()->calendarArea()->size();
    qint64 total = 0, paint = 0;
    int step = 0;
    for (auto _ : state) {
        // Over the middle half of the grid, away from the edges.
        const double x = area.width() * (0.25 + 0.5 * ((step * 37) % 100) / 100.0);
        const double y = area.height() * (0.3 + 0.4 * ((step * 53) % 100) / 100.0);
        ++step;
        host.window.paintNs = 0;
        QElapsedTimer t;
        t.start();
        QTest::mouseMove(host.window.windowHandle(), host.inArea(x, y));
        bench_frames::stepToFrame();
        total += t.nsecsElapsed();
        paint += host.window.paintNs;
        if (host.window.paintNs == 0) {
            state.SkipWithError("no frame was drawn");
            return;
        }
    }
    if (!stillDragging(state, host))
        return;
    report(state, total, paint);
    host.drop(host.inArea(area.width() / 2.0, area.height() / 2.0));
}

void edgeStep(benchmark::State &state)
{
    DragBenchHost host("horizontal");
    if (!host.pickUp()) {
        state.SkipWithError("no bar could be dragged");
        return;
    }
    const QSize area = host.view()->calendarArea()->size();
    const QPoint edge = host.inArea(area.width() - 10, area.height() / 2.0);
    QTest::mouseMove(host.window.windowHandle(), edge);
    bench_frames::runToFrame();
    if (host.view()->edgeDirection() != 1) {
        state.SkipWithError("the pointer is not in the edge zone");
        return;
    }
    testing_support::HostFrames frames(&host.window);
    qint64 total = 0, paint = 0;
    int steps = 0;
    for (auto _ : state) {
        if (host.controller.visibleMonth().month == 12) {
            state.PauseTiming();
            host.controller.browseMonth(CivilDate{2025, 1, 1});
            bench_frames::runToFrame();
            state.ResumeTiming();
        }
        const CivilDate before = host.controller.visibleMonth();
        host.window.paintNs = 0;
        QElapsedTimer t;
        t.start();
        host.view()->edgeStep(1);
        bench_frames::stepToServedFrame([&frames] { return frames.served(); });
        total += t.nsecsElapsed();
        paint += host.window.paintNs;
        ++steps;
        if (host.controller.visibleMonth() == before || host.window.paintNs == 0) {
            state.SkipWithError("the step brought no month in");
            return;
        }
        if (steps <= 12) {
            state.PauseTiming();
            const bool drawn = drawnWhole(host.window);
            const bool ok = drawn && checkGrid(state, host);
            state.ResumeTiming();
            if (!drawn)
                state.SkipWithError("the step's frame left a part of the window undrawn");
            if (!ok)
                return;
        }
    }
    if (!stillDragging(state, host))
        return;
    report(state, total, paint);
    host.drop(edge);
}

} // namespace

BENCHMARK(pointerMove)->Unit(benchmark::kMillisecond);
BENCHMARK(edgeStep)->Unit(benchmark::kMillisecond);
