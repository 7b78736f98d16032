// The account engine over a document of the benchmark workspace's 10,000
// events (551 series, with exceptions on real occurrences) on the SQLite preferences store: activation, one
// local commit, 20 commits queued at once, and the reads that views repeat.
// UI-thread time and the longest event-loop turn are reported apart from the
// end-to-end time; resident memory comes from /proc/self/status.
//
// Then the inbound path on its own: the three-way merge and the schema check
// of a plain event and of a heavy series (50 exceptions, 20 reminders, 20
// attachments), and a pull page of 500 upserts applied to 10,000 records.
//
// Then one edit's mutation on 10,000 events with 1,000 queued commands.
//
// Last, the sync log and failure reports: what capturing the bodies of a
// 1 MiB pull page costs the UI thread (the rest runs on a worker), and
// encoding a report context that must shrink to its 60,000 bytes.

#include "bench_ui_probe.h"
#include "bench_workspace_generator.h"
#include "fakes/fake_calendar_service.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/calendar_sync/sync_failure_context.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/json.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <unordered_map>

namespace {

using bench_ui::BusyProbe;
using bench_ui::procStatusKb;
using bench_ui::runTask;
using bench_ui::threadCpuMs;
using bench_workspace::kEvents;

// User and system time of the whole process, in ms.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

const QString kBenchUser = QStringLiteral("4242");
const QString kBenchToken = QStringLiteral("bench-token");
const QString kCalendarId = QStringLiteral("6F1D2A3B-4C5D-4E6F-8A7B-9C0D1E2F3A4B");

// The user's one calendar, as the service sent it.
Json workCalendarRecord()
{
    return {{"id", kCalendarId.toStdString()},
            {"type", "CALENDAR"},
            {"server", {{"calendarId", kCalendarId.toStdString()}, {"name", "Work"}, {"color", "#3366CC"},
                        {"sortOrder", 0}, {"version", 3}, {"accessSeq", 1}, {"effectiveRole", "OWNER"},
                        {"status", "ACTIVE"}, {"owner", {{"userId", kBenchUser.toStdString()}}}}},
            {"revision", 1}};
}

// An account document with a baseline of `records` in the history `epoch`.
Json benchDocumentOf(Json records, const std::string &epoch)
{
    return {{"version", 1},
            {"userId", kBenchUser.toStdString()},
            {"deviceId", "0E6A1C52-8C8A-4D35-9F0B-1D2E3F4A5B6C"},
            {"records", std::move(records)},
            {"outbox", Json::object()},
            {"hidden", Json::array()},
            {"baselineReady", true},
            {"scope", {{"type", "ALL"}, {"displayTimeZone", "Asia/Tokyo"}, {"revision", 1}}},
            {"dataEpoch", epoch}};
}

// A SQLite preferences store at `path` holding `text` under `key`.
std::shared_ptr<PreferencesStore> seededStore(const QString &path, const QString &key, const QString &text)
{
    std::shared_ptr<PreferencesStore> store;
    runTask([](QString p, QString k, QString t, std::shared_ptr<PreferencesStore> &out) -> Task<> {
        auto opening = SqlitePreferencesStore::open(p);
        out = co_await std::move(opening);
        auto seeding = out->set(k, t);
        co_await std::move(seeding);
    }(path, key, text, store));
    return store;
}

// The account document of a heavy user: one calendar and 10,000 events, each
// with its server copy as the service sends it.
QString accountText()
{
    Json records = Json::object();
    records[kCalendarId.toStdString()] = workCalendarRecord();
    const std::vector<CalendarEvent> &events = bench_workspace::events();
    for (int i = 0; i < kEvents; ++i) {
        const CalendarEvent &event = events[std::size_t(i)];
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
    Json document = benchDocumentOf(std::move(records), "EPOCH-1");
    document["cursor"] = "CUR|EPOCH-1|10001";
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
        store = seededStore(path, key, sharedAccountText());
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
    const std::string id = bench_workspace::events()[std::size_t(n * 37 % kEvents)].id().toStdString();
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

// The encoding of the 10,000-event document, as every commit writes it:
// json::dump (argument 1) against the library's own serializer (0).
void BM_EncodeAccountDocument(benchmark::State &state)
{
    const Json document = json::parse(sharedAccountText());
    const bool ours = state.range(0) != 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (ours) {
            const QByteArray text = json::dump(document);
            bytes = std::size_t(text.size());
        } else {
            const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
            bytes = text.size();
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
    state.SetLabel(ours ? "json::dump" : "library");
}
BENCHMARK(BM_EncodeAccountDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
        AccountEngineSeam::waitForDocumentWork();
        malloc_trim(0);
        state.counters["rss_after_commit_mb"] = double(procStatusKb("VmRSS:")) / 1024;
        state.counters["peak_rss_mb"] = double(procStatusKb("VmHWM:")) / 1024;
        state.counters["peak_cleared"] = peakCleared ? 1 : 0;
        state.counters["document_mb"] = double(AccountEngineSeam::documentBytes(*fixture->engine)) / 1e6;
    }
}
BENCHMARK(BM_SyncMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the inbound path: events in the service's input form, valid under the schema

std::string benchUuid(int kind, int n)
{
    return QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 16, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0'))
        .toUpper()
        .toStdString();
}

Json tokyoPoint(const QDateTime &local)
{
    return {{"instant", local.addSecs(-9 * 3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000Z")).toStdString()},
            {"localDateTime", local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()},
            {"timeZone", "Asia/Tokyo"}};
}

// A one-hour event at 09:00 Tokyo on `day`, with two reminders.
Json plainInput(const QDate &day, int n)
{
    const QDateTime start(day, QTime(9, 0), Qt::UTC);
    return {{"calendarId", kCalendarId.toStdString()},
            {"title", "Meeting number " + std::to_string(n)},
            {"notes", "Agenda: review, planning and questions."},
            {"location", "Building " + std::to_string(n % 7)},
            {"color", "#3366CC"},
            {"allDay", false},
            {"start", tokyoPoint(start)},
            {"end", tokyoPoint(start.addSecs(3600))},
            {"recurrence", nullptr},
            {"exceptions", Json::array()},
            {"reminders", Json::array({{{"reminderId", benchUuid(0xB1, 2 * n)}, {"minutesBefore", 10}},
                                       {{"reminderId", benchUuid(0xB1, 2 * n + 1)}, {"minutesBefore", 60}}})},
            {"attachments", Json::array()}};
}

// A weekly series on Mondays from 5 January 2026 with `exceptions` changed
// Mondays, `reminders` reminders and `attachments` stored images.
Json seriesInput(const std::string &id, int n, int exceptions, int reminders, int attachments)
{
    Json event = plainInput(QDate(2026, 1, 5), n);
    event["recurrence"] = {{"specVersion", 1},      {"frequency", "WEEKLY"},    {"interval", 1},
                           {"weekStart", "MO"},     {"byMonthDays", Json::array()}, {"byMonths", Json::array()},
                           {"byWeekNumbers", Json::array()}, {"byYearDays", Json::array()},
                           {"bySetPositions", Json::array()},
                           {"byWeekdays", Json::array({{{"weekday", "MO"}}})},
                           {"end", {{"type", "COUNT"}, {"count", 104}}}};
    Json list = Json::array();
    for (int k = 0; k < exceptions; ++k) {
        const QDate day = QDate(2026, 1, 5).addDays(7 * k);
        const std::string key = id + "/" + day.toString(QStringLiteral("yyyyMMdd")).toStdString() + "T090000/Asia/Tokyo";
        if (k % 5 == 0)
            list.push_back({{"exceptionId", benchUuid(0xE1, n * 100 + k)}, {"occurrenceKey", key}, {"type", "CANCEL"},
                            {"overrides", nullptr}});
        else
            list.push_back({{"exceptionId", benchUuid(0xE1, n * 100 + k)},
                            {"occurrenceKey", key},
                            {"type", "UPDATE"},
                            {"overrides", {{"title", "Moved meeting"},
                                           {"start", tokyoPoint(QDateTime(day, QTime(14, 0), Qt::UTC))},
                                           {"end", tokyoPoint(QDateTime(day, QTime(15, 0), Qt::UTC))}}}});
    }
    event["exceptions"] = std::move(list);
    Json alarms = Json::array();
    for (int k = 0; k < reminders; ++k)
        alarms.push_back({{"reminderId", benchUuid(0xA1, n * 100 + k)}, {"minutesBefore", 5 * k}});
    event["reminders"] = std::move(alarms);
    Json files = Json::array();
    for (int k = 0; k < attachments; ++k) {
        const std::string hash = QStringLiteral("%1").arg(n * 100 + k, 32, 16, QLatin1Char('0')).toStdString();
        const std::string key = "events/4242/20260105/" + hash + ".jpg";
        files.push_back({{"attachmentId", benchUuid(0xF1, n * 100 + k)},
                         {"displayName", "photo " + std::to_string(k) + ".jpg"},
                         {"byteSize", 204800 + k},
                         {"sortOrder", k},
                         {"bucket", "mirvo-images"},
                         {"objectKey", key},
                         {"canonicalUrl", "https://images.example.com/" + key},
                         {"mimeType", "image/jpeg"},
                         {"storageProvider", "ALIYUN_OSS"},
                         {"etag", QStringLiteral("%1").arg(k, 32, 16, QLatin1Char('0')).toUpper().toStdString()},
                         {"inheritedFromAttachmentId", nullptr}});
    }
    event["attachments"] = std::move(files);
    return event;
}

Json serverCopy(Json input, const std::string &id, int version)
{
    input["eventId"] = id;
    input["version"] = version;
    input["accessSeq"] = 1;
    input["effectiveRole"] = "OWNER";
    input["status"] = "ACTIVE";
    input["owner"] = {{"userId", kBenchUser.toStdString()}};
    input["todo"] = {{"revision", 0}, {"marks", Json::array()}};
    return input;
}

// Base, local and remote of one merge: the user changed the title (and, in a
// series, one occurrence and one reminder), the service the location (and one
// image); no clash.
struct MergeSides {
    Json base, local, remote;
};

MergeSides mergeSides(bool heavy)
{
    const std::string id = benchUuid(0xEE, 1);
    MergeSides sides;
    sides.base = serverCopy(heavy ? seriesInput(id, 1, 50, 20, 20) : plainInput(QDate(2026, 5, 4), 1), id, 3);
    sides.local = sides.base;
    sides.local["title"] = "Renamed here";
    sides.remote = sides.base;
    sides.remote["version"] = 4;
    sides.remote["location"] = "Building 12";
    if (heavy) {
        sides.local["exceptions"][7]["overrides"]["title"] = "Edited occurrence";
        sides.local["reminders"][3]["minutesBefore"] = 7;
        sides.remote["attachments"][2]["sortOrder"] = 99;
    }
    return sides;
}

void BM_MergeEvent(benchmark::State &state)
{
    const bool heavy = state.range(0) != 0;
    const MergeSides sides = mergeSides(heavy);
    Json merged;
    for (auto _ : state) {
        const QStringList conflicts = AccountEngineSeam::mergeEvent(sides.base, sides.local, sides.remote, merged);
        benchmark::DoNotOptimize(conflicts);
    }
    const bool complete = merged["title"] == "Renamed here" && merged["location"] == "Building 12" &&
                          merged["exceptions"].size() == (heavy ? 50u : 0u) &&
                          merged["attachments"].size() == (heavy ? 20u : 0u);
    if (!complete || !AccountEngineSeam::mergeEvent(sides.base, sides.local, sides.remote, merged).isEmpty())
        state.SkipWithError("the merge lost a side's change");
    state.SetLabel(heavy ? "series: 50 exceptions, 20 reminders, 20 attachments" : "plain event");
}
BENCHMARK(BM_MergeEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NormalizeEvent(benchmark::State &state)
{
    const bool heavy = state.range(0) != 0;
    const MergeSides sides = mergeSides(heavy);
    const Json input = AccountEngineSeam::eventInput(sides.local);
    const QString id = QString::fromStdString(benchUuid(0xEE, 1));
    for (auto _ : state) {
        Json out = AccountEngineSeam::normalizeEvent(input, id);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(heavy ? "series: 50 exceptions, 20 reminders, 20 attachments" : "plain event");
}
BENCHMARK(BM_NormalizeEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 10,000 event records as a full pull leaves them (1,000 weekly series with
// 3 exceptions each), and one calendar.
const Json &inboundDocument()
{
    static const Json document = [] {
        Json records = Json::object();
        records[kCalendarId.toStdString()] = workCalendarRecord();
        for (int i = 0; i < kEvents; ++i) {
            const std::string id = benchUuid(0xEF, i);
            const Json input = i < 1000 ? seriesInput(id, i, 3, 2, 0) : plainInput(QDate(2026, 1, 1).addDays(i % 365), i);
            Json server = serverCopy(input, id, 1 + i % 4);
            records[id] = {{"id", id}, {"type", "EVENT"}, {"server", std::move(server)}, {"revision", 1},
                           {"accessSeq", 1}, {"serverVersion", 1 + i % 4}, {"effectiveRole", "OWNER"}};
        }
        return Json{{"version", 1}, {"userId", kBenchUser.toStdString()}, {"deviceId", benchUuid(0xDE, 1)},
                    {"records", std::move(records)}, {"outbox", Json::object()}, {"hidden", Json::array()},
                    {"baselineReady", true}, {"dataEpoch", "EPOCH-1"}};
    }();
    return document;
}

// One page: 500 upserts spread over the document, each a newer version with
// another title; `drafted` of their records carry a local draft to rebase.
void BM_ApplyPage(benchmark::State &state)
{
    const int drafted = int(state.range(0));
    const Json &seed = inboundDocument();
    Json page = Json::array();
    for (int k = 0; k < 500; ++k) {
        const std::string id = benchUuid(0xEF, k * 20 + 7);
        Json snapshot = seed["records"][id]["server"];
        snapshot["version"] = snapshot["version"].get<int>() + 1;
        snapshot["title"] = "Changed on the service " + std::to_string(k);
        page.push_back({{"entityType", "EVENT"}, {"entityId", id}, {"changeKind", "UPSERT"}, {"snapshot", snapshot},
                        {"reason", nullptr}, {"accessSeq", 1}, {"version", snapshot["version"]}});
    }
    Json withDrafts = seed;
    for (int k = 0; k < drafted; ++k) {
        Json &record = withDrafts["records"][benchUuid(0xEF, k * 20 + 7)];
        Json draft = AccountEngineSeam::eventInput(record["server"]);
        draft["location"] = "Moved here";
        record["draft"] = std::move(draft);
    }
    std::size_t accepted = 0;
    bool rebased = true;
    for (auto _ : state) {
        Json document = withDrafts;
        QElapsedTimer wall;
        wall.start();
        const std::vector<bool> result = AccountEngineSeam::applyChanges(document, page);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        accepted = std::size_t(std::count(result.begin(), result.end(), true));
        const Json &first = document["records"][benchUuid(0xEF, 7)];
        rebased = drafted == 0 || (first["draft"]["title"] == "Changed on the service 0" && !first.contains("conflict"));
        benchmark::DoNotOptimize(document);
    }
    if (accepted != 500 || !rebased || seed["records"].size() != std::size_t(kEvents + 1))
        state.SkipWithError("the page was not applied to 10,000 records");
    state.counters["changes"] = double(accepted);
}
BENCHMARK(BM_ApplyPage)->Arg(0)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// What the page's record look-ups cost: 500 ids found by the document map's
// own scan, and through the index a working copy builds once.
void BM_PageLookups(benchmark::State &state)
{
    const bool indexed = state.range(0) != 0;
    Json document = inboundDocument();
    std::vector<std::string> ids;
    for (int k = 0; k < 500; ++k)
        ids.push_back(benchUuid(0xEF, k * 20 + 7));
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        if (indexed) {
            AccountWorkingCopy copy(document, QStringLiteral("en-US"));
            for (const std::string &id : ids)
                found += copy.record(id) != nullptr;
        } else {
            const Json &records = document["records"];
            for (const std::string &id : ids)
                found += json::find(records, id) != nullptr;
        }
    }
    if (found != ids.size())
        state.SkipWithError("an id was not found");
    state.SetLabel(indexed ? "index built once" : "the map's own scan");
}
BENCHMARK(BM_PageLookups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One user's edit of an event through saveEvent's mutation, on the inbound
// document with 1,000 commands queued behind 500 events (two each, the second
// waiting on the first and on a mutation in the outbox): of an idle event, and
// of an event with queued work, whose edit is queued behind it.
void BM_EditWithQueuedCommands(benchmark::State &state)
{
    const bool queued = state.range(0) != 0;
    static const Json seed = [] {
        Json document = inboundDocument();
        Json commands = Json::object();
        commands.get_ref<Json::object_t &>().reserve(1000);
        for (int k = 0; k < 500; ++k) {
            const std::string id = benchUuid(0xEF, k * 20 + 7);
            Json &record = document["records"][id];
            const Json base = AccountEngineSeam::eventInput(record["server"]);
            std::string previous;
            for (int n = 0; n < 2; ++n) {
                const std::string commandId = benchUuid(0xC0 + n, k);
                Json input = base;
                input["title"] = "Queued " + std::to_string(n);
                Json dependsOn = previous.empty() ? Json::array({"mutation:" + benchUuid(0xAB, k)})
                                                  : Json::array({previous, "mutation:" + benchUuid(0xAB, k)});
                commands[commandId] = {{"id", commandId}, {"sourceId", id},          {"type", "WRITE"},
                                       {"base", base},    {"data", {{"input", input}}}, {"dependsOn", dependsOn},
                                       {"status", "READY"}};
                record["draft"] = input;
                record["_deferredTail"] = commandId;
                previous = commandId;
            }
        }
        document["pendingCommands"] = std::move(commands);
        document["outbox"][benchUuid(0xAB, 0)] = {{"entityId", benchUuid(0xEF, 7)}, {"type", "EVENT"}};
        return document;
    }();
    const std::string target = queued ? benchUuid(0xEF, 20 * 250 + 7) : benchUuid(0xEF, 5003);
    const Json &targetRecord = seed["records"][target];
    Json input = targetRecord.contains("draft") ? targetRecord["draft"] : AccountEngineSeam::eventInput(targetRecord["server"]);
    input["title"] = "Edited in the benchmark";
    const qint64 revision = targetRecord["revision"].get<qint64>();
    bool held = true;
    for (auto _ : state) {
        Json document = seed;
        QElapsedTimer wall;
        wall.start();
        AccountEngineSeam::saveEvent(document, revision, QString::fromStdString(target), input,
                                     Instant::fromMillis(1767225600000));
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        const Json &edited = document["records"][target];
        held = held && edited["draft"]["title"] == "Edited in the benchmark" &&
               document["pendingCommands"].size() == std::size_t(queued ? 1001 : 1000) &&
               document["records"].size() == std::size_t(kEvents + 1);
        benchmark::DoNotOptimize(document);
    }
    if (!held)
        state.SkipWithError("the edit did not land on 10,000 events with 1,000 queued commands");
    state.SetLabel(queued ? "an event with queued commands" : "an idle event");
}
BENCHMARK(BM_EditWithQueuedCommands)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- the sync log and failure reports

// The heavy user's account document, parsed once.
const Json &benchAccountDocument()
{
    static const Json document = json::parse(sharedAccountText());
    return document;
}

const QString kPullEndpoint = QStringLiteral("/api/v1/calendar/sync/pull");

struct BenchPullPage {
    QByteArray reply;
    int changes = 0;
};

// A pull page of at least 1 MiB in the service's envelope: upserts of the
// service's copies of the user's events, in document order.
const BenchPullPage &megabytePullPage()
{
    static const BenchPullPage page = [] {
        BenchPullPage out;
        Json changes = Json::array();
        qsizetype bytes = 0;
        const Json &records = benchAccountDocument()["records"];
        for (auto it = records.begin(); it != records.end() && bytes < (1 << 20); ++it) {
            const Json &record = it.value();
            if (record["type"] != "EVENT")
                continue;
            Json change = {{"entityType", "EVENT"},     {"entityId", it.key()},      {"changeKind", "UPSERT"},
                           {"snapshot", record["server"]}, {"reason", nullptr},       {"accessSeq", 1},
                           {"version", record["server"]["version"]}};
            bytes += json::dump(change).size() + 1;
            changes.push_back(std::move(change));
        }
        out.changes = int(changes.size());
        out.reply = json::dump({{"success", true},
                                {"status", 200},
                                {"msg", "OK"},
                                {"data",
                                 {{"dataEpoch", "EPOCH-1"},
                                  {"changes", std::move(changes)},
                                  {"hasMore", true},
                                  {"nextPageToken", "P|S1|500"}}}});
        return out;
    }();
    return page;
}

const QByteArray &benchPullRequest()
{
    static const QByteArray body = json::dump(
        Json{{"contractVersion", 1}, {"mode", "INCREMENTAL"}, {"cursor", "CUR|EPOCH-1|10001"}, {"limit", 500}});
    return body;
}

Json benchExchangeMetadata(int n, int status)
{
    return {{"requestID", benchUuid(0xD1, n)},
            {"endpoint", kPullEndpoint.toStdString()},
            {"method", "POST"},
            {"roundID", benchUuid(0xD2, n / 16)},
            {"requestBytes", benchPullRequest().size()},
            {"durationMs", 120 + n},
            {"httpStatus", status},
            {"responseBytes", megabytePullPage().reply.size()}};
}

// The log's entry of one exchange of a 1 MiB page: the UI thread starts the
// capture on a worker and appends the entry when it ends.
void BM_CapturePullPage(benchmark::State &state)
{
    const BenchPullPage &page = megabytePullPage();
    CalendarSyncDiagnostics diagnostics;
    diagnostics.bind(kBenchUser, 1);
    double uiCpu = 0, worstBlockCpu = 0;
    int n = 0;
    for (auto _ : state) {
        BusyProbe probe;
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        auto capturing = probe.measureCall([&] {
            return diagnostics.http(kPullEndpoint, 1, benchExchangeMetadata(n++, 200), benchPullRequest(), page.reply);
        });
        runTask(std::move(capturing));
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        uiCpu += threadCpuMs() - cpu0;
        worstBlockCpu = std::max(worstBlockCpu, probe.worstCpuMs());
        probe.report("capture of a pull page");
    }
    const Json events = diagnostics.events();
    const Json &last = events.back()["metadata"];
    if (page.reply.size() < (1 << 20) || page.changes < 500 || int(events.size()) != std::min(n, 128) ||
        last["responseBodyFormat"] != "JSON" || last["responseBodyTruncated"] != true ||
        !QByteArray::fromStdString(last["responseBody"].get<std::string>())
             .startsWith(R"({"success":true,"status":200,"msg":"<redacted>","data":{"dataEpoch":"EPOCH-1","changes":[{"entityType":"EVENT")"))
        state.SkipWithError("the log did not keep a 1 MiB pull page of the heavy user's events");
    state.counters["ui_cpu_ms"] = uiCpu / double(state.iterations());
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
    state.counters["page_mb"] = double(page.reply.size()) / (1 << 20);
    state.counters["changes"] = page.changes;
}
BENCHMARK(BM_CapturePullPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The report context of a heavy user after a failed round: a full log (eight
// exchanges of 1 MiB pages with their bodies, half of them failed), the
// document of 10,000 events with 30 held records and 60 field errors.
const Json &benchReportInputs()
{
    static const Json inputs = [] {
        CalendarSyncDiagnostics diagnostics;
        diagnostics.bind(kBenchUser, 1);
        for (int i = 0; i < 128; ++i) {
            if (i % 16 == 0) {
                runTask(diagnostics.http(kPullEndpoint, 1, benchExchangeMetadata(i, i % 32 == 0 ? 503 : 200),
                                         benchPullRequest(), megabytePullPage().reply));
            } else {
                diagnostics.record(1, QStringLiteral("PULL_PAGE_APPLIED"),
                                   {{"roundID", benchUuid(0xD2, i / 16)}, {"mode", "INCREMENTAL"}, {"changes", 500},
                                    {"invalidations", 0}, {"hasMore", true}, {"sessionID", "S1"}, {"snapshotSeq", i}});
            }
        }
        Json document = benchAccountDocument();
        int held = 0;
        for (auto it = document["records"].begin(); it != document["records"].end() && held < 30; ++it)
            if (it.value()["type"] == "EVENT") {
                it.value()["blocked"] = {{"resultCode", "QUOTA_EXCEEDED"}};
                ++held;
            }
        Json fieldErrors = Json::array();
        for (int i = 0; i < 60; ++i)
            fieldErrors.push_back({{"field", "events[" + std::to_string(i) + "].title"},
                                   {"code", "TOO_LONG"},
                                   {"message", "The title is longer than 200 characters."}});
        return Json{{"app", {{"hasGuestData", true}, {"guestImportPending", false}}},
                    {"fieldErrors", std::move(fieldErrors)},
                    {"diagnostics", diagnostics.snapshot(kBenchUser, true, 1, QStringLiteral("ACTION_REQUIRED"), document, false)}};
    }();
    return inputs;
}

// Encoding that context at its limit (Arg 0), and building it first, with
// the redaction of every part (Arg 1): what a capture runs on its worker.
void BM_EncodeReportContext(benchmark::State &state)
{
    const bool build = state.range(0) != 0;
    const Json &inputs = benchReportInputs();
    const Json context = sync_failure_context::build(inputs["app"], inputs["fieldErrors"], inputs["diagnostics"]);
    QString text;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        text = encodeSyncFailureContext(
            build ? sync_failure_context::build(inputs["app"], inputs["fieldErrors"], inputs["diagnostics"]) : context);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    }
    const Json out = json::parse(text);
    const Json &module = out["diagnostics"]["module"];
    if (json::dump(context).size() <= sync_failure_context::maxBytes || text.toUtf8().size() > sync_failure_context::maxBytes ||
        out["diagnostics"]["reportTruncated"] != true || module["counts"]["objects"] != kEvents + 1 ||
        module["counts"]["failedChanges"] != 30 || inputs["diagnostics"]["recentEvents"].size() != 128u)
        state.SkipWithError("the context of 10,000 events and a full log did not shrink to its limit");
    state.counters["context_kb"] = double(json::dump(context).size()) / 1024;
    state.counters["encoded_kb"] = double(text.toUtf8().size()) / 1024;
    state.counters["events_kept"] = double(module["recentEvents"].size());
    state.SetLabel(build ? "redacted and encoded" : "encoded");
}
BENCHMARK(BM_EncodeReportContext)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- the push: queued edits drained against the fake service in this process, on its own thread

// The fake service on a thread of its own, as a service runs on another
// machine: its answers and its half of each TLS handshake are not the
// program's and do not count as UI-thread time. What the benchmark reads or
// changes of it goes through `run`, on that thread, while it waits.
class ServiceThread {
public:
    ServiceThread()
    {
        thread_.start();
        context_.moveToThread(&thread_);
        run([this] {
            service_ = std::make_unique<fakes::FakeCalendarService>();
            service_->server.setKeepAlive(keepAlive());
        });
    }
    ~ServiceThread()
    {
        run([this] { service_.reset(); });
        thread_.quit();
        thread_.wait();
    }
    ServiceThread(const ServiceThread &) = delete;
    ServiceThread &operator=(const ServiceThread &) = delete;

    template <typename Work> void run(Work &&work)
    {
        QMetaObject::invokeMethod(&context_, std::forward<Work>(work), Qt::BlockingQueuedConnection);
    }
    fakes::FakeCalendarService &service() { return *service_; }
    // MIRVO_BENCH_CLOSE_CONNECTIONS=1: every request on a connection of its own, with its handshake.
    static bool keepAlive() { return qEnvironmentVariableIntValue("MIRVO_BENCH_CLOSE_CONNECTIONS") == 0; }

private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<fakes::FakeCalendarService> service_;
};

// One calendar and `events` events at the service, and an engine activated
// on the document a full pull of them leaves.
struct ServiceAccountFixture {
    QTemporaryDir dir;
    ServiceThread served;
    fakes::FakeCalendarService &service = served.service();
    std::shared_ptr<PreferencesStore> store;
    // Held still: a periodic or local-change round of the engine's own must not
    // join the pushes and pulls a benchmark drives and counts.
    FakeClock clock;
    std::unique_ptr<AccountCalendarSyncEngine> engine;
    std::vector<QString> ids;

    // `shape` changes the document before it is stored.
    explicit ServiceAccountFixture(int events,
                                   const std::function<void(Json &, const fakes::FakeCalendarModel &)> &shape = {})
    {
        Json document;
        served.run([&] { document = serviceDocument(events, shape); });
        const ApiConfiguration configuration = service.configuration();
        const QString key = configuration.storageKey(AccountCalendarSyncEngine::accountKeyPrefix + kBenchUser);
        store = seededStore(dir.filePath(QStringLiteral("preferences.sqlite3")), key, json::dumpString(document));
        engine = std::make_unique<AccountCalendarSyncEngine>(
            configuration, std::make_shared<CalendarSyncDiagnostics>(), store,
            AccountCalendarSyncEngine::Options{&clock, service.clientTls()});
        runTask(engine->activate(QStringLiteral("en-US"), QStringLiteral("Asia/Tokyo"), kBenchToken, kBenchUser));
    }
    // On the service's thread: its calendar and events, and the document a full pull of them leaves.
    Json serviceDocument(int events, const std::function<void(Json &, const fakes::FakeCalendarModel &)> &shape)
    {
        service.model.addUser(kBenchUser, kBenchToken);
        service.model.createCalendar(kBenchUser, {{"name", "Work"}, {"color", "#3366CC"}, {"sortOrder", 0}},
                                     kCalendarId);
        const std::vector<CalendarEvent> &generated = bench_workspace::events();
        for (int i = 0; i < events; ++i) {
            const CalendarEvent &event = generated[std::size_t(i)];
            Json input = CalendarEventCodec::toInput(event, QStringLiteral("Asia/Tokyo"), kCalendarId);
            // The generator's titles, times, notes and places as single events without
            // reminders or images (its ids are not all in the service's form); ids as the engine makes them.
            input["recurrence"] = nullptr;
            input["exceptions"] = Json::array();
            input["reminders"] = Json::array();
            input["attachments"] = Json::array();
            const QString id = QStringLiteral("E0000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            ids.push_back(service.model.putEvent(std::move(input), id));
        }
        Json records = Json::object();
        for (const auto &[id, object] : service.model.objects())
            records[id.toStdString()] = {{"id", id.toStdString()},
                                         {"type", object.type.toStdString()},
                                         {"server", service.model.snapshotFor(kBenchUser, object)},
                                         {"revision", 1}};
        Json document = benchDocumentOf(std::move(records), service.model.dataEpoch().toStdString());
        if (shape)
            shape(document, service.model);
        return document;
    }
    QString storageKey() const
    {
        return service.configuration().storageKey(AccountCalendarSyncEngine::accountKeyPrefix + kBenchUser);
    }
    // Encoding and storing the installed document bare, as a commit does; the
    // means over `writes` writes, in ms. Every other text is shifted by a
    // space: SQLite skips pages whose bytes did not change, and a commit's
    // text differs from the stored one.
    std::pair<double, double> bareWrite(int writes) const
    {
        const Json &document = *engine->readSnapshot();
        double encodeMs = 0, storeMs = 0;
        for (int i = 0; i < writes; ++i) {
            QElapsedTimer t;
            t.start();
            QString text = json::dumpString(document);
            encodeMs += double(t.nsecsElapsed()) / 1e6;
            if (i % 2 == 0)
                text.prepend(QLatin1Char(' '));
            t.restart();
            runTask(store->set(storageKey(), std::move(text)));
            storeMs += double(t.nsecsElapsed()) / 1e6;
        }
        return {encodeMs / writes, storeMs / writes};
    }
};

// Besides, one edit (a new title) of each of `edits` events.
struct PushDrainFixture : ServiceAccountFixture {
    PushDrainFixture(int events, int edits) : ServiceAccountFixture(events)
    {
        for (int i = 0; i < edits; ++i)
            runTask([](AccountCalendarSyncEngine &e, QString id, int n) -> Task<> {
                const Json &record = (*e.readSnapshot())["records"][id.toStdString()];
                Json input = AccountEngineSeam::eventInput(record["server"]);
                input["title"] = "Changed " + std::to_string(n);
                auto saving = e.saveEvent(record["revision"].get<qint64>(), id, std::move(input));
                co_await std::move(saving);
            }(*engine, ids[std::size_t(i * 7 % events)], i));
    }
};

// 1,000 edits (the second argument; 100 for a quick look) on a document of
// 1,000 or 10,000 events (the first) pushed to the end, a push per round as the rounds run them (each ends at its step
// cap). UI-thread stretches are the program's: the fake answers on its own
// thread. The floor: as many whole-document writes as the drain committed
// done bare, the encoding and the store's write of the final document. CPU is
// the process's (user and system, the fake's included), as the machine may be shared.
void BM_SyncPushDrain(benchmark::State &state)
{
    const int events = int(state.range(0));
    const int edits = int(state.range(1));
    double worstBlock = 0, worstBlockCpu = 0, uiBusy = 0, peakGrowthMb = 0, wallMs = 0, cpuMs = 0;
    int rounds = 0, commits = 0;
    long rssAfterKb = 0, rssBeforeKb = 0;
    std::unique_ptr<PushDrainFixture> kept;
    for (auto _ : state) {
        state.PauseTiming();
        kept.reset();
        auto fixture = std::make_unique<PushDrainFixture>(events, edits);
        malloc_trim(0);
        rssBeforeKb = procStatusKb("VmRSS");
        long peakKb = rssBeforeKb;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peakKb = std::max(peakKb, procStatusKb("VmRSS")); });
        sampler.start(20);
        commits = 0;
        const Subscription counting = fixture->engine->listen([&] { ++commits; });
        state.ResumeTiming();
        BusyProbe probe;
        const double cpu0 = processCpuMs();
        QElapsedTimer wall;
        wall.start();
        rounds = 0;
        do {
            ++rounds;
            runTask([](AccountCalendarSyncEngine &e) -> Task<> {
                auto pushing = AccountEngineSeam::push(e);
                co_await std::move(pushing);
            }(*fixture->engine));
        } while (AccountEngineSeam::morePushWork(*fixture->engine) && rounds < 10);
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        cpuMs = processCpuMs() - cpu0;
        state.SetIterationTime(wallMs / 1e3);
        sampler.stop();
        worstBlock = std::max(worstBlock, probe.worstMs());
        worstBlockCpu = std::max(worstBlockCpu, probe.worstCpuMs());
        uiBusy = probe.totalMs();
        probe.report("push drain");
        peakGrowthMb = double(peakKb - rssBeforeKb) / 1024;
        malloc_trim(0);
        rssAfterKb = procStatusKb("VmRSS");
        kept = std::move(fixture);
    }
    const Json &document = *kept->engine->readSnapshot();
    int drafts = 0;
    for (const Json &record : document["records"])
        drafts += record.contains("draft") ? 1 : 0;
    int applied = 0, pushes = 0;
    kept->served.run([&] {
        for (const auto &[id, receipt] : kept->service.model.receipts())
            applied += receipt["resultCode"] == "APPLIED" && kept->service.model.applications(id) == 1 ? 1 : 0;
        pushes = kept->service.requestCount(QStringLiteral("/sync/push"));
    });
    if (!document["outbox"].empty() || drafts != 0 || applied != edits || int(document["records"].size()) != events + 1
        || pushes != edits)
        state.SkipWithError("the edits were not each pushed once");

    // The floor: encoding and storing the final document, as each commit does.
    const auto [encodeMs, storeMs] = kept->bareWrite(20);
    // One bare request round trip to the fake, as the push's request is.
    constexpr int kRequests = 50;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kRequests; ++i) {
        CalendarSyncEngine::RequestOptions options;
        options.body = shared_json::share(Json{{"entityType", "EVENT"}, {"entityId", kept->ids[0].toStdString()}});
        runTask([](AccountCalendarSyncEngine &e, CalendarSyncEngine::RequestOptions o) -> Task<> {
            auto reading = e.request(QStringLiteral("/sync/object-snapshot"), std::move(o));
            co_await std::move(reading);
        }(*kept->engine, std::move(options)));
    }
    const double requestMs = double(t.nsecsElapsed()) / 1e6 / kRequests;
    const double perMutation = wallMs / edits;
    const double floorPerMutation = double(commits) / edits * (encodeMs + storeMs);
    state.counters["ms_per_mutation"] = perMutation;
    state.counters["cpu_ms_per_mutation"] = cpuMs / edits;
    state.counters["commits_per_mutation"] = double(commits) / edits;
    state.counters["encode_ms"] = encodeMs;
    state.counters["store_ms"] = storeMs;
    state.counters["request_ms"] = requestMs;
    state.counters["floor_ms_per_mutation"] = floorPerMutation;
    state.counters["ratio_to_floor"] = perMutation / floorPerMutation;
    state.counters["rounds"] = rounds;
    state.counters["ui_busy_ms"] = uiBusy;
    state.counters["ui_worst_block_ms"] = worstBlock;
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
    state.counters["rss_peak_growth_mb"] = peakGrowthMb;
    state.counters["rss_after_minus_before_mb"] = double(rssAfterKb - rssBeforeKb) / 1024;
    state.counters["document_mb"] = double(AccountEngineSeam::documentBytes(*kept->engine)) / 1e6;
    state.counters["connections_kept"] = ServiceThread::keepAlive() ? 1 : 0;
}
BENCHMARK(BM_SyncPushDrain)->Args({1000, 100})->Args({1000, 1000})->Args({10000, 100})->Args({10000, 1000})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the pull: every event of the document changed at the service, pulled in pages

constexpr int kPulledEvents = 10000;

// The document holds the service's events and its cursor; then each event
// gets a new title at the service, so the next pull lists every one of them.
struct PullFixture : ServiceAccountFixture {
    PullFixture()
        : ServiceAccountFixture(kPulledEvents, [](Json &document, const fakes::FakeCalendarModel &model) {
              // The fake's cursor at its last change.
              document["cursor"] = QStringLiteral("CUR|%1|%2").arg(model.dataEpoch()).arg(model.logSequence()).toStdString();
          })
    {
        served.run([this] {
            for (int i = 0; i < kPulledEvents; ++i) {
                Json input = service.model.object(ids[std::size_t(i)])->data;
                input["title"] = titleOf(i);
                service.model.putEvent(std::move(input), ids[std::size_t(i)]);
            }
        });
    }
    static std::string titleOf(int i) { return "Moved by the service " + std::to_string(i); }
    // Every event holds the service's new title and version, and the paging ended.
    bool pulled()
    {
        std::unordered_map<QString, qint64> versions;
        served.run([&] {
            for (const QString &id : ids)
                versions[id] = service.model.object(id)->version;
        });
        const Json &document = *engine->readSnapshot();
        const Json &records = document["records"];
        if (int(records.size()) != kPulledEvents + 1 || document.contains("pull"))
            return false;
        // The document's maps find a key by scanning: index them once.
        std::unordered_map<std::string, const Json *> servers;
        for (auto it = records.begin(); it != records.end(); ++it)
            servers.emplace(it.key(), json::find(it.value(), "server"));
        for (int i = 0; i < kPulledEvents; ++i) {
            const QString &id = ids[std::size_t(i)];
            const auto found = servers.find(id.toStdString());
            const Json *server = found == servers.end() ? nullptr : found->second;
            if (!server || json::optString(*server, "title") != QString::fromStdString(titleOf(i))
                || json::asInt((*server)["version"]) != versions[id])
                return false;
        }
        return true;
    }
};

// One incremental pull of 10,000 changed events (20 pages of 500) into the
// document that holds them; with the argument 1, a listener reads the event
// service's masters after each commit, as the views do. The floor: 20 bare
// writes of the final document. Peak memory is the growth of the resident
// size over the pull, against the final document's encoded size.
void BM_SyncPullChangedEvents(benchmark::State &state)
{
    const bool readMasters = state.range(0) != 0;
    double wallMs = 0, cpuMs = 0, uiCpuMs = 0, worstBlock = 0, worstBlockCpu = 0, peakGrowthMb = 0;
    double listenerMs = 0, listenerWorstMs = 0;
    int commits = 0;
    bool peakCleared = false;
    std::unique_ptr<PullFixture> kept;
    for (auto _ : state) {
        kept.reset();
        auto fixture = std::make_unique<PullFixture>();
        QThreadPool::globalInstance()->waitForDone();
        AccountEngineSeam::waitForDocumentWork();
        malloc_trim(0);
        const long beforeKb = procStatusKb("VmRSS:");
        peakCleared = bench_ui::clearPeakRss();
        commits = 0;
        listenerMs = listenerWorstMs = 0;
        AccountCalendarSyncEngine &engine = *fixture->engine;
        const Subscription listening = engine.listen([&] {
            ++commits;
            if (!readMasters)
                return;
            const double cpu0 = threadCpuMs();
            benchmark::DoNotOptimize(AccountSnapshotReader(engine.readSnapshot()).masters().size());
            const double spent = threadCpuMs() - cpu0;
            listenerMs += spent;
            listenerWorstMs = std::max(listenerWorstMs, spent);
        });
        BusyProbe probe;
        const double cpu0 = processCpuMs();
        const double ui0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        runTask([](AccountCalendarSyncEngine &e) -> Task<> {
            auto pulling = AccountEngineSeam::pull(e, std::make_shared<AccountEngineSeam::PullRound>());
            co_await std::move(pulling);
        }(engine));
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        cpuMs = processCpuMs() - cpu0;
        uiCpuMs = threadCpuMs() - ui0;
        state.SetIterationTime(wallMs / 1e3);
        worstBlock = probe.worstMs();
        worstBlockCpu = probe.worstCpuMs();
        probe.report("pull of 20 pages");
        peakGrowthMb = double(procStatusKb("VmHWM:") - beforeKb) / 1024;
        kept = std::move(fixture);
    }
    int pages = 0;
    kept->served.run([&] { pages = kept->service.requestCount(QStringLiteral("/sync/pull")); });
    if (!kept->pulled() || pages != 20) {
        state.SkipWithError("the document does not hold the 10,000 changed events after 20 pages");
        return;
    }
    const auto [encodeMs, storeMs] = kept->bareWrite(20);
    const double floorMs = 20 * (encodeMs + storeMs);
    const double documentMb = double(AccountEngineSeam::documentBytes(*kept->engine)) / 1e6;
    state.counters["cpu_ms"] = cpuMs;
    state.counters["ui_cpu_ms"] = uiCpuMs;
    state.counters["ui_worst_block_ms"] = worstBlock;
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
    state.counters["commits"] = commits;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio_to_floor"] = wallMs / floorMs;
    state.counters["document_mb"] = documentMb;
    state.counters["peak_growth_mb"] = peakGrowthMb;
    state.counters["peak_to_document"] = peakGrowthMb * 1.048576 / documentMb;
    state.counters["peak_cleared"] = peakCleared ? 1 : 0;
    state.counters["connections_kept"] = ServiceThread::keepAlive() ? 1 : 0;
    if (readMasters) {
        state.counters["listener_ms_per_commit"] = listenerMs / std::max(commits, 1);
        state.counters["listener_worst_ms"] = listenerWorstMs;
    }
    state.SetLabel(readMasters ? "masters read after each commit" : "no listener");
}
BENCHMARK(BM_SyncPullChangedEvents)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// ---- an idle round: nothing changed on either side since the last one

namespace {

void runRound(AccountCalendarSyncEngine &engine) { runTask(engine.synchronize()); }

// Rounds over the document of 10,000 events a completed pull left at the
// fake service (in this process, on its own thread), after one round that
// acknowledged its cursor: each round sends its pull only. UI-thread CPU per
// round is the program's; the client's side of the bare exchange of the same
// pull is measured apart.
void BM_SyncIdleRound(benchmark::State &state)
{
    PushDrainFixture fixture(kEvents, 0);
    AccountCalendarSyncEngine &engine = *fixture.engine;
    // The fake's cursor of its latest change, as its pull hands them out.
    std::string cursor;
    fakes::FakeCalendarService &service = fixture.service;
    fixture.served.run([&] {
        cursor =
            QStringLiteral("CUR|%1|%2").arg(service.model.dataEpoch()).arg(service.model.logSequence()).toStdString();
    });
    const auto requests = [&](const QString &path) {
        int count = 0;
        fixture.served.run([&] { count = service.requestCount(path); });
        return count;
    };
    runTask(AccountEngineSeam::commit(engine, [cursor](Json &document, const CalendarCommitContext &) {
        document["cursor"] = cursor;
    }));
    runRound(engine);
    if (engine.phase() != QLatin1String("COMPLETED") || requests(QStringLiteral("/sync/ack")) != 1) {
        const std::string why = "the first round did not complete with one acknowledgement: " +
                                engine.phase().toStdString() + " " + engine.message().value_or(QString()).toStdString();
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<double> cpu;
    double worstBlockCpu = 0;
    bool onePull = true;
    for (auto _ : state) {
        std::size_t sent = 0;
        fixture.served.run([&] { sent = service.log().size(); });
        BusyProbe probe;
        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        runRound(engine);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        cpu.push_back(threadCpuMs() - cpu0);
        worstBlockCpu = std::max(worstBlockCpu, probe.worstCpuMs());
        fixture.served.run([&] {
            onePull = onePull && service.log().size() == sent + 1 && service.log().back()["path"] == "/sync/pull";
        });
        onePull = onePull && engine.phase() == QLatin1String("COMPLETED");
    }
    const Json *records = json::find(*engine.readSnapshot(), "records");
    if (!onePull || !records || int(records->size()) != kEvents + 1)
        state.SkipWithError("an idle round over 10,000 events did not send its pull alone");
    // The exchange alone (request layer, TLS on both ends, the fake's answer):
    // the same pull sent bare.
    const Json &document = *engine.readSnapshot();
    std::vector<double> exchange;
    for (int i = 0; i < 10; ++i) {
        CalendarSyncEngine::RequestOptions options;
        options.body = shared_json::share(Json{{"contractVersion", 1}, {"deviceId", document["deviceId"]},
                                               {"scope", document["scope"]}, {"mode", "INCREMENTAL"},
                                               {"limit", 500}, {"cursor", document["cursor"]}});
        const double cpu0 = threadCpuMs();
        runTask([](AccountCalendarSyncEngine &e, CalendarSyncEngine::RequestOptions o) -> Task<> {
            auto pulling = e.request(QStringLiteral("/sync/pull"), std::move(o));
            co_await std::move(pulling);
        }(engine, std::move(options)));
        exchange.push_back(threadCpuMs() - cpu0);
    }
    std::sort(exchange.begin(), exchange.end());
    state.counters["exchange_cpu_ms_median"] = exchange[exchange.size() / 2];
    std::sort(cpu.begin(), cpu.end());
    state.counters["ui_cpu_ms_median"] = cpu[cpu.size() / 2];
    state.counters["ui_cpu_ms_max"] = cpu.back();
    state.counters["ui_worst_block_cpu_ms"] = worstBlockCpu;
    state.counters["document_mb"] = double(AccountEngineSeam::documentBytes(engine)) / 1e6;
    state.counters["connections_kept"] = ServiceThread::keepAlive() ? 1 : 0;
}
BENCHMARK(BM_SyncIdleRound)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv) { return bench_ui::runOnPlainLoop(argc, argv); }
