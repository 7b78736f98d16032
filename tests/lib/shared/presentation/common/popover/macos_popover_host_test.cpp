/*
 * Runs MacOSNativePopoverHost against a fake macOS host: the popover asks for a view of its own,
 * puts its content there and draws in the window instead when that fails. The fixture installs the
 * fakes as process-wide instances and holds clock and frames, so tests decide when time passes and
 * when a frame runs. A test usually calls showApp, opens a popover or pushes a route, runs frames
 * and then reads the fake's records. The fake also sends messages back, for layout, dismissal,
 * closing and drags. The last tests take this path through panels, choices, the date picker and
 * menus.
 */
#include "shared/presentation/common/popover/macos_native_popover_host.h"

#include "shared/app/animation.h"
#include "shared/app/engine_views.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/macos_popover_host_service.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/utils/clock.h"
#include "support/fake_macos_popover_host.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>

using testing_support::await;
using testing_support::drainEvents;
using testing_support::FakeMacOSPopoverHost;
using MacConfig = MacOSNativePopoverHost::Config;

namespace {

// A Qt message handler is a plain function and can capture nothing, so the log has to be global.
// SetUp empties it for each test.
QStringList g_macHostLog;

// Keeps debug messages only. While it is installed, messages of other types are neither stored nor
// printed.
void collectMacHostLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        g_macHostLog << message;
}

// The application in the main view (id 0) under a macOS theme: a root navigator
// whose home page holds a date, all inside the popover root as the entry point
// runs it; the macOS host is the fake.
class MacPopoverTest : public ::testing::Test {
protected:
    // Installs the fakes before showApp builds any widget, so that the widgets find them from the
    // start. Pointer state and log are cleared because both are global and would carry over from
    // the test before.
    void SetUp() override
    {
        app::HostCalls::setInstance(&hostCalls);
        MethodChannelClient::setInstance(&host);
        WindowsPopoverService::setInstance(windows.get());
        MacOSPopoverHostService::setInstance(service.get());
        Clock::setInstance(&clock);
        // While held, the scheduler runs a frame only when frame() asks for one, which lets a test
        // look at the state between two frames.
        ui::FrameScheduler::instance().setHeld(true);
        CalendarInteraction::forgetPointer_();
        g_macHostLog.clear();
        previousHandler = qInstallMessageHandler(collectMacHostLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        // The widgets go first, while the services they may still call are installed. The frame
        // after it carries out deletions that were put off.
        root.reset();
        frame();
        ui::EngineViews::instance().remove(ui::EngineViews::mainViewId);
        ui::FrameScheduler::instance().setHeld(false);
        CalendarInteraction::forgetPointer_();
        ui::Animation::setReducedMotion(false);
        // The services and fakes are members and die after TearDown, so the global pointers to
        // them are cleared here; the next test would otherwise start with pointers to dead
        // objects.
        Clock::setInstance(nullptr);
        MacOSPopoverHostService::setInstance(nullptr);
        WindowsPopoverService::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
    }

    // Builds the widget tree from the inside out: theme and input mode on appView, then the
    // navigator with its home page, then the root around it all. Tests call it themselves, as the
    // one about plain arguments needs no window.
    void showApp()
    {
        appView = new QWidget;
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::macOS;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        new ui::Theme(appView, data);
        new CalendarInteraction(appView, CalendarInputMode::pointer);
        auto *layout = new QVBoxLayout(appView);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(appView);
        layout->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            home = new QWidget(parent);
            date = new QLabel(QStringLiteral("14"), home);
            date->setGeometry(300, 200, 80, 40);
            return home;
        }));
        root = std::make_unique<PopoverRoot>(appView);
        // The window is placed away from the screen's origin, so screen coordinates and
        // coordinates in the root differ and a mix-up of the two shows.
        root->setGeometry(100, 100, 1000, 700);
        // Registers the root as the main view, the one that popovers name as their parent with id
        // 0.
        ui::EngineViews::instance().add(ui::EngineViews::mainViewId, root.get());
        root->show();
        QApplication::setActiveWindow(root.get());
        (void)QTest::qWaitForWindowExposed(root.get());
        drainEvents();
    }
    // One turn of the application: the scheduled frame, the events it caused, then the objects
    // handed to deleteLater. The last step is explicit so that QPointers are cleared and closed
    // popovers are gone when it returns.
    void frame()
    {
        ui::FrameScheduler::instance().runFrame();
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void frames(int n = 4)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    QRectF globalRect(const QWidget *w) const { return QRectF(QPointF(w->mapToGlobal(QPoint(0, 0))), QSizeF(w->size())); }

    // The two builders leave their label in content or in fallback, so a test can tell from these
    // pointers where the popover was drawn: content for the native view, fallback for the window.
    // The kind defaults to a panel; tests change single fields before they pass the result to
    // open.
    MacConfig config(QString kind = QStringLiteral("panel"))
    {
        MacConfig c;
        c.size = QSizeF(320, 220);
        c.kind = std::move(kind);
        c.builder = [this](QWidget *parent, const NativePopoverLayout &) {
            auto *made = new QLabel(QStringLiteral("native"), parent);
            content = made;
            return made;
        };
        c.fallbackBuilder = [this](QWidget *parent) {
            auto *made = new QLabel(QStringLiteral("in the window"), parent);
            fallback = made;
            return made;
        };
        // Asked again whenever the popover needs its place, so moving the date moves the anchor.
        // Once the date is deleted the QPointer is null and there is no anchor.
        c.anchor = [this]() -> std::optional<QRectF> { return date ? std::optional(globalRect(date)) : std::nullopt; };
        c.onDismiss = [this]() -> Task<> {
            ++dismissals;
            co_return;
        };
        c.view = root.get();
        c.child = [](QWidget *parent) { return new QWidget(parent); };
        return c;
    }
    // The popover is a child of the home page, so it dies with the page unless a test deletes it
    // earlier.
    MacOSNativePopoverHost *open(MacConfig c)
    {
        auto *made = new MacOSNativePopoverHost(std::move(c), home);
        made->setGeometry(home->rect());
        made->show();
        drainEvents();
        return made;
    }
    QStringList methods() const
    {
        QStringList out;
        for (const FakeMacOSPopoverHost::Call &c : host.calls)
            out << c.method;
        return out;
    }

    FakeClock clock;
    app::HostCalls hostCalls;
    // Built from hostCalls, which therefore has to be declared before it.
    FakeMacOSPopoverHost host{hostCalls};
    std::unique_ptr<WindowsPopoverService> windows = std::make_unique<WindowsPopoverService>();
    std::unique_ptr<MacOSPopoverHostService> service = std::make_unique<MacOSPopoverHostService>();
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<PopoverRoot> root;
    QPointer<QWidget> appView;
    QPointer<ui::Navigator> nav;
    QPointer<QWidget> home;
    QPointer<QLabel> date;
    QPointer<QLabel> content;
    QPointer<QLabel> fallback;
    int dismissals = 0;
};

} // namespace

