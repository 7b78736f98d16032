/*
 * Sends calls through the window channel to a host window built over a fake store and a fake
 * window system, then checks both the reply and what happened to the window, the store, the tray
 * and the pushes to the application. Replies are compared with an Expected by expectReply. Pushes
 * pile up in the probe until they are cleared, so a test clears or reads them before the step
 * whose pushes it counts. Effects may come a turn after the reply, which is why events are drained
 * before most such checks.
 */
#include "runner/desktop_window_channel.h"

#include "probe_window.h"

#include <QMenu>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>

using engine::EncodableValue;
using engine::makeMap;
using engine::MethodReply;
using testing_runner::ProbeWindow;

namespace {

// What a call must answer: a success with this value, or an error with this code and message.
struct Expected {
    // Set, even to a null value, means success. Empty with a code means an error. Empty without a
    // code stands for a reply that is missing, as for an unknown method; the table test sorts that
    // case out itself.
    std::optional<EncodableValue> value;
    std::string code, message;
};

// Without an argument this expects a success that carries null, which is not the same as an empty
// Expected.
Expected ok(EncodableValue value = {}) { return {std::move(value), {}, {}}; }
Expected failure(std::string code, std::string message) { return {std::nullopt, std::move(code), std::move(message)}; }

// The ASSERTs here return from this helper only, so the calling test goes on after a failure; the
// text in what tells which call it was.
void expectReply(const MethodReply &reply, const Expected &expected, const std::string &what)
{
    if (expected.value) {
        ASSERT_TRUE(reply.isSuccess()) << what << ": " << reply.debugString();
        EXPECT_EQ(reply.value(), *expected.value) << what;
    } else {
        ASSERT_TRUE(reply.isError()) << what << ": " << reply.debugString();
        EXPECT_EQ(reply.error().code, expected.code) << what;
        EXPECT_EQ(reply.error().messageOr(), expected.message) << what;
    }
}

// Builds the arguments of setCaptionTheme. A null argument leaves its key out instead of sending
// null, so theme({}, kWhite, kWhite) is a map without "dark".
EncodableValue theme(EncodableValue dark, EncodableValue background, EncodableValue foreground)
{
    engine::EncodableMap map;
    if (!dark.isNull())
        map.emplace("dark", std::move(dark));
    if (!background.isNull())
        map.emplace("background", std::move(background));
    if (!foreground.isNull())
        map.emplace("foreground", std::move(foreground));
    return map;
}

// Opaque white with alpha in the top byte. It has to be 64 bits wide: the value does not fit a
// signed 32-bit integer, and the channel refuses colours of the 32-bit kind.
constexpr int64_t kWhite = 0xFFFFFFFFLL;

} // namespace

