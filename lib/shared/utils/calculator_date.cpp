/*
 * Converts between calendar fields and a UTC microsecond count, on the Julian calendar before the
 * 1582 reform and the Gregorian one after it. The count is the real state: the constructors set it
 * and then call decode(), which derives year, month and day from it. New counts pass through
 * checkedMicros() first. parse() checks its fields strictly, because the constructor rolls them
 * over.
 */
#include "shared/utils/calculator_date.h"

#include "shared/utils/civil_date.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr qint64 microsPerDay = CalculatorDate::microsPerDay;
constexpr qint64 microsPerHour = 3600000000LL;
// 1582-10-15T00:00:00Z, the first Gregorian day.
constexpr qint64 reformMicros = -12219292800000000LL;
// Julian ordinal of 1969-12-19 (= 1970-01-01 Gregorian), and its decoding offset.
constexpr qint64 julianEpoch = 719165;
// One less than julianEpoch because decode() counts days from 0, while julianOrdinal() plus the
// day gives 1 for 0001-01-01.
constexpr qint64 julianDecodeEpoch = 719164;
constexpr int daysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

qint64 floorDiv(qint64 a, qint64 b) { return Instant::floorDiv(a, b); }
// Stays within 0 to b - 1 for a negative a, which the time getters need before 1970.
qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

// Julian day ordinal of the first day before month m of year y.
qint64 julianOrdinal(qint64 y, int m)
{
    // daysBefore describes a common year, so the leap day is added from March on. For March of
    // year 4: 1460 + 0 + 59 + 1 - 365 = 1155 days.
    return 365 * y + floorDiv(y - 1, 4) + daysBefore[m - 1] + (m >= 3 && y % 4 == 0 ? 1 : 0) - 365;
}

__extension__ using Wide = __int128;

// The fields' instant is worked out in 128 bits, so a year far outside the
// range is caught instead of wrapping into one inside it.
qint64 checkedMicros(Wide micros)
{
    if (micros < CalculatorDate::minMicroseconds || micros > CalculatorDate::maxMicroseconds)
        throw FormatError(QStringLiteral("Invalid calculation date"));
    return qint64(micros);
}

} // namespace

CalculatorDate::CalculatorDate(int year, int month, int day, int hour, int minute, int second, int millisecond,
                               int microsecond)
{
    // Months outside 1 to 12 carry into the year: month 0 of 2024 becomes December 2023.
    const qint64 y = qint64(year) + floorDiv(qint64(month) - 1, 12);
    const int m = int(floorMod(qint64(month) - 1, 12)) + 1;
    // Far beyond the range whatever the other fields say; also keeps y an int below.
    if (y > 100000000 || y < -100000000)
        throw FormatError(QStringLiteral("Invalid calculation date"));
    const Wide time = Wide(hour) * microsPerHour + Wide(minute) * 60000000 + Wide(second) * 1000000
        + Wide(millisecond) * 1000 + microsecond;
    const Wide gregorianDays = Wide(CivilDate{int(y), m, 1}.dayNumber()) + (qint64(day) - 1);
    const Wide gregorian = gregorianDays * microsPerDay + time;
    // The Gregorian reading, time included, decides the calendar. 1582-10-04 lies before the
    // reform, so it is counted again as Julian: 577733 + 4 - 719165 = -141428, the day just before
    // the reform's -141427.
    if (gregorian >= reformMicros)
        us_ = checkedMicros(gregorian);
    else
        us_ = checkedMicros((Wide(day) + julianOrdinal(y, m) - julianEpoch) * microsPerDay + time);
    decode();
}

CalculatorDate CalculatorDate::fromMicrosecondsSinceEpoch(qint64 microseconds)
{
    // The extra 0 only selects the private constructor, which takes a count instead of a year.
    return CalculatorDate(checkedMicros(microseconds), 0);
}

CalculatorDate CalculatorDate::add(std::chrono::microseconds d) const
{
    return CalculatorDate(checkedMicros(Wide(us_) + d.count()), 0);
}

CalculatorDate CalculatorDate::subtract(std::chrono::microseconds d) const
{
    return CalculatorDate(checkedMicros(Wide(us_) - d.count()), 0);
}

void CalculatorDate::decode()
{
    if (us_ >= reformMicros) {
        const CivilDate c = CivilDate::fromDayNumber(floorDiv(us_, microsPerDay));
        year_ = c.year, month_ = c.month, day_ = c.day;
        return;
    }
    const qint64 d = floorDiv(us_, microsPerDay) + julianDecodeEpoch;
    const qint64 c4 = floorDiv(d, 1461);
    // A four-year cycle has 1461 days with the leap day at its end, so the last day would divide
    // to 4. The clamp keeps it in the fourth year: d = 1460 gives c1 = 3, year 4 and rest = 365,
    // which is 31 December.
    const qint64 c1 = std::clamp<qint64>(floorDiv(d - 1461 * c4, 365), 0, 3);
    year_ = int(4 * c4 + c1 + 1);
    qint64 rest = d - 1461 * c4 - 365 * c1;
    int m = 1;
    // rest is the day of the year counted from 0; in a common year 59 leaves 28 after January and
    // 0 after February, so 1 March.
    while (m < 12 && rest >= daysInMonth(year_, m))
        rest -= daysInMonth(year_, m++);
    month_ = m;
    day_ = int(rest) + 1;
}

