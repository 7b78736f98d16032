/*
 * Lays out the desktop workspace's frame on Windows and slides its tool panel in and out. Two free
 * functions hold the arithmetic: one splits the width among the columns, the other turns those
 * widths, the size and the toolbar's height into rectangles. The shell puts the given views into
 * its fixed holder parts, then places band, brand and body from one geometry. Inputs must be taken
 * before the layout, which reads the stored ones. Ticks of the panel's animation lay out the tool
 * box alone, and a closed panel is reported gone by a later check.
 */
#include "platforms/windows/windows_calendar_shell.h"

#include "platforms/desktop/desktop_shell_parts.h"
#include "platforms/desktop/desktop_window_brand.h"
#include "platforms/windows/windows_caption_buttons.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/inert.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/calendar/year/macos_section_frame.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr double kShellRailWidth = 52;
// The inspector slot and the tool reserve shrink before the content goes below this width. A
// narrow shell can still leave less: 200 wide less the rail gives 148, with no slot and no
// reserve.
constexpr double kShellLeastContent = 260;
constexpr double kShellInspectorMost = 288;
constexpr double kShellToolPanelMost = 320;
constexpr double kShellTrailingLeast = 44;
constexpr double kShellLogoSize = 40;
constexpr double kShellBrandEndGap = 8;

// The hairlines of a pane, drawn over what it holds: 0.5 along the top edge,
// 1.0 along the left or right edge where asked.
HairlineOverlay *paneHairlines(const char *key, bool left, bool right, QWidget *parent)
{
    return new HairlineOverlay(key, {0.5, left ? 1.0 : 0.0, right ? 1.0 : 0.0}, parent);
}

void paintPane(QWidget *pane, const ColorScheme &s)
{
    shell_parts::fillBackground(pane, ui::roleColor(s.surfaceContainerLow ? s.surfaceContainerLow : s.surface));
}

} // namespace

// Later widths build on earlier ones, so the order matters. At 1200 with the inspector open and an
// expansion of 320: rail 52, area 1148, slot 288, rest 860, reserve 320, content 540, inspector
// left at 860, trailing 288.
WindowsShellWidths windowsShellWidths(const WindowsShellWidthInputs &in)
{
    WindowsShellWidths w;
    const double width = std::max(0.0, in.width);
    w.rail = std::min(width, kShellRailWidth);
    w.area = width - w.rail;
    w.inspectorSlot = std::clamp(w.area - kShellLeastContent, 0.0, kShellInspectorMost);
    w.inspector = in.inspectorOpen ? w.inspectorSlot : std::clamp(in.reservedInspectorWidth, 0.0, w.inspectorSlot);
    w.rest = w.area - w.inspector;
    w.toolPanel = std::min(w.rest, kShellToolPanelMost);
    // With a rest of 400 and an expansion of 320 the reserve stops at 140, which leaves the
    // content 260.
    w.toolReserve = std::min(std::max(in.toolPanelExpansion, 0.0), std::max(w.rest - kShellLeastContent, 0.0));
    // A given content width is taken as it is, so reserve, content and inspector may together
    // exceed the area; the area's holder then clips them.
    w.content = in.contentWidth ? *in.contentWidth : std::max(w.rest - w.toolReserve, 0.0);
    w.inspectorLeft = w.toolReserve + w.content;
    w.trailing = std::max(w.area - w.inspectorLeft, kShellTrailingLeast);
    w.brandSlot = DesktopWindowBrand::inlineWidthFor(width - w.trailing, in.minimumToolbarWidth, in.brandPreferredWidth);
    return w;
}