// Every argument rule of the table, as the application's calls arrive: kinds
// are what the codec carried, so 900 is not 900.0 and a 32-bit colour is not a
// 64-bit one.
TEST(DesktopWindowChannel, ArgumentsOfEveryMethod)
{
    ProbeWindow probe;
    ASSERT_TRUE(probe.created);
    // Gives the window a known theme to compare with after the refused calls.
    probe.window->setCaptionTheme(false, 0x00FFFFFF, 0);
    const runner::CaptionTheme before = *probe.window->captionTheme();

    // The codes differ by a hyphen and an underscore. Caption theme errors use the first, unpin
    // label and pinned errors the second, and replies are matched to the letter.
    const std::string caption = "invalid-arguments", other = "invalid_arguments";
    // Colours must be opaque, 64-bit and within 32 bits: int32 -16777216 has the bits of
    // 0xFF000000, opaque black, and is still refused for its kind, while 0x1FFFFFFFF is one bit
    // too long. Bad widths answer false instead of an error. A content width of 300 cannot hold an
    // expansion of 320, and an expansion of 200 is refused where the next test has 320 accepted.
    // The last two rows expect no answer at all, since method names are matched by case as well.
    const struct {
        const char *what;
        std::string method;
        EncodableValue arguments;
        Expected expected;
    } cases[] = {
        {"translucent caption", "setCaptionTheme", theme(true, int64_t(0x80FF0000LL), kWhite),
         failure(caption, "Expected a caption theme")},
        {"32-bit caption colour", "setCaptionTheme", theme(true, int32_t(-16777216), kWhite),
         failure(caption, "Expected a caption theme")},
        {"text colour above 32 bits", "setCaptionTheme", theme(true, kWhite, int64_t(0x1FFFFFFFFLL)),
         failure(caption, "Expected a caption theme")},
        {"dark missing", "setCaptionTheme", theme({}, kWhite, kWhite), failure(caption, "Expected a caption theme")},
        {"dark as a number", "setCaptionTheme", theme(int32_t(1), kWhite, kWhite),
         failure(caption, "Expected a caption theme")},
        {"caption theme not a map", "setCaptionTheme", EncodableValue(true), failure(caption, "Expected a caption theme")},
        {"empty unpin label", "setDesktopUnpinLabel", EncodableValue(""), failure(other, "Expected an unpin label")},
        {"unpin label in a map", "setDesktopUnpinLabel", makeMap({{"label", "Unpin"}}),
         failure(other, "Expected an unpin label")},
        {"pinned missing", "setDesktopPinned", makeMap({}), failure(other, "Expected a pinned boolean")},
        {"pinned as a number", "setDesktopPinned", makeMap({{"pinned", 1}}), failure(other, "Expected a pinned boolean")},
        {"pinned state", "getDesktopPinned", {}, ok(false)},
        {"inspector width as an integer", "resizeForInspector", makeMap({{"contentWidth", 900}}), ok(false)},
        {"inspector without a map", "resizeForInspector", EncodableValue(900.0), ok(false)},
        {"inspector width not finite", "resizeForInspector", makeMap({{"contentWidth", std::nan("")}}), ok(false)},
        {"tool panel width as an integer", "resizeForToolPanel",
         makeMap({{"contentWidth", 900}, {"toolPanelExpansion", 320.0}}), ok(false)},
        {"tool panel width as a 64-bit integer", "resizeForToolPanel",
         makeMap({{"contentWidth", int64_t(900)}, {"toolPanelExpansion", 0.0}}), ok(false)},
        {"tool panel expansion missing", "resizeForToolPanel", makeMap({{"contentWidth", 900.0}}), ok(false)},
        {"tool panel narrower than its expansion", "resizeForToolPanel",
         makeMap({{"contentWidth", 300.0}, {"toolPanelExpansion", 320.0}}), ok(false)},
        {"tool panel expansion of another size", "resizeForToolPanel",
         makeMap({{"contentWidth", 900.0}, {"toolPanelExpansion", 200.0}}), ok(false)},
        {"the expansion before any widening", "getToolPanelWindowExpansion", {}, ok(0.0)},
        {"a method of another name", "maximize", {}, {}},
        {"a method name in another case", "GetChromeState", {}, {}},
    };
    // One window serves all rows, so the two rows that read state also show that the refused
    // setters before them left it alone.
    for (const auto &c : cases) {
        const MethodReply reply = probe.call(c.method, c.arguments);
        // A missing reply is neither success nor error. It has to be caught here because
        // expectReply would take the empty value for an expected error.
        if (!c.expected.value && c.expected.code.empty())
            EXPECT_TRUE(reply.isMissing()) << c.what << ": " << reply.debugString();
        else
            expectReply(reply, c.expected, c.what);
    }
    // Refused calls changed nothing.
    EXPECT_EQ(*probe.window->captionTheme(), before);
    EXPECT_TRUE(probe.window->desktopUnpinLabel().empty());
    // Still the starting width, though several rows asked for 900.
    EXPECT_EQ(probe.window->width(), 1280);
    EXPECT_EQ(probe.fakes.store->writes, 0);
}

