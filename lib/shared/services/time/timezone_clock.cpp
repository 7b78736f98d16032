/*
 * Formats the local time and GMT offset of time-zone rows for one fixed instant. The constructor
 * settles the pattern once; value() looks a zone up, shifts the instant to its wall time through
 * ZonedDateTime and keeps both texts under the zone id.
 */
#include "shared/services/time/timezone_clock.h"

#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/tz_database.h"

#include <cstdlib>

TimezoneClock::TimezoneClock(Instant instant, QString locale, bool use24Hour)
    : instant_(instant), locale_(std::move(locale)), use24Hour_(use24Hour),
      pattern_(use24Hour ? QStringLiteral("HH:mm") : QStringLiteral("h:mm a"))
{
}

QString TimezoneClock::offsetLabel(int offsetMinutes, bool alwaysMinutes)
{
    // The sign is chosen apart from the magnitude, so -210 gives GMT-3:30 and -30 keeps its minus
    // as GMT-0:30.
    const int magnitude = std::abs(offsetMinutes);
    QString label = QStringLiteral("GMT") + (offsetMinutes < 0 ? u'-' : u'+') + QString::number(magnitude / 60);
    if (alwaysMinutes || magnitude % 60 != 0)
        label += u':' + QStringLiteral("%1").arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    return label;
}

std::optional<int> TimezoneClock::offsetMinutes(const QString &zoneId, Instant instant)
{
    const TimeZone *zone = TimeZoneDatabase::instance().find(zoneId);
    if (!zone)
        return std::nullopt;
    // Integer division truncates toward zero, as the label wants (LMT offsets have seconds).
    return int(zone->offsetAt(instant) / 60);
}

const TimezoneClockValue &TimezoneClock::value(const QString &zoneId) const
{
    auto it = values_.find(zoneId);
    if (it != values_.end())
        return *it;
    TimezoneClockValue value;
    if (const TimeZone *zone = TimeZoneDatabase::instance().find(zoneId)) {
        const ZonedDateTime local(instant_, *zone);
        value.offset = offsetLabel(int(local.offsetSeconds() / 60));
        value.time = IcuDateFormat::formatPattern(local.local(), locale_, pattern_);
    }
    // An unknown zone is stored too, with empty texts. The reference points into the QHash, so a
    // later insert may invalidate it.
    return *values_.insert(zoneId, std::move(value));
}
