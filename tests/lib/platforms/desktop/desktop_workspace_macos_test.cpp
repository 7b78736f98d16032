// The workspace on the forced macOS platform: the macOS shell, the inspector
// inline from 900 or as a drawer, the window grown through the macOS chrome
// over the test's host, and the frame drawn at 1280 x 800.
#include "workspace_fixture.h"

#include "app/theme.h"
#include "platforms/desktop/desktop_inspector_drawer.h"
#include "platforms/desktop/desktop_inspector_toggle.h"
#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/macos/macos_calendar_shell.h"
#include "platforms/macos/macos_window_drag_region.h"
#include "shared/app/animation.h"

#include <QDir>

using app::DesktopPanePreferences;
using app::MacOSCalendarShell;
using app::WorkspaceTool;
using testing_support::await;
using workspace_test::WorkspaceFixture;

namespace {

const QString kMacPanesKey = QStringLiteral("mirvo.macos.workspace.panes.v1");

class MacOSWorkspaceTest : public WorkspaceFixture {
public:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        platform = TargetPlatform::macOS;
        answerWindow(true);
    }
    void TearDown() override
    {
        ui::Animation::setReducedMotion(false);
        root.reset();
        frames(2);
        if (macOSChrome)
            macOSChrome->dispose();
        WorkspaceFixture::TearDown();
    }
    // The macOS window grows when asked (true) or refuses; it kept `expansion` from the last start.
    void answerWindow(bool grows, QVariant expansion = 0.0)
    {
        host.answer = [grows, expansion](const QString &method, const QVariant &) {
            if (method == QLatin1String("getDesktopPinned"))
                return ChannelReply::success(false);
            if (method == QLatin1String("resizeForInspector"))
                return ChannelReply::success(grows);
            if (method == QLatin1String("getToolPanelWindowExpansion"))
                return ChannelReply::success(expansion);
            return ChannelReply::success();
        };
    }
    void withChrome()
    {
        macOSChrome = std::make_unique<app::MacOSWindowChrome>();
        await(macOSChrome->initialize());
        macChrome = macOSChrome.get();
    }
    // Remembered panes over a store holding `stored`, loaded as the start-up does.
    void remember(std::optional<QString> stored)
    {
        paneStore = std::make_shared<MemoryPreferencesStore>();
        if (stored)
            await(paneStore->set(kMacPanesKey, *stored));
        prefs = std::make_unique<DesktopPanePreferences>(TargetPlatform::macOS);
        prefs->setStore(paneStore);
        await(prefs->initialize());
        panes = prefs.get();
    }
    QList<QVariantMap> resizes() const
    {
        QList<QVariantMap> out;
        for (const auto &call : host.callsTo(QStringLiteral("resizeForInspector")))
            out << call.arguments.toMap();
        return out;
    }
    MacOSCalendarShell *shell() const { return ws()->macShell(); }
    app::MacOSShellGeometry geometry() const { return shell()->geometryNow(); }
    QRect placed(const char *key) const
    {
        QWidget *w = shell() ? shell()->findChild<QWidget *>(QString::fromLatin1(key)) : nullptr;
        return w ? QRect(w->mapTo(shell(), QPoint()), w->size()) : QRect();
    }
    // The window the host resized, in steps as it animates.
    void growTo(int width, int step = 40)
    {
        for (int w = root->width(); w != width;) {
            w = w < width ? std::min(width, w + step) : std::max(width, w - step);
            root->resize(w, root->height());
            frames();
        }
    }
    bool toggleAtTopRight() const { return ws()->drawerToggle() && ws()->drawerToggle()->isVisibleTo(ws()); }

    std::unique_ptr<app::MacOSWindowChrome> macOSChrome;
    std::shared_ptr<MemoryPreferencesStore> paneStore;
    std::unique_ptr<DesktopPanePreferences> prefs;
};

} // namespace

