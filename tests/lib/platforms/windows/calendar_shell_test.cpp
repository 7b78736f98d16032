// The Windows shell: its width table, the tool panel's slide and the
// tool-hidden call, hidden panes, and the whole frame at 1280 x 720 drawn to
// PNGs under the build folder (renders/), with and without a tool, in English
// and Japanese, its rectangles checked.
#include "chrome_fixture.h"

#include "app/theme.h"
#include "platforms/desktop/desktop_window_brand.h"
#include "platforms/desktop/workspace_toolbar.h"
#include "platforms/windows/windows_calendar_shell.h"
#include "platforms/windows/windows_caption_buttons.h"
#include "platforms/windows/windows_titlebar_drag_region.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/inert.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "support/calendar_window.h"

#include <QDir>
#include <QEvent>
#include <QImage>

using app::WindowsCalendarShell;
using app::WindowsShellGeometry;
using app::WindowsShellWidthInputs;
using app::WindowsShellWidths;

// Checks the same layout numbers three times over: as plain results of windowsShellWidths and
// windowsShellGeometry, as the geometry of live widgets, and as rectangles and pixels of a fully
// built window. The widths are the input of the geometry, so a wrong width shows up again in the
// rectangles and in the widget tests. The slide tests drive the shell through setInputs, then move
// time with advance and run frames by hand, because the tool-hidden call depends on both. The
// fixtures change process-wide state such as the frame scheduler, reduced motion and the host
// instances, and put it back in TearDown.
TEST(WindowsShellWidths, TheTableOfWidths)
{
    // Starts each case from fresh inputs, so a case states just what differs from an open
    // inspector and no tool; change runs last and can override the defaults set here.
    const auto widths = [](double w, auto change) {
        WindowsShellWidthInputs in;
        in.width = w;
        in.minimumToolbarWidth = 500;
        in.brandPreferredWidth = 170;
        change(in);
        return app::windowsShellWidths(in);
    };
    const auto same = [](WindowsShellWidthInputs &) {};
    // The room is shared in order: the rail takes 52, the content keeps 260, and the inspector
    // slot gets what is left, between 0 and 288. At 1280 that leaves 940 for the content; at 600
    // it is 600 - 52 - 288 = 260; at 312 the slot is 312 - 52 - 260 = 0. The trailing width does
    // not drop below 44, even where the content runs past the window.
    const struct {
        const char *what;
        WindowsShellWidths got;
        // R, Imax, I, V, T, P, C, X, G
        std::array<double, 9> want;
    } cases[] = {
        {"1280, inspector open, no tool", widths(1280, same), {52, 288, 288, 940, 320, 0, 940, 940, 288}},
        {"a tool reserved 320", widths(1280, [](auto &in) { in.toolPanelExpansion = 320; }),
         {52, 288, 288, 940, 320, 320, 620, 940, 288}},
        {"too narrow to reserve the tool's room", widths(600, [](auto &in) { in.toolPanelExpansion = 320; }),
         {52, 288, 288, 260, 260, 0, 260, 260, 288}},
        {"312 wide: no inspector slot", widths(312, same), {52, 0, 0, 260, 260, 0, 260, 260, 44}},
        {"narrower than the rail", widths(40, same), {40, 0, 0, 0, 0, 0, 0, 0, 44}},
        {"a frozen content wider than the room", widths(1280, [](auto &in) { in.contentWidth = 1500; }),
         {52, 288, 288, 940, 320, 0, 1500, 1500, 44}},
        {"closed, 300 reserved in a slot of 288",
         widths(1280, [](auto &in) { in.inspectorOpen = false; in.reservedInspectorWidth = 300; }),
         {52, 288, 288, 940, 320, 0, 940, 940, 288}},
        {"closed, nothing reserved", widths(1280, [](auto &in) { in.inspectorOpen = false; }),
         {52, 288, 0, 1228, 320, 0, 1228, 1228, 44}},
        {"a negative reserve counts as none", widths(1280, [](auto &in) { in.toolPanelExpansion = -20; }),
         {52, 288, 288, 940, 320, 0, 940, 940, 288}},
    };
    for (const auto &c : cases) {
        // Names the failing row, since the rows share one assertion.
        SCOPED_TRACE(c.what);
        const WindowsShellWidths &w = c.got;
        // Must list the fields in the order of the want columns; all nine are doubles, so a
        // swapped pair would compile and compare the wrong values.
        const std::array<double, 9> got{w.rail,      w.inspectorSlot, w.inspector,     w.rest,    w.toolPanel,
                                        w.toolReserve, w.content,     w.inspectorLeft, w.trailing};
        EXPECT_EQ(got, c.want);
    }

    // The brand's slot: what the toolbar leaves, within 54 and the preferred width.
    EXPECT_EQ(widths(1280, same).brandSlot, 170);
    // The trailing 288 and the toolbar's 900 leave 92, which lies between the two limits and is
    // used as it is.
    EXPECT_EQ(widths(1280, [](auto &in) { in.minimumToolbarWidth = 900; }).brandSlot, 1280 - 288 - 900);
    // Here 700 - 288 - 500 is negative, so the lower limit of 54 holds.
    EXPECT_EQ(widths(700, same).brandSlot, 54);
    EXPECT_EQ(widths(40, same).brandSlot, 54);
}

