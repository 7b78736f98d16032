#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/civil_date.h"

#include <QString>
#include <vector>

// One timed event placed on a day's timeline. Minutes count from the day's
// midnight in the zone, seconds as a fraction.
struct DayTimelineEventLayout {
    CalendarEvent event;
    // 0 when the event began on an earlier day.
    double startMinute = 0;
    // The real end; 1440 when the event runs past the day.
    double endMinute = 0;
    // The end drawn and packed: at least the start plus the minimum duration.
    double visualEndMinute = 0;
    bool continuesBefore = false;
    bool continuesAfter = false;
    // The column within its cluster of overlapping events, and the cluster's column count.
    int column = 0;
    int columnCount = 1;
};

// The events of one civil day as an hour timeline draws them: the all-day ones,
// and the timed ones grouped into clusters that overlap as drawn and packed
// side by side into the first column that is free. Pure.
struct DayTimelineLayout {
    // Ordered by start text, title, id and occurrence key.
    std::vector<CalendarEvent> allDay;
    // Cluster by cluster, each by start minute and the longer first.
    std::vector<DayTimelineEventLayout> timed;

    // The day is bounded by the instants of its midnight and the next day's in
    // `zone`, so days of 23 and 25 hours come out right. An event that ends at the
    // day's first instant belongs to the day before, unless it has no length.
    // An event whose times do not read is left out.
    static DayTimelineLayout build(const CivilDate &date, const std::vector<CalendarEvent> &events,
                                   const QString &zone, double minimumDurationMinutes = 30);

    // The minute a drop stands for: the nearest quarter hour, 0..1425.
    static int snapMinute(double positionMinutes);
    // The minute a tap on empty time stands for: the half hour it falls in, 0..1410.
    static int selectionMinute(double positionMinutes);
};
