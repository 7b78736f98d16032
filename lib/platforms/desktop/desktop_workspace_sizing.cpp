// The workspace's inspector toggle and the window's width for the panes: the
// host widens the window for a pane that opens and narrows it for one that
// closes, while the calendar's width stays frozen until the window arrived.

#include "platforms/desktop/desktop_calendar_workspace.h"

#include "platforms/desktop/desktop_inspector_toggle.h"
#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/desktop/desktop_window_sizing.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/presentation/common/kit/view_strings.h"

#include <QHBoxLayout>
#include <algorithm>
#include <cmath>

namespace app {

namespace {
constexpr double kLeastWindowWidth = 320;
constexpr double kArrivalTolerance = 1;
constexpr int kToggleEndGap = 8;
} // namespace

double DesktopCalendarWorkspace::toolShare() const
{
    return toolResizeBaseWidth_ ? layoutWidth_ - *toolResizeBaseWidth_ : toolExpansion_;
}

void DesktopCalendarWorkspace::rememberInspectorOpen(bool open)
{
    if (rememberedInspectorOpen_ == open)
        return;
    rememberedInspectorOpen_ = open;
    savePanePreferences();
}

Task<> DesktopCalendarWorkspace::toggleInspector(double width)
{
    if (inspectorDrawerOpen_) {
        closeDrawer();
        co_return;
    }
    if (platform_ == TargetPlatform::macOS) {
        // This build never has the macOS window chrome: the inline inspector flips.
        inspectorOpen_ = !inspectorOpen_;
        markNeedsRebuild();
        rememberInspectorOpen(inspectorOpen_);
        co_return;
    }
    const double room = std::clamp(width - kRailWidth - kLeastCalendarWidth, 0.0, kInspectorWidth);
    const double share = toolResizeBaseWidth_ ? width - *toolResizeBaseWidth_ : toolExpansion_;
    const double kept = toolResizeBaseWidth_ ? (toolPanelOpen_ ? kToolPanelWidth : 0.0) : toolExpansion_;
    const bool open = !inspectorOpen_;
    const double current = inspectorOpen_ ? room : std::clamp(inspectorReservedWidth_, 0.0, room);
    const double calendar = inspectorContentWidth_ ? *inspectorContentWidth_ : width - share - kRailWidth - current;
    const double target = calendar + kRailWidth + (open ? kInspectorWidth : 0.0) + kept;

    const int generation = ++resizeGeneration_;
    toolReleaseTimer_.stop();
    inspectorReleaseTimer_.stop();
    toolExpansion_ = kept;
    toolResizeBaseWidth_.reset();
    toolResizeTarget_.reset();
    toolResizeConfirmed_ = false;
    inspectorToggled_ = true;
    inspectorOpen_ = open;
    if (!open)
        lastInspectorWidth_ = current;
    inspectorReservedWidth_ = 0;
    inspectorContentWidth_ = calendar;
    inspectorResizeTarget_ = target;
    inspectorResizeConfirmed_ = false;
    markNeedsRebuild();
    rememberInspectorOpen(open);

    const QPointer<DesktopCalendarWorkspace> self(this);
    auto asking = resizeWindowsInspectorWindow(target);
    const bool accepted = co_await std::move(asking);
    if (!self || !ui::isMounted(self) || self->resizeGeneration_ != generation)
        co_return;
    if (accepted) {
        inspectorResizeConfirmed_ = true;
        markNeedsRebuild();
        inspectorReleaseTimer_.start(kReleaseDelayMs, [self, generation] {
            if (self && ui::isMounted(self) && self->resizeGeneration_ == generation)
                self->releaseInspectorWidth();
        });
        co_return;
    }
    // Not given: the inspector opens inside the window, or leaves its strip empty.
    inspectorContentWidth_.reset();
    inspectorResizeTarget_.reset();
    inspectorResizeConfirmed_ = false;
    inspectorReservedWidth_ = open ? 0 : current;
    markNeedsRebuild();
}

Task<> DesktopCalendarWorkspace::resizeToolWindow(bool open)
{
    if (platform_ == TargetPlatform::macOS)
        co_return;
    const double base = toolResizeBaseWidth_ ? *toolResizeBaseWidth_
                        : inspectorContentWidth_
                            ? *inspectorContentWidth_ + kRailWidth + (inspectorOpen_ ? kInspectorWidth : 0.0)
                            : layoutWidth_ - toolExpansion_;
    const double expansion = open ? kToolPanelWidth : 0.0;
    const double target = std::max(kLeastWindowWidth, base + expansion);

    const int generation = ++resizeGeneration_;
    toolReleaseTimer_.stop();
    inspectorReleaseTimer_.stop();
    inspectorContentWidth_.reset();
    inspectorResizeTarget_.reset();
    inspectorResizeConfirmed_ = false;
    toolResizeBaseWidth_ = base;
    toolResizeTarget_ = target;
    toolResizeConfirmed_ = false;
    markNeedsRebuild();

    const QPointer<DesktopCalendarWorkspace> self(this);
    auto asking = resizeWindowsToolWindow(target, expansion);
    const bool accepted = co_await std::move(asking);
    if (!self || !ui::isMounted(self) || self->resizeGeneration_ != generation)
        co_return;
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
    toolResizeBaseWidth_.reset();
    toolResizeTarget_.reset();
    markNeedsRebuild();
}

void DesktopCalendarWorkspace::releaseToolWindow()
{
    toolReleaseTimer_.stop();
    toolExpansion_ = toolPanelOpen_ ? kToolPanelWidth : 0.0;
    toolResizeBaseWidth_.reset();
    toolResizeTarget_.reset();
    toolResizeConfirmed_ = false;
    markNeedsRebuild();
}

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
    const double width = layoutWidth_;
    const auto arrived = [width](bool confirmed, const std::optional<double> &target) {
        return confirmed && target && std::abs(width - *target) < kArrivalTolerance;
    };
    if (arrived(toolResizeConfirmed_, toolResizeTarget_) && !toolReleasePending_)
        releaseAfterFrame(&DesktopCalendarWorkspace::toolReleasePending_, &DesktopCalendarWorkspace::releaseToolWindow);
    if (arrived(inspectorResizeConfirmed_, inspectorResizeTarget_) && !inspectorReleasePending_)
        releaseAfterFrame(&DesktopCalendarWorkspace::inspectorReleasePending_,
                          &DesktopCalendarWorkspace::releaseInspectorWidth);
}

