/*
 * Checks how invitation links reach the incoming share gate and when it opens the invitation
 * screen for them. A link comes in two ways: the gate asks the fake host for a start link when it
 * is created, and deliver() dispatches later ones through LinksChannel. Either way the screen
 * waits for the end of a frame and for other invitation or conflict pages to close; the observer
 * on the navigator lets the gate see those pages. The host must therefore be installed before
 * makeGate(), and the observer added before the key is attached.
 */
#include "app/gates/incoming_share_gate.h"
#include "app/gates/links_channel.h"
#include "lib/app/gates/gate_fixture.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/services/platform/method_channel_client.h"

using testing_support::drainEvents;

namespace {

const QString kInvitation = QStringLiteral("/share-invitation");
const QString kToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");

// Builds a whole message, with words before the link, so the gate has to find the link in the
// text. Only the last digit of the id differs: link('1') ends it in "4e51" and link('2') in
// "4e52", which is how the tests tell invitations apart.
QString link(char last)
{
    return QStringLiteral("Join me: https://share.mirvo.app/calendar/share/velmora/3f2c8a1e-5b7d-4c9a-8e21-0a1b2c3d4e5%1#token=%2")
        .arg(QChar::fromLatin1(last), kToken);
}

// The host side of the links channel: answers "takeInitial" once.
class FakeLinksHost final : public MethodChannelClient {
public:
    std::optional<QString> initial;
    ChannelReply::Kind kind = ChannelReply::Kind::Success;
    int calls = 0;

    Task<ChannelReply> invokeMethod(QString channel, QString method, QVariant) override
    {
        // Counts each call, also one that is answered with "missing" below.
        ++calls;
        if (channel != LinksChannel::name || method != QLatin1String("takeInitial") ||
            kind == ChannelReply::Kind::Missing)
            co_return ChannelReply::missing();
        if (kind == ChannelReply::Kind::Error)
            co_return ChannelReply::error(QStringLiteral("boom"));
        // The exchange empties `initial` as it is read, so a second "takeInitial" gets an empty
        // value instead of the same link.
        co_return ChannelReply::success(initial ? QVariant(*std::exchange(initial, std::nullopt)) : QVariant());
    }
};

} // namespace

class IncomingShareGateTest : public GateFixture {
protected:
    void SetUp() override
    {
        GateFixture::SetUp();
        MethodChannelClient::setInstance(&host);
        nav = makeNavigator();
        nav->addObserver(&observer);
        key.attach(nav);
    }
    void TearDown() override
    {
        // The base deletes the window and the gate in it while the host is still installed; only
        // then is the host taken away.
        GateFixture::TearDown();
        MethodChannelClient::setInstance(nullptr);
    }
    void makeGate(DataSyncService &service)
    {
        gate = new IncomingShareGate(key, observer, service, nav);
        place(gate);
        // Lets the host's answer about the start link arrive. The screen still needs a frame after
        // this.
        drainEvents();
    }
    // The channel must accept any text while a gate exists, even one without a link. A failed
    // assertion here ends only this helper, not the test that called it.
    void deliver(const QString &text) { ASSERT_TRUE(LinksChannel::dispatch(QStringLiteral("incoming"), text)); }
    int screens() const { return int(routeNames(nav).count(kInvitation)); }
    // Takes the part of the identity before the first '#', then its last character, so the
    // invitation from link('3') reads as "3". It is empty when no screen is open.
    QString openIdentityLast() const { return gate->openIdentity().value_or(QString()).section(QLatin1Char('#'), 0, 0).right(1); }

    FakeLinksHost host;
    SyncConflictNavigatorObserver observer;
    ui::Navigator *nav = nullptr;
    IncomingShareGate *gate = nullptr;
};

TEST_F(IncomingShareGateTest, StartLinkShowsAfterTheFirstFrame)
{
    host.initial = link('f');
    makeGate(account);
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(screens(), 0);
    pump();
    EXPECT_EQ(screens(), 1);
    EXPECT_EQ(openIdentityLast(), QStringLiteral("F")) << "ids are kept in upper case";
}

TEST_F(IncomingShareGateTest, HostWithoutTheChannelOrWithAnErrorGivesNoLink)
{
    for (auto kind : {ChannelReply::Kind::Missing, ChannelReply::Kind::Error}) {
        host.kind = kind;
        host.initial = link('f');
        // Deleting the gate at the end of a round takes the navigator inside it along, so each
        // round builds and attaches another.
        nav = makeNavigator();
        nav->addObserver(&observer);
        key.attach(nav);
        makeGate(account);
        pump();
        EXPECT_EQ(screens(), 0);
        delete gate;
        EXPECT_FALSE(LinksChannel::hasHandler()) << "disposal removes the handler";
    }
}