// Optional settings are left out of the map when unset instead of being sent as false or null, so
// the rows check for the key itself. Only the hover goes without a shadow; panel and menu ask for
// 32.
TEST_F(MacPopoverTest, PopoverArgumentsCarryTheParentTheShadowAndOnlyTheFlagsThatAreSet)
{
    const struct {
        const char *name;
        MacOSPopoverHostService::PopoverRequest request;
        double shadow;
        bool hasRowHeight;
        bool hasPreferRight;
    } rows[] = {
        {"hover", {std::nullopt, std::nullopt, "hover", 7, false, QSizeF(200, 100)}, 0, false, false},
        {"panel to the right", {QRectF(1, 2, 3, 4), std::nullopt, "panel", 7, true, QSizeF(200, 100)}, 32, false, true},
        {"menu with a bottom row", {QRectF(1, 2, 3, 4), 36.0, "dateMenu", 7, false, QSizeF(200, 100)}, 32, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QVariantMap args = MacOSPopoverHostService::arguments(row.request);
        EXPECT_EQ(args.value("parentViewId"), QVariant(7));
        EXPECT_EQ(args.value("shadow").toDouble(), row.shadow);
        EXPECT_EQ(args.contains("anchorBottomRowHeight"), row.hasRowHeight);
        EXPECT_EQ(args.contains("preferRightOfAnchor"), row.hasPreferRight);
        if (row.hasPreferRight)
            EXPECT_EQ(args.value("preferRightOfAnchor"), QVariant(true));
        // A missing key also reads as a null QVariant, so this passes whether an absent anchor is
        // sent as null or not sent at all.
        EXPECT_EQ(args.value("anchor").isNull(), !row.request.anchor);
    }
}

// Four ways of getting no native popover, all with the same end: the label from fallbackBuilder
// inside the popover's own widget, and none from builder. The first two are ordinary and expect no
// message; the two failed creations must also log their reason.
TEST_F(MacPopoverTest, WithoutAHostOrOnItsErrorsThePopoverIsDrawnInTheWindowAndCountsAsPresented)
{
    const struct {
        const char *name;
        std::function<void(FakeMacOSPopoverHost &)> setUp;
        QString log;
    } rows[] = {
        {"no handler", [](FakeMacOSPopoverHost &h) { h.hasHandler = false; }, {}},
        {"not supported", [](FakeMacOSPopoverHost &h) { h.supported = false; }, {}},
        {"create fails",
         [](FakeMacOSPopoverHost &h) {
             h.replaceReply["create"] = [](const QVariant &) { return ChannelReply::error("busy", "no room"); };
         },
         QStringLiteral("Native popover could not open: busy")},
        {"create gives no geometry",
         [](FakeMacOSPopoverHost &h) {
             h.replaceReply["create"] = [](const QVariant &) { return ChannelReply::success(QVariantMap{{"viewId", 5}}); };
         },
         QStringLiteral("Native popover returned invalid geometry: Missing native popover geometry")},
    };
    showApp();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        host.hasHandler = true;
        host.supported = true;
        host.replaceReply.clear();
        g_macHostLog.clear();
        // A new service holds nothing learned in the row before, such as whether the host was
        // there.
        service = std::make_unique<MacOSPopoverHostService>();
        MacOSPopoverHostService::setInstance(service.get());
        row.setUp(host);
        MacOSNativePopoverHost *popover = open(config());
        frames();
        EXPECT_TRUE(popover->isFallback());
        ASSERT_TRUE(fallback);
        EXPECT_TRUE(popover->isAncestorOf(fallback));
        EXPECT_FALSE(content);
        EXPECT_TRUE(await(MacOSNativePopoverHost::waitUntilPresented(fallback)));
        if (!row.log.isEmpty())
            EXPECT_TRUE(g_macHostLog.contains(row.log)) << g_macHostLog.join('\n').toStdString();
        // Deleting the popover also deletes the fallback label inside it, so the pointer is null
        // again and the next row's check sees only its own label.
        delete popover;
        frames(1);
    }
}