// Feeds one set of widths through the geometry at several progress values and toolbar heights, so
// a difference between the results comes from those arguments and not from the widths.
TEST(WindowsShellWidths, TheRectanglesOfEachRegion)
{
    WindowsShellWidthInputs in;
    in.width = 1280;
    in.toolPanelExpansion = 320;
    in.minimumToolbarWidth = 500;
    in.brandPreferredWidth = 170;
    const WindowsShellWidths w = app::windowsShellWidths(in);
    const WindowsShellGeometry g = app::windowsShellGeometry(w, QSizeF(1280, 720), 44, true, 1);
    // The band stacks the 28 title row, the 46 toolbar row and a gap of 10, 84 in all; the panes
    // below start at that y and get 720 - 84 = 636.
    EXPECT_EQ(g.band, QRectF(0, 0, 1280, 28 + 46 + 10));
    EXPECT_EQ(g.captionArea, QRectF(1280 - 138, 0, 138, 28));
    EXPECT_EQ(g.titleLeading, QRectF(0, 0, 1280 - 138, 28));
    EXPECT_EQ(g.toolbarRow, QRectF(0, 28, 1280, 46));
    EXPECT_EQ(g.brandSlot, QRectF(0, 28, 170, 44));
    // The toolbar fills the row between the brand slot and the trailing slot: 1280 - 170 - 288 =
    // 822.
    EXPECT_EQ(g.toolbar, QRectF(170, 28, 1280 - 170 - 288, 44));
    EXPECT_EQ(g.trailing, QRectF(1280 - 288, 28, 288, 44));
    EXPECT_EQ(g.brand, QRectF(6, 28, 170 - 6 - 8, 44));
    EXPECT_EQ(g.sidebar, QRectF(0, 84, 52, 636));
    EXPECT_EQ(g.calendarArea, QRectF(52, 84, 1228, 636));
    EXPECT_EQ(g.contentRow, QRectF(52, 84, 940 + 288, 636));
    // The reserve of 320 pushes the content right and narrows it from 940 to 620, so its right
    // edge stays at 992, where the inspector starts.
    EXPECT_EQ(g.content, QRectF(52 + 320, 84, 620, 636));
    EXPECT_EQ(g.inspectorPane, QRectF(52 + 940, 84, 288, 636));
    EXPECT_EQ(g.inspector, g.inspectorPane);
    // Fully open, the panel exactly covers the reserve.
    EXPECT_EQ(g.toolBox, QRectF(52, 84, 320, 636));
    EXPECT_EQ(g.toolPanel, g.toolBox);
    // Halfway in time, the eased box is half as wide and the panel shifted left, not narrowed.
    const WindowsShellGeometry half = app::windowsShellGeometry(w, QSizeF(1280, 720), 44, false, 0.5);
    // The ease-in-out curve is symmetric, so progress 0.5 maps to half of 320. The panel then
    // starts at 52 + 160 - 320 = -108 and its right edge meets the box's at 212.
    EXPECT_EQ(half.toolBox.width(), 160);
    EXPECT_EQ(half.toolPanel, QRectF(52 + 160 - 320, 84, 320, 636));
    // With the caption flag off the button area has no width, yet the title row keeps its 28, so
    // nothing below it moves.
    EXPECT_EQ(half.captionArea.width(), 0);
    EXPECT_EQ(half.titleRow.height(), 28);
    // A taller toolbar (two rows) deepens the band.
    EXPECT_EQ(app::windowsShellGeometry(w, QSizeF(1280, 720), 92, true, 0).band.height(), 28 + 92 + 10);
    // A narrow inspector slot: the inspector keeps 288 and shows its right part.
    in.width = 500;
    in.toolPanelExpansion = 0;
    const WindowsShellGeometry narrow = app::windowsShellGeometry(app::windowsShellWidths(in), QSizeF(500, 400), 44, true, 0);
    // At 500 the slot is 500 - 52 - 260 = 188. The inspector is placed from the right, at 500 -
    // 288 = 212, so its left 100 lie under the content's side of the pane.
    EXPECT_EQ(narrow.inspectorPane, QRectF(52 + 260, 84, 188, 316));
    EXPECT_EQ(narrow.inspector, QRectF(52 + 260 + 188 - 288, 84, 288, 316));
}

