/*
 * Places the parts of a calendar window: a top block with titlebar and toolbar rows, then a body
 * with rail, tool panel, content and inspector. One function turns sizes and animation progress
 * into rectangles, all in shell coordinates, and the layout methods convert these to each parent's
 * own coordinates. New inputs are first adopted, then the size is set, then the two reveal
 * animations are started or made to jump, and a layout ends the call. Each later animation step
 * lays out again from the current progress.
 */
#include "platforms/macos/macos_calendar_shell.h"

#include "platforms/desktop/desktop_shell_parts.h"
#include "platforms/desktop/desktop_window_brand.h"
#include "platforms/macos/macos_window_drag_region.h"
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

using Shell = MacOSCalendarShell;

// The trailing area grows from 48 (closed) to 320 (open) with the inspector.
constexpr double kTrailingClosed = 48;
// With a pane of 320 this is 272, so a half-open inspector gives 272 * 0.5 + 48 = 184 of trailing
// area.
constexpr double kTrailingGrowth = Shell::kPaneWidth - kTrailingClosed;
// What the trailing area leaves at least: the brand's least slot and 200 of toolbar.
constexpr double kTrailingLeaves = 54 + 200;
constexpr double kBrandLeft = 6;
constexpr double kBrandEndGap = 14;

// Both rectangles are in shell coordinates. The shift to the parent's origin comes before the
// rounding to pixels, so it is the local position that gets rounded.
QRect within(const QRectF &r, const QRectF &parent) { return shell_parts::pixels(r.translated(-parent.topLeft())); }

// Lays the pane out at its whole width in the box, so a narrower holder uncovers its left part.
void placeIn(QWidget *pane, QWidget *box)
{
    // The box must already have its new size, since the pane copies it. An input without a pane is
    // allowed.
    if (pane)
        pane->setGeometry(QRect(QPoint(0, 0), box->size()));
}

} // namespace

// Leaves out the part of the window that was added for the tool panel, so widening the window for
// that panel does not by itself push the inspector over its inline breakpoint.
double macOSShellAvailableWidth(double width, double toolWindowExpansion)
{
    return std::max(width - toolWindowExpansion, 0.0);
}

bool macOSShellInlineInspector(double available, bool forced)
{
    return forced || available >= Shell::kInlineBreakpoint;
}

