/*
 * Holds the state of one event drag for a calendar screen and brings its two sources together: the
 * callbacks of the screen's own cards and the drag shared through the month controller. A press is
 * remembered first, a card drag then takes over its pointer and position, and on a desktop host
 * the drag is also published to the controller. The controller's changes come back through
 * sharedDragChanged(), so the order in which values are set matters. Callbacks that may outlive
 * this object reach it through a shared pointer cell that dispose() sets to null.
 */
#include "shared/presentation/calendar/actions/calendar_screen_drag.h"

#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/pointer_router.h"
#include "shared/app/view.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/calendar_dates.h"

namespace {

template <typename F> void callScreenDragHook(const F &hook)
{
    if (hook) {
        const F copy = hook; // the hook may replace its owner
        copy();
    }
}

} // namespace

CalendarScreenDrag::Start CalendarScreenDrag::startOf(const CalendarEvent &event, const QString &zone)
{
    // An all-day start is read from its first ten characters, with no zone applied:
    // "2024-03-10T00:00:00Z" is 10 March everywhere. If they do not parse, the event is read like
    // a timed one.
    if (event.allDay())
        if (const auto date = CivilDate::parse(QStringView(event.start()).left(10)))
            return {*date, std::nullopt, true};
    const ZonedDateTime at = CalendarDates::inZone(event.start(), zone);
    // A start at 14:30:20 gives minute 870 with wholeMinute false.
    return {at.date(), at.hour() * 60 + at.minute(), at.second() == 0 && at.microsecond() == 0};
}

bool CalendarScreenDrag::ontoItsOwnStart(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute,
                                         const QString &zone)
{
    // For a timed event at 09:00, a drop on its date at minute 540 is no move. If it starts at
    // 09:00:30 the same drop goes on, because the start is not exactly that minute.
    const Start start = startOf(event, zone);
    if (start.date != target)
        return false;
    // An all-day event dropped on a minute of its own day goes on.
    return !minute || (!event.allDay() && start.minute == minute && start.wholeMinute);
}

CalendarScreenDrag::CalendarScreenDrag(QWidget *view, QWidget *pressArea, Hooks hooks)
    : view_(view), hooks_(std::move(hooks)), self_(std::make_shared<CalendarScreenDrag *>(this))
{
    // This route captures the object directly, so it must be released in dispose(). The press
    // listener below belongs to the press area and may outlive this, hence its weak pointer.
    pointerRoute_ =
        ui::PointerRouter::instance().addGlobalRoute([this](const ui::PointerEvent &e) { trackPointer(e); });
    auto *pressed = new ui::PointerListener(pressArea);
    const std::weak_ptr<CalendarScreenDrag *> weak = self_;
    pressed->onDown = [weak](const ui::PointerEvent &e) {
        const auto self = weak.lock();
        if (!self || !*self)
            return;
        CalendarScreenDrag &d = **self;
        // Only the first press with the left button alone counts, and only while nothing is
        // dragged; a second pointer cannot replace the one remembered.
        if (!d.pressedPointer_ && !d.dragged_.value() && e.buttons == Qt::LeftButton) {
            d.pressedPointer_ = e.pointer;
            d.pressedPosition_ = e.position;
        }
    };
    DesktopEventDragCancellation::Config cc;
    cc.isActive = [this] { return dragged_.value().has_value() && desktop(); };
    cc.pointerId = [this] { return pointer_; };
    cc.viewId = [this] { return ui::viewIdOf(view_); };
    cc.onCancel = [this] {
        // Set before anything else, so that a release following Escape no longer counts as a drop.
        // The cancel hook still sees the dragged event, since finish() clears it afterwards.
        dropping_ = true;
        pressedPointer_.reset();
        pressedPosition_.reset();
        callScreenDragHook(hooks_.onCancel);
        finish();
    };
    cc.onPositionChanged = [this](QPointF p) {
        MonthCalendarController *c = controller();
        if (!c)
            return;
        // A position the shared drag already has is not written again, which spares its listeners
        // a change without content.
        const auto &shared = c->dragHolder().value();
        if (!shared || shared->offset != p)
            c->updateEventDrag(p);
    };
    cancellation_ = std::make_unique<DesktopEventDragCancellation>(std::move(cc));
}

CalendarScreenDrag::~CalendarScreenDrag() { dispose(); }

// The destructor calls this too, so it may run a second time after the screen has called it. The
// cell is emptied first: from then on card and press callbacks find no object, even while this one
// still exists.
void CalendarScreenDrag::dispose()
{
    *self_ = nullptr;
    if (cancellation_)
        cancellation_->dispose();
    pointerRoute_.reset();
    dragged_.dispose();
    position_.dispose();
    grabOffset_.dispose();
}

bool CalendarScreenDrag::desktop() const { return view_ && DesktopPanelRoute::isDesktopHost(view_); }

MonthCalendarController *CalendarScreenDrag::controller() const
{
    return hooks_.controller ? hooks_.controller() : nullptr;
}

void CalendarScreenDrag::trackPointer(const ui::PointerEvent &event)
{
    if (hooks_.active && !hooks_.active())
        return;
    const bool moved = event.phase == ui::PointerPhase::move;
    // The drag's pointer moves the drag, including its last position on release. Before a drag
    // exists, the pressed pointer's moves update the remembered press, so a drag recognised late
    // starts where the pointer is now.
    if (pointer_ && event.pointer == *pointer_ && (moved || event.phase == ui::PointerPhase::up))
        position_.setValue(event.position);
    else if (pressedPointer_ && event.pointer == *pressedPointer_ && moved)
        pressedPosition_ = event.position;
    // Release or cancel forgets the press only. The drag's values stay until finish(), so a drop
    // can still read them.
    if (pressedPointer_ && event.pointer == *pressedPointer_
        && (event.phase == ui::PointerPhase::up || event.phase == ui::PointerPhase::cancel)) {
        pressedPointer_.reset();
        pressedPosition_.reset();
    }
}

