// The macOS shell: its widths (the 900 rule, the inspector uncovered by the
// window's growth, the trailing area, the title bar row), the two reveals'
// animations and the tool panel's hidden call, on the fake clock with frames
// held.
#include "platforms/macos/macos_calendar_shell.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/inert.h"
#include "shared/app/ticker_mode.h"
#include "support/calendar_window.h"

#include <QPointer>

using app::MacOSCalendarShell;
using app::MacOSShellGeometry;
using app::MacOSShellLayoutInputs;

// The inspector lies inline from an available width of 900, or at any width when forced. The
// available width is the window's less what it grew for the tool panel, so a window can be wider
// than 900 and still count as too narrow.
TEST(MacOSShellLayout, TheInspectorLiesInlineFrom900WithoutTheToolsExpansionOrWhenForced)
{
    EXPECT_FALSE(app::macOSShellInlineInspector(899, false));
    EXPECT_TRUE(app::macOSShellInlineInspector(900, false));
    EXPECT_TRUE(app::macOSShellInlineInspector(899, true));
    EXPECT_TRUE(app::macOSShellInlineInspector(0, true));
    // The expansion comes off before the limit is applied: 1219 - 320 = 899 misses it by one, 1220
    // - 320 = 900 meets it.
    EXPECT_EQ(app::macOSShellAvailableWidth(1219, 320), 899);
    EXPECT_EQ(app::macOSShellAvailableWidth(1220, 320), 900);
    // An expansion larger than the window gives 0, not a negative width.
    EXPECT_EQ(app::macOSShellAvailableWidth(200, 320), 0);
}

