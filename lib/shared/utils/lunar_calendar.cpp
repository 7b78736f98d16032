/*
 * Converts civil dates to lunar ones by way of a day number counted from 1970-01-01. Days inside
 * the table are resolved by fromTable; the rest go to fromSpans, which numbers the months between
 * two winter solstices from computed new moons and solar longitudes. The table's year starts are
 * built at compile time, and computed spans are kept in a small cache per thread. Names are built
 * on first use and handed out as references to static strings.
 */
#include "shared/utils/lunar_calendar.h"

#include "shared/utils/errors.h"
#include "shared/utils/lunar_astronomy.h"
#include "shared/utils/lunar_year_table.h"

#include <array>
#include <climits>
#include <cmath>

namespace {

using namespace lunar_astronomy;

// Julian Day of 1970-01-01T00:00Z is 2440587.5; day numbers count from that day.
constexpr double unixEpochJd = 2440587.5;
constexpr double cstOffsetDays = 8.0 / 24.0;

// Counts years from March, so that a leap day comes last and month lengths follow one formula. For
// 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, which sum to 719468 and give day 0.
constexpr qint64 daysFromCivil(int year, int month, int day)
{
    const qint64 y = qint64(year) - (month <= 2 ? 1 : 0);
    // Subtracting 399 first makes the truncating division round down for negative years, which
    // keeps yoe within 0 ... 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Days before the month, counted from March: April is month 1 and gives (153 + 2) / 5 = 31.
    const qint64 doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// Counts the 30-day months of a table word, one set bit adding a day to the base of 29.
constexpr int popcount13(quint32 w)
{
    int n = 0;
    for (int i = 0; i < 13; ++i)
        n += int(w >> i & 1);
    return n;
}

// Day number of each table year's first day, plus the day after the last one.
constexpr auto newYearDays = [] {
    // The extra entry is the exclusive end of the table, which the range tests read through
    // back().
    std::array<qint32, lunar_table::yearCount + 1> out{};
    for (int i = 0; i < lunar_table::yearCount; ++i)
        out[i] = qint32(daysFromCivil(lunar_table::firstYear + i, 1, 1) + lunar_table::newYearOffset(lunar_table::years[i]));
    const quint32 last = lunar_table::years[lunar_table::yearCount - 1];
    // The last year has no successor to take its end from, so its length is added up: 12 months
    // with 6 set bits make 348 + 6 = 354 days.
    out[lunar_table::yearCount] = out[lunar_table::yearCount - 1] + lunar_table::monthCount(last) * 29 + popcount13(last);
    return out;
}();

int dayCycleOf(qint64 dayNumber)
{
    // 1949-10-01 (day -7397) was a 甲子 day.
    const qint64 r = (dayNumber + 7397) % 60;
    // The remainder is negative for days before the anchor and is moved into 0 ... 59. Day 0 gives
    // 7397 % 60 = 17.
    return int(r < 0 ? r + 60 : r);
}

// Needs n within the bounds of newYearDays, which fromCivil checks first; both the row choice and
// the month loop depend on it.
LunarDate fromTable(qint64 n, int civilYear)
{
    // Days before the lunar new year belong to the preceding row. The civil year just after the
    // table gives index yearCount, and its early days still fall in the last row.
    int index = civilYear - lunar_table::firstYear;
    if (index >= lunar_table::yearCount || n < newYearDays[index])
        --index;
    const quint32 word = lunar_table::years[index];
    const int leap = lunar_table::leapMonth(word);
    int offset = int(n - newYearDays[index]);
    int i = 0;
    // Has no bound of its own: it ends because offset is smaller than the length of the lunar
    // year.
    for (;; ++i) {
        const int length = lunar_table::monthLength(word, i);
        if (offset < length)
            break;
        offset -= length;
    }
    LunarDate out;
    out.year = lunar_table::firstYear + index;
    // Month numbers: index i holds month i + 1 before the leap month, the leap
    // month itself at index leap, and month i after it.
    if (!leap || i < leap) {
        // With leap month 4, index 3 is month 4, index 4 is leap month 4 and index 5 is month 5.
        out.month = i + 1;
        out.isLeapMonth = false;
    } else if (i == leap) {
        out.month = leap;
        out.isLeapMonth = true;
    } else {
        out.month = i;
        out.isLeapMonth = false;
    }
    out.day = offset + 1;
    out.monthLength = lunar_table::monthLength(word, i);
    out.dayCycle = dayCycleOf(n);
    return out;
}

// ---- Computed calendar -------------------------------------------------

qint64 cstDayOfJde(double jde) { return qint64(std::floor(jdeToJd(jde) + 0.5 + cstOffsetDays)) - 2440588; }
// A day in China begins 8 hours before the same UT midnight, hence the subtraction. Julian Days
// begin at noon, which is why cstDayOfJde adds half a day before rounding down.
double jdeOfCstMidnight(qint64 day) { return jdToJde(unixEpochJd + double(day) - cstOffsetDays); }
qint64 newMoonDay(long long k) { return cstDayOfJde(newMoonJde(k)); }
// The 30-degree sector, 0 ... 11, in which the Sun stands as the day begins. Equal sectors at two
// successive month starts mean that no principal term fell between them.
int principalSector(qint64 day) { return int(std::floor(sunLongitude(jdeOfCstMidnight(day)) / 30.0)); }

// The months from month 11 of a Gregorian year up to month 11 of the next.
struct Span {
    // INT_MIN marks an unused cache slot, as no year that passes checkRange can match it.
    int year = INT_MIN;
    int count = 0; // 12 or 13
    // Index into start of the leap month, or -1 when there is none.
    int leapIndex = -1;
    // Holds up to 13 month starts and, at index count, the first day of the next month 11, so a
    // month's length is the difference of two neighbours.
    qint64 start[14] = {};
};

// Finds the last new moon on or before the solstice day. Whole days are compared, not moments, so
// a new moon later on the solstice day itself still opens month 11.
long long solsticeLunation(int year)
{
    const double guess = jdToJde(unixEpochJd + double(daysFromCivil(year, 12, 21)));
    const qint64 solsticeDay = cstDayOfJde(solarLongitudeJde(270.0, guess));
    long long k = lunationNear(guess);
    // The estimate may lie on either side, so one loop steps back past the solstice and the other
    // forward up to it.
    while (newMoonDay(k) > solsticeDay)
        --k;
    while (newMoonDay(k + 1) <= solsticeDay)
        ++k;
    return k;
}

Span computeSpan(int year)
{
    Span s;
    s.year = year;
    const long long k0 = solsticeLunation(year);
    const long long k1 = solsticeLunation(year + 1);
    s.count = int(k1 - k0);
    for (int i = 0; i <= s.count; ++i)
        s.start[i] = newMoonDay(k0 + i);
    if (s.count == 13) {
        // Month 0 holds the solstice and cannot be the leap month. The break keeps the first month
        // without a principal term, even if a later one lacks it too.
        for (int i = 1; i < 13; ++i) {
            if (principalSector(s.start[i]) == principalSector(s.start[i + 1])) {
                s.leapIndex = i;
                break;
            }
        }
    }
    return s;
}

// The reference stays valid until its slot is reused, which takes two further misses on the same
// thread. Being thread-local, the cache needs no lock.
const Span &spanFor(int year)
{
    // Successive look-ups stay in the same year or two.
    thread_local Span cache[2];
    thread_local int next = 0;
    for (const Span &s : cache)
        if (s.year == year)
            return s;
    Span &slot = cache[next];
    // Alternates the slots, so a miss replaces the older entry.
    next ^= 1;
    slot = computeSpan(year);
    return slot;
}

LunarDate fromSpans(qint64 n, int civilYear)
{
    const Span *s = &spanFor(civilYear);
    // The span of a civil year opens with month 11, late in that year, so earlier dates lie in the
    // previous span: a day in May 2500 is found in the span of 2499.
    if (n < s->start[0])
        s = &spanFor(civilYear - 1);
    int i = 0;
    while (n >= s->start[i + 1])
        ++i;
    // Numbering starts at 11 and goes 12, 1, 2 and so on. A leap month keeps the number of the
    // month before it, and passing to 1 marks the new lunar year.
    int number = 11;
    bool leap = false;
    bool pastNewYear = false;
    for (int j = 1; j <= i; ++j) {
        if (j == s->leapIndex) {
            leap = true;
        } else {
            number = number % 12 + 1;
            leap = false;
            if (number == 1)
                pastNewYear = true;
        }
    }
    LunarDate out;
    // Months 11 and 12, and a leap month after either, still belong to the year in which the span
    // starts.
    out.year = s->year + (pastNewYear ? 1 : 0);
    out.month = number;
    out.isLeapMonth = leap;
    out.day = int(n - s->start[i]) + 1;
    out.monthLength = int(s->start[i + 1] - s->start[i]);
    out.dayCycle = dayCycleOf(n);
    return out;
}

void checkRange(CivilDate date)
{
    if (date.year < LunarCalendar::minYear || date.year > LunarCalendar::maxYear)
        throw StateError(QStringLiteral("Lunar date out of range"));
}

template <std::size_t N>
std::array<QString, N> texts(const char16_t *const (&source)[N])
{
    std::array<QString, N> out;
    for (std::size_t i = 0; i < N; ++i)
        out[i] = QString::fromUtf16(source[i]);
    return out;
}

constexpr const char16_t *monthNames[12] = {u"正", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九", u"十", u"冬", u"腊"};
constexpr const char16_t *dayNames[30] = {
    u"初一", u"初二", u"初三", u"初四", u"初五", u"初六", u"初七", u"初八", u"初九", u"初十",
    u"十一", u"十二", u"十三", u"十四", u"十五", u"十六", u"十七", u"十八", u"十九", u"二十",
    u"廿一", u"廿二", u"廿三", u"廿四", u"廿五", u"廿六", u"廿七", u"廿八", u"廿九", u"三十"};
constexpr const char16_t *termNames[24] = {
    u"小寒", u"大寒", u"立春", u"雨水", u"惊蛰", u"春分", u"清明", u"谷雨", u"立夏", u"小满", u"芒种", u"夏至",
    u"小暑", u"大暑", u"立秋", u"处暑", u"白露", u"秋分", u"寒露", u"霜降", u"立冬", u"小雪", u"大雪", u"冬至"};
constexpr char16_t stems[] = u"甲乙丙丁戊己庚辛壬癸";
constexpr char16_t branches[] = u"子丑寅卯辰巳午未申酉戌亥";

// Names: [leap][month - 1].
struct MonthTexts {
    std::array<std::array<QString, 12>, 2> name, label;
};

// Built once, on the first call, and kept for the life of the program, so the references given out
// by monthName and monthLabel stay valid.
const MonthTexts &monthTexts()
{
    static const MonthTexts texts = [] {
        MonthTexts t;
        for (int m = 0; m < 12; ++m) {
            const QString plain = QString::fromUtf16(monthNames[m]);
            t.name[0][m] = plain;
            t.name[1][m] = QString::fromUtf16(u"闰") + plain;
            t.label[0][m] = plain + QString::fromUtf16(u"月");
            t.label[1][m] = t.name[1][m] + QString::fromUtf16(u"月");
        }
        return t;
    }();
    return texts;
}

// The name getters return references, so an index out of range needs a string that outlives the
// call.
const QString &emptyText()
{
    static const QString empty;
    return empty;
}

} // namespace

// The bounds are lunar new years, not civil ones: the days of firstYear before its new year are
// outside, and the first days after the last civil year are inside.
bool LunarCalendar::inTable(CivilDate date)
{
    const qint64 n = daysFromCivil(date.year, date.month, date.day);
    return n >= newYearDays.front() && n < newYearDays.back();
}

LunarDate LunarCalendar::fromCivil(CivilDate date)
{
    const qint64 n = daysFromCivil(date.year, date.month, date.day);
    if (n >= newYearDays.front() && n < newYearDays.back())
        return fromTable(n, date.year);
    checkRange(date);
    return fromSpans(n, date.year);
}

LunarDate LunarCalendar::fromCivilComputed(CivilDate date)
{
    checkRange(date);
    return fromSpans(daysFromCivil(date.year, date.month, date.day), date.year);
}

const QString &LunarCalendar::monthName(int month, bool leap)
{
    if (month < 1 || month > 12)
        return emptyText();
    return monthTexts().name[leap ? 1 : 0][month - 1];
}

const QString &LunarCalendar::monthLabel(int month, bool leap)
{
    if (month < 1 || month > 12)
        return emptyText();
    return monthTexts().label[leap ? 1 : 0][month - 1];
}

const QString &LunarCalendar::dayName(int day)
{
    static const auto names = texts(dayNames);
    return day >= 1 && day <= 30 ? names[day - 1] : emptyText();
}

const QString &LunarCalendar::sexagenaryName(int index)
{
    static const auto names = [] {
        std::array<QString, 60> out;
        // The two cycles advance together and meet again after 60 steps: index 12 pairs stem 2
        // with branch 0, 丙子.
        for (int i = 0; i < 60; ++i)
            out[i] = QString(QChar(stems[i % 10])) + QChar(branches[i % 12]);
        return out;
    }();
    return index >= 0 && index < 60 ? names[index] : emptyText();
}

int LunarCalendar::solarTerm(CivilDate date)
{
    // Terms are tabulated by civil year, so this tests the year where fromCivil tests the day
    // number.
    if (date.year >= lunar_table::firstYear && date.year < lunar_table::firstYear + lunar_table::yearCount) {
        // A civil month has two terms: March gives k = 4 and 5, 惊蛰 and 春分.
        const int k = (date.month - 1) * 2;
        if (date.day == lunar_table::termDay(date.year, k))
            return k;
        if (date.day == lunar_table::termDay(date.year, k + 1))
            return k + 1;
        return -1;
    }
    checkRange(date);
    const qint64 n = daysFromCivil(date.year, date.month, date.day);
    // The Sun moves about one degree a day, so at most one 15-degree boundary lies between the two
    // midnights; a change of sector means that a term falls on this day.
    const int before = int(std::floor(sunLongitude(jdeOfCstMidnight(n)) / 15.0));
    const int after = int(std::floor(sunLongitude(jdeOfCstMidnight(n + 1)) / 15.0));
    if (before == after)
        return -1;
    // Turns the boundary just crossed into an index counted from 285 degrees. At 0 degrees, -285
    // wraps to 75 and gives 5, 春分.
    return ((after * 15 - 285) % 360 + 360) % 360 / 15;
}

const QString &LunarCalendar::solarTermName(int index)
{
    static const auto names = texts(termNames);
    return index >= 0 && index < 24 ? names[index] : emptyText();
}

const QString &LunarDate::monthName() const { return LunarCalendar::monthName(month, isLeapMonth); }
const QString &LunarDate::dayName() const { return LunarCalendar::dayName(day); }
const QString &LunarDate::dayGanZhi() const { return LunarCalendar::sexagenaryName(dayCycle); }
const QString &LunarDate::yearGanZhi() const
{
    // Year 4 opens a cycle: 2024 gives 2020 % 60 = 40, 甲辰. Years before 4 leave a negative
    // remainder, so year 1 gives -3 and then 57.
    const int r = (year - 4) % 60;
    return LunarCalendar::sexagenaryName(r < 0 ? r + 60 : r);
}
