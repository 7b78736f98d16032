/*
 * Works out a date's Japanese holiday and its Chinese lunar label from the date alone. A holiday
 * lookup first asks baseHoliday for the date itself, then looks at neighbouring dates through the
 * same function to find substitute and citizens' days. Because neighbours are judged by their base
 * rule, a derived holiday does not give rise to another one.
 */
#include "shared/services/time/holiday_service.h"

#include <cmath>

namespace {

// The values index the table in name(), so both lists must keep the same order; holidayCount stays
// last because it sizes the table.
enum Holiday {
    none, newYear, comingOfAge, foundation, emperorBirthday, vernalEquinox, showa, greenery, constitution,
    children, marine, mountain, sports, health, respectAged, autumnalEquinox, culture, labourThanks,
    enthronement, enthronementCeremony, substitute, citizens, holidayCount
};

const QString &name(Holiday h)
{
    static const QString names[holidayCount] = {
        QString(),
        QStringLiteral("元日"), QStringLiteral("成人の日"), QStringLiteral("建国記念の日"), QStringLiteral("天皇誕生日"),
        QStringLiteral("春分の日"), QStringLiteral("昭和の日"), QStringLiteral("みどりの日"), QStringLiteral("憲法記念日"),
        QStringLiteral("こどもの日"), QStringLiteral("海の日"), QStringLiteral("山の日"), QStringLiteral("スポーツの日"),
        QStringLiteral("体育の日"), QStringLiteral("敬老の日"), QStringLiteral("秋分の日"), QStringLiteral("文化の日"),
        QStringLiteral("勤労感謝の日"), QStringLiteral("天皇の即位の日"), QStringLiteral("即位礼正殿の儀"),
        QStringLiteral("振替休日"), QStringLiteral("国民の休日")};
    return names[h];
}

// Weekdays run from 1 for Monday to 7 for Sunday. A seven-day window holds exactly one Monday: 8
// to 14 gives the second of the month, 15 to 21 the third.
bool isMondayBetween(int weekday, int d, int from, int to) { return weekday == 1 && d >= from && d <= to; }

// Adds the yearly drift since 1980 and takes off one day per leap year. For March 2024: 20.8431 +
// 44 * 0.242194 - 11 is about 20.4996, so the 20th. One leap day every four years holds through
// 2099, the last year japanese accepts.
int equinoxDay(double base, int y)
{
    return int(std::floor(base + 0.242194 * (y - 1980) - std::floor((y - 1980) / 4.0)));
}

// The holiday a date has by its own rule, before substitutes and citizens' days.
Holiday baseHoliday(CivilDate date)
{
    const int y = date.year, m = date.month, d = date.day;
    // As base holidays these also make their neighbours count: 30 April and 2 May 2019 each lie
    // between two holidays and become citizens' days.
    if (y == 2019 && m == 5 && d == 1)
        return enthronement;
    if (y == 2019 && m == 10 && d == 22)
        return enthronementCeremony;
    switch (m) {
    case 1:
        if (d == 1)
            return newYear;
        if (isMondayBetween(date.weekday(), d, 8, 14))
            return comingOfAge;
        return none;
    case 2:
        if (d == 11)
            return foundation;
        // December's rule ends with 2018 and this one starts in 2020, so 2019 has no such day.
        if (d == 23 && y >= 2020)
            return emperorBirthday;
        return none;
    case 3:
        return d == equinoxDay(20.8431, y) ? vernalEquinox : none;
    case 4:
        if (d == 29)
            return y >= 2007 ? showa : greenery;
        return none;
    case 5:
        if (d == 3)
            return constitution;
        // Before 2007 this date has no base holiday and usually reaches the citizens' rule, lying
        // between 3 and 5 May.
        if (d == 4 && y >= 2007)
            return greenery;
        if (d == 5)
            return children;
        return none;
    case 7:
        if (y == 2020)
            return d == 23 ? marine : d == 24 ? sports : none;
        if (y == 2021)
            return d == 22 ? marine : d == 23 ? sports : none;
        if (y >= 2003 ? isMondayBetween(date.weekday(), d, 15, 21) : d == 20)
            return marine;
        return none;
    case 8:
        if (y == 2020)
            return d == 10 ? mountain : none;
        if (y == 2021)
            return d == 8 ? mountain : none;
        return y >= 2016 && d == 11 ? mountain : none;
    case 9:
        if (y >= 2003 ? isMondayBetween(date.weekday(), d, 15, 21) : d == 15)
            return respectAged;
        return d == equinoxDay(23.2488, y) ? autumnalEquinox : none;
    case 10:
        // In 2020 and 2021 the July branch supplies the sports day instead.
        if (y != 2020 && y != 2021 && isMondayBetween(date.weekday(), d, 8, 14))
            return y >= 2020 ? sports : health;
        return none;
    case 11:
        return d == 3 ? culture : d == 23 ? labourThanks : none;
    case 12:
        return d == 23 && y <= 2018 ? emperorBirthday : none;
    default:
        return none;
    }
}

} // namespace

std::optional<QString> HolidayService::japanese(CivilDate date)
{
    if (date.year < 2000 || date.year > 2099)
        return std::nullopt;
    if (const Holiday base = baseHoliday(date); base != none)
        return name(base);
    const int weekday = date.weekday();
    if (weekday == 7)
        return std::nullopt;
    // A holiday on a Sunday moves to the first following day that is not a holiday itself.
    for (CivilDate day = date.addDays(-1); baseHoliday(day) != none; day = day.addDays(-1)) {
        // The walk goes back through an unbroken run of base holidays. For 6 May 2009 it passes
        // the 5th and 4th and reaches Sunday the 3rd, so the 6th is the substitute.
        if (day.weekday() == 7)
            return name(substitute);
    }
    // 22 September 2009 lies between the third Monday, the 21st, and the equinox on the 23rd, so
    // it qualifies.
    if (baseHoliday(date.addDays(-1)) != none && baseHoliday(date.addDays(1)) != none)
        return name(citizens);
    return std::nullopt;
}

LunarDate HolidayService::lunar(CivilDate date) { return LunarCalendar::fromCivil(date); }

// Throws outside the calendar's range just as lunar does, since both convert through fromCivil.
const QString &HolidayService::lunarLabel(CivilDate date)
{
    const LunarDate lunar = LunarCalendar::fromCivil(date);
    return lunar.day == 1 ? LunarCalendar::monthLabel(lunar.month, lunar.isLeapMonth) : LunarCalendar::dayName(lunar.day);
}