// Three answers of one function: a mounted widget outside any popover counts as presented, an
// unmounted one does not, and for content inside a popover the answer follows the host, here after
// the view has been shown.
TEST_F(MacPopoverTest, WaitUntilPresentedIsTrueOutsideAPopoverFalseOnceUnmountedAndTheHostsAnswerInside)
{
    showApp();
    EXPECT_TRUE(await(MacOSNativePopoverHost::waitUntilPresented(date)));
    auto *loose = new QLabel(home);
    ui::markUnmounted(loose);
    EXPECT_FALSE(await(MacOSNativePopoverHost::waitUntilPresented(loose)));

    MacOSNativePopoverHost *popover = open(config());
    frames();
    ASSERT_TRUE(content);
    EXPECT_TRUE(popover->isShown());
    EXPECT_TRUE(host.newest()->visible);
    EXPECT_TRUE(await(MacOSNativePopoverHost::waitUntilPresented(content)));
}

// Creating and showing are two steps. The host makes the view and the content is built into it
// while ready is false, but show is not called until a config with ready true arrives, and then
// just once.
TEST_F(MacPopoverTest, TheContentLivesInThePopoversOwnViewPlacedBesideTheAnchorAndIsShownOnceReady)
{
    showApp();
    MacConfig c = config();
    c.ready = false;
    MacOSNativePopoverHost *popover = open(c);
    frames();
    FakeMacOSPopoverHost::Popover *made = host.newest();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parentViewId, 0);
    // The anchor goes to the host in the root's coordinates, not the screen's, together with the
    // parent view's id.
    EXPECT_EQ(made->anchor, QRectF(date->mapTo(root.get(), QPoint(0, 0)), QSizeF(80, 40)));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->window(), made->view.data());
    EXPECT_EQ(MacOSNativePopoverHost::maybeOf(content), popover);
    EXPECT_EQ(popover->contentEntry()->objectName(), QStringLiteral("macos-native-popover-view-%1").arg(made->viewId));
    // Not ready: never shown.
    EXPECT_TRUE(host.callsTo("show").isEmpty());
    c.ready = true;
    popover->setConfig(c);
    frames();
    EXPECT_EQ(host.callsTo("show").size(), 1);
    // The view itself is placed on the screen, 8 to the right of the anchor's right edge and level
    // with its top.
    EXPECT_EQ(made->view->geometry().topLeft(), (globalRect(date).topRight() + QPointF(8, 0)).toPoint());
}

