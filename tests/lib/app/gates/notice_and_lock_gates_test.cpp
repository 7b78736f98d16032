/*
 * Checks two gates that react to time and application state instead of user requests. The app lock
 * gate turns lifecycle changes into calls that allow or withhold reminder presentation. The
 * account deletion gate watches the account's notice and opens a dialog for it after a delay; its
 * tests move the fake clock by exact steps, stopping one millisecond short to prove the delay. On
 * closing, the dialog dismisses only the notice it was opened for.
 */
#include "shared/presentation/settings/account_deletion_notice_dialog.h"
#include "app/gates/account_deletion_notice_gate.h"
#include "app/gates/app_lock_gate.h"
#include "lib/app/gates/gate_fixture.h"

using testing_support::drainEvents;
using ui::AppLifecycle;
using ui::AppLifecycleState;

namespace {

const QString kNotice = QStringLiteral("account-deletion-notice");

AccountDeletionNotice notice(AccountDeletionNotice::Kind kind = AccountDeletionNotice::Kind::requested)
{
    AccountDeletionNotice n;
    n.kind = kind;
    n.email = QStringLiteral("ana@example.com");
    // A fixed instant plus 604,800,000 ms, which is seven days. It is not read from the clock, so
    // two calls with the same kind give the same values.
    n.scheduledAt = Instant::fromMillis(1767225600000 + 7LL * 24 * 3600 * 1000);
    return n;
}

} // namespace

class AppLockGateTest : public GateFixture {};

