// The week screen's event drags: its own cards and, on the desktop, drags of
// the other calendar views shared through the controller; the pointer that
// carries them, the week switch at the page area's left and right edges, the
// delete target, Escape, the drops of the timeline and the agenda panels, and
// the pinned preview that holds a dropped card where it was let go until its
// question is answered.

#include "shared/presentation/calendar/week/week_calendar_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/page_view.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_drag_controls.h"
#include "shared/presentation/calendar/actions/calendar_screen_drag.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"

#include <cmath>

namespace {

// The page area's edge zones: 24 wide and 120 high, centred on its sides.
constexpr double kWeekEdgeZone = 24;
constexpr double kWeekEdgeHalfHeight = 60;
// Off the zone but this near the side, a running switch goes on.
constexpr double kWeekEdgeKeep = 64;
// The first switch happens as soon as the pointer enters a zone; this is the wait before each
// further week while it stays there.
constexpr qint64 kWeekEdgeRepeatMs = 1000;
// Grace period for a pointer that strays from the edge. A repeat falling due within it still
// fires: leaving 900 ms after a switch lets the tick at 1000 ms move one more week before the stop
// at 1250 ms, while leaving at 500 ms ends the switch at 850 ms.
constexpr qint64 kWeekEdgeStopMs = 350;

} // namespace

// ---- set-up

void WeekCalendarScreen::setUpDragging()
{
    CalendarScreenDrag::Hooks hooks;
    hooks.active = [this] { return active_; };
    hooks.controller = [this] { return inputs_.controller; };
    hooks.zone = [this] { return storedSettings().timezone(); };
    hooks.onStarted = [this] { updateDragHover(); };
    // Ending a drag also clears the feedback shift, so the next drag does not start from the old
    // offset.
    hooks.onFinish = [this] {
        stopEdgeSwitch();
        dragShift_.setValue(QPointF());
    };
    hooks.onCancel = [this] { dropPin(); };
    drag_ = std::make_unique<CalendarScreenDrag>(this, column_, std::move(hooks));
    // Each pointer move goes through the same check as the drag's start, so the hover look and the
    // week switch follow one rule.
    positionListener_ = drag_->position().listen([this] { updateDragHover(); });

    // The drag controls over the page area: the edges take no pointer (the
    // screen tests the pointer itself), the delete target takes the screen's own drag.
    for (int direction : {-1, 1}) {
        auto *edge = new CalendarDragEdgeIndicator(
            direction, direction < 0 ? QStringLiteral("week-drag-previous") : QStringLiteral("week-drag-next"),
            pageArea_);
        edge->setAttribute(Qt::WA_TransparentForMouseEvents);
        (direction < 0 ? previousEdge_ : nextEdge_) = edge;
    }
    deleteTarget_ = new CalendarDragDeleteTarget(QStringLiteral("week-drag-delete"), pageArea_);
    // The callbacks below are held by the drop target, not by this screen, so they test a guarded
    // pointer before using it.
    const QPointer<WeekCalendarScreen> self(this);
    ui::DropTarget::Config d;
    d.willAccept = [self](const ui::DragData &data, QPointF) {
        const std::optional<CalendarEvent> event = month_drag::droppedEvent(data);
        return self && event && self->ownsDrag(*event);
    };
    d.onAccept = [self](const ui::DragData &data, QPointF) {
        if (const std::optional<CalendarEvent> event = month_drag::droppedEvent(data); self && event)
            self->deleteDropped(*event);
    };
    new ui::DropTarget(deleteTarget_, std::move(d));
}

// The pin is cleared directly instead of through setPinned, which would also rework the preview
// and ask for a rebuild during teardown.
void WeekCalendarScreen::tearDownDragging()
{
    positionListener_.reset();
    sharedDragListener_.reset();
    stopEdgeSwitch();
    pinned_.reset();
}

// These accessors dereference drag_ unchecked, so setUpDragging must have created it first. They
// return references to the drag's current values; copy what has to outlast the drag.
const std::optional<CalendarEvent> &WeekCalendarScreen::draggedEvent() const { return drag_->event(); }
const std::optional<QPointF> &WeekCalendarScreen::dragPosition() const { return drag_->position().value(); }
const std::optional<QPointF> &WeekCalendarScreen::dragGrabOffset() const { return drag_->grabOffset().value(); }
const std::optional<CivilDate> &WeekCalendarScreen::dragOrigin() const { return drag_->origin(); }
const std::optional<QString> &WeekCalendarScreen::dragIdentity() const { return drag_->identity(); }
bool WeekCalendarScreen::dropping() const { return drag_->dropping(); }

DayEventActions WeekCalendarScreen::actions()
{
    const QPointer<WeekCalendarScreen> self(this);
    return DayEventActions(this, decorations_, [self] {
        if (self)
            self->startPainting();
    });
}

void WeekCalendarScreen::finishDrag() { drag_->finish(); }

// The event must be the one being dragged, and the event service's identity must still equal the
// one recorded for the drag, so a card picked up under one identity is refused after a switch to
// another.
bool WeekCalendarScreen::ownsDrag(const CalendarEvent &event) const
{
    return drag_->holds(event)
        && drag_->identity() == MirvoContext::mirvoEvents(const_cast<WeekCalendarScreen *>(this))->identity();
}

