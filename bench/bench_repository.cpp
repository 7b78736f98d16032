// The workspace repository with the benchmark workspace's 10,000 events (551
// series, one with 360 exceptions) on the SQLite preferences store: start-up load, one changed event,
// and 100 changes queued at once. UI-thread time (CPU time of the main thread)
// and the longest event-loop turn are reported apart from the
// end-to-end time; peak and current resident memory come from /proc/self/status.

#include "bench_ui_probe.h"
#include "bench_workspace_generator.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>

namespace {

using bench_ui::BusyProbe;
using bench_ui::procStatusKb;
using bench_ui::runTask;
using bench_ui::threadCpuMs;
using bench_workspace::kEvents;

QString workspaceText() { return bench_workspace::text(AppSettings::windowsDefaults()); }

// Counts writes that overlap and checks that they arrive in queue order.
class CountingStorage final : public StorageService {
public:
    explicit CountingStorage(std::shared_ptr<StorageService> inner) : inner_(std::move(inner)) {}
    Task<std::optional<QString>> read() override
    {
        auto reading = inner_->read();
        co_return co_await std::move(reading);
    }
    Task<> write(QString text) override
    {
        ++inFlight;
        // Raised before the inner write is awaited and lowered after it, so a second write that
        // starts meanwhile sees 2. A maximum of 1 means that no two writes overlapped.
        maxInFlight = std::max(maxInFlight, inFlight);
        ++writes;
        auto writing = inner_->write(std::move(text));
        co_await std::move(writing);
        --inFlight;
    }
    Task<> writeUtf8(QByteArray utf8) override
    {
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        ++writes;
        auto writing = inner_->writeUtf8(std::move(utf8));
        co_await std::move(writing);
        --inFlight;
    }
    int inFlight = 0;
    int maxInFlight = 0;
    // Counts text and UTF-8 writes alike and is not reset; a benchmark compares it with the value
    // it read beforehand.
    int writes = 0;

private:
    std::shared_ptr<StorageService> inner_;
};

// A SQLite store in a temporary directory, seeded with a workspace text, and a repository over it.
// Members are destroyed in reverse order, so the directory, declared first, goes last, after the
// repository and the stores have dropped their references.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<CountingStorage> storage;
    std::unique_ptr<WorkspaceRepository> repo;
    std::shared_ptr<PreferencesStore> store;

    explicit Fixture(const QString &text)
    {
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite3"));
        // The lambda captures nothing and takes its values as parameters, which live in the
        // coroutine frame across each co_await. The task has to finish here, because the store it
        // fills is used by the next statement.
        runTask([](QString p, QString t, std::shared_ptr<PreferencesStore> &out) -> Task<> {
            auto opening = SqlitePreferencesStore::open(p);
            out = co_await std::move(opening);
            auto seeding = out->set(PreferencesStorage::workspaceKey, t);
            co_await std::move(seeding);
        }(path, text, store));
        storage = std::make_shared<CountingStorage>(std::make_shared<PreferencesStorage>(store));
    }
    // Can be called again: each call loads a new repository from the same storage.
    void start()
    {
        repo = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        runTask(repo->initialize(QStringLiteral("Asia/Tokyo")));
    }
};

// Built once and shared by the timed benchmarks, so generating the text is paid for a single time.
const QString &sharedText()
{
    static const QString text = workspaceText();
    return text;
}

