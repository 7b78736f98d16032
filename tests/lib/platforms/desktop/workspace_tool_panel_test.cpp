/*
 * Drives the whole workspace against a test host that only answers window requests, and checks how
 * tool panels, the inspector, the calendar list and the trash open, stack, close and take their
 * room. A test may load remembered panes with remember(), then builds the workspace with open(),
 * acts through ws(), and lets run() or frames() pass time before it reads anything animated. The
 * host's answer is one function that a test can replace midway with answerWindow(). What the
 * workspace asked of the host is read back from its recorded calls, and what it remembered from
 * the store.
 */
#include "workspace_fixture.h"

#include "platforms/desktop/desktop_inspector_toggle.h"
#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/desktop/workspace_tool_panel.h"
#include "platforms/windows/windows_calendar_shell.h"
#include "shared/app/animation.h"
#include "shared/app/inert.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/settings/trash_screen.h"

#include <QAbstractButton>
#include <QDir>

using app::DesktopPanePreferences;
using app::ToolPanel;
using app::WorkspaceTool;
using testing_support::await;
using workspace_test::searchToken;
using workspace_test::WorkspaceFixture;

namespace {

// Used both to seed the store in remember() and to read back what the workspace wrote, so it has
// to equal the key that the pane preferences use.
const QString kPanesKey = QStringLiteral("mirvo.windows.workspace.panes.v1");

// Looks at every top-level widget, first at its own name and then among its descendants, so a
// widget is found even when it is not below the workspace's window. Gives null when no name
// matches; of several matches the first in Qt's list wins.
QWidget *anywhere(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (QWidget *found = top->objectName() == name ? top : top->findChild<QWidget *>(name))
            return found;
    return nullptr;
}

class ToolPanelTest : public WorkspaceFixture {
public:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // The starting point is a host that agrees to widen and reports no expansion left over.
        // Tests that need a refusal call answerWindow(false) themselves.
        answerWindow(true);
    }
    void TearDown() override
    {
        // The setting is static and outlives the fixture, so a test that turned it on would
        // otherwise change how every later test animates.
        ui::Animation::setReducedMotion(false);
        WorkspaceFixture::TearDown();
    }
    // The host widens the window (true) or refuses; it keeps `expansion` from the last start.
    void answerWindow(bool grows, QVariant expansion = 0.0)
    {
        // Both values are captured by copy, so the answer stays valid after this call, and a
        // second call replaces it as a whole. It only replies: the window keeps its size unless a
        // test resizes root.
        host.answer = [grows, expansion](const QString &method, const QVariant &) {
            if (method == QLatin1String("getChromeState"))
                return ChannelReply::success(QVariantMap{{"maximized", false}, {"active", true}});
            if (method == QLatin1String("getDesktopPinned"))
                return ChannelReply::success(false);
            // The prefix covers resizeForToolPanel and resizeForInspector alike, so a host that
            // refuses one refuses the other.
            if (method.startsWith(QLatin1String("resizeFor")))
                return ChannelReply::success(grows);
            // With 320.0 the window already has the room for a restored tool; with 0.0 the
            // workspace has to ask for it.
            if (method == QLatin1String("getToolPanelWindowExpansion"))
                return ChannelReply::success(expansion);
            return ChannelReply::success();
        };
    }
    // Remembered panes over a store holding `stored`, loaded as the start-up does.
    void remember(std::optional<QString> stored)
    {
        // A new store for each call keeps writeCount() countable: it is 0 afterwards when nothing
        // was stored, and 1 when the seed below was written.
        store = std::make_shared<MemoryPreferencesStore>();
        if (stored)
            await(store->set(kPanesKey, *stored));
        prefs = std::make_unique<DesktopPanePreferences>(TargetPlatform::windows);
        prefs->setStore(store);
        // Awaited before panes is set, so that open() meets values that are already loaded.
        await(prefs->initialize());
        // prefs keeps the ownership and panes is a plain pointer. A workspace built over the old
        // preferences must therefore be gone before this method is called again.
        panes = prefs.get();
    }
    QList<QVariantMap> toolResizes() const
    {
        // The requests stay in the order they were made, so index 0 is the first widening and
        // index 1 the request after it. Inspector requests are left out.
        QList<QVariantMap> out;
        for (const auto &call : host.callsTo(QStringLiteral("resizeForToolPanel")))
            out << call.arguments.toMap();
        return out;
    }
    ToolPanel *panel(WorkspaceTool tool) const { return ws()->openToolPanel(tool); }
    // Null when the tool is not open, as openToolPanel() then gives no panel.
    ui::Navigator *navigatorOf(WorkspaceTool tool) const { return panel(tool) ? panel(tool)->navigator() : nullptr; }
    // Puts a plain page on the navigator of a tool, which must be open already. The name serves
    // both as the route's name and as the widget's object name, so part() can find the page. A
    // guard that returns false keeps the page from being popped; an empty one is not installed.
    void pushPage(WorkspaceTool tool, const QString &name, std::function<bool()> guard = {})
    {
        auto *route = ui::pageRoute(name, [name](QWidget *parent) {
            auto *page = new QWidget(parent);
            page->setObjectName(name);
            return page;
        });
        if (guard)
            route->setPopGuard(std::move(guard));
        navigatorOf(tool)->pushRoute(route);
        frames(2);
    }
    app::WindowsShellGeometry shellGeometry() const { return ws()->shell()->geometryNow(); }
    void renderTo(const QString &name)
    {
        const QString folder = QStringLiteral(MIRVO_BINARY_DIR "/renders");
        QDir().mkpath(folder);
        // Only the saving is checked. The picture is there to be looked at and is not compared
        // with another.
        EXPECT_TRUE(root->grab().toImage().save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
    }

    std::shared_ptr<MemoryPreferencesStore> store;
    std::unique_ptr<DesktopPanePreferences> prefs;
};

TEST_F(ToolPanelTest, TheFirstStartOpensTheMemoWidensTheWindowOnceAndWritesTheDefaultsOnce)
{
    remember(std::nullopt);
    open();
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::memo);
    EXPECT_TRUE(ws()->inspectorOpen());
    // Asserted, not just expected, since the next lines index into the list.
    ASSERT_EQ(toolResizes().size(), 1);
    EXPECT_EQ(toolResizes()[0].value("contentWidth").typeId(), QMetaType::Double);
    EXPECT_EQ(toolResizes()[0].value("contentWidth").toDouble(), 1280.0);
    EXPECT_EQ(toolResizes()[0].value("toolPanelExpansion").toDouble(), 320.0);
    run(600);
    EXPECT_EQ(ws()->toolExpansion(), 320);
    EXPECT_EQ(store->values().value(kPanesKey), R"({"inspectorOpen":true,"tool":"memo"})");
    // The store began empty and unseeded, so this one write is that of the defaults.
    EXPECT_EQ(store->writeCount(), 1);
    // The memo shows fully in, no slide; the column is 320 wide and the inspector 288.
    EXPECT_TRUE(part(QStringLiteral("memo-screen")));
    const app::WindowsShellGeometry g = shellGeometry();
    EXPECT_EQ(g.toolPanel.width(), 320);
    EXPECT_EQ(g.toolBox.width(), 320);
    EXPECT_EQ(g.inspector.width(), 288);
    // The calendar starts at 372, after the column's 320 and the 52 that lies before it.
    EXPECT_EQ(g.content.left(), 52 + 320);
}