// ---- the edges

std::optional<QRectF> WeekCalendarScreen::viewportRect() const
{
    if (!pageArea_ || !pageArea_->isVisible() || pageArea_->size().isEmpty())
        return std::nullopt;
    // Window coordinates, to match the drag position that edgeAt and the pin calculation compare
    // with it.
    return QRectF(QPointF(pageArea_->mapTo(pageArea_->window(), QPoint(0, 0))), QSizeF(pageArea_->size()));
}

// Returns -1 for the previous week, 1 for the next, none elsewhere. With a viewport at (100, 50)
// sized 800 by 600 the centre is y 350, so only y 290 to 410 counts; there x below 124 gives -1
// and x above 876 gives 1.
std::optional<int> WeekCalendarScreen::edgeAt(QPointF position) const
{
    const std::optional<QRectF> v = viewportRect();
    if (!v || !v->contains(position) || std::abs(position.y() - v->center().y()) > kWeekEdgeHalfHeight)
        return std::nullopt;
    if (position.x() < v->left() + kWeekEdgeZone)
        return -1;
    if (position.x() > v->right() - kWeekEdgeZone)
        return 1;
    return std::nullopt;
}

// Turns the pointer position into the state of the week switch: entering a zone shifts at once and
// starts the repeat, staying in it changes nothing, and leaving it either keeps the switch running
// near a side or starts the countdown that ends it.
void WeekCalendarScreen::updateDragHover()
{
    const std::optional<QPointF> &position = drag_->position().value();
    const std::optional<int> edge = position && drag_->event() ? edgeAt(*position) : std::nullopt;
    // Both indicators are created together, so testing one covers the other.
    if (previousEdge_) {
        previousEdge_->setHovered(edge == -1);
        nextEdge_->setHovered(edge == 1);
    }
    if (!isMounted(this) || !drag_->event() || !position || drag_->dropping()) {
        stopEdgeSwitch();
        return;
    }
    if (edge) {
        // Back in a zone, a countdown begun by straying out must not end the switch.
        edgeStop_.stop();
        // Without this check every small pointer move inside the zone would shift another week.
        if (edge == currentEdge_ && edgeRepeat_.isActive())
            return;
        // Must come before the assignment, because it clears currentEdge_ along with both timers.
        stopEdgeSwitch();
        currentEdge_ = edge;
        shift(*edge);
        edgeRepeat_.start(kWeekEdgeRepeatMs, [this] { edgeTick(); });
        return;
    }
    if (!edgeRepeat_.isActive())
        return;
    const std::optional<QRectF> v = viewportRect();
    // Unlike the zone itself, this band runs the full height of the page area and applies at
    // either side.
    const bool near = v && v->contains(*position)
        && (position->x() < v->left() + kWeekEdgeKeep || position->x() > v->right() - kWeekEdgeKeep);
    // A countdown already running is not restarted, so further moves away from the edge cannot
    // postpone the stop.
    if (!near && !edgeStop_.isActive())
        edgeStop_.start(kWeekEdgeStopMs, [this] { stopEdgeSwitch(); });
}

void WeekCalendarScreen::edgeTick()
{
    // Periodic: each tick arms the next.
    edgeRepeat_.start(kWeekEdgeRepeatMs, [this] { edgeTick(); });
    // A tick that fails these tests skips its shift but leaves the timer armed; stopEdgeSwitch is
    // what ends the repetition.
    if (isMounted(this) && isVisible() && drag_->event() && !drag_->dropping() && currentEdge_)
        shift(*currentEdge_);
}

void WeekCalendarScreen::stopEdgeSwitch()
{
    edgeRepeat_.stop();
    edgeStop_.stop();
    currentEdge_.reset();
}

// Shows the controls only during a drag, and the delete target only when the event service lets
// this event be deleted. Raising the delete target last puts it above the edges.
void WeekCalendarScreen::layoutDragControls()
{
    if (!previousEdge_)
        return;
    const std::optional<CalendarEvent> &dragged = drag_->event();
    const bool deletable = dragged && MirvoContext::mirvoEvents(this)->canDelete(*dragged);
    const QSize size = pageArea_->size();
    for (CalendarDragEdgeIndicator *edge : {previousEdge_, nextEdge_}) {
        edge->placeIn(size);
        edge->setVisible(dragged.has_value());
        if (dragged)
            edge->raise();
    }
    deleteTarget_->placeIn(size);
    deleteTarget_->setVisible(deletable);
    if (deletable)
        deleteTarget_->raise();
}

// ---- drops

