#pragma once

// A series read once for OccurrenceExpansion::Prepared: its template,
// rule and exceptions, and the scan that expands it over a window.

#include "shared/models/calendar_event.h"
#include "shared/models/shared_json.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/services/recurrence/recurrence_template.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/time_zone.h"

#include <QHash>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

struct OccurrenceExpansion::Prepared::State {
    SharedJson input; // keeps the map alive; null when borrowed for one call
    std::optional<recurrence_series::Template> tpl;
    std::optional<RecurrenceRule> rule;
    QHash<QString, const Json *> exceptions;
    struct Update {
        QString key;
        WallSeconds slot;
        const Json *exception;
    };
    std::vector<Update> updates; // UPDATE exceptions, in list order
    // What each UPDATE gives at its slot does not depend on the window: worked out
    // once per display zone (all-day occurrences are placed in it), failure included.
    struct Moved {
        std::exception_ptr error;
        Instant from, to; // on the time line
        Occurrence occurrence;
    };
    mutable std::vector<Moved> moved;
    mutable QString movedZone;
    mutable bool movedReady = false;
    const std::vector<Moved> &movedIn(const QString &displayZone, const TimeZone &display) const;
    std::exception_ptr error;
    QString errorText;

    // Reads the series as expand does before it scans, raising its errors in that order.
    void read(const Json &series);

    // Fills `kept` (cleared first; its capacity is reused).
    void scan(const QString &displayZone, Instant windowStart, Instant windowEnd, std::vector<Occurrence> &kept) const;
    std::vector<Occurrence> scan(const QString &displayZone, Instant windowStart, Instant windowEnd) const
    {
        std::vector<Occurrence> kept;
        scan(displayZone, windowStart, windowEnd, kept);
        return kept;
    }
};

namespace recurrence_series {

// Records of the occurrences of a series; plain ones share its event's record.
std::vector<CalendarEvent> toEvents(std::vector<OccurrenceExpansion::Occurrence> occurrences,
                                    const Template &tpl);

} // namespace recurrence_series
