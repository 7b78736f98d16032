// The month view while an event is dragged over it: it follows the
// controller's drag (whichever view started it), hears the drag's pointer,
// scrolls or pages at the edges of the calendar area, shows the edge pills and
// the delete target, ends the drag on release, cancel or Escape, and runs the
// overflow popover's drags. On a phone the view tracks the drop itself.

#include "shared/presentation/calendar/month/month_calendar_view.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/haptics.h"
#include "shared/app/pointer_router.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_drag_controls.h"
#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"
#include "shared/presentation/calendar/agenda/month_agenda_popover.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/month/month_continuous_viewport.h"
#include "shared/presentation/calendar/month/month_horizontal_viewport.h"
#include "shared/presentation/calendar/cards/month_overflow_drag.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"

#include <QLineF>

namespace {

// Step sizes and periods give the scroll speeds: 8 pixels every 16 ms is 500 pixels a second, 7
// every 20 ms on a phone is 350, and the pager turns one month a second.
constexpr qint64 kVerticalStepMs = 16;
constexpr qint64 kPhoneVerticalStepMs = 20;
constexpr qint64 kHorizontalStepMs = 1000;
constexpr double kVerticalStep = 8;
constexpr double kPhoneVerticalStep = 7;
constexpr double kPhoneTravel = 8;
constexpr double kPhoneIndicatorLong = CalendarDragEdgeIndicator::phoneLong;
constexpr double kPhoneIndicatorShort = CalendarDragEdgeIndicator::phoneShort;
constexpr double kPhoneIndicatorThick = CalendarDragEdgeIndicator::phoneThickness;

// The start is compared as well, so an event whose start changed during a drag counts as another
// one, and externalDragChanged starts the drag again with the new data.
bool sameOccurrence(const CalendarEvent &a, const CalendarEvent &b)
{
    return a.id() == b.id() && a.occurrenceKey() == b.occurrenceKey() && a.start() == b.start();
}

} // namespace

bool MonthCalendarView::phoneLayout() const
{
    auto *self = const_cast<MonthCalendarView *>(this);
    return DesktopPanelRoute::hostPlatformOf(self) == TargetPlatform::other && !desktopHost();
}

bool MonthCalendarView::edgeTimerRunning() const { return edgeTimer_.isActive(); }

bool MonthCalendarView::canDeleteDraggedEvent() const
{
    return dragged_ && actions_.canDelete && actions_.canDelete(*dragged_);
}

// The calendar area in window coordinates, the space pointer positions are compared in. It is
// computed anew on each call, and there is none while the area is missing or has no size.
std::optional<QRectF> MonthCalendarView::areaBox() const
{
    if (!area_ || area_->width() <= 0 || area_->height() <= 0)
        return std::nullopt;
    return QRectF(QPointF(area_->mapTo(window(), QPoint(0, 0))), QSizeF(area_->size()));
}

// A square in the bottom left corner: an area of 360 by 600 gives x 0, y 520, 80 by 80. An area
// smaller than 80 in either direction shrinks it to fit.
QRectF MonthCalendarView::phoneDeleteRect() const
{
    const QSizeF size = area_ ? QSizeF(area_->size()) : QSizeF();
    const double top = std::max(0.0, size.height() - phoneDeleteZone);
    return QRectF(0, top, std::min(size.width(), phoneDeleteZone), size.height() - top);
}

// The length follows edgeDirection_: the edge the drag rests at gets the long form, the other the
// short one. As dragPosition also hits against this rectangle, the zone itself changes once it is
// entered.
QRectF MonthCalendarView::phoneIndicatorRect(int direction) const
{
    const QSizeF size = area_ ? QSizeF(area_->size()) : QSizeF();
    const double length = direction == edgeDirection_ ? kPhoneIndicatorLong : kPhoneIndicatorShort;
    if (vertical())
        return QRectF((size.width() - length) / 2, direction < 0 ? 0 : size.height() - kPhoneIndicatorThick, length,
                      kPhoneIndicatorThick);
    return QRectF(direction < 0 ? 0 : size.width() - kPhoneIndicatorThick, (size.height() - length) / 2,
                  kPhoneIndicatorThick, length);
}

// Set-up ---------------------------------------------------------------------

