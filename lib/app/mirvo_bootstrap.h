#pragma once

#include "app/mirvo_calendar_app.h"
#include "shared/app/paint_hold.h"
#include "shared/app/toolkit_translation.h"
#include "shared/app/view.h"
#include "shared/models/app_settings.h"
#include "shared/models/target_platform.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <exception>
#include <memory>
#include <optional>

class PreferencesStore;
class QShortcut;

namespace ui {
class Theme;
}

namespace app {

class AppDependencies;
class DesktopPanePreferences;
class MacOSSystemAppearance;
class MacOSWindowChrome;
class SplashView;
class WindowsFallbackFrame;
class WindowsSystemAppearance;
class WindowsWindowChrome;

// The first view of the module: makes the desktop platform's objects, loads
// the services behind a splash, and then hands over to the application. A
// failed load shows its reason and Retry. Stays for the whole run and owns the
// platform objects and the loaded services.
class MirvoBootstrap : public ui::View {
    Q_OBJECT

public:
    enum class Phase { loading, failed, ready };

    // The built-in zone when the platform names none.
    static inline const QString fallbackTimezone = QStringLiteral("Asia/Tokyo");
    // The application paints at the latest this long after it is shown, even
    // while its views keep asking for rebuilds.
    static constexpr qint64 paintHoldLimitMs = 500;

    struct Options {
        TargetPlatform platform = TargetPlatform::windows; // this build: Windows
        QString logoPath;
        // The platform locale's tag for the splash texts (the system's when empty).
        QString localeTag;
        // Replaces the home view of the desktop platform (none: the desktop workspace).
        MirvoCalendarApp::HomeBuilder homeBuilder;
    };

    explicit MirvoBootstrap(Options options, QWidget *parent = nullptr);
    ~MirvoBootstrap() override;

    Phase phase() const { return phase_; }
    bool isLoading() const { return loading_; }
    // How many loads have started.
    int loadCount() const { return loads_; }
    SplashView *splash() const { return splash_; }
    MirvoCalendarApp *application() const { return app_; }
    AppDependencies *dependencies() const { return deps_.get(); }
    WindowsSystemAppearance *windowsAppearance() const { return windowsAppearance_.get(); }
    WindowsWindowChrome *windowsChrome() const { return windowsChrome_.get(); }
    MacOSSystemAppearance *macOSAppearance() const { return macOSAppearance_.get(); }
    MacOSWindowChrome *macOSChrome() const { return macOSChrome_.get(); }
    DesktopPanePreferences *panePreferences() const { return panePreferences_.get(); }
    const std::optional<QString> &lastError() const { return lastError_; }
    // The zone the last load handed to the services.
    const QString &startupTimezone() const { return startupTimezone_; }

    // Starts a new load unless one runs (Retry calls this).
    void retry();

    // The default settings of a desktop platform.
    static const AppSettings &defaultSettingsFor(TargetPlatform platform);

protected:
    void rebuild() override;
    void changeEvent(QEvent *event) override;

private:
    void startLoad();
    Task<> load_(quint64 generation);
    void showApplication();
    QString splashLocaleTag() const;

    Options options_;
    std::unique_ptr<WindowsSystemAppearance> windowsAppearance_;
    std::unique_ptr<WindowsWindowChrome> windowsChrome_;
    std::unique_ptr<MacOSSystemAppearance> macOSAppearance_;
    std::unique_ptr<MacOSWindowChrome> macOSChrome_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::unique_ptr<DesktopPanePreferences> panePreferences_;
    std::unique_ptr<AppDependencies> deps_;
    QWidget *content_ = nullptr;
    WindowsFallbackFrame *frame_ = nullptr;
    SplashView *splash_ = nullptr;
    ui::Theme *splashTheme_ = nullptr; // on the splash layer: the frame, or the splash alone
    // Qt's own texts in the splash language, until the application takes over.
    std::unique_ptr<ui::ToolkitTranslation> splashTranslation_ = std::make_unique<ui::ToolkitTranslation>();
    MirvoCalendarApp *app_ = nullptr;
    QShortcut *systemMenu_ = nullptr;
    Phase phase_ = Phase::loading;
    bool loading_ = false;
    int loads_ = 0;
    Generation generation_;
    std::optional<QString> lastError_;
    QString startupTimezone_;
    Subscription lifecycleListener_;
    // What holds the application paints once its views have built, or once
    // the limit has passed.
    ui::PaintHold paintHold_;
};

} // namespace app