TEST_F(ToolPanelTest, AStoredToolIsRestoredAndTheWindowWidenedOnlyWithoutRoomForIt)
{
    struct Case {
        const char *name;
        const char *stored;
        QVariant hostExpansion;
        std::optional<WorkspaceTool> tool;
        bool inspector;
        int resizes;
    };
    // A request is due only if a tool is restored and the host has no room left for it: the second
    // case has a tool and 0.0, so it asks once. The last two have no tool to show and ask for
    // nothing. An inspector stored as null counts as open, and a tool name that is not known
    // counts as no tool, without spoiling the inspector's value beside it.
    const Case cases[] = {
        {"kept with its room", R"({"inspectorOpen":false,"tool":"eventTrash"})", 320.0, WorkspaceTool::eventTrash, false, 0},
        {"kept without room", R"({"inspectorOpen":true,"tool":"ai"})", 0.0, WorkspaceTool::ai, true, 1},
        {"no tool", R"({"inspectorOpen":null,"tool":null})", 320.0, std::nullopt, true, 0},
        {"a tool of no name", R"({"inspectorOpen":true,"tool":"calendar"})", 320.0, std::nullopt, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The host is shared by all passes, so calls left from the previous case would be added to
        // this one's count.
        host.calls.clear();
        answerWindow(true, c.hostExpansion);
        remember(QString::fromLatin1(c.stored));
        open();
        EXPECT_EQ(ws()->toolItem(), c.tool);
        EXPECT_EQ(ws()->inspectorOpen(), c.inspector);
        EXPECT_EQ(toolResizes().size(), c.resizes);
        // The one write is the seed made in remember().
        EXPECT_EQ(store->writeCount(), 1) << "nothing is written until the user changes something";
        // The workspace has to go before the next pass replaces the preferences that panes points
        // to.
        root.reset();
        frames(2);
    }
}

TEST_F(ToolPanelTest, ACoveredToolKeepsItsPagesAndComesBackOnTopSlidingIn)
{
    // Starting without a tool makes the memo the first panel to slide in, with nothing below it.
    remember(R"({"inspectorOpen":true,"tool":null})");
    open();
    ws()->showTool(WorkspaceTool::memo);
    EXPECT_TRUE(panel(WorkspaceTool::memo)->slideController().isRunning());
    run(300);
    // The shortcuts keep the keyboard while the panel's pages are built.
    EXPECT_EQ(QApplication::focusWidget(), ws());
    pushPage(WorkspaceTool::memo, QStringLiteral("memo-detail"));
    // A QPointer turns null when its widget is destroyed, so the comparison further down fails if
    // the page was rebuilt and not kept.
    const QPointer<QWidget> detail = part(QStringLiteral("memo-detail"));
    ASSERT_TRUE(detail);

    ws()->showTool(WorkspaceTool::search);
    frames();
    QWidget *memoSlide = panel(WorkspaceTool::memo)->slideWidget();
    QWidget *searchSlide = panel(WorkspaceTool::search)->slideWidget();
    EXPECT_EQ(searchSlide->objectName(), "macos-tool-slide-search");
    // The one below stays drawn until the new top is in, and only the top takes input.
    EXPECT_TRUE(memoSlide->isVisible());
    EXPECT_TRUE(ui::isInert(memoSlide));
    EXPECT_FALSE(ui::isInert(searchSlide));
    EXPECT_LT(searchSlide->x(), 0);
    run(300);
    EXPECT_FALSE(memoSlide->isVisible());
    EXPECT_EQ(searchSlide->x(), 0);
    EXPECT_EQ(ws()->openTools(), (QList<WorkspaceTool>{WorkspaceTool::memo, WorkspaceTool::search}));
    // Taken once the panels are at rest, so the checks below count only what follows: one more
    // write for bringing the memo back, and none for showing it again.
    const int writes = store->writeCount();

    // Back on top with a higher order, its pages as they were.
    ws()->showTool(WorkspaceTool::memo);
    EXPECT_GT(panel(WorkspaceTool::memo)->panelOrder(), panel(WorkspaceTool::search)->panelOrder());
    EXPECT_TRUE(panel(WorkspaceTool::memo)->slideController().isRunning());
    run(300);
    EXPECT_EQ(part(QStringLiteral("memo-detail")), detail.data());
    // The tool's root page and memo-detail.
    EXPECT_EQ(navigatorOf(WorkspaceTool::memo)->routes().size(), 2);
    EXPECT_EQ(store->writeCount(), writes + 1);

    // The active tool again: no slide, no write.
    ws()->showTool(WorkspaceTool::memo);
    EXPECT_FALSE(panel(WorkspaceTool::memo)->slideController().isRunning());
    frames(2);
    EXPECT_EQ(store->writeCount(), writes + 1);

    // A covered tool hidden goes at once.
    ws()->hideTool(WorkspaceTool::search);
    // No wait is needed before this check: the search panel was hidden behind the memo, so there
    // is nothing to animate out.
    EXPECT_FALSE(panel(WorkspaceTool::search));
    EXPECT_EQ(ws()->exitingToolCount(), 0);
    // Toggling a covered tool brings it up instead of closing it.
    ws()->showTool(WorkspaceTool::ai);
    ws()->toggleTool(WorkspaceTool::memo);
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::memo);
}

