#pragma once

#include "shared/app/view.h"
#include "shared/services/platform/app_update_service.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <optional>

class AppAlertDialog;
class LinearBusyIndicator;
class PlainLabel;
class QAbstractButton;

// "1.0.2+7" with build 7 gives "1.0.2.7": the version before its first "+", then the build.
QString versionWithBuild(const QString &version, qint64 build);

// The manual check (the About page): "checking" in the message bar, then the
// update dialog, or a message saying the build is up to date, that a check is
// already running, that this installation cannot be checked, or why the check
// failed. Failures other than the update service's pass on.
Task<> checkForWindowsUpdate(QWidget *context);

// The silent check (the desktop workspace, at start and every eight hours):
// the update dialog when there is an update, nothing otherwise.
Task<> runAutomaticWindowsUpdateCheck(QWidget *context);

// Shows the update dialog on the root navigator for a check that carries a
// release, at most one per navigator: a native popover of kind "update"
// (500 x 520) where the host has popovers, in the window elsewhere. A forced
// update offers Quit in place of Later and ignores Escape and taps outside.
// Completes when the dialog has closed (at once when none was shown).
Task<> showWindowsUpdateDialog(QWidget *context, AppUpdateCheck check, AppUpdateService *service);

// The update dialog: the release and what is known of this installation, its
// notes, the download's progress or failure, Later (or Quit) and Install (or
// Retry, or Download where the build cannot update itself). Follows the
// service: rebuilt on every change of it.
class WindowsUpdateDialog : public ui::View {
    Q_OBJECT

public:
    struct Config {
        AppRelease release;
        bool forced = false;
        bool canSelfUpdate = false;
        std::optional<QString> currentVersion;
        AppUpdateService *service = nullptr;
        // Around the dialog inside the space it is given; none (a native popover): the dialog fills it.
        QMargins insetPadding = defaultInsetPadding;
    };
    static constexpr QMargins defaultInsetPadding{40, 24, 40, 24};
    static constexpr int contentWidth = 420;
    static constexpr int notesMaxHeight = 220;

    explicit WindowsUpdateDialog(Config config, QWidget *parent = nullptr);
    ~WindowsUpdateDialog() override;

    const Config &config() const { return config_; }
    AppAlertDialog *alert() const { return alert_; }
    QAbstractButton *dismissButton() const;
    QAbstractButton *installButton() const;
    // Inside the dialog's space, after the inset: the size the dialog asks for, centred.
    QRect dialogRect() const;

    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Task<> install_();
    void later_();

    Config config_;
    AppAlertDialog *alert_ = nullptr;
    PlainLabel *current_ = nullptr;
    PlainLabel *forcedMessage_ = nullptr;
    QWidget *statusGap_ = nullptr;
    LinearBusyIndicator *progress_ = nullptr;
    QWidget *progressGap_ = nullptr;
    PlainLabel *status_ = nullptr;
    Subscription serviceChanges_;
};

namespace windows_update {
// Closes the program for the installer, or on Quit: asks the host to close the
// main window, else (no handler, a platform error) ends the application.
Task<> quitApplication();
// The dismiss action of a tap outside or Escape: nothing for a forced update;
// else the dialog's route is asked to pop while it is the current one (its
// guard refuses while the update downloads or starts).
void dismiss(QWidget *dialogContext, bool forced);
} // namespace windows_update
