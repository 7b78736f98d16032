// The account engine over a document of 10,000 events (1,000 of them weekly
// series with exceptions) on the SQLite preferences store: activation, one
// local commit, 20 commits queued at once, and the reads that views repeat.
// UI-thread time and the longest event-loop turn are reported apart from the
// end-to-end time; resident memory comes from /proc/self/status.

#include "bench_ui_probe.h"
#include "bench_workspace_generator.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/json.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

using bench_ui::BusyProbe;
using bench_ui::procStatusKb;
using bench_ui::runTask;
using bench_ui::threadCpuMs;
using bench_workspace::kEvents;

const QString kBenchUser = QStringLiteral("4242");
const QString kBenchToken = QStringLiteral("bench-token");
const QString kCalendarId = QStringLiteral("6F1D2A3B-4C5D-4E6F-8A7B-9C0D1E2F3A4B");

// The account document of a heavy user: one calendar and 10,000 events, each
// with its server copy as the service sends it.
QString accountText()
{
    Json records = Json::object();
    records[kCalendarId.toStdString()] = {
        {"id", kCalendarId.toStdString()},
        {"type", "CALENDAR"},
        {"server", {{"calendarId", kCalendarId.toStdString()}, {"name", "Work"}, {"color", "#3366CC"},
                    {"sortOrder", 0}, {"version", 3}, {"accessSeq", 1}, {"effectiveRole", "OWNER"},
                    {"status", "ACTIVE"}, {"owner", {{"userId", kBenchUser.toStdString()}}}}},
        {"revision", 1}};
    for (int i = 0; i < kEvents; ++i) {
        const CalendarEvent event = bench_workspace::event(i);
        Json server = CalendarEventCodec::toInput(event, QStringLiteral("Asia/Tokyo"), kCalendarId);
        server["eventId"] = event.id().toStdString();
        server["version"] = 1 + i % 4;
        server["accessSeq"] = 1;
        server["effectiveRole"] = "OWNER";
        server["status"] = "ACTIVE";
        server["owner"] = {{"userId", kBenchUser.toStdString()}};
        server["todo"] = {{"revision", 0}, {"marks", Json::array()}};
        records[event.id().toStdString()] = {{"id", event.id().toStdString()},
                                             {"type", "EVENT"},
                                             {"server", std::move(server)},
                                             {"revision", 1},
                                             {"serverVersion", 1 + i % 4}};
    }
    Json document = {{"version", 1},
                     {"userId", kBenchUser.toStdString()},
                     {"deviceId", "0E6A1C52-8C8A-4D35-9F0B-1D2E3F4A5B6C"},
                     {"records", std::move(records)},
                     {"outbox", Json::object()},
                     {"hidden", Json::array()},
                     {"baselineReady", true},
                     {"scope", {{"type", "ALL"}, {"displayTimeZone", "Asia/Tokyo"}, {"revision", 1}}},
                     {"dataEpoch", "EPOCH-1"},
                     {"cursor", "CUR|EPOCH-1|10001"}};
    return json::dumpString(document);
}

const QString &sharedAccountText()
{
    static const QString text = accountText();
    return text;
}

struct SyncFixture {
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> store;
    std::unique_ptr<AccountCalendarSyncEngine> engine;
    ApiConfiguration configuration{MirvoRegion::overseas, MirvoBackend::production};

    SyncFixture()
    {
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite3"));
        const QString key = configuration.storageKey(AccountCalendarSyncEngine::accountKeyPrefix + kBenchUser);
        runTask([](QString p, QString k, QString t, std::shared_ptr<PreferencesStore> &out) -> Task<> {
            auto opening = SqlitePreferencesStore::open(p);
            out = co_await std::move(opening);
            auto seeding = out->set(k, t);
            co_await std::move(seeding);
        }(path, key, sharedAccountText(), store));
    }
    void start()
    {
        engine = std::make_unique<AccountCalendarSyncEngine>(configuration, std::make_shared<CalendarSyncDiagnostics>(),
                                                             store);
        runTask(engine->activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), kBenchToken, kBenchUser));
    }
    // The document holds what the benchmark claims to measure.
    bool checked(benchmark::State &state) const
    {
        const Json *records = json::find(*engine->readSnapshot(), "records");
        if (!records || int(records->size()) != kEvents + 1 || engine->calendars().size() != 1) {
            state.SkipWithError("the account document does not hold 10,000 events");
            return false;
        }
        return true;
    }
};

// One user's edit: a draft on one event, committed as a local mutation.
Task<> editOne(AccountCalendarSyncEngine &engine, int n)
{
    const std::string id = bench_workspace::event(n * 37 % kEvents).id().toStdString();
    const std::string title = "Changed " + std::to_string(n);
    return AccountEngineSeam::commit(
        engine,
        [id, title](Json &document, const CalendarCommitContext &) {
            Json &record = document["records"][id];
            Json draft = record["server"];
            draft["title"] = title;
            record["draft"] = std::move(draft);
            record["revision"] = record["revision"].get<qint64>() + 1;
        },
        {.localMutation = true});
}

