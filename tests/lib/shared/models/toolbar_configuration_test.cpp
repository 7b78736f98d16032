/*
 * Exercises the toolbar layout: an ordered list of items and a split index that says how many stay
 * visible before the rest move to a "more" group. Reading from JSON falls back to the default
 * layout when there is no usable item list, and cleans up the list and index when there is one.
 * The visible and hidden lists are then derived from both values, and the writer keeps the item
 * order.
 */
#include "shared/models/toolbar_configuration.h"

#include "shared/utils/json.h"

#include <gtest/gtest.h>

using I = CalendarToolbarItem;

namespace {
ToolbarConfiguration readToolbar(const char *text) { return ToolbarConfiguration::fromJson(json::parse(QByteArray(text))); }
} // namespace

TEST(ToolbarConfiguration, UnreadableValuesGiveTheDefault)
{
    for (const char *text : {"[\"today\"]", "{}", "{\"items\": \"today\"}", "null", "{\"items\": null}"}) {
        SCOPED_TRACE(text);
        const auto config = readToolbar(text);
        EXPECT_EQ(config.items(), ToolbarConfiguration::defaultConfiguration().items());
        EXPECT_EQ(config.splitIndex(), 7);
    }
    // An empty list is a valid choice and is kept, along with its index of 3, unlike a missing or
    // null list.
    const auto empty = readToolbar(R"({"items": [], "splitIndex": 3})");
    EXPECT_TRUE(empty.items().isEmpty());
    EXPECT_EQ(empty.splitIndex(), 3);
}

TEST(ToolbarConfiguration, ItemsDropDuplicatesUnknownNamesAndLunarBirthday)
{
    // Of seven entries two survive: the second monthView is a duplicate, lunarBirthday is excluded
    // here although it is a real item, and "calendar", 3 and null name no item.
    const auto config = readToolbar(R"({"items": ["monthView", "monthView", "lunarBirthday", "calendar", 3, null, "ai"]})");
    EXPECT_EQ(config.items(), QList<I>({I::monthView, I::ai}));
}

TEST(ToolbarConfiguration, SplitIndexClampsIntegersOnly)
{
    struct Case {
        const char *split;
        int expected;
    };
    // Integers are clamped to 1 through 7, so 0 and -3 give 1 and 12 gives 7. Other kinds give 7,
    // even 4.0 and the string "4". The last number is the largest unsigned 64-bit value; wrapped
    // to signed it would be -1 and end up as 1, so the expected 7 rules that out.
    const Case cases[] = {{"0", 1}, {"12", 7}, {"\"4\"", 7}, {"4", 4}, {"4.5", 7}, {"4.0", 7}, {"null", 7},
                          {"-3", 1}, {"18446744073709551615", 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.split);
        const std::string text = std::string(R"({"items": ["today"], "splitIndex": )") + c.split + "}";
        EXPECT_EQ(readToolbar(text.c_str()).splitIndex(), c.expected);
    }
}

TEST(ToolbarConfiguration, OverflowNeedsTwoHiddenItems)
{
    // With a split of 7, eight items would hide a single one, so all eight stay visible and the
    // hidden list is empty.
    const auto &def = ToolbarConfiguration::defaultConfiguration();
    EXPECT_EQ(def.items().size(), 8);
    EXPECT_FALSE(def.hasMore());
    EXPECT_EQ(def.visibleItems(), def.items());
    EXPECT_TRUE(def.moreItems().isEmpty());

    const auto &first = ToolbarConfiguration::firstRunConfiguration();
    EXPECT_TRUE(first.hasMore());
    EXPECT_EQ(first.visibleItems(),
              QList<I>({I::addEvent, I::settings, I::search, I::memo, I::dayView, I::monthView, I::today}));
    EXPECT_EQ(first.moreItems(), QList<I>({I::weekView, I::yearView, I::dateBackground}));

    // Nine items are the smallest overflow at a split of 7: seven visible and two hidden.
    const ToolbarConfiguration nine(calendar_toolbar_item::values().first(9), 7);
    EXPECT_TRUE(nine.hasMore());
    EXPECT_EQ(nine.visibleItems().size(), 7);
    EXPECT_EQ(nine.moreItems().size(), 2);
}

TEST(ToolbarConfiguration, JsonRoundTripKeepsItemsAndOrder)
{
    const auto &first = ToolbarConfiguration::firstRunConfiguration();
    const Json out = first.toJson();
    EXPECT_EQ(json::dumpString(out), R"({"items":["addEvent","settings","search","memo","dayView","monthView","today",)"
                                     R"("weekView","yearView","dateBackground"],"splitIndex":7})");
    const auto back = ToolbarConfiguration::fromJson(out);
    EXPECT_EQ(back.items(), first.items());
    EXPECT_EQ(back.splitIndex(), first.splitIndex());
}
