#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/shared_list.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/instant.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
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

    // One occurrence as eventsInRange shows it, before it is made a record: what a
    // reader needs to decide whether it wants the record at all. Valid during the
    // visit that passes it.
    class Shown {
    public:
        bool allDay() const { return allDay_; }
        const QString &start() const { return *start_; }
        // Timed: the instant the start text reads. All-day: none.
        std::optional<Instant> startInstant() const { return startInstant_; }
        const std::optional<QString> &timeZone() const { return *timeZone_; }
        const QList<qint64> &reminders() const { return *reminders_; }
        bool completed() const { return completed_; }
        // The record eventsInRange returns for it.
        CalendarEvent record() const;

    private:
        friend class EventRangeIndex;
        const void *entry_ = nullptr;
        const void *occurrence_ = nullptr; // an occurrence of a series
        const QString *start_ = nullptr;
        const std::optional<QString> *timeZone_ = nullptr;
        const QList<qint64> *reminders_ = nullptr;
        std::optional<Instant> startInstant_;
        bool allDay_ = false;
        bool completed_ = false;
    };
    // Called with the master's place in the index, the occurrence's place among
    // that master's shown occurrences, and the occurrence.
    using Visitor = std::function<void(size_t master, size_t position, const Shown &)>;

    size_t masterCount() const;
    // The calendars of the masters, by the slot MasterRead names.
    const QStringList &calendarIds() const;

    // What the index read of the master at `place` (below masterCount(), in the
    // order of the masters it was built from), for a reader that walks every
    // master itself. Valid while the index lives.
    struct MasterRead {
        int calendarSlot = 0;
        // Only account documents keep deleted masters.
        bool deleted = false;
        bool recurring = false;
        // A series as prepared; none when it could not be.
        const OccurrenceExpansion::Prepared *series = nullptr;
        // A single event whose times were read: its endpoints, an all-day one's
        // at midnight in the index's zone.
        std::optional<std::pair<Instant, Instant>> span;
    };
    MasterRead read(size_t place) const;
    // The series of `visibleCalendars` that no range shows (their rule, start and
    // exceptions cannot be read together, so every expansion fails), in master
    // order, with what the error says. Deleted account masters are left out.
    struct FailedSeries {
        CalendarEvent master;
        QString failure;
    };
    std::vector<FailedSeries> failedSeries(const QSet<QString> &visibleCalendars) const;
    // Whether two masters share an id: worked out when first asked.
    bool idsRepeat() const;
    // The largest reminder offset of any master, hidden or unreadable ones too; 0 without any.
    qint64 longestReminder() const;

    // What eventsInRange(rangeStart, rangeEnd, visibleCalendars, true, false) returns,
    // without its order or its records: each master's shown occurrences in the
    // master's order, master after master from `first`. `enough` is asked after
    // each master; the answer true stops the walk. Returns the place of the next
    // master to visit (masterCount() when all were).
    size_t visitShown(Instant rangeStart, Instant rangeEnd, const QSet<QString> &visibleCalendars, size_t first,
                      const Visitor &visit, const std::function<bool()> &enough = {}) const;

    // The series this index prepared for `master`, a series of its document (the
    // very record, or one of the same content but its completion marks and
    // revision); none for any other record.
    std::shared_ptr<const OccurrenceExpansion::Prepared> preparedSeries(const CalendarEvent &master) const;

    // The index of the guest events, or of the account snapshot, in `zone`. The last
    // one of each source is kept and served while its document and zone stay; the
    // next is built from it.
    static std::shared_ptr<const EventRangeIndex> ofGuest(const SharedList<CalendarEvent> &events,
                                                          const QString &zone);
    static std::shared_ptr<const EventRangeIndex> ofAccount(const AccountSnapshot &snapshot, const QString &zone);

private:
    friend class EventRangeIndexBuild;
    struct Private;
    struct Filler;
    explicit EventRangeIndex(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d_;
};

// The index ofGuest or ofAccount answers, built a master at a time for readers
// that share the UI thread in slices: complete from the start when the index
// kept for the document serves. Once complete, the index is kept for its
// document as those two keep theirs, unless another was kept meanwhile.
class EventRangeIndexBuild {
public:
    static std::unique_ptr<EventRangeIndexBuild> ofGuest(const SharedList<CalendarEvent> &events,
                                                         const QString &zone);
    // The account's masters are read from the snapshot at once.
    static std::unique_ptr<EventRangeIndexBuild> ofAccount(const AccountSnapshot &snapshot, const QString &zone);
    ~EventRangeIndexBuild();
    EventRangeIndexBuild(const EventRangeIndexBuild &) = delete;
    EventRangeIndexBuild &operator=(const EventRangeIndexBuild &) = delete;

    // Works until the index is complete (true) or `enough`, asked after each
    // master, answers true (false: more to do).
    bool advance(const std::function<bool()> &enough = {});
    // The index, once complete.
    const std::shared_ptr<const EventRangeIndex> &index() const;

private:
    struct State;
    EventRangeIndexBuild();
    std::unique_ptr<State> d_;
};
