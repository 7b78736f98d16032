#pragma once

#include "shared/services/account/data_sync_service.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/utils/json.h"

#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

namespace testing_support {

// The account engine of user 7 over a document the test sets: its baseline is
// ready and it takes every write (a save answers its id). Tests override what
// they record or count.
class AcceptingEngine : public CalendarSyncEngine {
public:
    explicit AcceptingEngine(Json document = Json{{"userId", nullptr}, {"records", Json::object()}})
        : snapshot_(std::make_shared<const Json>(std::move(document)))
    {
    }
    void setDocument(Json document)
    {
        snapshot_ = std::make_shared<const Json>(std::move(document));
        notifyListeners();
    }

    AccountSnapshot readSnapshot() const override { return snapshot_; }
    std::optional<QString> userId() const override { return QStringLiteral("7"); }
    Task<QString> saveEvent(std::optional<qint64>, QString id, Json) override { co_return id; }
    Task<> saveOccurrence(QString, Json, qint64) override { co_return; }
    Task<QString> saveFutureSeries(QString id, bool, QStringList, qint64, QString, SharedJson, SharedJson, QString,
                                   SharedJson) override
    {
        co_return id;
    }
    Task<QString> moveEvent(QString id, QString, QString, qint64, Json, std::optional<QString>, SharedJson,
                            SharedJson) override
    {
        co_return id;
    }
    Task<> deleteEvent(QString, qint64) override { co_return; }
    Task<> setTodoCompletion(QString, QString, bool) override { co_return; }
    void scheduleLocalChangeSync() override {}
    QString phase() const override { return QStringLiteral("COMPLETED"); }
    bool baselineReady() const override { return true; }
    qint64 activationCount() const override { return 1; }
    qint64 dataGeneration() const override { return 1; }
    int conflictCount() const override { return 0; }

private:
    AccountSnapshot snapshot_;
};

// The same engine recording the input of every event save.
class SaveRecordingEngine final : public AcceptingEngine {
public:
    using AcceptingEngine::AcceptingEngine;
    Task<QString> saveEvent(std::optional<qint64>, QString id, Json input) override
    {
        saved.push_back(input);
        co_return id;
    }

    std::vector<Json> saved;
};

// An account service over a test's engine, without a session until the test signs in.
template <class Engine>
class AccountOver : public DataSyncService {
public:
    template <class... Args>
    explicit AccountOver(Args &&...args) : engine_(std::forward<Args>(args)...)
    {
    }
    SessionPtr session() const override { return session_; }
    const ApiConfiguration &configuration() const override { return configuration_; }
    CalendarSyncEngine &engine() const override { return const_cast<Engine &>(engine_); }
    Task<> initialize() override { co_return; }
    void attachPersonalData(AppPersonalDataStore *) override {}
    void setForeground(bool) override {}
    SyncActivityIndicator *syncActivity() override { return indicator; }

    // What syncActivity answers; none unless the test sets one.
    SyncActivityIndicator *indicator = nullptr;

    void signIn(const QVariant &id = QStringLiteral("7"))
    {
        session_ = std::make_shared<const DataSyncSession>(QStringLiteral("me@example.com"), QStringLiteral("tok"), id);
        notifyChanged();
    }
    void signOut()
    {
        session_.reset();
        notifyChanged();
    }
    Engine &fake() { return engine_; }

private:
    ApiConfiguration configuration_{MirvoRegion::overseas, MirvoBackend::production};
    Engine engine_;
    SessionPtr session_;
};

} // namespace testing_support