void BM_LoadAtStart(benchmark::State &state)
{
    Fixture fixture(sharedText());
    for (auto _ : state) {
        // The previous repository is destroyed before the clocks start; otherwise freeing its
        // events would count as loading.
        fixture.repo.reset();
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        fixture.start();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        // Overwritten on each pass, so the counter shows the last load and not an average.
        state.counters["ui_cpu_ms"] = threadCpuMs() - cpu0;
        // Guards the measurement: a load that ended with fewer events would look fast.
        if (fixture.repo->workspace().events().size() != std::size_t(kEvents)) {
            state.SkipWithError("the load did not give every stored event");
            return;
        }
    }
    state.counters["events"] = double(fixture.repo->workspace().events().size());
    // QString holds UTF-16, two bytes per unit, so 5 million units count as 10 MB in memory.
    state.counters["text_mb"] = double(sharedText().size()) * 2 / 1e6;
}
BENCHMARK(BM_LoadAtStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneChangeStored(benchmark::State &state)
{
    Fixture fixture(sharedText());
    fixture.start();
    int n = 0;
    double worstBlock = 0, worstBlockCpu = 0, uiCpu = 0, uiBusy = 0;
    for (auto _ : state) {
        // The step of 37 spreads the changes over the list: 20 passes touch the indexes 0, 37, 74
        // up to 703, each once.
        CalendarEvent changed = fixture.repo->events()[std::size_t(n * 37 % kEvents)];
        changed = changed.copyWith({.title = QStringLiteral("Changed %1").arg(n++)});
        BusyProbe probe;
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        // What saveEvent does before it returns its task runs right here and not in a turn of the
        // event loop, so the call is handed to the probe explicitly.
        auto save = probe.measureCall([&] { return fixture.repo->saveEvent(changed, changed.localRevision().value_or(1)); });
        runTask(std::move(save));
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        uiCpu += threadCpuMs() - cpu0;
        uiBusy += probe.totalMs();
        worstBlock = std::max(worstBlock, probe.worstMs());
        worstBlockCpu = std::max(worstBlockCpu, probe.worstCpuMs());
        probe.report("one change");
    }
    // CPU and busy time are averaged over the commits, while the two block counters below keep the
    // worst value of all passes.
    state.counters["ui_cpu_ms_per_commit"] = uiCpu / double(state.iterations());
    state.counters["ui_busy_ms_per_commit"] = uiBusy / double(state.iterations());
    state.counters["ui_worst_block_ms"] = worstBlock;
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
    state.counters["worker_runs"] = fixture.repo->backgroundNormalizations();
}
BENCHMARK(BM_OneChangeStored)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HundredQueuedChanges(benchmark::State &state)
{
    Fixture fixture(sharedText());
    fixture.start();
    double worstBlock = 0, worstBlockCpu = 0, uiCpu = 0, uiBusy = 0;
    int round = 0;
    for (auto _ : state) {
        // A copy, because the loop below keeps references to its elements while the saves change
        // the repository's own events.
        std::vector<CalendarEvent> events = fixture.repo->events();
        const int writesBefore = fixture.storage->writes;
        BusyProbe probe;
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        std::vector<int> completed;
        std::vector<Task<>> tasks;
        for (int i = 0; i < 100; ++i) {
            // The indexes run from 0 to 99 * 97 = 9603, below the 10,000 events, so the hundred
            // changes go to a hundred different events.
            const CalendarEvent &e = events[std::size_t(i * 97 % kEvents)];
            auto save = probe.measureCall([&] {
                return fixture.repo->saveEvent(e.copyWith({.title = QStringLiteral("Queued %1.%2").arg(round).arg(i)}));
            });
            // Awaits one save and then notes its index, so the vector records the order of
            // completion. It writes through a reference to a local vector, which is valid because
            // the pass waits for all hundred entries before it ends.
            tasks.push_back([](Task<> t, std::vector<int> &out, int index) -> Task<> {
                co_await std::move(t);
                out.push_back(index);
            }(std::move(save), completed, i));
        }
        // Taken before the event loop runs, so it holds only the cost of queueing the hundred
        // changes.
        const double enqueueMs = threadCpuMs() - cpu0;
        // The thread sleeps between events, so waiting adds to the wall time but hardly to the CPU
        // time.
        while (completed.size() < 100)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        uiCpu += threadCpuMs() - cpu0;
        uiBusy += probe.totalMs();
        worstBlock = std::max(worstBlock, probe.worstMs());
        worstBlockCpu = std::max(worstBlockCpu, probe.worstCpuMs());
        probe.report("100 queued changes");
        // Entry i must be i: completions in the order 0, 2, 1 fail at position 1.
        for (int i = 0; i < 100; ++i) {
            if (completed[std::size_t(i)] != i)
                state.SkipWithError("changes completed out of order");
        }
        // Exactly one write per change is expected; several changes merged into one write would
        // fail here too.
        if (fixture.storage->writes - writesBefore != 100)
            state.SkipWithError("not every change was stored");
        state.counters["enqueue_ui_ms"] = enqueueMs;
        ++round;
    }
    state.counters["ui_cpu_ms_per_100"] = uiCpu / double(state.iterations());
    state.counters["ui_busy_ms_per_100"] = uiBusy / double(state.iterations());
    state.counters["ui_worst_block_ms"] = worstBlock;
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
    state.counters["max_writes_in_flight"] = fixture.storage->maxInFlight;
}
BENCHMARK(BM_HundredQueuedChanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Resident memory of a started process holding the 10,000 events, and its peak
// during the load and one commit (the set-up's own peak is cleared first).
// Meaningful when run alone: --benchmark_filter=BM_Memory.
void BM_Memory(benchmark::State &state)
{
    for (auto _ : state) {
        // The text is a temporary and not sharedText(), whose static copy would stay in resident
        // memory and be counted.
        auto fixture = std::make_unique<Fixture>(workspaceText());
        // Gives the heap freed by the set-up back to the system, so that it does not inflate the
        // reading before the start.
        malloc_trim(0);
        const bool peakCleared = bench_ui::clearPeakRss();
        const double before = double(procStatusKb("VmRSS:")) / 1024;
        fixture->start();
        state.counters["rss_before_start_mb"] = before;
        state.counters["rss_after_start_mb"] = double(procStatusKb("VmRSS:")) / 1024;
        runTask(fixture->repo->saveEvent(fixture->repo->events().front().copyWith({.title = QStringLiteral("x")})));
        // Trimmed again before this reading, while the one after the start was not and may include
        // freed heap. The peak below is a high-water mark and is not lowered by trimming.
        malloc_trim(0);
        state.counters["rss_after_commit_mb"] = double(procStatusKb("VmRSS:")) / 1024;
        state.counters["peak_rss_mb"] = double(procStatusKb("VmHWM:")) / 1024;
        // With 0 the peak could not be cleared, and peak_rss_mb may then stem from the set-up.
        state.counters["peak_cleared"] = peakCleared ? 1 : 0;
    }
}
// No manual time here: the reported time includes building the fixture, and the counters are the
// result.
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) { return bench_ui::runOnPlainLoop(argc, argv); }
