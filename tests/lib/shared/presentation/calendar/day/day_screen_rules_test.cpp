/*
 * Checks the pure rules behind the day screen, without any window: the mapping between dates and
 * page indexes, the decision whether a drop has to be handed on, and the filter by completion. The
 * tables pair inputs with expected results, and the drop cases depend on Tokyo time being nine
 * hours ahead of the UTC instants in the events.
 */
#include "shared/presentation/calendar/day/day_screen_rules.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// All-day events take plain dates with an exclusive end, so 2026-03-10 to 2026-03-11 is a single
// day. Timed events take UTC instants.
CalendarEvent ruleEvent(const char *id, const char *start, const char *end, bool allDay, bool completed = false)
{
    return CalendarEvent::fromJson(Json{{"id", id},       {"calendarId", "mirvo:LOCAL"}, {"title", id},
                                        {"start", start}, {"end", end},                  {"allDay", allDay},
                                        {"notes", ""},    {"location", ""},              {"completed", completed},
                                        {"reminders", Json::array()}});
}

TEST(DayPagesTest, PagesRunFromTheFirstToTheLastCivilDayAndNoFurther)
{
    EXPECT_EQ(day_pages::indexOf({1, 1, 1}), 0);
    EXPECT_EQ(day_pages::dateOf(0), (CivilDate{1, 1, 1}));
    EXPECT_EQ(day_pages::dateOf(day_pages::lastIndex()), (CivilDate{9999, 12, 31}));
    EXPECT_EQ(day_pages::indexOf({9999, 12, 31}), day_pages::lastIndex());
    // Indexes and dates beyond either end stay on it: no year 0, no year 10000.
    EXPECT_EQ(day_pages::dateOf(-1), (CivilDate{1, 1, 1}));
    EXPECT_EQ(day_pages::dateOf(day_pages::lastIndex() + 1), (CivilDate{9999, 12, 31}));
    EXPECT_EQ(day_pages::indexOf({0, 12, 31}), 0);
    // Round trips through the index and back. A leap day and the first day of the Gregorian
    // calendar are among the dates where a wrong day count would show.
    for (CivilDate d : {CivilDate{1970, 1, 1}, CivilDate{2024, 2, 29}, CivilDate{1582, 10, 15}})
        EXPECT_EQ(day_pages::dateOf(day_pages::indexOf(d)), d);

    // Unlike dateOf, which stays on the end page, shifted gives no date at all when the step
    // leaves the range. So 2 January of year 1 minus one day still works, while 1 January minus
    // one day yields nullopt.
    struct Case {
        CivilDate from;
        qint64 days;
        std::optional<CivilDate> to;
    } cases[] = {
        {{2026, 1, 31}, 1, CivilDate{2026, 2, 1}},
        {{1, 1, 1}, -1, std::nullopt},
        {{9999, 12, 31}, 1, std::nullopt},
        {{1, 1, 2}, -1, CivilDate{1, 1, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(day_pages::shifted(c.from, c.days), c.to) << c.from.toString().toStdString() << " " << c.days;
}

TEST(DayDropRuleTest, OffTheDesktopADropWhereTheEventAlreadyIsDoesNothing)
{
    const QString zone = QStringLiteral("Asia/Tokyo");
    // 10:30 in Tokyo on 2026-03-10.
    const CalendarEvent timed = ruleEvent("t", "2026-03-10T01:30:00Z", "2026-03-10T02:30:00Z", false);
    const CalendarEvent withSeconds = ruleEvent("s", "2026-03-10T01:30:20Z", "2026-03-10T02:30:00Z", false);
    const CalendarEvent allDay = ruleEvent("a", "2026-03-10", "2026-03-11", true);
    const CivilDate day{2026, 3, 10}, other{2026, 3, 11};
    struct Case {
        const CalendarEvent *event;
        CivilDate target;
        // Minutes since local midnight, so 10:30 is 10 * 60 + 30 = 630. No value means the drop
        // target names a day but no time.
        std::optional<int> minute;
        bool desktop;
        // Expected answer. An all-day event dropped on minute 600 of its own day still reaches the
        // hub, because it has no start minute that could match.
        bool reaches;
    } cases[] = {
        {&timed, day, 630, false, false},       // same day, same minute
        {&timed, day, std::nullopt, false, false}, // same day, no minute (picker, list)
        {&timed, day, 645, false, true},
        {&timed, other, std::nullopt, false, true},
        {&withSeconds, day, 630, false, true},  // a start with seconds is not that minute
        {&allDay, day, std::nullopt, false, false},
        {&allDay, day, 600, false, true},
        {&timed, day, 630, true, true},         // the desktop always hands it on
        {&allDay, day, std::nullopt, true, true},
    };
    // A missing minute is printed as -1 in the failure message, which cannot be mistaken for
    // midnight.
    for (const Case &c : cases)
        EXPECT_EQ(dayDropReachesHub(*c.event, c.target, c.minute, c.desktop, zone), c.reaches)
            << c.event->id().toStdString() << " " << c.target.toString().toStdString() << " "
            << c.minute.value_or(-1) << " " << c.desktop;
}

TEST(DayDropRuleTest, TodoFilterKeepsAllCompletedOrOpenEvents)
{
    const std::vector<CalendarEvent> events{ruleEvent("open", "2026-03-10", "2026-03-11", true),
                                            ruleEvent("done", "2026-03-10", "2026-03-11", true, true)};
    auto ids = [](const std::vector<CalendarEvent> &list) {
        std::vector<QString> out;
        for (const auto &e : list)
            out.push_back(e.id());
        return out;
    };
    // Filter 0 keeps both events in their given order, 2 keeps the completed one and 1 the open
    // one.
    EXPECT_EQ(ids(dayTodoFiltered(events, 0)), (std::vector<QString>{"open", "done"}));
    EXPECT_EQ(ids(dayTodoFiltered(events, 2)), std::vector<QString>{"done"});
    EXPECT_EQ(ids(dayTodoFiltered(events, 1)), std::vector<QString>{"open"});
}

} // namespace
