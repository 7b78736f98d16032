/*
 * Tests how a frameless window picks its size and place, how it is resized, and what it keeps of
 * that in a value store. The pure steps come first: reading a layout from the store and fitting a
 * rectangle into a work area. The later tests open a window on fakes, which stand for the window
 * manager, the screens, the pointer and the store. A press on the frame or a menu command starts a
 * loop in the fake manager, the test resizes the window in its place, and endLoop() is the moment
 * at which a changed size is written.
 */
#include "runner/win32_window.h"

#include "runner/host_window.h"

#include "fake_window_system.h"
#include "support/test_support.h"

#include <QMenu>
#include <QTest>
#include <QWindow>
#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>

using runner::WindowLayout;
using testing_runner::FakeServices;
using testing_runner::FakeUserValueStore;
using testing_runner::FakeWindowSystem;

namespace {

// Packs the values as little-endian 32-bit words, whatever the byte order of the machine. A size
// of 0 or more then cuts the result to that many bytes: three words make 12 bytes, and size 10
// leaves the last word incomplete.
QByteArray words(std::initializer_list<uint32_t> values, int size = -1)
{
    QByteArray bytes;
    for (uint32_t v : values) {
        char le[4];
        qToLittleEndian<quint32>(v, le);
        bytes.append(le, 4);
    }
    if (size >= 0)
        bytes.resize(size);
    return bytes;
}

// The base window with the fakes and a plain widget as its content.
struct BaseWindow {
    // Declared first because the two references below are initialised from it. create() moves the
    // services into the window, so it can be used once per object; the tests go on steering the
    // fakes through the references.
    FakeServices fakes;
    FakeWindowSystem &system = *fakes.system;
    FakeUserValueStore &store = *fakes.store;
    std::unique_ptr<runner::Win32Window> window;
    QWidget *content = nullptr;

    // The store and the screens have to be filled before this call, since the window chooses its
    // geometry from them here. With show false the window stays hidden and its geometry is the one
    // it was opened with. A failed assertion leaves only this function, with content still null.
    void create(QSize size = runner::kMainWindowSize, bool show = true)
    {
        window = std::make_unique<runner::Win32Window>(std::move(fakes.services));
        ASSERT_TRUE(window->create(QStringLiteral("Mirvo Calendar"), QPoint(10, 10), size));
        content = new QWidget;
        window->setChildContent(content);
        if (show) {
            window->showActivated();
            testing_support::drainEvents();
        }
    }
    // Presses are sent to the QWindow, not to a widget, so that they take Qt's normal path and the
    // frame can claim them before the content. It is null until the native window exists.
    QWindow *handle() const { return window->windowHandle(); }
};

const QSize kDefault(1280, 720);

} // namespace

