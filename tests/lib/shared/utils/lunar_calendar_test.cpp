#include "shared/utils/errors.h"
#include "shared/utils/lunar_calendar.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    CivilDate date;
    int year, month;
    bool leap;
    int day;
};

TEST(LunarCalendar, ConvertsKnownDays)
{
    const Case cases[] = {
        {{1900, 1, 31}, 1900, 1, false, 1}, // first day of the table
        {{1900, 1, 30}, 1899, 12, false, 30}, // computed just before it
        {{2023, 3, 21}, 2023, 2, false, 30},
        {{2023, 3, 22}, 2023, 2, true, 1}, // 闰二月
        {{2024, 2, 9}, 2023, 12, false, 30},
        {{2024, 2, 10}, 2024, 1, false, 1},
        {{2027, 2, 6}, 2027, 1, false, 1},
        {{2033, 12, 22}, 2033, 11, true, 1}, // leap month after month 11
        {{2034, 1, 20}, 2033, 12, false, 1},
        {{1914, 11, 17}, 1914, 10, false, 1}, // new moon 00:01 UTC+8, the day before in Beijing mean time
        {{1916, 2, 3}, 1916, 1, false, 1}, // likewise, 00:05 UTC+8
        {{1916, 2, 2}, 1915, 12, false, 29},
        {{1933, 7, 22}, 1933, 6, false, 1}, // new moon 00:03 UTC+8; the calendar of 1933 has this day
        {{1954, 11, 25}, 1954, 11, false, 1}, // new moon at 20:30 UTC+8
        {{1978, 9, 2}, 1978, 8, false, 1}, // new moon 00:08 UTC+8; the calendar of 1978 has this day
        {{1978, 9, 3}, 1978, 8, false, 2},
        {{2057, 9, 28}, 2057, 9, false, 1},
        {{2101, 1, 29}, 2101, 1, false, 1}, // computed just after the table
    };
    for (const Case &c : cases) {
        const LunarDate l = LunarCalendar::fromCivil(c.date);
        EXPECT_EQ(l.year, c.year) << c.date.toString().toStdString();
        EXPECT_EQ(l.month, c.month) << c.date.toString().toStdString();
        EXPECT_EQ(l.isLeapMonth, c.leap) << c.date.toString().toStdString();
        EXPECT_EQ(l.day, c.day) << c.date.toString().toStdString();
    }
}

TEST(LunarCalendar, ComputedMonthsMatchTheTableOnEveryDay)
{
    // Months the table begins a day before the computed rule (new moons in the
    // first minutes of the day at UTC+8): Beijing mean time before 1929, and
    // the published calendars of 1933 and 1978. There the computed month, and
    // the one before it, differ; the month must begin one day later.
    const CivilDate earlierStarts[] = {{1914, 11, 17}, {1916, 2, 3}, {1920, 11, 10}, {1933, 7, 22}, {1978, 9, 2}};
    const auto near = [&](CivilDate d) -> const CivilDate * {
        for (const CivilDate &s : earlierStarts)
            if (d >= s.addDays(-30) && d < s.addDays(30))
                return &s;
        return nullptr;
    };
    for (CivilDate d{1900, 1, 31}; LunarCalendar::inTable(d); d = d.addDays(1)) {
        const LunarDate table = LunarCalendar::fromCivil(d);
        const LunarDate computed = LunarCalendar::fromCivilComputed(d);
        if (const CivilDate *start = near(d)) {
            if (d == *start) {
                ASSERT_EQ(table.day, 1);
                const LunarDate next = LunarCalendar::fromCivilComputed(d.addDays(1));
                EXPECT_EQ(computed.day, computed.monthLength) << d.toString().toStdString();
                EXPECT_EQ(next.day, 1) << d.toString().toStdString();
                EXPECT_EQ(next.signedMonth(), table.signedMonth()) << d.toString().toStdString();
                EXPECT_EQ(next.year, table.year) << d.toString().toStdString();
            }
            continue;
        }
        ASSERT_EQ(table, computed) << d.toString().toStdString();
    }
}

// Days follow each other without gaps: day + 1 within a month, day 1 after the
// month's last day, month numbers in order with at most one leap month a year.
void expectContinuous(CivilDate from, CivilDate to)
{
    LunarDate prev = LunarCalendar::fromCivil(from);
    for (CivilDate d = from.addDays(1); d <= to; d = d.addDays(1)) {
        const LunarDate l = LunarCalendar::fromCivil(d);
        const std::string at = d.toString().toStdString();
        ASSERT_TRUE(l.monthLength == 29 || l.monthLength == 30) << at;
        ASSERT_EQ(l.dayCycle, (prev.dayCycle + 1) % 60) << at;
        if (l.day != 1) {
            ASSERT_EQ(l.day, prev.day + 1) << at;
            ASSERT_EQ(l.month, prev.month) << at;
            ASSERT_EQ(l.isLeapMonth, prev.isLeapMonth) << at;
            ASSERT_EQ(l.year, prev.year) << at;
        } else {
            ASSERT_EQ(prev.day, prev.monthLength) << at;
            if (l.isLeapMonth) {
                ASSERT_EQ(l.month, prev.month) << at;
                ASSERT_FALSE(prev.isLeapMonth) << at;
            } else {
                ASSERT_EQ(l.month, prev.month % 12 + 1) << at;
            }
            ASSERT_EQ(l.year, prev.year + (l.month == 1 && !l.isLeapMonth ? 1 : 0)) << at;
        }
        prev = l;
    }
}

