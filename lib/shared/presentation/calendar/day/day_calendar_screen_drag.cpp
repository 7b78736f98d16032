// The day screen's event drags: cards picked up here or dragged in from another
// calendar view, the drops on dates and minutes, the day edges that turn the
// page under a held card, the delete target, and Escape.

#include "shared/presentation/calendar/day/day_calendar_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/page_view.h"
#include "shared/app/pointer_router.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_drag_controls.h"
#include "shared/presentation/calendar/actions/calendar_screen_drag.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/day/day_screen_rules.h"
#include "shared/presentation/calendar/day/day_timeline.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"

namespace {

DayEventActions actionsOf(DayCalendarScreen *screen, MonthCalendarDecorationStore *decorations,
                          std::function<void()> startPainting)
{
    return DayEventActions(screen, decorations, std::move(startPainting));
}

} // namespace

// Creates the drag helper that the accessors below dereference without a null check, so this has
// to run before any of them. The hooks read the screen's fields on each call, so a controller
// replaced through setInputs is picked up without setting up the drag again.
void DayCalendarScreen::setUpDragging()
{
    CalendarScreenDrag::Hooks hooks;
    hooks.active = [this] { return active_; };
    hooks.controller = [this] { return inputs_.controller; };
    hooks.zone = [this] { return MirvoContext::repo(this).workspace().settings().timezone(); };
    hooks.onFinish = [this] { stopEdgeSwitch(); };
    drag_ = std::make_unique<CalendarScreenDrag>(this, this, std::move(hooks));
    // Shows or hides the edges and the delete target as a drag begins or ends.
    draggedListener_ = drag_->dragged().listen([this] { layoutDragControls(); });
}

const std::optional<CalendarEvent> &DayCalendarScreen::draggedEvent() const { return drag_->event(); }
const std::optional<QPointF> &DayCalendarScreen::dragPosition() const { return drag_->position().value(); }
// Without a recorded offset this is the zero point, so subtracting it from a position changes
// nothing.
QPointF DayCalendarScreen::grabOffset() const { return drag_->grabOffset().value().value_or(QPointF()); }
std::optional<CivilDate> DayCalendarScreen::dragOrigin() const { return drag_->origin(); }
std::optional<QString> DayCalendarScreen::dragIdentity() const { return drag_->identity(); }
bool DayCalendarScreen::dropHandled() const { return drag_->dropping(); }

// The timer callback captures the bare screen pointer, so the timer has to be stopped before the
// screen goes away.
void DayCalendarScreen::tearDownDragging()
{
    draggedListener_.reset();
    edgeTimer_.stop();
}

// Adds the drop targets and drag controls to a new body_, which must already exist. The controls
// are parented to that body, so the member pointers are set anew for each one. The callbacks hold
// guarded pointers and check them before use, because they run later, when the screen or an edge
// may be gone.
void DayCalendarScreen::bodyCreated()
{
    // The body takes the screen's own events wherever no inner target does.
    const QPointer<DayCalendarScreen> self(this);
    ui::DropTarget::Config body;
    body.willAccept = [self](const ui::DragData &data, QPointF) {
        const auto event = month_drag::droppedEvent(data);
        return self && event && self->ownsDrag(*event);
    };
    body.onAccept = [self](const ui::DragData &data, QPointF) {
        if (const auto event = month_drag::droppedEvent(data); self && event)
            self->dropOnCurrentDate(*event);
    };
    new ui::DropTarget(body_, std::move(body));

    // The direction doubles as the day shift: -1 turns to the previous day, 1 to the next.
    for (int direction : {-1, 1}) {
        auto *edge = new CalendarDragEdgeIndicator(
            direction, direction < 0 ? QStringLiteral("day-drag-previous") : QStringLiteral("day-drag-next"), body_);
        const QPointer<CalendarDragEdgeIndicator> box(edge);
        ui::DropTarget::Config c;
        // Accepting has a side effect here: edgeEntered turns the page at once and starts the
        // repeat timer.
        c.willAccept = [self, direction](const ui::DragData &data, QPointF) {
            const auto event = month_drag::droppedEvent(data);
            return self && event && self->edgeEntered(*event, direction);
        };
        c.onMove = [box](const ui::DragData &, QPointF) {
            if (box)
                box->setHovered(true);
        };
        c.onLeave = [self, box](const ui::DragData &) {
            if (box)
                box->setHovered(false);
            if (self)
                self->stopEdgeSwitch();
        };
        // A release on an edge lands on the date selected at that moment, not on one further day
        // in the edge's direction.
        c.onAccept = [self, box](const ui::DragData &data, QPointF) {
            if (box)
                box->setHovered(false);
            if (const auto event = month_drag::droppedEvent(data); self && event)
                self->dropOnCurrentDate(*event);
        };
        new ui::DropTarget(edge, std::move(c));
        (direction < 0 ? previousEdge_ : nextEdge_) = edge;
    }

    deleteTarget_ = new CalendarDragDeleteTarget(QStringLiteral("day-drag-delete"), body_);
    ui::DropTarget::Config d;
    d.willAccept = [self](const ui::DragData &data, QPointF) {
        const auto event = month_drag::droppedEvent(data);
        return self && event && self->ownsDrag(*event);
    };
    d.onAccept = [self](const ui::DragData &data, QPointF) {
        const auto event = month_drag::droppedEvent(data);
        // A drop already under way wins, so one drag can't both move and delete its event.
        if (!self || !event || self->drag_->dropping())
            return;
        self->drag_->setDropping(true);
        self->stopEdgeSwitch();
        // The deletion runs detached and may outlast the screen, hence the check of self inside
        // the callback.
        runDetached(actionsOf(self, self->inputs_.decorations, [self] {
                        if (self)
                            self->startPainting();
                    }).deleteEvent(*event));
    };
    new ui::DropTarget(deleteTarget_, std::move(d));
}

