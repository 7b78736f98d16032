#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/instant.h"

#include <QString>
#include <vector>

class MirvoEventService;

// One reminder that should be pending with the platform.
struct PlannedEventReminder {
    Instant at;
    qint64 minutesBefore = 0;
    // The occurrence (or single event) as the range query returned it.
    CalendarEvent event;
};

// Which reminders of the current source fall due from now to three calendar
// months ahead. Pure: reads the event service, calls nothing on the platform.
class EventReminderPlan {
public:
    EventReminderPlan() = delete;

    // At most `limit` reminders with now < at <= horizon, earliest first.
    static std::vector<PlannedEventReminder> build(const MirvoEventService &service, int limit, Instant now);

    // The instant the reminder `minutes` before the event fires. All-day events
    // start at 00:00 of their date in their own zone, else in `zoneName`.
    // FormatError for a start that does not parse.
    static Instant reminderTime(const CalendarEvent &event, qint64 minutes, const QString &zoneName);

    // How far ahead reminders are planned: the same wall time three calendar
    // months later in the zone (the day clamped to the month's length).
    static Instant horizon(Instant now, const QString &zoneName);
};
