#pragma once

#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/cards/event_completion_control.h"

#include <QColor>
#include <QPointF>
#include <functional>
#include <optional>

// The completion tick of a card: the event's state, announced as "complete
// event", live only while the event may be completed. Its view key is
// "day-event-complete-" and the event key.
struct DayEventCheckboxOptions {
    std::optional<QColor> color;
    QPointF iconOffset;
    double iconSize = 20;
    bool square = false;
    double width = 30;
};

EventCompletionControl::Config dayEventCheckboxConfig(QWidget *context, const CalendarEvent &event,
                                                      std::function<void(bool)> onChanged,
                                                      const DayEventCheckboxOptions &options = {});
