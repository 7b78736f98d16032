/*
 * Checks the calculations behind the week views without creating a widget: which display mode a
 * stored preference means, where the seven days lie, how a day is tinted and labelled, and the
 * measures of lists and rows. Most tests walk a table of cases and name the case in the failure
 * message. Settings come from agendaSettings(), which lays a test's changes over a common base;
 * tiles are turned into pixels by agendaBox() in one fixed viewport, so the expected rectangles
 * are whole numbers.
 */
#include "shared/presentation/calendar/week/week_agenda_layout.h"
#include "shared/presentation/calendar/week/week_display_mode.h"

#include "shared/models/app_settings.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// The base gives a colour to the second weekday alone. Weeks start on Monday here, so that is
// Tuesday, such as 2026-03-10; a 0 means no colour.
AppSettings agendaSettings(Json changes = Json::object())
{
    Json settings{{"timezone", "Asia/Tokyo"}, {"weekdayColors", Json::array({0, 0xFF2196F3, 0, 0, 0, 0, 0})}};
    // Replaces whole top-level keys: a change to "japan" puts in the complete nested object given,
    // without merging it into one already in the base.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        settings[it.key()] = it.value();
    return AppSettings::defaults().copyWith(settings);
}

// A box in a 700 x 840 viewport (divisible by 2, 3, 4, 6 and 7).
QRect agendaBox(const std::vector<WeekTile> &tiles, int index)
{
    // Searches by the tile's day index, so the order of the vector does not matter. A missing day
    // gives a null rectangle, which equals none of the expected boxes.
    for (const WeekTile &tile : tiles)
        if (tile.index == index)
            return tile.placed(QSize(700, 840));
    return {};
}

TEST(WeekDisplayModeTest, OnlyAStoredModeNameChoosesAndAnythingElseIsTheList)
{
    // The name is matched exactly, including its case, and a value of another type, such as a
    // number or a bool, is treated like a missing one.
    const struct Case {
        std::optional<PreferenceValue> stored;
        WeekDisplayMode expected;
    } cases[] = {
        {PreferenceValue(QStringLiteral("rows")), WeekDisplayMode::rows},
        {PreferenceValue(QStringLiteral("grid")), WeekDisplayMode::grid},
        {PreferenceValue(QStringLiteral("list")), WeekDisplayMode::list},
        // The rows' label key is "strips", the stored name is not.
        {PreferenceValue(QStringLiteral("strips")), WeekDisplayMode::list},
        {PreferenceValue(QString()), WeekDisplayMode::list},
        {PreferenceValue(QStringLiteral("Rows")), WeekDisplayMode::list},
        {PreferenceValue(qint64(5)), WeekDisplayMode::list},
        {PreferenceValue(true), WeekDisplayMode::list},
        {std::nullopt, WeekDisplayMode::list},
    };
    int row = 0;
    for (const Case &c : cases) {
        // parse() takes a pointer, with null for "nothing stored"; the address is that of the
        // value inside the optional, which lives as long as the case.
        const WeekDisplayMode mode = WeekDisplayMode::parse(c.stored ? &*c.stored : nullptr);
        EXPECT_EQ(mode, c.expected) << "case " << row++;
    }
}

TEST(WeekDisplayModeTest, TheSettingsModeIsReadWithoutWritingAnythingBack)
{
    const AppSettings rows = agendaSettings(Json{{"japan", Json{{"weekDisplayMode", "rows"}}}});
    EXPECT_EQ(WeekDisplayMode::of(rows), WeekDisplayMode::rows);
    // A stored value the bag does not know reads as the list and stays as stored.
    const AppSettings odd = agendaSettings(Json{{"japan", Json{{"weekDisplayMode", "strips"}}}});
    // Comparing the whole JSON before and after shows that reading the mode did not replace the
    // unknown "strips" with "list".
    const Json before = odd.toJson();
    EXPECT_EQ(WeekDisplayMode::of(odd), WeekDisplayMode::list);
    EXPECT_EQ(odd.toJson(), before);
    EXPECT_EQ(weekListLayoutStyleOf(agendaSettings()), QStringLiteral("left3_right2plus2_vertical"));
}

