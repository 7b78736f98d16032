// Cold start of the program to its first painted month, with an empty
// workspace and with the 10,000-event benchmark workspace laid around today
// (so that the month it opens on is a busy one), beside the floor: a bare Qt
// window opened the same way (bin/host_window_floor). Every run is a new
// process with its own per-user folders. The iteration time is the wall time
// from starting the process to the line it prints once that frame is painted
// (MIRVO_STARTUP_REPORT for the program); the counters give the time since the
// kernel started it (to the kernel's tick), the CPU time of all its threads
// up to the line (it stretches less than wall time on a busy machine), its
// resident memory then, the
// occurrences the painted month holds, and the time over the floor's median.
// Ten runs per case; the median is the figure that counts. The 10,000-event
// case fails when the painted month holds fewer occurrences than the
// workspace placed in its grid. Goals: under 200 ms empty (under 2.5 times
// the floor), under 350 ms with 10,000 events, under 120 MB with them.
//
// The platform is QT_QPA_PLATFORM's (offscreen when unset); under a real X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb bin/bench_startup

#include "bench_cold_start.h"
#include "bench_workspace_generator.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <vector>

namespace {

using bench_cold_start::binary;

// The month the program opens on (today's), and the workspace around it: the
// 24 months from a year before.
CivilDate thisMonth()
{
    const QDate today = QDate::currentDate();
    return CivilDate{today.year(), today.month(), 1};
}

const bench_workspace::Generated &aroundToday()
{
    static const bench_workspace::Generated generated = bench_workspace::generate(thisMonth().addMonths(-12));
    return generated;
}

// A per-user data folder whose preferences store already holds the workspace.
std::unique_ptr<QTemporaryDir> prepareHome(bool events)
{
    auto home = std::make_unique<QTemporaryDir>();
    if (!events)
        return home;
    const QString folder = QDir(home->path()).filePath(QStringLiteral("data/new_mirvo_calendar"));
    QDir().mkpath(folder);
    const QString text = bench_workspace::text(aroundToday().events, AppSettings::windowsDefaults());
    auto write = [](QString path, QString text) -> QCoro::Task<> {
        auto opening = SqlitePreferencesStore::open(path);
        std::unique_ptr<SqlitePreferencesStore> store = co_await std::move(opening);
        auto writing = store->set(PreferencesStorage::workspaceKey, text);
        co_await std::move(writing);
    };
    QCoro::waitFor(write(QDir(folder).filePath(SqlitePreferencesStore::defaultFileName), text));
    return home;
}

using bench_cold_start::Run;

Run startOnce(const QString &program, const QStringList &arguments, const QString &home, const QByteArray &prefix)
{
    return bench_cold_start::startOnce(program, arguments, home, "MIRVO_STARTUP_REPORT", prefix);
}

// The floor's times of this process, for the ratio.
std::vector<double> &floorTimes()
{
    static std::vector<double> times;
    return times;
}

double floorMedian()
{
    std::vector<double> times = floorTimes();
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_BareWindowFloor(benchmark::State &state)
{
    QTemporaryDir home;
    for (auto _ : state) {
        const Run run = startOnce(binary("host_window_floor"), {}, home.path(), "floor-frame ");
        if (!run.failure.isEmpty()) {
            state.SkipWithError(run.failure.constData());
            return;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        floorTimes().push_back(run.wallMs);
        state.counters["rss_mb"] = run.fields.value("rss-mb");
        state.counters["cpu_ms"] = run.fields.value("cpu-ms");
    }
}

void BM_ColdStartToMonth(benchmark::State &state)
{
    const bool events = state.range(0) != 0;
    // One prepared folder per case, shared by its repetitions.
    static std::map<bool, std::unique_ptr<QTemporaryDir>> homes;
    auto &home = homes[events];
    if (!home)
        home = prepareHome(events);
    for (auto _ : state) {
        const Run run = startOnce(binary("new_mirvo_calendar"), {}, home->path(), "startup-ms ");
        if (!run.failure.isEmpty()) {
            state.SkipWithError(run.failure.constData());
            return;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        const double occurrences = run.fields.value("month-events");
        if (events) {
            const qint64 first = qint64(run.fields.value("grid-first"));
            const qint64 days = qint64(run.fields.value("grid-days"));
            const CivilDate from = CivilDate::fromDayNumber(first);
            if (days < 28 || from.addDays(14) < thisMonth() || thisMonth() < from ||
                !bench_workspace::checkOccurrences(state, qint64(occurrences),
                                                   aroundToday().occurrencesIn(from, from.addDays(days)),
                                                   bench_workspace::kMinimumPerMonth, "the painted month")) {
                if (!state.error_occurred())
                    state.SkipWithError("the painted month is not this month");
                return;
            }
        }
        state.counters["kernel_ms"] = run.fields.value("");
        state.counters["cpu_ms"] = run.fields.value("cpu-ms");
        state.counters["rss_mb"] = run.fields.value("rss-mb");
        state.counters["month_occurrences"] = occurrences;
        state.counters["load_ms"] = run.fields.value("load-ms");
        if (const double floor = floorMedian(); floor > 0)
            state.counters["x_floor"] = run.wallMs / floor;
    }
}

} // namespace

BENCHMARK(BM_BareWindowFloor)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_ColdStartToMonth)
    ->ArgName("events")
    ->Arg(0)
    ->Arg(bench_workspace::kEvents)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
