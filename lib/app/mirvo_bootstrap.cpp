/*
 * Carries start-up from the splash to the application. The constructor makes the platform objects
 * the target needs, puts up the splash and starts load_(), which awaits its steps one after
 * another. It ends in showApplication(), which puts the application in the splash's place, or in
 * the failed phase, from which retry() loads again. Views borrow services and platform objects as
 * raw pointers, and generation numbers keep an outdated load from showing its result.
 */
#include "app/mirvo_bootstrap.h"

#include "app/app_dependencies.h"
#include "app/splash_view.h"
#include "app/startup_timing.h"
#include "app/theme.h"
#include "platforms/desktop/desktop_calendar_workspace.h"
#include "platforms/desktop/desktop_pane_preferences.h"
#include "platforms/macos/macos_calendar_workspace.h"
#include "platforms/macos/macos_system_appearance.h"
#include "platforms/macos/macos_window_chrome.h"
#include "platforms/windows/windows_fallback_frame.h"
#include "platforms/windows/windows_system_appearance.h"
#include "platforms/windows/windows_window_chrome.h"
#include "shared/services/account/account_data_sync_service.h"
#include "shared/services/platform/platform_service.h"
#include "shared/services/text/language_service.h"
#include "shared/services/text/localized_messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QShortcut>
#include <QVBoxLayout>

namespace app {

namespace {

Brightness systemBrightness()
{
    // Lightness runs from 0 to 255 and is split in the middle: a window colour of 32, 32, 32 has
    // lightness 32 and counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                                 : Brightness::light;
}

} // namespace

const AppSettings &MirvoBootstrap::defaultSettingsFor(TargetPlatform platform)
{
    switch (platform) {
    case TargetPlatform::windows: return AppSettings::windowsDefaults();
    case TargetPlatform::macOS: return AppSettings::macOSDefaults();
    case TargetPlatform::other: break;
    }
    return AppSettings::defaults();
}

MirvoBootstrap::MirvoBootstrap(Options options, QWidget *parent) : View(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("mirvo-bootstrap"));
    // The objects of the other platforms stay null, and later steps test these pointers instead of
    // the platform.
    if (options_.platform == TargetPlatform::windows) {
        windowsAppearance_ = std::make_unique<WindowsSystemAppearance>();
        windowsChrome_ = std::make_unique<WindowsWindowChrome>();
    } else if (options_.platform == TargetPlatform::macOS) {
        macOSAppearance_ = std::make_unique<MacOSSystemAppearance>();
        macOSChrome_ =
            std::make_unique<MacOSWindowChrome>(MacOSWindowChrome::defaultChannel, MacOSTitlebarMetrics{28, 80});
    }
    if (options_.platform != TargetPlatform::other)
        panePreferences_ = std::make_unique<DesktopPanePreferences>(options_.platform);

    content_ = new QWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
    auto *inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    if (windowsChrome_) {
        new WindowsWindowChromeScope(content_, windowsChrome_.get());
        // Alt+Space opens the window's system menu, on the splash and in the app.
        systemMenu_ = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        // Window context lets the shortcut work whichever widget of the window has the focus.
        systemMenu_->setContext(Qt::WindowShortcut);
        systemMenu_->setAutoRepeat(true);
        connect(systemMenu_, &QShortcut::activated, this, [this] { runDetached(windowsChrome_->showSystemMenu()); });
    }

    // Made without a parent; the fallback frame or content_ takes it in below.
    splash_ = new SplashView(options_.logoPath);
    connect(splash_, &SplashView::retryRequested, this, &MirvoBootstrap::retry);
    if (windowsChrome_) {
        frame_ = new WindowsFallbackFrame({}, {}, splash_, content_);
        inner->addWidget(frame_);
    } else {
        splash_->setParent(content_);
        inner->addWidget(splash_);
    }

    // The system's appearance can change while the application is away, so it is read again on
    // return.
    lifecycleListener_ = ui::AppLifecycle::instance().listen([this] {
        if (ui::AppLifecycle::instance().state() == ui::AppLifecycleState::resumed && windowsAppearance_)
            runDetached(windowsAppearance_->refresh());
    });

    // Called directly, so the splash has its texts, locale and theme before loading begins.
    rebuild();
    startLoad();
}