TEST_F(IncomingShareGateTest, LinksWhileAScreenIsOpenCollapseIntoTheNewest)
{
    makeGate(account);
    deliver(link('1'));
    pump();
    ASSERT_EQ(screens(), 1);
    deliver(link('1')); // the same invitation again
    // Link 2 is held back because a screen is open, then link 3 takes its place; the text without
    // a link leaves that as it is. Closing the screen therefore opens 3, and closing that one
    // opens nothing.
    deliver(link('2'));
    deliver(link('3'));
    deliver(QStringLiteral("no link here"));
    pump();
    EXPECT_EQ(screens(), 1);
    EXPECT_EQ(openIdentityLast(), QStringLiteral("1"));

    nav->pop();
    drainEvents();
    pump();
    EXPECT_EQ(screens(), 1);
    EXPECT_EQ(openIdentityLast(), QStringLiteral("3")) << "of three links only the last";
    nav->pop();
    drainEvents();
    pump();
    EXPECT_EQ(screens(), 0);
}

TEST_F(IncomingShareGateTest, LinkWhileAResolverIsOpenWaitsForItToClose)
{
    makeGate(account);
    // Blank pages are enough here: the conflict pages are recognized by their route names. Two are
    // opened to show that the link waits for the last one, not for the first that closes.
    nav->pushRoute(ui::pageRoute(QStringLiteral("/sync-conflict-settings"), [](QWidget *p) { return new QWidget(p); }));
    nav->pushRoute(ui::pageRoute(QStringLiteral("/sync-conflicts"), [](QWidget *p) { return new QWidget(p); }));
    deliver(link('4'));
    pump();
    EXPECT_EQ(screens(), 0);
    nav->pop();
    pump();
    EXPECT_EQ(screens(), 0) << "one resolver page is still open";
    nav->pop();
    pump();
    EXPECT_EQ(screens(), 1);
    EXPECT_EQ(routeNames(nav), QStringList({"/", kInvitation}));
}

TEST_F(IncomingShareGateTest, LanBackendIgnoresLinks)
{
    FakeAccountService lan(ApiConfiguration(MirvoRegion::overseas, MirvoBackend::lan));
    host.initial = link('5');
    makeGate(lan);
    deliver(link('6'));
    pump();
    EXPECT_EQ(screens(), 0);
    // `lan` ends with this test body, while the window lasts until TearDown. The gate refers to
    // it, so it has to go first.
    delete gate;
}

TEST_F(IncomingShareGateTest, GuestSignsInOnTheScreenAndSeesTheSharingPage)
{
    makeGate(account);
    deliver(link('7'));
    pump();
    auto *screen = window->findChild<IncomingShareScreen *>();
    ASSERT_TRUE(screen);
    drainEvents();
    EXPECT_FALSE(screen->isLoading());
    // Nothing in the fixture initializes the account, so the one call comes from opening the
    // invitation.
    EXPECT_EQ(account.initializeCalls, 1);
    EXPECT_FALSE(screen->sharingPage());
    ASSERT_TRUE(press("invitation-sign-in"));
    // The three routes are the home page, the invitation and the sign-in page over it.
    ASSERT_EQ(nav->routes().size(), 3);
    auto *signIn = qobject_cast<DataSyncSettingsScreen *>(nav->currentRoute()->content());
    ASSERT_TRUE(signIn);
    EXPECT_FALSE(signIn->importGuestsOnLogin());

    // Signed in, but the first sync has not finished: the page stays.
    account.signIn(QStringLiteral("42"), true, QStringLiteral("SYNCING"));
    drainEvents();
    EXPECT_EQ(nav->routes().size(), 3);
    // The sync has now finished for the signed-in user, the state in which the page could report
    // ready.
    account.fakeEngine().phaseValue = QStringLiteral("COMPLETED");
    account.fakeEngine().baseline = true;
    account.fakeEngine().changed();
    drainEvents();
    // The page reports ready only for a sign-in made on it; this one came from elsewhere, so it stays until left.
    EXPECT_EQ(nav->routes().size(), 3);
    nav->pop();
    pump();
    EXPECT_EQ(routeNames(nav), QStringList({"/", kInvitation}));
    ASSERT_TRUE(screen->sharingPage());
    EXPECT_EQ(screen->sharingPage()->objectName(), QStringLiteral("invitation-account-42"));

    QWidget *first = screen->sharingPage();
    // The screen is still open, so it must notice the change of account by itself and replace the
    // page made for user 42.
    account.signIn(QStringLiteral("43"));
    drainEvents();
    ASSERT_TRUE(screen->sharingPage());
    EXPECT_NE(screen->sharingPage(), first) << "another account gets a new page";
    EXPECT_EQ(screen->sharingPage()->objectName(), QStringLiteral("invitation-account-43"));
}