// Places and shows the controls to suit the running drag. bodyCreated makes all three together, so
// testing one edge is enough to know they exist.
void DayCalendarScreen::layoutDragControls()
{
    if (!body_ || !previousEdge_)
        return;
    const std::optional<CalendarEvent> &dragged = drag_->event();
    // Edges turn pages, so they stay hidden in the continuous modes, even during a drag.
    const bool edges = dragged && isPagedDayDisplayMode(mode());
    const bool deletable = dragged && MirvoContext::mirvoEvents(this)->canDelete(*dragged);
    const QSize size = body_->size();
    previousEdge_->placeIn(size);
    nextEdge_->placeIn(size);
    deleteTarget_->placeIn(size);
    for (CalendarDragEdgeIndicator *edge : {previousEdge_, nextEdge_}) {
        edge->setVisible(edges);
        if (edges)
            edge->raise();
    }
    // Raised after the edges, so the delete target stays on top where they overlap.
    deleteTarget_->setVisible(deletable);
    if (deletable)
        deleteTarget_->raise();
}

bool DayCalendarScreen::ownsDrag(const CalendarEvent &event) const { return drag_->holds(event); }

// The common end of the drops on dates and minutes. It ignores an event that this screen's drag
// doesn't hold, and any second drop of the same drag.
void DayCalendarScreen::dropEvent(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute)
{
    if (drag_->dropping() || !ownsDrag(event))
        return;
    // Marked before the check for an unchanged start, so putting a card back also counts as a
    // handled drop.
    drag_->setDropping(true);
    stopEdgeSwitch();
    const QString zone = MirvoContext::repo(this).workspace().settings().timezone();
    // Put back where it was: nothing to do. The desktop's hub decides itself.
    if (!DesktopPanelRoute::isDesktopHost(this) && CalendarScreenDrag::ontoItsOwnStart(event, target, minute, zone))
        return;
    // A drag without a recorded origin counts as coming from the event's start date in the
    // workspace's time zone.
    const CivilDate origin = drag_->origin().value_or(CalendarScreenDrag::startOf(event, zone).date);
    DayEventActions::DropOptions options;
    options.minute = minute;
    options.dropPosition = drag_->position().value();
    const QPointer<DayCalendarScreen> self(this);
    Task<> dropping = actionsOf(this, inputs_.decorations, [self] {
                          if (self)
                              self->startPainting();
                      }).drop(event, origin, target, drag_->identity(), options);
    runDetached(std::move(dropping));
}

// Drops on the selected date. Only the block timeline gives a minute, and only for a timed event
// with a known pointer position; otherwise the minute stays empty.
void DayCalendarScreen::dropOnCurrentDate(const CalendarEvent &event)
{
    const CivilDate selected = inputs_.controller->selectedDate();
    std::optional<int> minute;
    if (mode() == DayDisplayMode::timelineBlocks && !event.allDay() && drag_->position().value())
        minute = dropController_->minuteAt(selected, *drag_->position().value() - grabOffset());
    dropEvent(event, selected, minute);
}

// Turns the page once on entry and then once a second while the card stays. A repeated call for
// the same direction only confirms the target, since shifting again would race through the days.
bool DayCalendarScreen::edgeEntered(const CalendarEvent &event, int direction)
{
    if (!ownsDrag(event))
        return false;
    if (edgeTimer_.isActive() && edgeDirection_ == direction)
        return true;
    // Has to come before the new direction is stored, because it clears the old one.
    stopEdgeSwitch();
    edgeDirection_ = direction;
    shift(direction);
    edgeTimer_.start(1000, [this] { edgeTick(); });
    return true;
}

void DayCalendarScreen::edgeTick()
{
    // Armed again before the shift, so that a stopEdgeSwitch reached from within the shift cancels
    // this timer too. When the condition below fails, the ticks go on without turning pages until
    // something stops them.
    edgeTimer_.start(1000, [this] { edgeTick(); });
    if (isMounted(this) && drag_->event() && !drag_->dropping() && edgeDirection_)
        shift(*edgeDirection_);
}

// Harmless when no edge is active, so every path that ends a hover or a drag can call it.
void DayCalendarScreen::stopEdgeSwitch()
{
    edgeTimer_.stop();
    edgeDirection_.reset();
}