MirvoBootstrap::~MirvoBootstrap()
{
    // What holds this view paints again without it.
    if (paintHold_.held() == this)
        paintHold_.abandon();
    else
        paintHold_.release();
    // The callback uses windowsAppearance_, so it is cut off before that object is disposed.
    lifecycleListener_.reset();
    // The views refer to the services and platform objects: they go first.
    delete content_;
    content_ = nullptr;
    // Null when no load has succeeded.
    if (deps_)
        deps_->dispose();
    deps_.reset();
    if (windowsAppearance_)
        windowsAppearance_->dispose();
    if (windowsChrome_)
        windowsChrome_->dispose();
    if (macOSAppearance_)
        macOSAppearance_->dispose();
    if (macOSChrome_)
        macOSChrome_->dispose();
}

QString MirvoBootstrap::splashLocaleTag() const
{
    // A tag given in the options takes precedence over the system's locale.
    const PlatformLocale platform = options_.localeTag.isEmpty() ? PlatformLocale::fromQLocale(QLocale())
                                                                 : PlatformLocale::parse(options_.localeTag);
    // A language service without tables resolves "system" for the platform.
    static const LanguageService noTables{QString()};
    return noTables.strings(QStringLiteral("system"), platform).localeTag();
}

void MirvoBootstrap::rebuild()
{
    // Once the application is shown there is no splash left to translate or theme.
    if (!splash_)
        return;
    const QString tag = splashLocaleTag();
    const QLocale locale(tag);
    installChineseFontSubstitutesFor(TextLocale::fromTag(tag));
    const QString name = LanguageService::appDisplayName(locale);
    splash_->setLocale(locale);
    splashTranslation_->use(locale);
    splash_->setTexts(name, LocalizedMessages::text(tag, QStringLiteral("core.bootstrap.load_failed")),
                      LocalizedMessages::text(tag, QStringLiteral("core.bootstrap.retry")));
    const ColorScheme scheme = splashScheme(options_.platform, systemBrightness());
    const ui::ThemeData theme{appThemeFor(scheme, options_.platform, TextLocale::fromTag(tag))};
    // The first run creates the theme on the outermost splash widget, so that a frame around the
    // splash shares it; later runs only replace its value.
    if (!splashTheme_)
        splashTheme_ = new ui::Theme(frame_ ? static_cast<QWidget *>(frame_) : splash_, theme);
    else
        splashTheme_->setValue(theme);
    if (frame_)
        frame_->setTitle(name, [tag](const QString &key) { return LocalizedMessages::text(tag, key); });
}

void MirvoBootstrap::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        markNeedsRebuild();
    View::changeEvent(event);
}

void MirvoBootstrap::retry()
{
    // phase_ stays failed while a retry is running, so a second request passes this test and is
    // stopped by loading_ in startLoad().
    if (phase_ != Phase::failed)
        return;
    startLoad();
}

void MirvoBootstrap::startLoad()
{
    // One load at a time: two would open two repositories over one stored document.
    if (loading_)
        return;
    loading_ = true;
    ++loads_;
    // The tables parse on other threads while the splash is drawn and the
    // platform objects start.
    AppDependencies::readAhead();
    // A first load shows the loading state. A retry keeps the failed state, with the flag false
    // until load_() fails again and passes true.
    if (splash_)
        splash_->setState(phase_ == Phase::failed ? SplashView::State::failed : SplashView::State::loading, false);
    runDetached(load_(generation_.next()));
}