// The regions hang from the band's height: a toolbar 40 high gives 28 + 46 + 10 = 84, one of 60
// gives 98. The body takes the rest of the height, down to 0.
WindowsShellGeometry windowsShellGeometry(const WindowsShellWidths &w, QSizeF size, double toolbarHeight,
                                          bool captionButtons, double toolValue)
{
    using Shell = WindowsCalendarShell;
    WindowsShellGeometry g;
    const double width = size.width();
    const double caption = captionButtons ? Shell::kCaptionWidth : 0;
    const double row = std::max(Shell::kToolbarRowMinimum, toolbarHeight);
    const double bandHeight = Shell::kTitleBarHeight + row + Shell::kBandGap;
    const double slot = Shell::kToolbarSlotHeight;
    g.band = QRectF(0, 0, width, bandHeight);
    g.titleRow = QRectF(0, 0, width, Shell::kTitleBarHeight);
    g.titleLeading = QRectF(0, 0, std::max(0.0, width - caption), Shell::kTitleBarHeight);
    g.captionArea = QRectF(width - caption, 0, caption, Shell::kTitleBarHeight);
    g.toolbarRow = QRectF(0, Shell::kTitleBarHeight, width, row);
    g.brandSlot = QRectF(0, Shell::kTitleBarHeight, w.brandSlot, slot);
    g.toolbar = QRectF(w.brandSlot, Shell::kTitleBarHeight, std::max(0.0, width - w.brandSlot - w.trailing),
                       toolbarHeight);
    g.trailing = QRectF(width - w.trailing, Shell::kTitleBarHeight, w.trailing, slot);
    const double brandLeft = (w.rail - kShellLogoSize) / 2;
    g.brand = QRectF(brandLeft, Shell::kTitleBarHeight, std::max(0.0, w.brandSlot - brandLeft - kShellBrandEndGap), slot);

    const double bodyHeight = std::max(0.0, size.height() - bandHeight);
    g.body = QRectF(0, bandHeight, width, bodyHeight);
    g.sidebar = QRectF(0, bandHeight, w.rail, bodyHeight);
    g.calendarArea = QRectF(w.rail, bandHeight, w.area, bodyHeight);
    g.contentRow = QRectF(w.rail, bandHeight, w.inspectorLeft + w.inspector, bodyHeight);
    g.content = QRectF(w.rail + w.toolReserve, bandHeight, w.content, bodyHeight);
    g.inspectorPane = QRectF(w.rail + w.inspectorLeft, bandHeight, w.inspectorSlot, bodyHeight);
    // Laid out at its full 288 and aligned right, so a narrow slot cuts off the left side instead
    // of squeezing it: a slot of 88 hides the first 200.
    g.inspector = QRectF(g.inspectorPane.right() - Shell::kInspectorLayoutWidth, bandHeight,
                         Shell::kInspectorLayoutWidth, bodyHeight);
    const double box = w.toolPanel * std::clamp(toolValue, 0.0, 1.0);
    g.toolBox = QRectF(w.rail, bandHeight, box, bodyHeight);
    // The panel keeps its width and moves with the box's right edge. At 320 wide and a value of
    // 0.25 the box is 80 and the panel starts 240 left of the rail's edge.
    g.toolPanel = QRectF(w.rail + box - w.toolPanel, bandHeight, w.toolPanel, bodyHeight);
    return g;
}

WindowsCalendarShell::WindowsCalendarShell(Inputs inputs, QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("windows-calendar-shell"));
    // Given to the toolbar row alone, whose content sets the band's height and so moves the body
    // too; a full layout is needed, not just the row's.
    const auto relayout = [this] { layoutAll(); };
    band_ = new ShellPart("windows-toolbar", this);
    backdrop_ = new ShellBandBackdrop("windows-toolbar-backdrop", band_);
    titleRow_ = new ShellPart("windows-titlebar-row", band_);
    titleLeading_ = new ShellPart("windows-toolbar-leading", titleRow_);
    captionArea_ = new ShellPart("windows-caption-controls", titleRow_);
    toolbarRow_ = new ShellPart("windows-calendar-toolbar-row", band_, relayout);
    brandSlot_ = new ShellPart("windows-brand-slot", toolbarRow_);
    trailing_ = new ShellPart("windows-toolbar-trailing", toolbarRow_);
    bandHolder_ = band_;

    // Over the band, outside its wrapper: presses reach the band beneath.
    brandHolder_ = new ShellPart("windows-brand", this);
    brandHolder_->setAttribute(Qt::WA_TransparentForMouseEvents);

    sidebar_ = new ShellPart("windows-sidebar", this);
    sidebarLines_ = paneHairlines("windows-sidebar-divider", false, true, sidebar_);
    area_ = new ShellPart("windows-calendar-area", this);
    contentRow_ = new ShellPart("windows-calendar-content", area_);
    contentLines_ = paneHairlines("windows-calendar-frame", false, false, contentRow_);
    inspectorPane_ = new ShellPart("windows-inspector", area_);
    inspectorLines_ = paneHairlines("windows-inspector-frame", true, false, inspectorPane_);
    toolBox_ = new ShellPart("windows-tool-panel", area_);
    toolLines_ = paneHairlines("windows-tool-calendar-divider", false, true, toolBox_);

    const bool shown = inputs.toolPanelOpen && inputs.toolPanel;
    toolProgress_ = std::make_unique<ui::Animation>(kToolSlideMs, ui::Curve::easeInOut);
    // Set before the callbacks are attached, and to the end value for an open panel, so the first
    // build starts with the panel in place and causes no layout while the inputs are still empty.
    toolProgress_->setProgress(shown ? 1 : 0);
    toolProgress_->setOnChanged([this] { layoutToolBox(); });
    toolProgress_->setOnFinished([this] {
        layoutToolBox();
        if (toolProgress_->progress() == 0)
            scheduleToolHiddenCheck();
    });
    setInputs(std::move(inputs));
    rebuild();
}

