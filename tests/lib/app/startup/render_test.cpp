// Draws the splash (loading, and failed with Retry) and the home view in light
// and dark to PNGs under the build folder (renders/), for a look by eye; checks
// only that they draw.
#include "startup_fixture.h"

#include "app/mirvo_bootstrap.h"
#include "app/mirvo_calendar_app.h"
#include "app/splash_view.h"
#include "platforms/windows/windows_window_chrome.h"
#include "shared/services/preferences_storage.h"
#include "shared/services/workspace_repository.h"
#include "shared/utils/json.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <coroutine>

using namespace startup_test;

namespace {

// Holds the load until the test lets it go (the awaiter is copied on the way in).
struct Held {
    std::coroutine_handle<> waiting;
    struct Awaiter {
        Held *held;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { held->waiting = h; }
        void await_resume() const noexcept {}
    };
};

class RenderTest : public StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        QDir().mkpath(folder());
        systemPalette = QApplication::palette();
        // The caption of the Windows frame shows once the chrome answers.
        host.answer(app::WindowsWindowChrome::defaultChannel, [](const QString &method, const QVariant &) {
            if (method == QLatin1String("getChromeState"))
                return ChannelReply::success(QVariantMap{{"maximized", false}, {"active", true}});
            return ChannelReply::success();
        });
    }
    void TearDown() override
    {
        QApplication::setPalette(systemPalette);
        StartupTest::TearDown();
    }

    static QString folder() { return QStringLiteral(MIRVO_BINARY_DIR "/renders"); }
    static void save(QWidget *widget, const QString &name)
    {
        testing_support::drainEvents();
        const QPixmap shot = widget->grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // The system's light or dark palette, which the splash follows.
    static void setSystemBrightness(Brightness brightness)
    {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, brightness == Brightness::dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
        QApplication::setPalette(p);
    }
    app::MirvoBootstrap::Options options() const
    {
        app::MirvoBootstrap::Options o;
        o.logoPath = testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg"));
        o.localeTag = QStringLiteral("en");
        return o;
    }

    QPalette systemPalette;
};

} // namespace

TEST_F(RenderTest, Splash)
{
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
        setSystemBrightness(brightness);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("-dark") : QString();

        Held held;
        openPreferences = [&held]() -> Task<std::shared_ptr<PreferencesStore>> {
            co_await Held::Awaiter{&held};
            throw PreferencesStoreError(QStringLiteral("locked"));
            co_return std::shared_ptr<PreferencesStore>();
        };
        {
            app::MirvoBootstrap boot(options());
            boot.resize(480, 400);
            boot.show();
            ASSERT_TRUE(settle([&] { return bool(held.waiting); }));
            save(&boot, QStringLiteral("splash-loading") + suffix);
        }
        held.waiting.resume(); // the load ends unseen: its view is gone

        openPreferences = []() -> Task<std::shared_ptr<PreferencesStore>> {
            throw PreferencesStoreError(QStringLiteral("locked"));
            co_return std::shared_ptr<PreferencesStore>();
        };
        app::MirvoBootstrap boot(options());
        boot.resize(480, 400);
        boot.show();
        ASSERT_TRUE(settle([&] { return !boot.isLoading(); }));
        ASSERT_EQ(boot.phase(), app::MirvoBootstrap::Phase::failed);
        save(&boot, QStringLiteral("splash-failed") + suffix);
    }
}

TEST_F(RenderTest, Home)
{
    auto deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "Asia/Tokyo"));
    for (const char *theme : {"light", "dark"}) {
        testing_support::await(deps->repository().updateSettings(Json{{"theme", theme}}));
        std::unique_ptr<app::MirvoCalendarApp> root(app::MirvoCalendarApp::fromDependencies(*deps, {}));
        root->resize(480, 400);
        root->show();
        save(root.get(), QStringLiteral("home-") + QString::fromLatin1(theme));
    }
    deps->dispose();
}