TEST(WeekAgendaLayoutTest, EachStylePlacesTheSevenDays)
{
    // The columns are 700 / 2 = 350 wide. A column of four days has boxes of 840 / 4 = 210, one of
    // three has 840 / 3 = 280. In the styles with a full-width day, that day takes a quarter of
    // the height, and the three days in each column take a quarter apiece.
    const struct Case {
        const char *style;
        std::vector<QRect> boxes; // day 0 .. 6
    } cases[] = {
        {"left4_right3",
         {{0, 0, 350, 210}, {0, 210, 350, 210}, {0, 420, 350, 210}, {0, 630, 350, 210}, {350, 0, 350, 280},
          {350, 280, 350, 280}, {350, 560, 350, 280}}},
        {"left3_right4",
         {{0, 0, 350, 280}, {0, 280, 350, 280}, {0, 560, 350, 280}, {350, 0, 350, 210}, {350, 210, 350, 210},
          {350, 420, 350, 210}, {350, 630, 350, 210}}},
        {"left3_right3_plus1_fullwidth",
         {{0, 0, 350, 210}, {0, 210, 350, 210}, {0, 420, 350, 210}, {350, 0, 350, 210}, {350, 210, 350, 210},
          {350, 420, 350, 210}, {0, 630, 700, 210}}},
        {"top1_fullwidth_bottom3plus3",
         {{0, 0, 700, 210}, {0, 210, 350, 210}, {0, 420, 350, 210}, {0, 630, 350, 210}, {350, 210, 350, 210},
          {350, 420, 350, 210}, {350, 630, 350, 210}}},
    };
    for (const Case &c : cases) {
        const std::vector<WeekTile> tiles = week_agenda::layout(QString::fromLatin1(c.style));
        ASSERT_EQ(tiles.size(), 7u) << c.style;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(agendaBox(tiles, i), c.boxes[i]) << c.style << " day " << i;
    }
    // The default, an empty text, a near miss and any other value: three on the
    // left, days 3 and 4 a third and days 5 and 6 a sixth each on the right.
    const std::vector<QRect> fallback{{0, 0, 350, 280},   {0, 280, 350, 280},   {0, 560, 350, 280}, {350, 0, 350, 280},
                                      {350, 280, 350, 280}, {350, 560, 350, 140}, {350, 700, 350, 140}};
    // "Left4_right3" differs from a known style by its capital alone, and "grid" is a display
    // mode, not a layout style; both must give the default.
    for (const char *style : {"left3_right2plus2_vertical", "", "Left4_right3", "grid"}) {
        const std::vector<WeekTile> tiles = week_agenda::layout(QString::fromLatin1(style));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(agendaBox(tiles, i), fallback[i]) << '"' << style << "\" day " << i;
    }
}

TEST(WeekAgendaLayoutTest, SeparatorsFollowWhereAnotherPanelLies)
{
    // The tiles are taken by position here, which relies on layout() returning them in day order.
    // Day 0 spans the width with panels below it, so it needs a line at the bottom and none on the
    // right.
    const std::vector<WeekTile> top = week_agenda::layout(QStringLiteral("top1_fullwidth_bottom3plus3"));
    EXPECT_TRUE(top[0].bottomSeparator());
    EXPECT_FALSE(top[0].rightSeparator());
    // Bottom left: a right separator only; bottom right: none.
    EXPECT_TRUE(top[3].rightSeparator());
    EXPECT_FALSE(top[3].bottomSeparator());
    EXPECT_FALSE(top[6].rightSeparator());
    EXPECT_FALSE(top[6].bottomSeparator());
    const std::vector<WeekTile> rows = week_agenda::rowsLayout();
    ASSERT_EQ(rows.size(), 7u);
    // Seven rows share 840, 120 each, so day 3 starts at 3 * 120 = 360. The last row has nothing
    // below it and needs no line.
    EXPECT_EQ(rows[3].placed(QSize(700, 840)), QRect(0, 360, 700, 120));
    EXPECT_FALSE(rows[6].bottomSeparator());
}