// The counterpart of the table above: well-formed calls, each checked on the window or in the
// store. The steps build on one another, so their order matters; the sizes, for instance, carry
// over from the tool panel to the inspector.
TEST(DesktopWindowChannel, AcceptedCallsTakeEffect)
{
    ProbeWindow probe;
    ASSERT_TRUE(probe.created);

    // 0xFF112233 is red 0x11, green 0x22, blue 0x33: red goes to the low byte.
    expectReply(probe.call("setCaptionTheme", theme(true, int64_t(0xFF112233LL), kWhite)), ok(), "caption");
    // The alpha byte is dropped and the other three are reversed, so 0xFF112233 becomes
    // 0x00332211. White reads the same both ways, which is why the next call uses blue: 0xFF0000FF
    // becomes 0x00FF0000.
    EXPECT_EQ(*probe.window->captionTheme(), (runner::CaptionTheme{true, 0x00332211u, 0x00FFFFFFu}));
    expectReply(probe.call("setCaptionTheme", theme(false, int64_t(0xFF000000LL), int64_t(0xFF0000FFLL))), ok(), "black");
    EXPECT_EQ(*probe.window->captionTheme(), (runner::CaptionTheme{false, 0u, 0x00FF0000u}));

    // The label travels as a bare string; the table above has it refused inside a map.
    expectReply(probe.call("setDesktopUnpinLabel", "Unpin from desktop"), ok(), "label");
    EXPECT_EQ(probe.window->desktopUnpinLabel(), "Unpin from desktop");

    const EncodableValue region = makeMap({{"left", 0.0}, {"top", 0.0}, {"width", 1280.0}, {"height", 28.0}});
    expectReply(probe.call("setWindowDragRegion", region), ok(), "region");
    EXPECT_EQ(probe.window->windowDragRegion(), QRectF(0, 0, 1280, 28));
    // Null, a region without width, and integers in place of doubles all clear the region, and
    // each answers with success rather than an error.
    const EncodableValue clearing[] = {
        EncodableValue(),
        makeMap({{"left", 0.0}, {"top", 0.0}, {"width", 0.0}, {"height", 28.0}}),
        makeMap({{"left", 0}, {"top", 0}, {"width", 1280}, {"height", 28}}),
    };
    for (const EncodableValue &cleared : clearing) {
        // Set directly on the window, so that each row has a region to clear and cannot pass on
        // the work of the row before.
        probe.window->setWindowDragRegion(QRectF(1, 1, 1, 1));
        expectReply(probe.call("setWindowDragRegion", cleared), ok(), "cleared region");
        EXPECT_FALSE(probe.window->windowDragRegion().has_value()) << cleared.debugString();
    }

    const MethodReply state = probe.call("getChromeState");
    ASSERT_TRUE(state.isSuccess());
    // The whole map is compared, so an additional key would fail too.
    EXPECT_EQ(state.value(), makeMap({{"maximized", false}, {"active", true}}));

    expectReply(probe.call("resizeForToolPanel", makeMap({{"contentWidth", 1600.0}, {"toolPanelExpansion", 320.0}})),
                ok(true), "tool panel");
    // The content width already includes the panel: 1600 with an expansion of 320 gives a window
    // of 1600, not 1920.
    EXPECT_EQ(probe.window->width(), 1600);
    // Size and expansion are stored together, so a later start can tell how much of the width
    // belongs to the panel.
    EXPECT_EQ(probe.fakes.store->layout(), (runner::WindowLayout{QSize(1600, 720), 320}));
    expectReply(probe.call("getToolPanelWindowExpansion"), ok(320.0), "expansion");
    expectReply(probe.call("resizeForInspector", makeMap({{"contentWidth", 1500.0}})), ok(true), "inspector");
    // The window goes from 1600 to 1500 here, while the stored layout checked next stays at 1600.
    EXPECT_EQ(probe.window->width(), 1500);
    // The inspector's widening is not kept.
    EXPECT_EQ(probe.fakes.store->layout(), (runner::WindowLayout{QSize(1600, 720), 320}));

    expectReply(probe.call("toggleMaximize"), ok(), "maximise");
    EXPECT_TRUE(probe.window->isMaximized());
    // A maximised window refuses both widenings.
    expectReply(probe.call("resizeForInspector", makeMap({{"contentWidth", 1400.0}})), ok(false), "maximised inspector");
    expectReply(probe.call("resizeForToolPanel", makeMap({{"contentWidth", 1400.0}, {"toolPanelExpansion", 0.0}})),
                ok(false), "maximised tool panel");
    // The same method undoes the maximising. The window has to be restored before the minimise
    // step so that each state is tested by itself.
    expectReply(probe.call("toggleMaximize"), ok(), "restore");
    EXPECT_FALSE(probe.window->isMaximized());

    expectReply(probe.call("minimize"), ok(), "minimise");
    EXPECT_TRUE(probe.window->isMinimized());
}

