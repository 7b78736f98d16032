#pragma once

#include "shared/services/platform/api_configuration.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/async.h"
#include "shared/utils/errors.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QSslConfiguration>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// Where the update service stands; `isBusy` for the middle three.
enum class AppUpdatePhase { idle, downloading, verifying, launching, failed };

// What the host says of the running installation.
struct WindowsInstallInfo {
    QString version; // "1.0.2+7"
    qint64 build = 0;
    bool installed = false;
    bool packaged = false;
    QString arch = QStringLiteral("x64");
    QString osVersion;

    // The host's answer: a map whose "version" is text and "build" an integer, else none.
    static std::optional<WindowsInstallInfo> fromChannel(const QVariant &value);
    bool operator==(const WindowsInstallInfo &) const = default;
};

// A build the release service offers.
struct AppRelease {
    QString version;
    qint64 build = 0;
    QString downloadUrl; // https, with a host
    QString sha256;      // 64 lower-case hexadecimal digits
    qint64 size = 0;     // bytes, above 0
    QString releaseNotes;

    // None for a record that does not hold up: a download address or digest
    // given as something other than text makes it invalid too; notes that are
    // not text read as none.
    static std::optional<AppRelease> fromJson(const Json &value);
    bool operator==(const AppRelease &) const = default;
};

// The answer of a check: a newer release, no update, or no check made at all.
struct AppUpdateCheck {
    // Why a check was not made.
    enum class NotChecked {
        busy,        // another check was running
        unavailable, // no install information, or a packaged installation
    };

    std::optional<AppRelease> release; // none: no update
    bool forced = false;
    std::optional<NotChecked> notChecked;

    static AppUpdateCheck noUpdate() { return {}; }
    static AppUpdateCheck skipped(NotChecked why) { return {std::nullopt, false, why}; }
    bool hasRelease() const { return release.has_value(); }
};

// A failure the user is told of, by its translation key ("update.error.network", ...).
class AppUpdateException : public MirvoError {
public:
    explicit AppUpdateException(QString key)
        : MirvoError(QStringLiteral("AppUpdateException(") + key + QLatin1Char(')')), key_(std::move(key))
    {
    }
    const QString &key() const { return key_; }

    static inline const QString network = QString::fromLatin1(stringKey("update.error.network"));
    static inline const QString server = QString::fromLatin1(stringKey("update.error.server"));
    static inline const QString download = QString::fromLatin1(stringKey("update.error.download"));
    static inline const QString verify = QString::fromLatin1(stringKey("update.error.verify"));
    static inline const QString launch = QString::fromLatin1(stringKey("update.error.launch"));

private:
    QString key_;
};

// Self-update of an installed build: asks the release service whether a newer
// build exists for this installation, downloads its installer into the
// per-user temporary folder with progress, checks its size and SHA-256, and
// asks the host to start it. One per process (`instance`); listeners hear
// every change of the phase, progress, error and checking flag. Every time
// limit runs on the Clock.
class AppUpdateService : public Observable {
public:
    struct Options {
        ApiConfiguration configuration = ApiConfiguration::current();
        // The TLS of every request; none: the system's.
        std::optional<QSslConfiguration> tls;
        // The per-user temporary folder; none: the system's. An empty text means there is none.
        std::optional<QString> temporaryFolder;
    };

    static inline const QString userAgent = QStringLiteral("NewMirvoCalendar/1.0 (Windows)");
    static inline const QString updateFolderName = QStringLiteral("MirvoCalendarUpdate");
    static constexpr qint64 checkLimitMs = 15000;
    static constexpr qint64 responseLimitMs = 30000;
    static constexpr qint64 chunkLimitMs = 60000;
    // A release record is small; an answer beyond this is not one.
    static constexpr qint64 maxCheckBody = 1024 * 1024;

    // The shipped configuration, the system's TLS and temporary folder.
    AppUpdateService();
    explicit AppUpdateService(Options options);
    ~AppUpdateService() override;

    // The process's service, made on first use, unless a test installed one.
    static AppUpdateService &instance();
    // nullptr restores the process's own. Not owned.
    static void setInstance(AppUpdateService *service);

    AppUpdatePhase phase() const { return phase_; }
    std::optional<double> progress() const { return progress_; }
    std::optional<QString> error() const { return error_; }
    bool isChecking() const { return checking_; }
    bool isBusy() const;

    // The host's install information, kept once it gave one; none when it
    // cannot tell (asked again next time).
    Task<std::optional<WindowsInstallInfo>> installInfo();
    // Installed and not packaged: the installer can be fetched and started here.
    Task<bool> canSelfUpdate();
    // Asks the release service. Not checked when a check runs already, or
    // without install information or for a packaged build (no request then).
    // Fails with AppUpdateException (network, server).
    Task<AppUpdateCheck> check(QString languageCode);
    // A check that carries a release, else none; never fails.
    Task<std::optional<AppUpdateCheck>> automaticCheck(QString languageCode);
    // Downloads, verifies and starts the installer; true once it started. False
    // (and nothing changed) while busy or without self-update; false with the
    // phase back at idle when the user declined the installer; false and failed otherwise.
    Task<bool> downloadAndInstall(AppRelease release);
    // A failed phase returns to idle.
    void resetError();

    // The folder the installer goes to; empty without a temporary folder.
    QString updateFolder() const;
    // Where the installer of a build is kept.
    QString installerPath(qint64 build) const;

private:
    Task<QString> download_(AppRelease release);
    void set_(AppUpdatePhase phase, std::optional<double> progress);
    bool fail_(const QString &key);

    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    AppUpdatePhase phase_ = AppUpdatePhase::idle;
    std::optional<double> progress_;
    std::optional<QString> error_;
    bool checking_ = false;
    std::optional<WindowsInstallInfo> installInfo_;
    Lifetime lifetime_;
};
