/*
 * Assembles the settings of a card's completion tick from the event's state, the caller's look
 * options and the event service's answer on whether this event may be completed.
 */
#include "shared/presentation/calendar/cards/day_event_checkbox.h"

#include "shared/app/app_scope.h"
#include "shared/services/events/mirvo_event_service.h"

EventCompletionControl::Config dayEventCheckboxConfig(QWidget *context, const CalendarEvent &event,
                                                      std::function<void(bool)> onChanged,
                                                      const DayEventCheckboxOptions &options)
{
    EventCompletionControl::Config config;
    config.completed = event.completed();
    config.square = options.square;
    config.semanticLabel = MirvoContext::strings(context).t(QStringLiteral("ui.day.event.card.complete_event"));
    // When completing is not permitted, onChanged stays unset and the caller's callback is
    // dropped; the completed state is still passed on.
    if (MirvoContext::mirvoEvents(context)->canComplete(event))
        config.onChanged = std::move(onChanged);
    config.color = options.color;
    config.width = options.width;
    config.iconSize = options.iconSize;
    config.iconOffset = options.iconOffset;
    return config;
}
