/*
 * Reads stored rule maps through RecurrenceRuleView, which has to cope with maps that are not
 * valid rules. Members of the wrong kind come back empty instead of raising an error, firstStart()
 * falls back to the given start when the rule cannot be read, and withEnd() returns a map with a
 * new end and the rest as it was. A null pointer in place of a map means no rule.
 */
#include "shared/services/recurrence/recurrence_rule_view.h"

#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

const Json weeklyOnWednesdays = Json::parse(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO",
    "byWeekdays":[{"weekday":"WE"}],"end":{"type":"NEVER"}})");

} // namespace

TEST(RecurrenceRuleView, MembersOfAnotherKindReadAsAbsent)
{
    // Bad entries are dropped one by one: byMonths loses the text 2 and the number 3.5 and keeps 1
    // and 12. A weekday entry goes only if its weekday is unusable, so Friday stays and just loses
    // its textual ordinal.
    const Json rule = Json::parse(R"({"frequency":7,"interval":"2","byMonths":[1,"2",3.5,12],
        "byWeekdays":[{"weekday":"MO","ordinal":-1},"TU",{"weekday":"XX"},{"weekday":"FR","ordinal":"2"}],
        "end":{"type":"COUNT","count":"5","untilLocal":false}})");
    const RecurrenceRuleView view(&rule);
    EXPECT_TRUE(view.isRule());
    EXPECT_EQ(view.frequency(), std::nullopt);
    EXPECT_EQ(view.interval(), std::nullopt);
    EXPECT_EQ(view.ints("byMonths"), (std::vector<qint64>{1, 12}));
    EXPECT_EQ(view.list("byYearDays"), nullptr);
    const std::vector<RecurrenceRuleView::Weekday> days = view.weekdays();
    ASSERT_EQ(days.size(), 2U);
    EXPECT_EQ(days[0].weekday, 1);
    EXPECT_EQ(days[0].ordinal, -1);
    EXPECT_EQ(days[1].weekday, 5);
    EXPECT_EQ(days[1].ordinal, std::nullopt);
    const RecurrenceRuleView::End end = view.end();
    EXPECT_TRUE(end.is("COUNT"));
    EXPECT_EQ(end.count, std::nullopt);
    EXPECT_EQ(end.untilLocal, std::nullopt);

    const Json notAMap = Json::array({1});
    EXPECT_FALSE(RecurrenceRuleView(&notAMap).isRule());
    EXPECT_FALSE(RecurrenceRuleView(SharedJson()).end().type.has_value());
    const Json endNotAMap = Json::parse(R"({"frequency":"DAILY","end":"NEVER"})");
    EXPECT_EQ(RecurrenceRuleView(&endNotAMap).endMap(), nullptr);
}

TEST(RecurrenceRuleView, TheFirstStartIsTheStartOrTheRulesFirstLaterDay)
{
    struct Case {
        const char *name;
        Json rule;
        LocalDateTime start;
        bool allDay;
        bool readable;
        std::optional<LocalDateTime> first;
    };
    const LocalDateTime wednesday{{2026, 3, 4}, 9, 30};
    const LocalDateTime tuesday{{2026, 3, 3}, 9, 30};
    Json endsFirst = weeklyOnWednesdays;
    // The end falls on the evening of the Tuesday start, before the first Wednesday.
    endsFirst["end"] = Json{{"type", "UNTIL"}, {"untilLocal", "2026-03-03T23:59:59"}};
    // Two outcomes must stay apart. A readable rule with no day left gives readable true and no
    // start, whereas an unreadable or absent rule gives readable false and hands back the given
    // start.
    const Case cases[] = {
        {"the rule holds the start", weeklyOnWednesdays, wednesday, false, true, wednesday},
        {"the next Wednesday, at the same time", weeklyOnWednesdays, tuesday, false, true, wednesday},
        {"all-day keeps the value's own time fields", weeklyOnWednesdays, tuesday, true, true, wednesday},
        {"no day before the end", endsFirst, tuesday, false, true, std::nullopt},
        {"an unreadable rule", Json::parse(R"({"frequency":"HOURLY"})"), tuesday, false, false, tuesday},
        {"no rule", Json(), tuesday, false, false, tuesday},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecurrenceRuleView::FirstStart first =
            RecurrenceRuleView(c.rule.is_null() ? nullptr : &c.rule).firstStart(c.start, c.allDay);
        EXPECT_EQ(first.readable, c.readable);
        EXPECT_EQ(first.start, c.first);
    }
}

TEST(RecurrenceRuleView, ANewEndKeepsTheRestOfTheStoredRuleByteForByte)
{
    const char *stored =
        R"({"weekStart":"SU","frequency":"MONTHLY","x-origin":{"b":1,"a":[2.0,"z"]},"end":{"type":"NEVER"},"interval":1})";
    const Json rule = Json::parse(stored);
    const Json written = RecurrenceRuleView(&rule).withEnd(Json{{"type", "COUNT"}, {"count", 3}});
    // Key order, the unknown x-origin member and the decimal of 2.0 all stay, and the new end
    // takes the place of the old one instead of going last.
    EXPECT_EQ(
        written.dump(),
        R"({"weekStart":"SU","frequency":"MONTHLY","x-origin":{"b":1,"a":[2.0,"z"]},"end":{"type":"COUNT","count":3},"interval":1})");
    // A rule without an end gets it last.
    const Json bare = Json::parse(R"({"frequency":"DAILY","y":null})");
    EXPECT_EQ(RecurrenceRuleView(&bare).withEnd(Json{{"type", "NEVER"}}).dump(),
              R"({"frequency":"DAILY","y":null,"end":{"type":"NEVER"}})");
}
