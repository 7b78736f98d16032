#pragma once

#include "shared/utils/time_zone.h"

#include <optional>

// Zones for the date calculator's wall clocks on old dates: where a zone's
// data dropped its local-mean-time period (the first transition being a
// placeholder at the start of time), the end of local mean time is put back,
// so that dates before it use the local mean time offset.
class CalculatorTimezones {
public:
    // The zone with local mean time restored, or the zone itself when its data
    // already has it or does not match the built-in table. Results are kept
    // per zone (UI thread only); a zone is rebuilt at most once.
    static const TimeZone &restoreInitialTransition(const TimeZone &zone);

    struct InitialTransition {
        qint64 seconds; // end of local mean time, seconds since the epoch
        qint32 lmtOffset; // seconds east of UTC
        qint32 nextOffset;
    };
    // The table's row for an identifier, or none.
    static std::optional<InitialTransition> initialTransition(const QString &identifier);

    // First transitions at or before this are placeholders for "since the start of time".
    static constexpr qint64 placeholderSeconds = -8640000000000LL;
};