TEST_F(ToolPanelTest, ClosingTheActiveToolPopsPageByPageAndStopsAtARefusingPage)
{
    open();
    ws()->showTool(WorkspaceTool::eventTrash);
    run(300);
    // The guard below holds a reference to this flag, so the page's answer can change later
    // without pushing it anew.
    bool allow = false;
    pushPage(WorkspaceTool::eventTrash, QStringLiteral("trash-first"));
    pushPage(WorkspaceTool::eventTrash, QStringLiteral("trash-refusing"), [&allow] { return allow; });

    // Selecting the toolbar item of the active tool asks it to close. The top page refuses, so the
    // root page and both pushed ones remain, three routes in all.
    ws()->select(CalendarToolbarItem::eventTrash);
    run(300);
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::eventTrash);
    EXPECT_EQ(navigatorOf(WorkspaceTool::eventTrash)->routes().size(), 3);

    // Escape asks the top page alone; once it lets go, a toggle closes the rest.
    allow = true;
    // One step only: the routes go from 3 to 2, and the tool stays open.
    EXPECT_TRUE(ws()->escape());
    run(300);
    EXPECT_EQ(navigatorOf(WorkspaceTool::eventTrash)->routes().size(), 2);
    ws()->toggleTool(WorkspaceTool::eventTrash);
    // Short enough to catch the panel while it is still leaving.
    run(50);
    EXPECT_FALSE(ws()->toolPanelOpen());
    // The last panel is drawn until the column has closed, then goes.
    EXPECT_EQ(ws()->exitingToolCount(), 1);
    run(400);
    EXPECT_EQ(ws()->exitingToolCount(), 0);
    EXPECT_FALSE(ws()->shell()->inputs().toolPanel);
    // The window, widened for the column, narrows again.
    ASSERT_EQ(toolResizes().size(), 2);
    // The host agreed to widen without moving the window, so the request still starts from 1280
    // and gives up the 320: 960, with an expansion of 0.
    EXPECT_EQ(toolResizes()[1].value("contentWidth").toDouble(), 1280.0 - 320.0);
    EXPECT_EQ(toolResizes()[1].value("toolPanelExpansion").toDouble(), 0.0);
}