TEST(Win32Window, LayoutReadFromTheStore)
{
    const std::optional<QByteArray> none;
    // A layout is taken if it has 12 bytes, sides from 1 to 32768 and an expansion of 0 or 320. An
    // expansion of 360 is converted: 1400 wide becomes 1400 - 360 + 320 = 1360 with 320. At a
    // width of 300 nothing would be left after taking off 360, so the layout is rejected. A
    // rejected layout gives way to the manual size, and that, if unusable too, to the default;
    // both come with expansion 0.
    const struct {
        const char *what;
        // layout is width, height and tool panel expansion; manual is width and height only. An
        // empty optional leaves the value out of the store.
        std::optional<QByteArray> layout, manual;
        WindowLayout expected;
    } cases[] = {
        {"nothing stored", none, none, {kDefault, 0}},
        {"a layout with the tool panel", words({1400, 900, 320}), none, {QSize(1400, 900), 320}},
        {"a layout without it", words({1400, 900, 0}), words({1000, 700}), {QSize(1400, 900), 0}},
        {"the largest", words({32768, 1, 320}), none, {QSize(32768, 1), 320}},
        {"an older 360 widening", words({1400, 900, 360}), none, {QSize(1360, 900), 320}},
        {"360 on a window too narrow for it", words({300, 900, 360}), none, {kDefault, 0}},
        {"360 on a narrow window, with a manual size", words({300, 900, 360}), words({1000, 700}),
         {QSize(1000, 700), 0}},
        {"another widening", words({1400, 900, 100}), words({1000, 700}), {QSize(1000, 700), 0}},
        {"another widening, nothing else", words({1400, 900, 100}), none, {kDefault, 0}},
        {"10 bytes", words({1400, 900, 320}, 10), none, {kDefault, 0}},
        {"10 bytes, with a manual size", words({1400, 900, 320}, 10), words({1000, 700}), {QSize(1000, 700), 0}},
        {"a width of 0", words({0, 900, 0}), none, {kDefault, 0}},
        {"a height beyond 32768", words({1400, 32769, 0}), none, {kDefault, 0}},
        {"a manual size of 9 bytes", none, words({1000, 700}, 9), {kDefault, 0}},
        {"a manual size out of range", none, words({1000, 0}), {kDefault, 0}},
    };
    for (const auto &c : cases) {
        // A new store for each case, so that no value is left over from the one before.
        FakeUserValueStore store;
        if (c.layout)
            store.setBinary(QLatin1String(runner::kLayoutValue), *c.layout);
        if (c.manual)
            store.setBinary(QLatin1String(runner::kManualSizeValue), *c.manual);
        EXPECT_EQ(runner::ReadWindowLayout(store, kDefault), c.expected) << c.what;
    }
    // A value of the wrong kind is no value.
    FakeUserValueStore numbers;
    // Plain numbers stand under both names, so neither the layout nor the manual size can be used
    // and the default remains.
    numbers.setNumber(QLatin1String(runner::kLayoutValue), 1400);
    numbers.setNumber(QLatin1String(runner::kManualSizeValue), 1000);
    EXPECT_EQ(runner::ReadWindowLayout(numbers, kDefault), (WindowLayout{kDefault, 0}));
}