namespace {

// Counts what a pane's view is asked to do: resizes, and moves.
class CountingView : public QWidget {
public:
    explicit CountingView(const char *name)
    {
        setObjectName(QString::fromLatin1(name));
        // Lets the view take focus, which the slide test needs to see focus leave a closing panel.
        setFocusPolicy(Qt::StrongFocus);
    }
    int resizes = 0;
    int moves = 0;

protected:
    void resizeEvent(QResizeEvent *) override { ++resizes; }
    void moveEvent(QMoveEvent *) override { ++moves; }
};

// The shell with stand-in views in a desktop window on the fake clock, its frames held.
class ShellSlideTest : public testing_support::CalendarWindowFixture {
protected:
    void SetUp() override
    {
        CalendarWindowFixture::SetUp();
        // With frames held, work that waits for a frame happens when a test calls runFrame, so the
        // moment before the tool-hidden call can be checked too.
        ui::FrameScheduler::instance().setHeld(true);
    }
    void TearDown() override
    {
        // The window goes before the last frame runs, so the shell and its views no longer exist
        // when that frame comes. Then the hold is lifted and normal motion restored, as both
        // settings would otherwise carry over into the next test.
        window.reset();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        ui::Animation::setReducedMotion(false);
        CalendarWindowFixture::TearDown();
    }

    // Copies the view pointers as they stand, so the views must be created first. Open or closed
    // sets both the panel's state and its reserve of 320; closeTool separates the two.
    WindowsCalendarShell::Inputs inputs(bool toolOpen)
    {
        WindowsCalendarShell::Inputs in;
        in.content = content;
        in.rail = rail;
        in.inspector = inspector;
        in.toolPanel = panel;
        in.toolPanelOpen = toolOpen;
        in.toolPanelExpansion = toolOpen ? 320 : 0;
        in.minimumToolbarWidth = 500;
        in.brandPreferredWidth = 170;
        in.onToolHidden = [this] { ++hidden; };
        return in;
    }

    void open(bool toolOpen)
    {
        buildWindow(QSize(1280, 720), {.desktop = true});
        content = new CountingView("content");
        rail = new CountingView("rail");
        inspector = new CountingView("inspector");
        panel = new CountingView("panel");
        // The views have no parent and are handed over here; the shell places them inside its own
        // named boxes.
        shell = new WindowsCalendarShell(inputs(toolOpen), window.get());
        shell->setGeometry(0, 0, 1280, 720);
        showWindow();
        settle();
    }

    // The shell's new build with the tool closed, keeping the reserve (the window narrows later).
    void closeTool()
    {
        // The reserve stays at 320 while the panel closes, so the content has no reason to change
        // size and a resize counted during the slide would be a fault of the slide.
        WindowsCalendarShell::Inputs in = inputs(false);
        in.toolPanelExpansion = 320;
        shell->setInputs(in);
    }

    // Finds a part by its object name at any depth; the result is null when there is none.
    QWidget *part(const char *key) const { return shell->findChild<QWidget *>(QString::fromLatin1(key)); }

    CountingView *content = nullptr, *rail = nullptr, *inspector = nullptr, *panel = nullptr;
    WindowsCalendarShell *shell = nullptr;
    int hidden = 0;
};

} // namespace

