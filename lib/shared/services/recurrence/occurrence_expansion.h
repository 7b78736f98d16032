#pragma once

#include "shared/models/calendar_event.h"
#include "shared/models/shared_json.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

// Turns one series, given as the codec's input map with "eventId" added, into
// occurrences. An occurrence is named by its key "<ID>/<wall start>/<zone>":
// the upper-case series id, the scheduled start in the series' zone
// (yyyyMMdd for all-day series, yyyyMMddTHHmmss for timed ones) and "ALLDAY" or
// the zone id; a non-recurring event is "<ID>/ONCE". The key keeps naming the
// scheduled slot when an exception moves the occurrence.
//
// Wall clocks are stepped in the series' zone and resolved to instants last: a
// repeated hour takes its earlier instant, a skipped hour moves forward by the gap.
// Failures are FormatError (or TypeError for members of the wrong kind); nothing
// is returned partially. Every call builds its own rule and template.
class OccurrenceExpansion {
public:
    OccurrenceExpansion() = delete;

    static constexpr qint64 kCandidateBudget = 100000;

    struct Selection {
        // Scheduled occurrences before this one, cancelled ones included.
        qint64 index = 0;
        // The occurrence with its UPDATE overrides applied and its key set.
        CalendarEvent event;
        // The slot's wall-clock start in the series' zone.
        WallSeconds scheduledStart = 0;
    };

    // The occurrences overlapping [windowStart, windowEnd), cancelled ones left out
    // and changed ones applied, sorted by start text and then key. All-day occurrences
    // are placed on the time line at midnights of `displayZone`.
    static std::vector<CalendarEvent> expand(const Json &series, const QString &displayZone, Instant windowStart,
                                             Instant windowEnd);

    // The occurrence of that key. "Occurrence is outside the recurrence" when the key
    // is not scheduled, "The occurrence is cancelled" for a cancelled one.
    static Selection selection(const Json &series, const QString &occurrenceKey);

    // The first occurrence that is not cancelled; the event itself (key "<ID>/ONCE")
    // when it does not recur; none when every occurrence is cancelled.
    static std::optional<CalendarEvent> firstActiveOccurrence(const Json &input);

    // Whether the key names a scheduled occurrence of the rule (exceptions aside). Never fails.
    static bool containsScheduled(const Json &series, const QString &occurrenceKey);

    // One occurrence before it becomes a record: its texts and key, and its start
    // and end instants as its texts read (timed occurrences; midnights in the display
    // zone for all-day ones). An occurrence an UPDATE changed carries its whole
    // fields, key set; the others share the series event's record.
    struct Occurrence {
        QString start, end, key;
        Instant startInstant, endInstant;
        std::shared_ptr<const CalendarEvent::Fields> changed;
        // The start and end the window test read, before the texts' rounding to
        // milliseconds: a caller that splits one expansion into narrower windows
        // tests them as the expansion would.
        Instant from, to;
    };

    // A series read once and expanded over many windows: its template, rule and
    // exceptions are read and checked when it is prepared, so an expansion only scans.
    // Holders of a document's series (the event service's per-document index) keep
    // one per series; the static operations above build theirs afresh at every call.
    // Used from one thread at a time: the rule keeps scratch buffers, and the
    // occurrences moved by exceptions are worked out once per display zone.
    class Prepared {
    public:
        // Never fails: a series that cannot be read keeps its error, and every
        // expansion raises it after the window check, as `expand` would.
        static std::shared_ptr<const Prepared> prepare(SharedJson series);
        ~Prepared();
        Prepared(const Prepared &) = delete;
        Prepared &operator=(const Prepared &) = delete;

        // The series could not be read: every expansion fails.
        bool failed() const;
        // What the error of a failed series says (a MirvoError's message, else
        // what()); empty when it did not fail or its error is no exception.
        const QString &failureText() const;
        // The series as the codec reads its input map: the record plain occurrences
        // share. Raises what reading it raises.
        const CalendarEvent &seriesEvent() const;

        // The same as the static `expand` of the series.
        std::vector<CalendarEvent> expand(const QString &displayZone, Instant windowStart, Instant windowEnd) const;
        // The same occurrences, in the same order, left as fields for the caller to finish.
        std::vector<Occurrence> expandFields(const QString &displayZone, Instant windowStart,
                                             Instant windowEnd) const;
        // The same into `out`, which is cleared first: a caller expanding many series
        // reuses one buffer. On failure `out` holds no occurrence worth reading.
        void expandFields(const QString &displayZone, Instant windowStart, Instant windowEnd,
                          std::vector<Occurrence> &out) const;

    private:
        struct State;
        explicit Prepared(std::unique_ptr<State> state);
        std::unique_ptr<State> d_;
        friend class OccurrenceExpansion;
    };
};
