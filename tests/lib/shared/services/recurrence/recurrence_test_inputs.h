/*
 * Builds event series, rules and exceptions as Json values from short texts, so that a test states
 * only what matters to it. Timed and all-day series share the members of baseInput(), then add
 * either zoned start and end endpoints or plain dates with a separate zone. failure() turns an
 * expected error into its message for a plain comparison.
 */
#pragma once

// Series input maps for the recurrence tests, written as the event codec writes them.

#include "shared/models/calendar_event_codec.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QString>
#include <functional>

namespace recurrence_test {

inline Json rule(const char *text) { return Json::parse(text); }

// A rule map with the usual defaults and `patch` merged in.
inline Json ruleWith(const char *frequency, const char *patch = "{}")
{
    Json r = Json::parse(R"({"specVersion":1,"interval":1,"weekStart":"MO","end":{"type":"NEVER"}})");
    // Set before the merge, so a patch may still replace it.
    r["frequency"] = frequency;
    r.merge_patch(Json::parse(patch));
    return r;
}

// The text must parse, since the result is dereferenced without a check.
inline Instant instant(const char *text) { return *iso8601::parseInstant(QString::fromLatin1(text)); }

// The instant of a wall clock "yyyy-MM-ddTHH:mm:ss" in the zone.
inline Instant wallInstant(const QString &local, const QString &zone)
{
    const auto parts = *iso8601::parse(local);
    // The time goes in as minutes of the day plus separate seconds, so 09:30:15 becomes 570 and
    // 15.
    return CalendarDates::fromCivil(parts, parts.hour * 60 + parts.minute, zone, parts.second);
}

inline Json endpointAt(const QString &local, const QString &zone)
{
    // A start of 09:00 in Asia/Tokyo goes in as 00:00 UTC together with the zone.
    return CalendarEventCodec::endpoint(iso8601::formatUtc(wallInstant(local, zone)), zone);
}

inline Json baseInput(const QString &id)
{
    Json in = Json::object();
    in["eventId"] = id.toStdString();
    in["calendarId"] = "LOCAL";
    in["title"] = "Standup";
    in["notes"] = "Room 4";
    in["location"] = nullptr;
    in["color"] = "#112233";
    return in;
}

inline Json timedSeries(const QString &id, const QString &zone, const QString &start, const QString &end,
                        const Json &recurrence, const Json &exceptions = Json::array())
{
    Json in = baseInput(id);
    in["allDay"] = false;
    in["start"] = endpointAt(start, zone);
    in["end"] = endpointAt(end, zone);
    in["recurrence"] = recurrence;
    in["exceptions"] = exceptions;
    in["reminders"] = Json::array({Json{{"reminderId", "R1"}, {"minutesBefore", 10}}});
    in["attachments"] = Json::array();
    return in;
}

inline Json allDaySeries(const QString &id, const QString &zone, const QString &startDate, const QString &endDate,
                         const Json &recurrence, const Json &exceptions = Json::array())
{
    Json in = baseInput(id);
    in["allDay"] = true;
    in["startDate"] = startDate.toStdString();
    // The end is the day after the last one: a single day on 2 March ends on 3 March.
    in["endDateExclusive"] = endDate.toStdString();
    in["timeZone"] = zone.toStdString();
    in["recurrence"] = recurrence;
    in["exceptions"] = exceptions;
    in["reminders"] = Json::array();
    in["attachments"] = Json::array();
    return in;
}

inline Json exception(const char *key, const char *type, Json overrides = nullptr, const char *id = "X1")
{
    Json e = Json::object();
    e["exceptionId"] = id;
    e["occurrenceKey"] = key;
    e["type"] = type;
    // Without overrides the member is left out, not written as null.
    if (!overrides.is_null())
        e["overrides"] = std::move(overrides);
    return e;
}

// The message of the error that `call` raises; "no failure" when it returns.
inline QString failure(const std::function<void()> &call)
{
    // Only MirvoError and types derived from it are caught; other errors pass through to the test.
    try {
        call();
    } catch (const MirvoError &e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

} // namespace recurrence_test