// The limit is inclusive: a body 0.6 too wide is held back, one 0.5 too large in both directions
// is shown. A held popover is not given up, as the next answer with a fitting body shows it.
TEST_F(MacPopoverTest, ABodyMoreThanHalfAPointOffTheRequestedSizeIsNotShownUntilAnUpdateBringsItWithin)
{
    showApp();
    host.bodyGrowth = QSizeF(0.6, 0);
    MacOSNativePopoverHost *popover = open(config());
    frames();
    EXPECT_TRUE(host.callsTo("show").isEmpty());
    EXPECT_FALSE(popover->isShown());
    // The anchor moves: the update the host answers now has the body within 0.5.
    host.bodyGrowth = QSizeF(0.5, 0.5);
    // Moving the date is what brings the new answer: the changed anchor sends one update, and its
    // reply carries the body's new size.
    date->move(date->pos() + QPoint(10, 0));
    frames();
    EXPECT_EQ(host.callsTo("update").size(), 1);
    EXPECT_EQ(host.callsTo("show").size(), 1);
    EXPECT_TRUE(popover->isShown());
}

TEST_F(MacPopoverTest, ALayoutMessageWithBadGeometryIsAnsweredAsAnErrorAndTheOldLayoutStays)
{
    showApp();
    MacOSNativePopoverHost *popover = open(config());
    frames();
    // Taken as a copy, so the comparison after the bad message is against the values from before
    // it.
    const NativePopoverLayout before = popover->handle()->layout();
    const ChannelReply bad = await(host.send("layoutChanged", QVariantMap{{"viewId", before.viewId},
                                                                          {"body", QVariantMap{{"left", 0}}},
                                                                          {"frameSize", QVariantMap{}}}));
    EXPECT_TRUE(bad.isError());
    EXPECT_EQ(popover->handle()->layout(), before);
    // A good one nested under "layout" is taken.
    QVariantMap moved = host.layoutMap(*host.newest());
    moved["body"] = QVariantMap{{"left", 4}, {"top", 0}, {"width", 320}, {"height", 220}};
    const ChannelReply good = await(host.send("layoutChanged", QVariantMap{{"layout", moved}}));
    EXPECT_TRUE(good.isSuccess());
    // The handle has the new layout as soon as the message is answered, while the content is
    // checked a frame later.
    EXPECT_EQ(popover->handle()->layout().body, QRectF(4, 0, 320, 220));
    frames(1);
    EXPECT_EQ(MacOSNativePopoverHost::layoutOf(content)->body, QRectF(4, 0, 320, 220));
}

// The owner's dismissal is kept waiting on release, which holds the first request open. A second
// request in that time is answered as a success at once without calling onDismiss again, and the
// first gets its answer only when the owner is done.
TEST_F(MacPopoverTest, ADismissRequestWhileOneRunsStartsNoSecondAndTheHostsClosingFallsBack)
{
    showApp();
    Completion<> release;
    MacConfig c = config();
    c.onDismiss = [this, release]() -> Task<> {
        ++dismissals;
        auto waiting = release.wait();
        co_await std::move(waiting);
    };
    MacOSNativePopoverHost *popover = open(c);
    frames();
    const int viewId = host.newest()->viewId;
    bool firstAnswered = false;
    // The lambda captures nothing and takes its pointers as parameters. Parameters are kept in the
    // coroutine's frame, while captures would belong to the temporary lambda, which is gone after
    // this statement although the coroutine still waits. The later tests do the same.
    runDetached([](FakeMacOSPopoverHost *h, int id, bool *answered) -> Task<> {
        auto asking = h->requestDismiss(id);
        co_await std::move(asking);
        *answered = true;
    }(&host, viewId, &firstAnswered));
    drainEvents();
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(popover->handle()->isDismissing());
    EXPECT_TRUE(await(host.requestDismiss(viewId)).isSuccess());
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(firstAnswered);
    release.complete();
    drainEvents();
    EXPECT_TRUE(firstAnswered);
    EXPECT_FALSE(popover->handle()->isDismissing());

    // The host closes it itself: drawn in the window, and the owner is told.
    (void)await(host.closeByHost(viewId));
    drainEvents();
    EXPECT_TRUE(popover->isFallback());
    EXPECT_TRUE(fallback);
    EXPECT_EQ(dismissals, 2);
}

