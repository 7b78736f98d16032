#pragma once

#include "shared/models/mirvo_calendar.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/utils/calendar_dates.h"

#include <QList>
#include <QString>
#include <optional>

class MirvoEventService;

// A preset of a new event: title, place, times of day, reminders, colour and calendar.
struct EventCreationTemplate {
    QString id;
    QString title;
    QString location;
    // None: the default calendar.
    std::optional<QString> calendarId;
    // Minutes after midnight; the end may pass 1440 (the next day).
    int startMinute = 9 * 60;
    int endMinute = 10 * 60;
    QList<qint64> reminders;
    // A fixed ARGB colour.
    std::optional<qint64> color;
    // A named colour of the palette, looked up by resolveColor.
    std::optional<QString> colorId;
    // A custom colour of the shared palette (EventCreationColorService).
    std::optional<QString> customColorId;

    // The named colour when the table holds it, else the fixed colour.
    std::optional<qint64> resolveColor(const QList<EventNamedColor> &namedColors) const;
    // The wall clocks of the start and end on that day.
    LocalDateTime startOn(const CivilDate &day) const;
    LocalDateTime endOn(const CivilDate &day) const;
};

// The writable calendar a template's event goes to: its own, else the default,
// else the first writable one; none when nothing is writable.
std::optional<MirvoCalendar> eventTemplateCalendar(const MirvoEventService &events,
                                                   const EventCreationTemplate &eventTemplate);

// The colour of the template's custom colour in the loaded palette, else its resolved colour.
std::optional<qint64> eventTemplateCustomColor(const EventCreationTemplate &eventTemplate,
                                               const EventCreationColorService &colors);
