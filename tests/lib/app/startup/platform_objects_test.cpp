/*
 * Runs the Windows and macOS platform objects, alone and inside a whole MirvoBootstrap, against a
 * scripted host. Requests the objects send out are answered by functions registered on `host` for
 * a channel and are recorded there, so a test can count or inspect them; messages coming in from
 * the platform are played through `hostCalls`. The answers a start-up depends on have to be
 * registered before the object is initialised or the bootstrap is loaded. Tests that build a
 * bootstrap wait until isLoading() turns false before they read its state.
 */
#include "startup_fixture.h"

#include "app/mirvo_bootstrap.h"
#include "platforms/desktop/desktop_calendar_workspace.h"
#include "platforms/macos/macos_system_appearance.h"
#include "platforms/macos/macos_window_chrome.h"
#include "platforms/windows/windows_fallback_frame.h"
#include "platforms/windows/windows_system_appearance.h"
#include "platforms/windows/windows_titlebar_drag_region.h"
#include "platforms/windows/windows_window_chrome.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <limits>

using namespace startup_test;
using app::WindowsSystemAppearance;
using app::WindowsWindowChrome;

namespace {

// The names come from the classes under test, so the scripted answers and pushes use the same
// channel as the objects.
const QString kAppearance = WindowsSystemAppearance::channel;
const QString kWindow = WindowsWindowChrome::defaultChannel;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class PlatformObjectsTest : public StartupTest {};

} // namespace

