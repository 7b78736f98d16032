// Cold start of the program to the first painted home view, with an empty
// workspace and with 10,000 events. Every run is a new process with its own
// per-user folders; the program reports, at the first paint of the home view,
// the milliseconds since the kernel started it (MIRVO_STARTUP_REPORT) and quits.
// That figure is the iteration time (tick resolution of the kernel's process
// start time, 10 ms at 100 Hz); the wall time from spawn to exit is reported beside it.
// Ten runs per case; the median aggregate is the figure that counts.

#include "bench_workspace_generator.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

QString programPath() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("new_mirvo_calendar")); }

// A per-user data folder whose preferences store already holds the workspace.
std::unique_ptr<QTemporaryDir> prepareHome(int events)
{
    auto home = std::make_unique<QTemporaryDir>();
    const QString folder = QDir(home->path()).filePath(QStringLiteral("data/new_mirvo_calendar"));
    QDir().mkpath(folder);
    const QString text = bench_workspace::text(events, AppSettings::windowsDefaults());
    auto write = [](QString path, QString text) -> QCoro::Task<> {
        auto opening = SqlitePreferencesStore::open(path);
        std::unique_ptr<SqlitePreferencesStore> store = co_await std::move(opening);
        auto writing = store->set(PreferencesStorage::workspaceKey, text);
        co_await std::move(writing);
    };
    QCoro::waitFor(write(QDir(folder).filePath(SqlitePreferencesStore::defaultFileName), text));
    return home;
}

void BM_ColdStartToHome(benchmark::State &state)
{
    const int events = int(state.range(0));
    // One prepared folder per case, shared by its repetitions.
    static std::map<int, std::unique_ptr<QTemporaryDir>> homes;
    auto &home = homes[events];
    if (!home)
        home = prepareHome(events);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home->path()).filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home->path()).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home->path());
    env.insert(QStringLiteral("MIRVO_STARTUP_REPORT"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    double wallTotal = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer wall;
        wall.start();
        process.start(programPath(), {});
        if (!process.waitForFinished(30000)) {
            process.kill();
            state.SkipWithError("the program did not reach its home view");
            return;
        }
        wallTotal += double(wall.nsecsElapsed()) / 1e6;
        const QByteArray out = process.readAllStandardOutput();
        const qsizetype at = out.indexOf("startup-ms ");
        if (at < 0) {
            state.SkipWithError(("no start-up report: " + process.readAllStandardError().right(300)).constData());
            return;
        }
        const double ms = out.mid(at + 11).split('\n').first().toDouble();
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["wall_ms"] = benchmark::Counter(wallTotal, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_ColdStartToHome)
    ->ArgName("events")
    ->Arg(0)
    ->Arg(bench_workspace::kEvents)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