// The inputs give the inspector's share in one of two ways: from the leftover width while the
// content width is fixed, else from the animation. Everything to the right of the rail follows
// from that share and the tool progress.
MacOSShellGeometry macOSShellGeometry(const MacOSShellLayoutInputs &in)
{
    MacOSShellGeometry g;
    const double e = in.toolWindowExpansion;
    const double w = macOSShellAvailableWidth(in.size.width(), e);
    g.available = w;
    const double c = std::max(w - Shell::kRailWidth, 0.0);
    // The animation's progress is ignored here. With 900 beside the rail, a fixed content of 740
    // and a pane of 320, the inspector is (900 - 740) / 320 = 0.5 uncovered.
    if (in.fixedContentWidth) {
        const double f = *in.fixedContentWidth;
        // With a tool panel or expansion in play the content may be wider than the room beside the
        // rail, and the body clips it. Otherwise it is held within that room.
        g.content = in.toolPanelPresent || e != 0 ? std::max(f, 0.0) : std::clamp(f, 0.0, c);
        // Uncovered exactly as far as the window has already grown.
        g.inspector = in.inlineInspector ? std::clamp((c - g.content) / Shell::kPaneWidth, 0.0, 1.0) : 0.0;
    } else {
        // Here the content gives way to the inspector: with 900 beside the rail and progress 0.5,
        // the content gets 900 - 320 * 0.5 = 740.
        g.inspector = std::clamp(in.inspectorProgress, 0.0, 1.0);
        g.content = std::max(c - Shell::kPaneWidth * g.inspector, 0.0);
    }
    // The tool expansion counts again from here on, because the block and the body span the whole
    // window.
    const double full = w + e;
    // In a narrow window the second term wins: at a full width of 400 the trailing area gets at
    // most 400 - 254 = 146, and at 254 or less it gets nothing.
    g.trailing = std::min(kTrailingGrowth * g.inspector + kTrailingClosed, std::max(full - kTrailingLeaves, 0.0));
    g.inset = DesktopWindowBrand::inlineWidthFor(full - g.trailing, in.minimumToolbarWidth, in.brandPreferredWidth);
    g.titlebar = std::max(in.titlebarHeight, Shell::kLeastTitlebarHeight);

    const double h = g.titlebar;
    const double rowHeight = std::max(Shell::kToolbarRowMinimum, in.toolbarHeight);
    const double slot = Shell::kToolbarSlotHeight;
    g.block = QRectF(0, 0, full, h + rowHeight + Shell::kBlockGap);
    g.backdrop = QRectF(0, 0, Shell::kBackdropWidth, g.block.height());
    g.titlebarRow = QRectF(0, 0, full, h);
    g.toolbarRow = QRectF(0, h, full, rowHeight);
    g.controlsInset = QRectF(0, h, g.inset, slot);
    // The toolbar's width does not depend on its height. geometryNow relies on this when it takes
    // the width from a first pass to find the height for the second.
    g.toolbar = QRectF(g.inset, h, std::max(full - g.inset - g.trailing, 0.0), in.toolbarHeight);
    g.trailingBox = QRectF(full - g.trailing, h, g.trailing, slot);
    // The brand ends 8 before the toolbar: an inset of 100 gives it a width of 86, from 6 to 92.
    // An inset of 14 or less leaves it no width.
    g.brand = QRectF(kBrandLeft, h, std::max(g.inset - kBrandEndGap, 0.0), slot);

    const double top = g.block.height();
    const double bodyHeight = std::max(in.size.height() - top, 0.0);
    g.body = QRectF(0, top, full, bodyHeight);
    g.sidebar = QRectF(0, top, Shell::kRailWidth, bodyHeight);
    g.rest = QRectF(Shell::kRailWidth, top, std::max(full - Shell::kRailWidth, 0.0), bodyHeight);
    // The row may be wider than the rest while panels move: the rest clips it.
    const double tool = Shell::kPaneWidth * std::clamp(in.toolProgress, 0.0, 1.0);
    const double inspector = Shell::kPaneWidth * g.inspector;
    // The order is tool panel, content, inspector. With tool 320, content 740 and inspector 160,
    // the content starts at 320 in the row, the inspector at 1060, and the row is 1220 wide.
    g.row = QRectF(g.rest.left(), top, g.content + inspector + tool, bodyHeight);
    g.toolReveal = QRectF(g.rest.left(), top, tool, bodyHeight);
    g.contentBox = QRectF(g.rest.left() + tool, top, g.content, bodyHeight);
    g.inspectorReveal = QRectF(g.contentBox.right(), top, inspector, bodyHeight);
    return g;
}

