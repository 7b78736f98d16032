/*
 * Pure rules for the day view: converting dates to page numbers and back, judging whether a drop
 * changes anything, and building the summary text and filtered list. No state is kept between
 * calls. Page conversion clamps to the supported range, while shifted reports leaving it. The drop
 * rule compares events through dayEventStart, so all-day and timed events are both reduced to a
 * civil day and an optional minute.
 */
#include "shared/presentation/calendar/day/day_screen_rules.h"

#include "shared/services/text/app_strings.h"
#include "shared/utils/calendar_dates.h"

#include <algorithm>

namespace day_pages {

qint64 indexOf(const CivilDate &date)
{
    const CivilDate bounded = std::clamp(date, first, last);
    return bounded.dayNumber() - first.dayNumber();
}

qint64 lastIndex() { return last.dayNumber() - first.dayNumber(); }

CivilDate dateOf(qint64 index) { return CivilDate::fromDayNumber(first.dayNumber() + std::clamp(index, qint64(0), lastIndex())); }

std::optional<CivilDate> shifted(const CivilDate &date, qint64 days)
{
    const CivilDate moved = CalendarDates::addDays(date, days);
    if (moved.year < 1 || moved.year > 9999)
        return std::nullopt;
    return moved;
}

} // namespace day_pages

DayEventStart dayEventStart(const CalendarEvent &event, const QString &zone)
{
    if (event.allDay()) {
        // Parsing just the first ten characters ignores any time part, so no zone can move the
        // day. Unreadable text yields a default CivilDate.
        const auto date = CivilDate::parse(QStringView(event.start()).left(10));
        return {date.value_or(CivilDate{}), std::nullopt, true};
    }
    const ZonedDateTime start = CalendarDates::inZone(event.start(), zone);
    // A 09:30 start gives minute 570; wholeMinute turns false when seconds or milliseconds remain.
    return {start.date(), start.hour() * 60 + start.minute(), start.second() == 0 && start.millisecond() == 0};
}

bool dayDropReachesHub(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute, bool desktop,
                       const QString &zone)
{
    if (desktop)
        return true;
    const DayEventStart start = dayEventStart(event, zone);
    if (start.date != target)
        return true;
    if (!minute)
        return false;
    // A start at 09:30:20 also has minute 570, yet dropping it on 570 still goes through because
    // wholeMinute is false.
    return event.allDay() || !start.wholeMinute || start.minute != minute;
}

QString daySummaryText(const AppStrings &strings, const std::vector<CalendarEvent> &events, bool todo)
{
    if (events.empty())
        return strings.t(QStringLiteral("ui.day.calendar.no_events_today"));
    QString text = strings.t(QStringLiteral("ui.day.calendar.events"), {{QStringLiteral("value"), qint64(events.size())}});
    if (todo) {
        const auto done = std::count_if(events.begin(), events.end(), [](const CalendarEvent &e) { return e.completed(); });
        text += strings.t(QStringLiteral("ui.day.calendar.completed"), {{QStringLiteral("value"), qint64(done)}});
    }
    return text;
}

std::vector<CalendarEvent> dayTodoFiltered(std::vector<CalendarEvent> events, int filter)
{
    if (filter == 0)
        return events;
    const bool completed = filter == 2;
    std::erase_if(events, [completed](const CalendarEvent &e) { return e.completed() != completed; });
    return events;
}
