#pragma once

#include "shared/app/value_notifier.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DesktopEventDragCancellation;
class MonthCalendarController;
namespace ui {
class PointerListener;
struct PointerEvent;
} // namespace ui

// The event drag a calendar screen (the day's, the week's) follows: a drag of
// one of its own cards or, on a desktop host, another view's drag shared
// through the month controller. It remembers the last primary press on the
// screen, so a drag that begins after the press starts from there; a global
// route keeps the drag's pointer position while the drag source says nothing;
// a desktop drag is shared through the controller and ended there first; and
// Escape abandons a desktop drag. Which drops it takes, its edges and its
// delete target stay the screen's.
class CalendarScreenDrag {
public:
    // Where an event starts: an all-day one's civil date; a timed one's date
    // and minute in a zone, and whether that start has no seconds.
    struct Start {
        CivilDate date;
        std::optional<int> minute;
        bool wholeMinute = true;
    };
    static Start startOf(const CalendarEvent &event, const QString &zone);
    // On a touch host a drop on the event's own start is no move: its day
    // without a minute, or for a timed event the same whole minute.
    static bool ontoItsOwnStart(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute,
                                const QString &zone);

    struct Hooks {
        // The surface shows the screen (a hidden one ignores shared drags and pointers).
        std::function<bool()> active;
        std::function<MonthCalendarController *()> controller;
        // The stored time zone: where a shared timed event's start date is read.
        std::function<QString()> zone;
        // A card drag began (the drag values are set).
        std::function<void()> onStarted;
        // The drag ends here: before its values are cleared.
        std::function<void()> onFinish;
        // Escape abandoned it, before it finishes.
        std::function<void()> onCancel;
    };

    // `view` is the screen; its presses are remembered on `pressArea`.
    CalendarScreenDrag(QWidget *view, QWidget *pressArea, Hooks hooks);
    ~CalendarScreenDrag();
    CalendarScreenDrag(const CalendarScreenDrag &) = delete;
    CalendarScreenDrag &operator=(const CalendarScreenDrag &) = delete;

    // The running drag's event, its pointer and where the card is held from
    // its top left (a card of the screen's reports it; a shared drag has zero).
    ui::ValueNotifier<std::optional<CalendarEvent>> &dragged() { return dragged_; }
    ui::ValueNotifier<std::optional<QPointF>> &position() { return position_; }
    ui::ValueNotifier<std::optional<QPointF>> &grabOffset() { return grabOffset_; }
    const std::optional<CalendarEvent> &event() const { return dragged_.value(); }
    // The date it was picked up from and the data identity it began under.
    const std::optional<CivilDate> &origin() const { return origin_; }
    const std::optional<QString> &identity() const { return identity_; }
    std::optional<int> pointer() const { return pointer_; }
    // A drop or delete of this drag was accepted (or the screen went): no
    // further drop of it counts. Cleared when another drag begins.
    bool dropping() const { return dropping_; }
    void setDropping(bool dropping) { dropping_ = dropping; }

    // The drag callbacks of a card of the screen.
    void wireCard(DayEventCard::Config &card, const CalendarEvent &event, const CivilDate &day);
    // The controller's shared drag changed (the screen listens to it).
    void sharedDragChanged();
    // Ends the drag: through the controller first when it is shared there.
    void finish();
    // The screen became inactive: no drop counts any more, the pointer is
    // cancelled and, after the frame and still inactive, the drag ends.
    void hidden();
    // The dragged event is that occurrence (same id and occurrence key).
    bool holds(const CalendarEvent &event) const;

    // Ends the route, the key handler and the notifications (the screen goes).
    void dispose();

private:
    void trackPointer(const ui::PointerEvent &event);
    void cardStarted(const CalendarEvent &event, const CivilDate &day);
    void cardMoved(QPointF position);
    bool desktop() const;
    MonthCalendarController *controller() const;

    QPointer<QWidget> view_;
    Hooks hooks_;
    ui::ValueNotifier<std::optional<CalendarEvent>> dragged_;
    ui::ValueNotifier<std::optional<QPointF>> position_;
    ui::ValueNotifier<std::optional<QPointF>> grabOffset_;
    std::optional<CivilDate> origin_;
    std::optional<QString> identity_;
    std::optional<int> pressedPointer_;
    std::optional<QPointF> pressedPosition_;
    std::optional<int> pointer_;
    bool dropping_ = false;
    std::unique_ptr<DesktopEventDragCancellation> cancellation_;
    Subscription pointerRoute_;
    // The screen's card callbacks hold this (it outlives none of them unseen).
    std::shared_ptr<CalendarScreenDrag *> self_;
};
