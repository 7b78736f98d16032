/*
 * Turns the stored settings, the clock and the platform's appearance into one theme, language and
 * media state, and pushes it down a single widget tree. Construction runs in a fixed order:
 * scopes, then the widget chain, then listeners and the timer, then a first direct rebuild that
 * relies on all of them. Later changes from appearance listeners, lifecycle effects and the tick
 * just mark the view, and rebuild() derives everything again from its sources. Teardown is
 * explicit because the widgets in the chain refer to members of this object.
 */
#include "app/mirvo_calendar_app.h"

#include "platforms/macos/macos_system_appearance.h"
#include "platforms/macos/macos_window_chrome.h"

#include "app/app_dependencies.h"
#include "app/app_routes.h"
#include "app/gates/account_deletion_notice_gate.h"
#include "app/gates/app_lock_gate.h"
#include "app/gates/email_sign_in_gate.h"
#include "app/gates/incoming_share_gate.h"
#include "app/gates/sync_conflict_gate.h"
#include "app/reminder_bridge.h"
#include "app/welcome/startup_flow.h"
#include "platforms/android/android_calendar_shell.h"
#include "platforms/android/first_run_pages.h"
#include "platforms/macos/macos_system_appearance.h"
#include "platforms/macos/macos_window_chrome.h"
#include "platforms/windows/windows_system_appearance.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/top_banner_ad_host.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"

#include <QApplication>
#include <QDateTime>
#include <QVBoxLayout>
#include <algorithm>

namespace app {

namespace {

// Adding the child to the layout also reparents it to the host, so a widget made without a parent
// gets its owner here. The host must not have a layout yet.
QWidget *filled(QWidget *host, QWidget *child)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    return host;
}

} // namespace

MirvoCalendarApp *MirvoCalendarApp::fromDependencies(AppDependencies &dependencies, Options options, QWidget *parent)
{
    return new MirvoCalendarApp(dependencies, std::move(options), parent);
}

// The callables in effects_ capture this but run later, so they can be made while members are
// still being initialised. effects_ is declared before reactions_, which is constructed from it.
MirvoCalendarApp::MirvoCalendarApp(AppDependencies &dependencies, Options options, QWidget *parent)
    : View(parent), deps_(dependencies), options_(std::move(options)), effects_(defaultEffects()),
      reactions_(effects_)
{
    setObjectName(QStringLiteral("mirvo-calendar-app"));
    // Its palette and body font become the root's; the first rebuild sets the real theme.
    theme_ = new ui::Theme(this);
    // The scope receives plain pointers to the services and to two navigation members, so the
    // dependencies must outlive this view.
    scope_ =
        new AppScope(this,
                     AppServices{&deps_.repository(), &deps_.language(), &deps_.dataSync(), &searchNavigation_,
                                 deps_.notifications(), &deps_.decorations(), &signInNavigation_, &deps_.archive()});
    // Ahead of the app-lock gate made below: the reminder service knows the
    // application is back before the gate lets a held action through.
    resumedListener_ = ui::AppLifecycle::instance().listen([] {
        const ui::AppLifecycleState state = ui::AppLifecycle::instance().state();
        // Any state other than resumed and detached counts as not resumed; detached leaves the
        // last reported value in place.
        if (state != ui::AppLifecycleState::detached)
            reminders::setLifecycleResumed(state == ui::AppLifecycleState::resumed);
    });
    buildChain();

    // The theme, title and media follow the repository (through the scope) and the accent colour.
    if (options_.windowsAppearance)
        appearanceListener_ = options_.windowsAppearance->listen([this] { markNeedsRebuild(); });
    if (options_.macOSAppearance)
        macOSAppearanceListener_ = options_.macOSAppearance->listen([this] { markNeedsRebuild(); });
    // A new title bar height moves the content's top.
    if (options_.macOSChrome)
        macOSChromeListener_ = options_.macOSChrome->listen([this] { markNeedsRebuild(); });

    // Registered after buildChain(), so the gates already exist when these reactions are first
    // told of a state change.
    lifecycleListener_ = ui::AppLifecycle::instance().listen(
        [this] { reactions_.handle(ui::AppLifecycle::instance().state()); });
    tick_.start(tickMs, [this] { tick(); });
    // Called directly rather than marked, so theme, title and media are set before the constructor
    // returns. It dereferences mediaScope_ and theme_, which must exist by now.
    rebuild();
}

