/*
 * Pins the text DateCalculatorFormat gives for fixed dates, first the era year alone, then whole
 * dates per language tag. Each whole-date case passes settings from withMode, since the display
 * mode decides between era and Gregorian years for Japanese. The other languages run in era mode
 * and still expect Gregorian years.
 */
#include "shared/models/app_settings.h"
#include "shared/utils/date_calculator_format.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

AppSettings withMode(const char *mode)
{
    return AppSettings::defaults().copyWith(Json{{"japan", Json{{"japaneseCalendarDisplayMode", mode}}}});
}

TEST(DateCalculatorFormat, EraYearsAtTheBoundaries)
{
    struct Case {
        int y, m, d;
        const char16_t *text;
    };
    // Pairs straddle an era change: 1989-01-07 is still year 64, the next day is the first year,
    // written 元年 rather than 1. Dates before the first era count back from 645, so year 1 gives 1
    // - 645 + 1 = -643.
    const Case cases[] = {
        {1989, 1, 7, u"昭和64年"}, {1989, 1, 8, u"平成元年"}, {2019, 4, 30, u"平成31年"}, {2019, 5, 1, u"令和元年"},
        {2024, 1, 5, u"令和6年"}, {1868, 10, 22, u"慶応4年"}, {1868, 10, 23, u"明治元年"}, {1912, 7, 30, u"大正元年"},
        {1926, 12, 25, u"昭和元年"}, {645, 7, 20, u"大化元年"}, {650, 2, 14, u"大化6年"}, {650, 2, 15, u"白雉元年"},
        {1, 1, 1, u"大化-643年"}, {1600, 1, 1, u"慶長5年"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DateCalculatorFormat::japaneseEraYear(c.y, c.m, c.d), QString::fromUtf16(c.text)) << c.y << "-" << c.m;
    EXPECT_EQ(DateCalculatorFormat::japaneseEraYear(CalculatorDate(2019, 5, 1)), QStringLiteral("令和元年"));
}

TEST(DateCalculatorFormat, DatesPerLanguage)
{
    const AppSettings era = withMode("japaneseEra");
    const AppSettings both = withMode("japaneseEraAndGregorian");
    const AppSettings gregorian = withMode("gregorian");
    const CalculatorDate jan5(2024, 1, 5);
    struct Case {
        const char16_t *tag;
        const AppSettings *settings;
        const char16_t *text;
    };
    // Tags come bare, with a hyphen or with an underscore. pt-BR expects the same text as en.
    const Case cases[] = {
        {u"ja_JP", &era, u"R6/01/05"},
        {u"ja", &both, u"R6/01/05"},
        {u"ja_JP", &gregorian, u"2024/01/05"},
        {u"zh-Hant-TW", &era, u"2024年1月5日"},
        {u"de", &era, u"05.01.2024"},
        {u"ko", &era, u"2024. 1. 5."},
        {u"en", &era, u"Jan 5, 2024"},
        {u"fr", &era, u"5 janv. 2024"},
        {u"pt-BR", &era, u"Jan 5, 2024"},
        {u"ru", &era, u"5 янв. 2024\u202Fг."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DateCalculatorFormat::date(jan5, QString::fromUtf16(c.tag), *c.settings), QString::fromUtf16(c.text))
            << QString::fromUtf16(c.tag).toStdString();
}

TEST(DateCalculatorFormat, HistoricalAndEarlyYears)
{
    const AppSettings era = withMode("japaneseEra");
    // Here a first year prints as 1, not 元年, and the era keeps its full name where 2024 shortens
    // to R.
    EXPECT_EQ(DateCalculatorFormat::date(CalculatorDate::parse(u"0645-07-20"), u"ja", era), QStringLiteral("大化1/07/20"));
    EXPECT_EQ(DateCalculatorFormat::date(CalculatorDate::parse(u"1600-01-01"), u"ja", era), QStringLiteral("慶長5/01/01"));
    EXPECT_EQ(DateCalculatorFormat::date(CalculatorDate::parse(u"0400-02-29"), u"ja", era), QStringLiteral("大化-244/02/29"));
    // Years before 1 print as 1 - year with no era mark: 0 gives 1, -43 gives 44.
    EXPECT_EQ(DateCalculatorFormat::date(CalculatorDate(0, 3, 1), u"en", era), QStringLiteral("Mar 1, 1"));
    EXPECT_EQ(DateCalculatorFormat::date(CalculatorDate(-43, 3, 15), u"de", era), QStringLiteral("15.03.44"));
    // Julian fields print as they are.
    EXPECT_EQ(DateCalculatorFormat::date(CalculatorDate::parse(u"1582-10-04"), u"en", era), QStringLiteral("Oct 4, 1582"));
    EXPECT_EQ(DateCalculatorFormat::date(CivilDate{2024, 12, 31}, u"ru_RU", era), QStringLiteral("31 дек. 2024\u202Fг."));
}

} // namespace
