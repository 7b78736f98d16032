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
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/day/day_screen_rules.h"
#include "shared/presentation/calendar/day/day_timeline.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"

namespace {

bool sameOccurrence(const CalendarEvent &a, const CalendarEvent &b)
{
    return a.id() == b.id() && a.occurrenceKey() == b.occurrenceKey();
}

struct EventStart {
    CivilDate date;
    int minute = 0;
    bool wholeMinute = true;
};

// An all-day start as a civil date, a timed one in the display zone.
EventStart startOf(const CalendarEvent &event, const QString &zone)
{
    if (event.allDay()) {
        if (const auto date = CivilDate::parse(QStringView(event.start()).left(10)))
            return {*date};
    }
    const ZonedDateTime at = CalendarDates::inZone(event.start(), zone);
    return {at.date(), at.hour() * 60 + at.minute(), at.second() == 0 && at.microsecond() == 0};
}

DayEventActions actionsOf(DayCalendarScreen *screen, MonthCalendarDecorationStore *decorations,
                          std::function<void()> startPainting)
{
    return DayEventActions(screen, decorations, std::move(startPainting));
}

} // namespace

void DayCalendarScreen::setUpDragging()
{
    pointerRoute_ = ui::PointerRouter::instance().addGlobalRoute([this](const ui::PointerEvent &e) { trackDragPointer(e); });
    pressListener_ = new ui::PointerListener(this);
    pressListener_->onDown = [this](const ui::PointerEvent &e) {
        if (!pressedPointer_ && !dragged_.value() && e.buttons == Qt::LeftButton) {
            pressedPointer_ = e.pointer;
            pressedPosition_ = e.position;
        }
    };
    DesktopEventDragCancellation::Config cc;
    cc.isActive = [this] { return dragged_.value().has_value() && DesktopPanelRoute::isDesktopHost(this); };
    cc.pointerId = [this] { return dragPointer_; };
    cc.viewId = [this] { return ui::viewIdOf(this); };
    cc.onCancel = [this] {
        dropHandled_ = true;
        pressedPointer_.reset();
        pressedPosition_.reset();
        finishEventDrag();
    };
    cc.onPositionChanged = [this](QPointF p) {
        const auto &shared = inputs_.controller->dragHolder().value();
        if (shared && shared->offset != p)
            inputs_.controller->updateEventDrag(p);
    };
    cancellation_ = std::make_unique<DesktopEventDragCancellation>(std::move(cc));
    draggedListener_ = dragged_.listen([this] { layoutDragControls(); });
}

void DayCalendarScreen::tearDownDragging()
{
    if (cancellation_)
        cancellation_->dispose();
    pointerRoute_.reset();
    draggedListener_.reset();
    edgeTimer_.stop();
}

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

    for (int direction : {-1, 1}) {
        auto *edge = new CalendarDragEdgeIndicator(
            direction, direction < 0 ? QStringLiteral("day-drag-previous") : QStringLiteral("day-drag-next"), body_);
        const QPointer<CalendarDragEdgeIndicator> box(edge);
        ui::DropTarget::Config c;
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
        if (!self || !event || self->dropHandled_)
            return;
        self->dropHandled_ = true;
        self->stopEdgeSwitch();
        runDetached(actionsOf(self, self->inputs_.decorations, [self] {
                        if (self)
                            self->startPainting();
                    }).deleteEvent(*event));
    };
    new ui::DropTarget(deleteTarget_, std::move(d));
}

void DayCalendarScreen::layoutDragControls()
{
    if (!body_ || !previousEdge_)
        return;
    const std::optional<CalendarEvent> &dragged = dragged_.value();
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
    deleteTarget_->setVisible(deletable);
    if (deletable)
        deleteTarget_->raise();
}

void DayCalendarScreen::trackDragPointer(const ui::PointerEvent &event)
{
    if (!active_)
        return;
    const bool moved = event.phase == ui::PointerPhase::move;
    if (dragPointer_ && event.pointer == *dragPointer_ && (moved || event.phase == ui::PointerPhase::up))
        dragPosition_.setValue(event.position);
    if (pressedPointer_ && event.pointer == *pressedPointer_) {
        if (moved) {
            pressedPosition_ = event.position;
        } else if (event.phase == ui::PointerPhase::up || event.phase == ui::PointerPhase::cancel) {
            pressedPointer_.reset();
            pressedPosition_.reset();
        }
    }
}

void DayCalendarScreen::wireCardDrag(DayEventCard::Config &card, const CalendarEvent &event, const CivilDate &day)
{
    // The callbacks outlive the card (a page rebuilt under the drag): they hold the screen only.
    const QPointer<DayCalendarScreen> self(this);
    card.onDragStarted = [self, event, day] {
        if (self)
            self->cardDragStarted(event, day);
    };
    card.onDragUpdate = [self](QPointF p) {
        if (self)
            self->cardDragMoved(p);
    };
    card.onDragEnd = [self] {
        if (self)
            self->finishEventDrag();
    };
    card.onDragAnchor = [self](QPointF offset) {
        if (self)
            self->grabOffset_ = offset;
    };
}

