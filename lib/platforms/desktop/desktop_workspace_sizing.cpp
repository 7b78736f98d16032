// The workspace's inspector toggle and the window's width for the panes: the
// host widens the window for a pane that opens and narrows it for one that
// closes, while the calendar's width stays frozen until the window arrived.

#include "platforms/desktop/desktop_calendar_workspace.h"

#include "platforms/desktop/desktop_inspector_drawer.h"
#include "platforms/desktop/desktop_inspector_toggle.h"
#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/desktop/desktop_window_sizing.h"
#include "platforms/macos/macos_calendar_shell.h"
#include "platforms/macos/macos_window_chrome.h"
#include "platforms/macos/macos_window_drag_region.h"
#include "shared/app/animation.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QHBoxLayout>
#include <algorithm>
#include <cmath>

namespace app {

namespace {
constexpr double kLeastWindowWidth = 320;
constexpr double kLeastMacOSInspectorWindowWidth = 640;
// Widths closer than this count as equal: 1200.6 has arrived at a target of 1200, while 1201 has
// not.
constexpr double kArrivalTolerance = 1;
constexpr int kToggleEndGap = 8;
// Where the drawer toggle sits at the top right, just below the title bar.
constexpr QSize kDrawerToggleArea{48, 44};
} // namespace

double DesktopCalendarWorkspace::toolShare() const
{
    // While a tool resize runs, the tool's share is whatever the window has beyond the base width,
    // so it follows the window: a base of 1000 at a layout of 1180 gives 180. At rest it is the
    // fixed expansion.
    return toolResizeBaseWidth_ ? layoutWidth_ - *toolResizeBaseWidth_ : toolExpansion_;
}

void DesktopCalendarWorkspace::rememberInspectorOpen(bool open)
{
    // Unchanged values stop here, so repeated calls from the toggle and the drawer do not write
    // the preferences again.
    if (rememberedInspectorOpen_ == open)
        return;
    rememberedInspectorOpen_ = open;
    savePanePreferences();
}

bool DesktopCalendarWorkspace::inlineInspector(double width) const
{
    // Off macOS there is no drawer, so the inspector is inline at every width. On macOS a toggle
    // that resizes the window also forces it inline, so that the breakpoint cannot send it to the
    // drawer halfway through.
    if (platform_ != TargetPlatform::macOS || inspectorToggled_)
        return true;
    // The same split as in toolShare, but for the width passed in, which need not be the current
    // layout width.
    const double share = toolResizeBaseWidth_ ? width - *toolResizeBaseWidth_ : toolExpansion_;
    return width - share >= kInspectorBreakpoint;
}

double DesktopCalendarWorkspace::inspectorWidth() const
{
    return platform_ == TargetPlatform::macOS ? kMacOSInspectorWidth : kInspectorWidth;
}

// Opens or closes the inspector by asking the host for another window width. The new state is set
// before the question, with the calendar frozen at its present width; the answer then either
// confirms it or takes the freeze back.
Task<> DesktopCalendarWorkspace::toggleInspector(double width)
{
    if (inspectorDrawerOpen_) {
        closeDrawer();
        co_return;
    }
    const bool macOS = platform_ == TargetPlatform::macOS;
    MacOSWindowChrome *chrome = macOS ? macOSChrome() : nullptr;
    if (macOS && !chrome) {
        // No window to grow: the inline inspector flips, else the drawer opens.
        if (inlineInspector(width)) {
            inspectorOpen_ = !inspectorOpen_;
            markNeedsRebuild();
            rememberInspectorOpen(inspectorOpen_);
        } else {
            openDrawer();
        }
        co_return;
    }
    // The width the inspector can have in the present window. Off macOS it shrinks, down to 0,
    // before the calendar falls below its least width.
    const double room = macOS ? kMacOSInspectorWidth
                              : std::clamp(width - kRailWidth - kLeastCalendarWidth, 0.0, kInspectorWidth);
    // The share is what the tool takes at this moment, possibly in mid-resize; the next value is
    // what it will take once settled. They differ only while a tool resize is running.
    const double share = toolResizeBaseWidth_ ? width - *toolResizeBaseWidth_ : toolExpansion_;
    const double kept = toolResizeBaseWidth_ ? (toolPanelOpen_ ? kToolPanelWidth : 0.0) : toolExpansion_;
    const bool open = !inspectorShownAt(width);
    // What the inspector takes from the window now: its room when it is closing, or the strip left
    // empty by an earlier refused close when it is opening.
    const double current = !open ? room : std::clamp(inspectorReservedWidth_, 0.0, room);
    // A width already frozen is kept, so quick repeated toggles do not drift. If the rail were 60
    // and a closing inspector 300, a 1200 window without a tool would give a calendar of 840 and a
    // target of 900.
    const double calendar = inspectorContentWidth_ ? *inspectorContentWidth_ : width - share - kRailWidth - current;
    const double target = calendar + kRailWidth + (open ? inspectorWidth() : 0.0) + kept;
    const bool toggledBefore = inspectorToggled_;

    // Marks earlier requests as outdated. Their answers, timers and frame callbacks compare this
    // number and then leave the state alone.
    const int generation = ++resizeGeneration_;
    toolReleaseTimer_.stop();
    inspectorReleaseTimer_.stop();
    // A tool resize still under way is folded into its final width here, because the one target
    // asked for below already includes it.
    toolExpansion_ = kept;
    toolResizeBaseWidth_.reset();
    toolResizeTarget_.reset();
    toolResizeConfirmed_ = false;
    inspectorToggled_ = true;
    inspectorOpen_ = open;
    if (!open && !macOS)
        lastInspectorWidth_ = current;
    inspectorReservedWidth_ = 0;
    inspectorContentWidth_ = calendar;
    inspectorResizeTarget_ = target;
    inspectorResizeConfirmed_ = false;
    markNeedsRebuild();
    rememberInspectorOpen(open);

    const QPointer<DesktopCalendarWorkspace> self(this);
    auto asking = macOS ? chrome->resizeForInspector(!ui::Animation::reducedMotion(), open, target)
                        : resizeWindowsInspectorWindow(target);
    const bool accepted = co_await std::move(asking);
    // The workspace may be gone after the wait, or a newer resize may own these fields; in both
    // cases nothing more may be written.
    if (!self || !ui::isMounted(self) || self->resizeGeneration_ != generation)
        co_return;
    if (accepted) {
        inspectorResizeConfirmed_ = true;
        markNeedsRebuild();
        // The freeze normally ends when the layout reaches the target. The timer ends it too, for
        // a window that was granted but stops at some other width.
        inspectorReleaseTimer_.start(kReleaseDelayMs, [self, generation] {
            if (self && ui::isMounted(self) && self->resizeGeneration_ == generation)
                self->releaseInspectorWidth();
        });
        co_return;
    }
    // The window stays as it is, so the calendar must give up its frozen width and fit the layout
    // again.
    inspectorContentWidth_.reset();
    inspectorResizeTarget_.reset();
    inspectorResizeConfirmed_ = false;
    markNeedsRebuild();
    if (macOS) {
        // Not given: nothing changes, and an opening inspector comes as the drawer.
        toolExpansion_ = share;
        // Put back so that the breakpoint decides again; left set, it would make the inspector
        // count as inline, even in a window too narrow for it.
        inspectorToggled_ = toggledBefore;
        if (open) {
            // Opening the drawer sets this flag again by itself when the inspector does not fit
            // inline.
            inspectorOpen_ = false;
            openDrawer();
        }
        co_return;
    }
    // Not given: the inspector opens inside the window, or leaves its strip empty.
    inspectorReservedWidth_ = open ? 0 : current;
}

// Asks the host for a window with or without room for the tool column. An inspector resize still
// running is absorbed into the base width, so that only one resize is tracked at a time.
Task<> DesktopCalendarWorkspace::resizeToolWindow(bool open)
{
    const bool macOS = platform_ == TargetPlatform::macOS;
    MacOSWindowChrome *chrome = macOS ? macOSChrome() : nullptr;
    // Without a window to resize, the expansion stays as it was.
    if (macOS && !chrome)
        co_return;
    const bool inspectorShown = inspectorShownAt(layoutWidth_);
    // The window's width without the tool. It comes from the running tool resize if there is one,
    // then from the frozen calendar plus rail and inspector, and only at rest from the layout.
    // Measuring the layout in mid-resize would count part of the growth as base.
    const double base = toolResizeBaseWidth_ ? *toolResizeBaseWidth_
        : inspectorContentWidth_ ? *inspectorContentWidth_ + kRailWidth + (inspectorShown ? inspectorWidth() : 0.0)
                                 : layoutWidth_ - toolExpansion_;
    const double expansion = open ? kToolPanelWidth : 0.0;
    // On macOS the window keeps room for the calendar beside a shown inspector.
    const double least = macOS && inspectorShown ? kLeastMacOSInspectorWindowWidth : kLeastWindowWidth;
    // With a base of 1000 and a panel of 300, opening asks for 1300 and closing for 1000. A base
    // of 250 closes to 320, never below the least width.
    const double target = std::max(least, base + expansion);

    const int generation = ++resizeGeneration_;
    toolReleaseTimer_.stop();
    inspectorReleaseTimer_.stop();
    inspectorContentWidth_.reset();
    inspectorResizeTarget_.reset();
    inspectorResizeConfirmed_ = false;
    // From here until it is cleared, the tool's share is measured from the layout instead of read
    // from the expansion.
    toolResizeBaseWidth_ = base;
    toolResizeTarget_ = target;
    toolResizeConfirmed_ = false;
    markNeedsRebuild();

    const QPointer<DesktopCalendarWorkspace> self(this);
    auto asking = macOS ? chrome->resizeForInspector(!ui::Animation::reducedMotion(), inspectorShown, target,
                                                     panePreferences_ ? std::optional<double>(expansion) : std::nullopt)
                        : resizeWindowsToolWindow(target, expansion);
    const bool accepted = co_await std::move(asking);
    if (!self || !ui::isMounted(self) || self->resizeGeneration_ != generation)
        co_return;
    // The expansion is stored only once the window was granted, so restorePanes later reads a
    // width that the window really had.
    if (accepted) {
        if (panePreferences_)
            panePreferences_->setToolWindowExpansion(expansion);
        toolResizeConfirmed_ = true;
        markNeedsRebuild();
        toolReleaseTimer_.start(kReleaseDelayMs, [self, generation] {
            if (self && ui::isMounted(self) && self->resizeGeneration_ == generation)
                self->releaseToolWindow();
        });
        co_return;
    }
    // Not given: the column takes its room from the calendar.
    toolExpansion_ = open ? std::clamp(layoutWidth_ - base, 0.0, kToolPanelWidth) : 0.0;
    // Cleared only now, since the expansion above was worked out from it: a layout of 1100 over a
    // base of 1000 leaves the open column 100, and a window that never grew leaves it 0.
    toolResizeBaseWidth_.reset();
    toolResizeTarget_.reset();
    markNeedsRebuild();
}

// Ends a tool resize by replacing the measured share with the fixed one. It goes by whether the
// panel is open now, not by what was asked for.
void DesktopCalendarWorkspace::releaseToolWindow()
{
    toolReleaseTimer_.stop();
    toolExpansion_ = toolPanelOpen_ ? kToolPanelWidth : 0.0;
    toolResizeBaseWidth_.reset();
    toolResizeTarget_.reset();
    toolResizeConfirmed_ = false;
    markNeedsRebuild();
}

// Unfreezes the calendar, which then takes its width from the layout again.
void DesktopCalendarWorkspace::releaseInspectorWidth()
{
    inspectorReleaseTimer_.stop();
    inspectorContentWidth_.reset();
    inspectorResizeTarget_.reset();
    inspectorResizeConfirmed_ = false;
    markNeedsRebuild();
}

void DesktopCalendarWorkspace::checkReleaseOnArrival()
{
    // Reaching the width is not enough: the host must have confirmed too, otherwise a layout that
    // passes the target by chance would end the resize early.
    const double width = layoutWidth_;
    const auto arrived = [width](bool confirmed, const std::optional<double> &target) {
        return confirmed && target && std::abs(width - *target) < kArrivalTolerance;
    };
    // The pending flag keeps further layouts at the same width from queuing a second release.
    if (arrived(toolResizeConfirmed_, toolResizeTarget_) && !toolReleasePending_)
        releaseAfterFrame(&DesktopCalendarWorkspace::toolReleasePending_, &DesktopCalendarWorkspace::releaseToolWindow);
    if (arrived(inspectorResizeConfirmed_, inspectorResizeTarget_) && !inspectorReleasePending_)
        releaseAfterFrame(&DesktopCalendarWorkspace::inspectorReleasePending_,
                          &DesktopCalendarWorkspace::releaseInspectorWidth);
}

// Shared by both panes: the member pointers name the flag to hold and the release to run once the
// frame is done.
void DesktopCalendarWorkspace::releaseAfterFrame(bool DesktopCalendarWorkspace::*pending,
                                                 void (DesktopCalendarWorkspace::*release)())
{
    this->*pending = true;
    const int generation = resizeGeneration_;
    const QPointer<DesktopCalendarWorkspace> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self, generation, pending, release] {
        if (!self)
            return;
        // Cleared even when the resize is outdated, so that the newer resize can queue its own
        // release.
        self.data()->*pending = false;
        if (ui::isMounted(self) && self->resizeGeneration_ == generation)
            (self.data()->*release)();
    });
}