MirvoCalendarApp::~MirvoCalendarApp()
{
    // Stopped first so that no tick starts a rebuild on a half-dismantled tree. The in-window
    // reminders go next because they were built on chain_. Left to the QWidget destructor, the
    // chain would be deleted only after the members it refers to were gone.
    tick_.stop();
    inWindowReminders_.reset();
    // The gates and the navigator refer to the navigation objects held here.
    delete chain_;
    chain_ = nullptr;
    lifecycleListener_.reset();
    resumedListener_.reset();
    appearanceListener_.reset();
    macOSAppearanceListener_.reset();
    macOSChromeListener_.reset();
}

AppLifecycleReactions::Effects MirvoCalendarApp::defaultEffects()
{
    // The entries are matched to the fields by position. Three of them take a bool, so swapping
    // those would still compile but would send foreground, refresh and presentation signals to the
    // wrong place.
    return AppLifecycleReactions::Effects{
        [this](bool on) { deps_.dataSync().setForeground(on); },
        [](bool force) { reminders::requestRefresh(force); },
        [this] { reminders::refreshBadge(deps_.repository()); },
        [](bool allowed) { reminders::setPresentationAllowed(allowed); },
        [this] { markNeedsRebuild(); },
    };
}

void MirvoCalendarApp::buildChain()
{
    // One navigator under one chain, outermost first: input mode and pointer
    // tracking, editor anchors (desktop), media settings, the surface box, the
    // gates, the banner host.
    chain_ = new QWidget(this);
    chain_->setObjectName(QStringLiteral("app-chain"));
    new CalendarInteraction(chain_, options_.inputMode);
    if (options_.platform == TargetPlatform::windows || options_.platform == TargetPlatform::macOS)
        new CalendarEditorAnchorScope(chain_);
    // Starts with the default media values; rebuild() replaces them before the constructor ends.
    mediaScope_ = new AppMediaScope(chain_, media_);
    if (options_.macOSChrome)
        new MacOSWindowChromeScope(chain_, options_.macOSChrome);
    // The message bars of every screen, over the bottom of the window.
    new ui::MessageHost(chain_);
    inWindowReminders_ = std::make_unique<InWindowReminders>(chain_);
    chain_->setAutoFillBackground(true); // the surface box

    navigator_ = new ui::Navigator;
    navigator_->setObjectName(QStringLiteral("root-navigator"));
    // The observer and the key are attached before the home route is pushed and before the gates
    // that receive them are made.
    navigator_->addObserver(&syncConflictObserver_);
    navigatorKey_.attach(navigator_);

    DataSyncService &sync = deps_.dataSync();
    // Wrapping runs from the inside out, so the last gate made is the outermost: app lock, account
    // deletion notice, email sign-in, sync conflict, incoming share, banner host, navigator.
    // Moving a line changes which gate encloses which.
    QWidget *content = TopBannerAdHost::wrap(navigator_);
    content = new IncomingShareGate(navigatorKey_, syncConflictObserver_, sync, content);
    content = new SyncConflictGate(navigatorKey_, syncConflictObserver_, sync, content);
    content = new EmailSignInGate(navigatorKey_, sync, signInNavigation_, content);
    content = new AccountDeletionNoticeGate(navigatorKey_, sync, content);
    content = new AppLockGate([this](bool allowed) { effects_.setPresentationAllowed(allowed); }, content);
    filled(chain_, content);
    filled(this, chain_);

    HomeBuilder home = options_.desktopHomeBuilder;
    if (!home)
        home = [](QWidget *parent) {
            return new AndroidCalendarShell(
                [](QWidget *context, std::function<bool()> mayContinue) {
                    StartupSetupPages pages;
                    pages.preferences = [](QWidget *p) -> QWidget * { return new SetupPreferencesPage(p); };
                    pages.toolbar = [](QWidget *p) -> QWidget * { return new SetupToolbarPage(p); };
                    return runStartupFlow(context, std::move(mayContinue), std::move(pages));
                },
                parent);
        };
    // The builder is captured by copy because the local variable ends with this function. home_ is
    // a QPointer, so it turns null by itself if the route's view is deleted.
    navigator_->pushRoute(ui::pageRoute(app_routes::home, [this, home](QWidget *parent) {
        QWidget *view = home(parent);
        home_ = view;
        return view;
    }));
}

