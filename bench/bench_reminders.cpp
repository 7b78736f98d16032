// The reminder plan (the 200 earliest reminders up to three months ahead) of
// two documents: the shared 10,000-event workspace (target: under 20 ms), and
// 20,000 daily series that began in 1900 with five reminders each, 8.8 MB as
// stored (target: under 1 s, no step of the UI thread over 8 ms, under 200 MB
// of extra peak memory). Reported: the time of one plan run in slices on the
// event loop, the longest step of the UI thread (the delivery of one event, in
// wall and in thread CPU time), and the peak resident memory the plan added (the
// set-up's own peak is cleared first; meaningful with --benchmark_filter for one
// case). Warm: the range index of the document was built by the views before;
// cold: the plan builds it too. Last, whole passes of the reminder service over
// the series, with nothing pending and with 200 reminders to read back.

#include "bench_workspace_generator.h"
#include "shared/models/workspace.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/services/reminders/event_reminder_plan.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>

namespace {

Instant at(const char *iso) { return *iso8601::parseInstant(QString::fromLatin1(iso)); }

constexpr int kSeries = 20000;
const QString kZones[] = {QStringLiteral("Asia/Tokyo"), QStringLiteral("Europe/Berlin"),
                          QStringLiteral("America/New_York"), QStringLiteral("UTC")};

// Daily series of half an hour, started on one of the first days of 1900 at a
// time of their own, in four zones, five reminders each.
QString seriesText()
{
    std::vector<CalendarEvent> events;
    events.reserve(kSeries);
    const Instant base = at("1900-01-01T00:00:00Z");
    const SharedJson daily = shared_json::share(
        Json::parse(R"({"specVersion":1,"frequency":"DAILY","interval":1,"weekStart":"MO","end":{"type":"NEVER"}})"));
    for (int i = 0; i < kSeries; ++i) {
        CalendarEvent::Fields f;
        f.id = QStringLiteral("D%1-0000-4000-8000-%2").arg(i, 8, 10, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0'));
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Daily routine %1").arg(i);
        const Instant start = base.plusSeconds(qint64(i % 7) * 86400 + qint64(i * 37 % 1440) * 60);
        f.start = iso8601::formatUtc(start);
        f.end = iso8601::formatUtc(start.plusSeconds(1800));
        f.timeZone = kZones[i % 4];
        f.reminders = {0, 5, 15, 60, 1440};
        for (int r = 0; r < 5; ++r)
            f.reminderIds.append(QStringLiteral("%1").arg(r));
        f.localRevision = 1;
        f.recurrence = daily;
        events.emplace_back(std::move(f));
    }
    Json doc = Workspace::empty().copyWith({.events = events}).toJson();
    doc["settings"] = AppSettings::windowsDefaults().toJson();
    return json::dumpString(doc);
}

QString sharedWorkspaceText() { return bench_workspace::text(AppSettings::windowsDefaults()); }

struct Document {
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService guest;
    qsizetype storedBytes = 0;

    explicit Document(const QString &text)
    {
        storedBytes = text.toUtf8().size();
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey, text);
        repo = std::make_unique<WorkspaceRepository>(
            std::make_shared<PreferencesStorage>(std::make_shared<MemoryPreferencesStore>(values)),
            AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(QStringLiteral("Asia/Tokyo")));
        QCoro::waitFor(guest.initialize());
    }
};

Document &dailySeries()
{
    static Document doc(seriesText());
    return doc;
}

// Makes the next read of a document build its range index from nothing: the
// index kept is then one of another document in another zone.
void evictRangeIndex()
{
    static Document other([] {
        Json doc = Workspace::empty(QStringLiteral("UTC")).toJson();
        doc["settings"] = AppSettings::windowsDefaults().copyWith(Json{{"timezone", "UTC"}}).toJson();
        return json::dumpString(doc);
    }());
    const MirvoEventService service(*other.repo, other.guest);
    (void)service.eventsInRange(Instant(), Instant().plusSeconds(86400));
}

long procStatusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// Sets the peak resident size to the current one; false when the system cannot.
bool clearPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The longest single step of the UI thread: the delivery of one event (a posted
// call, a timer) from the event loop, with all it runs before it returns. In
// wall time, and in CPU time of the thread (without the time the system gave
// to other processes meanwhile).
class TimedApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (depth_++ > 0) {
            const bool handled = QCoreApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        QElapsedTimer step;
        step.start();
        const double cpu = threadCpuMs();
        const bool handled = QCoreApplication::notify(receiver, event);
        longest_ = std::max(longest_, double(step.nsecsElapsed()) / 1e6);
        longestCpu_ = std::max(longestCpu_, threadCpuMs() - cpu);
        --depth_;
        return handled;
    }
    static void resetLongest() { longest_ = longestCpu_ = 0; }
    static double longestMs() { return longest_; }
    static double longestCpuMs() { return longestCpu_; }

private:
    int depth_ = 0;
    static inline double longest_ = 0, longestCpu_ = 0;
};

// A plan in slices run to its end on the event loop, started from the loop as a reschedule is.
std::vector<PlannedEventReminder> planInSlices(const MirvoEventService &service, Instant now)
{
    std::vector<PlannedEventReminder> result;
    QEventLoop loop;
    auto run = [](MirvoEventService s, Instant n, std::vector<PlannedEventReminder> &out, QEventLoop &done) -> Task<> {
        auto planning = EventReminderPlan::buildInSlices(s, NotificationService::maximumPendingReminders, n, {});
        out = co_await std::move(planning);
        done.quit();
    };
    QTimer::singleShot(0, &loop, [&] { runDetached(run(service, now, result, loop)); });
    loop.exec();
    return result;
}

// Runs the event loop until nothing is queued any more.
void drainLoop()
{
    int idle = 0;
    while (idle < 2) {
        QCoreApplication::sendPostedEvents();
        idle = QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
    }
}

// `cold`: the document was just loaded and no view has read it yet, so the plan
// also builds the range index (the views build it at their first paint).
void runPlans(benchmark::State &state, Document &doc, Instant now, bool cold)
{
    const MirvoEventService service(*doc.repo, doc.guest);
    const auto prepare = [&] {
        if (cold)
            evictRangeIndex();
        else
            (void)service.eventsInRange(now, now.plusSeconds(86400));
        drainLoop(); // what loading the documents left queued
    };
    double worst = 0, worstCpu = 0;
    std::size_t planned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        TimedApplication::resetLongest();
        QElapsedTimer wall;
        wall.start();
        const auto result = planInSlices(service, now);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        worst = std::max(worst, TimedApplication::longestMs());
        worstCpu = std::max(worstCpu, TimedApplication::longestCpuMs());
        planned = result.size();
    }
    // Memory in a run of its own: the memory given back to the system before it
    // has to be taken again, which would count in the time.
    prepare();
    const bool peakCleared = clearPeak();
    const long rssBefore = procStatusKb("VmRSS:");
    benchmark::DoNotOptimize(planInSlices(service, now));
    const double peak = double(procStatusKb("VmHWM:") - rssBefore) / 1024;

