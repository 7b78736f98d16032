#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/shared_list.h"
#include "shared/services/calendar_sync_engine.h"
#include "shared/services/statistics_recurrence_service.h"
#include "shared/utils/instant.h"

#include <QSet>
#include <QString>
#include <memory>
#include <vector>

// What the range query needs of one document (the guest events, or one account
// snapshot) in one zone, worked out once and read by every query of it: the
// parsed times and day spans of single events, the series read for expansion and
// their time bounds. Queries only read it (each entry makes its shown copy once).
class EventRangeIndex {
public:
    // Guest events: deleted ones are left out, and a single event's flag counts as
    // its completion. Account events: only per-day marks do.
    enum class Source { guest, account };

    // Entries of `previous` (the index of the document before the last change) are
    // taken over for records of the same content, when the zone is the same: a
    // commit of one event reads only that event again.
    EventRangeIndex(const std::vector<CalendarEvent> &masters, const QString &zone, Source source,
                    const EventRangeIndex *previous = nullptr);
    ~EventRangeIndex();
    EventRangeIndex(const EventRangeIndex &) = delete;
    EventRangeIndex &operator=(const EventRangeIndex &) = delete;

    const QString &zone() const;

    // The occurrences overlapping [rangeStart, rangeEnd) of masters in `visibleCalendars`,
    // repeating events expanded, each completed for its day; completed ones only with
    // `showCompleted`. All-day occurrences first, then by start text, equal ones in
    // master order. A master that fails is skipped, or with `strict` fails the query.
    std::vector<CalendarEvent> eventsInRange(Instant rangeStart, Instant rangeEnd,
                                             const QSet<QString> &visibleCalendars, bool showCompleted,
                                             bool strict) const;

    // The series this index prepared for `master`, a series of its document (the
    // very record, or one of the same content but its completion marks and
    // revision); none for any other record.
    std::shared_ptr<const StatisticsRecurrenceService::Prepared> preparedSeries(const CalendarEvent &master) const;

    // The index of the guest events, or of the account snapshot, in `zone`. The last
    // one of each source is kept and served while its document and zone stay; the
    // next is built from it.
    static std::shared_ptr<const EventRangeIndex> ofGuest(const SharedList<CalendarEvent> &events,
                                                          const QString &zone);
    static std::shared_ptr<const EventRangeIndex> ofAccount(const AccountSnapshot &snapshot, const QString &zone);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
