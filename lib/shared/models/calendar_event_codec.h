#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/json_fwd.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>

// Converts between CalendarEvent and the event input map: the plain map in which
// events travel to the sync engine, sit in account records, and are compared and
// patched by editors and the recurrence engine. The map is a Json object (ordered,
// like the documents), keys in the order toInput writes them:
//   calendarId (without "mirvo:"), title, notes|null, location|null, color "#RRGGBB"|null,
//   allDay, then start/end endpoint objects (timed) or startDate/endDateExclusive/timeZone
//   (all-day), recurrence|null, exceptions, reminders [{reminderId, minutesBefore}], attachments.
// fromInput also needs "eventId", which toInput leaves to the caller.
class CalendarEventCodec {
public:
    CalendarEventCodec() = delete;

    // `defaultZone` is the settings zone, used when the event has none. FormatError
    // for an endpoint that does not parse or a zone the database does not know.
    static Json toInput(const CalendarEvent &event, const QString &defaultZone,
                        const std::optional<QString> &calendarId = std::nullopt);

    // TypeError for a missing id, start, end or zone, or a malformed endpoint or reminder.
    // Completion marks and the revision come only from the arguments.
    static CalendarEvent fromInput(const Json &input, const QSet<QString> &completedDates = {},
                                   std::optional<qint64> localRevision = std::nullopt);

    // {"instant": whole-second UTC text, "localDateTime": "yyyy-MM-ddTHH:mm:ss" in the zone, "timeZone"}.
    static Json endpoint(QStringView dateTimeText, const QString &zone);

    // The exception map reduced to exceptionId, occurrenceKey, type and overrides
    // (and, inside overrides, to the eight override keys and the endpoint keys).
    static Json exceptionInput(const Json &exception);

    // Whether two rules (nullptr for none) describe the same recurrence; keys that do
    // not shape the rule, defaults, list order and repeats do not count.
    static bool sameRecurrence(const Json *a, const Json *b);

    // A new upper-case version-4 UUID.
    static QString newId();

    // "#RRGGBB" of the low 24 bits.
    static QString colorText(qint64 argb);
    // The opaque ARGB colour of a "#RRGGBB" (or "#AARRGGBB") text; none when it is not hexadecimal.
    static std::optional<qint64> parseColorText(QStringView text);
};