    state.counters["planned"] = double(planned);
    state.counters["ui_longest_step_ms"] = worst;
    state.counters["ui_longest_step_cpu_ms"] = worstCpu;
    state.counters["extra_peak_mb"] = peakCleared ? peak : -1;
    state.counters["stored_mb"] = double(doc.storedBytes) / 1e6;
}

void BM_PlanSharedWorkspace(benchmark::State &state)
{
    static Document doc(sharedWorkspaceText());
    const Instant now = at("2025-05-01T00:00:00Z");
    // The plan's three months hold what the workspace placed there.
    const Instant until = now.plusSeconds(92 * 86400);
    const MirvoEventService service(*doc.repo, doc.guest);
    if (!bench_workspace::checkOccurrences(state, qint64(service.eventsInRange(now, until).size()),
                                           bench_workspace::standard().occurrencesIn(now, until),
                                           3 * bench_workspace::kMinimumPerMonth, "May to July 2025"))
        return;
    runPlans(state, doc, now, false);
}
BENCHMARK(BM_PlanSharedWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlanDailySeriesSince1900(benchmark::State &state)
{
    runPlans(state, dailySeries(), at("2026-03-02T00:00:00Z"), false);
}
BENCHMARK(BM_PlanDailySeriesSince1900)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlanDailySeriesSince1900Cold(benchmark::State &state)
{
    runPlans(state, dailySeries(), at("2026-03-02T00:00:00Z"), true);
}
BENCHMARK(BM_PlanDailySeriesSince1900Cold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The host of a registered program: it keeps what is scheduled and answers at once.
class BenchHost final : public MethodChannelClient {
public:
    std::map<int, QString> scheduled;

    Task<ChannelReply> invokeMethod(QString, QString method, QVariant arguments) override
    {
        if (method == QLatin1String("pending")) {
            QVariantList list;
            for (const auto &[id, payload] : scheduled)
                list.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("payload"), payload}});
            co_return ChannelReply::success(list);
        }
        if (method == QLatin1String("schedule")) {
            const QVariantMap request = arguments.toMap();
            const int id = request.value(QStringLiteral("id")).toInt();
            scheduled[id] = request.value(QStringLiteral("payload")).toString();
        } else if (method == QLatin1String("cancel")) {
            scheduled.erase(arguments.toInt());
        }
        co_return ChannelReply::success(true);
    }
};