void MonthCalendarView::setUpDragging()
{
    // Assigned on every call so that it listens to the current controller_. What follows is set up
    // only while no pointer route is active, which tearDownDragging makes possible again.
    dragSubscription_ = controller_->dragHolder().listen([this] { externalDragChanged(); });
    if (dragRoute_.isActive())
        return;
    dragRoute_ = ui::PointerRouter::instance().addGlobalRoute([this](const ui::PointerEvent &e) { trackDragPointer(e); });
    DesktopEventDragCancellation::Config c;
    // Overflow drags are left out here, as their host reports their moves and their end through
    // its own callbacks.
    c.isActive = [this] { return dragged_.has_value() && !overflowDragging_ && desktopHost(); };
    c.onCancel = [this] { dragEnded(true); };
    c.pointerId = [this] { return trackedPointer_; };
    c.viewId = [this] { return ui::viewIdOf(this); };
    dragCancellation_ = std::make_unique<DesktopEventDragCancellation>(std::move(c));

    // The overflow popover's drags run here, from outside the popover.
    MonthOverflowDragHost::Config h;
    // The callbacks hold a guarded pointer, which turns null with the view's destruction, so a
    // late call does nothing.
    const QPointer<MonthCalendarView> self(this);
    h.mayDrag = [self](const CalendarEvent &event) {
        // An export selection blocks dragging as soon as one is present, even with no days in it.
        return self && self->inputs_.active && !self->inputs_.painting && !self->inputs_.exportSelectedDays &&
               self->actions_.canDragEvent && self->actions_.canDragEvent(event);
    };
    h.onStarted = [self](const CalendarEvent &event, const CivilDate &date) {
        if (!self)
            return;
        // Set before dragStarted, so that trackDragPointer already ignores the pointer; positions
        // then come through onMoved instead.
        self->overflowDragging_ = true;
        if (self->actions_.onRememberDragOrigin)
            self->actions_.onRememberDragOrigin(event, date);
        self->dragStarted(event);
    };
    h.onMoved = [self](QPointF p) {
        if (self)
            self->controller_->updateEventDrag(p);
    };
    h.onEnded = [self] {
        if (!self)
            return;
        self->overflowDragging_ = false;
        self->dragEnded();
    };
    if (desktopHost())
        overflowHost_ = new MonthOverflowDragHost(this, std::move(h));
}

void MonthCalendarView::tearDownDragging()
{
    stopEdge();
    dragRoute_.reset();
    if (dragCancellation_)
        dragCancellation_->dispose();
    // The member is null before the host's destructor runs, so nothing can reach a half-destroyed
    // host through it.
    delete std::exchange(overflowHost_, nullptr);
}

// Following the controller ---------------------------------------------------------

void MonthCalendarView::externalDragChanged()
{
    if (disposed_)
        return;
    const std::optional<MonthEventDrag> &drag = controller_->dragHolder().value();
    // With the holder already empty, dragEnded skips its controller calls and only clears the
    // view's own state.
    if (!drag) {
        dragEnded();
        return;
    }
    // The start has to come before the position, because dragPosition returns at once while
    // dragged_ is empty.
    if (!dragged_ || !sameOccurrence(*dragged_, drag->event))
        dragStarted(drag->event);
    if (drag->offset)
        dragPosition(*drag->offset);
    scheduleDragRefresh();
}

// A drag begun in this view passes here twice. The first call finds the holder without the event
// and only publishes it; the notification runs externalDragChanged, which calls back with a
// matching holder, and that second pass sets the state. A drag begun elsewhere is already
// published and needs only the second pass.
void MonthCalendarView::dragStarted(const CalendarEvent &event)
{
    if (disposed_)
        return;
    if (horizontal_)
        horizontal_->cancelPageDrag();
    const std::optional<MonthEventDrag> &current = controller_->dragHolder().value();
    if (!current || !sameOccurrence(current->event, event)) {
        // Its notification comes back here with the drag published.
        controller_->startEventDrag(event);
        return;
    }
    edgeTimer_.stop();
    if (phoneLayout()) {
        // The press came before the drag, so the last pointer that went down is taken as the
        // dragging one. If there was none, the first pointer to move is adopted in
        // trackDragPointer.
        trackedPointer_ = lastDown_;
        travelled_ = 0;
        // Makes a drop still waiting for its frame in finishPhoneDrag give up, so it cannot act
        // during this drag.
        ++phoneGeneration_;
    }
    lastDragPoint_.reset();
    // When another event replaces the dragged one, the edge and delete states start over, but the
    // blocks already know that a drag runs.
    const bool fresh = !dragged_;
    dragged_ = event;
    edgeDirection_ = 0;
    deleteHover_ = false;
    if (isPopover())
        suppressed_ = true;
    if (fresh)
        blocks_->setEventDragged(true);
    syncDragIndicators();
    syncPopover();
}

