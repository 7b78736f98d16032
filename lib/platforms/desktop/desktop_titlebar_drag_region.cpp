/*
 * Turns pointer input over a title bar into drag, double tap and secondary tap callbacks, and
 * reports the area's rectangle. A listener follows mouse presses even over the child's controls,
 * while two gesture detectors accept only presses the child leaves alone. Reporting is a chain of
 * post-frame callbacks that renews itself while a region callback is set; the last reported value
 * is kept so that an unchanged rectangle is not sent again.
 */
#include "platforms/desktop/desktop_titlebar_drag_region.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/gesture_recognizers.h"
#include "shared/app/view.h"
#include "shared/presentation/common/input/desktop_input_target.h"

#include <QEvent>
#include <QVBoxLayout>
#include <cmath>

namespace app {

namespace {

template <typename F, typename... A> void invokeRegionCallback(const F &callback, A &&...args)
{
    // The callback may drop the region that holds it.
    if (callback) {
        // The local copy keeps the function and what it captured alive until the call returns.
        const F copy = callback;
        copy(std::forward<A>(args)...);
    }
}

bool regionIsFinite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

DesktopTitlebarDragRegion::DesktopTitlebarDragRegion(QWidget *child, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), child_(child), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("desktop-titlebar-drag-region"));
    desktop_input_target::mark(this, DesktopInputTarget::control);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_)
        layout->addWidget(child_);

    // Every press in the area, over the child's controls too.
    listener_ = new ui::PointerListener(this);
    listener_->onDown = [this](const ui::PointerEvent &e) {
        // Equality, not a bit test: a press with a second button held is not tracked.
        if (e.device == ui::PointerDevice::mouse && e.buttons == Qt::LeftButton) {
            tracked_ = e.pointer;
            downAt_ = e.position;
        }
    };
    listener_->onMove = [this](const ui::PointerEvent &e) { pointerMoved(e); };
    listener_->onUp = listener_->onCancel = [this](const ui::PointerEvent &e) {
        if (tracked_ == e.pointer)
            tracked_.reset();
    };

    // What the child leaves alone: double and secondary clicks, and pans of
    // anything but a mouse (a mouse moves the window by the listener above).
    taps_ = new ui::GestureDetector(this);
    taps_->pressFilter = [this](const ui::PointerEvent &down) { return !childTakes(down); };
    auto *doubleTap = taps_->add(std::make_unique<ui::DoubleTapRecognizer>());
    doubleTap->onDoubleTap = [this] { invokeRegionCallback(callbacks_.onDoubleTap); };
    auto *tap = taps_->add(std::make_unique<ui::TapRecognizer>());
    tap->onSecondaryTap = [this] { invokeRegionCallback(callbacks_.onSecondaryTap); };
    pans_ = new ui::GestureDetector(this);
    pans_->pressFilter = [this](const ui::PointerEvent &down) {
        return down.device != ui::PointerDevice::mouse && !childTakes(down);
    };
    auto *pan = pans_->add(std::make_unique<ui::DragRecognizer>());
    pan->onStart = [this](const ui::DragDetails &) { invokeRegionCallback(callbacks_.onDragStart); };

    if (callbacks_.onRegionChanged)
        watchRegion();
}

DesktopTitlebarDragRegion::~DesktopTitlebarDragRegion()
{
    // Members outlive the destructor's body, so the callback can still be called here to withdraw
    // the region.
    if (reported_ && callbacks_.onRegionChanged)
        report(std::nullopt);
}

void DesktopTitlebarDragRegion::setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

bool DesktopTitlebarDragRegion::childTakes(const ui::PointerEvent &down) const
{
    // Without a child nothing takes the press, so the detectors get it.
    return child_ && desktopInputTargetAt(down.screenPosition, child_) != DesktopInputTarget::background;
}

void DesktopTitlebarDragRegion::pointerMoved(const ui::PointerEvent &e)
{
    // An empty tracked_ equals no pointer, so moves without a tracked press end here.
    if (tracked_ != e.pointer)
        return;
    if (e.buttons != Qt::LeftButton) {
        tracked_.reset();
        return;
    }
    const QPointF travel = e.position - downAt_;
    // Squared lengths are compared, which avoids a root: a travel of (2, 3) gives 13, below 16,
    // and waits; (3, 3) gives 18 and starts the drag.
    if (QPointF::dotProduct(travel, travel) < kDragDistance * kDragDistance)
        return;
    // Cleared before the drag starts, so later moves of the same press cannot start a second one.
    tracked_.reset();
    // The child's button and the double click hear a cancel: neither acts.
    ui::PointerRouter::instance().cancelPointer(e.pointer);
    // After the move event has gone everywhere it goes.
    ui::Microtasks::schedule([self = ui::ViewGuardOf(this)] {
        // The region may be destroyed before the microtask runs.
        if (self)
            invokeRegionCallback(self->callbacks_.onDragStart);
    });
}

void DesktopTitlebarDragRegion::watchRegion()
{
    ui::FrameScheduler::instance().addPostFrameCallback(
        [self = QPointer<DesktopTitlebarDragRegion>(this)] {
            if (self)
                self->checkRegion();
        },
        ui::FrameScheduler::Demand::none);
}

void DesktopTitlebarDragRegion::checkRegion()
{
    if (!callbacks_.onRegionChanged)
        return; // for good
    // A hidden region reports nothing here but stays watched, so it is reported again once shown.
    if (ui::isMounted(this) && isVisible()) {
        const QRectF region(mapTo(window(), QPointF(0, 0)), QSizeF(size()));
        // An empty reported_ differs from every rectangle, so the first finite one is sent, as is
        // the first after a withdrawal.
        if (regionIsFinite(region) && region != reported_)
            report(region);
    }
    watchRegion();
}

void DesktopTitlebarDragRegion::report(std::optional<QRectF> region)
{
    // Stored before the call, so a callback that reads reportedRegion() sees the new value, and
    // destroying the region while it reports none does not report none twice.
    reported_ = region;
    invokeRegionCallback(callbacks_.onRegionChanged, region);
}

bool DesktopTitlebarDragRegion::event(QEvent *event)
{
    // Hidden, it is no caption any more; a minimised window is not hidden so.
    if (event->type() == QEvent::Hide && !event->spontaneous() && reported_ && callbacks_.onRegionChanged)
        report(std::nullopt);
    return QWidget::event(event);
}

} // namespace app