// The parts and both animations are built before the inputs are taken, because every layout reads
// them all. The first progress values are set directly, so a pane that is open at the start does
// not slide in.
MacOSCalendarShell::MacOSCalendarShell(Inputs inputs, QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("macos-calendar-shell"));
    const auto relayout = [this] { layoutAll(); };
    blockFrame_ = new MacOSSectionFrame("macos-toolbar-frame", false, false, this);
    block_ = new ShellPart("macos-toolbar", nullptr);
    blockFrame_->setChild(block_);
    blockHolder_ = blockFrame_;
    backdrop_ = new ShellBandBackdrop("macos-toolbar-backdrop", block_);
    titlebarRow_ = new ShellPart("macos-titlebar-row", block_);
    toolbarRow_ = new ShellPart("macos-calendar-toolbar-row", block_, relayout);
    controlsInset_ = new ShellPart("macos-titlebar-controls-inset", toolbarRow_);
    trailing_ = new ShellPart("macos-toolbar-trailing", toolbarRow_);
    // Over the block, outside its drag region: presses reach the block beneath.
    brandHolder_ = new ShellPart("macos-brand", this);
    brandHolder_->setAttribute(Qt::WA_TransparentForMouseEvents);

    sidebar_ = new ShellPart("macos-sidebar", this);
    sidebarFrame_ = new MacOSSectionFrame("macos-sidebar-frame", false, false, sidebar_);
    rest_ = new ShellPart("macos-calendar-body", this);
    row_ = new ShellPart("macos-calendar-row", rest_);
    toolReveal_ = new ShellPart("macos-tool-panel-reveal", row_);
    toolBox_ = new ShellPart("macos-tool-panel", toolReveal_);
    toolFrame_ = new MacOSSectionFrame("macos-tool-panel-frame", false, false, toolBox_);
    contentBox_ = new ShellPart("macos-calendar-content", row_);
    contentFrame_ = new MacOSSectionFrame("macos-calendar-frame", false, false, contentBox_);
    inspectorReveal_ = new ShellPart("macos-inspector-reveal", row_);
    inspectorBox_ = new ShellPart("macos-inspector", inspectorReveal_);
    inspectorFrame_ = new MacOSSectionFrame("macos-inspector-frame", true, false, inspectorBox_);

    inspectorProgress_ = std::make_unique<ui::Animation>(kRevealMs, ui::Curve::easeInOut);
    toolProgress_ = std::make_unique<ui::Animation>(kRevealMs, ui::Curve::easeInOut);
    // The inspector's share also sets the trailing area, and through it the toolbar's width and
    // height, so the block must be laid out along with the body.
    inspectorProgress_->setOnChanged([this] { layoutAll(); });
    // The tool progress moves nothing in the block, so laying out the body is enough.
    toolProgress_->setOnChanged([this] { layoutBody(geometryNow()); });
    toolProgress_->setOnFinished([this] {
        layoutBody(geometryNow());
        // A finished opening run ends here too; only a panel closed down to 0 is reported as
        // hidden.
        if (toolProgress_->progress() == 0)
            scheduleToolPanelHidden();
    });
    takeInputs(std::move(inputs));
    inspectorProgress_->setProgress(inspectorShown() ? 1 : 0);
    toolProgress_->setProgress(toolPanelShown() ? 1 : 0);
    // Kept so that the next setInputs or resize can tell whether the inspector has crossed between
    // inline and not.
    lastInline_ = inlineInspector();
    rebuild();
    layoutAll();
}

MacOSCalendarShell::~MacOSCalendarShell()
{
    // No tick may reach a half-destroyed shell.
    for (ui::Animation *progress : {inspectorProgress_.get(), toolProgress_.get()}) {
        // The callbacks are cleared before the stop, so that stopping cannot call back into the
        // shell either.
        progress->setOnChanged({});
        progress->setOnFinished({});
        progress->stop();
    }
}

bool MacOSCalendarShell::inlineInspector() const
{
    return macOSShellInlineInspector(availableWidth(), inputs_.inlineInspectorForced);
}

void MacOSCalendarShell::setInputs(Inputs inputs) { setInputs(std::move(inputs), geometry()); }

// Takes inputs and geometry in one step. The earlier state is read first, because takeInputs
// overwrites what the two progress updates compare against.
void MacOSCalendarShell::setInputs(Inputs inputs, const QRect &geometry)
{
    const Inputs before = inputs_;
    const bool inlineBefore = lastInline_;
    const bool toolShownBefore = toolPanelShown();
    takeInputs(std::move(inputs));
    // One layout for both: the progress follows the new width too.
    blockResizeSync_ = true;
    // A resize event sent from here is ignored by means of the flag. Otherwise it could lay the
    // shell out at the new size with the old progress, before the updates below.
    setGeometry(geometry);
    blockResizeSync_ = false;
    updateInspectorProgress(before, inlineBefore);
    updateToolProgress(toolShownBefore);
    layoutAll();
}

