/*
 * Checks when the account service starts personal-data rounds, by counting the pull requests that
 * reach a fake server while a fake clock is moved by hand. An edit to the memo or the templates
 * starts a round after a delay; ticks, manual syncs and a return to the foreground start rounds
 * too. Tests normally move time with `advance`, which lets started rounds finish, but move `clock`
 * directly while a pull is held. Their counts build on the one pull the sign-in has already made.
 */
#include "account_service_fixture.h"
#include "fakes/fake_personal_data_routes.h"
#include "lib/shared/services/account/personal_data_fixture.h"
#include "shared/services/account/personal_data_sync_engine.h"
#include "shared/services/creation/event_creation_template.h"

namespace account_personal_sync_test {

using account_service_testing::AccountServiceTest;
using fakes::FakeCalendarScript;
using fakes::FakePersonalDataRoutes;
using fakes::waitUntil;
using Status = PersonalSyncStatus;

const QString kPull = FakePersonalDataRoutes::pullPath;
const QString kPush = FakePersonalDataRoutes::pushPath;

// The signed-in account service with its personal-data stores attached, the
// first personal round over.
class AccountPersonalSyncTest : public AccountServiceTest {
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        // The base `SetUp` has to create the service first, and the stores have to be attached
        // before `signIn`, whose first round needs them.
        service->attachPersonalData(&local.personal);
        signIn();
        settle();
        ASSERT_EQ(service->personalStatus(), Status::completed);
        ASSERT_EQ(pulls(), 1);
    }

    int pulls() const { return server.requestCount(kPull); }
    // Lets the rounds that the clock started reach their end: a calendar round
    // still running would make a manual sync do nothing.
    void settle()
    {
        // A failed ASSERT leaves just this helper, not the calling test, which would go on with
        // rounds still unfinished.
        ASSERT_TRUE(waitUntil([this] {
            return !service->personalRoundRunning() && !binding->syncing() && server.heldCount() == 0;
        }));
        testing_support::drainEvents();
    }
    // Not usable while a pull is held: `settle` waits for a held count of 0, which cannot come
    // before `releaseHeld`. With 0 ms it runs what is already due.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        settle();
    }
    void editMemo(const char *text)
    {
        local.memo.edit(QString::fromLatin1(text));
        testing_support::await(local.memo.flush());
    }
    // Commits a whole list holding one template under a fixed id, so repeated calls change the
    // title and never add a second template.
    void editTemplates(const char *title)
    {
        EventCreationTemplate t;
        t.id = QStringLiteral("6F1C2A7E-3B8D-4E5F-9A41-2C7D8E9F0B13");
        t.title = QString::fromLatin1(title);
        QList<EventCreationTemplate> list{t};
        EXPECT_TRUE(testing_support::await(local.creation.commitTemplates([list] { return list; })));
    }
    // The script is spent on one request, so the round after the held one goes through without a
    // new release.
    void holdNextPull()
    {
        FakeCalendarScript held;
        held.hold = FakeCalendarScript::Hold::afterApplying;
        server.script(kPull, held);
    }
    void waitForHeld()
    {
        ASSERT_TRUE(waitUntil([this] { return server.heldCount() == 1; }));
    }

    // The service keeps a pointer into this fixture; `TearDown` resets the service before members
    // are destroyed, so the pointer never outlives its target.
    personal_testing::PersonalDataFixture local{std::nullopt};
    FakePersonalDataRoutes routes{server};
};

TEST_F(AccountPersonalSyncTest, ALaterEditReplacesTheWaitingRound)
{
    struct Case {
        const char *name;
        bool memoFirst;
        qint64 gap;
        qint64 delay;
    } const cases[] = {{"memo, then templates", true, 2000, 1000}, {"templates, then memo", false, 500, 5000}};
    // The later edit's delay counts, whether shorter or longer. Memo at 0 and templates at 2 s
    // pull at 3 s, not 5 s; templates at 0 and memo at 0.5 s pull at 5.5 s, not 1 s. Both cases
    // together take 20.5 s, so no tick at 30 s disturbs the counts.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = pulls();
        c.memoFirst ? editMemo(c.name) : editTemplates(c.name);
        advance(c.gap);
        c.memoFirst ? editTemplates(c.name) : editMemo(c.name);
        advance(c.delay - 1);
        EXPECT_EQ(pulls(), before);
        advance(1);
        EXPECT_EQ(pulls(), before + 1);
        advance(6000);
        EXPECT_EQ(pulls(), before + 1);
    }
}

TEST_F(AccountPersonalSyncTest, TicksKeepTheirGapFromTheLastRound)
{
    // Signed in at 0; a round at 10 leaves the tick at 30 idle (20 s).
    advance(9000);
    editTemplates("at nine");
    advance(1000);
    ASSERT_EQ(pulls(), 2);
    advance(20000);
    EXPECT_EQ(pulls(), 2);
    // The tick at 60 runs one (50 s); after a round at 64, so does the one at 90 (26 s).
    advance(30000);
    ASSERT_EQ(pulls(), 3);
    advance(3000);
    editTemplates("at sixty-three");
    advance(1000);
    ASSERT_EQ(pulls(), 4);
    advance(26000);
    // With the idle tick above, this places the required gap above 20 s and at most 26 s.
    EXPECT_EQ(pulls(), 5);
}

