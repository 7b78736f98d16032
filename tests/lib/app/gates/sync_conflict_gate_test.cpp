/*
 * Checks when the sync conflict gate interrupts the user and how. Conflicts found at start-up,
 * after a return from the background or after a change of account open the resolver directly,
 * while those that appear during work bring a prompt first. A test sets the engine's state,
 * notifies, and ends the frame so that the gate's check runs; route names then show the outcome.
 * The observer tells the gate which resolver pages are open, and the last test covers it without a
 * gate.
 */
#include "app/gates/sync_conflict_gate.h"
#include "lib/app/gates/gate_fixture.h"
#include "shared/presentation/common/dialogs/app_alert_dialog.h"

#include <QLabel>

using testing_support::drainEvents;
using ui::AppLifecycle;
using ui::AppLifecycleState;

namespace {

const QString kSettings = QStringLiteral("/sync-conflict-settings");
const QString kConflicts = QStringLiteral("/sync-conflicts");
const QString kPrompt = QStringLiteral("/sync-conflict-prompt");

// A blank page that counts by its name alone: a route called "/sync-conflicts" is taken for a
// resolver whatever it contains.
ui::Route *plainPage(const QString &name)
{
    return ui::pageRoute(name, [](QWidget *parent) { return new QWidget(parent); });
}

} // namespace

class SyncConflictGateTest : public GateFixture {
protected:
    void SetUp() override
    {
        GateFixture::SetUp();
        nav = makeNavigator();
        observerHolder = std::make_unique<SyncConflictNavigatorObserver>();
        nav->addObserver(observerHolder.get());
        key.attach(nav);
    }
    void TearDown() override
    {
        // The order matters: the base deletes the window with the gate and the navigator, which
        // both refer to the observer, and only then is the observer destroyed.
        GateFixture::TearDown();
        observerHolder.reset();
    }
    void makeGate()
    {
        gate = new SyncConflictGate(key, *observerHolder, account, nav);
        place(gate);
        // Runs the gate's first check, so what a test set up beforehand is treated as the state at
        // start-up.
        pump();
    }
    // Signed in, the engine serving that user, no conflicts: the first check has run.
    void settle(const QString &user = QStringLiteral("7"))
    {
        account.signIn(user);
        makeGate();
        pump();
        // The first check has looked and found nothing, which uses up the right to open the
        // resolver directly. From here on new conflicts bring the prompt. The conflict count must
        // be 0 before settle() is called.
        ASSERT_FALSE(gate->opensDirectly());
        ASSERT_EQ(routeNames(nav), QStringList({"/"}));
    }
    void setConflicts(int n)
    {
        // The count alone notifies nobody. The change has to be announced, and the frame ended,
        // before the gate looks at it.
        account.fakeEngine().conflicts = n;
        account.fakeEngine().changed();
        pump();
    }
    QString promptMessage() const
    {
        auto *dialog = window->findChild<AppAlertDialog *>(QStringLiteral("sync-conflict-prompt"));
        if (!dialog)
            return {};
        // The message is picked out by its digit, so this works for counts of 2 and 3 only; with
        // another count the result is usually empty, as it is without a dialog.
        for (auto *label : dialog->findChildren<QLabel *>())
            if (label->text().contains(QLatin1Char('2')) || label->text().contains(QLatin1Char('3')))
                return label->text();
        return {};
    }

    // A fresh one per navigator: it lists that navigator's routes.
    std::unique_ptr<SyncConflictNavigatorObserver> observerHolder;
    ui::Navigator *nav = nullptr;
    SyncConflictGate *gate = nullptr;
};

