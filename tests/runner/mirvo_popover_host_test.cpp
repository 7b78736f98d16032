#include "runner/mirvo_popover_host.h"

#include "popover_host_bench.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QCoro/QCoroTask>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using engine::EncodableMap;
using engine::EncodableValue;
using engine::makeMap;
using engine::MethodReply;
using runner::MirvoPopoverHost;
using testing_runner::FakeSurfaceWindow;
using testing_runner::FakeWindowSystem;
using testing_runner::PopoverHostBench;

namespace {

namespace names = channels::windowsPopover;

double layoutNumber(const EncodableValue &map, const char *key, const char *inner = nullptr)
{
    const EncodableValue *v = map.find(key);
    if (v && inner)
        v = v->find(inner);
    return v && v->toDouble() ? *v->toDouble() : std::nan("");
}

QRectF layoutRect(const EncodableValue &map, const char *key)
{
    return QRectF(layoutNumber(map, key, "left"), layoutNumber(map, key, "top"), layoutNumber(map, key, "width"),
                  layoutNumber(map, key, "height"));
}

struct PopoverExpected {
    std::optional<EncodableValue> value; // a success with it
    std::string message;                 // else an error with it ("" for not implemented)
};

void expectPopoverReply(const MethodReply &reply, const PopoverExpected &expected, const std::string &what)
{
    if (expected.value) {
        ASSERT_TRUE(reply.isSuccess()) << what << ": " << reply.debugString();
        EXPECT_EQ(reply.value(), *expected.value) << what;
    } else if (expected.message.empty()) {
        EXPECT_TRUE(reply.isMissing()) << what << ": " << reply.debugString();
    } else {
        ASSERT_TRUE(reply.isError()) << what << ": " << reply.debugString();
        EXPECT_EQ(reply.error().code, "invalid-arguments") << what;
        EXPECT_EQ(reply.error().messageOr(), expected.message) << what;
    }
}

} // namespace

// Which popover a call reaches, and the order of the checks: arguments, id,
// table, then the method.
TEST(MirvoPopoverHost, DispatchReachesThePopoverTheIdNames)
{
    PopoverHostBench bench;
    bench.open(0);
    bench.open(2);
    const PopoverExpected null{EncodableValue(), {}};
    const PopoverExpected missingId{std::nullopt, "Missing popover id"};
    const struct {
        const char *what;
        const char *method;
        EncodableValue arguments;
        PopoverExpected expected;
    } cases[] = {
        {"2.9 is popover 2", names::hide, makeMap({{"id", 2.9}}), null},
        {"-0.5 is popover 0", names::hide, makeMap({{"id", -0.5}}), null},
        {"an int64 id", names::hide, makeMap({{"id", int64_t(2)}}), null},
        {"a string id", names::hide, makeMap({{"id", "2"}}), missingId},
        {"no id", names::hide, makeMap({{"width", 3.0}}), missingId},
        {"-1", names::show, makeMap({{"id", -1}}), missingId},
        {"NaN", names::show, makeMap({{"id", std::nan("")}}), missingId},
        {"infinity", names::show, makeMap({{"id", std::numeric_limits<double>::infinity()}}), missingId},
        {"2^63 has no 64-bit value", names::create, makeMap({{"id", 9223372036854775808.0}}), missingId},
        {"1e300", names::create, makeMap({{"id", 1e300}}), missingId},
        {"not a map", names::show, EncodableValue(2), {std::nullopt, "Expected popover arguments"}},
        {"null arguments", names::close, EncodableValue(), {std::nullopt, "Expected popover arguments"}},
        {"update of an id without entry", names::update, makeMap({{"id", 7}}), null},
        {"show of an id without entry", names::show, makeMap({{"id", 7}}), null},
        {"setSuspended of an id without entry", names::setSuspended, makeMap({{"id", 7}}), null},
        {"close of an id without entry", names::close, makeMap({{"id", 7}}), null},
        {"a misspelt method for an id without entry", "shw", makeMap({{"id", 7}}), null},
        {"a misspelt method for an id with one", "shw", makeMap({{"id", 2}}), {std::nullopt, ""}},
        {"isSupported takes no arguments", names::isSupported, EncodableValue("x"), {EncodableValue(true), {}}},
    };
    for (const auto &c : cases)
        expectPopoverReply(bench.call(c.method, c.arguments), c.expected, c.what);
    // The two hides above reached their popovers; nothing else changed.
    EXPECT_FALSE(bench.host->popovers().at(0).visible);
    EXPECT_FALSE(bench.host->popovers().at(2).visible);
    EXPECT_EQ(bench.host->popovers().size(), 2u);
}