TEST(MacOSShellLayout, TheTableOfWidths)
{
    // Each row starts from fresh inputs and names only what it changes, so no row depends on the
    // one before.
    const auto at = [](double width, auto change) {
        MacOSShellLayoutInputs in;
        in.size = QSizeF(width, 800);
        in.inlineInspector = true;
        in.minimumToolbarWidth = 500;
        in.brandPreferredWidth = 170;
        change(in);
        return app::macOSShellGeometry(in);
    };
    const auto same = [](MacOSShellLayoutInputs &) {};
    // The sidebar takes 52, so 1280 leaves 1228, and an open inspector of 320 leaves 908. The
    // trailing area runs from 48 to 320 with the inspector's fraction: halfway it is 48 + 272 *
    // 0.5 = 184, and the calendar gives up half of 320, 1228 - 160 = 1068.
    const struct {
        const char *what;
        // With a held width the inspector's fraction comes from the room left over, not from its
        // progress input. At 1440 that is 1440 - 52 - 1228 = 160, or 0.5 of 320. At 1700 it would
        // be 420, but the fraction stops at 1 and the row at 1228 + 320.
        MacOSShellGeometry got;
        // W, content, i, f, row width
        std::array<double, 5> want;
    } cases[] = {
        {"1280, inspector closed", at(1280, same), {1280, 1228, 0, 48, 1228}},
        {"1280, inspector open", at(1280, [](auto &in) { in.inspectorProgress = 1; }), {1280, 908, 1, 320, 1228}},
        {"halfway", at(1280, [](auto &in) { in.inspectorProgress = 0.5; }), {1280, 1068, 0.5, 184, 1228}},
        {"a tool in a window grown for it",
         at(1600, [](auto &in) { in.toolWindowExpansion = 320, in.toolPanelPresent = true, in.toolProgress = 1; }),
         {1280, 1228, 0, 48, 1228 + 320}},
        // The window grows from 1280 for the inspector while the calendar holds 1228.
        {"grown by 160", at(1440, [](auto &in) { in.fixedContentWidth = 1228; }), {1440, 1228, 0.5, 184, 1228 + 160}},
        {"grown by 320", at(1600, [](auto &in) { in.fixedContentWidth = 1228; }), {1600, 1228, 1, 320, 1228 + 320}},
        {"grown past it", at(1700, [](auto &in) { in.fixedContentWidth = 1228; }), {1700, 1228, 1, 320, 1228 + 320}},
        {"shrinking: the calendar never wider than the room",
         at(1000, [](auto &in) { in.fixedContentWidth = 1228; }),
         {1000, 948, 0, 48, 948}},
        {"with a tool the held width stays whole",
         at(1000, [](auto &in) { in.fixedContentWidth = 1228, in.toolPanelPresent = true; }),
         {1000, 1228, 0, 48, 1228}},
        {"not inline: nothing is uncovered",
         at(1600, [](auto &in) { in.fixedContentWidth = 1228, in.inlineInspector = false; }),
         {1600, 1228, 0, 48, 1228}},
        {"too narrow for the trailing area", at(300, same), {300, 248, 0, 46, 248}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const MacOSShellGeometry &g = c.got;
        // The five numbers are compared exactly, without a tolerance, and as one array so a
        // failing row shows them together.
        const std::array<double, 5> got{g.available, g.content, g.inspector, g.trailing, g.row.width()};
        EXPECT_EQ(got, c.want);
    }
}

// The window is 1600, of which 320 is growth for the tool, so 1280 is available and the calendar
// gets 1280 - 52 - 320 = 908.
TEST(MacOSShellLayout, TheRectanglesOfEachRegion)
{
    MacOSShellLayoutInputs in;
    in.size = QSizeF(1600, 800);
    in.inlineInspector = true;
    in.inspectorProgress = 1;
    in.toolWindowExpansion = 320;
    in.toolPanelPresent = true;
    in.toolProgress = 1;
    in.minimumToolbarWidth = 500;
    in.brandPreferredWidth = 170;
    const MacOSShellGeometry g = app::macOSShellGeometry(in);
    EXPECT_EQ(g.titlebar, 28);
    // The block is the title row, the toolbar row and 10 below them, 84 in all. The sidebar and
    // the rest start there, which leaves them 800 - 84 = 716.
    EXPECT_EQ(g.block, QRectF(0, 0, 1600, 28 + 46 + 10));
    EXPECT_EQ(g.titlebarRow, QRectF(0, 0, 1600, 28));
    EXPECT_EQ(g.toolbarRow, QRectF(0, 28, 1600, 46));
    EXPECT_EQ(g.controlsInset, QRectF(0, 28, 170, 44));
    // The toolbar takes what the brand's 170 and the trailing box's 320 leave between them: 1110.
    EXPECT_EQ(g.toolbar, QRectF(170, 28, 1600 - 170 - 320, 44));
    EXPECT_EQ(g.trailingBox, QRectF(1600 - 320, 28, 320, 44));
    EXPECT_EQ(g.brand, QRectF(6, 28, 170 - 14, 44));
    EXPECT_EQ(g.backdrop, QRectF(0, 0, 224, 84));
    EXPECT_EQ(g.sidebar, QRectF(0, 84, 52, 716));
    EXPECT_EQ(g.rest, QRectF(52, 84, 1548, 716));
    // The tool panel, the calendar and the inspector side by side, exactly filling the rest.
    EXPECT_EQ(g.toolReveal, QRectF(52, 84, 320, 716));
    EXPECT_EQ(g.contentBox, QRectF(52 + 320, 84, 908, 716));
    EXPECT_EQ(g.inspectorReveal, QRectF(52 + 320 + 908, 84, 320, 716));
    // The row is as wide as the rest only because 320 + 908 + 320 = 1548 uses all of it. With a
    // held width in a wider window it can be narrower.
    EXPECT_EQ(g.row, g.rest);

    // A title bar below 28 (or none) gives a 28-high row; a taller one is taken.
    for (const auto &[given, row] : {std::pair{0.0, 28.0}, {20.0, 28.0}, {28.0, 28.0}, {40.0, 40.0}}) {
        // Only the title bar changes between rounds; the other inputs stay as set above. A height
        // of 40 gives a block of 40 + 46 + 10 = 96.
        in.titlebarHeight = given;
        const MacOSShellGeometry t = app::macOSShellGeometry(in);
        EXPECT_EQ(t.titlebarRow.height(), row) << given;
        EXPECT_EQ(t.toolbarRow.top(), row) << given;
        EXPECT_EQ(t.block.height(), row + 46 + 10) << given;
    }
    // A taller toolbar (two rows) deepens the block.
    in.titlebarHeight = 28;
    in.toolbarHeight = 92;
    EXPECT_EQ(app::macOSShellGeometry(in).block.height(), 28 + 92 + 10);
}

namespace {

// A bare view that can take focus by click and by Tab, named so a failure or a lookup can tell the
// four apart.
class Stand : public QWidget {
public:
    explicit Stand(const char *name)
    {
        setObjectName(QString::fromLatin1(name));
        setFocusPolicy(Qt::StrongFocus);
    }
};

// The shell with stand-in views in a window on the fake clock, its frames held.
class MacOSShellTest : public testing_support::CalendarWindowFixture {
protected:
    void SetUp() override
    {
        CalendarWindowFixture::SetUp();
        // With frames held, work put off to the next frame waits for runFrame(), so a test can
        // look at the state between the end of an animation and its callback.
        ui::FrameScheduler::instance().setHeld(true);
    }
    void TearDown() override
    {
        // The window goes first, then one frame runs so nothing it queued is left for the next
        // test. The hold and reduced motion are shared by the whole process and have to be put
        // back too.
        window.reset();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        ui::Animation::setReducedMotion(false);
        CalendarWindowFixture::TearDown();
    }

    // Each call names the same four views, so two calls differ only in what is visible. Views that
    // have been destroyed come out as null.
    MacOSCalendarShell::Inputs inputs(bool toolVisible, bool inspectorVisible)
    {
        MacOSCalendarShell::Inputs in;
        in.content = content;
        in.rail = rail;
        in.inspector = inspector;
        in.toolPanel = panel;
        in.toolPanelVisible = toolVisible;
        in.inspectorVisible = inspectorVisible;
        in.minimumToolbarWidth = 500;
        in.brandPreferredWidth = 170;
        in.onToolPanelHidden = [this] { ++hidden; };
        return in;
    }

    void open(bool toolVisible, bool inspectorVisible = false, QSize size = QSize(1280, 800))
    {
        buildWindow(size, {.desktop = true});
        content = new Stand("content");
        rail = new Stand("rail");
        inspector = new Stand("inspector");
        panel = new Stand("panel");
        shell = new MacOSCalendarShell(inputs(toolVisible, inspectorVisible), window.get());
        // The inputs are given a second time with the window's rectangle, because the constructor
        // is told no size.
        shell->setInputs(shell->inputs(), QRect(QPoint(), size));
        showWindow();
        settle();
    }
    // Lays the shell out at the window's present size, so a test that resizes the window has to
    // call this afterwards.
    void set(MacOSCalendarShell::Inputs in) { shell->setInputs(std::move(in), QRect(QPoint(), window->size())); }

    QWidget *part(const char *key) const { return shell->findChild<QWidget *>(QString::fromLatin1(key)); }

    // These turn null when a view is destroyed, which is how a test sees that the shell let one
    // go.
    QPointer<Stand> content, rail, inspector, panel;
    MacOSCalendarShell *shell = nullptr;
    int hidden = 0;
};

} // namespace

TEST_F(MacOSShellTest, ClosingTheToolCallsBackAfterTheCollapseAndTheNextFrameOnce)
{
    open(true);
    QWidget *reveal = part("macos-tool-panel-reveal");
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->width(), 320);
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 320, 716));
    EXPECT_FALSE(ui::isInert(reveal));
    set(inputs(false, false));
    // On its way out it takes no input and its animations stop.
    EXPECT_TRUE(ui::isInert(reveal));
    EXPECT_FALSE(ui::tickersEnabled(panel));
    // Half of the 240 ms collapse. The tolerance leaves room for where the last tick fell.
    advance(120);
    EXPECT_NEAR(shell->toolProgress().progress(), 0.5, 0.05);
    // The pane keeps its width, uncovered from its left edge.
    EXPECT_EQ(panel->width(), 320);
    EXPECT_EQ(panel->x(), 0);
    EXPECT_LT(reveal->width(), 320);
    // A frame in mid-collapse must not set off the call, so one is run here on purpose.
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 0) << "not before the collapse ends";
    // 120 + 130 = 250 ms, just past the end of the collapse.
    advance(130);
    EXPECT_EQ(shell->toolProgress().progress(), 0);
    EXPECT_FALSE(reveal->isVisible());
    EXPECT_EQ(hidden, 0) << "only after the next frame";
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 1);
    ui::FrameScheduler::instance().runFrame();
    set(inputs(false, false));
    // Neither another frame nor the same closed inputs again may repeat the call.
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 1);
}