TEST_F(MacOSWorkspaceTest, AFirstStartHasTheInspectorClosedAndTheMemoOpenInAWindowGrownForIt)
{
    withChrome();
    remember(std::nullopt);
    open(QSize(1280, 800));
    ASSERT_TRUE(qobject_cast<app::MacOSCalendarWorkspace *>(ws()));
    ASSERT_TRUE(shell());
    EXPECT_FALSE(ws()->shell()) << "no Windows shell";
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::memo);
    EXPECT_FALSE(ws()->inspectorOpen());
    EXPECT_FALSE(ws()->inspectorDrawerOpen());
    // The window is asked once, on the macOS channel, with the tool's expansion.
    ASSERT_EQ(resizes().size(), 1);
    EXPECT_EQ(host.callsTo(QStringLiteral("resizeForInspector"))[0].channel, app::MacOSWindowChrome::defaultChannel);
    EXPECT_EQ(resizes()[0].value("contentWidth").toDouble(), 1280.0);
    EXPECT_EQ(resizes()[0].value("toolPanelExpansion").toDouble(), 320.0);
    EXPECT_EQ(resizes()[0].value("inspectorVisible"), QVariant(false));
    EXPECT_EQ(resizes()[0].value("animated"), QVariant(true));
    run(600);
    EXPECT_EQ(ws()->toolExpansion(), 320);
    EXPECT_EQ(paneStore->values().value(kMacPanesKey), R"({"inspectorOpen":false,"tool":"memo"})");
    EXPECT_TRUE(part(QStringLiteral("macos-pin-to-desktop")));
    // Without pane preferences a tool resize names no expansion; under reduced motion it is not animated.
    ui::Animation::setReducedMotion(true);
    panes = nullptr;
    root.reset();
    frames(2);
    host.calls.clear();
    open(QSize(1280, 800));
    ws()->showTool(WorkspaceTool::search);
    frames(2);
    ASSERT_EQ(resizes().size(), 1);
    EXPECT_FALSE(resizes()[0].contains("toolPanelExpansion"));
    EXPECT_EQ(resizes()[0].value("animated"), QVariant(false));
    // The inspector is shown (no preferences: wanted open), so the window is asked for at least 640.
    EXPECT_TRUE(ws()->inspectorShownAt(ws()->layoutWidth()));
}

TEST_F(MacOSWorkspaceTest, NarrowerThan900PlusTheToolShareTheInspectorIsADrawerUntilOneToggleMakesItInline)
{
    withChrome();
    answerWindow(true, 320.0);
    remember(QStringLiteral(R"({"inspectorOpen":false,"tool":"memo"})"));
    open(QSize(1100, 800));
    EXPECT_EQ(ws()->toolShare(), 320);
    EXPECT_FALSE(ws()->inlineInspector(1100)) << "1100 - 320 is under 900";
    EXPECT_FALSE(shell()->inlineInspector());
    EXPECT_TRUE(resizes().isEmpty()) << "the saved window already holds the tool";
    // The toggle sits at the top right, just below the title bar; the toolbar keeps an empty box.
    ASSERT_TRUE(toggleAtTopRight());
    EXPECT_FALSE(ws()->inspectorToggle()->isVisibleTo(ws()));
    auto *area = ws()->drawerToggle()->parentWidget();
    EXPECT_EQ(QRect(ws()->drawerToggle()->mapTo(ws(), QPoint()), ws()->drawerToggle()->size()),
              QRect(1100 - 8 - 36, 28 + 4, 36, 36));
    EXPECT_EQ(area->size(), QSize(48, 44));
    EXPECT_EQ(geometry().trailing, 48);

    // One toggle asks for the calendar's width plus the rail, the inspector and the tool.
    const double calendar = geometry().content;
    EXPECT_EQ(calendar, 1100 - 320 - 52);
    ws()->drawerToggle()->click();
    frames(2);
    ASSERT_EQ(resizes().size(), 1);
    EXPECT_EQ(resizes()[0].value("contentWidth").toDouble(), calendar + 52 + 320 + 320);
    EXPECT_EQ(resizes()[0].value("inspectorVisible"), QVariant(true));
    EXPECT_FALSE(resizes()[0].contains("toolPanelExpansion"));
    EXPECT_TRUE(ws()->inspectorOpen());
    EXPECT_TRUE(ws()->inspectorToggled());
    EXPECT_TRUE(shell()->inlineInspector()) << "inline for the rest of the run";
    EXPECT_FALSE(ws()->inspectorDrawerOpen());
    // As the window grows the calendar keeps its width and the inspector is uncovered by the growth.
    growTo(1260);
    EXPECT_EQ(geometry().content, calendar);
    EXPECT_EQ(placed("macos-inspector-reveal").width(), 160);
    growTo(int(calendar) + 52 + 320 + 320);
    frames(2);
    EXPECT_FALSE(ws()->inspectorContentWidth()) << "released on arrival";
    EXPECT_EQ(placed("macos-inspector-reveal").width(), 320);
    EXPECT_EQ(geometry().content, calendar);
    EXPECT_TRUE(ws()->inspectorToggle()->isVisibleTo(ws()));
    EXPECT_FALSE(toggleAtTopRight());
    EXPECT_EQ(paneStore->values().value(kMacPanesKey), R"({"inspectorOpen":true,"tool":"memo"})");
}

