// Draws each page and dialog of the gates and the welcome flow to a PNG under
// the build folder (renders/), for a look by eye; checks only that they draw.
#include "app/gates/account_deletion_notice_gate.h"
#include "app/app_routes.h"
#include "app/gates/email_sign_in_gate.h"
#include "app/gates/incoming_share_gate.h"
#include "app/gates/links_channel.h"
#include "app/gates/sync_conflict_gate.h"
#include "app/theme.h"
#include "app/welcome/startup_flow.h"
#include "app/welcome/welcome_screen.h"
#include "lib/app/gates/gate_fixture.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"

#include <QDir>
#include <QPixmap>

using testing_support::drainEvents;

// Walks the gates through their states on GateFixture's window, account and clock, and saves a
// picture of each. applyTheme() has to run before drawGatesAndWelcome(), because it sets both the
// colours and the suffix of the file names.
class WelcomeRenderTest : public GateFixture {
public:
    void SetUp() override
    {
        GateFixture::SetUp();
        WelcomeScreen::setLogoPath(testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg")));
        // QPixmap::save() does not create folders; mkpath() also succeeds when the folder is
        // already there.
        QDir().mkpath(folder());
    }
    // The theme the root view publishes.
    void applyTheme(Brightness brightness)
    {
        new ui::Theme(window.get(), ui::ThemeData{app::appTheme(brightness, {})});
        // Keeps the two runs apart on disk: welcome.png from the light one, welcome-dark.png from
        // the dark one.
        suffix = brightness == Brightness::dark ? QStringLiteral("-dark") : QString();
    }
    void drawGatesAndWelcome();

    // Outlive the gates, which the window takes down in TearDown.
    SyncConflictNavigatorObserver observer;
    EmailSignInNavigation navigation;

    // MIRVO_BINARY_DIR must be a string literal supplied by the build, since the two parts are
    // joined at compile time.
    static QString folder() { return QStringLiteral(MIRVO_BINARY_DIR "/renders"); }
    void save(const QString &name)
    {
        // Pending events reach the views first, then the views rebuild, and the second drain lets
        // what the rebuild posted, such as layout requests, take effect before the grab.
        drainEvents();
        for (auto *view : window->findChildren<ui::View *>())
            view->rebuildIfNeeded();
        drainEvents();
        const QPixmap shot = window->grab();
        // A failed ASSERT returns from save() only; the caller carries on with its next page.
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder() + QLatin1Char('/') + name + suffix + QStringLiteral(".png")));
    }
    QString suffix;
};

void WelcomeRenderTest::drawGatesAndWelcome()
{
    auto *nav = makeNavigator();
    nav->addObserver(&observer);
    // Each gate takes the widget before it as its content, so the navigator ends up innermost and
    // only the outermost gate is placed in the window.
    auto *share = new IncomingShareGate(key, observer, account, nav);
    auto *conflicts = new SyncConflictGate(key, observer, account, share);
    auto *signIn = new EmailSignInGate(key, account, navigation, conflicts);
    auto *notices = new AccountDeletionNoticeGate(key, account, signIn);
    place(notices);
    // The gates were given `key` before it led to a navigator, so it is attached before the first
    // pump lets them act.
    key.attach(nav);
    pump();

    account.requestEmailSignIn();
    pump();
    save(QStringLiteral("email-sign-in-alert"));
    ASSERT_TRUE(press("api-email-sign-in-alert-confirm"));
    save(QStringLiteral("data-sync-page"));
    nav->pop();

    account.signIn(QStringLiteral("7"));
    pump();
    // Setting the count tells nobody; changed() has to follow for the gate to look at it again.
    account.fakeEngine().conflicts = 3;
    account.fakeEngine().changed();
    pump();
    save(QStringLiteral("sync-conflict-prompt"));
    ASSERT_TRUE(press("resolve-sync-conflicts"));
    pump();
    save(QStringLiteral("sync-conflict-settings"));
    nav->pop();
    account.fakeEngine().conflicts = 0;
    account.fakeEngine().changed();
    pump();

    AccountDeletionNotice notice;
    notice.email = QStringLiteral("ana@example.com");
    // 14 days in milliseconds, 1,209,600,000, counted from the fake clock's present.
    notice.scheduledAt = clock.now().plusMillis(14LL * 24 * 3600 * 1000);
    account.publish(notice);
    // Time moves only with the fake clock, so any delay before the notice shows has to be passed
    // here.
    clock.advance(700);
    save(QStringLiteral("account-deletion-notice"));
    ASSERT_TRUE(press("account-deletion-ok"));

    // Signed out first, so that the link below meets a guest and leads to the sign-in page.
    account.signOut();
    pump();
    LinksChannel::dispatch(QStringLiteral("incoming"),
                           QStringLiteral("https://share.mirvo.app/calendar/share/velmora/3f2c8a1e-5b7d-4c9a-8e21-"
                                          "0a1b2c3d4e5f#token=abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456"));
    pump();
    save(QStringLiteral("incoming-share-sign-in"));
    nav->pop();
    pump();

    nav->pushRoute(ui::pageRoute(app_routes::welcome,
                                 [](QWidget *parent) { return new WelcomeScreen(QStringLiteral("2.4.0"), parent); }));
    save(QStringLiteral("welcome"));
    // The same page is taken a second time at this size, to see its wide layout.
    window->resize(900, 700);
    save(QStringLiteral("welcome-wide"));
    nav->removeObserver(&observer);
}

TEST_F(WelcomeRenderTest, GatesAndWelcome)
{
    applyTheme(Brightness::light);
    drawGatesAndWelcome();
}

TEST_F(WelcomeRenderTest, GatesAndWelcomeDark)
{
    applyTheme(Brightness::dark);
    drawGatesAndWelcome();
}
