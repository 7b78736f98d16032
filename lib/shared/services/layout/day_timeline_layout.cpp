/*
 * Places one civil day's events on a vertical timeline measured in minutes from midnight. build
 * drops what lies outside the day, clips the rest to it, sorts by start and walks the result once,
 * cutting it into clusters that overlap as drawn. Each finished cluster goes to arrange, which
 * gives its events their columns, so the sort has to come before the walk. The two functions at
 * the end go the other way and turn a pointer position back into a minute.
 */
#include "shared/services/layout/day_timeline_layout.h"

#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinutesPerDay = 1440;

// Reads the wall clock, not the time elapsed since midnight: 09:30:30 gives 570.5, also on a day
// when the clock changed earlier.
double minuteOfDay(Instant instant, const TimeZone &zone)
{
    const ZonedDateTime t(instant, zone);
    return t.hour() * 60 + t.minute() + t.second() / 60.0;
}

// The order of events that nothing else tells apart.
bool eventOrderLess(const CalendarEvent &a, const CalendarEvent &b)
{
    if (int c = QString::compare(a.start(), b.start()); c != 0)
        return c < 0;
    if (int c = QString::compare(a.title(), b.title()); c != 0)
        return c < 0;
    if (int c = QString::compare(a.id(), b.id()); c != 0)
        return c < 0;
    return QString::compare(a.occurrenceKey().value_or(QString()), b.occurrenceKey().value_or(QString())) < 0;
}

// Columns of one cluster, first fit by the end each column was last drawn to.
void arrange(std::vector<DayTimelineEventLayout> &out, std::size_t from)
{
    // Needs the items from `from` on in start order. Drawn spans 540-600, 550-580 and 580-640 get
    // columns 0, 1 and 1: the third finds column 0 busy until 600, while column 1 ends exactly at
    // its start, which counts as free.
    std::vector<double> columnEnds;
    for (std::size_t i = from; i < out.size(); ++i) {
        DayTimelineEventLayout &item = out[i];
        std::size_t c = 0;
        while (c < columnEnds.size() && columnEnds[c] > item.startMinute)
            ++c;
        if (c == columnEnds.size())
            columnEnds.push_back(item.visualEndMinute);
        else
            columnEnds[c] = item.visualEndMinute;
        item.column = int(c);
    }
    // The count is known only once the whole cluster is placed, hence a second pass.
    for (std::size_t i = from; i < out.size(); ++i)
        out[i].columnCount = int(columnEnds.size());
}

} // namespace

DayTimelineLayout DayTimelineLayout::build(const CivilDate &date, const std::vector<CalendarEvent> &events,
                                           const QString &zoneName, double minimumDurationMinutes)
{
    const TimeZone &zone = CalendarDates::zone(zoneName);
    const Instant dayStart = CalendarDates::fromCivil(date, 0, zone);
    const Instant dayEnd = CalendarDates::fromCivil(CalendarDates::addDays(date, 1), 0, zone);

    DayTimelineLayout layout;
    std::vector<DayTimelineEventLayout> intervals;
    for (const CalendarEvent &event : events) {
        if (event.isDeleted())
            continue;
        if (event.allDay()) {
            // An all-day event that raises a FormatError is dropped alone; the other events are
            // still laid out.
            try {
                if (CalendarDates::occursOn(event, date, zoneName))
                    layout.allDay.push_back(event);
            } catch (const FormatError &) {
            }
            continue;
        }
        const auto start = iso8601::parseInstant(event.start());
        const auto end = iso8601::parseInstant(event.end());
        if (!start || !end)
            continue;
        // The day is half open: a start at dayEnd is out, and so is an end at dayStart, except for
        // a zero-length event standing exactly there.
        if (*end < *start || *start >= dayEnd || *end < dayStart || (*end == dayStart && *end != *start))
            continue;
        const Instant clippedStart = std::max(*start, dayStart);
        const Instant clippedEnd = std::min(*end, dayEnd);
        DayTimelineEventLayout item{event};
        item.startMinute = minuteOfDay(clippedStart, zone);
        // The next midnight would read as minute 0 on the wall clock, so the day's end is written
        // as 1440 outright.
        item.endMinute = clippedEnd == dayEnd ? kMinutesPerDay : minuteOfDay(clippedEnd, zone);
        // The clock was set back inside the event: the wall clock reads an earlier end.
        if (item.endMinute <= item.startMinute && clippedEnd > clippedStart)
            item.endMinute = std::min(
                item.startMinute + double(Instant::floorDiv(clippedStart.microsUntil(clippedEnd), 1000)) / 60000.0,
                kMinutesPerDay);
        // May pass 1440: an event from 1430 to 1440 with a minimum of 30 is drawn to 1460.
        item.visualEndMinute = std::max(item.endMinute, item.startMinute + minimumDurationMinutes);
        item.continuesBefore = *start < dayStart;
        item.continuesAfter = *end > dayEnd;
        intervals.push_back(std::move(item));
    }

    std::sort(layout.allDay.begin(), layout.allDay.end(), eventOrderLess);
    std::sort(intervals.begin(), intervals.end(), [](const DayTimelineEventLayout &a, const DayTimelineEventLayout &b) {
        if (a.startMinute != b.startMinute)
            return a.startMinute < b.startMinute;
        if (a.visualEndMinute != b.visualEndMinute)
            return a.visualEndMinute > b.visualEndMinute;
        return eventOrderLess(a.event, b.event);
    });

    // A cluster runs while the next event starts before the furthest end drawn so far.
    layout.timed.reserve(intervals.size());
    std::size_t clusterStart = 0;
    double clusterEnd = -1;
    for (DayTimelineEventLayout &item : intervals) {
        // The size test keeps the first event from closing an empty cluster. An event starting
        // exactly at clusterEnd opens a new one.
        if (layout.timed.size() > clusterStart && item.startMinute >= clusterEnd) {
            arrange(layout.timed, clusterStart);
            clusterStart = layout.timed.size();
            clusterEnd = -1;
        }
        clusterEnd = std::max(clusterEnd, item.visualEndMinute);
        layout.timed.push_back(std::move(item));
    }
    // No later event closes the last cluster, so it is arranged here.
    if (layout.timed.size() > clusterStart)
        arrange(layout.timed, clusterStart);
    return layout;
}

int DayTimelineLayout::snapMinute(double positionMinutes)
{
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (std::isnan(positionMinutes))
        return 0;
    // 52 gives 45 and 53 gives 60; 1439 rounds to 1440 and is held at 1425. Clamping comes before
    // the cast, so huge values fit an int.
    return int(std::clamp(std::round(positionMinutes / 15) * 15, 0.0, 1425.0));
}

int DayTimelineLayout::selectionMinute(double positionMinutes)
{
    if (std::isnan(positionMinutes))
        return 0;
    return int(std::clamp(std::floor(positionMinutes / 30) * 30, 0.0, 1410.0));
}