void WeekCalendarScreen::drop(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute)
{
    if (drag_->dropping() || !ownsDrag(event))
        return;
    // Set before the detached work starts: it turns away a second drop or deletion and keeps
    // updateDragHover and edgeTick from changing the week meanwhile.
    drag_->setDropping(true);
    stopEdgeSwitch();
    const CivilDate origin = drag_->origin().value_or(target);
    // Put back where it was on a touch host: nothing to do.
    if (!DesktopPanelRoute::isDesktopHost(this)
        && CalendarScreenDrag::ontoItsOwnStart(event, target, minute, storedSettings().timezone()))
        return;
    // The position, identity and origin are copied now, since the action may still be running when
    // the drag's own values have changed.
    DayEventActions::DropOptions options;
    options.minute = minute;
    options.dropPosition = drag_->position().value();
    const std::optional<QString> identity = drag_->identity();
    const DayEventActions hub = actions();
    runDetached(withPinnedGridDrop(event, origin, [hub, event, origin, target, identity, options] {
        return hub.drop(event, origin, target, identity, options);
    }));
}

// Ownership was tested when the delete target accepted the drag, so only a repeated drop is
// refused here.
void WeekCalendarScreen::deleteDropped(const CalendarEvent &event)
{
    if (drag_->dropping())
        return;
    drag_->setDropping(true);
    stopEdgeSwitch();
    const DayEventActions hub = actions();
    runDetached(withPinnedGridDrop(
        event, drag_->origin().value_or(inputs_.controller->selectedDate()),
        [hub, event] { return hub.deleteEvent(event); }, true));
}

// The arguments are taken by value because the coroutine keeps using them after its first
// suspension, when the caller's objects may be gone.
Task<> WeekCalendarScreen::withPinnedGridDrop(CalendarEvent event, CivilDate date, std::function<Task<>()> action,
                                              bool deleting)
{
    const ui::ViewGuardOf self(this);
    std::shared_ptr<const WeekPinnedDrop> pin;
    const std::optional<QRectF> viewport = viewportRect();
    const std::optional<QPointF> &p = drag_->position().value();
    const std::optional<QPointF> &a = drag_->grabOffset().value();
    // Only the hour grid pins a card, and only with a known pointer and a positive grab offset;
    // otherwise the action runs without a preview.
    if (mode() == WeekDisplayMode::grid && viewport && p && a && a->x() > 0 && a->y() > 0) {
        const QPointF s = dragShift_.value();
        // The grab offset counts as half the card, so the card is centred on the pointer. Pointer
        // (300, 400), offset (50, 20), viewport origin (100, 80) and a vertical shift of 5 give a
        // rectangle at (150, 305), 100 by 40. Only the vertical part of the shift is used.
        const QRectF rect(p->x() - a->x() - viewport->left(), p->y() - a->y() + s.y() - viewport->top(), 2 * a->x(),
                          2 * a->y());
        pin = std::make_shared<const WeekPinnedDrop>(WeekPinnedDrop{event, date, rect, deleting});
        setPinned(pin);
    }
    // A failure is held back until the pin has been removed, then thrown on to whoever awaits the
    // task.
    std::exception_ptr failure;
    try {
        Task<> running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone whether the action did its work or not; a newer pin stays.
    if (self && pin && self->pinned_ == pin)
        self->setPinned(nullptr);
    if (failure)
        std::rethrow_exception(failure);
}

void WeekCalendarScreen::dropPin()
{
    if (pinned_)
        setPinned(nullptr);
}

void WeekCalendarScreen::setPinned(std::shared_ptr<const WeekPinnedDrop> pin)
{
    pinned_ = std::move(pin);
    placePinnedPreview();
    markNeedsRebuild();
}

// Rebuilds the preview from pinned_: the old widget always goes first, and with no pin nothing
// replaces it.
void WeekCalendarScreen::placePinnedPreview()
{
    if (QWidget *old = std::exchange(pinnedView_, nullptr)) {
        // Later: it may be in the middle of an event.
        old->hide();
        ui::markUnmounted(old);
        old->deleteLater();
    }
    if (!pinned_)
        return;
    const QRectF rect = pinned_->rect;
    QWidget *card =
        eventCard(pinned_->event, pinned_->date, DayEventPresentation::timeline, rect.height(), true, pageArea_);
    QWidget *preview = card;
    if (pinned_->deleting) {
        // Still lifted while the deletion asks its questions.
        auto *lifted = new DayEventDragFeedback(
            rect.size(), card, 0.8, DayEventDragFeedback::Lift{pinned_->event.allDay() ? 4.0 : 5.0, nullptr},
            pageArea_);
        // The lifted widget has a border around its card, so it moves up and left by that margin
        // to put the card itself on the pinned rectangle. A margin of 12 and a rectangle at (150,
        // 305) place the widget at (138, 293).
        const int margin = lifted->cardRect().left();
        lifted->move((rect.topLeft() - QPointF(margin, margin)).toPoint());
        preview = lifted;
    } else {
        card->setGeometry(rect.toRect());
    }
    preview->setObjectName(QStringLiteral("week-grid-pinned-preview"));
    // The preview is only a picture; pointer events pass through it to what lies beneath.
    preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    preview->show();
    // Above the pager, below the mode control and the drag controls.
    preview->raise();
    if (modeButton_)
        modeButton_->raise();
    // Raises the drag controls again, as the new preview has just been put above them.
    layoutDragControls();
    pinnedView_ = preview;
}
