#pragma once

// What the tests of the sync log and the failure reports share: an activated
// engine against the fake calendar service, its diagnostics log, and a
// failure reporter whose queue file lies in a folder of the test's own, all
// on one fake clock.

#include "account_engine_fixture.h"
#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"
#include "shared/services/calendar_sync/sync_failure_reporter.h"

#include <QFile>

namespace sync_report_testing {

using account_sync_testing::kToken;
using account_sync_testing::kUser;
using testing_support::await;

inline const QString kReports = SyncFailureReporter::uploadPath;
inline const Json kAppFacts = {{"hasGuestData", false}, {"guestImportPending", false}};

// The arguments of one capture, as the account service passes them.
struct Report {
    bool manual = false;
    std::optional<QString> errorCode = QStringLiteral("SYNC_FAILED");
    QString message = QStringLiteral("Calendar request failed (HTTP 503).");
    Json fieldErrors = Json::array();
    QString source = QStringLiteral("SYNC_STATUS");
    QString stage = QStringLiteral("SYNC");
    Json appFacts = kAppFacts;
};

class SyncReportTest : public ::testing::Test {
protected:
    FakeClock clock;
    fakes::FakeCalendarService service{clock};
    std::shared_ptr<account_sync_testing::HoldingStore> store = std::make_shared<account_sync_testing::HoldingStore>();
    std::shared_ptr<CalendarSyncDiagnostics> diagnostics =
        std::make_shared<CalendarSyncDiagnostics>(CalendarSyncDiagnostics::Capture{}, clock);
    std::unique_ptr<AccountCalendarSyncEngine> engine;
    QString cacheFolder = testing_support::tempDir();
    std::shared_ptr<PlatformSyncDiagnosticPersistence> persistence =
        std::make_shared<PlatformSyncDiagnosticPersistence>(QStringLiteral("overseas"), cacheFolder);
    std::unique_ptr<SyncFailureReporter> reporter;

    void SetUp() override
    {
        service.model.addUser(kUser, kToken);
        engine = std::make_unique<AccountCalendarSyncEngine>(
            service.configuration(), diagnostics, store,
            AccountCalendarSyncEngine::Options{&clock, service.clientTls()});
        await(engine->activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), kToken, kUser));
        makeReporter();
    }

    // A new reporter (a restart of the application) over the same queue file.
    void makeReporter()
    {
        reporter.reset();
        reporter = std::make_unique<SyncFailureReporter>(service.configuration(), persistence,
                                                         SyncFailureReporter::Options{&clock, service.clientTls()});
        reporter->bind(kUser, kToken);
    }

    Task<> commit(std::function<void(Json &)> change)
    {
        return AccountEngineSeam::commit(
            *engine, [change = std::move(change)](Json &doc, const CalendarCommitContext &) { change(doc); });
    }

    // One exchange through the engine's request layer; the failure it ended with, if any.
    std::optional<CalendarSyncFailure> exchange(const QString &path, Json body = Json::object())
    {
        CalendarSyncEngine::RequestOptions options;
        options.body = shared_json::share(std::move(body));
        options.allowNoEpoch = true;
        try {
            await(engine->request(path, options));
        } catch (const CalendarSyncFailure &failure) {
            return failure;
        }
        return std::nullopt;
    }

    // Files a report with the engine's diagnostics document of now.
    std::optional<QString> capture(const Report &report = Report())
    {
        return await(reporter->capture(report.appFacts, report.errorCode, report.message, report.fieldErrors,
                                       report.manual, engine->getSyncDiagnostics(), report.source, report.stage));
    }

    int uploads() const { return service.requestCount(kReports); }
    // Runs the event loop until no capture or upload is under way.
    void settle()
    {
        ASSERT_TRUE(fakes::waitUntil([&] { return reporter->idle(); }))
            << service.server.describeConnections().toStdString();
    }
    // Lets the upload timer fire and the upload it starts end.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        settle();
    }
    QByteArray queueFile() const
    {
        QFile file(persistence->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace sync_report_testing