// While the controller still holds a drag, this only asks it to end; the clearing happens when its
// notification leads back here with an empty holder. `immediate` matters only on a phone, where it
// skips the wait for the end of the pointer event.
void MonthCalendarView::dragEnded(bool immediate)
{
    if (disposed_)
        return;
    const bool running = controller_->dragHolder().value().has_value();
    if (phoneLayout() && !immediate && running) {
        controller_->endEventDragAfterPointerEvent();
        return;
    }
    if (running) {
        // Its notification brings the view back here without a drag.
        controller_->endEventDrag();
        return;
    }
    stopEdge();
    trackedPointer_.reset();
    lastDragPoint_.reset();
    registry_.hover(std::nullopt);
    // Calls without a drag are normal, since each empty notification leads here; they must not
    // update the blocks and indicators for nothing.
    if (dragged_ || edgeDirection_ != 0) {
        dragged_.reset();
        edgeDirection_ = 0;
        deleteHover_ = false;
        blocks_->setEventDragged(false);
        syncDragIndicators();
    }
}

// The pointer ----------------------------------------------------------------------

void MonthCalendarView::trackDragPointer(const ui::PointerEvent &event)
{
    if (disposed_ || overflowDragging_ || event.view != ui::viewIdOf(this))
        return;
    // Recorded even without a drag, because the press precedes the drag that dragStarted later
    // ties to it.
    if (event.phase == ui::PointerPhase::down)
        lastDown_ = event.pointer;
    if (!dragged_)
        return;
    switch (event.phase) {
    case ui::PointerPhase::move: {
        if (!trackedPointer_)
            trackedPointer_ = event.pointer;
        if (event.pointer != *trackedPointer_)
            return;
        // Adds up the path, not the distance from the start: going 5 pixels out and 5 back counts
        // as 10. The first move only sets the reference point.
        if (lastDragPoint_)
            travelled_ += QLineF(*lastDragPoint_, event.position).length();
        lastDragPoint_ = event.position;
        const std::optional<MonthEventDrag> &drag = controller_->dragHolder().value();
        // The position goes to the controller, and externalDragChanged hands the holder's offset
        // to dragPosition. A position the drag already has is not sent again.
        if (!drag || drag->offset != event.position)
            controller_->updateEventDrag(event.position);
        return;
    }
    case ui::PointerPhase::up:
    case ui::PointerPhase::cancel:
        // Another finger's release does not end the drag. An empty trackedPointer_ is unequal to
        // every id, so a release before any pointer is tracked is ignored too.
        if (trackedPointer_ != event.pointer)
            return;
        if (phoneLayout())
            finishPhoneDrag(event.position, event.phase == ui::PointerPhase::cancel);
        else
            dragEnded();
        return;
    default: return;
    }
}

// Takes window coordinates. The registry gets them unchanged, while the delete and edge zones are
// tested relative to the calendar area. The delete zone is decided first and wins where it
// overlaps an edge zone.
void MonthCalendarView::dragPosition(QPointF global)
{
    if (disposed_ || !dragged_)
        return;
    scheduleDragRefresh();
    const std::optional<QRectF> box = areaBox();
    if (!box)
        return;
    const QPointF local = global - box->topLeft();
    const bool inside = dragActive() && QRectF(QPointF(), box->size()).contains(local);
    const bool phone = phoneLayout();
    bool overDelete = false;
    if (phone) {
        overDelete = inside && canDeleteDraggedEvent() && phoneDeleteRect().contains(local);
        registry_.hover(inside && !overDelete ? std::optional<QPointF>(global) : std::nullopt);
    }
    if (overDelete != deleteHover_) {
        // Only entering the zone gives feedback; leaving it is silent.
        if (overDelete)
            ui::Haptics::instance().play(ui::Haptics::Feedback::mediumImpact);
        deleteHover_ = overDelete;
        syncDragIndicators();
    }
    int direction = 0;
    if (inside && !overDelete) {
        if (phone) {
            // edgeDirection_ still has its previous value here, so the edge already held is tested
            // with its long form.
            direction = phoneIndicatorRect(-1).contains(local) ? -1 : phoneIndicatorRect(1).contains(local) ? 1 : 0;
        } else if (vertical()) {
            // In an area 600 high, y 43 scrolls back, 44 to 556 does nothing and 557 scrolls on.
            direction = local.y() < verticalEdgeZone ? -1 : local.y() > box->height() - verticalEdgeZone ? 1 : 0;
        } else {
            direction = local.x() < horizontalEdgeZone ? -1 : local.x() > box->width() - horizontalEdgeZone ? 1 : 0;
        }
    }
    // A move within the same zone must leave the timer alone; restarting it each time would keep a
    // moving pointer from ever completing the 600 ms delay.
    if (direction == edgeDirection_)
        return;
    edgeTimer_.stop();
    edgeDirection_ = direction;
    syncDragIndicators();
    if (direction == 0)
        return;
    if (desktopHost())
        edgeTimer_.start(edgeDelayMs, [this, direction] { beginEdgeRepeat(direction); });
    else
        beginEdgeRepeat(direction);
}

