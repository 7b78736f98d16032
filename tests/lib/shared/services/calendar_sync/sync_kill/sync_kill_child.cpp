// The child of the account engine's kill test: opens the SQLite preferences
// store at argv[1], binds an engine to the fake calendar service on
// 127.0.0.1:argv[2] (trusting the authority in the PEM file argv[3]), sends
// one pull to prove the link ("linked"), then runs plan argv[4] from commit
// argv[5] on, printing each commit's number once it completed ("stream":
// each step's number once its edit committed, "pushed" once its push ended;
// "point": the edit's number, then the push, which the test's fake holds).
// Runs until killed.

#include "sync_kill_plan.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/completion.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

Task<> runKillPlan(QString path, quint16 port, QString authority, QString plan, long long first)
{
    auto opening = SqlitePreferencesStore::open(path);
    std::shared_ptr<PreferencesStore> store = co_await std::move(opening);
    AccountCalendarSyncEngine engine(sync_kill::configurationFor(port), std::make_shared<CalendarSyncDiagnostics>(),
                                     store, AccountCalendarSyncEngine::Options{nullptr, sync_kill::tlsFor(authority)});
    auto activating = engine.activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), sync_kill::kToken,
                                      sync_kill::kUser);
    co_await std::move(activating);
    CalendarSyncEngine::RequestOptions pull;
    pull.body = shared_json::share(Json{{"contractVersion", 1}, {"mode", "FULL"}, {"limit", 1}});
    pull.allowNoEpoch = true;
    auto linking = engine.request(QStringLiteral("/sync/pull"), pull);
    co_await std::move(linking);
    std::printf("linked\n");
    std::fflush(stdout);
    const auto report = [](const char *line) {
        std::printf("%s\n", line);
        std::fflush(stdout);
    };
    if (plan == QLatin1String("stream")) {
        for (long long i = first;; ++i) {
            auto editing = sync_kill::applyStreamStep(engine, i);
            co_await std::move(editing);
            report(QByteArray::number(i).constData());
            auto pushing = AccountEngineSeam::push(engine);
            co_await std::move(pushing);
            report("pushed");
        }
    }
    if (plan == QLatin1String("point")) {
        auto editing = sync_kill::applyPointEdit(engine, first);
        co_await std::move(editing);
        report(QByteArray::number(first).constData());
        auto pushing = AccountEngineSeam::push(engine);
        co_await std::move(pushing);
        report("pushed");
        // Waits to be killed.
        co_await Completion<>().wait();
    }
    if (plan == QLatin1String("pull")) {
        auto pulling = AccountEngineSeam::pullWithCompensation(engine,
                                                               std::make_shared<AccountEngineSeam::PullRound>());
        co_await std::move(pulling);
        report("pulled");
        co_await Completion<>().wait();
    }
    if (plan != QLatin1String("commits"))
        throw std::runtime_error("unknown plan");
    for (long long i = first;; ++i) {
        auto commit = sync_kill::applyCommit(engine, i);
        co_await std::move(commit);
        std::printf("%lld\n", i);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 6)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const quint16 port = quint16(std::atoi(argv[2]));
    const QString authority = QString::fromLocal8Bit(argv[3]);
    const QString plan = QString::fromLocal8Bit(argv[4]);
    const long long first = std::atoll(argv[5]);
    QTimer::singleShot(0, [&] {
        runDetached(runKillPlan(path, port, authority, plan, first), [](const QString &error) {
            std::fprintf(stderr, "engine child failed: %s\n", qPrintable(error));
            std::exit(3);
        });
    });
    return app.exec();
}