// The popover has a view of its own that does not fade with the route's layer, so it has to be
// hidden when the exit begins and not when it ends.
TEST_F(MacPopoverTest, PoppingTheRouteHidesThePopoverAsItsExitStarts)
{
    showApp();
    auto *route = ui::dialogRoute(QStringLiteral("/popover"), [this](QWidget *parent) -> QWidget * {
        auto *holder = new QWidget(parent);
        auto *made = new MacOSNativePopoverHost(config(), holder);
        made->resize(10, 10);
        return holder;
    });
    route->setTransition({ui::RouteTransition::Style::fade, 160});
    nav->pushRoute(route);
    frames();
    // Goes well past the fade of 160, so the route has fully entered before it is popped.
    clock.advance(400);
    frames();
    ASSERT_NE(host.newest(), nullptr);
    ASSERT_TRUE(host.newest()->visible);
    const int hidesBefore = int(host.callsTo("hide").size());
    // Only events are drained after the pop, with no time passing and no frame run, so a hide seen
    // here belongs to the start of the exit.
    route->pop();
    drainEvents();
    // The exit has only begun: the route's layer still fades out, the popover is hidden already.
    EXPECT_EQ(int(host.callsTo("hide").size()), hidesBefore + 1);
    EXPECT_FALSE(host.newest()->visible);
    clock.advance(400);
    frames();
    EXPECT_TRUE(host.popovers.empty());
}

// The host accepts the popover but no view turns up, so there is a handle and no fallback yet. The
// wait ends at exactly 5000: nothing has changed at 4999, and one more step logs and falls back.
TEST_F(MacPopoverTest, NoViewWithinFiveSecondsLogsFallsBackAndClosesThePopoverAfterTheNextFrame)
{
    showApp();
    host.makesViews = false;
    MacOSNativePopoverHost *popover = open(config());
    frames();
    ASSERT_TRUE(popover->handle());
    EXPECT_FALSE(popover->isFallback());
    clock.advance(4999);
    drainEvents();
    EXPECT_FALSE(popover->isFallback());
    clock.advance(1);
    drainEvents();
    EXPECT_TRUE(g_macHostLog.contains(QStringLiteral("Native popover view did not become available")));
    EXPECT_TRUE(popover->isFallback());
    // Closing is left to the next frame: the fallback is chosen at once, but the host is not asked
    // to close until a frame has run.
    EXPECT_TRUE(host.callsTo("close").isEmpty());
    frame();
    EXPECT_EQ(host.callsTo("close").size(), 1);
    EXPECT_TRUE(popover->handle()->isClosed());
    EXPECT_TRUE(fallback);
}

// Sessions count up from 1, and a drag message is taken only if its session is the current one and
// its x and y are finite numbers. Beginning a new drag ends the one before.
TEST_F(MacPopoverTest, PointerDragSessionsAreNumberedAndOnlyTheCurrentOneWithAFinitePositionCounts)
{
    QList<QPointF> updates;
    QList<std::pair<QPointF, bool>> firstEnds, secondEnds;
    // Both drags share the list of updates, but each gets a list of ends of its own, so it is
    // clear which of them was ended.
    const auto begin = [&](QList<std::pair<QPointF, bool>> *ends) {
        return await(service->beginPointerDrag(
            101, [&](QPointF p) { updates << p; }, [ends](QPointF p, bool cancelled) { ends->append({p, cancelled}); }));
    };
    ASSERT_TRUE(begin(&firstEnds));
    EXPECT_EQ(service->dragSession(), 1);
    (void)await(host.send("pointerDragUpdate", QVariantMap{{"session", 1}, {"x", 10.0}, {"y", 20.0}}));
    EXPECT_EQ(updates, QList<QPointF>{QPointF(10, 20)});

    ASSERT_TRUE(begin(&secondEnds));
    EXPECT_EQ(service->dragSession(), 2);
    // The first ended, cancelled, at its last position.
    ASSERT_EQ(firstEnds.size(), 1);
    EXPECT_EQ(firstEnds.first(), std::make_pair(QPointF(10, 20), true));
    EXPECT_EQ(host.callsTo("cancelPointerDrag").first().arguments.toMap().value("session"), QVariant(1));

    const struct {
        const char *name;
        QVariantMap arguments;
    } ignored[] = {
        {"an old session", {{"session", 1}, {"x", 30.0}, {"y", 30.0}}},
        {"no x", {{"session", 2}, {"y", 30.0}}},
        {"x not finite", {{"session", 2}, {"x", std::numeric_limits<double>::infinity()}, {"y", 30.0}}},
        {"x a text", {{"session", 2}, {"x", "30"}, {"y", 30.0}}},
    };
    for (const auto &row : ignored) {
        SCOPED_TRACE(row.name);
        (void)await(host.send("pointerDragUpdate", row.arguments));
        // An ignored message leaves no trace: no update is added, and session 2 stays the current
        // one.
        EXPECT_EQ(updates.size(), 1);
        EXPECT_EQ(service->dragSession(), 2);
    }
    (void)await(host.send("pointerDragEnd", QVariantMap{{"session", 2}, {"x", 5.0}, {"y", 6.0}, {"cancelled", false}}));
    ASSERT_EQ(secondEnds.size(), 1);
    EXPECT_EQ(secondEnds.first(), std::make_pair(QPointF(5, 6), false));
    // An end from the host closes the session, so there is no current one until the next begin.
    EXPECT_FALSE(service->dragSession());
}