// Sizes from the arguments: clamped to 1..32768, kept when not a number.
TEST(MirvoPopoverHost, SizesAreClampedAndKeptWhenNotNumbers)
{
    PopoverHostBench bench;
    const struct {
        const char *what;
        EncodableValue width;
        double created, updated; // after create, then after an update with the same width
    } cases[] = {
        {"0", 0.0, 1, 1},
        {"negative", -40.0, 1, 1},
        {"100000", 100000.0, 32768, 32768},
        {"an int32", int32_t(300), 300, 300},
        {"a string", "wide", 412, 500},
        {"NaN", std::nan(""), 412, 500},
        {"infinity", std::numeric_limits<double>::infinity(), 412, 500},
    };
    int64_t id = 10;
    for (const auto &c : cases) {
        EncodableMap args = makeMap({{"id", id}, {"width", c.width}});
        ASSERT_TRUE(bench.call(names::create, args).isSuccess()) << c.what;
        EXPECT_EQ(bench.host->popovers().at(id).width, c.created) << c.what;
        EXPECT_EQ(bench.host->popovers().at(id).height, 720) << c.what;
        bench.call(names::update, makeMap({{"id", id}, {"width", 500.0}}));
        ASSERT_TRUE(bench.call(names::update, args).isSuccess()) << c.what;
        EXPECT_EQ(bench.host->popovers().at(id).width, c.updated) << c.what;
        ++id;
    }
}

// An anchor's values: huge ones are clamped before they are scaled, and
// anything that is no map means no anchor. Nothing is refused, nothing throws.
TEST(MirvoPopoverHost, AnchorsOfAnyShapeArePlacedOnTheScreen)
{
    PopoverHostBench bench(true, [](FakeWindowSystem &w) {
        w.ratio = 1.5;
        w.screenAreas = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.5}};
    });
    const struct {
        const char *what;
        EncodableValue anchor;
        bool hasAnchor;
    } cases[] = {
        {"1e300 everywhere", makeMap({{"left", 1e300}, {"top", 1e300}, {"width", 1e300}, {"height", 1e300}}), true},
        {"-1e300 and negative sizes", makeMap({{"left", -1e300}, {"top", -1e300}, {"width", -5.0}, {"height", -1e300}}),
         true},
        {"strings and NaN for numbers", makeMap({{"left", "3"}, {"top", std::nan("")}, {"width", "x"}}), true},
        {"an empty map", EncodableMap(), true},
        {"a list", engine::EncodableList{1.0, 2.0}, false},
        {"a number", 5.0, false},
        {"null", EncodableValue(), false},
    };
    int64_t id = 1;
    for (const auto &c : cases) {
        EncodableMap args = makeMap({{"id", id}, {"width", 412.0}, {"height", 300.0}, {"anchor", c.anchor}});
        const MethodReply reply = bench.call(names::create, args);
        ASSERT_TRUE(reply.isSuccess()) << c.what << ": " << reply.debugString();
        const runner::PopoverEntry &entry = bench.host->popovers().at(id);
        EXPECT_EQ(entry.hasAnchor, c.hasAnchor) << c.what;
        EXPECT_LE(std::abs(entry.anchor.x()), 1.5 * runner::kMaxAnchorValue + 4000) << c.what;
        EXPECT_LE(entry.anchor.width(), 1.5 * runner::kMaxAnchorValue) << c.what;
        EXPECT_GE(entry.anchor.width(), 0) << c.what;
        // The body lies within the work area of the 1920 x 1040 screen, in logical pixels.
        const QRectF body = layoutRect(reply.value(), "body");
        EXPECT_TRUE(QRectF(8, 8, 1904, 1024).contains(body)) << c.what;
        EXPECT_EQ(body.size(), QSizeF(412, 300)) << c.what;
        ++id;
    }
}