WindowsCalendarShell::~WindowsCalendarShell()
{
    // No tick may reach a half-destroyed shell.
    toolProgress_->setOnChanged({});
    toolProgress_->setOnFinished({});
    toolProgress_->stop();
}

void WindowsCalendarShell::setInputs(Inputs inputs)
{
    takeInputs(std::move(inputs));
    layoutAll();
}

void WindowsCalendarShell::setInputs(Inputs inputs, const QRect &geometry)
{
    takeInputs(std::move(inputs));
    // One layout for both: widths worked out for the new size must not meet the old one.
    const bool resized = size() != geometry.size() && isVisible();
    setGeometry(geometry);
    // Qt sends the resize event from within setGeometry only for a visible widget whose size
    // changes, and resizeEvent() lays out. A plain move or a hidden shell gets no such event now,
    // so the layout is made here.
    if (!resized)
        layoutAll();
}

void WindowsCalendarShell::takeInputs(Inputs inputs)
{
    const bool wasShown = toolPanelShown();
    const Inputs before = std::exchange(inputs_, std::move(inputs));
    shell_parts::adopt(inputs_.headerBackground, before.headerBackground, band_);
    shell_parts::adopt(inputs_.captionButtons, before.captionButtons, captionArea_);
    shell_parts::adopt(inputs_.toolbar, before.toolbar, toolbarRow_);
    shell_parts::adopt(inputs_.toolbarTrailing, before.toolbarTrailing, trailing_);
    shell_parts::adopt(inputs_.brand, before.brand, brandHolder_);
    shell_parts::adopt(inputs_.rail, before.rail, sidebar_);
    shell_parts::adopt(inputs_.content, before.content, contentRow_);
    shell_parts::adopt(inputs_.inspector, before.inspector, inspectorPane_);
    shell_parts::adopt(inputs_.toolPanel, before.toolPanel, toolBox_);
    // Back to front: the art, the fade, the rows; the hairlines over what their pane holds.
    if (inputs_.headerBackground)
        inputs_.headerBackground->lower();
    for (QWidget *lines : {sidebarLines_, contentLines_, inspectorLines_, toolLines_})
        lines->raise();
    inspectorPane_->raise();
    toolBox_->raise();
    // Only the coming or going of a wrapper function rebuilds the wrapping; another function in
    // place of an earlier one is not called.
    if (bool(inputs_.wrapToolbar) != wrapped_)
        wrapBand();

    const bool shown = toolPanelShown();
    if (shown != wasShown) {
        if (shown)
            toolProgress_->forward();
        else
            toolProgress_->reverse();
        // Nothing runs at 0, so no finish will follow to schedule the check, as when a panel is
        // closed before it left 0.
        if (toolProgress_->progress() == 0 && !toolProgress_->isRunning())
            scheduleToolHiddenCheck();
    }
}

void WindowsCalendarShell::wrapBand()
{
    if (bandHolder_ != band_) {
        // The band must leave the wrapper first, as deleting a widget deletes its children.
        band_->setParent(this);
        delete bandHolder_;
        bandHolder_ = band_;
    }
    // Records that a function was given, not that it wrapped, so one that returns null or the band
    // itself is not asked again at each update.
    wrapped_ = bool(inputs_.wrapToolbar);
    if (wrapped_) {
        QWidget *wrapper = inputs_.wrapToolbar(band_);
        if (wrapper && wrapper != band_) {
            wrapper->setParent(this);
            bandHolder_ = wrapper;
        }
    }
    // Changing a widget's parent hides it, so both are shown again; the brand goes back on top,
    // out of the wrapper's reach.
    band_->show();
    bandHolder_->show();
    bandHolder_->lower();
    brandHolder_->raise();
}