TEST(Win32Window, PlacedScaledAndFittedIntoTheWorkArea)
{
    using runner::system::ScreenArea;
    // Origin and size are multiplied by the scale, then fitted into the work area. At 1.5, (10,
    // 10) becomes (15, 15) and 1280 x 720 becomes 1920 x 1080. On a work area of 1200 x 700, which
    // is 1800 x 1050 device pixels, the size is cut to that and the origin moves to (0, 0). An
    // origin of 1500 would end at 2780 on a screen 1920 wide, so the left edge goes back to 1920 -
    // 1280 = 640.
    const struct {
        const char *what;
        QPoint origin;
        QSize size;
        // The whole screen, the work area within it, and the scale. Both rectangles are in logical
        // pixels, unlike the expected result.
        ScreenArea screen;
        QRect expected; // device pixels
    } cases[] = {
        {"at 96 DPI", {10, 10}, kDefault, {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0}, {10, 10, 1280, 720}},
        {"at 144 DPI", {10, 10}, kDefault, {QRect(0, 0, 2560, 1440), QRect(0, 0, 2560, 1400), 1.5},
         {15, 15, 1920, 1080}},
        {"at 144 DPI on a smaller work area", {10, 10}, kDefault, {QRect(0, 0, 1200, 720), QRect(0, 0, 1200, 700), 1.5},
         {0, 0, 1800, 1050}},
        {"a work area smaller than the size", {10, 10}, QSize(1400, 900),
         {QRect(0, 0, 1024, 640), QRect(0, 0, 1024, 600), 1.0}, {0, 0, 1024, 600}},
        {"a panel on the left", {10, 10}, kDefault, {QRect(0, 0, 1920, 1080), QRect(64, 0, 1856, 1080), 1.0},
         {64, 10, 1280, 720}},
        {"an origin beyond the right", {1500, 10}, kDefault, {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0},
         {640, 10, 1280, 720}},
        {"a screen to the right", {2000, 10}, kDefault,
         {QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1040), 1.0}, {2000, 10, 1280, 720}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(runner::PlaceWindow(c.origin, c.size, c.screen), c.expected) << c.what;
}

// What is kept and where the screens lie, as the created window opens:
// geometry in Qt's logical pixels, so a scaled screen's device rectangle
// comes back divided by its factor.
TEST(Win32Window, CreatedAtTheKeptSizeOnItsScreen)
{
    using runner::system::ScreenArea;
    const ScreenArea full{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0};
    const std::optional<QByteArray> none;
    const struct {
        const char *what;
        std::optional<QByteArray> layout, manual;
        // In the case with two screens the one holding (10, 10) is listed second, so the position
        // decides and not the order of the list.
        std::vector<ScreenArea> screens;
        QRect expected;
        double expansion;
    } cases[] = {
        {"nothing kept", none, none, {full}, {10, 10, 1280, 720}, 0},
        {"a kept layout", words({1400, 900, 320}), none, {full}, {10, 10, 1400, 900}, 320},
        {"an older 360 widening", words({1400, 900, 360}), none, {full}, {10, 10, 1360, 900}, 320},
        {"360 on a narrow window", words({300, 900, 360}), words({1000, 700}), {full}, {10, 10, 1000, 700}, 0},
        {"another widening", words({1400, 900, 100}), none, {full}, {10, 10, 1280, 720}, 0},
        {"10 bytes", words({1400, 900, 320}, 10), words({1000, 700}), {full}, {10, 10, 1000, 700}, 0},
        // 1920 x 1080 device pixels at (15, 15): the same logical rectangle.
        {"scale 1.5", none, none, {{QRect(0, 0, 2560, 1440), QRect(0, 0, 2560, 1400), 1.5}}, {10, 10, 1280, 720}, 0},
        {"scale 1.5 on a smaller work area", none, none, {{QRect(0, 0, 1200, 720), QRect(0, 0, 1200, 700), 1.5}},
         {0, 0, 1200, 700}, 0},
        {"a work area smaller than the kept size", words({1400, 900, 0}), none,
         {{QRect(0, 0, 1024, 640), QRect(0, 0, 1024, 600), 1.0}}, {0, 0, 1024, 600}, 0},
        {"the nearest of two screens", none, none,
         {{QRect(-1280, 0, 1280, 1024), QRect(-1280, 0, 1280, 984), 1.0}, full}, {10, 10, 1280, 720}, 0},
    };
    for (const auto &c : cases) {
        BaseWindow base;
        if (c.layout)
            base.store.setBinary(QLatin1String(runner::kLayoutValue), *c.layout);
        if (c.manual)
            base.store.setBinary(QLatin1String(runner::kManualSizeValue), *c.manual);
        // Set before create(), which reads the screens to place the window.
        base.system.screenAreas = c.screens;
        base.create(kDefault, false);
        EXPECT_EQ(base.window->geometry(), c.expected) << c.what;
        EXPECT_EQ(base.window->toolPanelWindowExpansion(), c.expansion) << c.what;
        // This holds for the 360 layout as well: it is converted in memory, and the stored value
        // stays as it was.
        EXPECT_EQ(base.store.writes, 0) << c.what << ": opening writes nothing";
    }
}

TEST(Win32Window, OpensFramelessAndHiddenAtItsPlace)
{
    BaseWindow base;
    base.store.setBinary(QLatin1String(runner::kLayoutValue), words({1400, 900, 320}));
    // The second screen would have room for 1400 x 900, but the distance to the requested origin
    // decides, not the space.
    base.system.screenAreas = {{QRect(0, 0, 1024, 640), QRect(0, 0, 1024, 600), 1.0},
                               {QRect(1024, 0, 1920, 1080), QRect(1024, 0, 1920, 1040), 1.0}};
    base.create(kDefault, false);
    runner::Win32Window &window = *base.window;
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Mirvo Calendar");
    // Nearest to (10, 10) is the small screen: the window takes its work area.
    EXPECT_EQ(window.geometry(), QRect(0, 0, 1024, 600));
    // The expansion stays at 320 although the width was cut from 1400 to 1024.
    EXPECT_EQ(window.toolPanelWindowExpansion(), 320.0);
    // A window can be created once; a second call is refused and writes nothing.
    EXPECT_FALSE(window.create(QStringLiteral("again"), QPoint(10, 10), kDefault));
    EXPECT_EQ(base.store.writes, 0);
}

TEST(Win32Window, WideningRules)
{
    BaseWindow base;
    base.create();
    runner::Win32Window &window = *base.window;
    ASSERT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    // This makes 400 the lower bound for the widths tried below, so 399 is refused.
    window.setMinimumWidth(400);

    // 1921 is one pixel wider than the work area. Infinity and NaN have to be caught while still a
    // double, as converting them to an integer is undefined.
    for (double width : {0.0, -1.0, 0.4, 399.0, 1921.0, 40000.0, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(window.resizeClientWidth(width)) << width;
    // Here the width is below the minimum while the expansion is valid; in the next call the width
    // is fine and the expansion of 200 is not. Either one is enough for a refusal.
    EXPECT_FALSE(window.resizeForToolPanel(300, 320));
    EXPECT_FALSE(window.resizeForToolPanel(900, 200));
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_EQ(base.store.writes, 0);

    // Kept inside the work area: the left edge moves in so that the window fits.
    EXPECT_TRUE(window.resizeClientWidth(1915.4));
    // 1915.4 is rounded to 1915. From x = 10 the window would end at 1925, five pixels past the
    // work area, so the left edge moves to 5.
    EXPECT_EQ(window.geometry(), QRect(5, 10, 1915, 720));
    // Asking for the width the window already has counts as success.
    EXPECT_TRUE(window.resizeClientWidth(1915));
    EXPECT_EQ(base.store.writes, 0) << "the host's own resize is not kept";

    EXPECT_TRUE(window.resizeForToolPanel(1600, 320));
    // Narrowing leaves the left edge at 5; it does not return to 10.
    EXPECT_EQ(window.geometry(), QRect(5, 10, 1600, 720));
    // Unlike resizeClientWidth(), a tool panel resize is kept at once, width and expansion
    // together.
    EXPECT_EQ(base.store.layout(), (WindowLayout{QSize(1600, 720), 320}));
    EXPECT_EQ(window.toolPanelWindowExpansion(), 320.0);
    EXPECT_TRUE(window.resizeForToolPanel(1280, 0));
    EXPECT_EQ(base.store.layout(), (WindowLayout{QSize(1280, 720), 0}));

    // Neither while the manager resizes the window, nor while it is maximised.
    QTest::mousePress(base.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(1279, 300));
    // x = 1279 is the last column of a window 1280 wide, so the press lands on the right frame and
    // starts the loop.
    ASSERT_TRUE(window.inSizeOrMoveLoop());
    EXPECT_FALSE(window.resizeForToolPanel(1600, 320));
    base.system.endLoop();
    // The loop's end does not release the button for Qt, so each press in these tests gets its own
    // release.
    QTest::mouseRelease(base.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(1279, 300));
    window.showMaximized();
    testing_support::drainEvents();
    EXPECT_FALSE(window.resizeForInspector(1000));
    EXPECT_FALSE(window.resizeForToolPanel(1600, 320));
    // The refused calls have left the last accepted layout in the store.
    EXPECT_EQ(base.store.layout(), (WindowLayout{QSize(1280, 720), 0}));
}

// A press within 6 pixels of an edge hands the window to the manager's resize;
// its end keeps the new size, and only a resize that changed the size is kept.
TEST(Win32Window, SizingFrameResizesAndKeepsTheSize)
{
    BaseWindow base;
    base.create();
    runner::Win32Window &window = *base.window;
    int contentPresses = 0;
    // Counts the presses that get through to the content. It returns false, so the events are
    // observed and not swallowed.
    struct Counter : QObject {
        int *presses;
        explicit Counter(int *p) : presses(p) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++*presses;
            return false;
        }
    } counter(&contentPresses);
    base.content->installEventFilter(&counter);

    // The frame is 6 pixels deep: 0 to 5 on the left, and 1280 - 6 = 1274 to 1279 on the right.
    // Near a corner both edges are reported together. The last two points, x = 6 and (1273, 6),
    // are the first ones inside on their sides and carry no edges, so they belong to the content.
    const struct {
        QPoint at;
        Qt::Edges edges;
    } presses[] = {
        {{0, 300}, Qt::LeftEdge},
        {{5, 300}, Qt::LeftEdge},
        {{1274, 300}, Qt::RightEdge},
        {{600, 2}, Qt::TopEdge},
        {{600, 719}, Qt::BottomEdge},
        {{2, 3}, Qt::LeftEdge | Qt::TopEdge},
        {{1279, 719}, Qt::RightEdge | Qt::BottomEdge},
        {{6, 300}, {}},
        {{1273, 6}, {}},
    };
    for (const auto &p : presses) {
        // Cleared for each press, so that a size of 1 below can only come from this one.
        base.system.loops.clear();
        QTest::mousePress(base.handle(), Qt::LeftButton, Qt::NoModifier, p.at);
        if (p.edges) {
            ASSERT_EQ(base.system.loops.size(), 1u) << p.at.x() << "," << p.at.y();
            EXPECT_EQ(base.system.loops[0].kind, FakeWindowSystem::LoopKind::resize);
            EXPECT_EQ(base.system.loops[0].edges, p.edges) << p.at.x() << "," << p.at.y();
            // From the press, wherever the pointer is by the time it is handled.
            EXPECT_EQ(base.system.resizePressedAt, base.handle()->mapToGlobal(p.at)) << p.at.x() << "," << p.at.y();
        } else {
            EXPECT_TRUE(base.system.loops.empty()) << p.at.x() << "," << p.at.y();
        }
        base.system.endLoop();
        QTest::mouseRelease(base.handle(), Qt::LeftButton, Qt::NoModifier, p.at);
    }
    EXPECT_EQ(contentPresses, 2) << "only the presses inside the frame reach the content";
    EXPECT_EQ(base.store.writes, 0) << "resizes that changed nothing";

    // The manager resizes while the loop runs; its end keeps the size.
    QTest::mousePress(base.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(1279, 719));
    // These calls play the part of the manager. The sizes on the way are not written; only the
    // last one is, when the loop ends.
    window.resize(1000, 650);
    window.resize(1100, 700);
    EXPECT_EQ(base.store.writes, 0);
    base.system.endLoop();
    EXPECT_EQ(base.store.layout(), (WindowLayout{QSize(1100, 700), 0}));
    // The window is now 1100 x 700, so its corner is (1099, 699) and the point of the press lies
    // outside it.
    QTest::mouseRelease(base.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(1099, 699));

    // Resized there and back: the same size as at its start, nothing written.
    const int writes = base.store.writes;
    // The size is compared with the one at the start of the loop: 1100 to 900 and back is no
    // change, even though resize events came in between.
    QTest::mousePress(base.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 300));
    window.resize(900, 700);
    window.resize(1100, 700);
    base.system.endLoop();
    QTest::mouseRelease(base.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 300));
    EXPECT_EQ(base.store.writes, writes);

    // Maximising and restoring write nothing, and a maximised window has no frame.
    window.showMaximized();
    // The change of state has to be processed before the press, or the window might still be
    // treated as a normal one.
    testing_support::drainEvents();
    base.system.loops.clear();
    // The same point started a resize from the left edge while the window was not maximised.
    QTest::mousePress(base.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 300));
    QTest::mouseRelease(base.handle(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 300));
    EXPECT_TRUE(base.system.loops.empty());
    window.showNormal();
    testing_support::drainEvents();
    EXPECT_EQ(window.size(), QSize(1100, 700));
    EXPECT_EQ(base.store.writes, writes);
}