// What the popover methods do to the table, the focus and the shape.
TEST(MirvoPopoverHost, PopoverLifeFollowsItsMethods)
{
    PopoverHostBench bench;
    FakeSurfaceWindow &surface = bench.surface();
    const QRegion mainArea(QRect(10, 10, 1280, 720));
    EXPECT_EQ(surface.shape, mainArea);

    // A hover card is shown without taking the focus; a panel takes it.
    const int focus = surface.focusCalls;
    bench.open(1, "hover");
    EXPECT_EQ(surface.focusCalls, focus);
    bench.open(2, "event");
    EXPECT_EQ(surface.focusCalls, focus + 1);
    const runner::PopoverEntry &hover = bench.host->popovers().at(1);
    ASSERT_TRUE(surface.shape);
    EXPECT_TRUE((*surface.shape ^ (mainArea + runner::BuildPopoverRegion(hover, {0, 0}, 1) +
                                   runner::BuildPopoverRegion(bench.host->popovers().at(2), {0, 0}, 1)))
                    .isEmpty());

    // Suspended or hidden, a popover leaves the shape; suspension masks it
    // only while the argument is the boolean true.
    bench.call(names::setSuspended, makeMap({{"id", 2}, {"suspended", true}}));
    EXPECT_FALSE(bench.host->popovers().at(2).drawn());
    bench.call(names::setSuspended, makeMap({{"id", 2}, {"suspended", 1}}));
    EXPECT_TRUE(bench.host->popovers().at(2).drawn());
    bench.call(names::hide, makeMap({{"id", 1}}));
    EXPECT_TRUE((*surface.shape ^ (mainArea + runner::BuildPopoverRegion(bench.host->popovers().at(2), {0, 0}, 1)))
                    .isEmpty());

    // Created again, an id starts over hidden.
    ASSERT_TRUE(bench.call(names::create, PopoverHostBench::popover(2)).isSuccess());
    EXPECT_FALSE(bench.host->popovers().at(2).visible);
    EXPECT_EQ(surface.shape, mainArea);

    // An update without anchor centres the popover on the main window.
    bench.call(names::show, makeMap({{"id", 2}}));
    const MethodReply updated = bench.call(names::update, makeMap({{"id", 2}, {"width", 400.0}, {"height", 200.0}}));
    ASSERT_TRUE(updated.isSuccess());
    EXPECT_FALSE(bench.host->popovers().at(2).hasAnchor);
    EXPECT_EQ(layoutRect(updated.value(), "body"), QRectF(450, 270, 400, 200));
    EXPECT_EQ(updated.value().find("edge"), nullptr);
    EXPECT_EQ(bench.host->popovers().at(2).kind, "event");

    bench.call(names::close, makeMap({{"id", 2}}));
    EXPECT_EQ(bench.host->popovers().count(2), 0u);
    EXPECT_EQ(surface.shape, mainArea);
    // Every change told the application.
    EXPECT_GE(bench.pushesOf(names::surfaceChanged), 9);
}

// Dismissal asks for the top-most drawn popover; deactivation spares a
// settings panel on top, closing the surface does not.
TEST(MirvoPopoverHost, DismissalAsksForTheTopMostDrawnPopover)
{
    PopoverHostBench bench;
    const auto dismissed = [&] {
        std::vector<int64_t> ids;
        for (const auto &[method, args] : bench.pushes)
            if (method == names::dismissRequested)
                ids.push_back(*args.find("id")->toInt64());
        bench.pushes.clear();
        return ids;
    };
    bench.open(1, "event");
    bench.open(2, "settings");
    bench.call(names::create, PopoverHostBench::popover(3, "panel")); // never shown
    bench.pushes.clear();

    bench.host->requestDismiss(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed(), std::vector<int64_t>{});

    QCloseEvent close;
    QCoreApplication::sendEvent(bench.surface().widget(), &close);
    QCoreApplication::processEvents();
    EXPECT_FALSE(close.isAccepted());
    EXPECT_EQ(dismissed(), std::vector<int64_t>{2});
    EXPECT_TRUE(bench.main.isVisible());

    bench.call(names::hide, makeMap({{"id", 2}}));
    bench.host->requestDismiss(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed(), std::vector<int64_t>{1});

    // With only a hover card, closing the surface closes the main window.
    bench.call(names::close, makeMap({{"id", 1}}));
    bench.open(4, "hover");
    QCloseEvent closeAgain;
    QCoreApplication::sendEvent(bench.surface().widget(), &closeAgain);
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissed(), std::vector<int64_t>{});
    EXPECT_FALSE(bench.main.isVisible());
}

