/*
 * Turns instants into wall-clock dates and times of a zone and back, builds week and month grids,
 * and formats clock times through ICU. Wall time is a microsecond count since 1970, read as if it
 * were UTC: ZonedDateTime gets it by adding the zone's offset, and fromCivil() goes back through
 * the zone's resolveWall(). time() keeps its formatters and finished texts per thread, so these
 * need no lock.
 */
#include "shared/utils/calendar_dates.h"

#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/tz_database.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr qint64 kWallMicrosPerSecond = 1000000;
constexpr qint64 kWallMicrosPerDay = 86400 * kWallMicrosPerSecond;
} // namespace

// ---- LocalDateTime ---------------------------------------------------------

qint64 LocalDateTime::wallMicros() const
{
    return date.dayNumber() * kWallMicrosPerDay + (qint64(hour) * 3600 + minute * 60 + second) * kWallMicrosPerSecond +
           microsecond;
}

LocalDateTime LocalDateTime::fromWallMicros(qint64 wall)
{
    // Floor division keeps rest from going negative before 1970: a wall of -1 is day -1 at
    // 23:59:59.999999.
    const qint64 days = Instant::floorDiv(wall, kWallMicrosPerDay);
    const qint64 rest = wall - days * kWallMicrosPerDay;
    const qint64 secs = rest / kWallMicrosPerSecond;
    return LocalDateTime{CivilDate::fromDayNumber(days), int(secs / 3600), int(secs / 60 % 60), int(secs % 60),
                         int(rest % kWallMicrosPerSecond)};
}

LocalDateTime LocalDateTime::fromParts(const iso8601::DateTimeParts &p)
{
    return LocalDateTime{p.date, p.hour, p.minute, p.second, p.microsecond};
}

// ---- ZonedDateTime ---------------------------------------------------------

ZonedDateTime::ZonedDateTime(Instant instant, const TimeZone &zone)
    : instant_(instant), zone_(&zone), offset_(zone.offsetAt(instant)),
      local_(LocalDateTime::fromWallMicros(instant.micros() + qint64(offset_) * kWallMicrosPerSecond))
{
}

// ---- CalendarDates ---------------------------------------------------------

QString CalendarDates::civil(DateFields value) { return value.date.toString(); }

const TimeZone &CalendarDates::zone(const QString &name) { return TimeZoneDatabase::instance().zoneOrUtc(name); }

ZonedDateTime CalendarDates::now(const QString &zoneName) { return ZonedDateTime(Clock::instance().now(), zone(zoneName)); }

ZonedDateTime CalendarDates::inZone(QStringView isoText, const QString &zoneName)
{
    const auto instant = iso8601::parseInstant(isoText);
    if (!instant)
        throw FormatError(QStringLiteral("Invalid date format"));
    return ZonedDateTime(*instant, zone(zoneName));
}

Instant CalendarDates::fromCivil(DateFields date, int minuteOfDay, const QString &zoneName, int seconds)
{
    return fromCivil(date, minuteOfDay, zone(zoneName), seconds);
}

// A negative minuteOfDay reaches back: -30 means 23:30 of the previous day. Throws FormatError
// when the zone finds no instant for the wall time.
Instant CalendarDates::fromCivil(DateFields date, int minuteOfDay, const TimeZone &zone, int seconds)
{
    // Minutes and seconds past the day roll into the following days, as building
    // a date-time from fields does.
    const qint64 wall =
        date.date.dayNumber() * kWallMicrosPerDay + (qint64(minuteOfDay) * 60 + seconds) * kWallMicrosPerSecond;
    if (const auto instant = zone.resolveWall(wall))
        return *instant;
    throw FormatError(QStringLiteral("Unresolvable local time"));
}

CivilDate CalendarDates::weekStart(DateFields date, int firstWeekday)
{
    // The second modulo lifts negative differences into 0 to 6: a Monday in weeks starting on
    // Sunday gives 1 - 7 = -6, so 1 day back.
    const int back = ((date.date.weekday() - firstWeekday) % 7 + 7) % 7;
    return date.date.addDays(-back);
}

int CalendarDates::isoWeek(DateFields date)
{
    // An ISO week belongs to the year of its Thursday, so the date moves there first. Friday
    // 2021-01-01 moves to 2020-12-31, 365 days after 1 January, and 365 / 7 + 1 gives week 53.
    const CivilDate thursday = date.date.addDays(4 - date.date.weekday());
    const CivilDate jan1{thursday.year, 1, 1};
    return int((thursday.dayNumber() - jan1.dayNumber()) / 7) + 1;
}

QList<CivilDate> CalendarDates::monthGrid(DateFields anyDayOfMonth, int firstWeekday)
{
    const CivilDate first{anyDayOfMonth.date.year, anyDayOfMonth.date.month, 1};
    const CivilDate start = weekStart(first, firstWeekday);
    const int days = CivilDate::daysInMonth(first.year, first.month);
    const int lead = ((first.weekday() + 7 - firstWeekday) % 7 + 7) % 7;
    // Rounds the leading days plus the month up to whole weeks: 5 + 31 days give 42 cells, 0 + 28
    // give 28.
    const int count = (lead + days + 6) / 7 * 7;
    QList<CivilDate> grid;
    grid.reserve(count);
    for (int i = 0; i < count; ++i)
        grid.push_back(start.addDays(i));
    return grid;
}

