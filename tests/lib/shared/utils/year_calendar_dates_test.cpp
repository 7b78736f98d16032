#include "shared/utils/year_calendar_dates.h"

#include "shared/utils/calendar_dates.h"

#include <gtest/gtest.h>

namespace {

CivilDate yearDay(const char *text) { return *CivilDate::parse(QString::fromLatin1(text)); }

TEST(YearCalendarDates, ReadsEachLocalesWeekRuleFromIcu)
{
    const struct {
        const char *locale;
        YearCalendarDates::WeekRule rule;
    } cases[] = {
        {"de", {1, 4}},       {"en-US", {7, 1}}, {"en", {7, 1}},   {"ja", {7, 1}},
        {"zh_TW", {7, 1}},    {"fr", {1, 4}},    {"sv", {1, 4}},   {"en-GB", {1, 4}},
        {"pt-PT", {7, 4}},    {"xx-unknown", {1, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(YearCalendarDates::weekRule(QString::fromLatin1(c.locale)), c.rule) << c.locale;
}

TEST(YearCalendarDates, GermanWeeksAreIsoWeeksOnEveryDayOfThreeDecades)
{
    for (CivilDate d{2000, 1, 1}; d <= CivilDate{2030, 12, 31}; d = d.addDays(1))
        ASSERT_EQ(YearCalendarDates::localeWeekNumber(d, QStringLiteral("de")), CalendarDates::isoWeek(d))
            << d.toString().toStdString();
}

TEST(YearCalendarDates, WeeksNearTheTurnOfTheYearBelongToTheirWeekNumberingYear)
{
    const struct {
        const char *locale, *date;
        int week;
    } cases[] = {
        // A Sunday week holding 1 January is week one, wherever it starts.
        {"en-US", "2024-12-29", 1},
        {"en-US", "2024-12-28", 52},
        {"en-US", "2025-01-04", 1},
        {"en-US", "2025-01-05", 2},
        {"en-US", "2022-01-01", 1},
        {"en-US", "2022-12-31", 53},
        // Monday weeks with four days: 1 January 2021 is in the last week of 2020.
        {"de", "2021-01-01", 53},
        {"de", "2021-01-04", 1},
        // Sunday weeks with four days: 2023 begins on a Sunday and its week is week one.
        {"pt-PT", "2023-01-01", 1},
        {"pt-PT", "2022-01-01", 52},
    };
    for (const auto &c : cases)
        EXPECT_EQ(YearCalendarDates::localeWeekNumber(yearDay(c.date), QString::fromLatin1(c.locale)), c.week)
            << c.locale << " " << c.date;
}

} // namespace
