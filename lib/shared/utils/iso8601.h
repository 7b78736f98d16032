#pragma once

#include "shared/utils/civil_date.h"
#include "shared/utils/instant.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace iso8601 {

// The pieces of an ISO 8601 text as written, before any zone is applied.
struct DateTimeParts {
    CivilDate date;
    int hour = 0, minute = 0, second = 0;
    int microsecond = 0;                // fractions beyond microseconds are cut
    std::optional<int> offsetSeconds;   // set when the text carries "Z" or ±hh[:mm]
    bool hasTime = false;

    // Seconds of the wall clock since 1970-01-01T00:00 of the same calendar, ignoring the offset.
    qint64 wallMicros() const;
};

// Permissive reader: "yyyy-MM-dd", optionally followed by "T" or a space and
// hh[:mm[:ss[.fraction]]] (or the compact hhmmss form), then optionally "Z"/"z" or
// ±hh, ±hhmm, ±hh:mm. Hour 24:00:00 and leap seconds are refused; so are impossible days.
std::optional<DateTimeParts> parse(QStringView text);

// An instant from a text: with an offset the offset applies, without one the
// wall clock is read as UTC.
std::optional<Instant> parseInstant(QStringView text);

// "yyyy-MM-ddTHH:mm:ss.mmmZ", the form every stored UTC instant takes.
QString formatUtc(Instant instant);

} // namespace iso8601
