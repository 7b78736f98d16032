/*
 * Works out the badge number for a moment and the list of coming moments at which to set it again.
 * schedule calls count for each of those moments, so a planned number follows the same rules as a
 * current one. Both read the workspace as it is now and depend on the settings' zone for what
 * "today" means.
 */
#include "shared/services/reminders/badge_service.h"

#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <algorithm>

namespace {

// Collected once per count, so that the loop over the events needs just a set lookup for each.
QSet<QString> visibleCalendars(const Workspace &workspace)
{
    QSet<QString> ids;
    for (const MirvoCalendar &c : workspace.calendars())
        if (c.visible())
            ids.insert(c.id());
    return ids;
}

// An event whose times cannot be read never counts.
bool occursOn(const CalendarEvent &event, const CivilDate &date, const QString &zone)
{
    try {
        return CalendarDates::occursOn(event, date, zone);
    } catch (const MirvoError &) {
        return false;
    }
}

} // namespace

Json BadgeUpdate::toJson() const { return Json{{"at", at.millis()}, {"count", count}}; }

int BadgeService::mode(const Workspace &workspace)
{
    // Clamped while still 64 bits wide, so a huge stored value becomes 3 instead of wrapping when
    // it is narrowed to int.
    const qint64 value = workspace.settings().japan().value<qint64>(QStringLiteral("appIconBadge"));
    return int(std::clamp<qint64>(value, 0, 3));
}

qint64 BadgeService::count(const Workspace &workspace, Instant at, const CompletionTable &completion)
{
    const AppSettings &settings = workspace.settings();
    const QString zone = settings.timezone();
    const ZonedDateTime local(at, CalendarDates::zone(zone));
    const int badge = mode(workspace);
    if (badge == 0)
        return 0;
    if (badge == 1)
        return local.day();

    const QSet<QString> visible = visibleCalendars(workspace);
    const QString day = local.date().toString();
    qint64 n = 0;
    for (const CalendarEvent &event : workspace.events()) {
        if (event.isDeleted() || !visible.contains(event.calendarId()) || !occursOn(event, local.date(), zone))
            continue;
        if (badge == 2) {
            if (settings.useEventsAsTodos()) {
                // An entry in the table outranks the event's own flag even when it lacks this day:
                // an event marked completed whose entry holds only other days still counts.
                const auto entry = completion.constFind(event.id());
                const bool done = entry != completion.constEnd() ? entry->contains(day) : event.completed();
                if (done)
                    continue;
            }
            ++n;
            continue;
        }
        // Only mode 3 gets here. An all-day event has no end to wait for, so it counts for the
        // whole day.
        if (event.allDay()) {
            ++n;
            continue;
        }
        // The comparison is strict: an event ending at 10:00 no longer counts at 10:00. One whose
        // end cannot be read is left out.
        const auto end = iso8601::parseInstant(event.end());
        if (end && *end > at)
            ++n;
    }
    return n;
}

std::vector<BadgeUpdate> BadgeService::schedule(const Workspace &workspace, Instant now,
                                                const CompletionTable &completion)
{
    const int badge = mode(workspace);
    if (badge == 0)
        return {};
    const QString zone = workspace.settings().timezone();
    const CivilDate today = ZonedDateTime(now, CalendarDates::zone(zone)).date();
    // Built from the calendar date rather than by adding 24 hours, so it stays right on days that
    // a clock change makes shorter or longer.
    const Instant nextMidnight = CalendarDates::fromCivil(today.addDays(1), 0, zone);

    std::vector<BadgeUpdate> updates;
    for (int i = 1; i <= 7; ++i) {
        const Instant midnight = CalendarDates::fromCivil(today.addDays(i), 0, zone);
        updates.push_back({midnight, count(workspace, midnight, completion)});
    }

    if (badge == 3) {
        const QSet<QString> visible = visibleCalendars(workspace);
        std::vector<Instant> ends;
        for (const CalendarEvent &event : workspace.events()) {
            if (event.isDeleted() || event.allDay() || !visible.contains(event.calendarId()) ||
                !occursOn(event, today, zone))
                continue;
            // An end exactly at midnight needs no update of its own, because the midnight update
            // already counts without that event.
            const auto end = iso8601::parseInstant(event.end());
            if (end && *end > now && *end < nextMidnight)
                ends.push_back(*end);
        }
        // Sorting must come first: unique removes only neighbouring duplicates, and the cut to
        // maxEndUpdates has to keep the earliest ends.
        std::sort(ends.begin(), ends.end());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
        if (ends.size() > std::size_t(maxEndUpdates))
            ends.resize(maxEndUpdates);
        for (const Instant end : ends) {
            // An end at 23:59:59 would give 00:00:01 of the next day, so it is dropped in favour
            // of the midnight update. The count is taken at the end itself, where the strict
            // comparison in count already leaves the ended event out.
            const Instant at = end.plusSeconds(2);
            if (at < nextMidnight)
                updates.push_back({at, count(workspace, end, completion)});
        }
    }
    // The ends were appended after the midnights although they fall before the first of them.
    std::stable_sort(updates.begin(), updates.end(),
                     [](const BadgeUpdate &a, const BadgeUpdate &b) { return a.at < b.at; });
    return updates;
}
