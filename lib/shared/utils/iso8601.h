#pragma once

#include "shared/utils/civil_date.h"
#include "shared/utils/decimal_digits.h"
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

// "yyyy-MM-ddTHH:mm:ss.mmmZ", the form every stored UTC instant takes. Years
// beyond four digits are written as CivilDate writes them ("+010000-01-01T...").
QString formatUtc(Instant instant);
// The same with three more digits when the instant is not on a whole
// millisecond ("...T07:30:00.123456Z").
QString formatUtcMicros(Instant instant);
// The part after the date, "THH:mm:ss.mmmZ" (microseconds as formatUtcMicros
// writes them), of a time of day in [0, 86400000000) microseconds.
QString formatUtcTime(qint64 microsOfDay);

constexpr qsizetype kUtcTextLength = 24;

// "THH:mm:ss.mmm" of a time of day (as formatUtcTime takes it) at p; returns
// the position after it.
inline char16_t *putUtcTime(char16_t *p, qint64 microsOfDay)
{
    using namespace decimal_digits;
    const int secs = int(microsOfDay / 1000000);
    *p++ = u'T';
    p = put2(p, secs / 3600);
    *p++ = u':';
    p = put2(p, secs / 60 % 60);
    *p++ = u':';
    p = put2(p, secs % 60);
    *p++ = u'.';
    return put3(p, int(microsOfDay % 1000000 / 1000));
}

// formatUtc into out[0..24) from the instant's date and time of day, for
// callers that write many texts and know the date already. False, nothing
// written, for years outside 0..9999.
inline bool writeUtc(char16_t *out, const CivilDate &date, qint64 microsOfDay)
{
    if (date.year < 0 || date.year > 9999)
        return false;
    using namespace decimal_digits;
    char16_t *p = put4(out, date.year);
    *p++ = u'-';
    p = put2(p, date.month);
    *p++ = u'-';
    p = put2(p, date.day);
    p = putUtcTime(p, microsOfDay);
    *p = u'Z';
    return true;
}

} // namespace iso8601