// accentFrom takes a colour from a variant holding an integer of at most 32 bits whose top byte is
// 0xFF, and gives nullopt for the rest instead of a repaired value.
TEST(WindowsAccent, OnlyOpaqueIntegers)
{
    struct Case {
        QVariant value;
        std::optional<quint32> expected;
    };
    // The refused rows sit close to good colours. 0x1FFFFFFFF would become an opaque white if it
    // were cut to 32 bits first, and -1 has the same low 32 bits as 0xFFFFFFFF. The double and the
    // text both hold 4278221012, which is 0xFF0078D4, so they are turned down for their type and
    // not for their value.
    const Case cases[] = {
        {QVariant(qlonglong(0xFF000000LL)), 0xFF000000u},
        {QVariant(qlonglong(0xFFFFFFFFLL)), 0xFFFFFFFFu},
        {QVariant(qlonglong(0xFF0078D4LL)), 0xFF0078D4u},
        {QVariant(qlonglong(0x800078D4LL)), std::nullopt}, // not opaque
        {QVariant(qlonglong(0x1FFFFFFFFLL)), std::nullopt},
        {QVariant(int(-1)), std::nullopt},
        {QVariant(double(0xFF0078D4u)), std::nullopt},
        {QVariant(QStringLiteral("4278221012")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    // The value is printed with a failure to tell which row it was; the empty variant prints as
    // nothing.
    for (const Case &c : cases)
        EXPECT_EQ(WindowsSystemAppearance::accentFrom(c.value), c.expected) << c.value.toString().toStdString();
}

TEST_F(PlatformObjectsTest, AppearanceStartsOnceAndFollowsTheHost)
{
    // The reply carries a qlonglong because accentFrom accepts integers and not doubles or text.
    // Other methods on this channel are reported as missing.
    host.answer(kAppearance, [](const QString &method, const QVariant &) {
        return method == "getSystemAccent" ? ChannelReply::success(qlonglong(0xFF0078D4LL)) : ChannelReply::missing();
    });
    WindowsSystemAppearance appearance;
    int notified = 0;
    const Subscription listening = appearance.listen([&] { ++notified; });
    // Both starts are made before either is awaited, so the second comes before the test has
    // waited for the first. Together they may ask the host for the accent one time.
    auto first = appearance.initialize();
    auto second = appearance.initialize();
    testing_support::await(std::move(first));
    testing_support::await(std::move(second));
    EXPECT_EQ(host.callsTo("getSystemAccent").size(), 1);
    EXPECT_EQ(appearance.accentColor(), 0xFF0078D4u);

    EXPECT_TRUE(hostCalls.deliver(kAppearance, "systemAccentChanged", qlonglong(0xFF112233LL)));
    EXPECT_EQ(appearance.accentColor(), 0xFF112233u);
    hostCalls.deliver(kAppearance, "systemAccentChanged", QStringLiteral("red")); // ignored
    EXPECT_EQ(appearance.accentColor(), 0xFF112233u);
    // Two changes of colour, two notices: the accent read at the start and the good push. The
    // refused "red" must not notify.
    EXPECT_EQ(notified, 2);

    // A platform error keeps the colour.
    host.answer(kAppearance, [](auto &, auto &) { return ChannelReply::error("failed", "no accent"); });
    // The refresh has to end normally although the host answers with an error; an exception
    // leaving the await would fail the test.
    testing_support::await(appearance.refresh());
    EXPECT_EQ(appearance.accentColor(), 0xFF112233u);

    appearance.dispose();
    EXPECT_FALSE(hostCalls.hasHandler(kAppearance));
    // Counted after dispose(), so whatever disposing itself may send is left out. The total of
    // recorded calls is compared, which means that neither refresh() nor applyCaptionTheme() may
    // send anything under any method name, yet both can still be awaited.
    const auto sent = host.calls.size();
    testing_support::await(appearance.refresh());
    testing_support::await(appearance.applyCaptionTheme(appAccentColorScheme(0xFF000000u, Brightness::dark)));
    EXPECT_EQ(host.calls.size(), sent);
}

TEST_F(PlatformObjectsTest, CaptionColoursAreSentWhenTheyChange)
{
    host.answer(kWindow, [](auto &, auto &) { return ChannelReply::success(); });
    WindowsSystemAppearance appearance;
    const ColorScheme light = appAccentColorScheme(0xFF000000u, Brightness::light);
    const ColorScheme dark = appAccentColorScheme(0xFFFFFFFFu, Brightness::dark);
    // Five themes lead to three messages: light, dark, light. The repeats are dropped, but the
    // last light is sent although light went out before, so the comparison is with the theme sent
    // last and not with those sent at some time.
    for (const ColorScheme &s : {light, light, dark, dark, light})
        testing_support::await(appearance.applyCaptionTheme(s));
    const auto sent = host.callsTo("setCaptionTheme");
    // An ASSERT, because the next line reads index 1 and must not run on a shorter list. Index 1
    // is the dark theme.
    ASSERT_EQ(sent.size(), 3);
    const QVariantMap args = sent[1].arguments.toMap();
    EXPECT_EQ(args.value("dark"), true);
    // The colours are compared as 64-bit integers, since an opaque ARGB value such as 0xFFFFFFFF
    // does not fit a signed 32-bit one.
    EXPECT_EQ(args.value("background").toLongLong(), qlonglong(dark.surfaceContainerLow));
    EXPECT_EQ(args.value("foreground").toLongLong(), qlonglong(dark.onSurface));
}

TEST_F(PlatformObjectsTest, ChromeActsOnlyOnceTheHostToldItsState)
{
    QVariant state; // none until the test sets it
    // The function holds `state` by reference and reads it at each call, so assigning the variable
    // further down turns a host without an answer into one with an answer, with no new
    // registration.
    host.answer(kWindow, [&state](const QString &method, const QVariant &) {
        if (method == "getChromeState")
            return state.isValid() ? ChannelReply::success(state) : ChannelReply::missing();
        if (method == "getDesktopPinned")
            return ChannelReply::success(false);
        return ChannelReply::success();
    });
    {
        // The first chrome lives in a block of its own, so it is disposed and destroyed before the
        // second one is created for the same channel.
        WindowsWindowChrome chrome;
        testing_support::await(chrome.initialize());
        // A missing reply does not make initialize() fail; it leaves the state unknown.
        EXPECT_FALSE(chrome.stateKnown());
        // While the state is unknown these requests complete without reaching the host, which the
        // empty call lists below confirm.
        testing_support::await(chrome.showSystemMenu());
        testing_support::await(chrome.close());
        EXPECT_TRUE(host.callsTo("showSystemMenu").isEmpty());
        EXPECT_TRUE(host.callsTo("close").isEmpty());
        // A malformed push changes nothing; a good one makes the state known.
        hostCalls.deliver(kWindow, "chromeStateChanged", QVariantMap{{"maximized", 1}, {"active", true}});
        // The push had the integer 1 where a bool belongs, so the whole map is refused, including
        // its well-formed "active".
        EXPECT_FALSE(chrome.stateKnown());
        hostCalls.deliver(kWindow, "chromeStateChanged", QVariantMap{{"maximized", true}, {"active", false}});
        EXPECT_TRUE(chrome.stateKnown());
        EXPECT_TRUE(chrome.maximized());
        EXPECT_FALSE(chrome.active());
        testing_support::await(chrome.showSystemMenu());
        EXPECT_EQ(host.callsTo("showSystemMenu").size(), 1);
        chrome.dispose();
    }
    // Forgets the calls of the first chrome, so that the count of getChromeState below belongs to
    // the second one.
    host.calls.clear();
    state = QVariantMap{{"maximized", false}, {"active", true}};
    WindowsWindowChrome chrome;
    testing_support::await(chrome.initialize());
    // A second initialize() after a finished one must not ask again; the count stays at one.
    testing_support::await(chrome.initialize());
    EXPECT_EQ(host.callsTo("getChromeState").size(), 1);
    EXPECT_TRUE(chrome.stateKnown());
    EXPECT_EQ(chrome.desktopPinned(), false);
    hostCalls.deliver(kWindow, "desktopPinnedChanged", true);
    EXPECT_EQ(chrome.desktopPinned(), true);
    // Text is not taken for a bool: the value pushed before it, true, stays.
    hostCalls.deliver(kWindow, "desktopPinnedChanged", QStringLiteral("yes"));
    EXPECT_EQ(chrome.desktopPinned(), true);
    chrome.dispose();
    EXPECT_FALSE(hostCalls.hasHandler(kWindow));
}

TEST_F(PlatformObjectsTest, SplashGetsTheCaptionAndAltSpaceOnceTheChromeIsKnown)
{
    host.answer(kWindow, [](const QString &method, const QVariant &) {
        if (method == "getChromeState")
            return ChannelReply::success(QVariantMap{{"maximized", false}, {"active", true}});
        return ChannelReply::success();
    });
    // The load stops at the preferences store, so the splash stays.
    openPreferences = []() -> Task<std::shared_ptr<PreferencesStore>> {
        throw PreferencesStoreError(QStringLiteral("locked"));
        // Not reached, but the co_return makes this lambda a coroutine. Without it the body would
        // be a plain function that throws while it is being called, and not when its task is
        // awaited.
        co_return std::shared_ptr<PreferencesStore>();
    };
    app::MirvoBootstrap::Options options;
    options.localeTag = QStringLiteral("en");
    app::MirvoBootstrap boot(options);
    boot.resize(800, 600);
    boot.show();
    ASSERT_TRUE(settle([&] { return !boot.isLoading(); }));
    auto *frame = boot.findChild<app::WindowsFallbackFrame *>();
    ASSERT_NE(frame, nullptr);
    // Lets work posted during start-up run before the caption is looked at, as the title bar
    // depends on the chrome's answer.
    testing_support::drainEvents();
    EXPECT_TRUE(frame->showsTitleBar());
    const QWidget *close = frame->findChild<QWidget *>("windows-caption-close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close")); // from the built-in table

    // Qt matches window shortcuts against the active window, so the splash is made active before
    // the key is sent.
    QApplication::setActiveWindow(&boot);
    QTest::keyClick(&boot, Qt::Key_Space, Qt::AltModifier);
    // The request goes out because the host has told its state; with an unknown state
    // showSystemMenu() sends nothing.
    EXPECT_EQ(host.callsTo("showSystemMenu").size(), 1);

    // The caption drags the window: the host treats it as a control, like its buttons.
    boot.windowsChrome()->setView(&boot);
    // The host asks in coordinates of the view given to setView(), hence the mapping from the
    // title bar to the bootstrap. The point lies a third of the way along the bar and 4 pixels
    // below its top: x is 266 within a bar 800 wide.
    const QPoint onCaption = frame->titleBar()->mapTo(&boot, QPoint(frame->titleBar()->width() / 3, 4));
    const ChannelReply reply = testing_support::await(
        hostCalls.call(kWindow, "desktopInputTargetAt", QVariantMap{{"x", onCaption.x()}, {"y", onCaption.y()}}));
    EXPECT_EQ(reply.value, QStringLiteral("control"));
}

// The desktop home is the workspace, which draws the window's caption itself:
// the caption buttons in its title row, with tooltips in the application's
// language, and no fallback frame around it.
TEST_F(PlatformObjectsTest, TheWorkspaceIsTheHomeAndDrawsTheCaption)
{
    // The answers without a payload are enough for the other window methods; getChromeState needs
    // the map, or the chrome would stay unknown.
    host.answer(kWindow, [](const QString &method, const QVariant &) {
        if (method == "getChromeState")
            return ChannelReply::success(QVariantMap{{"maximized", false}, {"active", true}});
        return ChannelReply::success();
    });
    app::MirvoBootstrap::Options options;
    options.localeTag = QStringLiteral("en");
    app::MirvoBootstrap boot(options);
    boot.resize(1280, 720);
    boot.show();
    ASSERT_TRUE(settle([&] { return !boot.isLoading(); }));
    // Loading also ends when start-up fails, so the phase is checked as well, with the stored
    // error as the message.
    ASSERT_EQ(boot.phase(), app::MirvoBootstrap::Phase::ready) << boot.lastError().value_or("").toStdString();
    auto *workspace = boot.findChild<app::DesktopCalendarWorkspace *>();
    // The null check is inside the condition, so a home that is not a workspace fails here instead
    // of crashing. The shell may come later than the end of loading, which is why it is waited
    // for.
    ASSERT_TRUE(settle([&] { return workspace && workspace->shell(); }));
    // The splash's frame goes by a deferred delete, which the spins above need not have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boot.findChild<app::WindowsFallbackFrame *>(), nullptr);
    EXPECT_EQ(workspace->panePreferences(), boot.panePreferences());
    const QWidget *minimize = workspace->findChild<QWidget *>("windows-caption-minimize");
    ASSERT_NE(minimize, nullptr);
    EXPECT_EQ(minimize->toolTip(), QStringLiteral("Minimize"));
    EXPECT_TRUE(workspace->findChild<app::WindowsTitlebarDragRegion *>());
}

// The panes are read from the store the services then use, opened once; a
// stored tool whose room the host kept opens without widening the window.
TEST_F(PlatformObjectsTest, TheRememberedPanesComeFromTheOneStoreOfTheServices)
{
    host.answer(kWindow, [](const QString &method, const QVariant &) {
        if (method == "getChromeState")
            return ChannelReply::success(QVariantMap{{"maximized", false}, {"active", true}});
        if (method == "getToolPanelWindowExpansion")
            return ChannelReply::success(320.0);
        return ChannelReply::success();
    });
    // Written before the bootstrap exists, because the panes are restored during its start-up.
    testing_support::await(
        store->set(QStringLiteral("mirvo.windows.workspace.panes.v1"), R"({"inspectorOpen":false,"tool":"eventTrash"})"));
    int opened = 0;
    // Counts the openings and hands out the fixture's own store, the one just written to. The
    // captures of a coroutine lambda live in the closure and not in the coroutine's frame, so the
    // closure must stay alive while the coroutine uses them.
    openPreferences = [this, &opened]() -> Task<std::shared_ptr<PreferencesStore>> {
        ++opened;
        co_return store;
    };
    app::MirvoBootstrap::Options options;
    options.localeTag = QStringLiteral("en");
    app::MirvoBootstrap boot(options);
    boot.resize(1280, 720);
    boot.show();
    ASSERT_TRUE(settle([&] { return !boot.isLoading(); }));
    ASSERT_EQ(boot.phase(), app::MirvoBootstrap::Phase::ready) << boot.lastError().value_or("").toStdString();
    auto *workspace = boot.findChild<app::DesktopCalendarWorkspace *>();
    ASSERT_TRUE(settle([&] { return workspace && workspace->shell(); }));
    // One opening serves both the panes and the services; a second would mean that they read
    // through separate stores.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(workspace->toolItem(), app::WorkspaceTool::eventTrash);
    EXPECT_FALSE(workspace->inspectorOpen());
    // The width comes from the host's reply of 320.0, which stands for room the window already
    // has.
    EXPECT_EQ(workspace->toolExpansion(), 320);
    // Runs posted work first, so that a resize request still waiting in the queue would be
    // recorded before its absence is checked.
    testing_support::drainEvents();
    EXPECT_TRUE(host.callsTo("resizeForToolPanel").isEmpty());
}

TEST_F(PlatformObjectsTest, ChromeAnswersWhatLiesUnderAPointOfItsView)
{
    host.answer(kWindow, [](auto &, auto &) { return ChannelReply::success(); });
    // Declared before the chrome and so destroyed after it, since the chrome is given its address
    // below.
    QWidget view;
    view.resize(300, 200);
    auto *field = new QLineEdit(&view);
    field->setGeometry(10, 10, 120, 28);
    auto *button = new QPushButton(QStringLiteral("OK"), &view);
    button->setGeometry(10, 60, 80, 28);
    view.show();
    WindowsWindowChrome chrome;
    testing_support::await(chrome.initialize());
    // Plays the host's side: the question goes in through the handler the chrome registered, and
    // the value of its reply comes back.
    const auto ask = [&](const char *method, QVariant arguments) {
        return testing_support::await(hostCalls.call(kWindow, QString::fromLatin1(method), std::move(arguments))).value;
    };
    const auto at = [](QVariant x, QVariant y) { return QVariant(QVariantMap{{"x", x}, {"y", y}}); };
    EXPECT_EQ(ask("desktopInputTargetAt", at(20, 20)), QStringLiteral("background")); // no view yet
    chrome.setView(&view);
    // The field covers x 10 to 129 and y 10 to 37, the button x 10 to 89 and y 60 to 87, so (20,
    // 20) hits the first and (30, 70) the second. Integers and fractions both count as
    // coordinates, but the text "20" does not. NaN and infinity have to be refused before any
    // conversion to int, which C++ leaves undefined for them.
    const struct {
        const char *name;
        QVariant arguments;
        const char *target;
    } cases[] = {
        {"field", at(20, 20), "text"},
        {"field at a fraction", at(20.5, 20.25), "text"},
        {"button", at(qlonglong(30), qlonglong(70)), "control"},
        {"empty view", at(200, 150), "background"},
        {"outside the view", at(400, 20), "background"},
        {"x as text", at(QStringLiteral("20"), 20), "background"},
        {"y missing", QVariantMap{{"x", 20}}, "background"},
        {"not finite", at(std::numeric_limits<double>::quiet_NaN(), 20), "background"},
        {"infinite", at(20, std::numeric_limits<double>::infinity()), "background"},
        {"not a map", QVariantList{20, 20}, "background"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask("desktopInputTargetAt", c.arguments), QString::fromLatin1(c.target));
        // The two questions must agree: a text field counts as a control here too, and
        // "background" is the one target that gives false.
        EXPECT_EQ(ask("isDesktopControlAt", c.arguments), QVariant(QLatin1String(c.target) != QLatin1String("background")));
    }
    chrome.dispose();
}

TEST_F(PlatformObjectsTest, ResumingAsksForTheAccentAgain)
{
    qlonglong accent = 0xFF0078D4LL;
    // `accent` is held by reference, so the assignment further down changes what the host answers
    // next.
    host.answer(kAppearance, [&accent](const QString &, const QVariant &) { return ChannelReply::success(accent); });
    app::MirvoBootstrap::Options options;
    options.localeTag = QStringLiteral("en");
    app::MirvoBootstrap boot(options);
    ASSERT_TRUE(settle([&] { return !boot.isLoading(); }));
    ASSERT_NE(boot.windowsAppearance(), nullptr);
    EXPECT_EQ(boot.windowsAppearance()->accentColor(), 0xFF0078D4u);
    EXPECT_EQ(host.callsTo("getSystemAccent").size(), 1);

    // The host changes its colour without a push, so the app can learn of it only by asking.
    accent = 0xFF8E44ADLL;
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::hidden);
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    // Lets the refresh started by the resume get its reply before the colour is read.
    testing_support::drainEvents();
    ui::AppLifecycle::instance().release();
    EXPECT_EQ(host.callsTo("getSystemAccent").size(), 2);
    EXPECT_EQ(boot.windowsAppearance()->accentColor(), 0xFF8E44ADu);
}

TEST_F(PlatformObjectsTest, OnMacOSStartUpAwaitsTheAppearanceThenTheChromeAndTheRootFollowsThem)
{
    // A host without the macOS handlers: start-up completes on the defaults.
    app::MirvoBootstrap::Options options;
    options.localeTag = QStringLiteral("en");
    options.platform = TargetPlatform::macOS;
    // A bare widget stands in for the home view, so this test depends on the platform objects and
    // the root alone.
    options.homeBuilder = [](QWidget *parent) { return new QWidget(parent); };
    {
        // The first bootstrap is destroyed at the end of this block, before the host's answers and
        // the store are replaced.
        app::MirvoBootstrap boot(options);
        ASSERT_TRUE(settle([&] { return !boot.isLoading(); }));
        ASSERT_EQ(boot.phase(), app::MirvoBootstrap::Phase::ready) << boot.lastError().value_or("").toStdString();
        EXPECT_EQ(boot.windowsChrome(), nullptr);
        ASSERT_NE(boot.macOSAppearance(), nullptr);
        ASSERT_NE(boot.macOSChrome(), nullptr);
        EXPECT_EQ(boot.macOSChrome()->metrics(), (app::MacOSTitlebarMetrics{28, 80}));
        EXPECT_FALSE(boot.macOSChrome()->sidebarSymbol());
        EXPECT_EQ(boot.macOSAppearance()->light(), app::MacOSColorSet::defaults(Brightness::light));
        QStringList asked;
        // Calls on other channels are skipped and the order is kept. The first four show the
        // sequence: the appearance asks for its colours, then the chrome asks for its three
        // values.
        for (const auto &call : host.calls)
            if (call.channel.contains(QLatin1String("macos")))
                asked << call.method;
        EXPECT_EQ(asked.mid(0, 4),
                  (QStringList{"getColors", "getTitlebarMetrics", "getSidebarSymbol", "getDesktopPinned"}));
        ASSERT_NE(boot.application(), nullptr);
        EXPECT_EQ(app::MacOSWindowChromeScope::maybeOf(boot.application()->navigator()), boot.macOSChrome());
        // The top inset equals the height in the default metrics, 28.
        EXPECT_EQ(boot.application()->media().topInset, 28);
    }

    // With the handlers: the system colours theme the app when asked to, the
    // window hears its brightness once per change, the title bar's height moves the top.
    const QVariantMap light{{"accent", qlonglong(0xFFFF9500LL)},
                            {"background", qlonglong(0xFFFAFAFALL)},
                            {"separator", qlonglong(0xFFD0D0D0LL)},
                            {"text", qlonglong(0xFF101010LL)}};
    const QVariantMap dark{{"accent", qlonglong(0xFFFF9F0ALL)},
                           {"background", qlonglong(0xFF202020LL)},
                           {"separator", qlonglong(0xFF404040LL)},
                           {"text", qlonglong(0xFFF0F0F0LL)}};
    // Drops the answers and the recorded calls of the first start, so the setDarkAppearance calls
    // collected below come from the second one.
    host = {};
    host.answer(app::MacOSSystemAppearance::defaultChannel, [&](const QString &method, const QVariant &) {
        return method == "getColors" ? ChannelReply::success(QVariantMap{{"light", light}, {"dark", dark}})
                                     : ChannelReply::missing();
    });
    host.answer(app::MacOSWindowChrome::defaultChannel, [](const QString &method, const QVariant &) {
        if (method == "getTitlebarMetrics")
            return ChannelReply::success(QVariantMap{{"height", 38.0}, {"leadingInset", 78.0}});
        return ChannelReply::success();
    });
    // A fresh store, so that nothing saved by the first start reaches the second.
    store = std::make_shared<MemoryPreferencesStore>();
    app::MirvoBootstrap boot(options);
    ASSERT_TRUE(settle([&] { return !boot.isLoading(); }));
    ASSERT_EQ(boot.phase(), app::MirvoBootstrap::Phase::ready) << boot.lastError().value_or("").toStdString();
    app::MirvoCalendarApp *root = boot.application();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->media().topInset, 38);
    WorkspaceRepository &repository = boot.dependencies()->repository();
    testing_support::await(
        repository.updateSettings(Json{{"theme", "light"}, {"japan", {{"macosUseSystemColors", true}}}}));
    // The theme follows the stored settings after a while, so it is waited for. 0xFFFF9500 is the
    // accent in the host's light set.
    ASSERT_TRUE(settle([&] { return root->currentTheme().scheme.primary == 0xFFFF9500u; }));
    EXPECT_EQ(root->currentTheme().scheme, boot.macOSAppearance()->schemeFor(Brightness::light));
    // Names the theme alone. The flag for system colours set before stays on, as the dark set's
    // accent 0xFFFF9F0A shows two lines down.
    testing_support::await(repository.updateSettings(Json{{"theme", "dark"}}));
    ASSERT_TRUE(settle([&] { return root->effectiveBrightness() == Brightness::dark; }));
    ASSERT_TRUE(settle([&] { return root->currentTheme().scheme.primary == 0xFFFF9F0Au; }));
    QVariantList told;
    for (const auto &call : host.callsTo(QStringLiteral("setDarkAppearance")))
        told << call.arguments;
    EXPECT_EQ(told, (QVariantList{false, true})) << "once per change of brightness, whatever the rebuilds";
    // Pushed while the app runs: the height goes from 38 to 52 and the inset has to follow without
    // a restart.
    testing_support::await(hostCalls.call(app::MacOSWindowChrome::defaultChannel, "titlebarMetricsChanged",
                                          QVariantMap{{"height", 52.0}, {"leadingInset", 78.0}}));
    ASSERT_TRUE(settle([&] { return root->media().topInset == 52; }));
}