TEST_F(ShellSlideTest, AClosedToolSlidesOutAndIsReportedOnceAfterTheFirstFrameAtRest)
{
    open(true);
    QWidget *box = part("windows-tool-panel");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width(), 320);
    // Geometry is relative to the box, so a fully shown panel sits at 0, 0.
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 320, 636));
    EXPECT_FALSE(ui::isInert(box));
    // Gives the panel focus first, or the later check that it lost focus would pass without the
    // close doing anything.
    panel->setFocus();
    const WindowsCalendarShell::LayoutCounts before = shell->layoutCounts();
    const int contentResizes = content->resizes, contentMoves = content->moves, railResizes = rail->resizes;

    closeTool();
    // On its way out it can no longer be used.
    EXPECT_TRUE(ui::isInert(box));
    EXPECT_FALSE(panel->hasFocus());
    EXPECT_TRUE(box->isVisible());
    advance(96);
    // Progress runs down from 1 while closing; the range allows for where the clock's steps fall,
    // and the width below is worked out from the progress actually read.
    const double t = shell->toolProgress().progress();
    EXPECT_GT(t, 0.4);
    EXPECT_LT(t, 0.6);
    // The box follows the eased progress, rounded to whole pixels: at 0.5 it would be 160 wide and
    // the panel would sit at x = -160.
    EXPECT_EQ(box->width(), int(std::lround(320 * ui::curveAt(ui::Curve::easeInOut, t))));
    // The panel keeps its width and moves left with the box's edge.
    EXPECT_EQ(panel->width(), 320);
    EXPECT_EQ(panel->x(), box->width() - 320);
    advance(200);
    EXPECT_EQ(shell->toolProgress().progress(), 0);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(ui::tickersEnabled(panel));
    // Only the tool box moved: the content row, the band, the brand and the rail stood still.
    const WindowsCalendarShell::LayoutCounts after = shell->layoutCounts();
    EXPECT_EQ(after.contentRow, before.contentRow);
    // One further band layout and one rail layout are allowed for the whole close, while the box
    // is laid out more than ten times; layouts of band or rail on every tick would break these
    // counts.
    EXPECT_EQ(after.band, before.band + 1);
    EXPECT_EQ(after.rail, before.rail + 1);
    EXPECT_GT(after.toolBox, before.toolBox + 10);
    EXPECT_EQ(content->resizes, contentResizes);
    EXPECT_EQ(content->moves, contentMoves);
    EXPECT_EQ(rail->resizes, railResizes);

    // The call waits for the first frame at rest, and comes once.
    EXPECT_EQ(hidden, 0);
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 1);
    // Frames and time after the report must not bring a second one while the tool stays closed.
    ui::FrameScheduler::instance().runFrame();
    advance(100);
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 1);

    // The workspace drops the panel: it goes.
    QPointer<QWidget> dropped = panel;
    // Inputs without the panel make the shell let go of it. The QPointer turns null when the
    // widget is destroyed, which is checked after settle, and the removal must not count as
    // another hiding.
    WindowsCalendarShell::Inputs gone = inputs(false);
    gone.toolPanel = nullptr;
    shell->setInputs(gone);
    settle();
    EXPECT_FALSE(dropped);
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 1);
}

TEST_F(ShellSlideTest, ReopeningDuringTheExitCancelsTheCall)
{
    open(true);
    closeTool();
    // At 96 more than 0.4 of the progress is still left, so at 120 the panel is partly out and the
    // reopening turns a running slide around.
    advance(120);
    shell->setInputs(inputs(true));
    EXPECT_FALSE(ui::isInert(part("windows-tool-panel")));
    advance(300);
    EXPECT_EQ(shell->toolProgress().progress(), 1);
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 0);

    // Closed to rest, then reopened before the frame: the check finds it shown.
    closeTool();
    advance(300);
    // The panel is at rest and hidden, with its report still due at the next frame; reopening in
    // between has to make that report void.
    shell->setInputs(inputs(true));
    ui::FrameScheduler::instance().runFrame();
    advance(300);
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 0);
    EXPECT_TRUE(part("windows-tool-panel")->isVisible());
}

