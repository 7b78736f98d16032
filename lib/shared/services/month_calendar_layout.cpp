#include "shared/services/month_calendar_layout.h"

#include "shared/models/calendar_event.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"

namespace {

CivilDate dateOf(const QString &text)
{
    // The date part of an all-day endpoint; a date-time text is read by its date.
    if (auto parts = iso8601::parse(text))
        return parts->date;
    throw FormatError(QStringLiteral("Invalid date format"));
}

Instant instantOf(const QString &text)
{
    if (auto i = iso8601::parseInstant(text))
        return *i;
    throw FormatError(QStringLiteral("Invalid date format"));
}

} // namespace

std::pair<CivilDate, CivilDate> MonthCalendarLayout::dateRange(const CalendarEvent &event, const QString &zone)
{
    return dateRange(event, CalendarDates::zone(zone));
}

std::pair<CivilDate, CivilDate> MonthCalendarLayout::dateRange(const CalendarEvent &event, const TimeZone &zone)
{
    CivilDate first, last;
    if (event.allDay()) {
        first = dateOf(event.start());
        last = dateOf(event.end()).addDays(-1);
    } else {
        const Instant start = instantOf(event.start());
        const Instant end = instantOf(event.end());
        first = LocalDateTime::fromWallMicros(zone.wallMicrosAt(start)).date;
        const LocalDateTime endLocal = LocalDateTime::fromWallMicros(zone.wallMicrosAt(end));
        last = endLocal.date;
        if (end > start && endLocal.hour == 0 && endLocal.minute == 0 && endLocal.second == 0 &&
            endLocal.microsecond == 0)
            last = last.addDays(-1);
    }
    if (last < first)
        last = first;
    return {first, last};
}

bool MonthCalendarLayout::isCompleted(const CalendarEvent &event, const CivilDate &day, bool accountMode)
{
    return isCompleted(event, day.toString(), accountMode);
}

bool MonthCalendarLayout::isCompleted(const CalendarEvent &event, const QString &d, bool accountMode)
{
    if (accountMode || event.recurrence())
        return event.completedDates().contains(d);
    if (event.incompleteDates().contains(d))
        return false;
    if (event.completedDates().contains(d))
        return true;
    return event.completed();
}