Brightness MirvoCalendarApp::platformBrightness() const
{
    // Qt 6.4 tells the system scheme only through the default palette.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark
                                                                                 : Brightness::light;
}

void MirvoCalendarApp::rebuild()
{
    const AppSettings &settings = AppScope::of(this).repository->workspace().settings();
    const AppStrings strings = deps_.language().strings(settings.language(), PlatformLocale::fromQLocale(QLocale()));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().now().millis());
    // The result can depend on the time of day, and the tick is what makes it move without user
    // action. If a switch is due at 19:00:00 and the last tick was at 18:59:40, the change comes
    // with the next one, around 19:00:40.
    themeMode_ = settings.resolvedThemeMode(now);

    AppThemeInputs inputs;
    inputs.settings = settings;
    inputs.platform = options_.platform;
    inputs.hasWindowsAppearance = options_.windowsAppearance != nullptr;
    // The accent stays unset when the settings do not use system colours, while
    // hasWindowsAppearance still tells the theme that the platform object exists.
    if (options_.windowsAppearance && settings.usesSystemColorsFor(TargetPlatform::windows))
        inputs.windowsAccent = options_.windowsAppearance->accentColor();
    if (MacOSSystemAppearance *appearance = options_.macOSAppearance)
        inputs.macOSSchemeFor = [appearance](Brightness brightness) { return appearance->schemeFor(brightness); };
    inputs.locale = TextLocale::fromTag(strings.localeTag());
    installChineseFontSubstitutesFor(inputs.locale);
    // Both variants are built on each rebuild, and brightness_ alone decides which one
    // currentTheme() returns.
    light_ = appTheme(Brightness::light, inputs);
    dark_ = appTheme(Brightness::dark, inputs);

    switch (themeMode_) {
    case ThemeMode::dark: brightness_ = Brightness::dark; break;
    case ThemeMode::light: brightness_ = Brightness::light; break;
    case ThemeMode::system: brightness_ = platformBrightness(); break;
    }
    // Must follow the switch, since currentTheme() reads brightness_. The reference points into
    // light_ or dark_ and holds until the next rebuild assigns them.
    const AppTheme &theme = currentTheme();

    // Started without waiting, so the rest of the rebuild does not depend on the window caption
    // having changed.
    if (options_.windowsAppearance)
        runDetached(options_.windowsAppearance->applyCaptionTheme(theme.scheme));
    if (options_.macOSChrome)
        runDetached(options_.macOSChrome->applyWindowBrightness(brightness_));

    // Qt passes the locale on to child widgets that have not set their own.
    setLocale(strings.locale());
    toolkitTranslation_.use(strings.locale());
    // When this view is embedded, the title belongs to the enclosing top-level window; window()
    // returns this view itself when it has no parent window.
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(strings.t(QStringLiteral("core.app.full_name")));
    else
        setWindowTitle(strings.t(QStringLiteral("core.app.full_name")));

    // An empty reader and a reader without an answer both end up as 1.0 below, and the user's font
    // size is then combined with that.
    const std::optional<double> platformScale =
        options_.platformTextScale ? options_.platformTextScale(this) : std::nullopt;
    media_.textScale = AppMedia::textScaleFor(platformScale.value_or(1.0), settings.fontSize());
    media_.use24Hour = settings.use24Hour();
    // A negative height is clamped: 28 gives an inset of 28, -1 gives 0, and without macOS chrome
    // it is 0.
    media_.topInset = options_.macOSChrome ? std::max(0.0, options_.macOSChrome->metrics().height) : 0;
    mediaScope_->setValue(media_);
    // The text scale travels in the theme as well as in the media, so both must be set from the
    // same media_ value.
    theme_->setValue(ui::ThemeData{theme, media_.textScale});

    // The cast gives null for a home view that is gone or is not a ui::View, and the step is then
    // skipped.
    if (auto *view = qobject_cast<ui::View *>(home_.data()))
        view->markNeedsRebuild();
}

void MirvoCalendarApp::tick()
{
    // Each tick arms the next one, so leaving this out would end the cycle after a single run. The
    // refresh below is unforced, unlike those the lifecycle reactions may request.
    tick_.start(tickMs, [this] { tick(); });
    markNeedsRebuild();
    effects_.requestRefresh(false);
    effects_.refreshBadge();
}

} // namespace app
