/*
 * Turns the events of the service into a sorted, capped list of reminder instants. build() finds
 * the longest reminder offset, queries a range widened by it, and passes each occurrence's offsets
 * through reminderTime(). What falls after `now` and no later than horizon() is kept, then sorted
 * and cut to the limit. The user's time zone from the settings is used for the horizon and as
 * fallback for all-day events without a zone.
 */
#include "shared/services/event_reminder_plan.h"

#include "shared/services/mirvo_event_service.h"
#include "shared/services/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"

#include <algorithm>

namespace {

constexpr qint64 kMicrosPerMinute = 60LL * 1000 * 1000;
constexpr qint64 kMicrosPerDay = 24LL * 60 * kMicrosPerMinute;

} // namespace

Instant EventReminderPlan::reminderTime(const CalendarEvent &event, qint64 minutes, const QString &zoneName)
{
    Instant start;
    if (event.allDay()) {
        const auto parts = iso8601::parse(event.start());
        if (!parts)
            throw FormatError(QStringLiteral("Invalid event start"));
        start = CalendarDates::fromCivil(parts->date, 0, event.timeZone().value_or(zoneName));
    } else {
        const auto instant = iso8601::parseInstant(event.start());
        if (!instant)
            throw FormatError(QStringLiteral("Invalid event start"));
        start = *instant;
    }
    return start.plusMicros(-minutes * kMicrosPerMinute);
}

Instant EventReminderPlan::horizon(Instant now, const QString &zoneName)
{
    const ZonedDateTime local(now, CalendarDates::zone(zoneName));
    // Calendar months, not a fixed number of days: 30 November 09:15:20 gives 28 February
    // 09:15:20, or the 29th in a leap year.
    const CivilDate date = local.date().addMonths(3);
    return CalendarDates::fromCivil(date, local.hour() * 60 + local.minute(), zoneName, local.second());
}

std::vector<PlannedEventReminder> EventReminderPlan::build(const MirvoEventService &service, int limit, Instant now)
{
    if (limit <= 0)
        return {};
    const AppSettings &settings = service.repository().workspace().settings();
    const QString zone = settings.timezone();

    // An event past the horizon can still have a reminder inside it. With an offset of 10080
    // minutes, an event five days after the horizon fires two days before it, so the query must
    // reach further by the longest offset.
    qint64 longest = 0;
    for (const CalendarEvent &master : service.masters())
        for (qint64 m : master.reminders())
            longest = std::max(longest, m);

    const Instant end = horizon(now, zone);
    const std::vector<CalendarEvent> occurrences = service.eventsInRange(
        now.plusMicros(-2 * kMicrosPerDay), end.plusMicros(longest * kMicrosPerMinute + 2 * kMicrosPerDay), true);

    std::vector<PlannedEventReminder> planned;
    for (const CalendarEvent &occurrence : occurrences) {
        if (settings.useEventsAsTodos() && occurrence.completed())
            continue;
        for (qint64 m : occurrence.reminders()) {
            Instant t;
            try {
                t = reminderTime(occurrence, m, zone);
            } catch (const MirvoError &) {
                break; // an unreadable start: none of its reminders can be placed
            }
            // A reminder due exactly now is left out, one exactly at the horizon is kept. The
            // queried range is wider than this window, so this test decides.
            if (now < t && t <= end)
                planned.push_back({t, m, occurrence});
        }
    }
    // Sorting has to come before the cut, or the limit could drop the earliest reminders. Equal
    // instants keep the service's order.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const PlannedEventReminder &a, const PlannedEventReminder &b) { return a.at < b.at; });
    if (planned.size() > std::size_t(limit))
        planned.erase(planned.begin() + limit, planned.end());
    return planned;
}