// The edges ------------------------------------------------------------------------

void MonthCalendarView::stopEdge()
{
    edgeTimer_.stop();
}

bool MonthCalendarView::edgeStillRuns(int direction) const
{
    return !disposed_ && dragActive() && dragged_ && edgeDirection_ == direction;
}

void MonthCalendarView::beginEdgeRepeat(int direction)
{
    if (!edgeStillRuns(direction))
        return;
    edgeStep(direction);
    // The step calls the controller or the list and refreshes the drag session, any of which may
    // have ended the drag or changed its edge.
    if (!edgeStillRuns(direction))
        return;
    const qint64 period = !vertical() ? kHorizontalStepMs : phoneLayout() ? kPhoneVerticalStepMs : kVerticalStepMs;
    edgeTimer_.start(period, [this, direction, period] { edgeTick(direction, period); });
}

void MonthCalendarView::edgeTick(int direction, qint64 periodMs)
{
    if (!edgeStillRuns(direction))
        return;
    // Armed before the step, so that a stop or a change of edge during the step cancels it. Arming
    // afterwards would revive a timer just stopped.
    edgeTimer_.start(periodMs, [this, direction, periodMs] { edgeTick(direction, periodMs); });
    edgeStep(direction);
}

void MonthCalendarView::edgeStep(int direction)
{
    if (!edgeStillRuns(direction))
        return;
    if (vertical()) {
        if (continuous_)
            continuous_->scrollBy(direction * (phoneLayout() ? kPhoneVerticalStep : kVerticalStep));
    } else if (direction < 0) {
        controller_->previousMonth(false);
    } else {
        controller_->nextMonth(false);
    }
    // What lies under a pointer that stood still changed.
    if (ui::DragSession *session = ui::DragSession::current())
        session->refresh();
    scheduleDragRefresh();
}

// The indicators ---------------------------------------------------------------------

void MonthCalendarView::syncDragIndicators()
{
    if (disposed_ || !area_)
        return;
    const bool v = vertical();
    const bool phone = phoneLayout();
    // Look, key and kind of target are fixed at construction, so a change of orientation or layout
    // needs new widgets. On the first call the empty optionals differ from both values, and
    // deleting null pointers does nothing.
    if (indicatorsVertical_ != v || indicatorsPhone_ != phone) {
        delete std::exchange(previousEdge_, nullptr);
        delete std::exchange(nextEdge_, nullptr);
        delete std::exchange(deleteTarget_, nullptr);
        indicatorsVertical_ = v;
        indicatorsPhone_ = phone;
    }
    // The three widgets are created and deleted together, so this pointer stands for the whole
    // set.
    if (!previousEdge_) {
        const Qt::Orientation axis = v ? Qt::Vertical : Qt::Horizontal;
        for (int direction : {-1, 1}) {
            CalendarDragEdgeLook look = CalendarDragEdgeLook::monthPill(axis);
            look.phone = phone;
            const QString key = phone ? (direction < 0 ? QStringLiteral("month-drag-scroll-previous")
                                                       : QStringLiteral("month-drag-scroll-next"))
                                      : (direction < 0 ? QStringLiteral("month-drag-edge-previous")
                                                       : QStringLiteral("month-drag-edge-next"));
            auto *edge = new CalendarDragEdgeIndicator(direction, key, area_, look);
            edge->setAttribute(Qt::WA_TransparentForMouseEvents);
            (direction < 0 ? previousEdge_ : nextEdge_) = edge;
        }
        // On a phone the target only displays its state and finishPhoneDrag decides the deletion;
        // otherwise the target accepts the drop itself.
        if (phone) {
            deleteTarget_ = new CalendarDragDeleteTarget(QStringLiteral("month-drag-delete-indicator"), area_,
                                                         CalendarDragDeleteLook::phone(v ? 8 : 10));
            deleteTarget_->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            deleteTarget_ = new CalendarDragDeleteTarget(QStringLiteral("month-event-delete-drop"), area_,
                                                         CalendarDragDeleteLook::month());
            const QPointer<MonthCalendarView> self(this);
            ui::DropTarget::Config d;
            d.willAccept = [self](const ui::DragData &data, QPointF) {
                const std::optional<CalendarEvent> event = month_drag::droppedEvent(data);
                return self && event && self->actions_.canDelete && self->actions_.canDelete(*event);
            };
            d.onMove = [self](const ui::DragData &, QPointF) {
                if (self && self->deleteTarget_)
                    self->deleteTarget_->setHovered(true);
            };
            d.onLeave = [self](const ui::DragData &) {
                if (self && self->deleteTarget_)
                    self->deleteTarget_->setHovered(false);
            };
            d.onAccept = [self](const ui::DragData &data, QPointF) {
                const std::optional<CalendarEvent> event = month_drag::droppedEvent(data);
                if (!self || !event)
                    return;
                self->deleteTarget_->setHovered(false);
                self->dragEnded(true);
                // Ending the drag notifies listeners, so the view is checked again before its
                // action is used. The event is a local copy and outlives the cleared drag state.
                if (self && self->actions_.onDelete)
                    self->actions_.onDelete(*event);
            };
            new ui::DropTarget(deleteTarget_, std::move(d));
        }
    }
    const bool shown = dragged_.has_value();
    const QSize size = area_->size();
    for (CalendarDragEdgeIndicator *edge : {previousEdge_, nextEdge_}) {
        edge->placeIn(size);
        edge->setHovered(shown && edgeDirection_ == edge->direction());
        // Fades in only when coming out of hiding; later syncs of the same drag would otherwise
        // restart the fade.
        if (shown && edge->isHidden())
            edge->fadeIn();
        edge->setVisible(shown);
        if (shown)
            edge->raise();
    }
    const bool deletable = shown && canDeleteDraggedEvent();
    deleteTarget_->placeIn(size);
    // Elsewhere the drop target's own callbacks set the hover, and deleteHover_, which stays false
    // there, would wipe it out.
    if (phone)
        deleteTarget_->setHovered(deleteHover_);
    deleteTarget_->setVisible(deletable);
    if (deletable)
        deleteTarget_->raise();
}

