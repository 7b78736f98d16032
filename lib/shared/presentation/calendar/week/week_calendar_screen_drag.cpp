// The week screen's event drags: its own cards and, on the desktop, drags of
// the other calendar views shared through the controller; the pointer that
// carries them, the week switch at the page area's left and right edges, the
// delete target, Escape, the drops of the timeline and the agenda panels, and
// the pinned preview that holds a dropped card where it was let go until its
// question is answered.

#include "shared/presentation/calendar/week/week_calendar_screen.h"

#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/page_view.h"
#include "shared/app/pointer_router.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/calendar_drag_controls.h"
#include "shared/presentation/calendar/actions/day_event_actions.h"
#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"

#include <cmath>

namespace {

// The page area's edge zones: 24 wide and 120 high, centred on its sides.
constexpr double kWeekEdgeZone = 24;
constexpr double kWeekEdgeHalfHeight = 60;
// Off the zone but this near the side, a running switch goes on.
constexpr double kWeekEdgeKeep = 64;
constexpr qint64 kWeekEdgeRepeatMs = 1000;
constexpr qint64 kWeekEdgeStopMs = 350;

struct WeekEventStart {
    CivilDate date;
    std::optional<int> minute;
};

// An all-day event's civil start date; a timed one's start in the zone.
WeekEventStart weekEventStart(const CalendarEvent &event, const QString &zone)
{
    if (event.allDay())
        if (const auto date = CivilDate::parse(QStringView(event.start()).left(10)))
            return {*date, std::nullopt};
    const ZonedDateTime at = CalendarDates::inZone(event.start(), zone);
    return {at.date(), at.hour() * 60 + at.minute()};
}

} // namespace

bool WeekPinnedDrop::matches(const CalendarEvent &other) const
{
    return event.id() == other.id() && event.occurrenceKey() == other.occurrenceKey();
}

// ---- set-up

void WeekCalendarScreen::setUpDragging()
{
    pointerRoute_ = ui::PointerRouter::instance().addGlobalRoute([this](const ui::PointerEvent &e) { trackDragPointer(e); });
    auto *pressed = new ui::PointerListener(column_);
    pressed->onDown = [this](const ui::PointerEvent &e) {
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
        dropping_ = true;
        pressedPointer_.reset();
        pressedPosition_.reset();
        dropPin();
        finishDrag();
    };
    cc.onPositionChanged = [this](QPointF p) {
        const auto &shared = inputs_.controller->dragHolder().value();
        if (!shared || shared->offset != p)
            inputs_.controller->updateEventDrag(p);
    };
    cancellation_ = std::make_unique<DesktopEventDragCancellation>(std::move(cc));
    positionListener_ = dragPosition_.listen([this] { updateDragHover(); });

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

void WeekCalendarScreen::tearDownDragging()
{
    if (cancellation_)
        cancellation_->dispose();
    pointerRoute_.reset();
    positionListener_.reset();
    sharedDragListener_.reset();
    stopEdgeSwitch();
    pinned_.reset();
}

DayEventActions WeekCalendarScreen::actions()
{
    const QPointer<WeekCalendarScreen> self(this);
    return DayEventActions(this, decorations_, [self] {
        if (self)
            self->startPainting();
    });
}

// ---- the pointer

void WeekCalendarScreen::trackDragPointer(const ui::PointerEvent &event)
{
    if (!active_)
        return;
    const bool moved = event.phase == ui::PointerPhase::move;
    if (dragPointer_ && event.pointer == *dragPointer_ && (moved || event.phase == ui::PointerPhase::up))
        dragPosition_.setValue(event.position);
    else if (pressedPointer_ && event.pointer == *pressedPointer_ && moved)
        pressedPosition_ = event.position;
    if (pressedPointer_ && event.pointer == *pressedPointer_ &&
        (event.phase == ui::PointerPhase::up || event.phase == ui::PointerPhase::cancel)) {
        pressedPointer_.reset();
        pressedPosition_.reset();
    }
}

void WeekCalendarScreen::wireCardDrag(DayEventCard::Config &card, const CalendarEvent &event, const CivilDate &day)
{
    // The callbacks outlive the card (a week turned under the drag): they hold the screen only.
    const QPointer<WeekCalendarScreen> self(this);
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
            self->finishDrag();
    };
    card.onDragAnchor = [self](QPointF offset) {
        if (self)
            self->grabOffset_.setValue(offset);
    };
}