double WindowsCalendarShell::toolbarHeight(double width) const
{
    QWidget *toolbar = inputs_.toolbar;
    // Without a toolbar the row counts a slot's 44, which the row minimum of 46 then covers.
    if (!toolbar)
        return kToolbarSlotHeight;
    return toolbar->hasHeightForWidth() ? toolbar->heightForWidth(int(std::lround(width)))
                                        : toolbar->sizeHint().height();
}

WindowsShellWidths WindowsCalendarShell::widths() const
{
    WindowsShellWidthInputs in;
    in.width = width();
    in.inspectorOpen = inputs_.inspectorOpen;
    in.reservedInspectorWidth = inputs_.reservedInspectorWidth;
    in.toolPanelExpansion = inputs_.toolPanelExpansion;
    in.contentWidth = inputs_.contentWidth;
    in.minimumToolbarWidth = inputs_.minimumToolbarWidth;
    in.brandPreferredWidth = inputs_.brandPreferredWidth;
    return windowsShellWidths(in);
}

WindowsShellGeometry WindowsCalendarShell::geometryNow() const
{
    const WindowsShellWidths w = widths();
    // The toolbar's height depends on its width, so the widths come first. This difference must
    // stay equal to the toolbar's width in windowsShellGeometry().
    const double toolbarWidth = std::max(0.0, double(width()) - w.brandSlot - w.trailing);
    return windowsShellGeometry(w, QSizeF(size()), toolbarHeight(toolbarWidth), inputs_.captionButtons != nullptr,
                                toolProgress_->value());
}

void WindowsCalendarShell::layoutAll()
{
    const WindowsShellGeometry g = geometryNow();
    layoutBand(g);
    layoutBrand(g);
    layoutBody(g);
}

void WindowsCalendarShell::layoutBand(const WindowsShellGeometry &g)
{
    ++counts_.band;
    bandHolder_->setGeometry(shell_parts::pixels(g.band));
    // A wrapped band is a child of its wrapper, which is left to place it.
    if (bandHolder_ == band_)
        band_->setGeometry(shell_parts::pixels(g.band));
    if (inputs_.headerBackground)
        inputs_.headerBackground->setGeometry(shell_parts::pixels(g.band));
    backdrop_->setGeometry(0, 0, int(kBackdropWidth), int(std::lround(g.band.height())));
    titleRow_->setGeometry(shell_parts::pixels(g.titleRow));
    titleLeading_->setGeometry(shell_parts::pixels(g.titleLeading));
    captionArea_->setGeometry(shell_parts::pixels(g.captionArea));
    if (inputs_.captionButtons)
        inputs_.captionButtons->setGeometry(QRect(QPoint(0, 0), shell_parts::pixels(g.captionArea).size()));
    // Children of the toolbar row need coordinates from its corner; the title row starts at the
    // shell's origin, so its children needed no shift.
    const QPointF row = g.toolbarRow.topLeft();
    toolbarRow_->setGeometry(shell_parts::pixels(g.toolbarRow));
    brandSlot_->setGeometry(shell_parts::pixels(g.brandSlot.translated(-row)));
    trailing_->setGeometry(shell_parts::pixels(g.trailing.translated(-row)));
    if (inputs_.toolbar)
        inputs_.toolbar->setGeometry(shell_parts::pixels(g.toolbar.translated(-row)));
    if (inputs_.toolbarTrailing)
        inputs_.toolbarTrailing->setGeometry(QRect(QPoint(0, 0), shell_parts::pixels(g.trailing).size()));
}

void WindowsCalendarShell::layoutBrand(const WindowsShellGeometry &g)
{
    ++counts_.brand;
    brandHolder_->setGeometry(shell_parts::pixels(g.brand));
    if (inputs_.brand)
        inputs_.brand->setGeometry(QRect(QPoint(0, 0), shell_parts::pixels(g.brand).size()));
}

