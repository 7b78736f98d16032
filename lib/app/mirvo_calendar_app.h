#pragma once

#include "app/app_lifecycle_reactions.h"
#include "app/app_media.h"
#include "app/gates/navigator_key.h"
#include "app/gates/sync_conflict_navigator_observer.h"
#include "app/theme.h"
#include "platforms/desktop/desktop_text_scale.h"
#include "shared/app/app_scope.h"
#include "shared/app/email_sign_in_navigation.h"
#include "shared/app/toolkit_translation.h"
#include "shared/app/view.h"
#include "shared/models/calendar_input_mode.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class WorkspaceRepository;

namespace ui {
class Navigator;
}

namespace app {

class InWindowReminders;

class AppDependencies;
class MacOSSystemAppearance;
class MacOSWindowChrome;
class WindowsSystemAppearance;

// The application once its services are loaded: publishes them through the app
// scope and the theme scope (after the settings, the time of day and the text
// scale) to everything below, wraps the one navigator in the chain of scopes
// and gates, shows the home view, and runs the 60-second tick and the
// lifecycle reactions. Lives for the run.
class MirvoCalendarApp : public ui::View {
    Q_OBJECT

public:
    using HomeBuilder = std::function<QWidget *(QWidget *parent)>;
    // The platform's text scale for text in the view; none: 1.0.
    using TextScaleReader = std::function<std::optional<double>(const QWidget *view)>;

    struct Options {
        CalendarInputMode inputMode = CalendarInputMode::touch;
        // The desktop home view; without one the touch shell's place is taken by the plain home view.
        HomeBuilder desktopHomeBuilder;
        WindowsSystemAppearance *windowsAppearance = nullptr;
        // The macOS window and its colours (the macOS platform only).
        MacOSSystemAppearance *macOSAppearance = nullptr;
        MacOSWindowChrome *macOSChrome = nullptr;
        TargetPlatform platform = TargetPlatform::windows;
        // Read at every rebuild: the tick, a return to the foreground (as after
        // changing the desktop's settings) and every settings change.
        TextScaleReader platformTextScale = desktopTextScale;
    };

    static constexpr qint64 tickMs = 60'000;

    static MirvoCalendarApp *fromDependencies(AppDependencies &dependencies, Options options,
                                              QWidget *parent = nullptr);
    ~MirvoCalendarApp() override;

    // What the last rebuild resolved (for the views below and for tests).
    ThemeMode themeMode() const { return themeMode_; }
    Brightness effectiveBrightness() const { return brightness_; }
    const AppTheme &currentTheme() const { return brightness_ == Brightness::dark ? dark_ : light_; }
    AppMedia media() const { return media_; }
    bool inForeground() const { return reactions_.inForeground(); }
    ui::Navigator *navigator() const { return navigator_; }
    QWidget *homeView() const { return home_; }
    CalendarSearchNavigation &searchNavigation() { return searchNavigation_; }
    EmailSignInNavigation &signInNavigation() { return signInNavigation_; }
    SyncConflictNavigatorObserver &syncConflictObserver() { return syncConflictObserver_; }
    NavigatorKey &navigatorKey() { return navigatorKey_; }


protected:
    void rebuild() override;

private:
    MirvoCalendarApp(AppDependencies &dependencies, Options options, QWidget *parent);
    void buildChain();
    void tick();
    AppLifecycleReactions::Effects defaultEffects();
    Brightness platformBrightness() const;

    AppDependencies &deps_;
    Options options_;
    AppScope *scope_ = nullptr;
    AppMediaScope *mediaScope_ = nullptr;
    ui::Theme *theme_ = nullptr;
    CalendarSearchNavigation searchNavigation_;
    EmailSignInNavigation signInNavigation_;
    SyncConflictNavigatorObserver syncConflictObserver_;
    NavigatorKey navigatorKey_;
    QWidget *chain_ = nullptr;
    // Reminders the desktop did not show, in the window's message bars.
    std::unique_ptr<InWindowReminders> inWindowReminders_;
    ui::Navigator *navigator_ = nullptr;
    QPointer<QWidget> home_;
    ClockTimer tick_;
    AppLifecycleReactions::Effects effects_;
    AppLifecycleReactions reactions_;
    Subscription lifecycleListener_;
    Subscription resumedListener_;
    Subscription appearanceListener_;
    Subscription macOSAppearanceListener_;
    Subscription macOSChromeListener_;
    ThemeMode themeMode_ = ThemeMode::system;
    Brightness brightness_ = Brightness::light;
    AppTheme light_, dark_;
    AppMedia media_;
    // Qt's own texts (dialog buttons, pickers) in the language of the strings.
    ui::ToolkitTranslation toolkitTranslation_;
};

} // namespace app
