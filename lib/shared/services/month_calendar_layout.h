#pragma once

#include "shared/utils/civil_date.h"

#include <QString>
#include <utility>

class CalendarEvent;
class TimeZone;

// The shared rules of the calendar grids for the days an event covers and its
// completion on one day. Pure.
class MonthCalendarLayout {
public:
    MonthCalendarLayout() = delete;

    // The first and last civil day the event covers. All-day: the stored dates,
    // the exclusive end moved back one day. Timed: the days in `zone`, an end at
    // exactly midnight after the start counting on the previous day. A last day
    // before the first becomes the first. FormatError for an unreadable time.
    static std::pair<CivilDate, CivilDate> dateRange(const CalendarEvent &event, const QString &zone);
    static std::pair<CivilDate, CivilDate> dateRange(const CalendarEvent &event, const TimeZone &zone);

    // Whether the event counts as done on `day`. Account data and repeating events
    // are done per day only; a guest single event by its own flag, with per-day
    // exceptions either way.
    static bool isCompleted(const CalendarEvent &event, const CivilDate &day, bool accountMode);
    static bool isCompleted(const CalendarEvent &event, const QString &dayText, bool accountMode);
};
