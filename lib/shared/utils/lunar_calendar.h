#pragma once

#include "shared/utils/civil_date.h"

#include <QString>
#include <compare>

// A day of the Chinese lunisolar calendar.
struct LunarDate {
    int year = 0; // the lunar year: the Gregorian year in which its month 1 begins
    int month = 1; // 1 ... 12
    bool isLeapMonth = false;
    int day = 1; // 1 ... 30
    int monthLength = 29; // 29 or 30
    int dayCycle = 0; // sexagenary index of the day, 0 = 甲子

    // Negative for a leap month.
    int signedMonth() const { return isLeapMonth ? -month : month; }
    // "正", "二" ... "冬", "腊", with "闰" before a leap month's name.
    const QString &monthName() const;
    // "初一" ... "三十".
    const QString &dayName() const;
    // Sexagenary names of the day and of the lunar year, e.g. "甲子".
    const QString &dayGanZhi() const;
    const QString &yearGanZhi() const;

    bool operator==(const LunarDate &) const = default;
};

// Conversion of civil (proleptic Gregorian) dates to the Chinese calendar.
// Lunar years 1900 ... 2100 come from a table generated from precise
// ephemerides after the published calendars (Beijing mean time in 1912 ...
// 1928, a few published month starts); other dates are computed from new
// moons and principal solar terms (China Standard Time, month 11 holds the
// winter solstice, the first month without a principal term of a 13-month
// year is the leap month).
class LunarCalendar {
public:
    static constexpr int minYear = 1;
    static constexpr int maxYear = 9999;

    // StateError "Lunar date out of range" for civil years outside minYear ... maxYear.
    static LunarDate fromCivil(CivilDate date);
    // The computed conversion, without the table (for checks against it).
    static LunarDate fromCivilComputed(CivilDate date);
    // Whether the date lies in the table's range.
    static bool inTable(CivilDate date);

    static const QString &monthName(int month, bool leap);
    // The month name followed by "月", e.g. "正月", "闰四月".
    static const QString &monthLabel(int month, bool leap);
    static const QString &dayName(int day);
    // Index 0 ... 59, 0 = 甲子.
    static const QString &sexagenaryName(int index);

    // The solar term (0 = 小寒, 1 = 大寒, ... 23 = 冬至, every 15 degrees from
    // 285) whose moment falls on the date in China Standard Time, or -1.
    static int solarTerm(CivilDate date);
    static const QString &solarTermName(int index);
};