TEST_F(MacOSShellTest, UnderReducedMotionTheCallFollowsTheNextFrameAndNeverWithoutAPanel)
{
    // Set before the shell opens, so the closing below reaches 0 with no time passing on the
    // clock.
    ui::Animation::setReducedMotion(true);
    open(true);
    set(inputs(false, false));
    EXPECT_EQ(shell->toolProgress().progress(), 0);
    EXPECT_FALSE(part("macos-tool-panel-reveal")->isVisible());
    EXPECT_EQ(hidden, 0);
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 1);

    // Shown again, closed, and the panel dropped before the frame: no call.
    set(inputs(true, false));
    EXPECT_EQ(shell->toolProgress().progress(), 1);
    set(inputs(false, false));
    MacOSCalendarShell::Inputs gone = inputs(false, false);
    gone.toolPanel = nullptr;
    set(gone);
    // The call was pending from the second closing; dropping the panel cancels it, so the count
    // stays at 1.
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 1);
    settle();
    EXPECT_FALSE(panel) << "the panel no longer named goes";
}

TEST_F(MacOSShellTest, ReopeningHalfwayAnimatesTheRemainingFraction)
{
    open(true);
    set(inputs(false, false));
    advance(120);
    // The reopening starts from here, not from 0.
    const double left = shell->toolProgress().progress();
    EXPECT_NEAR(left, 0.5, 0.05);
    set(inputs(true, false));
    EXPECT_FALSE(ui::isInert(part("macos-tool-panel-reveal")));
    // The way back is the fraction closed so far: about 120 ms, not 240.
    advance(100);
    EXPECT_LT(shell->toolProgress().progress(), 1);
    advance(30);
    EXPECT_EQ(shell->toolProgress().progress(), 1);
    // Reopening also withdraws the call that the interrupted collapse would have made.
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 0);
}

