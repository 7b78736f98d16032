#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/day/day_display_mode.h"
#include "shared/presentation/calendar/day/day_grouped_view.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

AppSettings settingsWithPreferences(Json japan)
{
    Json json = AppSettings::windowsDefaults().toJson();
    json["japan"] = std::move(japan);
    return AppSettings::fromJson(json);
}

TEST(DayDisplayModeTest, StoredNamesResolveInMenuOrderAndUnknownOnesShowTheList)
{
    struct Case {
        Json japan;
        DayDisplayMode mode;
        int filter;
    } cases[] = {
        {Json::object(), DayDisplayMode::allEventsList, 0},
        {Json{{"dayDisplayMode", "timelineBlocks"}, {"todoFilterMode", 2}}, DayDisplayMode::timelineBlocks, 2},
        {Json{{"dayDisplayMode", "infiniteStrips"}, {"todoFilterMode", 1}}, DayDisplayMode::infiniteStrips, 1},
        {Json{{"dayDisplayMode", "TimelineBlocks"}}, DayDisplayMode::allEventsList, 0},
        {Json{{"dayDisplayMode", 3}, {"todoFilterMode", 1}}, DayDisplayMode::allEventsList, 1},
    };
    for (const Case &c : cases) {
        const AppSettings settings = settingsWithPreferences(c.japan);
        EXPECT_EQ(dayDisplayModeOf(settings), c.mode) << c.japan.dump();
        EXPECT_EQ(dayTodoFilterOf(settings), c.filter) << c.japan.dump();
    }
    // Every mode's stored name names it again, and only the three single-day modes page.
    for (DayDisplayMode mode : kDayDisplayModes)
        EXPECT_EQ(dayDisplayModeNamed(dayDisplayModeName(mode)), mode);
    EXPECT_EQ(std::count_if(kDayDisplayModes.begin(), kDayDisplayModes.end(), isPagedDayDisplayMode), 3);
    EXPECT_FALSE(isPagedDayDisplayMode(DayDisplayMode::infiniteScrollList));
}

TEST(DayGroupedLayoutTest, ColumnsFollowTheHostTheWidthTheCalendarsAndAClampedTextScale)
{
    struct Case {
        bool desktop;
        double width;
        double scale;
        int calendars;
        int columns;
    } cases[] = {
        {true, 900, 1.0, 5, 3},  // floor(888 / 292)
        {true, 900, 1.0, 2, 2},  // no more columns than calendars
        {true, 900, 2.0, 5, 2},  // 2.0 counts as 1.5: floor(888 / 432)
        {true, 200, 1.0, 5, 1},
        {true, 2400, 1.0, 9, 4},
        {true, 900, 1.0, 0, 1},
        {false, 900, 1.0, 1, 2}, // always two off the desktop, the second may stay empty
        {false, 300, 1.0, 5, 2},
    };
    for (const Case &c : cases) {
        const auto layout = layoutDayGroupedCards(std::vector<int>(size_t(c.calendars), 1), c.width, 500,
                                                  {c.desktop, c.scale, 44});
        EXPECT_EQ(layout.columns, c.columns) << c.desktop << " " << c.width << " " << c.scale << " " << c.calendars;
        EXPECT_DOUBLE_EQ(layout.columnWidth, (c.width - 24 - (c.columns - 1) * 12) / c.columns);
    }
}

TEST(DayGroupedLayoutTest, EachCardGoesIntoTheShortestColumnAndDesktopEmptyCalendarsAreTiles)
{
    // Off the desktop: 3 events, none, 1 event at 44 per row.
    const auto phone = layoutDayGroupedCards({3, 0, 1}, 400, 100, {false, 1.0, 44});
    ASSERT_EQ(phone.cards.size(), 3u);
    const double w = (400 - 24 - 12) / 2.0;
    EXPECT_EQ(phone.cards[0].rect, QRectF(12, 12, w, 3 * 44 + 84));
    EXPECT_EQ(phone.cards[1].rect, QRectF(24 + w, 12, w, 84));
    // The second column (12 + 84 + 12) is shorter than the first (12 + 216 + 12).
    EXPECT_EQ(phone.cards[2].rect, QRectF(24 + w, 108, w, 128));
    EXPECT_FALSE(phone.cards[1].compact);
    EXPECT_DOUBLE_EQ(phone.contentHeight, 12 + 84 + 12 + 128 + 12);

    // On the desktop an empty calendar is a compact tile, 48 high at text scale 1
    // and 1.2 x 14 x 2.5 + 20 = 62 at 2.5; the content fills at least the height.
    const auto desk = layoutDayGroupedCards({0, 2}, 900, 700, {true, 1.0, 50});
    EXPECT_TRUE(desk.cards[0].compact);
    EXPECT_DOUBLE_EQ(desk.cards[0].rect.height(), 48);
    EXPECT_DOUBLE_EQ(desk.cards[1].rect.height(), 2 * 50 + 84);
    EXPECT_DOUBLE_EQ(desk.contentHeight, 700);
    EXPECT_DOUBLE_EQ(layoutDayGroupedCards({0}, 900, 0, {true, 2.5, 50}).cards[0].rect.height(), 62);
}

TEST(DayGroupedLayoutTest, CalendarsWithEventsComeFirstThenByNameAndHiddenOnesAreLeftOut)
{
    const std::vector<MirvoCalendar> calendars{
        {"mirvo:a", "Alpha", 0xFF0000FF}, {"mirvo:z", "Zulu", 0xFF00FF00}, {"mirvo:b", "beta", 0xFFFF0000},
        {"mirvo:h", "Hidden", 0xFF000000, false}, {"mirvo:m", "Mike", 0xFF00FFFF}};
    const auto sorted = dayGroupedCalendars(calendars, {"mirvo:z", "mirvo:m", "mirvo:h"});
    std::vector<QString> ids;
    for (const MirvoCalendar &c : sorted)
        ids.push_back(c.id());
    // Plain code-unit order puts "beta" after the capitalised names.
    EXPECT_EQ(ids, (std::vector<QString>{"mirvo:m", "mirvo:z", "mirvo:a", "mirvo:b"}));
}

} // namespace