void BM_SyncActivation(benchmark::State &state)
{
    SyncFixture fixture;
    double worstBlockCpu = 0, uiCpu = 0;
    for (auto _ : state) {
        fixture.engine.reset();
        BusyProbe probe;
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        fixture.start();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        uiCpu += threadCpuMs() - cpu0;
        worstBlockCpu = std::max(worstBlockCpu, probe.worstCpuMs());
        probe.report("activation");
    }
    if (!fixture.checked(state))
        return;
    state.counters["ui_cpu_ms"] = uiCpu / double(state.iterations());
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
    state.counters["text_mb"] = double(sharedAccountText().size()) / 1e6;
}
BENCHMARK(BM_SyncActivation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SyncOneCommit(benchmark::State &state)
{
    SyncFixture fixture;
    fixture.start();
    if (!fixture.checked(state))
        return;
    int n = 0;
    double worstBlock = 0, worstBlockCpu = 0, uiCpu = 0, uiBusy = 0;
    int notices = 0;
    const Subscription listening = fixture.engine->listen([&] { ++notices; });
    for (auto _ : state) {
        BusyProbe probe;
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        auto commit = probe.measureCall([&] { return editOne(*fixture.engine, n++); });
        runTask(std::move(commit));
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        uiCpu += threadCpuMs() - cpu0;
        uiBusy += probe.totalMs();
        worstBlock = std::max(worstBlock, probe.worstMs());
        worstBlockCpu = std::max(worstBlockCpu, probe.worstCpuMs());
        probe.report("one commit");
    }
    if (notices != int(state.iterations()) || fixture.engine->pendingCount() != std::min(n, kEvents))
        state.SkipWithError("a commit was not installed");
    state.counters["ui_cpu_ms_per_commit"] = uiCpu / double(state.iterations());
    state.counters["ui_busy_ms_per_commit"] = uiBusy / double(state.iterations());
    state.counters["ui_worst_block_ms"] = worstBlock;
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
    state.counters["document_mb"] = double(AccountEngineSeam::documentBytes(*fixture.engine)) / 1e6;
}
BENCHMARK(BM_SyncOneCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SyncTwentyQueuedCommits(benchmark::State &state)
{
    SyncFixture fixture;
    fixture.start();
    if (!fixture.checked(state))
        return;
    int n = 0;
    double worstBlockCpu = 0, uiCpu = 0;
    for (auto _ : state) {
        BusyProbe probe;
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        int done = 0;
        std::vector<Task<>> tasks;
        for (int i = 0; i < 20; ++i) {
            auto commit = probe.measureCall([&] { return editOne(*fixture.engine, n++); });
            tasks.push_back([](Task<> t, int &d) -> Task<> {
                co_await std::move(t);
                ++d;
            }(std::move(commit), done));
        }
        while (done < 20)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        uiCpu += threadCpuMs() - cpu0;
        worstBlockCpu = std::max(worstBlockCpu, probe.worstCpuMs());
        probe.report("20 queued commits");
    }
    state.counters["ui_cpu_ms_per_20"] = uiCpu / double(state.iterations());
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
}
BENCHMARK(BM_SyncTwentyQueuedCommits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What a view pays to read the account again after the first read of a document.
void BM_SyncRepeatedReads(benchmark::State &state)
{
    SyncFixture fixture;
    fixture.start();
    if (!fixture.checked(state))
        return;
    // The first reads of this document build the caches.
    benchmark::DoNotOptimize(fixture.engine->calendars());
    benchmark::DoNotOptimize(fixture.engine->pendingCount());
    for (auto _ : state) {
        AccountSnapshot snapshot = fixture.engine->readSnapshot();
        QList<CalendarAccountCalendar> calendars = fixture.engine->calendars();
        benchmark::DoNotOptimize(snapshot);
        benchmark::DoNotOptimize(calendars);
        benchmark::DoNotOptimize(fixture.engine->pendingCount());
        benchmark::DoNotOptimize(fixture.engine->baselineReady());
    }
}
BENCHMARK(BM_SyncRepeatedReads)->Unit(benchmark::kNanosecond);

// Resident memory of a process holding the account, and its peak during the
// activation and one commit (the set-up's own peak is cleared first).
// Meaningful when run alone: --benchmark_filter=BM_SyncMemory.
void BM_SyncMemory(benchmark::State &state)
{
    for (auto _ : state) {
        auto fixture = std::make_unique<SyncFixture>();
        malloc_trim(0);
        const bool peakCleared = bench_ui::clearPeakRss();
        state.counters["rss_before_start_mb"] = double(procStatusKb("VmRSS:")) / 1024;
        fixture->start();
        state.counters["rss_after_start_mb"] = double(procStatusKb("VmRSS:")) / 1024;
        runTask(editOne(*fixture->engine, 1));
        // The old document is freed on a worker; give it the moment it takes.
        QThreadPool::globalInstance()->waitForDone();
        malloc_trim(0);
        state.counters["rss_after_commit_mb"] = double(procStatusKb("VmRSS:")) / 1024;
        state.counters["peak_rss_mb"] = double(procStatusKb("VmHWM:")) / 1024;
        state.counters["peak_cleared"] = peakCleared ? 1 : 0;
        state.counters["document_mb"] = double(AccountEngineSeam::documentBytes(*fixture->engine)) / 1e6;
    }
}
BENCHMARK(BM_SyncMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) { return bench_ui::runOnPlainLoop(argc, argv); }