// Passing the same widget again keeps it. A rail, content, inspector or tool panel that is
// replaced or left out is deleted, so the caller must not go on using it. The deletion waits for
// the event loop, which lets a widget be replaced from within its own handler.
void MacOSCalendarShell::takeInputs(Inputs inputs)
{
    const Inputs before = std::exchange(inputs_, std::move(inputs));
    shell_parts::adopt(inputs_.headerBackground, before.headerBackground, block_);
    shell_parts::adopt(inputs_.toolbar, before.toolbar, toolbarRow_);
    shell_parts::adopt(inputs_.toolbarTrailing, before.toolbarTrailing, trailing_);
    shell_parts::adopt(inputs_.brand, before.brand, brandHolder_);
    if (inputs_.rail != before.rail && before.rail)
        before.rail->deleteLater();
    sidebarFrame_->setChild(inputs_.rail);
    if (inputs_.content != before.content && before.content)
        before.content->deleteLater();
    contentFrame_->setChild(inputs_.content);
    if (inputs_.inspector != before.inspector && before.inspector)
        before.inspector->deleteLater();
    inspectorFrame_->setChild(inputs_.inspector);
    if (inputs_.toolPanel != before.toolPanel && before.toolPanel) {
        // Hidden at once, since the deletion comes later and the old panel could still be seen
        // until then.
        before.toolPanel->hide();
        before.toolPanel->deleteLater();
    }
    toolFrame_->setChild(inputs_.toolPanel);
    // Back to front: the art, the fade, the rows.
    if (inputs_.headerBackground)
        inputs_.headerBackground->lower();
    if (inputs_.chrome != wrappedFor_)
        wrapBlock();
}

void MacOSCalendarShell::wrapBlock()
{
    if (blockHolder_ != blockFrame_) {
        // The frame leaves the old drag region before that is deleted, because Qt deletes a
        // widget's children with it and the whole block would go too.
        blockFrame_->setParent(this);
        delete blockHolder_;
        blockHolder_ = blockFrame_;
    }
    wrappedFor_ = inputs_.chrome;
    if (wrappedFor_)
        blockHolder_ = new MacOSWindowDragRegion(wrappedFor_, blockFrame_, this);
    // Qt hides a widget when its parent changes, so the frame has to be shown again.
    blockFrame_->show();
    blockHolder_->show();
    // A newly made region would lie on top of its siblings. It goes to the bottom and the brand,
    // which is drawn over the block, back to the top.
    blockHolder_->lower();
    brandHolder_->raise();
}

// Animates a plain show or hide, and jumps when the width itself decides: with a fixed content
// width before or after, or when the inspector changes between inline and not.
void MacOSCalendarShell::updateInspectorProgress(const Inputs &before, bool inlineBefore)
{
    const bool inlineNow = inlineInspector();
    const bool shownBefore = inlineBefore && before.inspectorVisible;
    const bool shownNow = inspectorShown();
    lastInline_ = inlineNow;
    const double target = shownNow ? 1 : 0;
    const bool steady = !before.fixedContentWidth && !inputs_.fixedContentWidth && inlineBefore == inlineNow;
    if (!ui::Animation::reducedMotion() && steady) {
        if (shownBefore != shownNow) {
            if (shownNow)
                inspectorProgress_->forward();
            else
                inspectorProgress_->reverse();
        }
        // With nothing changed, a run already under way goes on undisturbed.
        return;
    }
    // A run is replaced even if it stands at the target just now, for example a closing run that
    // has only started when the inspector is to be open again.
    if (inspectorProgress_->progress() != target || inspectorProgress_->isRunning())
        inspectorProgress_->setProgress(target);
}

