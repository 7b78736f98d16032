/*
 * Compares the Japanese holiday names and the Chinese lunar day labels computed for single dates
 * with known calendar days. Both lookups take a date and keep no state between calls, so the rows
 * are independent of one another.
 */
#include "shared/services/time/holiday_service.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    CivilDate date;
    const char16_t *name; // nullptr: no holiday
};

TEST(HolidayService, JapaneseHolidays)
{
    // Many rows come in pairs around a change of rule or a Sunday. For example, 22 September 2024
    // is a Sunday holiday, so the 23rd carries the substitute name. 30 April and 2 May 2019 count
    // because each lies between two holidays. The table is bounded by the years 2000 to 2099: 1
    // January has no name in 1999 or 2100.
    const Case cases[] = {
        {{2019, 4, 30}, u"国民の休日"},
        {{2019, 5, 1}, u"天皇の即位の日"},
        {{2019, 5, 2}, u"国民の休日"},
        {{2019, 5, 6}, u"振替休日"},
        {{2019, 10, 22}, u"即位礼正殿の儀"},
        {{2019, 12, 23}, nullptr},
        {{2019, 2, 23}, nullptr},
        {{2020, 2, 23}, u"天皇誕生日"},
        {{2020, 2, 24}, u"振替休日"},
        {{2018, 12, 23}, u"天皇誕生日"},
        {{2018, 12, 24}, u"振替休日"},
        {{2020, 7, 23}, u"海の日"},
        {{2020, 7, 24}, u"スポーツの日"},
        {{2020, 7, 20}, nullptr},
        {{2020, 8, 10}, u"山の日"},
        {{2020, 8, 11}, nullptr},
        {{2020, 10, 12}, nullptr},
        {{2021, 8, 8}, u"山の日"},
        {{2021, 8, 9}, u"振替休日"},
        {{2022, 10, 10}, u"スポーツの日"},
        {{2019, 10, 14}, u"体育の日"},
        {{2024, 3, 20}, u"春分の日"},
        {{2024, 9, 22}, u"秋分の日"},
        {{2024, 9, 23}, u"振替休日"},
        {{2015, 9, 22}, u"国民の休日"}, // between 敬老の日 and 秋分の日
        {{2006, 4, 29}, u"みどりの日"},
        {{2007, 4, 29}, u"昭和の日"},
        {{2007, 4, 30}, u"振替休日"},
        {{2006, 5, 4}, u"国民の休日"},
        {{2007, 5, 4}, u"みどりの日"},
        {{2008, 5, 6}, u"振替休日"}, // May 4 was a Sunday: past May 5 to the 6th
        {{2002, 7, 20}, u"海の日"},
        {{2002, 9, 15}, u"敬老の日"},
        {{2003, 7, 21}, u"海の日"},
        {{2003, 9, 15}, u"敬老の日"},
        {{2016, 8, 11}, u"山の日"},
        {{2015, 8, 11}, nullptr},
        {{2024, 1, 8}, u"成人の日"},
        {{2024, 2, 11}, u"建国記念の日"},
        {{2024, 2, 12}, u"振替休日"},
        {{2024, 11, 3}, u"文化の日"},
        {{2024, 11, 23}, u"勤労感謝の日"},
        {{2000, 1, 1}, u"元日"},
        {{2099, 11, 23}, u"勤労感謝の日"},
        {{2024, 5, 12}, nullptr}, // a plain Sunday
        {{1999, 1, 1}, nullptr},
        {{2100, 1, 1}, nullptr},
    };
    for (const Case &c : cases) {
        const auto got = HolidayService::japanese(c.date);
        // Added to each message, since the failing row cannot be told from the line number inside
        // a loop.
        const std::string at = c.date.toString().toStdString();
        if (c.name == nullptr) {
            EXPECT_FALSE(got.has_value()) << at << " " << got.value_or(QString()).toStdString();
        } else {
            // Has to be an ASSERT: the next line dereferences the value. A failure here leaves the
            // test, so later rows are not checked.
            ASSERT_TRUE(got.has_value()) << at;
            EXPECT_EQ(*got, QString::fromUtf16(c.name)) << at;
        }
    }
}

TEST(HolidayService, EquinoxDaysAreThoseOfTheEquinoxInJapan)
{
    struct Equinox {
        int year, march, september;
    };
    // The years cover both days seen for each equinox: 19 or 20 March, and 22 or 23 September.
    const Equinox days[] = {{2000, 20, 23}, {2012, 20, 22}, {2025, 20, 23}, {2044, 20, 22}, {2092, 19, 22}, {2099, 20, 23}};
    for (const Equinox &e : days) {
        EXPECT_EQ(HolidayService::japanese({e.year, 3, e.march}), QStringLiteral("春分の日")) << e.year;
        EXPECT_EQ(HolidayService::japanese({e.year, 9, e.september}), QStringLiteral("秋分の日")) << e.year;
    }
}

TEST(HolidayService, LunarLabels)
{
    // The first day of a lunar month is labelled with the month's name, other days with the day's:
    // 10 February 2024 gives the month and the 11th gives the second day.
    EXPECT_EQ(HolidayService::lunarLabel({2024, 2, 10}), QStringLiteral("正月"));
    EXPECT_EQ(HolidayService::lunarLabel({2023, 3, 22}), QStringLiteral("闰二月"));
    EXPECT_EQ(HolidayService::lunarLabel({2024, 2, 24}), QStringLiteral("十五"));
    EXPECT_EQ(HolidayService::lunarLabel({2024, 2, 9}), QStringLiteral("三十"));
    EXPECT_EQ(HolidayService::lunarLabel({2024, 2, 11}), QStringLiteral("初二"));
    // Same text object every time: nothing is built per painted day.
    EXPECT_EQ(&HolidayService::lunarLabel({2024, 2, 24}), &HolidayService::lunarLabel({2024, 3, 24}));
    const LunarDate l = HolidayService::lunar({2023, 3, 22});
    // A leap month is stored as the negative of the month it repeats, so the leap second month is
    // -2.
    EXPECT_EQ(l.signedMonth(), -2);
    EXPECT_EQ(l.monthName(), QStringLiteral("闰二"));
}

} // namespace
