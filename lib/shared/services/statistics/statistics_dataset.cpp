/*
 * Collects the events, calendars and completion days that statistics are computed from, for a
 * range of civil days in the workspace's zone. load turns the criteria into a window, then takes
 * one of two paths: without a session it walks the workspace's own events, with one it walks the
 * live event records of the account snapshot. Both paths feed addEvent, which keeps a single event
 * or expands a series. Series and records that cannot be read are counted, so one bad entry does
 * not lose the rest.
 */
#include "shared/services/statistics/statistics_dataset.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/calendar_sync/statistics_source_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

namespace {

struct Window {
    CivilDate first, last;
    // The same days as first and last, which are both included, but with an exclusive end: for 10
    // March alone, from is 10 March 00:00 and to is 11 March 00:00.
    Instant from, to; // [00:00 of first, 00:00 after last) in the settings' zone
};

bool inFilter(const StatisticsCriteria &criteria, const QString &calendarId)
{
    return criteria.calendarFilter.isEmpty() || criteria.calendarFilter.contains(calendarId);
}

// Adds the event's occurrences (or the event itself) inside the window; false
// when a series cannot be expanded.
bool addEvent(const CalendarEvent &event, const Window &window, const QString &zone,
              std::vector<CalendarEvent> &out)
{
    if (!event.recurrence()) {
        // A single event whose dates cannot be worked out is left out and still returns true,
        // because false is what the callers count as an unreadable series.
        try {
            const auto [first, last] = MonthCalendarLayout::dateRange(event, zone);
            if (last >= window.first && first <= window.last)
                out.push_back(event);
        } catch (const MirvoError &) {
        }
        return true;
    }
    try {
        Json input = CalendarEventCodec::toInput(event, zone);
        input["eventId"] = json::toStd(event.id());
        for (const CalendarEvent &o : OccurrenceExpansion::expand(input, zone, window.from, window.to)) {
            // Completion is stored per day, so each occurrence needs its day in the zone. A timed
            // start of 23:30 UTC on 4 March belongs to 5 March in a zone one hour ahead; an
            // all-day start already begins with its date.
            const QString day = o.allDay() ? o.start().left(10) : CalendarDates::inZone(o.start(), zone).date().toString();
            out.push_back(o.copyWith({.completed = event.completedDates().contains(day),
                                      .completedDates = event.completedDates(),
                                      .localRevision = event.localRevision().value_or(1)}));
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

Task<StatisticsDataset> StatisticsDataset::load(Workspace workspace, StatisticsCriteria criteria, DataSyncService &sync,
                                                WorkspaceRepository *repository)
{
    if (!sync.initialized()) {
        auto started = sync.initialize();
        co_await std::move(started);
    }
    const QString zone = workspace.settings().timezone();
    Window window;
    window.first = criteria.start.date();
    // An end before the start becomes a range of the start day alone.
    window.last = std::max(criteria.end, window.first);
    window.from = CalendarDates::fromCivil(window.first, 0, zone);
    window.to = CalendarDates::fromCivil(window.last.addDays(1), 0, zone);

    StatisticsDataset data;
    if (!sync.session()) {
        data.calendars = workspace.calendars().toVector();
        for (const CalendarEvent &event : workspace.events()) {
            if (event.isDeleted() || !inFilter(criteria, event.calendarId()))
                continue;
            // A series that fails here gets no completion entry either.
            if (!addEvent(event, window, zone, data.events)) {
                ++data.unreadableSeries;
                continue;
            }
            QSet<QString> done;
            for (CivilDate d = window.first; d <= window.last; d = d.addDays(1))
                if (MonthCalendarLayout::isCompleted(event, d, false))
                    done.insert(d.toString());
            data.completion.insert(event.id(), done);
        }
        co_return data;
    }

    if (!repository)
        repository = sync.repository();
    CalendarSyncEngine &engine = sync.engine();
    if (!repository) {
        data.incomplete = true;
        co_return data;
    }
    MirvoEventService service(*repository, sync);
    if (!service.accountReady() || !engine.baselineReady()) {
        data.incomplete = true;
        co_return data;
    }
    data.calendars = service.calendars();
    const AccountSnapshot snapshot = engine.readSnapshot();
    // Taken from the whole snapshot: unlike the guest path, neither the calendar filter nor the
    // range narrows it.
    data.completion = StatisticsSourceService::completionDates(*snapshot);
    const AccountSnapshotReader reader(snapshot);
    const Json *records = reader.records();
    if (!records)
        co_return data;
    for (auto it = records->begin(); it != records->end(); ++it) {
        const Json &record = it.value();
        if (json::optString(record, "type") != QStringLiteral("EVENT") ||
            !AccountSnapshotReader::isLive(&record))
            continue;
        std::optional<CalendarEvent> event;
        // An exception and an empty result count alike as an unmapped record.
        try {
            event = service.getById(json::fromStd(it.key()));
        } catch (...) {
        }
        if (!event) {
            ++data.unmappedRecords;
            continue;
        }
        // The filter is tested first, so a series in a calendar that was not asked for is neither
        // expanded nor counted.
        if (inFilter(criteria, event->calendarId()) && !addEvent(*event, window, zone, data.events))
            ++data.unreadableSeries;
    }
    co_return data;
}