void MacOSCalendarShell::updateToolProgress(bool shownBefore)
{
    const bool shown = toolPanelShown();
    // Under reduced motion a run jumps to its end.
    if (shown != shownBefore || ui::Animation::reducedMotion()) {
        if (shown)
            toolProgress_->forward();
        else
            toolProgress_->reverse();
    }
    // Covers a panel that is already at 0 when it is closed, where there may be no run left to
    // finish. If the finish handler has scheduled the report too, the pending flag keeps it to
    // one.
    if (shownBefore && !shown && toolProgress_->progress() == 0)
        scheduleToolPanelHidden();
}

// A toolbar that wraps into a second row reports a greater height at a smaller width, so the width
// comes first. Without a toolbar the slot height stands in.
double MacOSCalendarShell::toolbarHeight(double width) const
{
    QWidget *toolbar = inputs_.toolbar;
    if (!toolbar)
        return kToolbarSlotHeight;
    return toolbar->hasHeightForWidth() ? toolbar->heightForWidth(int(std::lround(width)))
                                        : toolbar->sizeHint().height();
}

// Computes the geometry twice: the first pass gives the toolbar's width, the second uses the
// height the toolbar asks for at that width.
MacOSShellGeometry MacOSCalendarShell::geometryNow() const
{
    MacOSShellLayoutInputs in;
    in.size = QSizeF(size());
    in.toolWindowExpansion = inputs_.toolWindowExpansion;
    in.fixedContentWidth = inputs_.fixedContentWidth;
    in.inlineInspector = inlineInspector();
    in.toolPanelPresent = inputs_.toolPanel != nullptr;
    in.inspectorProgress = inspectorProgress_->value();
    in.toolProgress = toolProgress_->value();
    in.titlebarHeight = inputs_.titlebarHeight;
    in.minimumToolbarWidth = inputs_.minimumToolbarWidth;
    in.brandPreferredWidth = inputs_.brandPreferredWidth;
    // The toolbar's height follows the width it gets, which the first pass tells.
    const MacOSShellGeometry first = macOSShellGeometry(in);
    in.toolbarHeight = toolbarHeight(first.toolbar.width());
    return macOSShellGeometry(in);
}

void MacOSCalendarShell::layoutAll()
{
    const MacOSShellGeometry g = geometryNow();
    layoutBlock(g);
    layoutBody(g);
}

void MacOSCalendarShell::layoutBlock(const MacOSShellGeometry &g)
{
    blockHolder_->setGeometry(shell_parts::pixels(g.block));
    if (blockHolder_ == blockFrame_)
        blockFrame_->setGeometry(shell_parts::pixels(g.block));
    block_->setGeometry(QRect(QPoint(0, 0), shell_parts::pixels(g.block).size()));
    if (inputs_.headerBackground)
        inputs_.headerBackground->setGeometry(block_->rect());
    backdrop_->setGeometry(shell_parts::pixels(g.backdrop));
    titlebarRow_->setGeometry(shell_parts::pixels(g.titlebarRow));
    toolbarRow_->setGeometry(shell_parts::pixels(g.toolbarRow));
    // The row starts at the titlebar's height, so a part placed at that height in the shell lands
    // at y 0 in the row.
    controlsInset_->setGeometry(within(g.controlsInset, g.toolbarRow));
    trailing_->setGeometry(within(g.trailingBox, g.toolbarRow));
    if (inputs_.toolbar)
        inputs_.toolbar->setGeometry(within(g.toolbar, g.toolbarRow));
    if (inputs_.toolbarTrailing)
        inputs_.toolbarTrailing->setGeometry(QRect(QPoint(0, 0), trailing_->size()));
    brandHolder_->setGeometry(shell_parts::pixels(g.brand));
    if (inputs_.brand)
        inputs_.brand->setGeometry(QRect(QPoint(0, 0), brandHolder_->size()));
}