void DesktopCalendarWorkspace::composeInspectorToggle()
{
    const bool macOS = platform_ == TargetPlatform::macOS;
    const QPointer<DesktopCalendarWorkspace> self(this);
    // The width is read at the press, not when the button was made, so one handler serves for the
    // button's lifetime.
    const auto pressed = [self] {
        if (self)
            runDetached(self->toggleInspector(self->layoutWidth_));
    };
    // Built on the first call only; later calls just refresh the state, the tooltip and the
    // visibility.
    if (!inspectorToggle_) {
        inspectorToggle_ = new InspectorToggle(macOS, trailing_);
        auto *row = new QHBoxLayout(trailing_);
        row->setContentsMargins(0, 0, kToggleEndGap, 0);
        row->addStretch(1);
        row->addWidget(inspectorToggle_, 0, Qt::AlignVCenter);
        connect(inspectorToggle_, &QAbstractButton::clicked, this, pressed);
    }
    const bool inlineNow = inlineInspector(layoutWidth_);
    const bool shown = inspectorDrawerOpen_ || (inlineNow && inspectorOpen_);
    const QString tooltip = viewStrings(this).t(shown ? QStringLiteral("ui.macos.calendar.workspace.hide_sidebar")
                                                      : QStringLiteral("ui.macos.calendar.workspace.show_sidebar"));
    inspectorToggle_->setShown(shown, tooltip);
    if (!macOS)
        return;
    // The toolbar holds it while the inspector lies inline with its drawer
    // closed; otherwise it sits at the top right, over the drawer too.
    inspectorToggle_->setVisible(inlineNow && !inspectorDrawerOpen_);
    if (!drawerToggle_) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("macos-drawer-toggle-box"));
        drawerToggle_ = new InspectorToggle(true, box);
        // Right-aligned with the end gap and centred vertically: a toggle of 28 would sit at x 48
        // - 8 - 28 = 12 and y (44 - 28) / 2 = 8.
        drawerToggle_->move(kDrawerToggleArea.width() - kToggleEndGap - InspectorToggle::kSize,
                            (kDrawerToggleArea.height() - InspectorToggle::kSize) / 2);
        connect(drawerToggle_, &QAbstractButton::clicked, this, pressed);
        box->setFixedSize(kDrawerToggleArea);
        drawerToggleArea_ = MacOSWindowDragRegion::wrap(box, this);
        drawerToggleArea_->setFixedSize(kDrawerToggleArea);
    }
    drawerToggle_->setShown(shown, tooltip);
}