TEST_F(SyncConflictGateTest, StartUpWithConflictsOpensTheResolverOnceTheEngineIsReady)
{
    // The session belongs to user 7 but the engine has no user yet, so its two conflicts cannot be
    // assigned to the account.
    account.signIn(QStringLiteral("7"), /*engineFollows=*/false);
    account.fakeEngine().conflicts = 2;
    makeGate();
    EXPECT_EQ(routeNames(nav), QStringList({"/"})) << "the engine still serves nobody";
    EXPECT_TRUE(gate->opensDirectly()) << "a check that could not look keeps the flag";

    account.fakeEngine().user = QStringLiteral("7");
    // The user matches now, but an engine that is still initializing is not ready either. The
    // resolver has to wait for the next phase.
    account.fakeEngine().phaseValue = QStringLiteral("INITIALIZING");
    account.fakeEngine().changed();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));

    account.fakeEngine().phaseValue = QStringLiteral("COMPLETED");
    account.fakeEngine().changed();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kSettings})) << "directly, without a prompt";
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kSettings}));
}

TEST_F(SyncConflictGateTest, ConflictsWhileWorkingShowThePromptThatCountsThem)
{
    settle();
    setConflicts(2);
    EXPECT_EQ(routeNames(nav), QStringList({"/", kPrompt}));
    EXPECT_TRUE(promptMessage().contains(QLatin1Char('2')));
    // The prompt is already open: its text changes in place and no second prompt is pushed.
    setConflicts(3);
    EXPECT_EQ(routeNames(nav).count(kPrompt), 1);
    EXPECT_TRUE(promptMessage().contains(QLatin1Char('3'))) << "the message follows the count";
    EXPECT_FALSE(nav->maybePop()) << "back does not close it";

    ASSERT_TRUE(press("resolve-sync-conflicts"));
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kSettings}));

    // The data-sync page's own conflicts screen counts as a resolver too.
    nav->pushRoute(plainPage(kConflicts));
    pump();
    // Two pops close both resolver pages before a frame runs. The count is still 3, so the next
    // check brings the prompt back.
    nav->pop();
    nav->pop();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kPrompt})) << "resolver closed with conflicts left";

    setConflicts(0);
    EXPECT_EQ(routeNames(nav), QStringList({"/"})) << "resolved elsewhere: the prompt goes";
}

TEST_F(SyncConflictGateTest, InTheBackgroundNothingShowsAndResumeOpensTheResolver)
{
    settle();
    // Both rounds use the same gate, so each has to end as it began: resumed, no resolver open and
    // no conflicts.
    for (AppLifecycleState state : {AppLifecycleState::hidden, AppLifecycleState::paused}) {
        SCOPED_TRACE(ui::appLifecycleStateName(state));
        AppLifecycle::instance().simulate(state);
        setConflicts(1);
        EXPECT_EQ(routeNames(nav), QStringList({"/"}));
        AppLifecycle::instance().simulate(AppLifecycleState::inactive);
        pump();
        EXPECT_EQ(routeNames(nav), QStringList({"/"})) << "inactive is not a return";
        AppLifecycle::instance().simulate(AppLifecycleState::resumed);
        pump();
        EXPECT_EQ(routeNames(nav), QStringList({"/", kSettings}));
        // The count falls to 0 before the next frame. A frame run with the resolver closed and a
        // conflict left would show the prompt and spoil the next round.
        nav->pop();
        setConflicts(0);
        pump();
    }
}