void CalendarScreenDrag::wireCard(DayEventCard::Config &card, const CalendarEvent &event, const CivilDate &day)
{
    // The callbacks outlive the card (its page rebuilt under the drag) and may outlive this.
    const std::weak_ptr<CalendarScreenDrag *> weak = self_;
    const auto with = [weak](auto &&action) {
        if (const auto self = weak.lock(); self && *self)
            action(**self);
    };
    card.onDragStarted = [with, event, day] { with([&](CalendarScreenDrag &d) { d.cardStarted(event, day); }); };
    card.onDragUpdate = [with](QPointF p) { with([&](CalendarScreenDrag &d) { d.cardMoved(p); }); };
    card.onDragEnd = [with] { with([](CalendarScreenDrag &d) { d.finish(); }); };
    card.onDragAnchor = [with](QPointF offset) {
        with([&](CalendarScreenDrag &d) { d.grabOffset_.setValue(offset); });
    };
}

void CalendarScreenDrag::cardStarted(const CalendarEvent &event, const CivilDate &day)
{
    if (!view_)
        return;
    dropping_ = false;
    origin_ = day;
    identity_ = MirvoContext::mirvoEvents(view_)->identity();
    // Empty when no press was remembered; the global route then follows nothing and the position
    // comes from the card's updates alone.
    pointer_ = pressedPointer_;
    position_.setValue(pressedPosition_);
    // Set after the origin, identity and position, so listeners to the event find them ready, and
    // before the controller is told: sharedDragChanged() would otherwise take this drag for a
    // foreign one and reset the grab offset.
    dragged_.setValue(event);
    if (desktop())
        if (MonthCalendarController *c = controller())
            c->startEventDrag(event, day, identity_);
    callScreenDragHook(hooks_.onStarted);
}

void CalendarScreenDrag::cardMoved(QPointF position)
{
    position_.setValue(position);
    if (desktop())
        if (MonthCalendarController *c = controller())
            c->updateEventDrag(position);
}

void CalendarScreenDrag::sharedDragChanged()
{
    if (!view_ || !ui::isMounted(view_) || !desktop())
        return;
    MonthCalendarController *c = controller();
    const std::optional<MonthEventDrag> shared = c ? c->dragHolder().value() : std::nullopt;
    // Tested before the active check, so a hidden screen also lets go of a drag that ended
    // elsewhere.
    if (!shared) {
        finish();
        return;
    }
    if (hooks_.active && !hooks_.active())
        return;
    // Another drag than the one held is a fresh start; moves of the same one only move.
    const std::optional<CalendarEvent> &held = dragged_.value();
    // Another occurrence of the same recurring event is a different drag, as its occurrence key
    // differs.
    const bool same = held && held->isSameRecord(shared->event) && holds(shared->event);
    if (!same) {
        dropping_ = false;
        grabOffset_.setValue(QPointF());
    }
    // A shared drag without an origin date falls back to the event's start date in the stored
    // zone.
    origin_ = shared->originDate ? *shared->originDate
                                 : startOf(shared->event, hooks_.zone ? hooks_.zone() : QString()).date;
    identity_ = shared->identity ? *shared->identity : MirvoContext::mirvoEvents(view_)->identity();
    if (!same)
        dragged_.setValue(shared->event);
    if (shared->offset)
        position_.setValue(*shared->offset);
}

// Ending a shared desktop drag takes two passes. The first only empties the controller's holder;
// its listener calls sharedDragChanged(), which comes back here with the holder empty, and that
// pass runs the hook and clears the values. The finish hook thus runs once for the drag. A touch
// drag goes straight to the second part.
void CalendarScreenDrag::finish()
{
    if (!view_ || !ui::isMounted(view_))
        return;
    MonthCalendarController *c = controller();
    if (dragged_.value() && desktop() && c && c->dragHolder().value()) {
        // The shared drag's listener finishes this one once it is empty.
        c->endEventDrag();
        return;
    }
    callScreenDragHook(hooks_.onFinish);
    pointer_.reset();
    dragged_.setValue(std::nullopt);
    position_.setValue(std::nullopt);
    grabOffset_.setValue(std::nullopt);
    origin_.reset();
    identity_.reset();
}

void CalendarScreenDrag::hidden()
{
    dropping_ = true;
    // The drag's pointer is preferred; a press that has not become a drag yet is cancelled as
    // well.
    const std::optional<int> pointer = pointer_ ? pointer_ : pressedPointer_;
    if (pointer && ui::PointerRouter::instance().isDown(*pointer))
        ui::PointerRouter::instance().cancelPointer(*pointer);
    // Cleared by hand because trackPointer() ignores events while the screen is inactive and would
    // miss the cancel.
    pressedPointer_.reset();
    pressedPosition_.reset();
    const std::weak_ptr<CalendarScreenDrag *> weak = self_;
    // Waiting for the frame lets a screen that is shown again at once keep its drag. By then this
    // object may be gone, so it is looked up afresh.
    ui::FrameScheduler::instance().addPostFrameCallback([weak] {
        const auto self = weak.lock();
        if (!self || !*self)
            return;
        CalendarScreenDrag &d = **self;
        if (d.view_ && ui::isMounted(d.view_) && !(d.hooks_.active && d.hooks_.active()))
            d.finish();
    });
}

bool CalendarScreenDrag::holds(const CalendarEvent &event) const
{
    const std::optional<CalendarEvent> &held = dragged_.value();
    return held && held->id() == event.id() && held->occurrenceKey() == event.occurrenceKey();
}