// The reply to showSystemMenu is held back for as long as the menu is open, so the test looks at
// it once before and once after hiding the menu.
TEST(DesktopWindowChannel, SystemMenuAnswersWhenItCloses)
{
    ProbeWindow probe;
    ASSERT_TRUE(probe.created);
    // Talks to the probe's channel directly, because probe.call hands back a finished reply and
    // could not show one that is still pending.
    engine::MethodChannel channel(probe.window->engine()->messenger(), "test/probe");
    std::optional<engine::MethodReply> reply;
    channel.invokeMethod("call", makeMap({{"method", "showSystemMenu"}}), [&](engine::MethodReply r) { reply = r; });
    // Lets the request reach the host and the menu open; until then there is no menu to look at.
    testing_support::drainEvents();
    QMenu *menu = probe.window->systemMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(reply.has_value()) << "answered while the menu is open";
    // Stands for the user dismissing the menu without choosing an entry.
    menu->hide();
    testing_support::drainEvents();
    ASSERT_TRUE(reply.has_value());
    // This is the probe's report on the inner call, so the outer reply carries a map whose kind is
    // success and whose value is null.
    EXPECT_EQ(reply->value(), makeMap({{"kind", "success"}, {"value", EncodableValue()}}));
}

TEST(DesktopWindowChannel, CloseAnswersThenClosesTheWindow)
{
    ProbeWindow probe;
    ASSERT_TRUE(probe.created);
    ASSERT_TRUE(probe.window->isVisible());
    expectReply(probe.call("close"), ok(), "close");
    // The reply is already in hand at this point, whereas the closing may still be queued, so
    // visibility is checked after the drain.
    testing_support::drainEvents();
    EXPECT_FALSE(probe.window->isVisible());
}

// A drag on the caption: the view's own press ends where the pointer is, then
// the manager moves the window; without the primary button nothing happens.
TEST(DesktopWindowChannel, BeginWindowDragEndsTheViewsPressThenMoves)
{
    ProbeWindow probe;
    ASSERT_TRUE(probe.created);
    QWidget *pad = probe.pad();
    ASSERT_NE(pad, nullptr);
    // Notes the presses and releases that reach the view, in order, and leaves other events out.
    struct Recorder : QObject {
        QList<QEvent::Type> events;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)
                events << e->type();
            // Returning true would swallow the event before the view saw it.
            return false;
        }
    } recorder;
    pad->installEventFilter(&recorder);
    // Presses go to the native window handle in window coordinates and find their way to the view
    // as real ones do.
    QWindow *handle = probe.window->windowHandle();
    testing_runner::FakeWindowSystem &system = *probe.fakes.system;

    // The first read decides whether the view's press is ended, the second whether the move
    // starts. Left then left gives both; left then none gives the release without a move; none, or
    // the right button, at the first read gives neither.
    const struct {
        const char *what;
        std::deque<Qt::MouseButtons> reads; // the button as the host reads it, in turn
        bool released, moved;
    } cases[] = {
        {"button held", {Qt::LeftButton, Qt::LeftButton}, true, true},
        {"button let go before the move", {Qt::LeftButton, Qt::NoButton}, true, false},
        {"button up already", {Qt::NoButton}, false, false},
        {"another button", {Qt::RightButton}, false, false},
    };
    for (const auto &c : cases) {
        // Also drops the release that the end of the previous row sent.
        recorder.events.clear();
        system.loops.clear();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(400, 14));
        // Proves that the point lies over the view. Otherwise a missing release below would say
        // nothing.
        ASSERT_EQ(recorder.events, QList<QEvent::Type>{QEvent::MouseButtonPress}) << c.what;
        // Four pixels right of the press and one below, as after the first bit of a drag.
        system.cursor = handle->mapToGlobal(QPoint(404, 15));
        // Set after the press, so the queued reads are there for the call under test.
        system.buttonReads = c.reads;
        system.buttons = Qt::NoButton;
        expectReply(probe.call("beginWindowDrag"), ok(), c.what);
        testing_support::drainEvents();
        EXPECT_EQ(recorder.events.contains(QEvent::MouseButtonRelease), c.released) << c.what;
        // Each loop stands for a move or resize handed to the window system, so an empty list
        // means that the window stayed put.
        EXPECT_EQ(system.loops.size(), c.moved ? 1u : 0u) << c.what;
        // Also keeps front() from being called on an empty list.
        if (c.moved)
            EXPECT_EQ(system.loops.front().kind, testing_runner::FakeWindowSystem::LoopKind::move) << c.what;
        // Lets go of the button and then ends the loop, so that the next row starts with a fresh
        // press and no move under way.
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(400, 14));
        system.endLoop();
    }
    // Moving stores nothing.
    EXPECT_EQ(probe.fakes.store->writes, 0);
}

