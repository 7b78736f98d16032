#pragma once

#include "shared/utils/civil_date.h"

#include <QString>
#include <QStringView>
#include <string>

// Wall-clock values of the recurrence engine: whole seconds since
// 1970-01-01T00:00:00 of the same calendar, read on a clock in no zone. Every
// day has 86400 of them; zones only come in when a value is resolved.
using WallSeconds = qint64;

namespace wall_clock {

constexpr qint64 kSecondsPerDay = 86400;

// The day number (days since 1970-01-01) of a value, and its time of day in seconds.
constexpr qint64 dayOf(WallSeconds t) { return t / kSecondsPerDay - (t % kSecondsPerDay < 0 ? 1 : 0); }
constexpr int secondOfDay(WallSeconds t) { return int(t - dayOf(t) * kSecondsPerDay); }
constexpr WallSeconds atDay(qint64 day, int second = 0) { return day * kSecondsPerDay + second; }
inline WallSeconds fromDate(const CivilDate &date, int second = 0) { return atDay(date.dayNumber(), second); }
inline CivilDate dateOf(WallSeconds t) { return CivilDate::fromDayNumber(dayOf(t)); }

// "yyyy-MM-dd" and "yyyy-MM-ddTHH:mm:ss" of a value.
QString civil(WallSeconds t);
QString local(WallSeconds t);
// The same without "-" and ":" ("yyyyMMdd", "yyyyMMddTHHmmss"), as occurrence keys write them.
QString compactCivil(WallSeconds t);
QString compactLocal(WallSeconds t);

// Reads exactly "yyyy-MM-dd" (timed false) or "yyyy-MM-ddTHH:mm:ss" (timed true)
// of a real date and time in the years 1900 to 2201; FormatError "Invalid civil date" otherwise.
WallSeconds parseCivil(QStringView text, bool timed = false);
WallSeconds parseCivil(const std::string &text, bool timed = false);

} // namespace wall_clock