TEST_F(ToolPanelTest, UnderReducedMotionPanelsComeAndGoAtOnce)
{
    ui::Animation::setReducedMotion(true);
    open();
    ws()->showTool(WorkspaceTool::dateCalculator);
    frames();
    // A single round of frames is enough to reach the end value; with motion the slide would still
    // be running here.
    EXPECT_EQ(panel(WorkspaceTool::dateCalculator)->slideController().progress(), 1);
    EXPECT_TRUE(part(QStringLiteral("date-calculator-screen-unavailable")));
    ws()->showTool(WorkspaceTool::imageGallery);
    // Hidden before a frame has passed. Nothing is left in the exiting list and the tool below is
    // on top again.
    ws()->hideTool(WorkspaceTool::imageGallery);
    frames();
    EXPECT_EQ(ws()->exitingToolCount(), 0);
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::dateCalculator);
}

TEST_F(ToolPanelTest, ARefusedToolTakesItsRoomFromTheCalendarAndRequestsNeverGoBelow320)
{
    answerWindow(false);
    open();
    // Measured before the tool opens, to show later that the column took nothing from the
    // calendar's own width.
    const double calendar = shellGeometry().content.width();
    ws()->showTool(WorkspaceTool::ai);
    run(400);
    // The expansion records what the window really gained, not what was asked for. As it is 0,
    // hiding the tool sends no second request.
    EXPECT_EQ(ws()->toolExpansion(), 0);
    EXPECT_EQ(shellGeometry().toolBox.width(), 320);
    EXPECT_EQ(shellGeometry().content.width(), calendar) << "the column lies over the calendar";
    ws()->hideTool(WorkspaceTool::ai);
    run(400);
    EXPECT_EQ(toolResizes().size(), 1) << "nothing to narrow";

    // A narrow window asks for 320 at least.
    answerWindow(true);
    root->resize(400, 720);
    frames(2);
    ws()->showTool(WorkspaceTool::ai);
    run(600);
    ws()->hideTool(WorkspaceTool::ai);
    run(100);
    // This is the closing request: 400 less the tool's 320 would be 80, and it is raised to 320.
    EXPECT_EQ(toolResizes().last().value("contentWidth").toDouble(), 320.0);
}

