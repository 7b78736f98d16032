// The month screen over the 10,000-event workspace, desktop, 1280 x 720. Every
// case fails when a month it showed holds fewer occurrences than the workspace
// placed in its grid (about 1,300 in a grid of 2025), or a series failed to
// expand.
//
// FirstBuild: a new screen shown on January 2025: the event list gathered, the
// view and its visible months built, laid out and drawn. The
// workspace stands as the screen finds it after start-up: the event service's
// index of the document (which reminders build at start) is there.
// Repaint: the shown screen drawn again, nothing changed.
// NextMonth/<direction>: the controller's next month, unanimated, from the call
// to the drawn frame (the months walk through 2025, where the events lie). The
// frames drawn after it, for work that follows what was drawn, are timed
// apart (after_ms).
//
// Counters split each iteration: projection (the month projections the view's
// block builder made), paint (the window drawing its frame, as it does on
// screen: into its backing store) and layout (the rest:
// gathering, widgets, geometry). FirstBuild's projections run before the view
// exists, so its projection figure is the same months projected again cold,
// together as the month list projects them.

#include "bench_frames.h"
#include "bench_month_world.h"
#include "bench_paint_window.h"
#include "bench_workspace_generator.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_view.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

using bench_month::kMonthWindow;
using MonthBenchWorld = bench_month::World;

using bench_frames::runToFrame;
using bench_frames::settle;
using bench_frames::stepToFrame;
using bench_frames::turn;
using BenchWindow = bench_paint::PaintTimedWindow;

// A desktop window over the world with one month screen.
struct MonthBenchHost {
    BenchWindow window;
    MonthCalendarController controller{CivilDate{2025, 1, 15}};
    MonthCalendarScreen *screen = nullptr;

    explicit MonthBenchHost(const char *direction)
    {
        MonthBenchWorld &world = MonthBenchWorld::instance();
        world.useDirection(direction);
        world.dress(&window);
    }

    void open()
    {
        MonthBenchWorld &world = MonthBenchWorld::instance();
        MonthCalendarScreenInputs in;
        in.controller = &controller;
        in.decorations = world.decorations.get();
        in.selected = true;
        MonthCalendarScreen::Services s;
        s.weather = [](QString, QString, AppSettings) -> Task<MonthWeatherByDate> { co_return MonthWeatherByDate{}; };
        s.floatingStorage = std::make_shared<PreferencesStorage>(world.prefs, QStringLiteral("mirvo.month.floating"));
        screen = new MonthCalendarScreen(in, &window, s);
        screen->resize(kMonthWindow);
        window.show();
    }

    // Times the projections the view's block builder makes from now on.
    void timeProjections(qint64 *ns)
    {
        MonthBlockBuilder &blocks = screen->view()->blockBuilder();
        blocks.setProjectionBuilder([ns, &blocks](const MonthBlockInputs &, const CivilDate &month) {
            QElapsedTimer t;
            t.start();
            MonthCalendarProjection built = blocks.project(month);
            *ns += t.nsecsElapsed();
            return built;
        });
    }
};

// Whether the months the screen projected hold what the workspace placed there.
bool checkMonths(benchmark::State &state, MonthCalendarScreen *screen)
{
    MonthBlockBuilder &blocks = screen->view()->blockBuilder();
    for (const QString &key : blocks.cachedMonths()) {
        const QStringList parts = key.split(QLatin1Char(':'));
        if (!bench_workspace::checkProjection(state, blocks.projection(CivilDate{parts[0].toInt(), parts[1].toInt(), 1})))
            return false;
    }
    return true;
}

// Whether the window drew a frame since its timer was reset; a step without one measured nothing.
bool drawn(benchmark::State &state, const BenchWindow &window)
{
    if (window.paintNs > 0)
        return true;
    state.SkipWithError("no frame was drawn");
    return false;
}

void report(benchmark::State &state, qint64 totalNs, qint64 projectionNs, qint64 paintNs)
{
    const double n = double(state.iterations()) * 1e6;
    state.counters["projection_ms"] = double(projectionNs) / n;
    state.counters["layout_ms"] = double(totalNs - projectionNs - paintNs) / n;
    state.counters["paint_ms"] = double(paintNs) / n;
}

void firstBuild(benchmark::State &state, const char *direction)
{
    qint64 total = 0, projection = 0, paint = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<MonthBenchHost>(direction);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        host->open();
        stepToFrame();
        total += t.nsecsElapsed();
        state.PauseTiming();
        MonthBlockBuilder &blocks = host->screen->view()->blockBuilder();
        const QStringList months = blocks.cachedMonths();
        settle();
        if (blocks.cachedMonths() != months) {
            state.SkipWithError("a month was built after the first frame");
            return;
        }
        if (!drawn(state, host->window) || !checkMonths(state, host->screen))
            return;
        paint += host->window.paintNs;
        // The same months projected again, cold, together as the month list projects them.
        blocks.clearProjections();
        QList<CivilDate> again;
        for (const QString &key : months) {
            const QStringList parts = key.split(QLatin1Char(':'));
            again << CivilDate{parts[0].toInt(), parts[1].toInt(), 1};
        }
        QElapsedTimer projecting;
        projecting.start();
        blocks.prepare(again);
        for (const CivilDate &month : again)
            (void)blocks.weeks(month);
        projection += projecting.nsecsElapsed();
        host.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, total, projection, paint);
}

void repaint(benchmark::State &state, const char *direction)
{
    MonthBenchHost host(direction);
    host.open();
    runToFrame();
    if (!checkMonths(state, host.screen))
        return;
    for (auto _ : state) {
        host.window.paintNs = 0;
        host.screen->update();
        turn();
        if (!drawn(state, host.window))
            return;
    }
}

void nextMonth(benchmark::State &state, const char *direction)
{
    MonthBenchHost host(direction);
    host.open();
    runToFrame();
    qint64 total = 0, projected = 0, projection = 0, paint = 0, after = 0;
    host.timeProjections(&projected);
    for (auto _ : state) {
        if (host.controller.visibleMonth().month == 12) {
            state.PauseTiming();
            host.controller.browseMonth(CivilDate{2025, 1, 1});
            runToFrame();
            state.ResumeTiming();
        }
        const qint64 before = projected;
        QElapsedTimer t;
        t.start();
        host.window.paintNs = 0;
        host.controller.nextMonth(false);
        stepToFrame();
        total += t.nsecsElapsed();
        if (!drawn(state, host.window))
            return;
        paint += host.window.paintNs;
        projection += projected - before; // the rewinds' projections are no step's
        state.PauseTiming();
        const qint64 stepped = projected;
        t.restart();
        settle();
        after += t.nsecsElapsed();
        if (projected != stepped) {
            state.SkipWithError("a month was built after the step's frame");
            return;
        }
        if (state.iterations() <= 12 && !checkMonths(state, host.screen))
            return;
        state.ResumeTiming();
    }
    report(state, total, projection, paint);
    state.counters["after_ms"] = double(after) / double(state.iterations()) / 1e6;
}

} // namespace

BENCHMARK_CAPTURE(firstBuild, vertical, "vertical")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstBuild, paged, "horizontal")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaint, vertical, "vertical")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaint, paged, "horizontal")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextMonth, vertical, "vertical")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextMonth, paged, "horizontal")->Unit(benchmark::kMillisecond);
