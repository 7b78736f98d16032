/*
 * Checks the email sign-in gate, and the navigation object it opens the sign-in through, against a
 * real navigator and a fake account. A gate test requests a sign-in on the account, calls pump()
 * to end the frame, and compares the navigator's route names before and after the alert's confirm
 * button is pressed. Where the sign-in then appears depends on `navigation`: a registered page, a
 * bound presenter or, failing both, a pushed page. The last two tests use EmailSignInNavigation
 * alone, without gate or widgets, and follow the order and number of its callbacks.
 */
#include "app/gates/email_sign_in_gate.h"
#include "lib/app/gates/gate_fixture.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"

using testing_support::drainEvents;

namespace {

const QString kAlert = QStringLiteral("/api-email-sign-in-alert");
const QString kSignInPage = QStringLiteral("/api-email-sign-in");

} // namespace

// The members are public because the lambdas of the table test reach them through an
// EmailSignInGateTest reference. Each TEST_F body belongs to a derived class, from which protected
// members could not be reached that way.
class EmailSignInGateTest : public GateFixture {
public:
    void SetUp() override
    {
        GateFixture::SetUp();
        nav = makeNavigator();
        gate = new EmailSignInGate(key, account, navigation, nav);
        place(gate);
        // The gate looks for the navigator through `key`. A request whose frame ends while the key
        // is detached is lost, as NoNavigatorDropsTheRequest shows.
        key.attach(nav);
    }

    // Outlives the gate, which TearDown deletes with the window. It also keeps its presenter when
    // a test calls TearDown and SetUp again by itself.
    EmailSignInNavigation navigation;
    ui::Navigator *nav = nullptr;
    EmailSignInGate *gate = nullptr;
};

TEST_F(EmailSignInGateTest, RequestsOfOneFrameGiveOneAlertAndRequestsWhileOpenAreDropped)
{
    account.requestEmailSignIn();
    account.requestEmailSignIn();
    account.requestEmailSignIn();
    // The first request schedules the alert for the end of the frame; the two after it join that
    // schedule, so one pump() gives one alert and not three.
    EXPECT_TRUE(gate->isRequestScheduled());
    EXPECT_EQ(routeNames(nav), QStringList({"/"})) << "nothing before the end of the frame";
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kAlert}));
    EXPECT_TRUE(gate->isShowing());

    account.requestEmailSignIn();
    pump();
    EXPECT_EQ(routeNames(nav).count(kAlert), 1);

    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    EXPECT_FALSE(gate->isShowing());
    EXPECT_EQ(routeNames(nav), QStringList({"/", kSignInPage}));
}

TEST_F(EmailSignInGateTest, NoAlertWhileAnEmailSessionExists)
{
    account.signIn(QStringLiteral("7"));
    account.requestEmailSignIn();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));
}

TEST_F(EmailSignInGateTest, NoNavigatorDropsTheRequest)
{
    // The request is used up by the frame that finds no navigator. Attaching one afterwards and
    // running another frame must not bring the old request back.
    key.attach(nullptr);
    account.requestEmailSignIn();
    pump();
    key.attach(nav);
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));
    account.requestEmailSignIn();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kAlert})) << "the next request prompts again";
}