void WindowsCalendarShell::layoutBody(const WindowsShellGeometry &g)
{
    ++counts_.rail;
    sidebar_->setGeometry(shell_parts::pixels(g.sidebar));
    const QRect sidebar(QPoint(0, 0), shell_parts::pixels(g.sidebar).size());
    if (inputs_.rail)
        inputs_.rail->setGeometry(sidebar);
    sidebarLines_->setGeometry(sidebar);

    area_->setGeometry(shell_parts::pixels(g.calendarArea));
    const QPointF area = g.calendarArea.topLeft();
    // The content row is laid out again only when its own rectangles change.
    const QRect row = shell_parts::pixels(g.contentRow.translated(-area));
    const QRect content = shell_parts::pixels(g.content.translated(-g.contentRow.topLeft()));
    if (row != contentRow_->geometry() || content != contentLines_->geometry() ||
        (inputs_.content && inputs_.content->geometry() != content)) {
        ++counts_.contentRow;
        contentRow_->setGeometry(row);
        if (inputs_.content)
            inputs_.content->setGeometry(content);
        contentLines_->setGeometry(content);
    }

    ++counts_.inspector;
    inspectorPane_->setGeometry(shell_parts::pixels(g.inspectorPane.translated(-area)));
    if (inputs_.inspector)
        inputs_.inspector->setGeometry(shell_parts::pixels(g.inspector.translated(-g.inspectorPane.topLeft())));
    inspectorLines_->setGeometry(QRect(QPoint(0, 0), shell_parts::pixels(g.inspectorPane).size()));
    shell_parts::setPaneShown(inspectorPane_, inputs_.inspectorOpen);
    layoutToolBox();
}

// Runs at each animation tick, so it works from the widths alone and skips the toolbar's height.
// Its arithmetic repeats that of the tool box and panel in windowsShellGeometry() and must change
// with it.
void WindowsCalendarShell::layoutToolBox()
{
    ++counts_.toolBox;
    const WindowsShellWidths w = widths();
    const double box = w.toolPanel * std::clamp(toolProgress_->value(), 0.0, 1.0);
    const int boxWidth = int(std::lround(box));
    const int height = area_->height();
    toolBox_->setGeometry(0, 0, boxWidth, height);
    if (inputs_.toolPanel)
        inputs_.toolPanel->setGeometry(boxWidth - int(std::lround(w.toolPanel)), 0, int(std::lround(w.toolPanel)),
                                       height);
    toolLines_->setGeometry(0, 0, boxWidth, height);
    // Rest is judged by the raw progress and the running state, so a panel still leaving stays
    // shown until it is done.
    const bool atRest = toolProgress_->progress() == 0 && !toolProgress_->isRunning();
    shell_parts::setPaneShown(toolBox_, inputs_.toolPanel && !atRest);
    // Inert from the moment it is closed, though it is still seen sliding out.
    ui::setInert(toolBox_, !toolPanelShown());
}

// Puts the report off until after the frame, so the callback does not run inside takeInputs() or
// the animation's finish. The flag lets one check stand for several requests, and the guarded
// pointer covers a shell deleted meanwhile.
void WindowsCalendarShell::scheduleToolHiddenCheck()
{
    if (toolHiddenCheckScheduled_ || !inputs_.toolPanel)
        return;
    toolHiddenCheckScheduled_ = true;
    ui::FrameScheduler::instance().addPostFrameCallback([self = QPointer<WindowsCalendarShell>(this)] {
        if (self)
            self->runToolHiddenCheck();
    });
}

void WindowsCalendarShell::runToolHiddenCheck()
{
    // Cleared first, so the early return and the callback both leave room for a new check.
    toolHiddenCheckScheduled_ = false;
    if (toolPanelShown())
        return;
    if (toolProgress_->progress() == 0 && !toolProgress_->isRunning() && inputs_.toolPanel && inputs_.onToolHidden) {
        // A copy, because the callback may hand in new inputs and so destroy the stored function
        // while it runs.
        const std::function<void()> hidden = inputs_.onToolHidden;
        hidden();
    }
}

void WindowsCalendarShell::rebuild()
{
    const ColorScheme &s = ui::Theme::of(this).scheme();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::roleColor(s.surface));
    setPalette(palette);
    setAutoFillBackground(true);
    for (QWidget *pane : {sidebar_, inspectorPane_, toolBox_})
        paintPane(pane, s);
    update();
}

void WindowsCalendarShell::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    layoutAll();
}

} // namespace app
