#pragma once

// Helpers shared by the recurrence edit planners.

#include "shared/models/calendar_event.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/utils/json_fwd.h"

#include <QString>

namespace recurrence_plan {

// The codec's input of the event in the settings zone, with "eventId" when asked.
Json inputOf(const CalendarEvent &event, const QString &zone, bool withId);
// The wall-clock start of an input: its start date at midnight, or its start's local time.
WallSeconds startOf(const Json &input);
// A deep copy through JSON text.
Json deepCopy(const Json &value);
// A new upper-case id.
QString newId();
// The exception's "occurrenceKey" (empty when it has none).
QString keyText(const Json &exception);
// A copy of the exception keyed to the series `id` moved by `days`: same day
// relative to the series, and the new start's time of day and zone.
Json rekeyed(const Json &exception, const QString &id, qint64 days, WallSeconds newStart, bool allDay,
             const QString &zone);
// New reminder ids, and new attachment ids that remember the attachment they came from.
void renewReminderAndAttachmentIds(Json &input);

} // namespace recurrence_plan