TEST(Win32Window, SystemMenuItemsFollowTheWindowState)
{
    BaseWindow base;
    base.create();
    runner::Win32Window &window = *base.window;
    // Lists the enabled entries in menu order, without separators and without the & that marks the
    // shortcut letter. systemMenu() is used unchecked, so a menu must have been shown before.
    const auto enabled = [&] {
        QStringList on;
        for (QAction *action : window.systemMenu()->actions()) {
            if (!action->isSeparator() && action->isEnabled())
                on << action->text().remove('&');
        }
        return on;
    };
    int closed = 0;
    // The pointer is the fake's, so the expected place of the menu does not depend on the real
    // one. A few pixels of difference are allowed below.
    base.system.cursor = QPoint(300, 200);
    window.showSystemMenu([&] { ++closed; });
    ASSERT_NE(window.systemMenu(), nullptr);
    EXPECT_TRUE(window.systemMenu()->isVisible());
    EXPECT_LE((window.systemMenu()->pos() - QPoint(300, 200)).manhattanLength(), 4);
    // Restore is missing because it is disabled while the window is in its normal state.
    EXPECT_EQ(enabled(), (QStringList{"Move", "Size", "Minimize", "Maximize", "Close"}));
    // A second request while it is open joins it; both answer when it closes.
    window.showSystemMenu([&] { ++closed; });
    EXPECT_EQ(closed, 0);
    window.systemMenu()->hide();
    EXPECT_EQ(closed, 2);

    window.showMaximized();
    testing_support::drainEvents();
    // The held Alt key is what marks the request as coming from the keyboard. The fake pointer is
    // still at (300, 200) and must be ignored this time.
    base.system.modifiers = Qt::AltModifier;
    window.showSystemMenu([&] { ++closed; });
    // A maximised window can be neither moved nor sized, so those entries are disabled along with
    // Maximize.
    EXPECT_EQ(enabled(), (QStringList{"Restore", "Minimize", "Close"}));
    // Opened from the keyboard: at the client area's corner.
    EXPECT_LE((window.systemMenu()->pos() - window.mapToGlobal(QPoint(0, 0))).manhattanLength(), 4);
    window.systemMenu()->hide();
    EXPECT_EQ(closed, 3);
}