void WeekCalendarScreen::cardDragStarted(const CalendarEvent &event, const CivilDate &day)
{
    dropping_ = false;
    dragOrigin_ = day;
    dragIdentity_ = MirvoContext::mirvoEvents(this)->identity();
    dragPointer_ = pressedPointer_;
    dragPosition_.setValue(pressedPosition_);
    dragged_.setValue(event);
    if (DesktopPanelRoute::isDesktopHost(this))
        inputs_.controller->startEventDrag(event, day, dragIdentity_);
    updateDragHover();
}

void WeekCalendarScreen::cardDragMoved(QPointF position)
{
    dragPosition_.setValue(position);
    if (DesktopPanelRoute::isDesktopHost(this))
        inputs_.controller->updateEventDrag(position);
}

void WeekCalendarScreen::sharedDragChanged()
{
    if (!isMounted(this) || !DesktopPanelRoute::isDesktopHost(this))
        return;
    const std::optional<MonthEventDrag> shared = inputs_.controller->dragHolder().value();
    if (!shared) {
        finishDrag();
        return;
    }
    if (!active_)
        return;
    const std::optional<CalendarEvent> &dragged = dragged_.value();
    // Another drag than the one held: a fresh start. Moves of the same one only move.
    const bool same = dragged && dragged->isSameRecord(shared->event);
    if (!same) {
        dropping_ = false;
        grabOffset_.setValue(QPointF());
    }
    dragOrigin_ = shared->originDate ? *shared->originDate
                                     : weekEventStart(shared->event, storedSettings().timezone()).date;
    dragIdentity_ = shared->identity ? *shared->identity : MirvoContext::mirvoEvents(this)->identity();
    if (!same)
        dragged_.setValue(shared->event);
    if (shared->offset)
        dragPosition_.setValue(*shared->offset);
}

void WeekCalendarScreen::finishDrag()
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
    grabOffset_.setValue(std::nullopt);
    dragShift_.setValue(QPointF());
    dragOrigin_.reset();
    dragIdentity_.reset();
}

void WeekCalendarScreen::hiddenWhileDragging()
{
    dropping_ = true;
    const std::optional<int> pointer = dragPointer_ ? dragPointer_ : pressedPointer_;
    if (pointer && ui::PointerRouter::instance().isDown(*pointer))
        ui::PointerRouter::instance().cancelPointer(*pointer);
    pressedPointer_.reset();
    pressedPosition_.reset();
    dropPin();
    const QPointer<WeekCalendarScreen> self(this);
    ui::FrameScheduler::instance().addPostFrameCallback([self] {
        if (self && isMounted(self) && !self->active_)
            self->finishDrag();
    });
}

bool WeekCalendarScreen::ownsDrag(const CalendarEvent &event) const
{
    const std::optional<CalendarEvent> &dragged = dragged_.value();
    return dragged && dragIdentity_ == MirvoContext::mirvoEvents(const_cast<WeekCalendarScreen *>(this))->identity() &&
           dragged->id() == event.id() && dragged->occurrenceKey() == event.occurrenceKey();
}

// ---- the edges

std::optional<QRectF> WeekCalendarScreen::viewportRect() const
{
    if (!pageArea_ || !pageArea_->isVisible() || pageArea_->size().isEmpty())
        return std::nullopt;
    return QRectF(QPointF(pageArea_->mapTo(pageArea_->window(), QPoint(0, 0))), QSizeF(pageArea_->size()));
}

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

void WeekCalendarScreen::updateDragHover()
{
    const std::optional<QPointF> &position = dragPosition_.value();
    const std::optional<int> edge = position && dragged_.value() ? edgeAt(*position) : std::nullopt;
    if (previousEdge_) {
        previousEdge_->setHovered(edge == -1);
        nextEdge_->setHovered(edge == 1);
    }
    if (!isMounted(this) || !dragged_.value() || !position || dropping_) {
        stopEdgeSwitch();
        return;
    }
    if (edge) {
        edgeStop_.stop();
        if (edge == currentEdge_ && edgeRepeat_.isActive())
            return;
        stopEdgeSwitch();
        currentEdge_ = edge;
        shift(*edge);
        edgeRepeat_.start(kWeekEdgeRepeatMs, [this] { edgeTick(); });
        return;
    }
    if (!edgeRepeat_.isActive())
        return;
    const std::optional<QRectF> v = viewportRect();
    const bool near = v && v->contains(*position) &&
                      (position->x() < v->left() + kWeekEdgeKeep || position->x() > v->right() - kWeekEdgeKeep);
    if (!near && !edgeStop_.isActive())
        edgeStop_.start(kWeekEdgeStopMs, [this] { stopEdgeSwitch(); });
}