// ---- The macOS branches of panels, choice windows and pickers ------------------

TEST_F(MacPopoverTest, TheEventEditorsPanelOpensNativelyBesideItsAnchor)
{
    // The panel comes through the real route here, not through open(), so the kind "event" shows
    // that the route has turned its name into the host's kind.
    showApp();
    DesktopPanelRoute::Options options;
    options.name = DesktopPanelRoute::eventPanelName;
    options.anchor = [this]() -> std::optional<QRectF> { return globalRect(date); };
    options.anchorViewId = [] { return std::optional<int>(0); };
    QPointer<QLabel> editor;
    auto *route = new DesktopPanelRoute(
        [&editor](QWidget *parent) -> QWidget * { return editor = new QLabel(QStringLiteral("editor"), parent); },
        QSizeF(412, 720), std::move(options));
    nav->pushRoute(route);
    frames();
    // Lets the route's entrance run out before the popover is examined.
    clock.advance(400);
    frames();
    FakeMacOSPopoverHost::Popover *made = host.newest();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, QStringLiteral("event"));
    EXPECT_EQ(made->size, QSizeF(412, 720));
    EXPECT_EQ(made->parentViewId, 0);
    EXPECT_EQ(made->anchor, QRectF(date->mapTo(root.get(), QPoint(0, 0)), QSizeF(80, 40)));
    EXPECT_TRUE(made->visible);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->window(), made->view.data());
    EXPECT_EQ(made->view->geometry().left(), qRound(globalRect(date).right() + 8));
    EXPECT_TRUE(DesktopPanelRoute::isInside(editor));
}