TEST_F(ToolPanelTest, TheInspectorToggleFreezesTheCalendarUntilTheWindowArrives)
{
    open();
    app::InspectorToggle *toggle = ws()->inspectorToggle();
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->size(), QSize(36, 36));
    EXPECT_EQ(toggle->toolTip(), english("ui.macos.calendar.workspace.hide_sidebar"));
    const double calendar = shellGeometry().content.width();
    EXPECT_EQ(calendar, 1280 - 52 - 288);

    toggle->click();
    frames(2);
    const auto asked = host.callsTo(QStringLiteral("resizeForInspector"));
    ASSERT_EQ(asked.size(), 1);
    // 940 + 52 = 992, the window without the inspector's 288.
    EXPECT_EQ(asked[0].arguments.toMap().value("contentWidth").toDouble(), calendar + 52);
    EXPECT_FALSE(ws()->inspectorOpen());
    EXPECT_EQ(toggle->toolTip(), english("ui.macos.calendar.workspace.show_sidebar"));
    // The host moves the window through its widths: the calendar keeps its width.
    for (int w = 1270; w > 992; w -= 30) {
        // The widths run 1270, 1240 and so on to 1000. All are above the 992 asked for, so the
        // calendar stays frozen through the whole loop.
        root->resize(w, 720);
        frames();
        EXPECT_EQ(shellGeometry().content.width(), calendar);
    }
    root->resize(int(calendar) + 52, 720);
    frames(2);
    EXPECT_FALSE(ws()->inspectorContentWidth()) << "released on arrival";
    // The width outlives the closing, so it is still known while the inspector is away.
    EXPECT_EQ(ws()->lastInspectorWidth(), 288);
}

TEST_F(ToolPanelTest, OfTwoTogglesOnlyTheSecondReplyCountsAndARefusalOpensInside)
{
    open();
    // Replies to this method are kept back until host.reply() sends them, which lets two requests
    // be under way at once.
    host.held << QStringLiteral("resizeForInspector");
    ws()->inspectorToggle()->click();
    frames();
    ws()->inspectorToggle()->click();
    frames();
    EXPECT_TRUE(ws()->inspectorOpen());
    host.reply(QStringLiteral("resizeForInspector"), ChannelReply::success(true));
    // Long enough for a timer belonging to the first request to run out as well.
    run(600);
    EXPECT_TRUE(ws()->inspectorContentWidth()) << "the first reply and its timer change nothing";
    // The second request was to open. Refused, it ends the freeze and the inspector takes its 288
    // from inside the unchanged 1280.
    host.reply(QStringLiteral("resizeForInspector"), ChannelReply::success(false));
    frames(2);
    EXPECT_FALSE(ws()->inspectorContentWidth());
    // Opened inside the window: the calendar gave way.
    EXPECT_EQ(shellGeometry().content.width(), 1280 - 52 - 288);

    // Closing refused leaves an empty strip, which the next opening fills without widening.
    host.held.clear();
    answerWindow(false);
    ws()->inspectorToggle()->click();
    frames(2);
    // The inspector is closed but the window is still 1280 wide, so its 288 stay reserved and the
    // calendar does not jump to fill them.
    EXPECT_EQ(ws()->inspectorReservedWidth(), 288);
    EXPECT_EQ(shellGeometry().content.width(), 1280 - 52 - 288);
    ws()->inspectorToggle()->click();
    frames(2);
    // 940 + 52 + 288 is the present width: the reserved strip already holds the room, so no more
    // is asked for.
    EXPECT_EQ(host.callsTo(QStringLiteral("resizeForInspector")).last().arguments.toMap().value("contentWidth").toDouble(),
              1280.0);
    EXPECT_TRUE(ws()->inspectorOpen());
    EXPECT_EQ(ws()->inspectorReservedWidth(), 0);
}