// The phone --------------------------------------------------------------------------

void MonthCalendarView::scheduleDragRefresh()
{
    // Many moves within a frame share one refresh.
    if (refreshScheduled_ || !dragged_ || !phoneLayout())
        return;
    refreshScheduled_ = true;
    afterFrame([this] {
        // Cleared before the early returns, or one skipped refresh would block all later ones.
        refreshScheduled_ = false;
        if (!dragActive() || !dragged_)
            return;
        // Everything is read again, as the drag may have moved or ended and the days may have
        // scrolled under a resting finger since the request.
        const std::optional<MonthEventDrag> &drag = controller_->dragHolder().value();
        const std::optional<QRectF> box = areaBox();
        if (!drag || !drag->offset || !box)
            return;
        const QPointF local = *drag->offset - box->topLeft();
        const bool inside = QRectF(QPointF(), box->size()).contains(local);
        const bool overDelete = canDeleteDraggedEvent() && phoneDeleteRect().contains(local);
        registry_.hover(inside && !overDelete ? drag->offset : std::nullopt);
    });
}

void MonthCalendarView::finishPhoneDrag(QPointF position, bool cancelled)
{
    if (!dragged_)
        return;
    // Event, deletability and travel are taken before dragEnded, which clears the dragged event
    // they depend on.
    const CalendarEvent event = *dragged_;
    const bool deletable = canDeleteDraggedEvent();
    // A release after 8 pixels of travel or less ends the drag without moving or deleting
    // anything.
    const bool drop = !cancelled && dragActive() && travelled_ > kPhoneTravel;
    const int generation = ++phoneGeneration_;
    dragEnded(true);
    if (!drop)
        return;
    afterFrame([this, event, deletable, position, generation] {
        // A newer drag or release has raised the counter by now, and this drop is abandoned.
        if (generation != phoneGeneration_ || !dragActive())
            return;
        const std::optional<QRectF> box = areaBox();
        if (!box)
            return;
        const QPointF local = position - box->topLeft();
        if (!QRectF(QPointF(), box->size()).contains(local))
            return;
        // Tested before the dates, since the zone lies over the grid. For an event that cannot be
        // deleted, the same spot falls through to the date below.
        if (deletable && phoneDeleteRect().contains(local)) {
            if (actions_.onDelete)
                actions_.onDelete(event);
            return;
        }
        // A release where the registry knows no date leaves the event where it was.
        if (const std::optional<CivilDate> date = registry_.dateAt(position); date && actions_.onMove)
            actions_.onMove(event, *date);
    });
}