TEST_F(ShellSlideTest, WithReducedMotionThePanelGoesAtOnceAndIsReportedAfterTheNextFrame)
{
    // Set before the shell is built, so opening and closing below take effect inside setInputs,
    // without any advance of the clock.
    ui::Animation::setReducedMotion(true);
    open(false);
    QWidget *box = part("windows-tool-panel");
    EXPECT_FALSE(box->isVisible());
    shell->setInputs(inputs(true));
    EXPECT_EQ(box->width(), 320);
    EXPECT_TRUE(box->isVisible());
    closeTool();
    EXPECT_FALSE(box->isVisible());
    // Skipping the motion does not skip the wait: the call still comes from the next frame and not
    // from within setInputs.
    EXPECT_EQ(hidden, 0);
    ui::FrameScheduler::instance().runFrame();
    EXPECT_EQ(hidden, 1);
}

TEST_F(ShellSlideTest, AClosedInspectorLeavesLayoutAndItsTickersStop)
{
    open(false);
    QWidget *pane = part("windows-inspector");
    EXPECT_TRUE(pane->isVisible());
    // The pane is placed inside the content row, which itself starts after the 52 rail, so x = 940
    // here is 992 in the shell.
    EXPECT_EQ(pane->geometry(), QRect(940, 0, 288, 636));
    EXPECT_EQ(inspector->geometry(), QRect(0, 0, 288, 636));
    WindowsCalendarShell::Inputs in = inputs(false);
    in.inspectorOpen = false;
    // More than the slot can hold: the reserve is cut to 288, and the content stays at 1228 - 288
    // = 940 though the pane is hidden.
    in.reservedInspectorWidth = 300;
    shell->setInputs(in);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_FALSE(ui::tickersEnabled(inspector));
    // The reserve keeps a 288 strip right of the content.
    EXPECT_EQ(content->width(), 940);
    in.reservedInspectorWidth = 0;
    shell->setInputs(in);
    EXPECT_EQ(content->width(), 1228);
    in.inspectorOpen = true;
    shell->setInputs(in);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(ui::tickersEnabled(inspector));
    // Narrow windows clip the inspector from the left; it keeps its 288.
    shell->resize(500, 720);
    settle();
    EXPECT_EQ(pane->width(), 188);
    EXPECT_EQ(inspector->geometry(), QRect(188 - 288, 0, 288, 636));
    shell->resize(300, 720);
    settle();
    // 300 - 52 - 260 is below zero, so the pane has no width left, while the trailing slot of the
    // toolbar row stops at 44.
    EXPECT_EQ(pane->width(), 0);
    EXPECT_EQ(part("windows-toolbar-trailing")->width(), 44);
}