// The sources are tried in order, and a colour of 0 passes the choice on to the next one. If none
// is left the result is empty, not the surface colour. Mixing is per channel: blue 0x2196F3 at
// 0.35 over white has red 33 * 0.35 + 255 * 0.65 = 177.3, hence the 0xB1 in 0xFFB1DAFB.
TEST(WeekAgendaLayoutTest, TheTintTakesPaintedThenHolidayThenWeekdayColours)
{
    const quint32 surface = 0xFFFFFFFF;
    const CivilDate tuesday{2026, 3, 10};
    // Sets the opacity to 0.5 in each case; it counts for a painted colour, while the holiday and
    // weekday results below follow their own 0.3 and 0.35.
    const auto info = [&](std::optional<quint32> painted, std::optional<QString> holiday, CivilDate date) {
        MonthDayInfo day;
        day.date = date;
        day.backgroundColor = painted;
        day.backgroundOpacity = 0.5;
        day.holiday = holiday;
        return day;
    };
    const AppSettings settings = agendaSettings();
    // Holiday colour switched off: a holiday on a Tuesday then falls back to the weekday's blue,
    // and on a Wednesday, whose weekday colour is 0, to no tint.
    const AppSettings noHolidayColour = agendaSettings(Json{{"japan", Json{{"holidayBgColor", 0}}}});
    const struct Case {
        const char *name;
        MonthDayInfo day;
        const AppSettings *settings;
        std::optional<quint32> tint;
    } cases[] = {
        // Red at 0.5 over white.
        {"painted", info(0xFFFF0000u, QStringLiteral("元日"), tuesday), &settings, 0xFFFF8080u},
        // A painted 0 is as if unpainted: the weekday's blue at 0.35.
        {"painted 0", info(0u, std::nullopt, tuesday), &settings, 0xFFB1DAFBu},
        // The holiday colour (0xFFF44336) at 0.3.
        {"holiday", info(std::nullopt, QStringLiteral("元日"), CivilDate{2026, 1, 1}), &settings, 0xFFFCC7C3u},
        {"holiday colour 0", info(std::nullopt, QStringLiteral("振替休日"), tuesday), &noHolidayColour, 0xFFB1DAFBu},
        {"weekday 0", info(std::nullopt, std::nullopt, CivilDate{2026, 3, 11}), &settings, std::nullopt},
        {"holiday colour 0 on weekday 0", info(std::nullopt, QStringLiteral("祝日"), CivilDate{2026, 3, 11}),
         &noHolidayColour, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(week_agenda::tint(c.day, *c.settings, surface), c.tint) << c.name;
}

// Japanese joins the texts already stored in the day, while the other languages work from the
// date: Chinese names the solar term or the month that begins, English gives month/day.
TEST(WeekAgendaLayoutTest, MetadataIsTheHolidayElseTheLunarLineOfTheLanguage)
{
    const AppSettings lunar = agendaSettings(Json{{"showLunar", true}});
    const AppSettings off = agendaSettings(Json{{"showLunar", false}, {"showRokuyou", false}});
    MonthDayInfo day;
    // 2024-02-10: the first day of the first lunar month; 2024-02-04 is 立春.
    day.date = CivilDate{2024, 2, 10};
    day.lunar = QStringLiteral("1/1");
    day.rokuyou = QStringLiteral("先勝");
    MonthDayInfo term = day;
    term.date = CivilDate{2024, 2, 4};
    MonthDayInfo holiday = day;
    holiday.holiday = QStringLiteral("建国記念の日");
    // Keeps the stored "1/1" but has a date the lunar conversion cannot handle. The expected empty
    // text shows that German does not fall back to the stored string.
    MonthDayInfo beyond = day;
    beyond.date = CivilDate{10000, 1, 1};
    const struct Case {
        const char *name;
        const MonthDayInfo *day;
        const AppSettings *settings;
        const char *language;
        QString text;
    } cases[] = {
        {"ja labels", &day, &lunar, "ja", QStringLiteral("1/1 先勝")},
        {"zh first day", &day, &lunar, "zh-Hans", QStringLiteral("正月")},
        {"zh solar term", &term, &lunar, "zh-Hant", QStringLiteral("立春")},
        {"en month/day", &day, &lunar, "en", QStringLiteral("1/1")},
        {"switches off", &day, &off, "en", QString()},
        {"holiday first", &holiday, &off, "en", QStringLiteral("建国記念の日")},
        {"conversion fails", &beyond, &lunar, "de", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(week_agenda::metadata(*c.day, *c.settings, QString::fromLatin1(c.language)), c.text) << c.name;
}

TEST(WeekAgendaLayoutTest, ListMeasuresArrowsAndWeatherDays)
{
    // The first argument is true for the desktop. A size step of 3 adds 12 pixels to either base,
    // 42 to 54 and 34 to 46, whereas a negative step does not shrink the row.
    EXPECT_EQ(week_agenda::listRowHeight(true, 0), 42);
    EXPECT_EQ(week_agenda::listRowHeight(false, -2), 34);
    EXPECT_EQ(week_agenda::listRowHeight(true, 3), 54);
    EXPECT_EQ(week_agenda::listRowHeight(false, 3), 46);
    EXPECT_EQ(week_agenda::listHeaderHeight(true), 36);
    EXPECT_EQ(week_agenda::listHeaderHeight(false), 26);

    using Arrows = week_agenda::ListArrows;
    // Five rows of 42 (210) fit in 206 plus 4: no arrows even scrolled.
    EXPECT_EQ(week_agenda::listArrows(5, 42, 206, 0), Arrows{});
    EXPECT_EQ(week_agenda::listArrows(5, 42, 206, 4), Arrows{});
    // One pixel less than above: 210 is more than 205 + 4, so the list counts as overflowing and,
    // unscrolled, has more below.
    EXPECT_EQ(week_agenda::listArrows(5, 42, 205, 0), (Arrows{false, true}));
    // The greatest offset is 210 - 150 = 60; at 30 there is something hidden on both sides.
    EXPECT_EQ(week_agenda::listArrows(5, 42, 150, 30), (Arrows{true, true}));
    // Half a pixel left below is the end.
    EXPECT_EQ(week_agenda::listArrows(5, 42, 150, 59.5), (Arrows{true, false}));

    // Seven days carry weather, today included: the 10th to the 16th. Yesterday and the 17th are
    // out.
    const CivilDate today{2026, 3, 10};
    EXPECT_FALSE(week_agenda::showsWeather(today, CivilDate{2026, 3, 9}));
    EXPECT_TRUE(week_agenda::showsWeather(today, today));
    EXPECT_TRUE(week_agenda::showsWeather(today, CivilDate{2026, 3, 16}));
    EXPECT_FALSE(week_agenda::showsWeather(today, CivilDate{2026, 3, 17}));
}

TEST(WeekAgendaLayoutTest, RowsHeaderAndCardWidths)
{
    EXPECT_EQ(week_agenda::rowsCardWidth(true), 120);
    EXPECT_EQ(week_agenda::rowsCardWidth(false), 84);
    // On touch the header is 60 wide whatever width its text asks for; on the desktop the wanted
    // 128 is granted while it fits the limit.
    EXPECT_EQ(week_agenda::rowsHeaderWidth(false, 128, 1000), 60);
    EXPECT_EQ(week_agenda::rowsHeaderWidth(true, 128, 1000), 128);
    // Never more than 45 % of the row on the desktop.
    EXPECT_EQ(week_agenda::rowsHeaderWidth(true, 128, 200), 90);
}

TEST(WeekAgendaLayoutTest, TheListDateTakesTheLanguagesPattern)
{
    // A Tuesday. Two spaces part the day from the weekday in each pattern, and English has no
    // suffix after the number.
    const CivilDate date{2026, 3, 10};
    EXPECT_EQ(week_agenda::listDateText(date, QStringLiteral("ja")), QStringLiteral("10日  火"));
    EXPECT_EQ(week_agenda::listDateText(date, QStringLiteral("zh")), QStringLiteral("10日  周二"));
    EXPECT_EQ(week_agenda::listDateText(date, QStringLiteral("en")), QStringLiteral("10  Tue"));
}

} // namespace