void DesktopCalendarWorkspace::openDrawer()
{
    if (platform_ == TargetPlatform::macOS && !inspectorDrawerOpen_)
        inspectorDrawerChanged(true);
}

// Brings the open flag and the remembered state in line with the drawer. Opened in a narrow
// window, the drawer marks the inspector open; closed there, it marks it closed. Closed in a
// window wide enough, an open inspector stays open and simply lies inline.
void DesktopCalendarWorkspace::inspectorDrawerChanged(bool opened)
{
    const bool inlineNow = inlineInspector(layoutWidth_);
    // Worked out before the flags change, since it depends on whether the inspector was open until
    // now.
    const bool remembered = opened || (inlineNow && inspectorOpen_);
    inspectorDrawerOpen_ = opened;
    if (opened && !inlineNow)
        inspectorOpen_ = true;
    if (!remembered)
        inspectorOpen_ = false;
    markNeedsRebuild();
    rememberInspectorOpen(remembered);
}

void DesktopCalendarWorkspace::checkDrawerClose()
{
    // The inspector must itself be open: a drawer over a closed inline inspector would leave
    // nothing to show inline.
    if (!inspectorDrawerOpen_ || !inspectorOpen_ || inspectorDrawerClosePending_ || !inlineInspector(layoutWidth_))
        return;
    // The window became wide enough: the inspector goes inline.
    inspectorDrawerClosePending_ = true;
    // The drawer closes after the frame, and the pending flag lets only one such close wait.
    const QPointer<DesktopCalendarWorkspace> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (!self)
            return;
        self->inspectorDrawerClosePending_ = false;
        self->closeDrawer();
    });
}

