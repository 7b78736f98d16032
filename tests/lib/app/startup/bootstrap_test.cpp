#include "startup_fixture.h"

#include "app/mirvo_bootstrap.h"
#include "app/splash_view.h"
#include "shared/services/localized_messages.h"
#include "shared/services/preferences_storage.h"
#include "shared/services/workspace_repository.h"

#include <QLabel>
#include <QPushButton>
#include <coroutine>

using namespace startup_test;
using app::MirvoBootstrap;
using app::SplashView;

namespace {

// Holds a coroutine until the test lets it go.
struct Gate {
    std::coroutine_handle<> waiting;
    bool open = false;
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return gate->open; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiting = h; }
        void await_resume() const noexcept {}
    };
    void release()
    {
        open = true;
        if (waiting)
            std::exchange(waiting, {}).resume();
    }
};

class BootstrapTest : public StartupTest {
protected:
    std::unique_ptr<MirvoBootstrap> start()
    {
        MirvoBootstrap::Options options;
        options.logoPath = testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg"));
        options.localeTag = QStringLiteral("en");
        return std::make_unique<MirvoBootstrap>(options);
    }
    static bool loaded(const MirvoBootstrap &b) { return !b.isLoading(); }
};

} // namespace

TEST_F(BootstrapTest, SystemZoneOrTokyo)
{
    struct Case {
        const char *name;
        std::function<ChannelReply(const QString &, const QVariant &)> platform; // none: no handler
        QString expected;
    };
    const Case cases[] = {
        {"no handler", {}, QStringLiteral("Asia/Tokyo")},
        {"platform error", [](auto &, auto &) { return ChannelReply::error("unavailable"); }, "Asia/Tokyo"},
        {"empty answer", [](auto &, auto &) { return ChannelReply::success(QString()); }, "Asia/Tokyo"},
        {"system zone", [](auto &, auto &) { return ChannelReply::success(QStringLiteral("Europe/Berlin")); },
         "Europe/Berlin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host = {};
        store = std::make_shared<MemoryPreferencesStore>();
        if (c.platform)
            host.answer(QStringLiteral("com.mirvo.calendar/platform"), c.platform);
        auto boot = start();
        ASSERT_TRUE(settle([&] { return loaded(*boot); }));
        ASSERT_EQ(boot->phase(), MirvoBootstrap::Phase::ready) << boot->lastError().value_or("").toStdString();
        EXPECT_EQ(boot->startupTimezone(), c.expected);
        EXPECT_EQ(boot->dependencies()->repository().workspace().settings().timezone(), c.expected);
        EXPECT_EQ(DataSyncService::instance().timeZone, c.expected);
        ASSERT_NE(boot->application(), nullptr);
        EXPECT_EQ(boot->splash(), nullptr);
    }
}

TEST_F(BootstrapTest, UnreadableWorkspaceShowsRetryAndKeepsTheStoredBytes)
{
    const QString corrupt = QStringLiteral("{\"version\": 1, \"calendars\": [tru");
    store = std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{{PreferencesStorage::workspaceKey, corrupt}});
    auto boot = start();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
    ASSERT_EQ(boot->phase(), MirvoBootstrap::Phase::failed);
    SplashView *splash = boot->splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->failureLabel()->text(),
              "Could not read local data. Existing data has been preserved. Please try again.");
    EXPECT_FALSE(splash->failureLabel()->isHidden());
    EXPECT_TRUE(splash->progressIndicator()->isHidden());
    EXPECT_EQ(splash->retryButton()->text(), "Retry");
    EXPECT_TRUE(splash->retryButton()->isEnabled());

    // Every retry runs all steps again and fails again while the document stays unreadable.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        splash->retryButton()->click();
        EXPECT_EQ(boot->loadCount(), attempt);
        ASSERT_TRUE(settle([&] { return loaded(*boot); }));
        EXPECT_EQ(boot->phase(), MirvoBootstrap::Phase::failed);
    }
    EXPECT_EQ(store->values().value(PreferencesStorage::workspaceKey), corrupt);
    EXPECT_EQ(store->writeCount(), 0);
}

