/*
 * Runs the welcome and setup flow over a navigator and a repository and checks which pages it
 * shows, in what order, and what it leaves stored. A fake host supplies the app version that the
 * flow compares with the last one seen. start() launches the flow from the home view and lets it
 * run until it waits on a page; the test then closes that page or presses a button on it, and
 * `done` tells that the flow has ended. Progress is read from the names of the routes on the
 * stack.
 */
#include "app/welcome/startup_flow.h"
#include "app/welcome/welcome_screen.h"
#include "lib/app/gates/gate_fixture.h"
#include "shared/services/platform/ad_service.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/json.h"

#include <QLabel>

using testing_support::await;
using testing_support::drainEvents;

namespace {

// The host's platform channel: the app version and whether a link opens.
class FakePlatformHost final : public MethodChannelClient {
public:
    // A test resets this to play a host with no version to give; the call is then answered as
    // missing.
    std::optional<QString> version = QStringLiteral("2.4.0");
    bool opens = true;
    QStringList opened;

    Task<ChannelReply> invokeMethod(QString, QString method, QVariant arguments) override
    {
        if (method == QLatin1String("appVersion"))
            co_return version ? ChannelReply::success(*version) : ChannelReply::missing();
        if (method == QLatin1String("openUrl")) {
            opened << arguments.toMap().value(QStringLiteral("url")).toString();
            // A link that does not open is still a successful reply, only with false in it: the
            // host knew the method but could not carry it out.
            co_return ChannelReply::success(opens);
        }
        co_return ChannelReply::missing();
    }
};

} // namespace

class StartupFlowTest : public GateFixture {
public:
    void SetUp() override
    {
        GateFixture::SetUp();
        MethodChannelClient::setInstance(&host);
        WelcomeScreen::setLogoPath(testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg")));
        nav = makeNavigator();
        place(nav);
    }
    void TearDown() override
    {
        // The base class takes the window down while the host is still installed, so a call made
        // on the way out still finds a channel.
        GateFixture::TearDown();
        MethodChannelClient::setInstance(nullptr);
    }

    void setPreferences(const Json &japan)
    {
        Json patch = Json::object();
        patch["japan"] = japan;
        await(repository->updateSettings(patch));
    }
    QString lastSeen() const
    {
        // Null means that nothing was recorded, which reads as an empty string here; std::get
        // throws if the value is not text.
        const PreferenceValue *v = repository->workspace().settings().japan().stored(QStringLiteral("lastSeenWelcomeVersion"));
        return v ? std::get<QString>(*v) : QString();
    }

    // Starts the flow from the home view; `done` turns true when it ends.
    void start(std::function<bool()> mayContinue = {})
    {
        done = false;
        // The lambda is a local of start() and gone before the flow ends, so what the coroutine
        // needs comes in as parameters, which are copied into its frame.
        auto run = [](StartupFlowTest *t, std::function<bool()> goOn) -> Task<> {
            // The flow gets the content of the first route, the home view, even when another page
            // lies on top of it.
            auto flow = runStartupFlow(t->nav->routes().first()->content(), std::move(goOn), t->pages());
            co_await std::move(flow);
            t->done = true;
        };
        runDetached(run(this, std::move(mayContinue)));
        // Lets the flow run up to the page it waits on, so the caller can look at the routes
        // straight away.
        drainEvents();
    }
    // Setup pages that complete when asked to.
    StartupSetupPages pages()
    {
        // Both pages are empty widgets. The test plays the completion by setting the flag itself
        // before it closes the page.
        return {[](QWidget *parent) { return new QWidget(parent); }, [](QWidget *parent) { return new QWidget(parent); }};
    }
    void close()
    {
        nav->pop();
        // The flow goes on only once the event loop has run after the pop; the next page is on the
        // stack when this returns.
        drainEvents();
    }

    FakePlatformHost host;
    ui::Navigator *nav = nullptr;
    bool done = false;
};

TEST_F(StartupFlowTest, UpdateShowsTheWelcomePageThenTheSetupPagesUntilTheirFlagsAreSet)
{
    // `first` is the stack after start() and `afterMonth` the one after the month page, if any,
    // has closed. With an empty store the flow shows /welcome, then /setup/month; closed with its
    // flag set, that leads to /setup/toolbar, and without the flag back to the bare home view.
    const struct {
        const char *name;
        Json stored;
        QStringList first;
        bool monthCompletes;
        QStringList afterMonth;
    } rows[] = {
        {"first start: welcome, month, toolbar", Json::object(), {"/", "/welcome"}, true, {"/", "/setup/toolbar"}},
        {"month left unfinished: no toolbar", Json::object(), {"/", "/welcome"}, false, {"/"}},
        {"seen this version: setup only", Json{{"lastSeenWelcomeVersion", "2.4.0"}}, {"/", "/setup/month"}, true,
         {"/", "/setup/toolbar"}},
        {"older version seen, setup done: welcome only",
         Json{{"lastSeenWelcomeVersion", "2.3.9"}, {"hasCompletedInitialSetup", true}, {"hasCompletedMenuSetup", true}},
         {"/", "/welcome"}, true, {"/"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh repository and navigator, so the fixture is taken down and built
        // again; gtest's own SetUp and TearDown frame the whole loop.
        TearDown();
        SetUp();
        setPreferences(row.stored);
        start();
        ASSERT_EQ(routeNames(nav), row.first);
        if (row.first.last() == QLatin1String("/welcome")) {
            EXPECT_TRUE(AdService::instance().isSuppressed()) << "no ads over the welcome page";
            close();
            EXPECT_FALSE(AdService::instance().isSuppressed());
            // Back must leave what was stored before: 2.3.9 in the row with the older version,
            // nothing in the two first-start rows.
            EXPECT_EQ(lastSeen(), row.stored.contains("lastSeenWelcomeVersion") ? "2.3.9" : "")
                << "back does not record the version";
        }
        if (routeNames(nav).last() == QLatin1String("/setup/month")) {
            if (row.monthCompletes)
                setPreferences(Json{{"hasCompletedInitialSetup", true}});
            close();
        }
        EXPECT_EQ(routeNames(nav), row.afterMonth);
        // The toolbar page closes here without its flag being set, and the flow ends all the same.
        if (routeNames(nav).last() == QLatin1String("/setup/toolbar"))
            close();
        EXPECT_TRUE(done);
        EXPECT_EQ(routeNames(nav), QStringList({"/"}));
    }
}

TEST_F(StartupFlowTest, RunsOnlyFromTheBareHomeViewAndWhileTheShellWantsIt)
{
    nav->pushRoute(ui::pageRoute(QStringLiteral("/settings"), [](QWidget *p) { return new QWidget(p); }));
    start();
    EXPECT_TRUE(done);
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/settings"}));
    close();

    start([] { return false; });
    EXPECT_TRUE(done);
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));

    bool wanted = true;
    // `wanted` is captured by reference, so the flow sees the change made below while the welcome
    // page is up.
    start([&] { return wanted; });
    ASSERT_EQ(routeNames(nav), QStringList({"/", "/welcome"}));
    wanted = false;
    close();
    EXPECT_TRUE(done);
    EXPECT_EQ(routeNames(nav), QStringList({"/"})) << "the shell stopped wanting it: no setup page";
}

TEST_F(StartupFlowTest, HostWithoutAVersionCountsAsTheFirstVersion)
{
    host.version.reset();
    // With 1.0.0 seen and both setup flags set, a missing version that counts as 1.0.0 leaves
    // nothing to show.
    setPreferences(Json{{"lastSeenWelcomeVersion", "1.0.0"},
                        {"hasCompletedInitialSetup", true},
                        {"hasCompletedMenuSetup", true}});
    start();
    EXPECT_TRUE(done);
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));
}

