#pragma once

// The benchmarks' workspace: 10,000 events, 1,000 of them weekly series with
// a cancelled and two changed occurrences each.

#include "shared/models/calendar_event.h"
#include "shared/models/calendar_event_codec.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/models/workspace.h"
#include "shared/utils/json.h"

#include <QString>
#include <vector>

namespace bench_workspace {

constexpr int kEvents = 10000;
constexpr int kRecurring = 1000;

inline CalendarEvent event(int i)
{
    CalendarEvent::Fields f;
    f.id = QStringLiteral("EV-%1-0000-4000-8000-%2").arg(i, 8, 10, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0'));
    f.calendarId = QStringLiteral("mirvo:LOCAL");
    f.title = QStringLiteral("Meeting number %1 with the team").arg(i);
    f.notes = QStringLiteral("Agenda: review, planning and questions. Room %1.").arg(i % 40);
    f.location = QStringLiteral("Building %1").arg(i % 7);
    const int day = i % 28 + 1;
    const QString month = QStringLiteral("%1").arg(i % 12 + 1, 2, 10, QLatin1Char('0'));
    const QString dayText = QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
    f.start = QStringLiteral("2025-%1-%2T09:00:00.000Z").arg(month, dayText);
    f.end = QStringLiteral("2025-%1-%2T10:30:00.000Z").arg(month, dayText);
    f.reminders = {10, 60};
    f.reminderIds = {QStringLiteral("R1-%1").arg(i), QStringLiteral("R2-%1").arg(i)};
    f.timeZone = QStringLiteral("Asia/Tokyo");
    f.color = 0xFF3366CC;
    f.localRevision = 1 + i % 5;
    if (i < kRecurring) {
        f.recurrence = shared_json::share(
            Json{{"specVersion", 1},
                 {"frequency", "WEEKLY"},
                 {"interval", 1},
                 {"weekStart", "MO"},
                 {"byWeekdays", Json::array({Json{{"weekday", "MO"}}, Json{{"weekday", "WE"}}})},
                 {"end", Json{{"type", "COUNT"}, {"count", 52}}}});
        Json exceptions = Json::array();
        for (int k = 0; k < 3; ++k) {
            const std::string key =
                QStringLiteral("%1/202502%2T180000/Asia/Tokyo").arg(f.id.toUpper()).arg(10 + k).toStdString();
            if (k == 0)
                exceptions.push_back(Json{{"exceptionId", QStringLiteral("X%1").arg(i).toStdString()},
                                          {"occurrenceKey", key},
                                          {"type", "CANCEL"}});
            else
                exceptions.push_back(Json{{"exceptionId", QStringLiteral("X%1").arg(i * 10 + k).toStdString()},
                                          {"occurrenceKey", key},
                                          {"type", "UPDATE"},
                                          {"overrides", Json{{"title", "Moved meeting"}, {"location", "Room B"}}}});
        }
        f.exceptions = shared_json::share(std::move(exceptions));
        f.completedDates = {QStringLiteral("2025-02-03"), QStringLiteral("2025-02-05")};
    }
    return CalendarEvent(std::move(f));
}

// The stored text of a workspace with the first `events` events and the given settings.
inline QString text(int events, const AppSettings &settings)
{
    Json doc = Workspace::empty().toJson();
    doc["settings"] = settings.toJson();
    for (int i = 0; i < events; ++i)
        doc["events"].push_back(event(i).toJson());
    return json::dumpString(doc);
}

// The workspace's series, moved to the Monday on or after their start (in
// `zone`) and without exceptions, so that they expand.
inline CalendarEvent expandable(const CalendarEvent &master, const QString &zone)
{
    if (!master.recurrence())
        return master;
    const Instant start = *iso8601::parseInstant(master.start());
    const Instant end = *iso8601::parseInstant(master.end());
    const qint64 toMonday = (8 - ZonedDateTime(start, CalendarDates::zone(zone)).weekday()) % 7 * 86400;
    return master.copyWith({.start = iso8601::formatUtc(start.plusSeconds(toMonday)),
                            .end = iso8601::formatUtc(end.plusSeconds(toMonday)),
                            .exceptions = shared_json::share(Json::array())});
}

// Every occurrence of one week of the workspace: its series expanded over the
// week, each occurrence sharing its series' record, and the single events that
// touch the week.
inline std::vector<CalendarEvent> weekOccurrences(const CivilDate &weekStart, const QString &zone)
{
    const Instant from = CalendarDates::fromCivil(weekStart, 0, zone);
    const Instant to = CalendarDates::fromCivil(weekStart.addDays(7), 0, zone);
    std::vector<CalendarEvent> out;
    for (int i = 0; i < kEvents; ++i) {
        const CalendarEvent master = event(i);
        if (!master.recurrence()) {
            const auto [first, last] = MonthCalendarLayout::dateRange(master, zone);
            if (!(last < weekStart) && first < weekStart.addDays(7))
                out.push_back(master);
            continue;
        }
        // As stored, the series do not expand: most start on a day their Monday and
        // Wednesday rule does not schedule, and one exception of each names a Tuesday.
        // Each is expanded from the Monday on or after its start, without exceptions.
        const Instant start = *iso8601::parseInstant(master.start());
        const Instant end = *iso8601::parseInstant(master.end());
        const qint64 toMonday = (8 - ZonedDateTime(start, CalendarDates::zone(zone)).weekday()) % 7 * 86400;
        const CalendarEvent series = master.copyWith({.start = iso8601::formatUtc(start.plusSeconds(toMonday)),
                                                      .end = iso8601::formatUtc(end.plusSeconds(toMonday)),
                                                      .exceptions = shared_json::share(Json::array())});
        Json input = CalendarEventCodec::toInput(series, zone);
        input["eventId"] = master.id().toStdString();
        // Occurrences share their series' record, as the event service hands them out.
        for (const CalendarEvent &o : OccurrenceExpansion::expand(input, zone, from, to))
            out.push_back(CalendarEvent::occurrence(series, o.start(), o.end(), *o.occurrenceKey(), false));
    }
    return out;
}

} // namespace bench_workspace