TEST_F(AppLockGateTest, RelaysTheLifecycleToReminderPresentation)
{
    QList<bool> calls;
    auto *gate = new AppLockGate([&](bool allowed) { calls << allowed; }, new QWidget);
    place(gate);
    EXPECT_TRUE(calls.isEmpty()) << "allowed only after the first frame";
    pump();
    EXPECT_EQ(calls, QList<bool>({true}));

    // The rows build on each other, each starting from the state the row before left. A call is
    // expected only when the answer changes: `detached` after `paused` adds none, because
    // presentation is already withheld.
    const struct {
        AppLifecycleState state;
        QList<bool> adds;
    } rows[] = {
        {AppLifecycleState::inactive, {false}}, {AppLifecycleState::resumed, {true}},
        {AppLifecycleState::hidden, {false}},   {AppLifecycleState::resumed, {true}},
        {AppLifecycleState::paused, {false}},   {AppLifecycleState::detached, {}},
        {AppLifecycleState::resumed, {true}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(ui::appLifecycleStateName(row.state));
        calls.clear();
        // No frame is run between the change and the check, so the gate must pass the state on at
        // once; only the first permission waits for a frame.
        AppLifecycle::instance().simulate(row.state);
        EXPECT_EQ(calls, row.adds);
    }

    calls.clear();
    // This callback records the opposite of what it is given. The single false below thus means
    // that the gate passed true, and that it went to the new callback.
    gate->setPresentationCallback([&](bool allowed) { calls << !allowed; }); // the parent rebuilt it
    pump();
    EXPECT_EQ(calls, QList<bool>({false}));

    calls.clear();
    QList<bool> last;
    // No frame runs between setting this callback and the deletion, so the repeated permission
    // never arrives and the false from disposal is the only entry.
    gate->setPresentationCallback([&](bool allowed) { last << allowed; });
    delete gate;
    EXPECT_EQ(last, QList<bool>({false})) << "disposal withholds presentation";
    AppLifecycle::instance().simulate(AppLifecycleState::inactive);
    EXPECT_EQ(last, QList<bool>({false})) << "no calls after disposal";
}

class AccountDeletionNoticeGateTest : public GateFixture {
protected:
    void SetUp() override
    {
        GateFixture::SetUp();
        // The key is left detached on purpose. Each test attaches it when the gate should be able
        // to find the navigator.
        nav = makeNavigator();
    }
    AccountDeletionNoticeGate *makeGate()
    {
        auto *gate = new AccountDeletionNoticeGate(key, account, nav);
        place(gate);
        return gate;
    }
    int dialogs() const { return int(routeNames(nav).count(kNotice)); }

    ui::Navigator *nav = nullptr;
};

TEST_F(AccountDeletionNoticeGateTest, NoticeBeforeTheNavigatorShowsOnceItExists)
{
    account.publish(notice());
    auto *gate = makeGate();
    // Start-up: 700 ms, then every 500 ms until the navigator is there.
    clock.advance(699);
    EXPECT_TRUE(gate->hasPendingTimer());
    clock.advance(1);
    EXPECT_TRUE(gate->hasPendingTimer()) << "no navigator yet: retry";
    clock.advance(500);
    EXPECT_EQ(dialogs(), 0);
    // The looks at 700 and 1200 ms found no navigator, so the next is due at 1700. Another 499 ms
    // reaches 1699 and shows nothing; the last millisecond opens the dialog.
    key.attach(nav);
    clock.advance(499);
    EXPECT_EQ(dialogs(), 0);
    clock.advance(1);
    EXPECT_EQ(dialogs(), 1);
    EXPECT_TRUE(gate->isShowing());
    // The flag is kept on the account's notice, where other places that could show the same notice
    // can see it.
    EXPECT_TRUE(account.accountDeletionNotice()->presenting);

    ASSERT_TRUE(press("account-deletion-ok"));
    drainEvents();
    EXPECT_FALSE(account.accountDeletionNotice()) << "closing dismisses it";
    EXPECT_FALSE(gate->isShowing());
    EXPECT_FALSE(gate->hasPendingTimer());
    clock.advance(5000);
    EXPECT_EQ(dialogs(), 0);
}

TEST_F(AccountDeletionNoticeGateTest, ChangesWithinTheDelayLeadToOneDialog)
{
    key.attach(nav);
    auto *gate = makeGate();
    EXPECT_FALSE(gate->hasPendingTimer()) << "no notice, no timer";
    // The first notice starts the 700 ms and later ones do not restart it: 300 + 300 + 100 brings
    // the dialog, which then shows the third notice.
    account.publish(notice(AccountDeletionNotice::Kind::requested));
    clock.advance(300);
    account.publish(notice(AccountDeletionNotice::Kind::pending));
    clock.advance(300);
    account.publish(notice(AccountDeletionNotice::Kind::deleted));
    clock.advance(100);
    EXPECT_EQ(dialogs(), 1);
    // The dialog shows the newest notice; a deleted account cannot be revoked.
    EXPECT_FALSE(find("account-deletion-revoke"));
    // The account now holds a different notice from the one on screen. Closing the dialog must
    // leave it there and start a new delay of 700 ms.
    account.publish(notice(AccountDeletionNotice::Kind::pending));
    clock.advance(5000);
    EXPECT_EQ(dialogs(), 1) << "nothing more while showing";

    ASSERT_TRUE(press("account-deletion-ok"));
    drainEvents();
    ASSERT_TRUE(account.accountDeletionNotice()) << "a newer notice is not dismissed with the old one";
    clock.advance(699);
    EXPECT_EQ(dialogs(), 0);
    clock.advance(1);
    EXPECT_EQ(dialogs(), 1) << "the newer notice follows 700 ms later";
    EXPECT_TRUE(find("account-deletion-revoke"));
}

TEST_F(AccountDeletionNoticeGateTest, NoticeOpenElsewhereIsLookedAtEveryTwoSeconds)
{
    key.attach(nav);
    // Kept in a variable because the calls that set and clear the presenting flag name the notice
    // they mean.
    AccountDeletionNotice shown = notice();
    account.publish(shown);
    account.setAccountDeletionNoticePresenting(shown, true);
    auto *gate = makeGate();
    // The first look, at 700 ms, finds the notice open elsewhere, so the next ones come at 2700
    // and 4700. The flag is cleared after that, and the look at 6700 opens the dialog.
    clock.advance(700);
    EXPECT_EQ(dialogs(), 0);
    clock.advance(2000);
    clock.advance(2000);
    EXPECT_EQ(dialogs(), 0);
    EXPECT_TRUE(gate->hasPendingTimer());
    account.setAccountDeletionNoticePresenting(shown, false);
    clock.advance(2000);
    EXPECT_EQ(dialogs(), 1);
}

TEST(AccountDeletionDateTextTest, DashWithoutATime)
{
    EXPECT_EQ(accountDeletionDateText(std::nullopt, QStringLiteral("en")), QStringLiteral("—"));
    // Asks only that a known time gives some text; the form of the date is left open.
    EXPECT_FALSE(accountDeletionDateText(Instant::fromMillis(1767225600000), QStringLiteral("en")).isEmpty());
}
