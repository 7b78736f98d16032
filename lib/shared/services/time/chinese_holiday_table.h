/*
 * Maps runs of calendar days to the name of the holiday, or of the make-up working day, that falls
 * on them. The table is plain constant data: a reader takes a date, finds the row of that year
 * whose first and last day enclose it, and uses the row's name. Dates that no row covers have no
 * entry, so ordinary weekends and working days must be worked out elsewhere. No date is in two
 * rows, so the order of the search does not change the answer.
 */
#pragma once

// The mainland's public holidays and the weekend days made working days ("上班")
// of 2022 ... 2027, as the State Council announced them: 180 dates. Each row is
// one day or a run of days (across a month's end where one is written so).

namespace chinese_holidays {

// Rows are filled by position, so the order of these members is part of the table's format. The
// one year applies to both ends, which is why a holiday over New Year takes two rows: 31 December
// 2022, then 1 to 2 January 2023.
struct Run {
    int year;
    const char16_t *name;
    int month, day;
    int lastMonth, lastDay; // inclusive; equal to month and day for a single date
};

inline constexpr char16_t kNewYear[] = u"元旦";
inline constexpr char16_t kNewYearsEve[] = u"除夕";
inline constexpr char16_t kSpringFestival[] = u"春节";
// The only name here that marks a day of work; the others mark days off, so a reader must test for
// it before treating a row as a holiday.
inline constexpr char16_t kWorkday[] = u"上班";
inline constexpr char16_t kQingming[] = u"清明节";
inline constexpr char16_t kLabourDay[] = u"劳动节";
inline constexpr char16_t kDragonBoat[] = u"端午节";
inline constexpr char16_t kMidAutumn[] = u"中秋节";
inline constexpr char16_t kNationalDay[] = u"国庆节";

// Grouped by year but not sorted by date within it, so a binary search would fail. A holiday is
// split where another name takes a day inside it: in 2025 the National Day runs 1 to 5 and 7 to 8
// October leave the 6th to Mid-Autumn.
inline constexpr Run kRuns[] = {
    {2022, kNewYear, 12, 31, 12, 31},

    {2023, kNewYear, 1, 1, 1, 2},
    {2023, kNewYear, 12, 30, 12, 31},
    {2023, kNewYearsEve, 1, 21, 1, 21},
    {2023, kSpringFestival, 1, 22, 1, 27},
    {2023, kWorkday, 1, 28, 1, 29},
    {2023, kWorkday, 4, 23, 4, 23},
    {2023, kWorkday, 5, 6, 5, 6},
    {2023, kWorkday, 6, 25, 6, 25},
    {2023, kWorkday, 10, 7, 10, 8},
    {2023, kQingming, 4, 5, 4, 5},
    {2023, kLabourDay, 4, 29, 5, 3},
    {2023, kDragonBoat, 6, 22, 6, 24},
    {2023, kMidAutumn, 9, 29, 9, 29},
    {2023, kNationalDay, 9, 30, 10, 6},

    {2024, kNewYear, 1, 1, 1, 1},
    {2024, kWorkday, 2, 4, 2, 4},
    {2024, kWorkday, 2, 18, 2, 18},
    {2024, kWorkday, 4, 7, 4, 7},
    {2024, kWorkday, 4, 28, 4, 28},
    {2024, kWorkday, 5, 11, 5, 11},
    {2024, kWorkday, 9, 14, 9, 14},
    {2024, kWorkday, 9, 29, 9, 29},
    {2024, kWorkday, 10, 12, 10, 12},
    {2024, kSpringFestival, 2, 10, 2, 17},
    {2024, kQingming, 4, 4, 4, 6},
    {2024, kLabourDay, 5, 1, 5, 5},
    {2024, kDragonBoat, 6, 8, 6, 10},
    {2024, kMidAutumn, 9, 15, 9, 17},
    {2024, kNationalDay, 10, 1, 10, 7},

    {2025, kNewYear, 1, 1, 1, 1},
    {2025, kWorkday, 1, 26, 1, 26},
    {2025, kWorkday, 2, 8, 2, 8},
    {2025, kWorkday, 4, 27, 4, 27},
    {2025, kWorkday, 9, 28, 9, 28},
    {2025, kWorkday, 10, 11, 10, 11},
    {2025, kNewYearsEve, 1, 28, 1, 28},
    {2025, kSpringFestival, 1, 29, 2, 4},
    {2025, kQingming, 4, 4, 4, 6},
    {2025, kLabourDay, 5, 1, 5, 5},
    {2025, kDragonBoat, 5, 31, 6, 2},
    {2025, kNationalDay, 10, 1, 10, 5},
    {2025, kNationalDay, 10, 7, 10, 8},
    {2025, kMidAutumn, 10, 6, 10, 6},

    {2026, kNewYear, 1, 1, 1, 3},
    {2026, kWorkday, 1, 4, 1, 4},
    {2026, kWorkday, 2, 14, 2, 14},
    {2026, kWorkday, 2, 28, 2, 28},
    {2026, kWorkday, 5, 9, 5, 9},
    {2026, kWorkday, 9, 20, 9, 20},
    {2026, kWorkday, 10, 10, 10, 10},
    {2026, kSpringFestival, 2, 15, 2, 15},
    {2026, kSpringFestival, 2, 17, 2, 23},
    {2026, kNewYearsEve, 2, 16, 2, 16},
    {2026, kQingming, 4, 4, 4, 6},
    {2026, kLabourDay, 5, 1, 5, 5},
    {2026, kDragonBoat, 6, 19, 6, 21},
    {2026, kMidAutumn, 9, 25, 9, 27},
    {2026, kNationalDay, 10, 1, 10, 7},

    {2027, kNewYear, 1, 1, 1, 3},
    {2027, kWorkday, 1, 31, 1, 31},
    {2027, kWorkday, 2, 14, 2, 14},
    {2027, kWorkday, 5, 8, 5, 8},
    {2027, kWorkday, 9, 26, 9, 26},
    {2027, kWorkday, 10, 9, 10, 9},
    {2027, kNewYearsEve, 2, 5, 2, 5},
    {2027, kSpringFestival, 2, 6, 2, 13},
    {2027, kQingming, 4, 3, 4, 5},
    {2027, kLabourDay, 5, 1, 5, 5},
    {2027, kDragonBoat, 6, 9, 6, 9},
    {2027, kMidAutumn, 9, 15, 9, 15},
    {2027, kNationalDay, 10, 1, 10, 7},
};

} // namespace chinese_holidays