// Without a surface (none can be made, or the switch is off) the view stays in
// the window: not supported, no popover can be created, and the state is the
// main window's own.
TEST(MirvoPopoverHost, WithoutSurfaceTheViewStaysInTheWindow)
{
    for (const bool allowed : {false, true}) {
        PopoverHostBench bench(allowed, [](FakeWindowSystem &w) { w.surfacesPossible = false; });
        const std::string what = allowed ? "no surface possible" : "switch off";
        EXPECT_EQ(bench.call(names::isSupported).value(), EncodableValue(false)) << what;
        const MethodReply state = bench.call(names::getState);
        ASSERT_TRUE(state.isSuccess()) << what;
        EXPECT_EQ(layoutRect(state.value(), "main"), QRectF(0, 0, 1280, 720)) << what;
        EXPECT_EQ(layoutNumber(state.value(), "size", "width"), 1280) << what;
        EXPECT_EQ(*state.value().find("attached"), EncodableValue(false)) << what;
        EXPECT_EQ(*state.value().find("layouts"), EncodableValue(engine::EncodableList())) << what;
        const MethodReply created = bench.call(names::create, PopoverHostBench::popover(1));
        ASSERT_TRUE(created.isError()) << what;
        EXPECT_EQ(created.error().code, "surface-unavailable") << what;
        EXPECT_EQ(created.error().messageOr(), "Could not create popover surface") << what;
        EXPECT_TRUE(bench.host->popovers().empty()) << what;
        EXPECT_EQ(bench.view->parentWidget(), &bench.main) << what;
        EXPECT_EQ(bench.pushesOf(names::surfaceChanged), 0) << what;
    }
}

// With a surface the view lives in it from the start, the application hears
// the surface, and the view comes back into the window with the host's end.
TEST(MirvoPopoverHost, TheViewMovesIntoTheSurfaceAndBack)
{
    PopoverHostBench bench;
    EXPECT_EQ(bench.windows.surfaceClass, "MirvoCalendarPopoverSurface");
    EXPECT_EQ(bench.windows.surfaceTitle, "Mirvo Calendar Popover");
    EXPECT_EQ(bench.view->parentWidget(), bench.surface().widget());
    EXPECT_EQ(bench.call(names::isSupported).value(), EncodableValue(true));
    EXPECT_TRUE(bench.surface().visible);
    EXPECT_EQ(bench.surface().rect, QRect(0, 0, 1920, 1040));
    EXPECT_EQ(bench.surface().viewExtent, QSize(1920, 1040));
    const MethodReply state = bench.call(names::getState);
    EXPECT_EQ(layoutRect(state.value(), "main"), QRectF(10, 10, 1280, 720));
    EXPECT_EQ(layoutNumber(state.value(), "size", "height"), 1040);
    EXPECT_EQ(*state.value().find("attached"), EncodableValue(true));
    ASSERT_EQ(bench.pushesOf(names::surfaceChanged), 1);
    EXPECT_EQ(bench.pushes[0].second.find("attached"), nullptr);

    bench.host.reset();
    EXPECT_EQ(bench.view->parentWidget(), &bench.main);
    EXPECT_EQ(bench.main.layout()->indexOf(bench.view), 0);
}

// A sync asked for while one runs (the window system's messages during a
// move) runs once afterwards, from the event loop.
TEST(MirvoPopoverHost, ReentrantSyncRunsOnceLater)
{
    PopoverHostBench bench;
    bench.open(1);
    FakeSurfaceWindow &surface = bench.surface();
    int reentered = 0;
    surface.onSetGeometry = [&] {
        ++reentered;
        bench.host->syncSurface(true);
        bench.host->syncSurface(false);
        bench.host->scheduleSync();
    };
    bench.pushes.clear();
    bench.windows.screenAreas = {{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1010), 1.0}};
    const int reads = surface.geometryReads;
    bench.host->syncSurface(false);
    EXPECT_EQ(reentered, 1);
    EXPECT_EQ(surface.geometryReads, reads + 1) << "the calls inside ran no sync of their own";
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(surface.geometryReads, reads + 2) << "one sync from the loop";
    EXPECT_EQ(bench.pushesOf(names::surfaceChanged), 2);
    EXPECT_EQ(reentered, 1);
    EXPECT_EQ(surface.rect, QRect(0, 10, 1920, 1030));
}