// The chosen item is carried out after the menu has closed; Size is the
// manager's keyboard resize, whose result is kept.
TEST(Win32Window, SystemMenuCommands)
{
    BaseWindow base;
    base.create();
    runner::Win32Window &window = *base.window;
    // Hides the menu before triggering the entry, then drains the events so that a command put off
    // until after closing has run by the time this returns. A disabled entry does nothing when
    // triggered, so the window must be in a state that allows the command. An unknown text
    // triggers nothing and leaves the menu open.
    const auto choose = [&](const QString &text) {
        window.showSystemMenu({});
        QMenu *menu = window.systemMenu();
        for (QAction *action : menu->actions()) {
            if (action->text().remove('&') == text) {
                menu->hide();
                action->trigger();
            }
        }
        testing_support::drainEvents();
    };

    choose(QStringLiteral("Maximize"));
    EXPECT_TRUE(window.isMaximized());
    choose(QStringLiteral("Restore"));
    EXPECT_FALSE(window.isMaximized());

    choose(QStringLiteral("Size"));
    // The list of loops is not cleared in this test: Size adds the first entry and Move the
    // second.
    ASSERT_EQ(base.system.loops.size(), 1u);
    EXPECT_EQ(base.system.loops[0].kind, FakeWindowSystem::LoopKind::keyboardResize);
    // The new size is set while the loop runs, so that its end finds a change to keep.
    window.resize(1000, 600);
    base.system.endLoop();
    EXPECT_EQ(base.store.layout(), (WindowLayout{QSize(1000, 600), 0}));

    choose(QStringLiteral("Move"));
    ASSERT_EQ(base.system.loops.size(), 2u);
    EXPECT_EQ(base.system.loops[1].kind, FakeWindowSystem::LoopKind::keyboardMove);
    window.move(200, 100);
    base.system.endLoop();
    // The single write is the one from Size.
    EXPECT_EQ(base.store.writes, 1) << "a move is never kept";

    choose(QStringLiteral("Minimize"));
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();
    choose(QStringLiteral("Close"));
    EXPECT_FALSE(window.isVisible());
}