bool CalendarDates::occursOn(QStringView start, QStringView end, bool allDay, DateFields date, const QString &zoneName)
{
    // Days are compared as text below, which relies on civil() giving strings that sort in date
    // order.
    const QString d = civil(date);
    if (allDay) {
        const auto s = iso8601::parse(start);
        const auto e = iso8601::parse(end);
        if (!s || !e)
            throw FormatError(QStringLiteral("Invalid date format"));
        // The end day is exclusive: from the 3rd to the 4th covers the 3rd only. zoneName plays no
        // part for all-day events.
        return civil(*s) <= d && d < civil(*e);
    }
    const ZonedDateTime s = inZone(start, zoneName);
    const ZonedDateTime e = inZone(end, zoneName);
    const QString sc = civil(s), ec = civil(e);
    if (!(sc <= d && d <= ec))
        return false;
    const bool endsAtMidnight = e.hour() == 0 && e.minute() == 0 && e.second() == 0;
    // An end at 00:00 does not reach into that day, so 22:00 on the 3rd to 00:00 on the 4th shows
    // on the 3rd only. An event that also starts on that day still counts, or one of zero length
    // at midnight would show nowhere.
    if (d == ec && endsAtMidnight)
        return sc == d;
    return true;
}

namespace {

// Formatters are costly to make and the same few are asked for again and again
// (one per locale and pattern); each thread keeps its own, with the text of
// each minute of the day they gave (a day's cards and hour labels ask for the
// same few minutes over and over).
struct TimeFormatter {
    std::unique_ptr<icu::SimpleDateFormat> format;
    // Indexed by hour * 60 + minute; a null text marks a minute not formatted yet.
    std::vector<QString> minutes = std::vector<QString>(24 * 60);
};

TimeFormatter *makeFormatter(const QString &locale, bool use24Hour)
{
    thread_local std::map<std::pair<std::string, bool>, std::unique_ptr<TimeFormatter>> formatters;
    std::string tag = locale.toStdString();
    // ICU language tags use hyphens. Replacing before the key is built lets "zh_TW" and "zh-TW"
    // share one formatter.
    std::replace(tag.begin(), tag.end(), '_', '-');
    const auto key = std::make_pair(tag, use24Hour);
    auto it = formatters.find(key);
    if (it != formatters.end())
        return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || loc.isBogus()) {
        // ICU calls do nothing when handed a failed status, so it is reset before the root locale
        // is used for the pattern.
        status = U_ZERO_ERROR;
        loc = icu::Locale::getRoot();
    }
    const icu::UnicodeString pattern(use24Hour ? "HH:mm" : "h:mm a", -1, US_INV);
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, loc, status);
    // The failure is kept as a null entry, so this key is not tried again on this thread and
    // time() uses its plain forms.
    if (U_FAILURE(status))
        return formatters.emplace(key, nullptr).first->second.get();
    // The wall clock is handed over as if it were UTC, so the formatter must not shift it.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString("Etc/UTC", -1, US_INV)));
    auto made = std::make_unique<TimeFormatter>();
    made->format = std::move(format);
    return formatters.emplace(key, std::move(made)).first->second.get();
}

TimeFormatter *formatterFor(const QString &locale, bool use24Hour)
{
    // Most calls repeat the last locale.
    thread_local QString lastLocale;
    thread_local bool lastUse24Hour = false;
    thread_local TimeFormatter *last = nullptr;
    // Tells "not asked yet" from a remembered null, as last is null in both cases.
    thread_local bool looked = false;
    if (!looked || lastUse24Hour != use24Hour || lastLocale != locale) {
        last = makeFormatter(locale, use24Hour);
        lastLocale = locale;
        lastUse24Hour = use24Hour;
        looked = true;
    }
    return last;
}

} // namespace

QString CalendarDates::time(TimeFields value, bool use24Hour, const QString &locale)
{
    const LocalDateTime &t = value.local;
    TimeFormatter *formatter = formatterFor(locale, use24Hour);
    if (!formatter) {
        // Without locale data, fall back to the plain forms of the two patterns.
        if (use24Hour)
            return QStringLiteral("%1:%2").arg(t.hour, 2, 10, QLatin1Char('0')).arg(t.minute, 2, 10, QLatin1Char('0'));
        // Hours 0 and 12 both show as 12: 00:05 reads 12:05 AM and 13:05 reads 1:05 PM.
        const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        return QStringLiteral("%1:%2 %3")
            .arg(h12)
            .arg(t.minute, 2, 10, QLatin1Char('0'))
            .arg(t.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    }
    // The patterns show the hour and minute only, so the text is the minute's.
    const int minute = t.hour * 60 + t.minute;
    // The fields may lie outside a day; such times skip the table, whose index they could overrun,
    // and are formatted directly.
    const bool inDay = t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60;
    if (inDay && !formatter->minutes[size_t(minute)].isNull())
        return formatter->minutes[size_t(minute)];
    // ICU takes dates as milliseconds since 1970 in a double.
    const double udate = double(Instant::floorDiv(t.wallMicros(), 1000));
    icu::UnicodeString out;
    formatter->format->format(udate, out);
    // Both libraries hold UTF-16, so the buffer is copied as it is; the length is passed because
    // getBuffer() does not promise a terminating null.
    QString text(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
    if (inDay)
        formatter->minutes[size_t(minute)] = text;
    return text;
}