TEST_F(BootstrapTest, RetryIsDisabledWhileALoadRuns)
{
    openPreferences = []() -> Task<std::shared_ptr<PreferencesStore>> {
        throw PreferencesStoreError(QStringLiteral("Preferences store cannot be opened"));
        co_return std::shared_ptr<PreferencesStore>();
    };
    auto boot = start();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
    ASSERT_EQ(boot->phase(), MirvoBootstrap::Phase::failed);

    Gate gate;
    int opened = 0;
    openPreferences = [this, &gate, &opened]() -> Task<std::shared_ptr<PreferencesStore>> {
        ++opened;
        Gate::Awaiter held{&gate};
        co_await held;
        co_return store;
    };
    QPushButton *retry = boot->splash()->retryButton();
    retry->click();
    ASSERT_TRUE(settle([&] { return opened == 1; }));
    // The failure stays on screen with Retry disabled; presses and direct retries start nothing.
    EXPECT_TRUE(boot->isLoading());
    EXPECT_EQ(boot->splash()->state(), SplashView::State::failed);
    EXPECT_FALSE(retry->isHidden());
    EXPECT_FALSE(retry->isEnabled());
    retry->click();
    boot->retry();
    EXPECT_EQ(boot->loadCount(), 2);

    gate.release();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
    EXPECT_EQ(boot->phase(), MirvoBootstrap::Phase::ready);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(boot->application(), nullptr);
}

TEST_F(BootstrapTest, RemovedBeforeTheLoadEndsLetsTheServicesGo)
{
    Gate gate;
    openPreferences = [this, &gate]() -> Task<std::shared_ptr<PreferencesStore>> {
        Gate::Awaiter held{&gate};
        co_await held;
        co_return store;
    };
    auto boot = start();
    ASSERT_TRUE(settle([&] { return bool(gate.waiting); }));
    boot.reset();
    gate.release();
    testing_support::drainEvents();
    // The repository that was made for the removed view no longer listens to anything.
    EXPECT_EQ(DataSyncService::instance().repository(), nullptr);
}

TEST_F(BootstrapTest, SplashFollowsASystemLanguageChange)
{
    Gate gate;
    openPreferences = [this, &gate]() -> Task<std::shared_ptr<PreferencesStore>> {
        Gate::Awaiter held{&gate};
        co_await held;
        co_return store;
    };
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    MirvoBootstrap::Options options; // the platform locale, not a fixed one
    auto boot = std::make_unique<MirvoBootstrap>(options);
    const QString english = boot->splash()->nameLabel()->text();
    EXPECT_EQ(english, LocalizedMessages::text(u"en", "core.app.display_name"));

    QLocale::setDefault(QLocale(QStringLiteral("ja_JP")));
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(boot.get(), &change);
    testing_support::drainEvents();
    EXPECT_EQ(boot->splash()->nameLabel()->text(), LocalizedMessages::text(u"ja", "core.app.display_name"));
    EXPECT_EQ(boot->splash()->failureLabel()->text(), LocalizedMessages::text(u"ja", "core.bootstrap.load_failed"));
    EXPECT_EQ(boot->splash()->retryButton()->text(), LocalizedMessages::text(u"ja", "core.bootstrap.retry"));

    QLocale::setDefault(before);
    gate.release();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
}

TEST_F(BootstrapTest, QtTextsInTheSplashLanguageUntilTheApplicationTakesOver)
{
    if (!qtTranslationsInstalled())
        GTEST_SKIP() << "Qt's translations are not installed in " << ui::ToolkitTranslation::folder().toStdString();
    Gate gate;
    openPreferences = [this, &gate]() -> Task<std::shared_ptr<PreferencesStore>> {
        Gate::Awaiter held{&gate};
        co_await held;
        co_return store;
    };
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    MirvoBootstrap::Options options;
    options.localeTag = QStringLiteral("ja"); // the splash's, while the process runs in English
    auto boot = std::make_unique<MirvoBootstrap>(options);
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    EXPECT_EQ(standardButtonText(box, QDialogButtonBox::Cancel), "キャンセル");

    // The application's language, "system" by default, resolves to English.
    gate.release();
    ASSERT_TRUE(settle([&] { return loaded(*boot); }));
    ASSERT_NE(boot->application(), nullptr);
    testing_support::drainEvents();
    EXPECT_EQ(standardButtonText(box, QDialogButtonBox::Cancel), "Cancel");
    QLocale::setDefault(before);
}