TEST_F(MacOSWorkspaceTest, ARefusedGrowthOpensTheDrawerAndTheToggleThenOnlyClosesIt)
{
    withChrome();
    answerWindow(false, 320.0);
    remember(QStringLiteral(R"({"inspectorOpen":false,"tool":"memo"})"));
    open(QSize(1100, 800));
    ws()->drawerToggle()->click();
    frames(2);
    ASSERT_EQ(resizes().size(), 1);
    EXPECT_TRUE(ws()->inspectorDrawerOpen());
    EXPECT_TRUE(ws()->inspectorOpen());
    EXPECT_FALSE(ws()->inspectorToggled()) << "the refusal gives the toggle back";
    EXPECT_FALSE(ws()->inspectorContentWidth());
    EXPECT_EQ(ws()->toolExpansion(), 320);
    // The drawer's inspector: 320 wide at the right, below the title bar and the toolbar row.
    app::InspectorDrawer *drawer = ws()->drawer();
    ASSERT_TRUE(drawer && drawer->isVisible());
    ASSERT_TRUE(drawer->view());
    EXPECT_EQ(QRect(drawer->view()->mapTo(ws(), QPoint()), drawer->view()->size()),
              QRect(1100 - 320, 84, 320, 800 - 84));
    EXPECT_TRUE(toggleAtTopRight()) << "over the drawer";
    EXPECT_TRUE(ws()->drawerToggle()->shownState());
    const QString folder = QStringLiteral(MIRVO_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    EXPECT_TRUE(root->grab().toImage().save(folder + QStringLiteral("/macos-workspace-drawer-light.png")));

    // With the drawer open the toggle only closes it: no window request.
    ws()->drawerToggle()->click();
    frames(2);
    EXPECT_EQ(resizes().size(), 1);
    EXPECT_FALSE(ws()->inspectorDrawerOpen());
    EXPECT_FALSE(ws()->inspectorOpen());
    EXPECT_FALSE(ws()->drawer());
    EXPECT_EQ(paneStore->values().value(kMacPanesKey), R"({"inspectorOpen":false,"tool":"memo"})");
}

TEST_F(MacOSWorkspaceTest, WithoutAChromeTheToggleFlipsOrOpensTheDrawerAndNoWindowIsAsked)
{
    open(QSize(1280, 800));
    // No pane preferences: the inspector is wanted open, inline at 1280.
    EXPECT_TRUE(shell()->inspectorShown());
    run(300);
    EXPECT_EQ(placed("macos-inspector-reveal").width(), 320);
    ws()->inspectorToggle()->click();
    run(300);
    EXPECT_FALSE(ws()->inspectorOpen());
    EXPECT_FALSE(ws()->inspectorToggled());
    EXPECT_FALSE(placed("macos-inspector-reveal").isValid() && placed("macos-inspector-reveal").width() > 0);
    // Narrow: the drawer opens instead.
    root->resize(800, 800);
    frames(2);
    ASSERT_TRUE(toggleAtTopRight());
    ws()->drawerToggle()->click();
    frames(2);
    EXPECT_TRUE(ws()->inspectorDrawerOpen());
    // No window to grow for a tool either.
    ws()->showTool(WorkspaceTool::search);
    run(300);
    EXPECT_TRUE(resizes().isEmpty());
    EXPECT_TRUE(host.callsTo(QStringLiteral("resizeForToolPanel")).isEmpty());
}

TEST_F(MacOSWorkspaceTest, EscapeClosesTheDrawerBeforeTheToolAndAWideWindowTakesTheInspectorInline)
{
    open(QSize(800, 800));
    ws()->showTool(WorkspaceTool::search);
    run(300);
    ws()->drawerToggle()->click();
    frames(2);
    ASSERT_TRUE(ws()->inspectorDrawerOpen());
    EXPECT_TRUE(ws()->escape());
    frames(2);
    EXPECT_FALSE(ws()->inspectorDrawerOpen());
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::search) << "the tool stays for the next Escape";
    EXPECT_TRUE(ws()->escape());
    run(400);
    EXPECT_FALSE(ws()->toolPanelOpen());

    // Open as a drawer, the window widened past 900: after the next frame it closes and the inspector is inline.
    ws()->drawerToggle()->click();
    frames();
    ASSERT_TRUE(ws()->inspectorDrawerOpen());
    root->resize(1280, 800);
    settle();
    EXPECT_TRUE(ws()->inspectorDrawerOpen());
    frames(2);
    EXPECT_FALSE(ws()->inspectorDrawerOpen());
    EXPECT_TRUE(ws()->inspectorOpen());
    EXPECT_TRUE(shell()->inspectorShown());
}