Task<> MirvoBootstrap::load_(quint64 generation)
{
    // The view can be destroyed during any wait below, so the guard is tested after each one
    // before a member is touched.
    ui::ViewGuard guard(this);
    try {
        // A retry runs all these steps again, so each initialize() has to accept another call
        // after an earlier attempt.
        if (windowsAppearance_) {
            auto starting = windowsAppearance_->initialize();
            co_await std::move(starting);
            if (!guard)
                co_return;
        }
        if (windowsChrome_) {
            auto starting = windowsChrome_->initialize();
            co_await std::move(starting);
            if (!guard)
                co_return;
        }
        if (macOSAppearance_) {
            auto starting = macOSAppearance_->initialize();
            co_await std::move(starting);
            if (!guard)
                co_return;
        }
        if (macOSChrome_) {
            auto starting = macOSChrome_->initialize();
            co_await std::move(starting);
            if (!guard)
                co_return;
        }
        // One store for the panes and the services: never a second connection.
        if (!preferences_) {
            // Stored in a member, so a retry after a later failure finds the store open and skips
            // this step.
            auto opening = AppDependencies::openPreferences();
            preferences_ = co_await std::move(opening);
            if (!guard)
                co_return;
        }
        if (panePreferences_) {
            // The store has to be in place before initialize() loads the pane settings.
            panePreferences_->setStore(preferences_);
            auto loading = panePreferences_->initialize();
            co_await std::move(loading);
            if (!guard)
                co_return;
        }
        auto asking = PlatformService::systemTimezone();
        const std::optional<QString> zone = co_await std::move(asking);
        if (!guard)
            co_return;
        // A missing and an empty answer both lead to the fallback; a name such as "Europe/Paris"
        // is taken as it is.
        startupTimezone_ = zone && !zone->isEmpty() ? *zone : fallbackTimezone;

        auto booting = AppDependencies::bootstrap(defaultSettingsFor(options_.platform), startupTimezone_, preferences_);
        // Held locally until the load proves current, so an outdated one never replaces deps_.
        std::unique_ptr<AppDependencies> deps = co_await std::move(booting);
        // A container nobody will show is let go at once.
        if (!guard || !generation_.isCurrent(generation)) {
            deps->dispose();
            co_return;
        }
        // Moved into the member first, because showApplication() builds the application from it.
        deps_ = std::move(deps);
        loading_ = false;
        lastError_.reset();
        phase_ = Phase::ready;
        showApplication();
    } catch (const std::exception &e) {
        // A failure of an outdated load is dropped, so it cannot change the phase of a newer one.
        if (!guard || !generation_.isCurrent(generation))
            co_return;
        loading_ = false;
        lastError_ = QString::fromUtf8(e.what());
        qWarning().noquote() << "start-up failed:" << *lastError_;
        phase_ = Phase::failed;
        if (splash_)
            splash_->setState(SplashView::State::failed, true);
    }
}

void MirvoBootstrap::showApplication()
{
    // The application's views build over a few loop turns (a screen builds its
    // content once shown, its parts on the turn after): the window keeps the
    // splash until they are done and then draws the application once, not
    // each stage of it.
    paintHold_.hold(this);
    QWidget *splashLayer = frame_ ? static_cast<QWidget *>(frame_) : static_cast<QWidget *>(splash_);
    // The pointers are cleared before the widgets go, so a rebuild() in the meantime returns early
    // instead of touching them.
    frame_ = nullptr;
    splash_ = nullptr;
    splashTheme_ = nullptr; // goes with its host
    splashTranslation_.reset(); // the application installs its own language's
    splashLayer->hide();
    // Deleted from the event loop, as a signal of the splash may still be running further up the
    // stack.
    splashLayer->deleteLater();

    MirvoCalendarApp::Options opts;
    opts.platform = options_.platform;
    opts.inputMode = options_.platform == TargetPlatform::other ? CalendarInputMode::touch : CalendarInputMode::pointer;
    if (options_.platform != TargetPlatform::other) {
        // A given builder replaces the standard workspace, and the workspace's screens are then
        // not installed.
        if (options_.homeBuilder) {
            opts.desktopHomeBuilder = options_.homeBuilder;
        } else {
            DesktopCalendarWorkspace::installScreens(StartupTiming::monthFirstPaint());
            // The builder takes a raw pointer to the pane preferences. This view owns them and
            // deletes its content first, so they outlast the workspace.
            opts.desktopHomeBuilder = [platform = options_.platform,
                                       prefs = panePreferences_.get()](QWidget *parent) -> QWidget * {
                auto *workspace = platform == TargetPlatform::macOS
                    ? new MacOSCalendarWorkspace(prefs, parent)
                    : new DesktopCalendarWorkspace(platform, prefs, parent);
                // The guest service has no rounds: the indicator stays idle without an account service.
                if (auto *account = dynamic_cast<AccountDataSyncService *>(&DataSyncService::instance()))
                    workspace->setSyncActivity(&account->activity());
                return workspace;
            };
        }
    }
    // Borrowed pointers, null on platforms that lack the object: on Windows both macOS ones are
    // null.
    opts.windowsAppearance = windowsAppearance_.get();
    opts.macOSAppearance = macOSAppearance_.get();
    opts.macOSChrome = macOSChrome_.get();
    app_ = MirvoCalendarApp::fromDependencies(*deps_, std::move(opts), content_);
    content_->layout()->addWidget(app_);
    app_->show();
    // Called last, once the application is in the layout and shown, with a time limit on the wait.
    paintHold_.releaseOnceBuilt(paintHoldLimitMs);
}

} // namespace app