// A sync with nothing changed calls no window operation; a move carries the
// popovers along.
TEST(MirvoPopoverHost, SyncTouchesOnlyWhatChanged)
{
    PopoverHostBench bench;
    const EncodableValue layout = bench.open(1, "event", QRectF(300, 200, 40, 30));
    FakeSurfaceWindow &surface = bench.surface();
    const int calls = surface.windowCalls();
    bench.host->syncSurface(false);
    bench.host->syncSurface(true);
    EXPECT_EQ(surface.windowCalls(), calls);

    bench.main.move(110, 60);
    QCoreApplication::processEvents();
    const runner::PopoverEntry &entry = bench.host->popovers().at(1);
    EXPECT_EQ(entry.anchor, QRectF(400, 250, 40, 30));
    EXPECT_EQ(entry.body.topLeft(), layoutRect(layout, "body").topLeft() + QPointF(100, 50));
    EXPECT_EQ(surface.shapeSets, 2);
    EXPECT_EQ(surface.geometrySets, 1);
}

// Minimising the window hides the surface; restoring shows it without
// activating it. The manager minimises the surface along with its owner, after
// the owner: that stays with the hidden surface (taking it back would map the
// surface over nothing) until the next show. A minimise of the surface alone
// is the window's.
TEST(MirvoPopoverHost, MinimisingHidesTheSurfaceAndRestoringShowsIt)
{
    PopoverHostBench bench;
    FakeSurfaceWindow &surface = bench.surface();
    ASSERT_TRUE(surface.visible && surface.mapped);
    bench.main.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(surface.visible);
    surface.minimizeByManager();
    QCoreApplication::processEvents();
    EXPECT_FALSE(surface.mapped) << "a surface minimised with its window stays off the screen";
    EXPECT_TRUE(bench.main.isMinimized());

    const int shows = surface.shows, focus = surface.focusCalls;
    QApplication::setActiveWindow(nullptr);
    bench.main.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(surface.visible && surface.mapped);
    EXPECT_FALSE(surface.minimized);
    EXPECT_EQ(surface.shows, shows + 1);
    EXPECT_EQ(surface.focusCalls, focus);

    surface.minimizeByManager();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bench.main.isMinimized());
    EXPECT_FALSE(surface.visible);
}

// A window across two screens gets a surface over both work areas; moved onto
// one, the surface shrinks to it at the next sync.
TEST(MirvoPopoverHost, SurfaceCoversTheWorkAreasOfTheScreensTheWindowTouches)
{
    PopoverHostBench bench(true, [](FakeWindowSystem &w) {
        w.screenAreas = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0},
                         {QRect(1920, 0, 1920, 1080), QRect(1920, 40, 1920, 1040), 1.0}};
    });
    FakeSurfaceWindow &surface = bench.surface();
    bench.main.move(1500, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.rect, QRect(0, 0, 3840, 1080));
    EXPECT_EQ(layoutRect(bench.pushes.back().second, "main"), QRectF(1500, 100, 1280, 720));

    bench.main.move(2000, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.rect, QRect(1920, 40, 1920, 1040));
    EXPECT_EQ(surface.viewExtent, QSize(1920, 1040));
    EXPECT_EQ(layoutRect(bench.pushes.back().second, "main"), QRectF(80, 60, 1280, 720));
    EXPECT_EQ(surface.shape, QRegion(QRect(80, 60, 1280, 720)));
}

// A shape the window system refused is tried again at the next sync.
TEST(MirvoPopoverHost, RefusedShapeIsInstalledLater)
{
    PopoverHostBench bench;
    FakeSurfaceWindow &surface = bench.surface();
    surface.refuseShapes = true;
    bench.open(1);
    const QRegion before = *surface.shape;
    const int tries = surface.shapeSets;
    surface.refuseShapes = false;
    bench.host->syncSurface(false);
    EXPECT_EQ(surface.shapeSets, tries + 1);
    EXPECT_NE(*surface.shape, before);
}

