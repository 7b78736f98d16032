// A shown native popover tracks its anchor after every drawn frame. A frame in
// which nothing changed costs one comparison of request records and no channel
// call (goal: under 1 µs a frame); a frame whose anchor moved sends one update.

#include "protocol/channel_names.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/presentation/common/popover/windows_native_popover_host.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/services/platform/method_channel_client.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Builds one native popover against a fake host that answers in-process, then drives its per-frame
// anchor tracking by hand. Constructing the fixture installs the global instances, shows the
// popover and lets it settle; the benchmarks then move the fixture's anchor or leave it alone, run
// frames, and read the cost from the fake's call counter. Those globals point into the fixture, so
// one must be gone before the next is made.
QVariantMap rectMap(const QRectF &r)
{
    return {{"left", r.left()}, {"top", r.top()}, {"width", r.width()}, {"height", r.height()}};
}

// A host that has popovers: every popover goes right of its anchor.
class BenchPopoverHost final : public MethodChannelClient {
public:
    int64_t calls = 0;

    Task<ChannelReply> invokeMethod(QString, QString method, QVariant arguments) override
    {
        // Counted before the method is looked at, so queries and unrecognised methods count as
        // channel calls too.
        ++calls;
        const QVariantMap args = arguments.toMap();
        if (method == QLatin1String(channels::windowsPopover::isSupported))
            co_return ChannelReply::success(true);
        if (method == QLatin1String(channels::windowsPopover::getState))
            co_return ChannelReply::success(QVariantMap{{"main", rectMap({0, 0, 1280, 720})},
                                                        {"size", QVariantMap{{"width", 1280}, {"height", 720}}},
                                                        {"layouts", QVariantList()}});
        if (method == QLatin1String(channels::windowsPopover::create)
            || method == QLatin1String(channels::windowsPopover::update)) {
            const QVariantMap anchor = args.value("anchor").toMap();
            const QRectF a(anchor.value("left").toDouble(), anchor.value("top").toDouble(),
                           anchor.value("width").toDouble(), anchor.value("height").toDouble());
            // The 18 is the gap the arrow fills: the anchor (300, 200, 80, 40) ends at x 380, so
            // the body starts at (398, 120), while the frame starts at 380, where the tip touches
            // the anchor at (380, 220).
            const QRectF body(a.right() + 18, a.center().y() - 100, args.value("width").toDouble(), args.value("height").toDouble());
            co_return ChannelReply::success(QVariantMap{{"id", args.value("id")},
                                                        {"body", rectMap(body)},
                                                        {"frame", rectMap(body.adjusted(-18, 0, 0, 0))},
                                                        {"edge", "left"},
                                                        {"tip", QVariantMap{{"x", a.right()}, {"y", a.center().y()}}}});
        }
        co_return ChannelReply::success();
    }
};

// One pass may post work for the next, so several are made; processEvents returns when nothing is
// pending instead of waiting.
void drain()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// A root over the surface with one shown "event" popover beside its anchor.
struct ShownPopover {
    app::HostCalls hostCalls;
    BenchPopoverHost host;
    WindowsPopoverService service;
    std::unique_ptr<PopoverRoot> root;
    QRectF anchor{300, 200, 80, 40};
    // Not owned here: it is created with the app widget as its parent.
    WindowsNativePopoverHost *popover = nullptr;

    ShownPopover()
    {
        // The instances go in before the root and popover are built, so that everything these do
        // finds the fakes.
        app::HostCalls::setInstance(&hostCalls);
        MethodChannelClient::setInstance(&host);
        WindowsPopoverService::setInstance(&service);
        ui::FrameScheduler::instance().setHeld(true);
        auto *app = new QWidget;
        root = std::make_unique<PopoverRoot>(app);
        root->resize(1280, 720);
        drain();
        WindowsNativePopoverHost::Config config;
        config.size = QSizeF(430, 560);
        config.kind = QStringLiteral("event");
        // Reads the member at each call, so a benchmark moves the popover's anchor just by
        // changing `anchor`; the captured `this` ties the fixture to its address.
        config.anchor = [this] { return std::optional<QRectF>(anchor); };
        config.builder = [](QWidget *parent, const NativePopoverLayout &) { return new QWidget(parent); };
        popover = new WindowsNativePopoverHost(config, app);
        drain();
        // Frames and event passes alternate, so work posted by one frame is handled before the
        // next.
        for (int i = 0; i < 4; ++i) {
            ui::FrameScheduler::instance().runFrame();
            drain();
        }
    }
    ~ShownPopover()
    {
        // The root goes first, and a last frame and drain run while the fakes are still installed;
        // the globals are cleared before the members they point to are destroyed.
        root.reset();
        ui::FrameScheduler::instance().runFrame();
        drain();
        ui::FrameScheduler::instance().setHeld(false);
        WindowsPopoverService::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
    }
};

void BM_TrackingFrameWithNothingNew(benchmark::State &state)
{
    ShownPopover shown;
    // Without a shown popover the loop would time empty frames and still report zero calls, which
    // looks like success.
    if (!shown.popover->isShown()) {
        state.SkipWithError("the popover was not shown");
        return;
    }
    const int64_t before = shown.host.calls;
    for (auto _ : state)
        ui::FrameScheduler::instance().runFrame();
    // A total over all iterations, not an average, so even a single stray call shows.
    state.counters["channel_calls"] = benchmark::Counter(double(shown.host.calls - before));
}
BENCHMARK(BM_TrackingFrameWithNothingNew);

void BM_TrackingFrameWithAMovedAnchor(benchmark::State &state)
{
    ShownPopover shown;
    const int64_t before = shown.host.calls;
    double x = 300;
    for (auto _ : state) {
        // Steps 301, 302 up to 401, then back to 300: each frame sees a position different from
        // the last, however many iterations run.
        x = x > 400 ? 300 : x + 1;
        shown.anchor.moveLeft(x);
        ui::FrameScheduler::instance().runFrame();
        // Inside the timed loop, so the time covers event handling as well as the frame.
        drain();
    }
    state.counters["channel_calls_per_frame"] =
        benchmark::Counter(double(shown.host.calls - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TrackingFrameWithAMovedAnchor)->Unit(benchmark::kMicrosecond);

} // namespace
