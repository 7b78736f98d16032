#include "shared/services/account/sync_activity_indicator.h"
#include "shared/services/calendar_sync/calendar_sync_activity.h"
#include "shared/utils/clock.h"

#include <gtest/gtest.h>

namespace sync_activity_indicator_test {

using Phase = SyncActivityPhase;
using Activity = CalendarSyncActivity;

// An indicator bound to one account on a fake clock, with every phase it showed.
class SyncActivityIndicatorTest : public ::testing::Test {
protected:
    SyncActivityIndicatorTest()
    {
        listener_ = indicator.listen([this] { shown.push_back(indicator.value()); });
        indicator.bindAccount(QStringLiteral("42"));
    }

    // Past the launch window, so only waited-for rounds show.
    void settle()
    {
        clock.advance(SyncActivityIndicator::launchWindowMs + 1);
        shown.clear();
    }
    void calendarRound(bool success, int pendingAfter, qint64 lastingMs = 500)
    {
        indicator.calendarActivity(Activity::roundStarted());
        clock.advance(lastingMs);
        indicator.calendarActivity(Activity::roundFinished(success, pendingAfter));
    }

    FakeClock clock;
    SyncActivityIndicator indicator{&clock};
    std::vector<Phase> shown;

private:
    Subscription listener_;
};

TEST_F(SyncActivityIndicatorTest, SilentRoundsShowNothing)
{
    settle();
    calendarRound(true, 0);
    // Without a change no personal run shows either.
    indicator.personalRunStarted();
    clock.advance(1000);
    indicator.personalRunFinished(PersonalSyncStatus::completed, 0);
    clock.advance(5000);
    EXPECT_TRUE(shown.empty());

    // A local change while idle shows nothing until the round that uploads it.
    indicator.calendarActivity(Activity::localChange(1));
    clock.advance(5000);
    EXPECT_TRUE(shown.empty());
}

TEST_F(SyncActivityIndicatorTest, FirstRoundAfterSignInShowsSyncingThenSynced)
{
    indicator.calendarActivity(Activity::roundStarted());
    clock.advance(299);
    EXPECT_EQ(indicator.value(), Phase::hidden);
    clock.advance(1);
    EXPECT_EQ(indicator.value(), Phase::syncing);
    clock.advance(700);
    indicator.calendarActivity(Activity::roundFinished(true, 0));
    EXPECT_EQ(indicator.value(), Phase::synced);
    clock.advance(1399);
    EXPECT_EQ(indicator.value(), Phase::synced);
    clock.advance(1);
    EXPECT_EQ(shown, (std::vector{Phase::syncing, Phase::synced, Phase::hidden}));

    // The window closed with that round: the next one is silent.
    shown.clear();
    calendarRound(true, 0);
    EXPECT_TRUE(shown.empty());
}

TEST_F(SyncActivityIndicatorTest, ShortOrFailedRounds)
{
    // Within 300 ms: never "syncing", still "synced".
    calendarRound(true, 0, 100);
    EXPECT_EQ(shown, (std::vector{Phase::synced}));

    // A failed upload round hides.
    settle();
    indicator.calendarActivity(Activity::localChange(2));
    calendarRound(false, 2);
    EXPECT_EQ(shown, (std::vector{Phase::syncing, Phase::hidden}));
}

TEST_F(SyncActivityIndicatorTest, ChangeDuringAShownRoundWaitsForTheNextRound)
{
    settle();
    indicator.calendarActivity(Activity::localChange(1));
    indicator.calendarActivity(Activity::roundStarted());
    clock.advance(400);
    indicator.calendarActivity(Activity::localChange(2));
    indicator.calendarActivity(Activity::roundFinished(true, 1));
    EXPECT_EQ(indicator.value(), Phase::syncing);

    // No round follows: after 15 s the display ends as failed.
    clock.advance(SyncActivityIndicator::confirmationMs - 1);
    EXPECT_EQ(indicator.value(), Phase::syncing);
    clock.advance(1);
    EXPECT_EQ(shown, (std::vector{Phase::syncing, Phase::hidden}));

    // When the next round comes, it carries the display to "synced".
    settle();
    indicator.calendarActivity(Activity::localChange(1));
    indicator.calendarActivity(Activity::roundStarted());
    indicator.calendarActivity(Activity::localChange(2));
    indicator.calendarActivity(Activity::roundFinished(true, 1));
    clock.advance(2000);
    calendarRound(true, 0);
    clock.advance(SyncActivityIndicator::confirmationMs);
    EXPECT_EQ(shown, (std::vector{Phase::syncing, Phase::synced, Phase::hidden}));
}

TEST_F(SyncActivityIndicatorTest, ConfirmedUploadsEndTheDisplayOnlyBelowTheMark)
{
    settle();
    indicator.calendarActivity(Activity::localChange(3));
    indicator.calendarActivity(Activity::roundStarted());
    clock.advance(400);
    indicator.calendarActivity(Activity::uploadsConfirmed(3));
    EXPECT_EQ(indicator.value(), Phase::syncing);
    indicator.calendarActivity(Activity::uploadsConfirmed(2));
    EXPECT_EQ(indicator.value(), Phase::synced);
    // The finish of that round changes nothing more.
    indicator.calendarActivity(Activity::roundFinished(false, 2));
    EXPECT_EQ(indicator.value(), Phase::synced);
}

TEST_F(SyncActivityIndicatorTest, CalendarAndPersonalDataShareOneCycle)
{
    struct Case {
        const char *name;
        PersonalSyncStatus status;
        int uploaded;
        Phase end;
    } const cases[] = {
        {"nothing uploaded", PersonalSyncStatus::completed, 0, Phase::synced},
        {"uploaded", PersonalSyncStatus::completed, 2, Phase::synced},
        {"failed", PersonalSyncStatus::retryLater, 0, Phase::hidden},
        {"refused", PersonalSyncStatus::rejected, 1, Phase::hidden},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        indicator.calendarActivity(Activity::localChange(1));
        indicator.personalLocalChange();
        indicator.calendarActivity(Activity::roundStarted());
        indicator.personalRunStarted();
        clock.advance(400);
        indicator.calendarActivity(Activity::roundFinished(true, 0));
        // The personal run still goes: the display with it.
        EXPECT_EQ(indicator.value(), Phase::syncing);
        indicator.personalRunFinished(c.status, c.uploaded);
        EXPECT_EQ(indicator.value(), c.end);
        indicator.personalStopped();
    }
}

TEST_F(SyncActivityIndicatorTest, PersonalRuns)
{
    settle();
    // Alone, a run that uploaded nothing is neither a success nor a failure.
    indicator.personalLocalChange();
    indicator.personalRunStarted();
    clock.advance(400);
    indicator.personalRunFinished(PersonalSyncStatus::completed, 0);
    EXPECT_EQ(shown, (std::vector{Phase::syncing, Phase::hidden}));

    // A run that stopped with keepWaiting leaves the next run shown ...
    shown.clear();
    indicator.personalLocalChange();
    indicator.personalRunStarted();
    indicator.personalStopped(true);
    indicator.personalRunStarted();
    clock.advance(400);
    indicator.personalRunFinished(PersonalSyncStatus::completed, 1);
    EXPECT_EQ(shown, (std::vector{Phase::syncing, Phase::synced}));

    // ... without it, the next run is an unasked one.
    settle();
    indicator.personalLocalChange();
    indicator.personalStopped();
    indicator.personalRunStarted();
    clock.advance(400);
    EXPECT_TRUE(shown.empty());

    // A change made while the run went keeps the next run shown, even after a failure it owns.
    indicator.personalLocalChange();
    indicator.personalRunStarted();
    indicator.personalLocalChange();
    indicator.personalRunFinished(PersonalSyncStatus::unavailable, 0);
    shown.clear();
    indicator.personalRunStarted();
    clock.advance(400);
    EXPECT_EQ(shown, (std::vector{Phase::syncing}));
}

TEST_F(SyncActivityIndicatorTest, RebindingHidesAtOnceAndUnboundEventsAreIgnored)
{
    indicator.calendarActivity(Activity::roundStarted());
    clock.advance(400);
    ASSERT_EQ(indicator.value(), Phase::syncing);
    indicator.bindAccount(QStringLiteral("43"));
    EXPECT_EQ(indicator.value(), Phase::hidden);
    // The old round's finish is not this account's.
    indicator.calendarActivity(Activity::roundFinished(true, 0));
    EXPECT_EQ(indicator.value(), Phase::hidden);
    // The new account's launch window is open.
    calendarRound(true, 0);
    EXPECT_EQ(indicator.value(), Phase::synced);

    indicator.bindAccount(std::nullopt);
    shown.clear();
    indicator.calendarActivity(Activity::localChange(1));
    indicator.personalLocalChange();
    calendarRound(true, 0);
    indicator.personalRunStarted();
    clock.advance(1000);
    EXPECT_TRUE(shown.empty());
}

TEST_F(SyncActivityIndicatorTest, ForegroundReturnShowsTheNextRoundAndDisposeStopsTimers)
{
    settle();
    indicator.armForegroundReturn();
    calendarRound(true, 0);
    EXPECT_EQ(shown, (std::vector{Phase::syncing, Phase::synced}));

    indicator.dispose();
    clock.advance(SyncActivityIndicator::syncedMs * 2);
    EXPECT_EQ(indicator.value(), Phase::synced);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

} // namespace sync_activity_indicator_test