TEST_F(ToolPanelTest, ASearchResultClosesTheSearchToolButAChangedEditorStays)
{
    open();
    ws()->showTool(WorkspaceTool::search);
    run(300);
    // Not awaited, so the test can go on to work with the editor that the call opens.
    runDetached(ws()->openCalendarEditor(CivilDate{2026, 1, 20}));
    run(400);
    ASSERT_EQ(editors().size(), 1);
    // A changed field is what makes the search result ask before it replaces the editor.
    editors().first()->titleField()->setText(QStringLiteral("changed"));
    frames();
    const MirvoEventService events(*repository, guest);
    const auto filters = searchToken();
    // A result carries the identity of its event source, and it is followed only if that is the
    // source now in use.
    searchNavigation.show({filters, CivilDate{2026, 3, 4}, events.identity()});
    run(400);
    auto *cancel = part<QAbstractButton>(QStringLiteral("confirm-action-cancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    run(400);
    EXPECT_EQ(editors().size(), 1);
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::search);
    EXPECT_FALSE(ws()->searchFilters());

    // Without the editor, the result closes the tool and shows its month, filtered.
    editors().first()->titleField()->setText(QString());
    // Pops down to the first route, which takes the editor away and leaves the workspace itself.
    nav->popUntil([](const ui::Route &route) { return route.isFirst(); });
    run(400);
    searchNavigation.show({filters, CivilDate{2026, 3, 4}, events.identity()});
    run(400);
    EXPECT_FALSE(ws()->toolPanelOpen());
    EXPECT_EQ(ws()->searchFilters(), filters);
    EXPECT_EQ(selected(), (CivilDate{2026, 3, 4}));
    // One of another source changes nothing.
    ws()->clearSearch();
    searchNavigation.show({filters, CivilDate{2026, 5, 1}, QStringLiteral("account:other")});
    run(200);
    EXPECT_FALSE(ws()->searchFilters());
}

TEST_F(ToolPanelTest, ASignInRequestPushesItsPageOnceAndClosingTheToolEndsIt)
{
    open();
    int closed = 0;
    // On the data-sync root page nothing more is pushed.
    EXPECT_TRUE(signIn.show(true, [&closed] { ++closed; }));
    run(300);
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::dataSync);
    EXPECT_EQ(navigatorOf(WorkspaceTool::dataSync)->routes().size(), 1);

    pushPage(WorkspaceTool::dataSync, QStringLiteral("sync-detail"));
    signIn.show(true, [&closed] { ++closed; });
    // The second request adds no page and its false replaces the earlier true. The routes are the
    // root page, sync-detail and one sign-in page.
    signIn.show(false, [&closed] { ++closed; });
    EXPECT_FALSE(ws()->importGuestsOnLogin());
    frames(3);
    ASSERT_EQ(navigatorOf(WorkspaceTool::dataSync)->routes().size(), 3);
    EXPECT_EQ(navigatorOf(WorkspaceTool::dataSync)->currentRoute()->name(), "/api-email-sign-in");
    EXPECT_TRUE(ws()->signInRoute());

    ws()->hideTool(WorkspaceTool::dataSync);
    frames(2);
    // Every request's callback runs once when the tool closes, including that of the first
    // request, which pushed no page.
    EXPECT_EQ(closed, 3);
    EXPECT_FALSE(signIn.isInProgress());
    EXPECT_FALSE(ws()->signInRoute());
}