void DesktopCalendarWorkspace::releaseAfterFrame(bool DesktopCalendarWorkspace::*pending,
                                                 void (DesktopCalendarWorkspace::*release)())
{
    this->*pending = true;
    const int generation = resizeGeneration_;
    const QPointer<DesktopCalendarWorkspace> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self, generation, pending, release] {
        if (!self)
            return;
        self.data()->*pending = false;
        if (ui::isMounted(self) && self->resizeGeneration_ == generation)
            (self.data()->*release)();
    });
}

void DesktopCalendarWorkspace::composeInspectorToggle()
{
    if (!inspectorToggle_) {
        inspectorToggle_ = new InspectorToggle(trailing_);
        auto *row = new QHBoxLayout(trailing_);
        row->setContentsMargins(0, 0, kToggleEndGap, 0);
        row->addStretch(1);
        row->addWidget(inspectorToggle_, 0, Qt::AlignVCenter);
        const QPointer<DesktopCalendarWorkspace> self(this);
        connect(inspectorToggle_, &QAbstractButton::clicked, this, [self] {
            if (self)
                runDetached(self->toggleInspector(self->layoutWidth_));
        });
    }
    const bool shown = inspectorDrawerOpen_ || inspectorOpen_;
    inspectorToggle_->setShown(shown, viewStrings(this).t(shown ? QStringLiteral("ui.macos.calendar.workspace.hide_sidebar")
                                                                : QStringLiteral("ui.macos.calendar.workspace.show_sidebar")));
}

} // namespace app