TEST(LunarCalendar, DaysRunContinuouslyAcrossTheWholeRange)
{
    expectContinuous({1, 1, 1}, {5, 12, 31});
    expectContinuous({1581, 1, 1}, {1584, 12, 31});
    expectContinuous({1895, 1, 1}, {1905, 12, 31}); // into the table
    expectContinuous({2095, 1, 1}, {2106, 12, 31}); // out of it
    expectContinuous({9995, 1, 1}, {9999, 12, 31});
}

TEST(LunarCalendar, RefusesDatesOutsideItsRange)
{
    EXPECT_THROW(LunarCalendar::fromCivil({0, 12, 31}), StateError);
    EXPECT_THROW(LunarCalendar::fromCivil({10000, 1, 1}), StateError);
    EXPECT_NO_THROW(LunarCalendar::fromCivil({1, 1, 1}));
    EXPECT_NO_THROW(LunarCalendar::fromCivil({9999, 12, 31}));
}

TEST(LunarCalendar, Names)
{
    EXPECT_EQ(LunarCalendar::monthName(1, false), QStringLiteral("正"));
    EXPECT_EQ(LunarCalendar::monthName(4, true), QStringLiteral("闰四"));
    EXPECT_EQ(LunarCalendar::monthLabel(11, false), QStringLiteral("冬月"));
    EXPECT_EQ(LunarCalendar::monthLabel(12, true), QStringLiteral("闰腊月"));
    EXPECT_EQ(LunarCalendar::dayName(1), QStringLiteral("初一"));
    EXPECT_EQ(LunarCalendar::dayName(20), QStringLiteral("二十"));
    EXPECT_EQ(LunarCalendar::dayName(21), QStringLiteral("廿一"));
    EXPECT_EQ(LunarCalendar::dayName(30), QStringLiteral("三十"));
    EXPECT_TRUE(LunarCalendar::dayName(31).isEmpty());
    EXPECT_EQ(LunarCalendar::fromCivil({2023, 3, 22}).monthName(), QStringLiteral("闰二"));
}

TEST(LunarCalendar, SexagenaryDaysAndYears)
{
    EXPECT_EQ(LunarCalendar::fromCivil({1949, 10, 1}).dayGanZhi(), QStringLiteral("甲子"));
    EXPECT_EQ(LunarCalendar::fromCivil({1949, 10, 2}).dayGanZhi(), QStringLiteral("乙丑"));
    EXPECT_EQ(LunarCalendar::fromCivil({1949, 9, 30}).dayGanZhi(), QStringLiteral("癸亥"));
    EXPECT_EQ(LunarCalendar::fromCivil({2024, 2, 10}).yearGanZhi(), QStringLiteral("甲辰"));
    EXPECT_EQ(LunarCalendar::fromCivil({2024, 2, 9}).yearGanZhi(), QStringLiteral("癸卯"));
    EXPECT_EQ(LunarCalendar::fromCivil({1984, 3, 1}).yearGanZhi(), QStringLiteral("甲子"));
}

TEST(LunarCalendar, SolarTermsFallOnTheirDays)
{
    struct Term {
        CivilDate date;
        const char16_t *name;
    };
    const Term terms[] = {
        {{2024, 2, 4}, u"立春"}, {{2024, 3, 20}, u"春分"}, {{2024, 6, 21}, u"夏至"},
        {{2024, 9, 22}, u"秋分"}, {{2024, 12, 21}, u"冬至"}, {{2025, 1, 5}, u"小寒"},
    };
    for (const Term &t : terms)
        EXPECT_EQ(LunarCalendar::solarTermName(LunarCalendar::solarTerm(t.date)), QString::fromUtf16(t.name))
            << t.date.toString().toStdString();
    EXPECT_EQ(LunarCalendar::solarTerm({2024, 2, 5}), -1);
}

TEST(LunarCalendar, ComputedSolarTermsComeOncePerYearInOrder)
{
    // Far from today the terms drift by days against the civil calendar (Delta T,
    // the Gregorian year's error), so only their order and count are fixed.
    for (int year : {1, 1582, 2101, 5000, 9999}) {
        int count = 0, previous = -1;
        for (CivilDate d{year, 1, 1}; d.year == year; d = d.addDays(1)) {
            const int term = LunarCalendar::solarTerm(d);
            if (term < 0)
                continue;
            if (previous >= 0) {
                ASSERT_EQ(term, (previous + 1) % 24) << d.toString().toStdString();
            }
            previous = term;
            ++count;
        }
        EXPECT_EQ(count, 24) << year;
    }
    // Near the table the computed terms land on the table's days.
    EXPECT_EQ(LunarCalendar::solarTerm({2101, 12, 22}), 23);
    EXPECT_EQ(LunarCalendar::solarTerm({1899, 2, 4}), 2);
}

} // namespace
