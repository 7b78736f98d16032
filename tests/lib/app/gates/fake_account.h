/*
 * Lets a gate test set the account's state by hand. A test writes the engine's public fields and
 * calls changed(); the service listens to its engine and passes the notification on, so a gate
 * that watches only the service hears of both. signIn() and signOut() change the session and
 * notify by themselves.
 */
#pragma once

#include "shared/services/account/data_sync_service.h"
#include "shared/utils/json.h"

// An account engine whose state the test sets; every write is refused.
class FakeSyncEngine final : public CalendarSyncEngine {
public:
    std::optional<QString> user;
    QString phaseValue = QStringLiteral("IDLE");
    int conflicts = 0;
    bool baseline = false;

    // Writing a field notifies nobody. Set all the fields that belong together first, then call
    // this once, so that listeners don't see a half-made state.
    void changed() { notifyListeners(); }

    AccountSnapshot readSnapshot() const override { return snapshot_; }
    std::optional<QString> userId() const override { return user; }
    // The refusing methods contain no co_return or co_await, so they are plain functions: the
    // exception leaves the call itself, before a Task exists to carry it.
    Task<QString> saveEvent(std::optional<qint64>, QString, Json) override { throw CalendarSyncFailure("refused"); }
    Task<> saveOccurrence(QString, Json, qint64) override { throw CalendarSyncFailure("refused"); }
    Task<QString> saveFutureSeries(QString, bool, QStringList, qint64, QString, SharedJson, SharedJson, QString,
                                   SharedJson) override
    {
        throw CalendarSyncFailure("refused");
    }
    Task<QString> moveEvent(QString, QString, QString, qint64, Json, std::optional<QString>, SharedJson,
                            SharedJson) override
    {
        throw CalendarSyncFailure("refused");
    }
    Task<> deleteEvent(QString, qint64) override { throw CalendarSyncFailure("refused"); }
    Task<> setTodoCompletion(QString, QString, bool) override { throw CalendarSyncFailure("refused"); }
    void scheduleLocalChangeSync() override {}
    QString phase() const override { return phaseValue; }
    bool baselineReady() const override { return baseline; }
    qint64 activationCount() const override { return 0; }
    qint64 dataGeneration() const override { return 0; }
    int conflictCount() const override { return conflicts; }

private:
    // An empty object rather than a null pointer, so a reader can look into the snapshot before
    // anything was set.
    AccountSnapshot snapshot_ = std::make_shared<const Json>(Json::object());
};

// An account service whose session, engine and deletion notice the test sets.
class FakeAccountService final : public DataSyncService {
public:
    explicit FakeAccountService(ApiConfiguration configuration = ApiConfiguration(MirvoRegion::overseas,
                                                                                  MirvoBackend::production))
        : configuration_(std::move(configuration))
    {
        engineListener_ = engine_.listen([this] { notifyChanged(); });
    }

    FakeSyncEngine &fakeEngine() { return engine_; }

    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    // The const accessor has to hand out an engine that callers can change, hence the cast;
    // `engine_` itself is not declared const.
    CalendarSyncEngine &engine() const override { return const_cast<FakeSyncEngine &>(engine_); }
    Task<> initialize() override
    {
        ++initializeCalls;
        setInitialized();
        co_return;
    }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}

    // Signs in user `id` (the engine follows only when `engineFollows`).
    void signIn(const QString &id, bool engineFollows = true, const QString &phase = QStringLiteral("COMPLETED"))
    {
        session_ = std::make_shared<const DataSyncSession>(QStringLiteral("user%1@example.com").arg(id),
                                                           QStringLiteral("token"), QVariant(id));
        // Without engineFollows the engine keeps its former user and phase. This gives the moment
        // when the session has changed but the engine still serves the previous account, or
        // nobody.
        if (engineFollows) {
            engine_.user = id;
            engine_.phaseValue = phase;
        }
        notifyChanged();
    }
    // Only the session goes. The engine keeps its user, phase and conflict count, so a test that
    // signs in again must reset what it does not want to inherit.
    void signOut()
    {
        session_.reset();
        notifyChanged();
    }
    void publish(std::optional<AccountDeletionNotice> notice) { setAccountDeletionNotice(std::move(notice)); }

    int initializeCalls = 0;

private:
    ApiConfiguration configuration_;
    FakeSyncEngine engine_;
    // Declared after `engine_`, so it is destroyed before the engine it listens to.
    Subscription engineListener_;
    SessionPtr session_;
};
