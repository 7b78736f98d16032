/*
 * Pins down the text names behind the toolbar items, input modes and view types. Each enum has a
 * name function and a fromName lookup, and the tests run them against each other, so a renamed,
 * moved or added toolbar item shows up here. A lookup that finds nothing gives a false result
 * instead of a substitute value. The last test covers two facts derived per item: its prefixed
 * text form and whether it shows a selected state.
 */
#include "shared/models/calendar_input_mode.h"
#include "shared/models/calendar_toolbar_item.h"
#include "shared/models/calendar_view_type.h"

#include <gtest/gtest.h>

TEST(CalendarToolbarItem, NamesRoundTripInDeclarationOrder)
{
    const QStringList expected = {"today",          "settings",       "search",      "memo",
                                  "ai",             "addEvent",       "dayView",     "weekView",
                                  "monthView",      "yearView",       "dateBackground", "eventExport",
                                  "calendarVisibility", "imageGallery", "lunarBirthday", "duplicateCleanup",
                                  "eventTrash",     "dateCalculator"};
    const auto &values = calendar_toolbar_item::values();
    // Stops the test on a size mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(values.size(), expected.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        EXPECT_EQ(calendar_toolbar_item::name(values[i]), expected[i]);
        EXPECT_EQ(calendar_toolbar_item::fromName(expected[i]), values[i]);
    }
    // Lookup is case-sensitive: "today" is found above, "Today" is not.
    EXPECT_FALSE(calendar_toolbar_item::fromName(u"Today"));
    EXPECT_FALSE(calendar_toolbar_item::fromName(u""));
}

TEST(CalendarToolbarItem, JapanItemsLeaveOutLunarBirthdayOnly)
{
    const auto &japan = calendar_toolbar_item::japanItems();
    // One item fewer, together with the missing lunarBirthday, leaves no room for a second
    // omission.
    EXPECT_EQ(japan.size(), calendar_toolbar_item::values().size() - 1);
    EXPECT_FALSE(japan.contains(CalendarToolbarItem::lunarBirthday));
    EXPECT_EQ(japan.first(), CalendarToolbarItem::today);
    EXPECT_EQ(japan.last(), CalendarToolbarItem::dateCalculator);
}

TEST(CalendarEnums, InputModeAndViewTypeNames)
{
    EXPECT_EQ(calendar_input_mode::fromName(u"touch"), CalendarInputMode::touch);
    EXPECT_EQ(calendar_input_mode::name(CalendarInputMode::pointer), "pointer");
    EXPECT_FALSE(calendar_input_mode::fromName(u"mouse"));
    // This list is written by hand, so a new view type has to be added here to be covered.
    for (auto t : {CalendarViewType::month, CalendarViewType::week, CalendarViewType::day, CalendarViewType::year})
        EXPECT_EQ(calendar_view_type::fromName(calendar_view_type::name(t)), t);
    EXPECT_FALSE(calendar_view_type::fromName(u"agenda"));
}

TEST(CalendarToolbarItem, TextFormAndSelectedState)
{
    for (CalendarToolbarItem item : calendar_toolbar_item::values()) {
        const QString name = calendar_toolbar_item::name(item);
        EXPECT_EQ(calendar_toolbar_item::textForm(item), "CalendarToolbarItem." + name);
        // yearView is a view too, but is expected to carry no selected state.
        const bool view = name == "dayView" || name == "weekView" || name == "monthView";
        EXPECT_EQ(calendar_toolbar_item::carriesSelectedState(item), view) << name.toStdString();
    }
}
