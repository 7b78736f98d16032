/*
 * Forwards the account service's calls to one synchronising calendar engine, so that the service
 * can work against the abstract interface alone. The asynchronous calls move their arguments on,
 * finish when the engine's own task finishes and let its exceptions through to the caller. Nothing
 * of the engine's state is copied here: each reader asks the engine anew. The configuration is the
 * only value the binding holds itself.
 */
#include "shared/services/account/account_sync_engine.h"

#include "shared/models/workspace.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

// The engine must not be null, because every forwarding method dereferences it without a check. It
// is shared, so it lives at least as long as this binding.
AccountCalendarEngineBinding::AccountCalendarEngineBinding(ApiConfiguration configuration,
                                                           std::shared_ptr<AccountCalendarSyncEngine> engine)
    : configuration_(std::move(configuration)), engine_(std::move(engine))
{
}

AccountCalendarEngineBinding::~AccountCalendarEngineBinding() = default;

// The reference is to the engine itself, so it must not be used after the last owner has let the
// engine go.
CalendarSyncEngine &AccountCalendarEngineBinding::surface() { return *engine_; }

const ApiConfiguration &AccountCalendarEngineBinding::configuration() const { return configuration_; }

Task<> AccountCalendarEngineBinding::activate(QString language, QString displayTimeZone, QString token,
                                              QString userId)
{
    auto activating = engine_->activate(std::move(language), std::move(displayTimeZone), std::move(token),
                                        std::move(userId));
    co_await std::move(activating);
}

Task<> AccountCalendarEngineBinding::synchronize()
{
    auto syncing = engine_->synchronize();
    co_await std::move(syncing);
}

Task<> AccountCalendarEngineBinding::requestManualSync()
{
    auto syncing = engine_->requestManualSync();
    co_await std::move(syncing);
}

QString AccountCalendarEngineBinding::phase() const { return engine_->phase(); }

bool AccountCalendarEngineBinding::syncing() const { return engine_->syncing(); }

std::optional<QString> AccountCalendarEngineBinding::message() const { return engine_->message(); }

std::optional<CalendarSyncFailure> AccountCalendarEngineBinding::lastFailure() const { return engine_->lastFailure(); }

// The service's state version is the engine's data generation under another name.
qint64 AccountCalendarEngineBinding::stateVersion() const { return engine_->dataGeneration(); }

void AccountCalendarEngineBinding::setForeground(bool foreground) { engine_->setForeground(foreground); }

std::optional<QString> AccountCalendarEngineBinding::deviceId() const { return engine_->deviceId(); }

void AccountCalendarEngineBinding::setActivityCallback(std::function<void(const CalendarSyncActivity &)> callback)
{
    engine_->setActivityCallback(std::move(callback));
}

// Ends the shared engine itself, not just this binding, so other holders of the pointer are
// affected too. The binding keeps no flag of it and goes on forwarding later calls.
void AccountCalendarEngineBinding::dispose() { engine_->dispose(); }

Task<> AccountCalendarEngineBinding::beginLogout()
{
    auto checking = engine_->beginLogout();
    co_await std::move(checking);
}

// A plain call, not a task, so it can also be made from a catch handler, where `co_await` is not
// allowed.
void AccountCalendarEngineBinding::cancelLogout() { engine_->cancelLogout(); }

// `deleteAccounts` decides about stored documents and is passed on unchanged; no confirmation or
// check is added here.
Task<> AccountCalendarEngineBinding::deactivate(bool deleteAccounts)
{
    auto deactivating = engine_->deactivate(deleteAccounts);
    co_await std::move(deactivating);
}

Task<> AccountCalendarEngineBinding::discardAccount(QString userId)
{
    auto discarding = engine_->discardAccount(std::move(userId));
    co_await std::move(discarding);
}

Task<> AccountCalendarEngineBinding::prepareGuestImport(Workspace workspace)
{
    auto preparing = engine_->prepareGuestImport(std::move(workspace));
    co_await std::move(preparing);
}

bool AccountCalendarEngineBinding::guestImportReady() const { return engine_->guestImportReady(); }

Task<> AccountCalendarEngineBinding::beginGuestImportFinalization(QString dataEpoch, QString migrationId)
{
    auto beginning = engine_->beginGuestImportFinalization(std::move(dataEpoch), std::move(migrationId));
    co_await std::move(beginning);
}

Task<> AccountCalendarEngineBinding::completeGuestImport(QString dataEpoch, QString migrationId)
{
    auto completing = engine_->completeGuestImport(std::move(dataEpoch), std::move(migrationId));
    co_await std::move(completing);
}

// Not a task either, unlike the two steps before it, so the finalization can be ended while an
// exception is being handled.
void AccountCalendarEngineBinding::endGuestImportFinalization() { engine_->endGuestImportFinalization(); }