TEST_F(StartupFlowTest, AcknowledgingRecordsTheVersionOrKeepsThePageOnFailure)
{
    // With both setup flags set nothing follows the welcome page, so `done` can turn true as soon
    // as it closes.
    setPreferences(Json{{"hasCompletedInitialSetup", true}, {"hasCompletedMenuSetup", true}});
    start();
    ASSERT_EQ(routeNames(nav), QStringList({"/", "/welcome"}));
    auto *screen = qobject_cast<WelcomeScreen *>(nav->currentRoute()->content());
    ASSERT_TRUE(screen);
    screen->rebuildIfNeeded();

    // Writes fail until this text is cleared. The page has to survive that, show the error and
    // accept a second press.
    storage->writeFailure = QStringLiteral("disk full");
    ASSERT_TRUE(press("welcome-acknowledge"));
    drainEvents();
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/welcome"}));
    EXPECT_FALSE(screen->isSaving());
    auto *message = find<QLabel>(QStringLiteral("welcome-message"));
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(), language.strings(QStringLiteral("en"), QStringLiteral("en")).saveError());
    // Read from the repository's workspace: after a failed write the version must not count as
    // seen in memory either.
    EXPECT_NE(lastSeen(), QStringLiteral("2.4.0"));

    storage->writeFailure.clear();
    ASSERT_TRUE(press("welcome-acknowledge"));
    drainEvents();
    EXPECT_EQ(routeNames(nav), QStringList({"/"}));
    EXPECT_EQ(lastSeen(), QStringLiteral("2.4.0"));
    EXPECT_TRUE(done);
}

TEST_F(StartupFlowTest, FollowLinkFallsBackToANoticeWhenThePlatformCannotOpenIt)
{
    start();
    auto *screen = qobject_cast<WelcomeScreen *>(nav->currentRoute()->content());
    ASSERT_TRUE(screen);
    screen->rebuildIfNeeded();
    ASSERT_TRUE(press("welcome-follow-x"));
    drainEvents();
    EXPECT_EQ(host.opened, QStringList({WelcomeScreen::followUrl}));
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/welcome"}));

    // Only the host's answer changes: the second press gets false back, and a notice is pushed
    // over the welcome page.
    host.opens = false;
    ASSERT_TRUE(press("welcome-follow-x"));
    drainEvents();
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/welcome", "unavailable-feature"}));
    ASSERT_TRUE(press("unavailable-feature-ok"));
    drainEvents();
    EXPECT_EQ(routeNames(nav), QStringList({"/", "/welcome"}));
}
