#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/civil_date.h"

#include <QList>
#include <QString>
#include <vector>

// One bar piece of one event inside one week row.
struct MonthEventSegment {
    CalendarEvent event;
    // The event key, ':', the piece's first day, ':', its last day ("yyyy-MM-dd");
    // unique within the row.
    QString key;
    // Indexes into the row's dates, both inclusive.
    int startColumn = 0;
    int endColumn = 0;
    // Counted per column from 0 at the top.
    int row = 0;
    bool visible = false;
    // The event's first day lies before the piece's first day / its last day after the piece's last.
    bool continuesBefore = false;
    bool continuesAfter = false;
};

// One laid-out week row: its days, every bar piece (hidden ones too) in the
// order they were placed, and per column the events that got no visible row.
struct MonthWeekLayout {
    // 1 to 7 consecutive days.
    QList<CivilDate> dates;
    std::vector<MonthEventSegment> segments;
    // One entry per column.
    std::vector<int> overflow;
    // The row budget, 0..1000.
    int maxRows = 0;

    std::vector<MonthEventSegment> visibleSegments() const;
};
