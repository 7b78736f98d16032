#pragma once

// The drag form keeps QPointer<QWidget> members: QWidget must be complete first.
#include <QWidget>

#include "shared/app/drag_and_drop.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/civil_date.h"

#include <functional>
#include <optional>

// What a month bar's drag carries: the occurrence and the id of its entry in
// the running-drag table (event values have no identity of their own).
struct MonthBarDrag {
    CalendarEvent event;
    quint64 dragId = 0;
};

// One running bar drag, as the drop targets of the month rows see it.
struct MonthDragGesture {
    CalendarEvent event;
    CivilDate origin;
    // The length of the path the pointer travelled since the press.
    double distance = 0;
    // A drop target took it.
    bool accepted = false;
};

// The process-wide table of running bar drags, by drag id. UI thread only.
namespace month_drag {

// A drag that travelled no more than this is no move.
inline constexpr double moveThreshold = 8;

quint64 begin(MonthDragGesture gesture);
MonthDragGesture *find(quint64 id);
void end(quint64 id);
int running();

// The event of a payload a month row takes: a month bar's, a day view card's,
// or an event dragged in from another view.
std::optional<CalendarEvent> droppedEvent(const ui::DragData &data);

// A drop of `data` on `date`: a bar drag that moved 8 or less is ignored; any
// other is marked accepted and handed to `onEventMove`. Nothing without one.
void acceptDrop(const std::function<void(const CalendarEvent &, const CivilDate &)> &onEventMove,
                const ui::DragData &data, const CivilDate &date);

} // namespace month_drag