// Activating, resizing and maximising in quick succession push one state per
// turn, and only a state that differs from the last one pushed.
TEST(DesktopWindowChannel, ChromeStatePushedOnRealChangesOnly)
{
    ProbeWindow probe;
    ASSERT_TRUE(probe.created);
    runner::HostWindow &window = *probe.window;
    // Returns the states pushed since the last call and clears them, so each check below sees its
    // own step alone. A push of another method fails the test, since nothing here should cause
    // one.
    const auto pushedStates = [&] {
        std::vector<EncodableValue> states;
        for (const EncodableValue &push : probe.pushes()) {
            EXPECT_EQ(*push.find("method")->toString(), "chromeStateChanged");
            states.push_back(*push.find("arguments"));
        }
        probe.clearPushes();
        return states;
    };
    const auto state = [](bool maximized, bool active) {
        return EncodableValue(makeMap({{"maximized", maximized}, {"active", active}}));
    };
    // Shown, then active (the activation may come a turn later), never the same state twice.
    const std::vector<EncodableValue> shown = pushedStates();
    // Must hold before back() is used.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), state(false, true));
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_NE(shown[i], shown[i - 1]);

    // Three changes in one turn, one push. The resize touches neither flag and the window is
    // active already, so only maximised differs from the last state.
    window.resize(1200, 700);
    window.activateWindow();
    window.showMaximized();
    testing_support::drainEvents();
    EXPECT_EQ(pushedStates(), std::vector<EncodableValue>{state(true, true)});

    // Ends as it began this step, unmaximised. The two states in between are gone by the time the
    // push is made, so a single one goes out, differing from the maximised state pushed before.
    window.showNormal();
    window.showMaximized();
    window.showNormal();
    testing_support::drainEvents();
    EXPECT_EQ(pushedStates(), std::vector<EncodableValue>{state(false, true)});

    window.resize(1000, 600);
    testing_support::drainEvents();
    EXPECT_TRUE(pushedStates().empty()) << "a resize alone changes no state";

    // A window the main window owns keeps it active; another one does not.
    QWidget owned(&window, Qt::Tool);
    owned.show();
    owned.activateWindow();
    testing_support::drainEvents();
    // Without the focus having moved, the absence of pushes below would prove nothing.
    ASSERT_EQ(QGuiApplication::focusWindow(), owned.windowHandle());
    EXPECT_TRUE(pushedStates().empty());
    // No parent, hence no owner.
    QWidget stranger;
    stranger.show();
    stranger.activateWindow();
    testing_support::drainEvents();
    ASSERT_EQ(QGuiApplication::focusWindow(), stranger.windowHandle());
    EXPECT_EQ(pushedStates(), std::vector<EncodableValue>{state(false, false)});
    // Asking must give the same state as the last push.
    const MethodReply asked = probe.call("getChromeState");
    EXPECT_EQ(asked.value(), state(false, false));
}

namespace {

// The pinned states the host pushed since the last clear.
std::vector<bool> pinnedPushes(const ProbeWindow &probe)
{
    // Pinning may come with chrome state pushes as well, so others are skipped here instead of
    // failing. The clearing at the end takes those away too.
    std::vector<bool> states;
    for (const EncodableValue &push : probe.pushes())
        if (*push.find("method")->toString() == "desktopPinnedChanged")
            states.push_back(*push.find("arguments")->getIf<bool>());
    probe.clearPushes();
    return states;
}

// Three outcomes matter: empty if the mode was not stored, 0 after letting go and 1 while pinned.
std::optional<uint32_t> storedPinned(const ProbeWindow &probe)
{
    return probe.fakes.store->readNumber(QString::fromLatin1(runner::kDesktopPinnedValue));
}

} // namespace