namespace {

using WindowId = FakeWindowSystem::WindowId;

WindowId idOf(const QWidget *widget) { return WindowId(widget); }

// A bench whose stacking order holds the main window (and the surface) over
// the root, with another program's window on top.
PopoverHostBench &stacked(PopoverHostBench &bench)
{
    bench.windows.order = {idOf(&bench.main)};
    if (bench.windows.surface)
        bench.windows.order.push_back(idOf(bench.windows.surface->widget()));
    bench.windows.openOtherWindow(1001);
    return bench;
}

} // namespace

// Pinned, the window that holds the view is kept below and out of the
// taskbar at the pinned opacity; with the surface the main window is nearly
// clear and the surface carries it, opaque under a modal popover. Letting go
// restores everything.
TEST(MirvoPopoverHost, PinningSetsTheWindowAttributesAndUndoesThem)
{
    for (const bool withSurface : {false, true}) {
        for (const bool modal : {false, true}) {
            if (modal && !withSurface)
                continue;
            PopoverHostBench bench(withSurface);
            stacked(bench);
            if (modal)
                bench.open(1, "settings");
            const std::string what = std::string(withSurface ? "surface" : "no surface") + (modal ? ", modal" : "");
            ASSERT_TRUE(bench.host->setDesktopPinned(true, false)) << what;
            EXPECT_TRUE(bench.host->isDesktopPinned()) << what;
            const FakeWindowSystem::WindowState main = bench.windows.state[&bench.main];
            EXPECT_TRUE(main.below && main.skipTaskbar) << what;
            EXPECT_EQ(main.alpha, withSurface ? 1 : 153) << what;
            if (withSurface) {
                const FakeWindowSystem::WindowState surface = bench.windows.state[bench.surface().widget()];
                EXPECT_TRUE(surface.below) << what;
                EXPECT_EQ(surface.alpha, modal ? 255 : 153) << what;
            }
            // Input is routed (icons watched, the wheel hooked, the main window
            // left to the caption) only over the surface.
            EXPECT_EQ(bench.host->iconWatcher().threadStarted(), withSurface) << what;
            EXPECT_EQ(bool(bench.windows.wheelHook), withSurface) << what;
            EXPECT_EQ(bench.windows.inputRegion(&bench.main).has_value(), withSurface) << what;
            std::vector<WindowId> expected = {idOf(&bench.main)};
            if (withSurface)
                expected.push_back(idOf(bench.surface().widget()));
            expected.push_back(1001);
            EXPECT_EQ(bench.windows.order, expected) << what;
            // Twice: nothing done.
            const int restacks = bench.windows.restacks;
            EXPECT_TRUE(bench.host->setDesktopPinned(true, false)) << what;
            EXPECT_EQ(bench.windows.restacks, restacks) << what;

            ASSERT_TRUE(bench.host->setDesktopPinned(false, false)) << what;
            const FakeWindowSystem::WindowState after = bench.windows.state[&bench.main];
            EXPECT_FALSE(after.below || after.skipTaskbar) << what;
            EXPECT_EQ(after.alpha, 255) << what;
            EXPECT_EQ(bench.windows.order.back(), withSurface ? idOf(bench.surface().widget()) : idOf(&bench.main))
                << what;
            EXPECT_TRUE(bench.host->setDesktopPinned(false, false)) << what;
        }
    }
}

// A failure at any step rolls the mode back; when the way back fails too,
// the mode is what the display shows of the main window's opacity.
TEST(MirvoPopoverHost, FailedPinningRollsBack)
{
    const struct {
        const char *what;
        std::function<bool(const std::string &, bool)> refuse;
        bool pinnedAfter;
    } cases[] = {
        {"below refused", [](const std::string &op, bool pinning) { return op == "below" && pinning; }, false},
        {"taskbar refused", [](const std::string &op, bool pinning) { return op == "skip" && pinning; }, false},
        {"opacity refused", [](const std::string &op, bool pinning) { return op == "opacity" && pinning; }, false},
        {"restack refused", [](const std::string &op, bool pinning) { return op == "stack" && pinning; }, false},
        {"restacks refused both ways, clear again", [](const std::string &op, bool) { return op == "stack"; }, false},
        {"restack refused, opacity stays", [](const std::string &op, bool pinning) {
             return (op == "stack" && pinning) || (op == "opacity" && !pinning);
         }, true},
    };
    for (const bool withSurface : {false, true}) {
        for (const auto &c : cases) {
            PopoverHostBench bench(withSurface);
            stacked(bench);
            bench.windows.refuse = c.refuse;
            const std::string what = std::string(c.what) + (withSurface ? ", surface" : "");
            EXPECT_FALSE(bench.host->setDesktopPinned(true, false)) << what;
            EXPECT_EQ(bench.host->isDesktopPinned(), c.pinnedAfter) << what;
            if (!c.pinnedAfter) {
                EXPECT_FALSE(bench.windows.state[&bench.main].below) << what;
                EXPECT_FALSE(bench.windows.state[&bench.main].skipTaskbar) << what;
            }
        }
    }
}

