/*
 * Keeps the running month bar drags in one table, so the code that runs a drag and the rows it is
 * dropped on share its state by id. A drop first extracts an event from the payload, then checks
 * the travelled distance, then reports the move.
 */
#include "shared/presentation/calendar/cards/month_event_drag.h"

#include "shared/presentation/calendar/cards/day_event_card.h"

#include <QHash>

namespace {

struct DragTable {
    // Ids start at 1, so a payload's default id of 0 matches no entry.
    quint64 next = 1;
    QHash<quint64, MonthDragGesture> gestures;
};

DragTable &table()
{
    static DragTable t;
    return t;
}

} // namespace

namespace month_drag {

quint64 begin(MonthDragGesture gesture)
{
    const quint64 id = table().next++;
    table().gestures.insert(id, std::move(gesture));
    return id;
}

// The pointer leads into the hash, so use it at once and do not keep it across begin or end.
MonthDragGesture *find(quint64 id)
{
    auto it = table().gestures.find(id);
    return it == table().gestures.end() ? nullptr : &*it;
}

void end(quint64 id) { table().gestures.remove(id); }

int running() { return int(table().gestures.size()); }

std::optional<CalendarEvent> droppedEvent(const ui::DragData &data)
{
    if (const MonthBarDrag *bar = data.as<MonthBarDrag>())
        return bar->event;
    if (const DayEventDrag *card = data.as<DayEventDrag>())
        return card->event;
    if (const CalendarEvent *event = data.as<CalendarEvent>())
        return *event;
    return std::nullopt;
}

void acceptDrop(const std::function<void(const CalendarEvent &, const CivilDate &)> &onEventMove,
                const ui::DragData &data, const CivilDate &date)
{
    if (!onEventMove)
        return;
    const std::optional<CalendarEvent> event = droppedEvent(data);
    if (!event)
        return;
    if (const MonthBarDrag *bar = data.as<MonthBarDrag>()) {
        // A distance of 8 is ignored and 8.5 moves. If the entry has already ended, the move still
        // goes through.
        if (MonthDragGesture *gesture = find(bar->dragId)) {
            if (gesture->distance <= moveThreshold)
                return;
            gesture->accepted = true;
        }
    }
    onEventMove(*event, date);
}

} // namespace month_drag