void MacOSCalendarShell::layoutBody(const MacOSShellGeometry &g)
{
    sidebar_->setGeometry(shell_parts::pixels(g.sidebar));
    sidebarFrame_->setGeometry(QRect(QPoint(0, 0), sidebar_->size()));
    rest_->setGeometry(shell_parts::pixels(g.rest));
    row_->setGeometry(within(g.row, g.rest));
    const QRectF row = g.row;
    toolReveal_->setGeometry(within(g.toolReveal, row));
    contentBox_->setGeometry(within(g.contentBox, row));
    contentFrame_->setGeometry(QRect(QPoint(0, 0), contentBox_->size()));
    // Only the reveals change width during a run; the panes inside are not laid out anew at each
    // step.
    inspectorReveal_->setGeometry(within(g.inspectorReveal, row));
    // Each pane keeps its whole width, left-aligned in its clipping reveal.
    const QSize pane(int(kPaneWidth), int(std::lround(g.body.height())));
    toolBox_->setGeometry(QRect(QPoint(0, 0), pane));
    toolFrame_->setGeometry(QRect(QPoint(0, 0), pane));
    inspectorBox_->setGeometry(QRect(QPoint(0, 0), pane));
    inspectorFrame_->setGeometry(QRect(QPoint(0, 0), pane));
    // These two follow the frames' own geometry, from which they take their size.
    placeIn(inputs_.toolPanel, toolFrame_);
    placeIn(inputs_.inspector, inspectorFrame_);
    gatePanes(g);
}

void MacOSCalendarShell::gatePanes(const MacOSShellGeometry &g)
{
    // A pane at 0 is neither laid out nor painted; one not meant to show takes no input and stops its animations.
    const auto gate = [](QWidget *reveal, std::optional<bool> &ticking, bool present, bool shown, bool uncovered) {
        const bool visible = present && uncovered;
        // Compares with isHidden, the widget's own state, since isVisible would also be false
        // while the window itself is hidden.
        if (reveal->isHidden() == visible)
            reveal->setVisible(visible);
        // The remembered state starts empty, which equals neither true nor false, so the first
        // call applies it in either case. A closing pane turns inert at once but stays visible
        // until it is covered.
        if (ticking != shown) {
            ticking = shown;
            ui::setTickersEnabled(reveal, shown);
            ui::setInert(reveal, !shown);
        }
    };
    gate(toolReveal_, toolTicking_, inputs_.toolPanel != nullptr, toolPanelShown(), toolProgress_->progress() != 0);
    // Uses the geometry's share and not the animation's progress, because with a fixed content
    // width the window's growth uncovers the inspector.
    gate(inspectorReveal_, inspectorTicking_, inputs_.inspector != nullptr, inspectorShown(), g.inspector != 0);
}

// Reports the closed tool panel after the frame, so the owner does not change the inputs in the
// middle of a layout. Further requests are dropped while one is pending.
void MacOSCalendarShell::scheduleToolPanelHidden()
{
    if (hiddenScheduled_)
        return;
    hiddenScheduled_ = true;
    ui::FrameScheduler::instance().addPostFrameCallback([self = QPointer<MacOSCalendarShell>(this)] {
        if (!self)
            return;
        // Cleared before the checks, so that a later close can schedule again even if this report
        // is dropped because the panel was reopened.
        self->hiddenScheduled_ = false;
        if (!ui::isMounted(self) || self->toolPanelShown() || self->toolProgress_->progress() != 0
            || !self->inputs_.toolPanel || !self->inputs_.onToolPanelHidden)
            return;
        // The call may set new inputs and so destroy the stored function while it runs; the copy
        // outlives that.
        const std::function<void()> hidden = self->inputs_.onToolPanelHidden;
        hidden();
    });
}

void MacOSCalendarShell::rebuild()
{
    const QColor surface = ui::roleColor(ui::Theme::of(this).scheme().surface);
    for (QWidget *part : {static_cast<QWidget *>(this), block_, sidebar_, toolBox_, inspectorBox_})
        shell_parts::fillBackground(part, surface);
    update();
}

void MacOSCalendarShell::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    if (blockResizeSync_)
        return;
    // A new width may move the inspector between inline and not: its progress jumps.
    updateInspectorProgress(inputs_, lastInline_);
    layoutAll();
}

} // namespace app
