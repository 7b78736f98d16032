#pragma once

#include "shared/models/mirvo_calendar.h"
#include "shared/models/shared_json.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json_fwd.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

class MirvoEventService;

// A preset of a new event: title, place, times of day, reminders, colour and calendar.
struct EventCreationTemplate {
    QString id;
    QString title;
    QString location;
    // Hours 0..23, minutes 0..59 when read from a document.
    int startHour = 9;
    int startMinute = 0;
    int endHour = 10;
    int endMinute = 0;
    // Minutes before the start.
    QList<qint64> reminders;
    // None: the default calendar.
    std::optional<QString> calendarId;
    // A fixed ARGB colour.
    std::optional<qint64> color;
    // A named colour of the palette, looked up by resolveColor.
    std::optional<QString> colorId;
    // A custom colour of the shared palette (EventCreationColorService).
    std::optional<QString> customColorId;
    // Position key; every template write renumbers the list.
    int order = 0;
    // What the account last sent for this template ("alerts", "calendarTarget",
    // "colorHex"), so that it goes back unchanged; null: none.
    SharedJson syncFields;

    // FormatError "Invalid template startHour" (startMinute, endHour, endMinute)
    // for a time that is not an integer in range; TypeError for a value of the
    // wrong kind. "alerts" are seconds before the start (zero or negative).
    static EventCreationTemplate fromJson(const Json &object, int fallbackOrder = 0);
    Json toJson() const;
    // One-hour templates at the given times of day, a 15-minute reminder each.
    static QList<EventCreationTemplate> fromTimeShortcuts(const QList<std::pair<int, int>> &shortcuts);

    // The named colour when the table holds it, else the fixed colour, else the
    // account's "#RRGGBB".
    std::optional<qint64> resolveColor(const QList<EventNamedColor> &namedColors) const;
    // The account's "colorHex" as an opaque colour; none unless "#RRGGBB" or "RRGGBB".
    std::optional<qint64> syncedColor() const;
    // The wall clocks of the start and end on that day; an end before the start
    // lies on the next day.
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