// Makes the drawer widgets match the open flag, creating, placing or dropping them, and keeps the
// toggle at its corner. Repeated calls reuse an existing drawer.
void DesktopCalendarWorkspace::composeDrawer()
{
    if (platform_ != TargetPlatform::macOS)
        return;
    if (drawerToggleArea_) {
        const bool atTopRight = !inlineInspector(layoutWidth_) || inspectorDrawerOpen_;
        drawerToggleArea_->move(width() - kDrawerToggleArea.width(), int(std::lround(titlebarHeight())));
        drawerToggleArea_->setVisible(atTopRight);
    }
    if (!inspectorDrawerOpen_) {
        if (drawer_) {
            drawer_->hide();
            drawer_->deleteLater();
            // The pointers are cleared at once, because deleteLater frees the drawer only later
            // and a reopening must build new views.
            drawer_ = nullptr;
            drawerInspector_ = nullptr;
            drawerSearch_ = nullptr;
            drawerMini_ = nullptr;
            drawerAgenda_ = nullptr;
        }
    } else {
        if (!drawer_) {
            const QPointer<DesktopCalendarWorkspace> self(this);
            drawer_ = new InspectorDrawer(
                [self] {
                    if (self)
                        self->closeDrawer();
                },
                this);
            drawerInspector_ = newInspectorView(drawer_, drawerSearch_, drawerMini_, drawerAgenda_);
            drawer_->show();
            composeDecorations();
        }
        // Below the toolbar block: 46, the title bar and the gap of 10.
        const int top =
            int(std::lround(MacOSCalendarShell::kToolbarRowMinimum + titlebarHeight() + MacOSCalendarShell::kBlockGap));
        // The drawer covers the whole workspace, while its panel takes only the inspector's width
        // and starts at the computed top.
        drawer_->setGeometry(rect());
        drawer_->setPanel(drawerInspector_, int(kMacOSInspectorWidth), top);
        drawer_->raise();
    }
    // Raised after the drawer, so that the toggle lies above it and can still close it.
    if (drawerToggleArea_)
        drawerToggleArea_->raise();
}

} // namespace app