TEST_F(MacOSWorkspaceTest, AStoredOpenInspectorInATooNarrowWindowOpensAsTheDrawerAfterTheFirstFrame)
{
    remember(QStringLiteral(R"({"inspectorOpen":true,"tool":null})"));
    open(QSize(800, 800));
    EXPECT_TRUE(ws()->inspectorDrawerOpen());
    EXPECT_TRUE(ws()->drawer());
    root.reset();
    frames(2);
    // Wide enough: inline, no drawer.
    remember(QStringLiteral(R"({"inspectorOpen":true,"tool":null})"));
    open(QSize(1280, 800));
    EXPECT_FALSE(ws()->inspectorDrawerOpen());
    EXPECT_TRUE(shell()->inspectorShown());
}

TEST_F(MacOSWorkspaceTest, TheTitleBarRowFollowsTheChromesMetricsAndIsNeverBelow28)
{
    withChrome();
    open(QSize(1280, 800));
    EXPECT_EQ(placed("macos-titlebar-row").height(), 28);
    const auto metrics = [this](double height) {
        await(hostCalls.call(app::MacOSWindowChrome::defaultChannel, QStringLiteral("titlebarMetricsChanged"),
                             QVariantMap{{QStringLiteral("height"), height}, {QStringLiteral("leadingInset"), 80.0}}));
        frames(2);
    };
    metrics(40);
    EXPECT_EQ(placed("macos-titlebar-row").height(), 40);
    EXPECT_EQ(placed("macos-calendar-toolbar-row").top(), 40);
    EXPECT_EQ(ws()->titlebarHeight(), 40);
    metrics(10);
    EXPECT_EQ(placed("macos-titlebar-row").height(), 28);
    // The toolbar block moves the window.
    EXPECT_TRUE(qobject_cast<app::MacOSWindowDragRegion *>(shell()->blockHolder()));
}

