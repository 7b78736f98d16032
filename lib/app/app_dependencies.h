#pragma once

#include "shared/models/app_settings.h"
#include "shared/utils/async.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AppPersonalDataStore;
class DataSyncService;
class ImportedArchiveHandOver;
class LanguageService;
class MonthCalendarDecorationStore;
class NotificationService;
class PreferencesStore;
class WorkspaceRepository;

namespace app {


// A second window of the program may keep the same workspace open: what it
// stores reaches this window when the application becomes active and at the
// latest every two seconds (the repository reloads a document stored by
// another process; nothing when it is unchanged).
class WorkspaceWatch final : public QObject {
public:
    static constexpr qint64 intervalMs = 2000;

    explicit WorkspaceWatch(WorkspaceRepository &repository, Clock &clock = Clock::instance());
    ~WorkspaceWatch() override;

    // Reloads now, unless a reload is still running.
    void check();

private:
    void arm();

    WorkspaceRepository &repository_;
    ClockTimer timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool running_ = false;
};

// The application's long-lived services, made by `bootstrap` (the start-up
// sequence of the module) and kept until the application ends. The account
// service, the reminder service and the decoration store are process-wide: the
// container only refers to them.
class AppDependencies {
public:
    // Where the start-up finds its stores; tests replace it.
    struct Environment {
        // Opens the per-user preferences store.
        std::function<Task<std::shared_ptr<PreferencesStore>>()> openPreferences;
        // The folder of the language tables.
        QString languageFolder;
    };
    static Environment defaultEnvironment();
    static void setEnvironment(std::optional<Environment> environment);

    // Opens the per-user preferences store of the environment.
    static Task<std::shared_ptr<PreferencesStore>> openPreferences();
    // Starts reading the environment's language tables off the UI thread, so
    // that the bootstrap finds them read; returns at once.
    static void readAhead();
    // Runs the start-up steps in order; fails with the error of the step that
    // failed. A store the caller opened already is used instead of opening one.
    static Task<std::unique_ptr<AppDependencies>> bootstrap(AppSettings defaultSettings, QString systemTimezone,
                                                            std::shared_ptr<PreferencesStore> preferences = {});

    ~AppDependencies();
    AppDependencies(const AppDependencies &) = delete;
    AppDependencies &operator=(const AppDependencies &) = delete;

    // Removes the sync-environment listener; the services stay.
    void dispose();
    bool hasSyncEnvironmentListener() const { return listener_.isActive(); }

    WorkspaceRepository &repository() const { return *repository_; }
    LanguageService &language() const { return *language_; }
    DataSyncService &dataSync() const { return *dataSync_; }
    // The process-wide reminder service (none when a test replaced it).
    NotificationService *notifications() const { return notifications_; }
    MonthCalendarDecorationStore &decorations() const { return *decorations_; }
    // Hands the workspace's imported archive to the decoration store.
    ImportedArchiveHandOver &archive() const { return *archive_; }

    // The one decoration store of the process, made at first use.
    static MonthCalendarDecorationStore &productionDecorations();

    // Keeps the account service and its sync engine in step with the settings
    // (zone, language) and the decoration store with the opacity preference.
    void updateSyncEnvironment();
    // The memo's default text in the current language.
    QString defaultMemoText() const;

private:
    AppDependencies() = default;

    std::shared_ptr<PreferencesStore> preferences_;
    std::unique_ptr<LanguageService> language_;
    std::unique_ptr<WorkspaceRepository> repository_;
    std::unique_ptr<WorkspaceWatch> watch_;
    std::unique_ptr<ImportedArchiveHandOver> archive_;
    std::unique_ptr<AppPersonalDataStore> personalData_;
    DataSyncService *dataSync_ = nullptr;
    NotificationService *notifications_ = nullptr;
    MonthCalendarDecorationStore *decorations_ = nullptr;
    Subscription listener_;
};

} // namespace app