namespace {

// The real frame: the toolbar over the workspace controller, the brand, the
// caption buttons over the chrome, the drag region around the band, the
// month screen as content; the rail, inspector and tool panel are stand-ins.
class ShellRenderTest : public testing_support::CalendarWindowFixture, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        CalendarWindowFixture::SetUp();
        // The fake host and the host calls are in place before the chrome is initialized and
        // awaited.
        MethodChannelClient::setInstance(&host);
        app::HostCalls::setInstance(&hostCalls);
        testing_support::await(chrome.initialize());
        MonthCalendarScreen::installBuilder();
        DayCalendarScreen::installBuilder();
        // The month's floating dates keep a device-wide document.
        DevicePreferences::install(std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{}));
        QDir().mkpath(QStringLiteral(MIRVO_BINARY_DIR "/renders"));
    }
    void TearDown() override
    {
        // The toolbar and the surface hold pointers into the controller, and the drag region and
        // caption buttons point at the chrome, so the window is destroyed before either is
        // disposed.
        window.reset();
        // The controller is made in open, so it is still null if a test ends before that.
        if (controller)
            controller->dispose();
        controller.reset();
        settle();
        chrome.dispose();
        DevicePreferences::install(nullptr);
        // The instances point at members of this fixture and must be cleared before those are
        // destroyed.
        app::HostCalls::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        CalendarWindowFixture::TearDown();
    }

    void open(const QString &language)
    {
        // The language is stored before the controller and the widgets are built, so they start
        // with it.
        settings(Json{{"language", language.toStdString()}});
        controller = std::make_unique<CalendarWorkspaceController>(*repository);
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        ui::ThemeData theme = testing_support::calendarTheme(true);
        theme.theme = app::appThemeFor(theme.theme.scheme, TargetPlatform::windows, ui::TextLocale::fromTag(language));
        new ui::Theme(window.get(), theme);
        AppServices services{repository.get(), &language_, &account};
        services.decorations = store.get();
        // The scopes are attached to the window before the widgets that read them; the brand's
        // title below is already looked up through the window.
        new AppScope(window.get(), services);
        new CalendarInteraction(window.get(), CalendarInputMode::pointer);
        new app::WindowsWindowChromeScope(window.get(), &chrome);

        app::WorkspaceToolbarInput bar;
        bar.controller = controller.get();
        bar.workspaceWidth = 1280;
        toolbar = new app::WorkspaceToolbar(bar, window.get());
        CalendarSurface::Inputs surfaceIn;
        surfaceIn.openedModes = {CalendarWorkspaceMode::month};
        surfaceIn.controller = &controller->calendar();
        surfaceIn.decorations = store.get();
        surfaceIn.agendaBeside = true;
        auto *surface = new CalendarSurface(surfaceIn, window.get());
        brand = new app::DesktopWindowBrand(MirvoContext::strings(window.get()).appName(), true, window.get(),
                                           testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg")));
        auto *tool = new QWidget;
        auto *toolTitle = new Heading(ui::TextTheme::titleMedium, QStringLiteral("Memo"), tool);
        toolTitle->move(16, 16);

        in.content = surface;
        in.rail = new QWidget;
        in.inspector = new QWidget;
        in.toolbar = toolbar;
        in.toolbarTrailing = new QWidget;
        in.toolPanel = tool;
        // As the workspace gives it: over the settings, on a transparent base.
        in.headerBackground = new CalendarThemeHeaderBackground({repository->workspace().settings(), 0, true, QColor(Qt::transparent)});
        // The shell passes in its band and gets back the widget that encloses it, which makes the
        // whole band the drag region.
        in.wrapToolbar = [this](QWidget *band) { return new app::WindowsTitlebarDragRegion(&chrome, band, true); };
        in.brand = brand;
        in.captionButtons = new app::WindowsCaptionButtons(&chrome, [this](const QString &key) {
            return MirvoContext::strings(window.get()).t(key);
        });
        // Both widths come from the real brand and toolbar and so vary with language and font,
        // unlike the fixed 170 and 500 of the other tests.
        in.brandPreferredWidth = app::DesktopWindowBrand::preferredInlineWidth(window.get(), brand->title());
        in.minimumToolbarWidth = toolbar->minimumWidth();
        shell = new WindowsCalendarShell(in, window.get());
        shell->setGeometry(0, 0, 1280, 720);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
        advance(400);
    }

    // Changes two fields of the kept inputs and hands over the same widgets again, since a panel
    // missing from new inputs is destroyed. The 400 is longer than the slide, so the panel is at
    // rest on return.
    void setTool(bool open)
    {
        in.toolPanelOpen = open;
        in.toolPanelExpansion = open ? 320 : 0;
        shell->setInputs(in);
        advance(400);
    }

    QRect placed(const char *key) const
    {
        QWidget *w = shell->findChild<QWidget *>(QString::fromLatin1(key));
        // A missing part gives a null rectangle, so the comparison fails with a message and does
        // not dereference null.
        return w ? QRect(w->mapTo(shell, QPoint(0, 0)), w->size()) : QRect();
    }

    // Settles before grabbing, so the picture shows finished layout, and returns the same image
    // for the pixel checks. The name becomes part of the file name, as in
    // windows-shell-ja-tool.png.
    QImage save(const QString &name)
    {
        settle();
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(QStringLiteral(MIRVO_BINARY_DIR "/renders/windows-shell-") + name + QStringLiteral(".png")));
        return shot;
    }

    chrome_test::ChromeHost host;
    app::HostCalls hostCalls;
    app::WindowsWindowChrome chrome;
    // A second name for the fixture's language service, needed in open, where the parameter called
    // language hides the member.
    LanguageService &language_ = language;
    std::unique_ptr<CalendarWorkspaceController> controller;
    app::WorkspaceToolbar *toolbar = nullptr;
    app::DesktopWindowBrand *brand = nullptr;
    WindowsCalendarShell *shell = nullptr;
    WindowsCalendarShell::Inputs in;
};

} // namespace

