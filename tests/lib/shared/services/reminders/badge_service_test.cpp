/*
 * Checks the number BadgeService gives for the app icon and the later changes it plans, under the
 * modes 0 to 3 of the appIconBadge setting. Tests save the events they need, then pick a mode and
 * read the workspace, which goes to count() and schedule() with an instant and a completion table.
 * Planned updates fall at midnights of the settings zone and, in the mode that counts events not
 * yet ended, also just after events end.
 */
#include "reminders_fixture.h"

#include "shared/services/reminders/badge_service.h"

namespace {

using namespace reminders_testing;

class BadgeServiceTest : public ReminderTest {
protected:
    Workspace withMode(int mode, Json extra = Json::object())
    {
        Json patch = {{"japan", {{"appIconBadge", mode}}}};
        // Whole top-level members are replaced here, so a japan member in extra would drop the
        // mode set above.
        patch.update(extra);
        settings(patch);
        return repo->workspace();
    }
    static std::vector<std::pair<QString, qint64>> described(const std::vector<BadgeUpdate> &updates)
    {
        std::vector<std::pair<QString, qint64>> out;
        for (const BadgeUpdate &u : updates)
            out.emplace_back(iso8601::formatUtc(u.at), u.count);
        return out;
    }
};

TEST_F(BadgeServiceTest, DayOfTheMonthChangesAtMidnightOfTheSettingsZone)
{
    const Workspace w = withMode(1);
    const Instant evening = at("2026-03-31T10:00:00Z"); // 19:00 on the 31st in Tokyo
    EXPECT_EQ(BadgeService::count(w, evening, {}), 31);
    // One update for each of the next seven midnights. Midnight in Tokyo is 15:00 UTC, so the
    // first shows 1 for 1 April and the last shows 7.
    const auto updates = BadgeService::schedule(w, evening, {});
    ASSERT_EQ(updates.size(), 7u);
    EXPECT_EQ(updates[0], (BadgeUpdate{at("2026-03-31T15:00:00Z"), 1}));
    EXPECT_EQ(updates[6], (BadgeUpdate{at("2026-04-06T15:00:00Z"), 7}));
    EXPECT_EQ(json::dumpString(updates[0].toJson()), R"({"at":1774969200000,"count":1})");

    const Workspace off = withMode(0);
    EXPECT_EQ(BadgeService::count(off, evening, {}), 0);
    EXPECT_TRUE(BadgeService::schedule(off, evening, {}).empty());
}

TEST_F(BadgeServiceTest, NotEndedCountsStepDownAfterEachEnd)
{
    // Monday 2 March, 09:00 in Tokyo.
    save(timed("A", "2026-03-02T00:00:00Z"));                            // ends 10:00
    save(timed("B", "2026-03-02T01:30:00Z"));                            // ends 11:30
    save(allDay("C", "2026-03-02"));                                     // all day
    save(timed("D", "2026-03-02T14:00:00Z").copyWith({.end = "2026-03-02T14:59:59.000Z"})); // ends 23:59:59
    save(timed("E", "2026-03-03T00:00:00Z"));                            // tomorrow
    const Workspace w = withMode(3);
    EXPECT_EQ(BadgeService::count(w, clock.now(), {}), 4);
    // A and B each lower the count two seconds after their end. D would do so at 00:00:01, past
    // midnight, so it has no update of its own; the midnight entry already shows 1, for E.
    const std::vector<std::pair<QString, qint64>> expected = {
        {"2026-03-02T01:00:02.000Z", 3}, {"2026-03-02T02:30:02.000Z", 2}, {"2026-03-02T15:00:00.000Z", 1},
        {"2026-03-03T15:00:00.000Z", 0}, {"2026-03-04T15:00:00.000Z", 0}, {"2026-03-05T15:00:00.000Z", 0},
        {"2026-03-06T15:00:00.000Z", 0}, {"2026-03-07T15:00:00.000Z", 0}, {"2026-03-08T15:00:00.000Z", 0},
    };
    EXPECT_EQ(described(BadgeService::schedule(w, clock.now(), {})), expected);
}

TEST_F(BadgeServiceTest, AtMostTenEndUpdates)
{
    for (int i = 0; i < 12; ++i)
        save(timed(QStringLiteral("T%1").arg(i),
                   iso8601::formatUtc(at("2026-03-02T00:00:00Z").plusSeconds(i * 600)).toLatin1().constData()));
    save(timed("same", "2026-03-02T00:00:00Z")); // shares the first end
    // Twelve distinct ends are cut to ten, and seven midnights make 17. The first end takes two of
    // the 13 events away, T0 and the one sharing its end, which leaves 11.
    const auto updates = BadgeService::schedule(withMode(3), clock.now(), {});
    EXPECT_EQ(updates.size(), 17u);
    EXPECT_EQ(updates.front(), (BadgeUpdate{at("2026-03-02T01:00:02Z"), 11}));
}

TEST_F(BadgeServiceTest, TodaysEventsTodoModeHiddenAndTrashed)
{
    save(timed("open", "2026-03-02T00:00:00Z"));
    save(timed("done", "2026-03-02T02:00:00Z").copyWith({.completed = true}));
    save(timed("trashed", "2026-03-02T03:00:00Z").copyWith({.deletedAt = at("2026-03-01T00:00:00Z")}));
    testing_support::await(repo->saveCalendar(MirvoCalendar("mirvo:HIDDEN", "Hidden", 0xFF000000, false)));
    save(timed("hidden", "2026-03-02T04:00:00Z", {0}, "mirvo:HIDDEN"));
    const Instant later = at("2026-03-02T10:00:00Z"); // every event has ended
    EXPECT_EQ(BadgeService::count(withMode(2), later, {}), 2);
    EXPECT_EQ(BadgeService::count(withMode(3), later, {}), 0);

    const Workspace todo = withMode(2, {{"useEventsAsTodos", true}});
    EXPECT_EQ(BadgeService::count(todo, later, {}), 1);
    // The table wins over the event's own flag, for the day it holds.
    const CompletionTable table = {{"open", {"2026-03-02"}}, {"done", {"2026-03-01"}}};
    // The table marks open as done today and done only for the day before, so done is the one
    // left. The next check has a table that does not name it, and its own flag takes effect again.
    EXPECT_EQ(BadgeService::count(todo, later, table), 1);
    EXPECT_EQ(BadgeService::count(todo, later, {{"open", {"2026-03-02"}}}), 0);
}

} // namespace
