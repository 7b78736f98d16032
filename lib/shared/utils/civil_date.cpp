/*
 * Converts between year-month-day dates, a running day count from 1970-01-01 and their text form.
 * Day steps and weekdays go through the day count, while month steps work on a month index and
 * then clamp the day. The count treats 1 March as the start of a year, so a leap day comes last
 * and needs no special case. Only parse checks that a date is real; the arithmetic takes its
 * fields as they are.
 */
#include "shared/utils/civil_date.h"

#include "shared/utils/decimal_digits.h"

bool CivilDate::isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int CivilDate::daysInMonth(int y, int m)
{
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    return m == 2 && isLeapYear(y) ? 29 : lengths[m - 1];
}

bool CivilDate::isValid(int y, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m); }

// Days from civil and back, after H. Hinnant's public-domain algorithms.
qint64 CivilDate::dayNumber() const
{
    // January and February belong to the year that began the March before: 2024-02-29 counts in
    // 2023.
    const qint64 y = qint64(year) - (month <= 2 ? 1 : 0);
    // Integer division truncates toward zero, so a negative year is shifted first to round down:
    // year -1 gives era -1 and yoe 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 mp = (month + 9) % 12;
    // The fraction yields the days before each month counted from March: 0, 31, 61, 92 and so on.
    const qint64 doy = (153 * mp + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate CivilDate::fromDayNumber(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 1460, a 29 February, becomes 1459 and
    // stays in year 3 instead of opening year 4.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const qint64 y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return CivilDate{int(y), m, d};
}

CivilDate CivilDate::addMonths(int months) const
{
    // Counts months from year 0: 2024-01-31 plus 1 is index 24289, which gives 2024, month 2 and
    // day 29 after clamping.
    const qint64 index = qint64(year) * 12 + (month - 1) + months;
    const int y = int(index >= 0 ? index / 12 : (index - 11) / 12);
    const int m = int(index - qint64(y) * 12) + 1;
    return CivilDate{y, m, qMin(day, daysInMonth(y, m))};
}

int CivilDate::weekdayOf(qint64 n)
{
    // 1970-01-01 was a Thursday (4).
    const qint64 r = ((n % 7) + 7 + 3) % 7; // 0 = Monday
    return int(r) + 1;
}

QString CivilDate::toString() const
{
    if (year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
        // Digit by digit: day keys are made for every event and day a view shows.
        using namespace decimal_digits;
        // The text starts uninitialised, so the writes below must fill all ten characters.
        QString text(10, Qt::Uninitialized);
        char16_t *p = reinterpret_cast<char16_t *>(text.data());
        p = put4(p, year);
        *p++ = u'-';
        p = put2(p, month);
        *p++ = u'-';
        put2(p, day);
        return text;
    }
    QString y;
    if (year >= 0 && year <= 9999)
        y = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    else
        y = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
    return y + QStringLiteral("-%1-%2").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'));
}

std::optional<CivilDate> CivilDate::parse(QStringView t)
{
    if (t.size() != 10 || t[4] != u'-' || t[7] != u'-')
        return std::nullopt;
    auto digits = [&](int from, int count, int &out) {
        out = 0;
        for (int i = from; i < from + count; ++i) {
            // Accepts ASCII digits only, not the digits of other scripts.
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int y, m, d;
    if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d) || !isValid(y, m, d))
        return std::nullopt;
    return CivilDate{y, m, d};
}
