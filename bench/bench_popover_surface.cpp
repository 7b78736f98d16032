// The host keeps its popover surface in step with every change. A sync in
// which nothing changed (eight drawn popovers, as many as a heavy user has
// open: an editor, its choice window, settings, hover cards) must touch no
// window (goal: under 100 µs); an update that moved one anchor installs one
// new shape (goal: under 1 ms). The window system is the tests' fake, which
// counts every window operation.

#include "runner/mirvo_popover_host.h"
#include "runner/fake_window_system.h"

#include "engine/binary_messenger.h"
#include "protocol/channel_names.h"

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

namespace names = channels::windowsPopover;
using engine::EncodableMap;
using engine::makeMap;

constexpr int kDrawnPopovers = 8;

// Popover `id` (1..8) beside its anchor, none over another or over the main
// window: four columns, two rows over the two screens.
double anchorLeftOf(int64_t id)
{
    static const double columns[] = {100, 500, 2700, 3200};
    return columns[(id - 1) % 4];
}

EncodableMap popoverArguments(int64_t id, double anchorLeft)
{
    static const char *const kinds[] = {"event", "panel", "settings", "hover"};
    return makeMap({{"id", id},
                    {"width", 300.0},
                    {"height", 200.0},
                    {"kind", kinds[id % 4]},
                    {"anchor", makeMap({{"left", anchorLeft}, {"top", id <= 4 ? 100.0 : 700.0}, {"width", 40.0},
                                        {"height", 30.0}})}});
}

// A main window over two screens with eight drawn popovers.
struct DrawnPopovers {
    engine::MessageHub hub;
    testing_runner::FakeWindowSystem windows;
    QWidget main;
    std::unique_ptr<runner::MirvoPopoverHost> host;

    DrawnPopovers()
    {
        windows.screenAreas = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0},
                               {QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1040), 1.0}};
        main.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        auto *layout = new QVBoxLayout(&main);
        auto *view = new QWidget;
        layout->addWidget(view);
        main.setGeometry(1300, 150, 1280, 720);
        main.show();
        drain();
        host = std::make_unique<runner::MirvoPopoverHost>(&main, view, hub.host(), windows, true);
        for (int64_t id = 1; id <= kDrawnPopovers; ++id) {
            host->handleCall({names::create, popoverArguments(id, anchorLeftOf(id))}, engine::MethodResult());
            host->handleCall({names::show, makeMap({{"id", id}})}, engine::MethodResult());
        }
        drain();
    }

    // The host's pushes are delivered (and dropped: the application side has no handler).
    static void drain()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // Eight drawn popovers, none over the main window or another, so each
    // shows in the shape.
    bool allDrawn() const
    {
        std::vector<QRectF> seen{QRectF(host->mainClientScreenRect())};
        for (const auto &[id, entry] : host->popovers()) {
            if (!entry.drawn())
                return false;
            for (const QRectF &other : seen)
                if (other.intersects(entry.frame))
                    return false;
            seen.push_back(entry.frame);
        }
        return seen.size() == kDrawnPopovers + 1 && windows.surface && windows.surface->shape;
    }
};

void BM_SyncWithNothingChanged(benchmark::State &state)
{
    DrawnPopovers popovers;
    if (!popovers.allDrawn()) {
        state.SkipWithError("eight popovers are not drawn apart");
        return;
    }
    const int before = popovers.windows.surface->windowCalls();
    int64_t n = 0;
    for (auto _ : state) {
        popovers.host->syncSurface(false);
        if (++n % 512 == 0) {
            state.PauseTiming();
            DrawnPopovers::drain();
            state.ResumeTiming();
        }
    }
    const int calls = popovers.windows.surface->windowCalls() - before;
    state.counters["window_calls"] = benchmark::Counter(double(calls));
    if (calls != 0)
        state.SkipWithError("a sync with nothing changed called the window system");
}
BENCHMARK(BM_SyncWithNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_UpdateThatMovedOneAnchor(benchmark::State &state)
{
    DrawnPopovers popovers;
    if (!popovers.allDrawn()) {
        state.SkipWithError("eight popovers are not drawn apart");
        return;
    }
    testing_runner::FakeSurfaceWindow &surface = *popovers.windows.surface;
    const int shapesBefore = surface.shapeSets, callsBefore = surface.windowCalls();
    int64_t n = 0;
    for (auto _ : state) {
        // Popover 3 goes one pixel right, then back.
        popovers.host->handleCall({names::update, popoverArguments(3, anchorLeftOf(3) + double(++n % 2))},
                                  engine::MethodResult());
        if (n % 512 == 0) {
            state.PauseTiming();
            DrawnPopovers::drain();
            state.ResumeTiming();
        }
    }
    const int shapes = surface.shapeSets - shapesBefore, calls = surface.windowCalls() - callsBefore;
    state.counters["shapes_per_update"] = benchmark::Counter(double(shapes) / double(n));
    state.counters["calls_per_update"] = benchmark::Counter(double(calls) / double(n));
    if (shapes != n || calls != shapes)
        state.SkipWithError("an update did not install exactly one shape and nothing else");
}
BENCHMARK(BM_UpdateThatMovedOneAnchor)->Unit(benchmark::kMicrosecond);

} // namespace
