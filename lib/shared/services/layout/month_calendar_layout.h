#pragma once

#include "shared/services/layout/month_week_layout.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/instant.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class AppSettings;
class CalendarEvent;
class TimeZone;

// The shared rules of the calendar grids: the days an event covers, its
// completion on one day, the identity and order of occurrences, and the
// placing of event bars in one week row. Pure.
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

    // The identity of an occurrence everywhere (lists, selection, de-duplication):
    // the id, '|', then the occurrence key when set, else the start text of a
    // repeating event, else nothing.
    static QString eventKey(const CalendarEvent &event);

    struct CompareOptions {
        // Open events first. Done means done on the event's own first day, so an
        // occurrence is judged by its day and not by its series' other days.
        bool considerCompletion = true;
        // Passed to isCompleted.
        bool signedIn = false;
    };

    // Sort order of occurrences: open before done, earlier start instant (an
    // all-day event at 00:00 of its date in `zone`), all-day before timed, then
    // event keys by code units. Negative, zero or positive. FormatError for an
    // unreadable time.
    static int compare(const CalendarEvent &a, const CalendarEvent &b, const QString &zone,
                       const CompareOptions &options);
    static int compare(const CalendarEvent &a, const CalendarEvent &b, const TimeZone &zone,
                       const CompareOptions &options);
    static int compare(const CalendarEvent &a, const CalendarEvent &b, const QString &zone);

    // The first and last day an event covers, as day numbers (CivilDate::dayNumber).
    struct DaySpan {
        qint64 first = 0, last = 0;
    };

    // Sorts events by `compare`, each event's times and key read once, and answers
    // the days of each event in its new place (as `dateRange` reads them).
    // FormatError for an unreadable time (the events are left as they were).
    static std::vector<DaySpan> sort(std::vector<CalendarEvent> &events, const TimeZone &zone,
                                     const CompareOptions &options);
    // What `sort` reads of an event's times: its days, and a timed event's start.
    // FormatError for an unreadable time.
    struct TimeSpan {
        qint64 first = 0, last = 0;
        Instant timedStart;
    };
    static TimeSpan timeSpan(const CalendarEvent &event, const TimeZone &zone);
    // A timed event's span from its start and end as their texts read.
    static TimeSpan timedSpan(Instant start, Instant end, const TimeZone &zone);
    // The same over events whose times the caller read before: `spans[i]` is
    // `timeSpan(events[i], zone)`. Callers that see an event in many lists read
    // its times once.
    static std::vector<DaySpan> sort(std::vector<CalendarEvent> &events, const std::vector<TimeSpan> &spans,
                                     const TimeZone &zone, const CompareOptions &options);

    struct WeekOptions {
        // None: the `eventCount` setting. Clamped to 0..1000.
        std::optional<int> maxRows;
        // "yyyy-MM-dd" to the rows kept free at the top of that column (they count
        // against the budget). Clamped to 0..1000.
        QHash<QString, int> reservedRowsByDate;
        // When set, only these "yyyy-MM-dd" days of the row receive events.
        std::optional<QSet<QString>> visibleDates;
    };

    // Lays out one row of 1 to 7 consecutive days. Events are expanded occurrences
    // or single events; deleted ones are ignored and of two with the same key the
    // later wins. Events take the lowest row free in a column in `compare` order
    // (the `timezone` setting); with the `eventCrossDay` preference a visible piece
    // grows right while its row stays free in the next column. ArgumentError "A week
    // must have one to seven date columns." or "Week dates must be consecutive.";
    // FormatError for an unreadable time.
    static MonthWeekLayout week(const QList<CivilDate> &dates, const std::vector<CalendarEvent> &events,
                                const AppSettings &settings, bool signedIn, const WeekOptions &options);
    static MonthWeekLayout week(const QList<CivilDate> &dates, const std::vector<CalendarEvent> &events,
                                const AppSettings &settings, bool signedIn);
    // The same over events that `sort` left in order (one per key; signedIn as
    // given) with the days it answered: rows of one list take their events from
    // it without reading any time again.
    static MonthWeekLayout week(const QList<CivilDate> &dates, const std::vector<CalendarEvent> &sortedEvents,
                                const std::vector<DaySpan> &days, const AppSettings &settings, bool signedIn,
                                const WeekOptions &options);
    // A row laid out before, laid out again with other options: its events in the
    // order of their first pieces, each over the days its pieces cover and a day
    // beyond a piece that the event continues past, one per key. No time is read
    // and no event copied until it is placed.
    static MonthWeekLayout weekAgain(const MonthWeekLayout &laidOut, const AppSettings &settings, bool signedIn,
                                     const WeekOptions &options);
};

// The event moved by whole days so that the day `draggedFromDate` (default: its
// start day in `zone`) lands on `targetDate`, keeping its wall-clock start in
// `zone` and its length: all-day events keep their number of days, timed ones
// their exact duration. Every other field is kept. A move of zero days returns
// the event itself. FormatError for an unreadable time or "Unresolvable local time".
CalendarEvent moveMonthCalendarEvent(const CalendarEvent &event, const CivilDate &targetDate, const QString &zone,
                                     std::optional<CivilDate> draggedFromDate = std::nullopt);