void DayCalendarScreen::cardDragStarted(const CalendarEvent &event, const CivilDate &day)
{
    dropHandled_ = false;
    dragOrigin_ = day;
    const QString identity = MirvoContext::mirvoEvents(this)->identity();
    dragIdentity_ = identity;
    dragPointer_ = pressedPointer_;
    dragPosition_.setValue(pressedPosition_);
    dragged_.setValue(event);
    if (DesktopPanelRoute::isDesktopHost(this))
        inputs_.controller->startEventDrag(event, day, identity);
}

void DayCalendarScreen::cardDragMoved(QPointF position)
{
    dragPosition_.setValue(position);
    if (DesktopPanelRoute::isDesktopHost(this))
        inputs_.controller->updateEventDrag(position);
}

void DayCalendarScreen::sharedDragChanged()
{
    if (!DesktopPanelRoute::isDesktopHost(this))
        return;
    const std::optional<MonthEventDrag> shared = inputs_.controller->dragHolder().value();
    if (!shared) {
        finishEventDrag();
        return;
    }
    if (!active_)
        return;
    const std::optional<CalendarEvent> &dragged = dragged_.value();
    if (!dragged || !sameOccurrence(*dragged, shared->event)) {
        dropHandled_ = false;
        grabOffset_ = QPointF();
    }
    const QString zone = MirvoContext::repo(this).workspace().settings().timezone();
    dragOrigin_ = shared->originDate ? *shared->originDate : startOf(shared->event, zone).date;
    dragIdentity_ = shared->identity ? *shared->identity : MirvoContext::mirvoEvents(this)->identity();
    dragged_.setValue(shared->event);
    if (shared->offset)
        dragPosition_.setValue(*shared->offset);
}

void DayCalendarScreen::finishEventDrag()
{
    if (!isMounted(this))
        return;
    if (dragged_.value() && DesktopPanelRoute::isDesktopHost(this) && inputs_.controller->dragHolder().value()) {
        // The shared drag's listener finishes this one once it is empty.
        inputs_.controller->endEventDrag();
        return;
    }
    stopEdgeSwitch();
    dragPointer_.reset();
    dragged_.setValue(std::nullopt);
    dragPosition_.setValue(std::nullopt);
    dragOrigin_.reset();
    dragIdentity_.reset();
}

void DayCalendarScreen::hiddenWhileDragging()
{
    if (dragged_.value())
        dropHandled_ = true;
    const std::optional<int> pointer = dragPointer_ ? dragPointer_ : pressedPointer_;
    if (pointer && ui::PointerRouter::instance().isDown(*pointer))
        ui::PointerRouter::instance().cancelPointer(*pointer);
    pressedPointer_.reset();
    pressedPosition_.reset();
    const QPointer<DayCalendarScreen> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (self && isMounted(self) && !self->active_)
            self->finishEventDrag();
    });
}

bool DayCalendarScreen::ownsDrag(const CalendarEvent &event) const
{
    const std::optional<CalendarEvent> &dragged = dragged_.value();
    return dragged && sameOccurrence(*dragged, event);
}

void DayCalendarScreen::dropEvent(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute)
{
    if (dropHandled_ || !ownsDrag(event))
        return;
    dropHandled_ = true;
    stopEdgeSwitch();
    const QString zone = MirvoContext::repo(this).workspace().settings().timezone();
    const EventStart start = startOf(event, zone);
    if (!DesktopPanelRoute::isDesktopHost(this) && start.date == target) {
        // Put back where it was: nothing to do. The desktop's hub decides itself.
        if (!minute)
            return;
        if (!event.allDay() && start.minute == *minute && start.wholeMinute)
            return;
    }
    const CivilDate origin = dragOrigin_ ? *dragOrigin_ : start.date;
    DayEventActions::DropOptions options;
    options.minute = minute;
    options.dropPosition = dragPosition_.value();
    const QPointer<DayCalendarScreen> self(this);
    Task<> dropping = actionsOf(this, inputs_.decorations, [self] {
                          if (self)
                              self->startPainting();
                      }).drop(event, origin, target, dragIdentity_, options);
    runDetached(std::move(dropping));
}

void DayCalendarScreen::dropOnCurrentDate(const CalendarEvent &event)
{
    const CivilDate selected = inputs_.controller->selectedDate();
    std::optional<int> minute;
    if (mode() == DayDisplayMode::timelineBlocks && !event.allDay() && dragPosition_.value())
        minute = dropController_->minuteAt(selected, *dragPosition_.value() - grabOffset_);
    dropEvent(event, selected, minute);
}

bool DayCalendarScreen::edgeEntered(const CalendarEvent &event, int direction)
{
    if (!ownsDrag(event))
        return false;
    if (edgeTimer_.isActive() && edgeDirection_ == direction)
        return true;
    stopEdgeSwitch();
    edgeDirection_ = direction;
    shift(direction);
    edgeTimer_.start(1000, [this] { edgeTick(); });
    return true;
}

void DayCalendarScreen::edgeTick()
{
    edgeTimer_.start(1000, [this] { edgeTick(); });
    if (isMounted(this) && dragged_.value() && !dropHandled_ && edgeDirection_)
        shift(*edgeDirection_);
}

void DayCalendarScreen::stopEdgeSwitch()
{
    edgeTimer_.stop();
    edgeDirection_.reset();
}