// Pinning by the channel stores the mode and shows the tray icon exactly
// while pinned; a click on the icon lets the window go, stored and active.
TEST(DesktopWindowChannel, PinningStoresTheModeAndTheTrayIconUnpins)
{
    ProbeWindow probe;
    ASSERT_TRUE(probe.created);
    testing_runner::FakeWindowSystem &windows = *probe.fakes.system;
    expectReply(probe.call("setDesktopUnpinLabel", "Unpin from desktop"), ok(), "label");
    // Drops what the start of the window pushed, so the count below covers the two pin calls.
    probe.clearPushes();

    // The value in the reply is the resulting pinned state.
    expectReply(probe.call("setDesktopPinned", makeMap({{"pinned", true}})), ok(true), "pin");
    EXPECT_TRUE(probe.window->desktopPinned());
    EXPECT_EQ(storedPinned(probe), 1u);
    ASSERT_NE(windows.tray, nullptr);
    EXPECT_TRUE(windows.tray->shown);
    EXPECT_EQ(windows.tray->tooltip, "Unpin from desktop");
    EXPECT_TRUE(windows.state[probe.window.get()].below);
    expectReply(probe.call("getDesktopPinned"), ok(true), "pinned state");
    // Pinning twice changes nothing and tells nothing.
    expectReply(probe.call("setDesktopPinned", makeMap({{"pinned", true}})), ok(true), "pin again");
    // One entry for two calls: the second found the window pinned already and pushed nothing.
    EXPECT_EQ(pinnedPushes(probe), std::vector<bool>{true});
    // A minimise request while pinned leaves the window as it is.
    expectReply(probe.call("minimize"), ok(), "minimise");
    EXPECT_FALSE(probe.window->isMinimized());
    // A new label reaches the shown icon.
    expectReply(probe.call("setDesktopUnpinLabel", "Release"), ok(), "new label");
    EXPECT_EQ(windows.tray->tooltip, "Release");

    // Runs what a click on the tray icon triggers.
    windows.traySelected();
    testing_support::drainEvents();
    EXPECT_FALSE(probe.window->desktopPinned());
    // Letting go writes 0 rather than removing the value, unlike the loss of the tray in a later
    // test, which leaves the store alone.
    EXPECT_EQ(storedPinned(probe), 0u);
    EXPECT_FALSE(windows.tray->shown);
    EXPECT_FALSE(windows.state[probe.window.get()].below);
    EXPECT_TRUE(probe.window->isActiveWindow());
    EXPECT_EQ(pinnedPushes(probe), std::vector<bool>{false});
    // A click while unpinned does nothing.
    const int writes = probe.fakes.store->writes;
    windows.traySelected();
    EXPECT_EQ(probe.fakes.store->writes, writes);
    EXPECT_TRUE(pinnedPushes(probe).empty());
}

// Every way pinning is refused or undone leaves the window unpinned, the
// icon hidden and nothing told.
TEST(DesktopWindowChannel, RefusedPinningChangesNothing)
{
    // The three causes below share one code and message, so the application cannot tell them
    // apart.
    const Expected unavailable = failure("unavailable", "Could not apply the desktop window mode");
    {
        // The fakes are adjusted through the constructor, so the window starts without a tray.
        ProbeWindow probe([](testing_runner::FakeServices &f) { f.system->trayPresent = false; });
        ASSERT_TRUE(probe.created);
        probe.clearPushes();
        expectReply(probe.call("setDesktopPinned", makeMap({{"pinned", true}})), unavailable, "no tray");
        EXPECT_FALSE(probe.window->desktopPinned());
        // Not even a 0 is there: without a tray the attempt stops before it stores anything.
        EXPECT_FALSE(storedPinned(probe).has_value());
        EXPECT_TRUE(pinnedPushes(probe).empty());
    }
    {
        ProbeWindow probe;
        ASSERT_TRUE(probe.created);
        probe.clearPushes();
        // Switched on after the start, so it is the pin call that meets the failing write.
        probe.fakes.store->failWrites = true;
        expectReply(probe.call("setDesktopPinned", makeMap({{"pinned", true}})), unavailable, "store write fails");
        EXPECT_FALSE(probe.window->desktopPinned());
        EXPECT_FALSE(probe.fakes.system->tray->shown);
        EXPECT_FALSE(probe.fakes.system->state[probe.window.get()].below);
        // 255 is fully opaque, so no translucency is left over from the attempt.
        EXPECT_EQ(probe.fakes.system->state[probe.window.get()].alpha, 255);
        EXPECT_TRUE(pinnedPushes(probe).empty());
    }
    {
        ProbeWindow probe;
        ASSERT_TRUE(probe.created);
        probe.clearPushes();
        // Refuses the single operation that puts the window below the others and lets the rest
        // through, so whatever was done before it has to be taken back.
        probe.fakes.system->refuse = [](const std::string &operation, bool) { return operation == "below"; };
        expectReply(probe.call("setDesktopPinned", makeMap({{"pinned", true}})), unavailable, "style refused");
        EXPECT_FALSE(probe.window->desktopPinned());
        EXPECT_FALSE(probe.fakes.system->tray->shown);
        EXPECT_TRUE(pinnedPushes(probe).empty());
    }
}

