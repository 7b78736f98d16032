#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// A day of the proleptic Gregorian calendar, as the "yyyy-MM-dd" texts the
// documents carry. Arithmetic goes through a day number (days since 1970-01-01).
struct CivilDate {
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..daysInMonth

    constexpr auto operator<=>(const CivilDate &) const = default;

    static bool isLeapYear(int year);
    static int daysInMonth(int year, int month);
    static bool isValid(int year, int month, int day);

    static CivilDate fromDayNumber(qint64 days);
    qint64 dayNumber() const;
    CivilDate addDays(qint64 days) const { return fromDayNumber(dayNumber() + days); }
    // Adds months, clamping the day to the target month's length (Jan 31 + 1 = Feb 28/29).
    CivilDate addMonths(int months) const;
    // ISO weekday: Monday 1 .. Sunday 7.
    int weekday() const { return weekdayOf(dayNumber()); }
    // The same of a day number (days since 1970-01-01).
    static int weekdayOf(qint64 dayNumber);

    // "yyyy-MM-dd" with four-digit years 0000..9999; other years with a sign and at least 4 digits.
    QString toString() const;
    // Strict "yyyy-MM-dd": exactly that shape and a real day (2023-02-29 is none).
    static std::optional<CivilDate> parse(QStringView text);
};