class BenchToasts final : public ToastNotificationLibrary {
public:
    Task<bool> initialize(QString, QString, QString, ActivationHandler) override { co_return true; }
    Task<> show(ReminderToast) override { co_return; }
};

// Whole passes of the reminder service over the 20,000 series (scheduled toasts,
// the host answering at once): the first with nothing pending, the next with the
// 200 reminders of the first to read back. The longest step covers everything
// a pass runs on the UI thread (badge, reading back, plan, scheduling).
void BM_RescheduleDailySeriesSince1900(benchmark::State &state)
{
    Document &doc = dailySeries();
    const MirvoEventService service(*doc.repo, doc.guest);
    (void)service.eventsInRange(Instant(), Instant().plusSeconds(86400)); // the views' index
    BenchHost host;
    BenchToasts toasts;
    LanguageService language;
    MethodChannelClient::setInstance(&host);
    NotificationService reminders(toasts);
    QCoro::waitFor(reminders.initialize());
    reminders.attach(*doc.repo, language, doc.guest);
    drainLoop();
    double first[2] = {0, 0}, next[2] = {0, 0};
    for (auto _ : state) {
        host.scheduled.clear();
        QElapsedTimer wall;
        wall.start();
        for (double *worst : {first, next}) {
            TimedApplication::resetLongest();
            QTimer::singleShot(0, [&] { reminders.requestRefresh(true); });
            drainLoop();
            worst[0] = std::max(worst[0], TimedApplication::longestMs());
            worst[1] = std::max(worst[1], TimedApplication::longestCpuMs());
        }
        state.SetIterationTime(double(wall.nsecsElapsed()) / 2e9); // per pass
    }
    reminders.detach();
    MethodChannelClient::setInstance(nullptr);
    state.counters["scheduled"] = double(host.scheduled.size());
    state.counters["ui_longest_step_first_ms"] = first[0];
    state.counters["ui_longest_step_first_cpu_ms"] = first[1];
    state.counters["ui_longest_step_next_ms"] = next[0];
    state.counters["ui_longest_step_next_cpu_ms"] = next[1];
}
BENCHMARK(BM_RescheduleDailySeriesSince1900)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