// While pinned the main window is put back right above the desktop's (the
// root, or a desktop client) and the surface right above it, at once when the
// stacking changes, and without feeding back on its own restacks; a window
// raised over the calendar stays above it.
TEST(MirvoPopoverHost, PinnedWindowsStayRightAboveTheDesktop)
{
    for (const bool desktopClient : {false, true}) {
        PopoverHostBench bench;
        stacked(bench);
        const WindowId main = idOf(&bench.main), surface = idOf(bench.surface().widget());
        if (desktopClient) {
            bench.windows.desktop = 7;
            bench.windows.order.insert(bench.windows.order.begin(), 7);
        }
        ASSERT_TRUE(bench.host->setDesktopPinned(true, false));
        const std::vector<WindowId> base = desktopClient ? std::vector<WindowId>{7} : std::vector<WindowId>{};
        const auto expect = [&](std::vector<WindowId> above, const char *what) {
            std::vector<WindowId> order = base;
            order.insert(order.end(), above.begin(), above.end());
            EXPECT_EQ(bench.windows.order, order) << what << (desktopClient ? ", desktop client" : ", root");
        };
        expect({main, surface, 1001}, "pinned");

        // Another window slips between the desktop and the calendar.
        bench.windows.order.insert(bench.windows.order.begin() + long(base.size()), 1002);
        bench.windows.notifyStacking();
        expect({main, surface, 1002, 1001}, "after a window went under");

        // One between the main window and the surface.
        auto &order = bench.windows.order;
        order.insert(std::find(order.begin(), order.end(), surface), 1003);
        bench.host->enforceDesktopZOrder();
        expect({main, surface, 1003, 1002, 1001}, "after a window went between");

        // A restack that tells of itself is not followed again.
        int reentries = 0;
        bench.windows.restackNotifies = true;
        bench.windows.stackingChanged = [&] {
            ++reentries;
            bench.host->enforceDesktopZOrder();
        };
        order.insert(order.begin() + long(base.size()), 1004);
        const int restacks = bench.windows.restacks;
        bench.host->enforceDesktopZOrder();
        // The main window and then the surface: two restacks, neither followed.
        EXPECT_EQ(reentries, 2);
        EXPECT_EQ(bench.windows.restacks, restacks + 2);
        expect({main, surface, 1004, 1003, 1002, 1001}, "after a restack that told of itself");
        // In place: nothing restacked.
        bench.host->enforceDesktopZOrder();
        EXPECT_EQ(bench.windows.restacks, restacks + 2);
    }
}

// Pinned, the manager's minimise is undone without activating the window.
TEST(MirvoPopoverHost, PinnedWindowIsNeverMinimised)
{
    for (const bool withSurface : {false, true}) {
        PopoverHostBench bench(withSurface);
        stacked(bench);
        ASSERT_TRUE(bench.host->setDesktopPinned(true, false));
        bench.main.showMinimized();
        QCoreApplication::processEvents();
        EXPECT_FALSE(bench.main.isMinimized()) << withSurface;
        EXPECT_TRUE(bench.main.testAttribute(Qt::WA_ShowWithoutActivating)) << withSurface;
        if (withSurface)
            EXPECT_TRUE(bench.surface().visible);
        ASSERT_TRUE(bench.host->setDesktopPinned(false, false));
        bench.main.showMinimized();
        QCoreApplication::processEvents();
        EXPECT_TRUE(bench.main.isMinimized()) << withSurface;
    }
}