TEST_F(MacOSWorkspaceTest, TheEditorForADateWithoutAnAnchorWaitsUntilTheDateIsShown)
{
    open(QSize(1280, 800));
    ws()->openYear(0);
    frames(2);
    runDetached(ws()->openCalendarEditor(CivilDate{2026, 6, 10}));
    settle();
    // At once the year view gives way and the month goes there; the editor follows the next frame.
    EXPECT_FALSE(ws()->yearOpen());
    EXPECT_EQ(controller().calendar().visibleMonth(), (CivilDate{2026, 6, 1}));
    EXPECT_TRUE(editors().isEmpty());
    run(400);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->config().date, (CivilDate{2026, 6, 10}));
    runDetached(editors().first()->controller().leave());
    run(400);
}

namespace {

class MacOSWorkspaceRenderTest : public MacOSWorkspaceTest,
                                 public ::testing::WithParamInterface<std::tuple<bool, bool, bool>> {};

} // namespace

// Every mix of the inspector and a tool, light and dark, at 1280 x 800.
TEST_P(MacOSWorkspaceRenderTest, TheFrameAt1280By800)
{
    const auto [inspector, tool, dark] = GetParam();
    withChrome();
    brightness = dark ? Brightness::dark : Brightness::light;
    save("M1", "2026-01-08T01:00:00.000Z", "2026-01-08T02:00:00.000Z");
    // The saved window already holds the tool.
    answerWindow(true, 320.0);
    remember(QStringLiteral(R"({"inspectorOpen":%1,"tool":%2})")
                 .arg(QLatin1String(inspector ? "true" : "false"), QLatin1String(tool ? "\"memo\"" : "null")));
    open(QSize(1280, 800));
    // The application's own theme of that look, as the root gives it on macOS.
    ui::ThemeData data = ui::Theme::read(appView);
    data.theme =
        app::appThemeFor(data.theme.scheme, TargetPlatform::macOS, ui::TextLocale{QStringLiteral("en"), {}, {}});
    appView->findChild<ui::Theme *>(QString(), Qt::FindDirectChildrenOnly)->setValue(data);
    run(400);
    EXPECT_TRUE(resizes().isEmpty());
    EXPECT_EQ(shell()->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_EQ(placed("macos-titlebar-row"), QRect(0, 0, 1280, 28));
    EXPECT_EQ(placed("macos-calendar-toolbar-row").top(), 28);
    EXPECT_EQ(placed("macos-sidebar"), QRect(0, 84, 52, 716));
    EXPECT_EQ(placed("macos-toolbar-trailing"), QRect(1280 - (inspector ? 320 : 48), 28, inspector ? 320 : 48, 44));
    const int toolWidth = tool ? 320 : 0;
    const int inspectorWidth = inspector ? 320 : 0;
    if (tool)
        EXPECT_EQ(placed("macos-tool-panel-reveal"), QRect(52, 84, 320, 716));
    if (inspector)
        EXPECT_EQ(placed("macos-inspector-reveal"), QRect(1280 - 320, 84, 320, 716));
    EXPECT_EQ(geometry().content, 1280 - 52 - toolWidth - inspectorWidth);
    EXPECT_EQ(shell()->findChild<QWidget *>(QStringLiteral("macos-tool-panel-reveal"))->isVisible(), tool);
    EXPECT_EQ(shell()->findChild<QWidget *>(QStringLiteral("macos-inspector-reveal"))->isVisible(), inspector);
    EXPECT_FALSE(toggleAtTopRight());

    const QString folder = QStringLiteral(MIRVO_BINARY_DIR "/renders");
    QDir().mkpath(folder);
    const QString name = QStringLiteral("/macos-workspace%1%2-%3.png")
                             .arg(QLatin1String(inspector ? "-inspector" : ""), QLatin1String(tool ? "-tool" : ""),
                                  QLatin1String(dark ? "dark" : "light"));
    EXPECT_TRUE(root->grab().toImage().save(folder + name));
}

INSTANTIATE_TEST_SUITE_P(Panes, MacOSWorkspaceRenderTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()));
