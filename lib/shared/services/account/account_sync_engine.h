#pragma once

#include "shared/services/calendar_sync/calendar_sync_activity.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/services/platform/api_configuration.h"
#include "shared/utils/async.h"

#include <functional>
#include <memory>
#include <optional>

class AccountCalendarSyncEngine;
class Workspace;

// What the account service drives of the account's calendar sync engine: its
// life (activation, rounds, the foreground, disposal), the sign-out checks and
// the guest import. The readers and the change notifications are those of
// `surface()`.
class AccountSyncEngine {
public:
    virtual ~AccountSyncEngine() = default;

    virtual CalendarSyncEngine &surface() = 0;
    virtual const ApiConfiguration &configuration() const = 0;

    virtual Task<> activate(QString language, QString displayTimeZone, QString token, QString userId) = 0;
    virtual Task<> synchronize() = 0;
    virtual Task<> requestManualSync() = 0;
    // "IDLE", "INITIALIZING", "SYNCING", "COMPLETED", "AUTH_REQUIRED", ... (the surface's phase).
    virtual QString phase() const = 0;
    // A round runs.
    virtual bool syncing() const = 0;
    // The text of the failure that ended the last round, and that failure.
    virtual std::optional<QString> message() const = 0;
    virtual std::optional<CalendarSyncFailure> lastFailure() const = 0;
    // Raised by every change of the engine's state.
    virtual qint64 stateVersion() const = 0;
    virtual void setForeground(bool foreground) = 0;
    // This device's id on the account's service; none before the engine has one.
    virtual std::optional<QString> deviceId() const = 0;
    virtual void setActivityCallback(std::function<void(const CalendarSyncActivity &)> callback) = 0;
    virtual void dispose() = 0;

    // Sign-out: the check that the account may be left (it holds the engine
    // until deactivate or cancelLogout), the release, and the removal of the
    // stored documents with `deleteAccounts`.
    virtual Task<> beginLogout() = 0;
    virtual void cancelLogout() = 0;
    virtual Task<> deactivate(bool deleteAccounts) = 0;
    // Removes one account's stored calendar data (resetting the engine when bound to it).
    virtual Task<> discardAccount(QString userId) = 0;

    // The guest import.
    virtual Task<> prepareGuestImport(Workspace workspace) = 0;
    virtual bool guestImportReady() const = 0;
    virtual Task<> beginGuestImportFinalization(QString dataEpoch, QString migrationId) = 0;
    virtual Task<> completeGuestImport(QString dataEpoch, QString migrationId) = 0;
    virtual void endGuestImportFinalization() = 0;
};

// The account service's engine over the synchronising engine.
class AccountCalendarEngineBinding : public AccountSyncEngine {
public:
    AccountCalendarEngineBinding(ApiConfiguration configuration, std::shared_ptr<AccountCalendarSyncEngine> engine);
    ~AccountCalendarEngineBinding() override;

    AccountCalendarSyncEngine &engine() const { return *engine_; }

    CalendarSyncEngine &surface() override;
    const ApiConfiguration &configuration() const override;
    Task<> activate(QString language, QString displayTimeZone, QString token, QString userId) override;
    Task<> synchronize() override;
    Task<> requestManualSync() override;
    QString phase() const override;
    bool syncing() const override;
    std::optional<QString> message() const override;
    std::optional<CalendarSyncFailure> lastFailure() const override;
    qint64 stateVersion() const override;
    void setForeground(bool foreground) override;
    std::optional<QString> deviceId() const override;
    void setActivityCallback(std::function<void(const CalendarSyncActivity &)> callback) override;
    void dispose() override;
    Task<> beginLogout() override;
    void cancelLogout() override;
    Task<> deactivate(bool deleteAccounts) override;
    Task<> discardAccount(QString userId) override;
    Task<> prepareGuestImport(Workspace workspace) override;
    bool guestImportReady() const override;
    Task<> beginGuestImportFinalization(QString dataEpoch, QString migrationId) override;
    Task<> completeGuestImport(QString dataEpoch, QString migrationId) override;
    void endGuestImportFinalization() override;

private:
    ApiConfiguration configuration_;
    std::shared_ptr<AccountCalendarSyncEngine> engine_;
};
