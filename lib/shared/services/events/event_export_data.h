#pragma once

#include "shared/models/calendar_event.h"
#include "shared/services/text/app_strings.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// What the share preview shows: the events of the chosen days with their
// calendars' names, in the user's zone and clock.
struct EventExportData {
    // Calendar id -> name.
    QHash<QString, QString> calendarNames;
    std::vector<CalendarEvent> events;
    // The chosen days, "yyyy-MM-dd".
    QStringList dates;
    AppStrings strings;
    QString zone;
    bool use24Hour = false;
};