void WeekCalendarScreen::edgeTick()
{
    // Periodic: each tick arms the next.
    edgeRepeat_.start(kWeekEdgeRepeatMs, [this] { edgeTick(); });
    if (isMounted(this) && isVisible() && dragged_.value() && !dropping_ && currentEdge_)
        shift(*currentEdge_);
}

void WeekCalendarScreen::stopEdgeSwitch()
{
    edgeRepeat_.stop();
    edgeStop_.stop();
    currentEdge_.reset();
}

void WeekCalendarScreen::layoutDragControls()
{
    if (!previousEdge_)
        return;
    const std::optional<CalendarEvent> &dragged = dragged_.value();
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
    if (dropping_ || !ownsDrag(event))
        return;
    dropping_ = true;
    stopEdgeSwitch();
    const CivilDate origin = dragOrigin_.value_or(target);
    if (!DesktopPanelRoute::isDesktopHost(this)) {
        // Put back where it was: nothing to do. An all-day event on a minute of its day goes on.
        const WeekEventStart start = weekEventStart(event, storedSettings().timezone());
        if (start.date == target && (!minute || (!event.allDay() && start.minute == minute)))
            return;
    }
    DayEventActions::DropOptions options;
    options.minute = minute;
    options.dropPosition = dragPosition_.value();
    const std::optional<QString> identity = dragIdentity_;
    const DayEventActions hub = actions();
    runDetached(withPinnedGridDrop(event, origin, [hub, event, origin, target, identity, options] {
        return hub.drop(event, origin, target, identity, options);
    }));
}

void WeekCalendarScreen::deleteDropped(const CalendarEvent &event)
{
    if (dropping_)
        return;
    dropping_ = true;
    stopEdgeSwitch();
    const DayEventActions hub = actions();
    runDetached(withPinnedGridDrop(
        event, dragOrigin_.value_or(inputs_.controller->selectedDate()), [hub, event] { return hub.deleteEvent(event); },
        true));
}

Task<> WeekCalendarScreen::withPinnedGridDrop(CalendarEvent event, CivilDate date, std::function<Task<>()> action,
                                              bool deleting)
{
    const QPointer<WeekCalendarScreen> self(this);
    std::shared_ptr<const WeekPinnedDrop> pin;
    const std::optional<QRectF> viewport = viewportRect();
    const std::optional<QPointF> &p = dragPosition_.value();
    const std::optional<QPointF> &a = grabOffset_.value();
    if (mode() == WeekDisplayMode::grid && viewport && p && a && a->x() > 0 && a->y() > 0) {
        const QPointF s = dragShift_.value();
        const QRectF rect(p->x() - a->x() - viewport->left(), p->y() - a->y() + s.y() - viewport->top(), 2 * a->x(),
                          2 * a->y());
        pin = std::make_shared<const WeekPinnedDrop>(WeekPinnedDrop{event, date, rect, deleting});
        setPinned(pin);
    }
    std::exception_ptr failure;
    try {
        Task<> running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone whether the action did its work or not; a newer pin stays.
    if (self && isMounted(self) && pin && self->pinned_ == pin)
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
    QWidget *card = eventCard(pinned_->event, pinned_->date, DayEventPresentation::timeline, rect.height(), true,
                              pageArea_);
    QWidget *preview = card;
    if (pinned_->deleting) {
        // Still lifted while the deletion asks its questions.
        auto *lifted = new DayEventDragFeedback(rect.size(), card, 0.8,
                                                DayEventDragFeedback::Lift{pinned_->event.allDay() ? 4.0 : 5.0, nullptr},
                                                pageArea_);
        const int margin = lifted->cardRect().left();
        lifted->move((rect.topLeft() - QPointF(margin, margin)).toPoint());
        preview = lifted;
    } else {
        card->setGeometry(rect.toRect());
    }
    preview->setObjectName(QStringLiteral("week-grid-pinned-preview"));
    preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    preview->show();
    // Above the pager, below the mode control and the drag controls.
    preview->raise();
    if (modeButton_)
        modeButton_->raise();
    layoutDragControls();
    pinnedView_ = preview;
}
