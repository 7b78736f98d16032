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

#include "bench_cold_start.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using bench_cold_start::binary;
using bench_cold_start::Run;

// Starts `program` in fresh per-user folders and reads its report line.
Run startOnce(const QString &program, const QStringList &arguments, const QByteArray &prefix)
{
    QTemporaryDir home;
    return bench_cold_start::startOnce(program, arguments, home.path(), "MIRVO_HOST_FRAME_REPORT", prefix);
}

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