// Stored pinned, the window starts pinned and unactivated without storing it
// again; a tray that comes back gets the icon again, else the window is let
// go without storing it.
TEST(DesktopWindowChannel, StartsPinnedAndFollowsTheTray)
{
    ProbeWindow probe([](testing_runner::FakeServices &f) {
        // Has to be in place before the window is built, because the mode is read at the start.
        // Setting it this way does not count as a write, which lets the check for zero writes
        // below hold.
        f.store->setNumber(QString::fromLatin1(runner::kDesktopPinnedValue), 1);
    });
    ASSERT_TRUE(probe.created);
    testing_runner::FakeWindowSystem &windows = *probe.fakes.system;
    EXPECT_TRUE(probe.window->desktopPinned());
    EXPECT_TRUE(probe.window->isVisible());
    // Shown without activation (the offscreen platform activates every
    // shown window; the end-to-end check sees the focus stay away).
    EXPECT_TRUE(probe.window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(windows.tray->shown);
    EXPECT_EQ(probe.fakes.store->writes, 0);
    // Not cleared beforehand, as the push made during the start is the one wanted here.
    EXPECT_EQ(pinnedPushes(probe), std::vector<bool>{true});

    windows.tray->shown = false; // the panel went away with it
    // Reports a new tray while the window is pinned; the icon must be shown again without a new
    // pin call.
    windows.trayRestarted();
    EXPECT_TRUE(windows.tray->shown);
    EXPECT_TRUE(probe.window->desktopPinned());

    windows.tray->shown = false;
    // This time no tray comes back, so there would be no icon left to unpin with, and the window
    // is let go.
    windows.trayPresent = false;
    probe.clearPushes();
    windows.trayRestarted();
    EXPECT_FALSE(probe.window->desktopPinned());
    // The store still says pinned, so the next start tries again; a click on the icon would have
    // stored 0.
    EXPECT_EQ(storedPinned(probe), 1u);
    EXPECT_EQ(pinnedPushes(probe), std::vector<bool>{false});
}

// The tooltip holds at most 127 UTF-16 units and never half a pair; a label
// of a megabyte is cut.
TEST(DesktopWindowChannel, TrayTooltipIsCutToItsField)
{
    const std::string pair = "\xF0\x9F\x93\x85"; // one calendar emoji, two UTF-16 units
    // Lengths count in UTF-16 units. 126 letters and a pair make 128, and a cut at 127 would split
    // the pair, so all of it goes and 126 remain. 125 letters and a pair make exactly 127, so the
    // pair stays and only the e is lost.
    const struct {
        const char *what;
        std::string label;
        QString tooltip;
    } cases[] = {
        {"short", "Unpin", QStringLiteral("Unpin")},
        {"exactly full", std::string(127, 'a'), QString(127, QLatin1Char('a'))},
        {"a megabyte", std::string(1 << 20, 'b'), QString(127, QLatin1Char('b'))},
        {"a pair across the end", std::string(126, 'c') + pair, QString(126, QLatin1Char('c'))},
        {"a pair before the end", std::string(125, 'd') + pair + "e",
         QString(125, QLatin1Char('d')) + QString::fromStdString(pair)},
    };
    for (const auto &c : cases) {
        // Needs no window, since the function is static and works on the UTF-8 label alone.
        const QString tooltip = runner::HostWindow::trayTooltip(c.label);
        EXPECT_EQ(tooltip, c.tooltip) << c.what;
        // QString counts UTF-16 units, the same measure as the limit.
        EXPECT_LE(tooltip.size(), 127) << c.what;
    }
}
