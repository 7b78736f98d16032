/*
 * Checks how the live settings controller lays changes that are not yet stored over the
 * repository's settings, and when it writes them. A test starts the in-memory repository, builds a
 * controller on it and compares live.settings() with what reached storage. Coalesced updates wait
 * for a quiet period on the fake clock, so their results are kept and awaited only after the clock
 * has moved or something else has forced the write.
 */
#include "controller_fixture.h"
#include "shared/controllers/live_settings_controller.h"

using testing_support::await;

namespace {
Json j(const char *text) { return Json::parse(text); }
} // namespace

class LiveSettings : public ControllerFixture {};

TEST_F(LiveSettings, EmptyChangesDoNothing)
{
    start();
    LiveSettingsController live(*repo);
    int notified = 0;
    const Subscription listening = live.listen([&] { ++notified; });
    await(live.update(Json::object()));
    // A japan bag without entries changes no key, so it counts as empty too.
    await(live.update(j(R"({"japan": {}})")));
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(storage->written.empty());
    EXPECT_TRUE(live.settings().isSameRecord(repo->workspace().settings()));
    // The japan value is not an object, so the whole update is refused: the valid theme beside it
    // is not applied either.
    EXPECT_THROW(await(live.update(j(R"({"japan": 3, "theme": "dark"})"))), TypeError);
    EXPECT_EQ(live.settings().theme(), repo->workspace().settings().theme());
}

TEST_F(LiveSettings, CoalescedUpdatesWriteOnceAfterQuietPeriod)
{
    start();
    LiveSettingsController live(*repo);
    auto first = live.update(j(R"({"japan": {"weekViewHourHeight": 55.0}})"), true);
    EXPECT_DOUBLE_EQ(live.settings().japan().value<double>("weekViewHourHeight"), 55.0); // shown at once
    clock.advance(100);
    auto second = live.update(j(R"({"japan": {"weekViewHourHeight": 70.0}})"), true);
    // The update at 100 restarted the wait of 150, so it ends at 250: at 249 storage is still
    // empty, and one more step writes. Counted from the first update, the wait would have ended at
    // 150.
    clock.advance(149);
    settle();
    EXPECT_TRUE(storage->written.empty());
    clock.advance(1);
    // The first update was overtaken, yet its result completes with the shared write.
    await(std::move(first));
    await(std::move(second));
    ASSERT_EQ(storage->written.size(), 1u);
    EXPECT_DOUBLE_EQ(lastSettings()["japan"]["weekViewHourHeight"].get<double>(), 70.0);
    EXPECT_DOUBLE_EQ(live.settings().japan().value<double>("weekViewHourHeight"), 70.0);
    EXPECT_TRUE(live.settings().isSameRecord(repo->workspace().settings())); // nothing pending
}

TEST_F(LiveSettings, DirectUpdateFlushesQueuedOneFirst)
{
    start();
    LiveSettingsController live(*repo);
    auto coalesced = live.update(j(R"({"theme": "dark"})"), true);
    clock.advance(50);
    auto direct = live.update(j(R"({"firstWeekday": 9})"));
    // Normalized like a stored value from the start.
    EXPECT_EQ(live.settings().firstWeekday(), 7);
    // The clock does not move again, so the direct update itself pushes out the queued theme. The
    // two stay separate writes, in the order they were asked for.
    await(std::move(direct));
    await(std::move(coalesced));
    ASSERT_EQ(storage->written.size(), 2u);
    EXPECT_EQ(written(0)["settings"]["theme"], "dark");
    EXPECT_EQ(written(1)["settings"]["firstWeekday"], 7);
}

TEST_F(LiveSettings, FailedWriteRollsBackOnlyUntouchedKeys)
{
    start(j(R"({"theme": "light"})"));
    LiveSettingsController live(*repo);

    // No later update: the failure reaches the caller and the stored value shows again.
    storage->failNextWrites = 1;
    EXPECT_THROW(await(live.update(j(R"({"theme": "dark"})"))), StateError);
    EXPECT_EQ(live.settings().theme(), "light");

    // A later update of the same key keeps its value, and the earlier update completes.
    storage->failNextWrites = 1;
    // Holding the writes lets the second update arrive before the first one fails. Rolling back to
    // "light" at that point would wipe out the newer "system", so the key is left alone.
    storage->holdWrites = true;
    auto a = live.update(j(R"({"theme": "dark"})"));
    auto b = live.update(j(R"({"theme": "system"})"));
    storage->releaseWrites();
    EXPECT_EQ(live.settings().theme(), "system");
    EXPECT_NO_THROW(await(std::move(a)));
    EXPECT_EQ(live.settings().theme(), "system");
    await(std::move(b));
    EXPECT_EQ(repo->workspace().settings().theme(), "system");
}

TEST_F(LiveSettings, PendingBagKeyKeepsTheRestOfTheBag)
{
    start(j(R"({"japan": {"weekViewHourHeight": 64.0, "eventListMaxVisibleRows": 6}})"));
    LiveSettingsController live(*repo);
    auto first = live.update(j(R"({"japan": {"weekDisplayMode": "grid"}})"), true);
    auto second = live.update(j(R"({"japan": {"eventListMaxVisibleRows": 2}})"), true);
    const JapanPreferences &bag = live.settings().japan();
    // Both pending keys lie over the stored bag: the row count 6 reads as 2, and the height comes
    // through from the repository.
    EXPECT_EQ(bag.value<QString>("weekDisplayMode"), "grid");
    EXPECT_EQ(bag.value<qint64>("eventListMaxVisibleRows"), 2);
    EXPECT_DOUBLE_EQ(bag.value<double>("weekViewHourHeight"), 64.0); // stored, not pending: kept
    clock.advance(150);
    await(std::move(first));
    await(std::move(second));
    ASSERT_EQ(storage->written.size(), 1u);
    const Json stored = lastSettings()["japan"];
    EXPECT_EQ(stored["weekDisplayMode"], "grid");
    EXPECT_EQ(stored["eventListMaxVisibleRows"], 2);
    EXPECT_DOUBLE_EQ(stored["weekViewHourHeight"].get<double>(), 64.0);
}

TEST_F(LiveSettings, DisposeWritesQueuedChangeAtOnce)
{
    start();
    auto live = std::make_unique<LiveSettingsController>(*repo);
    int notified = 0;
    const Subscription listening = live->listen([&] { ++notified; });
    auto pending = live->update(j(R"({"showLunar": false})"), true);
    // Counted after the update, whose own notification is not in question here.
    const int before = notified;
    live.reset();
    // No clock step is needed, since destroying the controller wrote the change; the result
    // outlives the controller and still completes.
    await(std::move(pending));
    EXPECT_EQ(notified, before); // nobody told after disposal
    ASSERT_EQ(storage->written.size(), 1u);
    EXPECT_EQ(lastSettings()["showLunar"], false);
    // The quiet-period timer must go with the controller, or it would fire for an object that no
    // longer exists.
    EXPECT_EQ(clock.pendingTimers(), 0);
}