// What confirming the alert opens, by where the sign-in can be shown.
TEST_F(EmailSignInGateTest, ConfirmingOpensTheSignInWhereItCanBeShown)
{
    struct Case {
        const char *name;
        std::function<void(EmailSignInGateTest &)> arrange;
        // True arranges the row before the request, so that a pushed page lies under the alert.
        // False arranges it while the alert is open; signing in earlier would keep the alert from
        // appearing at all.
        bool beforeRequest;
        QStringList routesAfter;
        bool inProgress;
    };
    int presented = 0;
    bool importAsked = false;
    const std::vector<Case> cases = {
        {"no presenter and no page: the sign-in page", [](EmailSignInGateTest &) {}, false, {"/", kSignInPage}, false},
        {"desktop presenter: its panel",
         [&](EmailSignInGateTest &t) {
             // This presenter drops its callback and nothing calls finish(), so the presentation
             // is still in progress when the row is checked. The flag it records shows that the
             // gate asks for guests to be imported.
             t.navigation.bind([&](bool importGuests, EmailSignInNavigation::Callback) {
                 ++presented;
                 importAsked = importGuests;
             });
         },
         false,
         {"/"},
         true},
        {"a visible data-sync page takes it",
         [](EmailSignInGateTest &t) {
             // The page is given the same navigation object as the gate. It takes the sign-in
             // itself, so no route is added over "/dataSync" and no presentation counts as in
             // progress.
             t.nav->pushRoute(ui::pageRoute(QStringLiteral("/dataSync"), [&t](QWidget *parent) {
                 return new DataSyncSettingsScreen(t.account, true, &t.navigation, nullptr, {}, parent);
             }));
         },
         true,
         {"/", "/dataSync"},
         false},
        {"signed in meanwhile: nothing",
         [](EmailSignInGateTest &t) { t.account.signIn(QStringLiteral("9")); },
         false,
         {"/"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest runs SetUp once per test, so each row rebuilds the window, navigator and gate
        // by hand. Members such as `account` and `navigation` are not rebuilt and have to be reset
        // separately.
        TearDown();
        SetUp();
        presented = 0;
        // A session left by an earlier row would suppress this row's alert, and the count asserted
        // below would be 0.
        account.signOut();
        if (c.beforeRequest)
            c.arrange(*this);
        account.requestEmailSignIn();
        pump();
        ASSERT_EQ(routeNames(nav).count(kAlert), 1);
        // Otherwise arranged while the alert is open: a session that appears counts as "meanwhile".
        if (!c.beforeRequest)
            c.arrange(*this);
        ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
        pump();
        EXPECT_EQ(routeNames(nav), c.routesAfter);
        EXPECT_EQ(navigation.isInProgress(), c.inProgress);
        if (c.inProgress) {
            EXPECT_EQ(presented, 1);
            EXPECT_TRUE(importAsked);
        }
        // Unbinding ends a presentation that is still running and removes the presenter, whose
        // lambda would otherwise serve the next row too.
        navigation.bind({});
    }
}

TEST_F(EmailSignInGateTest, AnOpenSignInPageIsNotPushedTwice)
{
    // The first round opens the sign-in page. The second shows the alert again over it, and
    // confirming must leave the single page in place.
    for (int round = 0; round < 2; ++round) {
        account.requestEmailSignIn();
        pump();
        ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    }
    EXPECT_EQ(routeNames(nav), QStringList({"/", kSignInPage}));

    nav->pop();
    drainEvents();
    account.requestEmailSignIn();
    pump();
    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    EXPECT_EQ(routeNames(nav), QStringList({"/", kSignInPage})) << "a closed page may open again";
}

TEST_F(EmailSignInGateTest, DismissedAlertOpensNothing)
{
    account.requestEmailSignIn();
    pump();
    nav->pop(); // back or Escape
    drainEvents();
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));
    EXPECT_FALSE(gate->isShowing());
}

TEST_F(EmailSignInGateTest, ReplacedServiceMovesTheListener)
{
    FakeAccountService other;
    gate->setService(other);
    account.requestEmailSignIn();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));
    other.requestEmailSignIn();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kAlert}));
    gate->setService(account); // `other` goes first
}

TEST(EmailSignInNavigationTest, FinishRunsTheWaitersOnceInOrder)
{
    EmailSignInNavigation navigation;
    QStringList log;
    EXPECT_FALSE(navigation.show()) << "no presenter and no page";

    // Calls onReady at once when it is given. The second show() below passes none, so the log has
    // "present" twice but "ready" once.
    navigation.bind([&](bool, EmailSignInNavigation::Callback onReady) {
        log << "present";
        if (onReady)
            onReady();
    });
    EXPECT_TRUE(navigation.show(true, [&] { log << "closed 1"; }, [&] { log << "ready"; }));
    EXPECT_TRUE(navigation.show(true, [&] { log << "closed 2"; }));
    EXPECT_TRUE(navigation.isInProgress());
    // Both waiters run here, in the order of their show() calls. The second finish() finds none
    // left, which is why each "closed" entry is logged once.
    navigation.finish();
    EXPECT_FALSE(navigation.isInProgress());
    navigation.finish();
    EXPECT_EQ(log, QStringList({"present", "ready", "present", "closed 1", "closed 2"}));

    log.clear();
    navigation.show(true, [&] { log << "closed 3"; });
    navigation.bind({});
    EXPECT_FALSE(navigation.isInProgress());
    EXPECT_EQ(log, QStringList({"present", "closed 3"})) << "unbinding ends the presentation";
}

TEST(EmailSignInNavigationTest, PagesAreAskedInRegistrationOrderWithoutCallbacks)
{
    EmailSignInNavigation navigation;
    // Each integer has two uses: its address is the key a page is registered under, and its value
    // counts how often that page was asked.
    int a = 0, b = 0, c = 0;
    bool closed = false;
    navigation.registerPage(&a, [&] { ++a; return false; });
    navigation.registerPage(&b, [&] { ++b; return true; });
    navigation.registerPage(&c, [&] { ++c; return true; });
    // Page a declines and b accepts, so c is not asked and the counts are 1, 1, 0. As a page took
    // the request, nothing is in progress and the callback is not stored.
    EXPECT_TRUE(navigation.show(true, [&] { closed = true; }));
    EXPECT_EQ(std::tuple(a, b, c), std::tuple(1, 1, 0));
    EXPECT_FALSE(navigation.isInProgress());

    navigation.registerPage(&b, [] { return false; }); // replaces, keeps its place
    navigation.unregisterPage(&c);
    // With c gone, a and the replaced b both decline, and there is no presenter to fall back on,
    // so show() returns false.
    EXPECT_FALSE(navigation.show());
    navigation.finish();
    EXPECT_FALSE(closed) << "a page's request keeps no waiter";
}