TEST_F(MacOSShellTest, TheInspectorRevealsOver240msOnlyWhenInline)
{
    open(false, false);
    QWidget *reveal = part("macos-inspector-reveal");
    EXPECT_FALSE(reveal->isVisible());
    EXPECT_EQ(content->width(), 1228);
    set(inputs(false, true));
    advance(120);
    EXPECT_NEAR(shell->inspectorProgress().progress(), 0.5, 0.05);
    EXPECT_TRUE(reveal->isVisible());
    EXPECT_EQ(inspector->geometry(), QRect(0, 0, 320, 716));
    advance(130);
    EXPECT_EQ(reveal->width(), 320);
    EXPECT_EQ(content->width(), 908);
    EXPECT_FALSE(ui::isInert(reveal));

    // At 899 it is not inline: its reveal stays shut and takes nothing; at 900 it is.
    window->resize(899, 800);
    set(inputs(false, true));
    EXPECT_FALSE(shell->inlineInspector());
    EXPECT_EQ(shell->inspectorProgress().progress(), 0) << "a change of the inline decision jumps";
    EXPECT_FALSE(reveal->isVisible());
    EXPECT_TRUE(ui::isInert(reveal));
    // With no inspector beside it the calendar takes all but the sidebar, 847.
    EXPECT_EQ(content->width(), 899 - 52);
    MacOSCalendarShell::Inputs forced = inputs(false, true);
    forced.inlineInspectorForced = true;
    set(forced);
    // Forcing changes the inline decision as well, so the reveal jumps open with no time passing.
    EXPECT_EQ(shell->inspectorProgress().progress(), 1);
    // Forced at 899 and unforced at 900 are both inline, so the decision holds and the reveal
    // stays open at 320.
    window->resize(900, 800);
    set(inputs(false, true));
    EXPECT_TRUE(shell->inlineInspector());
    EXPECT_EQ(reveal->width(), 320);
}

TEST_F(MacOSShellTest, AFixedWidthUncoversTheInspectorByTheWindowsGrowth)
{
    open(false, false);
    MacOSCalendarShell::Inputs in = inputs(false, true);
    in.inlineInspectorForced = true;
    in.fixedContentWidth = 1228;
    // No time passes in this loop: the reveal follows the window alone, 0 at 1280, 160 at 1440 and
    // 320 at 1600.
    for (int w = 1280; w <= 1600; w += 40) {
        window->resize(w, 800);
        set(in);
        EXPECT_EQ(content->width(), 1228) << w;
        EXPECT_EQ(part("macos-inspector-reveal")->width(), w - 1280) << w;
    }
    // Released: the inspector stands open at once, not animating again.
    in.fixedContentWidth.reset();
    set(in);
    EXPECT_EQ(shell->inspectorProgress().progress(), 1);
    // At 1600 the free layout gives 1600 - 52 - 320 = 1228, the width just released, so the
    // calendar does not move.
    EXPECT_EQ(content->width(), 1228);
}