TEST(Win32Window, DesktopPinnedValue)
{
    // Only the number 1 means pinned. 2 is not taken as true, and the same 1 stored as bytes is of
    // the wrong kind and reads as not pinned.
    const struct {
        const char *what;
        std::optional<uint32_t> number;
        std::optional<QByteArray> binary;
        bool pinned;
    } cases[] = {
        {"missing", std::nullopt, std::nullopt, false}, {"1", 1u, std::nullopt, true},
        {"0", 0u, std::nullopt, false},                 {"2", 2u, std::nullopt, false},
        {"1 as bytes", std::nullopt, words({1}), false},
    };
    for (const auto &c : cases) {
        FakeServices fakes;
        if (c.number)
            fakes.store->setNumber(QLatin1String(runner::kDesktopPinnedValue), *c.number);
        if (c.binary)
            fakes.store->setBinary(QLatin1String(runner::kDesktopPinnedValue), *c.binary);
        FakeUserValueStore &store = *fakes.store;
        // create() is never called here: reading and writing the pinned value need only the store.
        runner::Win32Window window(std::move(fakes.services));
        EXPECT_EQ(window.readDesktopPinned(), c.pinned) << c.what;
        // Writing the opposite of what was read makes the change visible in each case. In the last
        // one the number also replaces the bytes stored under the same name.
        EXPECT_TRUE(window.writeDesktopPinned(!c.pinned));
        EXPECT_EQ(store.readNumber(QLatin1String(runner::kDesktopPinnedValue)), c.pinned ? 0u : 1u) << c.what;
        // A failed write in the store has to reach the caller as false.
        store.failWrites = true;
        EXPECT_FALSE(window.writeDesktopPinned(true));
    }
}
