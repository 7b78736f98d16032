#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/models/workspace.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

class DataSyncService;
class WorkspaceRepository;

enum class StatisticsRangeKind { custom };

// Which events a statistics data set covers: every day from the start's date
// to the end date, both included, in the calendars of the filter (empty: all).
struct StatisticsCriteria {
    StatisticsRangeKind rangeKind = StatisticsRangeKind::custom;
    QSet<QString> calendarFilter;
    ZonedDateTime start;
    CivilDate end;
};

// The events of the current source over a range, with what could not be read.
struct StatisticsDataset {
    std::vector<MirvoCalendar> calendars;
    // Single events and the expanded occurrences inside the range.
    std::vector<CalendarEvent> events;
    // Recurring series whose occurrences could not be computed.
    int unreadableSeries = 0;
    // Account records that could not be turned into events.
    int unmappedRecords = 0;
    // The account data is not (yet) complete.
    bool incomplete = false;
    // Event id -> the "yyyy-MM-dd" days on which it is done.
    QHash<QString, QSet<QString>> completion;

    // Reads the guest workspace without a session, else the account data of the
    // session's user (incomplete until the engine holds that user's baseline).
    // Initializes the account service first when it has not been. Account
    // events are read through the repository's settings (by default the one the
    // account service holds); without either the data set is incomplete.
    static Task<StatisticsDataset> load(Workspace workspace, StatisticsCriteria criteria, DataSyncService &sync,
                                        WorkspaceRepository *repository = nullptr);
};
