// Cold start of the host program to its main window's first frame on the
// screen, for a new user (empty per-user folders, so an empty workspace),
// beside a bare Qt window of the same size, the floor, with and without shared
// OpenGL contexts. Every run is a new process. The iteration time is the wall
// time from starting it to the line it prints at that frame
// (MIRVO_HOST_FRAME_REPORT for the host); the counters split the host's:
// reaching main (exec, linking, static set-up), constructing the application,
// loading the application module, its entry point (the bootstrap up to the
// splash) and the rest to the frame on the screen. Ten runs per case; the
// median counts. The platform is QT_QPA_PLATFORM's (offscreen when unset);
// under a real X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb bin/bench_host_window

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Run {
    double wallMs = 0;
    QMap<QByteArray, double> fields;
    QByteArray failure;
};

// Starts `program` in fresh per-user folders and reads its report line.
Run startOnce(const QString &program, const QStringList &arguments, const QByteArray &prefix)
{
    Run run;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home.path()).filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("MIRVO_HOST_FRAME_REPORT"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer wall;
    wall.start();
    process.start(program, arguments);
    QByteArray out;
    qsizetype at = -1;
    while (at < 0 || out.indexOf('\n', at) < 0) {
        if (!process.waitForReadyRead(30000)) {
            process.kill();
            process.waitForFinished();
            run.failure = "no report line: " + process.readAllStandardError().right(300);
            return run;
        }
        out += process.readAllStandardOutput();
        at = out.indexOf(prefix);
    }
    run.wallMs = double(wall.nsecsElapsed()) / 1e6;
    const QByteArray line = out.mid(at + prefix.size(), out.indexOf('\n', at) - at - prefix.size());
    for (const QByteArray &field : line.split(' ')) {
        const qsizetype eq = field.indexOf('=');
        if (eq > 0)
            run.fields[field.left(eq)] = field.mid(eq + 1).toDouble();
    }
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        run.failure = "did not exit with 0 after its report";
    return run;
}

QString binary(const char *name) { return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(name)); }

void BM_HostFirstFrame(benchmark::State &state)
{
    QMap<QByteArray, double> sums;
    for (auto _ : state) {
        const Run run = startOnce(binary("new_mirvo_calendar"), {}, "host-frame ");
        if (!run.failure.isEmpty()) {
            state.SkipWithError(run.failure.constData());
            return;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        sums["to_main_ms"] += run.wallMs - run.fields.value("total");
        for (const char *phase : {"qt", "module", "bootstrap", "frame"})
            sums[QByteArray(phase) + "_ms"] += run.fields.value(phase);
    }
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        state.counters[it.key().toStdString()] = benchmark::Counter(it.value(), benchmark::Counter::kAvgIterations);
}

void BM_BareWindowFloor(benchmark::State &state)
{
    const bool sharedGl = state.range(0) != 0;
    double qt = 0, toMain = 0;
    for (auto _ : state) {
        const Run run = startOnce(binary("host_window_floor"),
                                  sharedGl ? QStringList{QStringLiteral("--share-gl")} : QStringList{}, "floor-frame ");
        if (!run.failure.isEmpty()) {
            state.SkipWithError(run.failure.constData());
            return;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        qt += run.fields.value("qt");
        toMain += run.wallMs - run.fields.value("total");
    }
    state.counters["qt_ms"] = benchmark::Counter(qt, benchmark::Counter::kAvgIterations);
    state.counters["to_main_ms"] = benchmark::Counter(toMain, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_HostFirstFrame)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_BareWindowFloor)
    ->ArgName("shared_gl")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