TEST_P(ShellRenderTest, TheFrameAt1280By720)
{
    const QString language = QString::fromLatin1(GetParam());
    open(language);
    const double brandSlot = shell->widths().brandSlot;
    EXPECT_GE(brandSlot, 54);
    EXPECT_LE(brandSlot, in.brandPreferredWidth);
    // Widgets sit on whole pixels, so the fractional slot is rounded once and reused for the brand
    // and the toolbar.
    const int b = int(std::lround(brandSlot));

    // The band: the title row with the caption buttons, the toolbar row, the gap.
    EXPECT_EQ(placed("windows-toolbar"), QRect(0, 0, 1280, 84));
    EXPECT_EQ(placed("windows-titlebar-row"), QRect(0, 0, 1280, 28));
    EXPECT_EQ(placed("windows-caption-controls"), QRect(1280 - 138, 0, 138, 28));
    EXPECT_EQ(placed("windows-toolbar-leading"), QRect(0, 0, 1280 - 138, 28));
    EXPECT_EQ(placed("windows-calendar-toolbar-row"), QRect(0, 28, 1280, 46));
    EXPECT_EQ(placed("windows-toolbar-trailing"), QRect(1280 - 288, 28, 288, 44));
    EXPECT_EQ(QRect(toolbar->mapTo(shell, QPoint()), toolbar->size()), QRect(b, 28, 1280 - b - 288, 44));
    EXPECT_EQ(placed("windows-brand"), QRect(6, 28, b - 6 - 8, 44));
    EXPECT_EQ(placed("windows-sidebar"), QRect(0, 84, 52, 636));
    EXPECT_EQ(placed("windows-inspector"), QRect(52 + 940, 84, 288, 636));
    EXPECT_EQ(placed("windows-calendar-content"), QRect(52, 84, 940 + 288, 636));
    EXPECT_EQ(QRect(in.content->mapTo(shell, QPoint()), in.content->size()), QRect(52, 84, 940, 636));
    EXPECT_TRUE(brand->showsTitle());
    // The heights of 44 and 84 above hold just for a toolbar in one row; a second row would deepen
    // the band.
    EXPECT_TRUE(toolbar->rowLayout(toolbar->width()).oneRow);
    // The band is the caption's drag region, reported to the host; the brand lets presses through to it.
    auto *region = shell->findChild<app::WindowsTitlebarDragRegion *>();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->geometry(), QRect(0, 0, 1280, 84));
    EXPECT_TRUE(shell->findChild<QWidget *>(QStringLiteral("windows-brand"))->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The region is reported with a frame, so one is run and settled before the report is read.
    ui::FrameScheduler::instance().runFrame();
    settle();
    ASSERT_TRUE(region->reportedRegion().has_value());
    EXPECT_EQ(*region->reportedRegion(), QRectF(0, 0, 1280, 84));

    const QImage plain = save(language);
    // The panes on the low container, the content's top hairline drawn over it.
    const ColorScheme &s = ui::Theme::read(shell).scheme();
    EXPECT_EQ(QColor(plain.pixel(20, 400)), ui::roleColor(s.surfaceContainerLow));
    EXPECT_EQ(QColor(plain.pixel(1100, 600)), ui::roleColor(s.surfaceContainerLow));
    // The sidebar's right hairline.
    EXPECT_NE(QColor(plain.pixel(51, 400)), ui::roleColor(s.surfaceContainerLow));

    setTool(true);
    EXPECT_EQ(placed("windows-tool-panel"), QRect(52, 84, 320, 636));
    // The tool takes its 320 from the content, 940 - 320 = 620, and the inspector stays where it
    // was.
    EXPECT_EQ(QRect(in.content->mapTo(shell, QPoint()), in.content->size()), QRect(52 + 320, 84, 620, 636));
    EXPECT_EQ(placed("windows-inspector"), QRect(52 + 940, 84, 288, 636));
    const QImage withTool = save(language + QStringLiteral("-tool"));
    // This point is inside the panel, 52 to 372, and well below its title.
    EXPECT_EQ(QColor(withTool.pixel(200, 600)), ui::roleColor(s.surfaceContainerLow));
    setTool(false);
}

// Each language runs as its own test with a fresh fixture; the tag serves as the stored setting,
// the theme's locale and the picture's name.
INSTANTIATE_TEST_SUITE_P(Languages, ShellRenderTest, ::testing::Values("en", "ja"));