TEST_F(SyncConflictGateTest, LeavingTheAccountRemovesThePromptAndTheResolverStack)
{
    struct Case {
        const char *name;
        std::function<void(FakeAccountService &)> leave;
    };
    // The three ways differ in what changes: the session goes, the session names another user
    // while the engine still serves the old one, or the session stays and only the engine's phase
    // changes.
    const std::vector<Case> cases = {
        {"sign-out", [](FakeAccountService &a) { a.signOut(); }},
        {"another account", [](FakeAccountService &a) { a.signIn(QStringLiteral("8"), false); }},
        {"session refused",
         [](FakeAccountService &a) {
             a.fakeEngine().phaseValue = QStringLiteral("AUTH_REQUIRED");
             a.fakeEngine().changed();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The account outlives TearDown, and the previous row left a conflict behind. With it, the
        // first check in settle() would open the resolver.
        account.fakeEngine().conflicts = 0;
        settle();
        // An ordinary page under the resolver. It must survive, which shows that the gate removes
        // only what was opened from the first resolver upwards.
        nav->pushRoute(plainPage(QStringLiteral("/below")));
        setConflicts(1);
        ASSERT_EQ(routeNames(nav), QStringList({"/", "/below", kPrompt}));
        ASSERT_TRUE(press("resolve-sync-conflicts"));
        pump();
        nav->pushRoute(plainPage(kConflicts));
        // Not a resolver by name, but it lies above one, so it has to go with the rest when the
        // account is left.
        nav->pushRoute(plainPage(QStringLiteral("/conflict-detail")));
        pump();
        ASSERT_EQ(routeNames(nav), QStringList({"/", "/below", kSettings, kConflicts, "/conflict-detail"}));

        c.leave(account);
        pump();
        EXPECT_EQ(routeNames(nav), QStringList({"/", "/below"}));
        EXPECT_FALSE(gate->prompt());
    }

    // Afterwards a new account's conflicts open the resolver again, directly.
    account.signIn(QStringLiteral("9"));
    account.fakeEngine().phaseValue = QStringLiteral("COMPLETED");
    // Leaving the account gave back the right to open directly, so this conflict leads to the
    // resolver without a prompt, above the page that was kept.
    setConflicts(1);
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/below", kSettings}));
}

TEST_F(SyncConflictGateTest, ACheckWhileTheEngineServesThePreviousAccountWaits)
{
    settle(QStringLiteral("7"));
    account.signIn(QStringLiteral("8"), /*engineFollows=*/false);
    // The engine still serves user 7, so these four conflicts must not be shown to user 8. The
    // change of session also makes the gate open directly again, and the flag stays set until a
    // check can look.
    account.fakeEngine().conflicts = 4;
    account.fakeEngine().changed();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));
    EXPECT_TRUE(gate->opensDirectly());
    account.fakeEngine().user = QStringLiteral("8");
    account.fakeEngine().changed();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kSettings}));
}

TEST(SyncConflictNavigatorObserverTest, ResolutionStackRunsFromTheFirstResolverUp)
{
    ui::Navigator nav;
    SyncConflictNavigatorObserver observer;
    nav.addObserver(&observer);
    int notified = 0;
    const Subscription listening = observer.listen([&] { ++notified; });
    // Each push gives one notification, the ordinary pages included, hence six.
    for (const char *name : {"/", "/a", "/sync-conflict-settings", "/b", "/sync-conflicts", "/c"})
        nav.pushRoute(plainPage(QString::fromLatin1(name)));
    EXPECT_EQ(notified, 6);
    QStringList stack, resolution;
    // The stack holds everything from the lowest resolver to the top, with "/b" and "/c";
    // resolutionRoutes() keeps only the two resolver pages themselves.
    for (auto *r : observer.resolutionStack())
        stack << r->name();
    for (auto *r : observer.resolutionRoutes())
        resolution << r->name();
    EXPECT_EQ(stack, QStringList({"/sync-conflict-settings", "/b", "/sync-conflicts", "/c"}));
    EXPECT_EQ(resolution, QStringList({"/sync-conflict-settings", "/sync-conflicts"}));
    EXPECT_TRUE(observer.resolverOpen());

    // Removing index 2 takes out the settings page and moves the rest down by one, so
    // "/sync-conflicts", before at 4, is now at 3. Without a resolver the stack is empty, though
    // "/b" and "/c" are still open.
    nav.removeRoute(nav.routes().at(2));
    nav.removeRoute(nav.routes().at(3));
    EXPECT_EQ(notified, 8);
    EXPECT_FALSE(observer.resolverOpen());
    EXPECT_TRUE(observer.resolutionStack().isEmpty());
    // The observer is declared after the navigator and so is destroyed first; it is taken off
    // before that.
    nav.removeObserver(&observer);
}