TEST_F(MacPopoverTest, AChoiceWindowsChildInTheMainViewDismissesOnATap)
{
    showApp();
    // The outer optional says whether the sheet has returned at all, the inner one what was
    // chosen. A dismissal therefore ends as a set outer value with nothing inside.
    std::optional<std::optional<int>> answer;
    runDetached([](QWidget *context, std::optional<std::optional<int>> *out) -> Task<> {
        AdaptiveFormSheetOptions options;
        options.anchor = [] { return std::optional<QRectF>(QRectF(400, 400, 40, 20)); };
        auto asking = showAdaptiveFormSheet<int>(
            [](QWidget *parent) -> QWidget * { return new QLabel(QStringLiteral("choice"), parent); }, context, options);
        out->emplace(co_await std::move(asking));
    }(date, &answer));
    frames(6);
    ASSERT_NE(host.newest(), nullptr);
    EXPECT_EQ(host.newest()->kind, QStringLiteral("selection"));
    // The choice itself is in the popover's view, but a layer in the main window catches taps
    // beside it. The click goes to the root's window for that reason.
    QWidget *target = root->findChild<QWidget *>(QStringLiteral("choice-window-dismiss"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->window(), root.get());
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, target->mapTo(root.get(), QPoint(5, 5)));
    drainEvents();
    frames();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

// The value "b" is the second entry, so row 1 alone carries the check. Its parent is a slot of 16
// by 16, larger than the glyph of 13 by 13. Rows are at least 32 high, and the compact list has no
// back button.
TEST_F(MacPopoverTest, ChooseValueShowsTheCompactListWithA13PointCheckInA16PointSlot)
{
    showApp();
    std::optional<std::optional<QString>> answer;
    runDetached([](QWidget *context, std::optional<std::optional<QString>> *out) -> Task<> {
        auto asking = chooseValue<QString>(context, QStringLiteral("Repeat"), QStringLiteral("b"),
                                           {{QStringLiteral("a"), QStringLiteral("Daily")},
                                            {QStringLiteral("b"), QStringLiteral("Weekly")}});
        out->emplace(co_await std::move(asking));
    }(date, &answer));
    frames(6);
    ASSERT_NE(host.newest(), nullptr);
    auto *list = host.newest()->view->findChild<CompactValueChoiceList *>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Repeat"));
    EXPECT_EQ(list->selectedIndex(), 1);
    EXPECT_EQ(list->findChildren<GlyphView *>(QStringLiteral("value-choice-check")).size(), 1);
    auto *check = list->row(1)->findChild<GlyphView *>(QStringLiteral("value-choice-check"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->size(), QSize(13, 13));
    EXPECT_EQ(check->parentWidget()->size(), QSize(16, 16));
    EXPECT_GE(list->row(0)->height(), 32);
    EXPECT_EQ(list->findChild<QAbstractButton *>(QStringLiteral("value-choice-back")), nullptr);
    // A click on a row is the whole choice: it closes the list and returns that row's value, with
    // no button to confirm.
    list->row(0)->click();
    frames();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, QStringLiteral("a"));
}

TEST_F(MacPopoverTest, TheDatePickerOpensAsAFormSheet)
{
    showApp();
    std::optional<std::optional<CivilDate>> answer;
    runDetached([](QWidget *context, std::optional<std::optional<CivilDate>> *out) -> Task<> {
        AppDatePickerOptions options;
        // Differs from the initially selected 4 March, so the answer shows that the today button
        // takes currentDate and neither the selection nor the real day.
        options.currentDate = CivilDate(2026, 3, 10);
        auto asking = showAppDatePicker(context, CivilDate(2020, 1, 1), CivilDate(2026, 3, 4), CivilDate(2030, 12, 31),
                                        options);
        out->emplace(co_await std::move(asking));
    }(date, &answer));
    frames(6);
    ASSERT_NE(host.newest(), nullptr);
    EXPECT_EQ(host.newest()->kind, QStringLiteral("selection"));
    auto *picker = host.newest()->view->findChild<AppDatePickerDialog *>();
    ASSERT_NE(picker, nullptr);
    // The popover's view already frames the picker, so it is built without a frame of its own.
    EXPECT_FALSE(picker->config().framed);
    EXPECT_TRUE(DesktopPanelRoute::isInside(picker));
    picker->todayButton()->click();
    frames();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, CivilDate(2026, 3, 10));
}

TEST_F(MacPopoverTest, TheDateMenuIsAnAnchoredListAtAOneByOneRectangle)
{
    showApp();
    std::optional<std::optional<int>> answer;
    runDetached([](QWidget *context, std::optional<std::optional<int>> *out) -> Task<> {
        CalendarMenuOptions options;
        options.dateContextMenu = true;
        // A point has no size, so it reaches the host as a rectangle 1 by 1 with the same
        // coordinates: (320, 215, 1, 1).
        options.globalPosition = QPointF(320, 215);
        std::vector<CalendarMenuItem<int>> items{{1, QStringLiteral("New event"), glyphIcon(Glyph::plus)},
                                                 {2, QStringLiteral("Paint"), glyphIcon(Glyph::brush), {}, {}, true}};
        auto asking = showCalendarActionMenu<int>(context, std::move(items), options);
        out->emplace(co_await std::move(asking));
    }(date, &answer));
    frames(6);
    FakeMacOSPopoverHost::Popover *made = host.newest();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, QStringLiteral("dateMenu"));
    EXPECT_EQ(made->anchor, QRectF(320, 215, 1, 1));
    auto *list = made->view->findChild<calendar_menu::SheetList *>(QStringLiteral("calendar-menu-anchored-list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 2u);
    // The second row is clicked, and the answer is the value 2 its item was made with, not its
    // index 1.
    list->rows()[1]->click();
    frames();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 2);
}
