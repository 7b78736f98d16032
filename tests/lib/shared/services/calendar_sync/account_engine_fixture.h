/*
 * Gives the engine tests a store kept in memory, an engine over it and builders for small records.
 * The fixture's constructor builds the engine but does not activate it. A test activates it,
 * changes the document with commit or install, and reads the views from the engine or the saved
 * text with stored.
 */
#pragma once

// What the account engine's tests share: a preferences store whose writes a
// test can hold, and an engine over it on a fake clock.

#include "fakes/fake_calendar_service.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/completion.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace account_sync_testing {

// A store in memory whose writes wait, while `hold` is set, until the test releases them.
class HoldingStore final : public PreferencesStore {
public:
    Task<std::optional<QString>> get(QString key) override
    {
        ++reads;
        auto it = values.find(key);
        co_return it == values.end() ? std::nullopt : std::optional<QString>(*it);
    }
    // The hold comes before the failure check, so a test can hold a write, set writeFailure and
    // then release it to see it fail. Until then the old value stays readable. A failed write
    // changes no value and is not counted in writes.
    Task<> set(QString key, QString value) override
    {
        if (hold) {
            ++heldWrites;
            auto waiting = release_.wait();
            co_await std::move(waiting);
        }
        if (!writeFailure.isEmpty())
            throw PreferencesStoreError(writeFailure);
        values.insert(key, value);
        ++writes;
    }
    Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    Task<QStringList> keys() override
    {
        QStringList out = values.keys();
        // QHash has no fixed order; sorting makes the answer the same on each run.
        out.sort();
        co_return out;
    }
    // Lets every held write go on; later writes are held again while `hold` stays set.
    void releaseWrites()
    {
        // The new Completion is in place before the old one completes. A write that is started by
        // a resumed one therefore waits on the new one and does not slip through the old.
        Completion<> open = release_;
        release_ = Completion<>();
        open.complete();
    }

    QHash<QString, QString> values;
    bool hold = false;
    // Empty means that writes succeed; other text becomes the message of the error thrown.
    QString writeFailure;
    int writes = 0;
    int reads = 0;
    // Counts the writes that had to wait, and does not go down when they are released.
    int heldWrites = 0;

private:
    Completion<> release_;
};

inline const QString kUser = QStringLiteral("1001");
inline const QString kToken = QStringLiteral("token-1001");
inline const QString kAccountKey = QStringLiteral("mirvo.calendar.account.v1.1001");

struct EngineFixture {
    // The engine keeps a pointer to this clock. Members are destroyed in reverse order, so the
    // engine, declared last, goes before the clock, the store and the diagnostics. The fixture
    // must not be moved while its engine lives.
    FakeClock clock;
    std::shared_ptr<HoldingStore> store = std::make_shared<HoldingStore>();
    std::shared_ptr<CalendarSyncDiagnostics> diagnostics = std::make_shared<CalendarSyncDiagnostics>(
        CalendarSyncDiagnostics::Capture{}, clock);
    std::unique_ptr<AccountCalendarSyncEngine> engine;

    explicit EngineFixture(ApiConfiguration configuration = ApiConfiguration(MirvoRegion::overseas,
                                                                             MirvoBackend::production),
                           std::optional<QSslConfiguration> tls = std::nullopt)
    {
        engine = std::make_unique<AccountCalendarSyncEngine>(std::move(configuration), diagnostics, store,
                                                             AccountCalendarSyncEngine::Options{&clock, tls});
    }
    void activate(const QString &user = kUser, const QString &token = kToken)
    {
        testing_support::await(engine->activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), token, user));
    }
    // One commit through the chain.
    Task<> commit(std::function<void(Json &)> change, bool local = false)
    {
        return AccountEngineSeam::commit(
            *engine, [change = std::move(change)](Json &doc, const CalendarCommitContext &) { change(doc); },
            {.localMutation = local});
    }
    // Writes a prepared document's fields over the activated one, keeping its
    // device and user, and leaves no queued work.
    void install(const Json &fixture)
    {
        // Fields that the fixture does not name keep their activated values. The queues are erased
        // first, so queued work is there afterwards just when the fixture brings its own.
        testing_support::await(commit([fixture](Json &doc) {
            doc.erase("pendingCommands");
            doc.erase("todoIntents");
            for (auto it = fixture.begin(); it != fixture.end(); ++it)
                if (it.key() != "deviceId" && it.key() != "userId")
                    doc[it.key()] = it.value();
        }));
    }
    Json stored(const QString &key = kAccountKey) const { return json::parse(store->values.value(key)); }
};

// An event record as the service's copy would be.
inline Json eventRecord(const QString &id, const QString &calendarId, Json extra = Json::object())
{
    Json server = {{"eventId", id.toStdString()},
                   {"calendarId", calendarId.toStdString()},
                   {"title", "Event " + id.toStdString()},
                   {"start", {{"instant", "2026-01-05T01:00:00.000Z"}, {"timeZone", "Asia/Tokyo"}}},
                   {"end", {{"instant", "2026-01-05T02:00:00.000Z"}, {"timeZone", "Asia/Tokyo"}}},
                   {"version", 1}};
    // Replaces whole top-level fields and merges nothing: an extra "start" has to bring both its
    // instant and its time zone.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        server[it.key()] = it.value();
    return {{"id", id.toStdString()}, {"type", "EVENT"}, {"server", std::move(server)}, {"revision", 1}};
}

inline Json calendarRecord(const QString &id, Json server = Json::object())
{
    return {{"id", id.toStdString()}, {"type", "CALENDAR"}, {"server", std::move(server)}, {"revision", 1}};
}

} // namespace account_sync_testing