int CalculatorDate::daysInMonth(int year, int month)
{
    const qint64 y = qint64(year) + floorDiv(qint64(month) - 1, 12);
    const int m = int(floorMod(qint64(month) - 1, 12)) + 1;
    switch (m) {
    case 4: case 6: case 9: case 11:
        return 30;
    case 2: {
        // 1582 is a common year under both rules, so switching at the year boundary is enough.
        // 1500 has a leap day here, 1900 has none.
        const bool leap = y > 1581 ? (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 : y % 4 == 0;
        return leap ? 29 : 28;
    }
    default:
        return 31;
    }
}

QList<CalculatorDate> CalculatorDate::monthDates(int year, int month)
{
    const CalculatorDate first(year, month, 1);
    // Read back from the built date, so month 13 becomes January of the next year before the
    // reform test.
    const int y = first.year(), m = first.month();
    const bool reform = y == 1582 && m == 10;
    QList<CalculatorDate> out;
    for (int d = 1, n = daysInMonth(y, m); d <= n; ++d) {
        // Without this skip, the Julian reading of days 5 to 14 would repeat the instants of 15 to
        // 24.
        if (reform && d >= 5 && d <= 14)
            continue;
        out.append(CalculatorDate(y, m, d));
    }
    return out;
}

CalculatorDate CalculatorDate::parse(QStringView text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?[0-9]{4,6})-([0-9]{2})-([0-9]{2})(?:T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,6}))?Z)?$"));
    const auto invalid = [&] { return CalculatorDateFormatError(text.toString()); };
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch())
        throw invalid();
    const auto number = [&](int group) { return match.capturedView(group).isEmpty() ? 0 : match.capturedView(group).toInt(); };
    const int y = number(1), mo = number(2), d = number(3);
    const int h = number(4), mi = number(5), s = number(6);
    // Padding on the right turns any fraction into microseconds: ".5" becomes 500000, so ms is 500
    // and us is 0.
    const QString fraction = match.capturedView(7).toString().leftJustified(6, u'0');
    const int ms = fraction.left(3).toInt(), us = fraction.mid(3).toInt();
    const bool gap = y == 1582 && mo == 10 && d >= 5 && d <= 14;
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || gap || h > 23 || mi > 59 || s > 59)
        throw invalid();
    try {
        return CalculatorDate(y, mo, d, h, mi, s, ms, us);
    } catch (const FormatError &) {
        throw invalid(); // a year beyond the range
    }
}

std::optional<CalculatorDate> CalculatorDate::tryParse(QStringView text)
{
    try {
        return parse(text);
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

int CalculatorDate::hour() const { return int(floorMod(us_, microsPerDay) / microsPerHour); }
int CalculatorDate::minute() const { return int(floorMod(us_, microsPerHour) / 60000000); }
int CalculatorDate::second() const { return int(floorMod(us_, 60000000) / 1000000); }
int CalculatorDate::millisecond() const { return int(floorMod(us_, 1000000) / 1000); }
int CalculatorDate::microsecond() const { return int(floorMod(us_, 1000)); }
// Day 0, 1970-01-01, was a Thursday: (0 + 3) % 7 + 1 = 4. Weekdays ran on unbroken through the
// reform.
int CalculatorDate::weekday() const { return int(floorMod(floorDiv(us_, microsPerDay) + 3, 7)) + 1; }

QDateTime CalculatorDate::toLocal() const { return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch()).toLocalTime(); }

QString CalculatorDate::civilIso() const
{
    const qint64 y = year_;
    const QString sign = y < 0 ? QStringLiteral("-") : y > 9999 ? QStringLiteral("+") : QString();
    // The sign is written apart, so the padding covers the digits alone; both widths are ones
    // parse() accepts.
    const int width = qAbs(y) > 9999 ? 6 : 4;
    return sign + QStringLiteral("%1-%2-%3")
                      .arg(qAbs(y), width, 10, QLatin1Char('0'))
                      .arg(month_, 2, 10, QLatin1Char('0'))
                      .arg(day_, 2, 10, QLatin1Char('0'));
}

QString CalculatorDate::toIso8601String() const
{
    return civilIso() + iso8601::formatUtcTime(floorMod(us_, microsPerDay));
}
