#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/civil_date.h"

#include <QString>
#include <optional>
#include <vector>

class AppStrings;

// The day screen's pages are the civil days from 0001-01-01 (page 0) to
// 9999-12-31, the only days a date of the application holds.
namespace day_pages {
inline constexpr CivilDate first{1, 1, 1};
inline constexpr CivilDate last{9999, 12, 31};
// Whole days from 0001-01-01; dates outside the range are clamped to it.
qint64 indexOf(const CivilDate &date);
qint64 lastIndex();
CivilDate dateOf(qint64 index);
// The date moved by whole days, or none when it would leave the years 1..9999.
std::optional<CivilDate> shifted(const CivilDate &date, qint64 days);
} // namespace day_pages

// The day an event starts on, and its minute of day: an all-day start as its
// civil date (minute none), a timed one in the zone.
struct DayEventStart {
    CivilDate date;
    std::optional<int> minute;
    bool wholeMinute = true;
};
DayEventStart dayEventStart(const CalendarEvent &event, const QString &zone);

// Whether the day screen passes a drop on a date to the event action hub.
// Off desktop hosts a drop on the day the event starts on does nothing
// without a minute, nor, for a timed event, on its own start minute.
bool dayDropReachesHub(const CalendarEvent &event, const CivilDate &target, std::optional<int> minute, bool desktop,
                       const QString &zone);

// The summary line: the count text followed by the completion count in to-do mode.
QString daySummaryText(const AppStrings &strings, const std::vector<CalendarEvent> &events, bool todo);

// The events the continuous list shows under a to-do filter (0 all, 2 completed only, else open only).
std::vector<CalendarEvent> dayTodoFiltered(std::vector<CalendarEvent> events, int filter);
