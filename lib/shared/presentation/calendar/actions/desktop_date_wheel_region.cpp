/*
 * Turns wheel events over a region into single date steps. The region's listener filters an event
 * and registers a handler with the signal resolver; if that handler is run, it passes the vertical
 * travel to the controller, which sums it and calls the step callback. A quiet timer, restarted by
 * the stream's events, clears the sum and the stepped flag together. Until it fires, a stream that
 * has stepped cannot step again.
 */
#include "shared/presentation/calendar/actions/desktop_date_wheel_region.h"

#include "shared/app/pointer_router.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"

#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A wheel event that can count: a finite, non-zero vertical travel at least as
// long as the horizontal one.
bool countsVertically(const ui::PointerEvent &event)
{
    const double dy = event.scrollDelta.y();
    return std::isfinite(dy) && dy != 0 && std::abs(dy) >= std::abs(event.scrollDelta.x());
}

} // namespace

// Controller ------------------------------------------------------------------

DesktopDateWheelController::DesktopDateWheelController(Clock &clock) : quiet_(clock) {}

DesktopDateWheelController::~DesktopDateWheelController() = default;

void DesktopDateWheelController::extendStream()
{
    // Starting again puts off the reset, so only a full pause ends the stream.
    quiet_.start(quietMs, [this] { reset_(); });
}

void DesktopDateWheelController::trackScrollStream(const ui::PointerEvent &event)
{
    // Before the step there is nothing to hold: the outer listener's events must neither start a
    // stream nor add to its sum.
    if (!stepped_ || event.phase != ui::PointerPhase::scroll || !countsVertically(event))
        return;
    extendStream();
}

void DesktopDateWheelController::scroll_(const std::function<void(int)> &onStep, bool immediate, double dy)
{
    // Comes before the stepped check, so that the trailing events of a long gesture keep it closed
    // to a second step.
    extendStream();
    if (stepped_)
        return;
    // A sum of 20 followed by -10 becomes -10, not 10; another -26 then reaches -36 and steps
    // back.
    if (accumulated_ != 0 && (accumulated_ > 0) != (dy > 0))
        accumulated_ = 0;
    accumulated_ += dy;
    if (!immediate && std::abs(accumulated_) < stepDistance)
        return;
    // Set before the callback, so a wheel event handled during it cannot step again.
    stepped_ = true;
    if (onStep) {
        // A copy, so the function stays alive if the callback replaces the region's config.
        const std::function<void(int)> step = onStep;
        step(accumulated_ > 0 ? 1 : -1);
    }
}

void DesktopDateWheelController::reset_()
{
    quiet_.stop();
    accumulated_ = 0;
    stepped_ = false;
}

// Region ------------------------------------------------------------------------

DesktopDateWheelRegion::DesktopDateWheelRegion(QWidget *child, Config config, QWidget *parent)
    : View(parent), child_(child), config_(std::move(config))
{
    setObjectName(QStringLiteral("desktop-date-wheel-region"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    // On the region itself: wheels over the child reach it after the child's
    // own targets, so an inner region is offered the wheel first.
    listener_ = new ui::PointerListener(this);
    listener_->onScroll = [this](const ui::PointerEvent &e) { signal(e); };
}

DesktopDateWheelRegion::~DesktopDateWheelRegion() { own_.reset_(); }

void DesktopDateWheelRegion::signal(const ui::PointerEvent &event)
{
    if (!DesktopPanelRoute::isDesktopHost(this) || !isEnabled_()) {
        controller().reset_();
        return;
    }
    if (event.phase != ui::PointerPhase::scroll || !countsVertically(event))
        return;
    const bool overlay = config_.mouseWheelOnly;
    if (overlay
        && (event.device != ui::PointerDevice::mouse || event.buttons != Qt::NoButton
            || (event.modifiers & (Qt::AltModifier | Qt::ShiftModifier))))
        return;
    const ui::ViewGuardOf self(this);
    // Registering only makes an offer. The handler asks the guard and the enabled state again, as
    // either may have changed by the time it runs.
    ui::PointerRouter::instance().signalResolver().registerHandler(event, [self, overlay](const ui::PointerEvent &e) {
        if (!self || !self->isEnabled_())
            return false;
        self->controller().scroll_(self->config_.onStep, overlay, e.scrollDelta.y());
        // Taken: no scrolling of the content follows.
        return true;
    });
}