TEST_F(ToolPanelTest, FeaturesOpenToolsOrRunItems)
{
    open();
    ws()->openAiFeature(QStringLiteral("memo"));
    // A second call finds the memo on top and leaves it there, where a toggle would have closed
    // it.
    ws()->openAiFeature(QStringLiteral("memo"));
    EXPECT_EQ(ws()->toolItem(), WorkspaceTool::memo) << "never closes a tool";
    ws()->openAiFeature(QStringLiteral("dayView"));
    frames(2);
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::day);
    // A name that is neither a tool nor an item is ignored.
    ws()->openAiFeature(QStringLiteral("nothing"));
    EXPECT_EQ(ws()->openTools(), QList<WorkspaceTool>{WorkspaceTool::memo});
}

TEST_F(ToolPanelTest, TheCalendarListOpensOnceBesideTheRail)
{
    open();
    runDetached(ws()->openCalendars());
    runDetached(ws()->openCalendars());
    run(400);
    EXPECT_TRUE(ws()->calendarsOpening());
    // The workspace and one list: the second call, made while the first is open, adds nothing.
    EXPECT_EQ(nav->routes().size(), 2);
    EXPECT_EQ(nav->currentRoute()->name(), "/macos/calendars");
    EXPECT_TRUE(anywhere(QStringLiteral("macos-calendars-popover")));
    nav->currentRoute()->pop();
    run(400);
    EXPECT_FALSE(ws()->calendarsOpening());
}

TEST_F(ToolPanelTest, TheTrashRestoresRemovesAndEmptiesAndRenders)
{
    const CalendarEvent kept = save("KEPT", "2026-01-08T01:00:00.000Z", "2026-01-08T02:00:00.000Z");
    const CalendarEvent gone = save("GONE", "2026-01-09T01:00:00.000Z", "2026-01-09T02:00:00.000Z");
    const CalendarEvent third = save("THIRD", "2026-01-10T01:00:00.000Z", "2026-01-10T02:00:00.000Z");
    MirvoEventService events(*repository, guest);
    // Deleting through the service is what fills the trash, and it is done before the workspace is
    // built.
    for (const CalendarEvent &event : {kept, gone, third})
        await(events.deleteEvent(event, MirvoEventService::guestIdentity));
    open();
    controller().navigateToDate(CivilDate{2026, 1, 20});
    ws()->showTool(WorkspaceTool::eventTrash);
    run(600);
    auto *trash = part<TrashScreen>(QStringLiteral("trash-screen"));
    ASSERT_TRUE(trash);
    ASSERT_EQ(trash->items().size(), 3);
    renderTo(QStringLiteral("workspace-tool-trash"));

    // Falls back to the first item when no id matches, so the list must not be empty and the id
    // should be one still in the trash.
    const auto itemOf = [trash](const char *eventId) {
        for (const EventTrashItem &item : trash->items())
            if (item.event().id() == QLatin1String(eventId))
                return item;
        return trash->items().first();
    };
    await(trash->restore(itemOf("KEPT")));
    frames(2);
    // Restored as a new event.
    EXPECT_EQ(trash->items().size(), 2);
    const auto &stored = repository->workspace().events();
    // Looked up by title, because the restored event is a new one and cannot be expected under its
    // old id.
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                            [](const CalendarEvent &e) { return e.title() == QLatin1String("Event KEPT"); }));
    await(trash->remove(itemOf("GONE")));
    frames(2);
    EXPECT_EQ(trash->items().size(), 1);
    EXPECT_FALSE(events.getById(QStringLiteral("GONE")));
    // Only THIRD is left by now: three items, less one restored and one removed.
    await(trash->empty());
    frames(2);
    EXPECT_TRUE(trash->items().isEmpty());
    EXPECT_TRUE(part(QStringLiteral("trash-nothing")));
}

TEST_F(ToolPanelTest, RendersTheMemoBesideTheInspector)
{
    // An empty store gives the first-start layout, with the memo and the inspector both open.
    remember(std::nullopt);
    open();
    controller().navigateToDate(CivilDate{2026, 1, 20});
    run(600);
    const app::WindowsShellGeometry g = shellGeometry();
    EXPECT_EQ(g.toolPanel.width(), 320);
    EXPECT_EQ(g.inspector.width(), 288);
    renderTo(QStringLiteral("workspace-tool-memo"));
}

} // namespace