TEST_F(AccountPersonalSyncTest, PausesAfterUnavailableAndStopsAfterAuthExpired)
{
    struct Case {
        const char *name;
        FakeCalendarScript refusal;
        Status status;
        qint64 quietMs;
    } const cases[] = {
        {"unavailable", FakeCalendarScript::refusal(503, 7109), Status::unavailable, 1800 * 1000 - 1000},
        {"token refused", FakeCalendarScript::refusal(200, 7101), Status::authExpired, 3600 * 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.script(kPull, c.refusal);
        editTemplates(c.name);
        advance(1000);
        ASSERT_EQ(service->personalStatus(), c.status);
        const int before = pulls();
        editTemplates("again");
        // Steps of 30 s let every tick settle by itself. The first case takes 59 full steps and
        // one of 29 s, ending a second short of 30 minutes.
        for (qint64 passed = 0; passed < c.quietMs; passed += 30000)
            advance(qMin<qint64>(30000, c.quietMs - passed));
        EXPECT_EQ(pulls(), before);
        // A manual sync always goes.
        testing_support::await(service->syncManually());
        settle();
        EXPECT_EQ(pulls(), before + 1);
        // The completed status also gives the next case a fresh start, without the pause left by
        // this refusal.
        EXPECT_EQ(service->personalStatus(), Status::completed);
    }
}

TEST_F(AccountPersonalSyncTest, RequestsDuringARoundGiveOneMoreAutomaticOrTheirOwnManualRound)
{
    holdNextPull();
    editTemplates("held");
    clock.advance(1000);
    waitForHeld();
    // Three automatic requests while the round is held.
    for (int i = 0; i < 3; ++i) {
        editTemplates("during");
        clock.advance(1000);
        testing_support::drainEvents();
    }
    server.releaseHeld();
    settle();
    // The sign-in's pull and the held one; the follow-up is still waiting, and `advance(0)` below
    // starts it without a further delay.
    EXPECT_EQ(pulls(), 2);
    advance(0);
    EXPECT_EQ(pulls(), 3);
    advance(5000);
    EXPECT_EQ(pulls(), 3);

    // A manual request waits for the running round, then runs its own.
    holdNextPull();
    editTemplates("held again");
    clock.advance(1000);
    waitForHeld();
    bool done = false;
    // The service and flag are parameters, not captures, because the lambda object is gone after
    // this statement while its coroutine may still be suspended.
    runDetached([](AccountDataSyncService *s, bool &flag) -> Task<> {
        co_await s->syncManually();
        flag = true;
    }(service.get(), done));
    testing_support::drainEvents();
    // The held pull is the fourth; the manual sync has sent nothing yet.
    EXPECT_EQ(pulls(), 4);
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(pulls(), 5);
}

TEST_F(AccountPersonalSyncTest, BackgroundRunsTheWaitingMemoRoundAtOnce)
{
    editMemo("before leaving");
    EXPECT_TRUE(service->personalRoundWaiting());
    // The memo's 5 s delay has not begun to pass, so the pull after `advance(0)` can come only
    // from leaving the foreground.
    service->setForeground(false);
    advance(0);
    EXPECT_EQ(pulls(), 2);
    EXPECT_FALSE(service->personalRoundWaiting());
    // No ticks in the background.
    advance(120000);
    EXPECT_EQ(pulls(), 2);
    // Back in front: a round at once.
    service->setForeground(true);
    advance(0);
    EXPECT_EQ(pulls(), 3);
}

TEST_F(AccountPersonalSyncTest, SignOutDuringARoundRecordsNothing)
{
    holdNextPull();
    editTemplates("pending upload");
    clock.advance(1000);
    waitForHeld();
    ASSERT_EQ(service->personalStatus(), Status::syncing);
    bool signedOut = false;
    runDetached([](AccountDataSyncService *s, bool &flag) -> Task<> {
        co_await s->logout();
        flag = true;
    }(service.get(), signedOut));
    // Sign-out finishes while the pull is still held, so the reply released next arrives for an
    // account that is already gone.
    ASSERT_TRUE(waitUntil([&] { return signedOut; }));
    server.releaseHeld();
    settle();
    EXPECT_EQ(server.requestCount(kPush), 0);
    EXPECT_EQ(service->personalStatus(), Status::idle);
    EXPECT_FALSE(local.personal.activeUserId());
}

TEST_F(AccountPersonalSyncTest, TheIndicatorFollowsTheAccountAndItsPersonalRounds)
{
    EXPECT_EQ(service->activity().boundUserId(), DataSyncSession::parseUserId(service->session()->userId()));
    // The first calendar round after the sign-in is shown; let its display end.
    advance(30000);
    ASSERT_EQ(service->activity().value(), SyncActivityPhase::hidden);
    // Declared before the subscription so that it is destroyed after it, as the listener writes
    // into it.
    std::vector<SyncActivityPhase> shown;
    Subscription listening = service->activity().listen([&] { shown.push_back(service->activity().value()); });
    // A round that no edit asked for is not shown.
    advance(30000);
    // The sign-in and the ticks at 30 s and 60 s. Without this check, an empty `shown` could
    // merely mean that no round ran.
    ASSERT_EQ(pulls(), 3);
    EXPECT_TRUE(shown.empty());
    // One that uploads an edit is: held past 300 ms, then "synced".
    holdNextPull();
    editTemplates("shown");
    clock.advance(1000);
    waitForHeld();
    clock.advance(400);
    server.releaseHeld();
    settle();
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(shown, (std::vector{SyncActivityPhase::syncing, SyncActivityPhase::synced}));
}

} // namespace account_personal_sync_test
