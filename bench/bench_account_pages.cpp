// The two account pages over what a heavy user holds: 50 conflicted records
// (field conflicts of titles, notes, times, reminders and attachments, and
// whole-record conflicts of removed events) and 50 calendars, own and shared.

#include "bench_frames.h"
#include "bench_ui_probe.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/presentation/settings/calendar_conflicts_screen.h"
#include "shared/presentation/settings/calendar_management_screen.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/storage/storage_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/color_scheme.h"
#include "shared/utils/json.h"
#include "support/accepting_engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// The account of user 7 over a fixed document; the service passes on every
// change of its engine, as the account service does.
class SignedInService final : public testing_support::AccountOver<testing_support::AcceptingEngine> {
public:
    SignedInService()
    {
        signIn();
        relay_ = fake().listen([this] { notifyChanged(); });
    }
    testing_support::AcceptingEngine &document() { return fake(); }

private:
    Subscription relay_;
};

class MemoryStorage final : public StorageService {
public:
    Task<std::optional<QString>> read() override { co_return std::nullopt; }
    Task<> write(QString) override { co_return; }
};

void wait(Task<> task)
{
    bool done = false;
    runDetached([](Task<> task, bool *done) -> Task<> {
        co_await std::move(task);
        *done = true;
    }(std::move(task), &done));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

std::string uuid(int n) { return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString(); }

Json timedInput(int n, const std::string &title, const std::string &notes, int minutes)
{
    return {{"eventId", uuid(1000 + n)},
            {"calendarId", uuid(1)},
            {"title", title},
            {"notes", notes},
            {"start", {{"instant", "2026-05-01T00:00:00.000Z"}, {"localDateTime", "2026-05-01T09:00:00"}, {"timeZone", "Asia/Tokyo"}}},
            {"end", {{"instant", "2026-05-01T01:00:00.000Z"}, {"localDateTime", "2026-05-01T10:00:00"}, {"timeZone", "Asia/Tokyo"}}},
            {"reminders", {{{"reminderId", uuid(5000 + n)}, {"minutesBefore", minutes}}}},
            {"attachments", {{{"attachmentId", uuid(7000 + n)}, {"displayName", "Scan " + std::to_string(n)},
                              {"mimeType", "image/png"}, {"byteSize", 1500 + n * 40000}}}},
            {"version", 2}};
}

// 50 calendars (every fifth shared to the user) and 50 conflicts (every tenth of a removed event).
Json heavyDocument(const std::string &hugeNotes = {})
{
    Json records = Json::object();
    for (int i = 1; i <= 50; ++i) {
        const std::string id = uuid(i);
        const bool shared = i % 5 == 0;
        records[id] = {{"id", id},
                       {"type", "CALENDAR"},
                       {"revision", 1},
                       {"effectiveRole", shared ? "EDITOR" : "OWNER"},
                       {"server",
                        {{"calendarId", id}, {"name", "Calendar " + std::to_string(i)}, {"color", "#3366CC"},
                         {"sortOrder", i}, {"effectiveRole", shared ? "EDITOR" : "OWNER"}, {"partial", false},
                         {"version", 1}}}};
    }
    for (int i = 1; i <= 50; ++i) {
        const std::string id = uuid(1000 + i);
        const Json local = timedInput(i, "Mine " + std::to_string(i), hugeNotes.empty() ? "Local" : hugeNotes, 10);
        Json server = timedInput(i, "Theirs " + std::to_string(i), "Cloud", 30);
        server["start"]["localDateTime"] = "2026-05-02T09:00:00";
        Json record = {{"id", id}, {"type", "EVENT"}, {"revision", 3}, {"serverVersion", 2}, {"draft", local},
                       {"server", server}};
        record["conflict"] = {{"fields", {"title", "notes", "time", "reminders", "attachments"}},
                              {"base", local},
                              {"local", local},
                              {"merged", local},
                              {"server", server},
                              {"serverVersion", 2}};
        if (i % 10 == 0) {
            record["removed"] = true;
            record["conflict"]["fields"] = {"exists", "title"};
        }
        records[id] = record;
    }
    return {{"userId", "7"}, {"records", records}, {"hidden", Json::array()}};
}

struct PagesBench {
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{QStringLiteral(MIRVO_SOURCE_DIR "/resources/assets/i18n")};
    SignedInService service;
    std::unique_ptr<QWidget> window;

    PagesBench()
    {
        ui::FrameScheduler::instance().setHeld(true);
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<MemoryStorage>(), AppSettings::windowsDefaults());
        wait(repository->initialize(QStringLiteral("Asia/Tokyo")));
        wait(language.initialize());
        window = std::make_unique<QWidget>();
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        new ui::Theme(window.get(), data);
        new AppScope(window.get(), AppServices{repository.get(), &language, &service, nullptr});
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(900, 1000);
        window->show();
        bench_frames::runToFrame();
    }
    ~PagesBench()
    {
        window.reset();
        bench_frames::runToFrame();
        ui::FrameScheduler::instance().setHeld(false);
    }
    // The page placed, laid out and drawn once (a layout shows a child of a
    // shown window only on a later turn: shown here, so that it is drawn).
    QWidget *show(QWidget *page)
    {
        window->layout()->addWidget(page);
        page->show();
        window->layout()->activate();
        window->repaint();
        return page;
    }
    void close(QWidget *page)
    {
        delete page;
        bench_frames::turn();
    }
};

int countNamed(const QWidget *page, const QString &prefix)
{
    int n = 0;
    for (const QWidget *w : page->findChildren<QWidget *>())
        if (w->objectName().startsWith(prefix))
            ++n;
    return n;
}

// The turns after the first frame until the page shows `expected` widgets
// named with `prefix` (a page may place what lies below its view later);
// answers whether it came to show them.
bool settleUntilShown(QWidget *page, const QString &prefix, int expected)
{
    for (int i = 0; i < 1000 && countNamed(page, prefix) < expected; ++i)
        bench_frames::turn();
    return countNamed(page, prefix) == expected;
}

// Opens the page to its first painted frame, checks that it comes to show
// `expected` widgets named with `prefix`, and takes it down again (untimed).
template <typename Make>
void openAndCheck(benchmark::State &state, PagesBench &bench, Make make, const QString &prefix, int expected)
{
    for (auto _ : state) {
        QWidget *page = bench.show(make());
        state.PauseTiming();
        if (!settleUntilShown(page, prefix, expected))
            state.SkipWithError("the page does not show every item");
        bench.close(page);
        state.ResumeTiming();
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// From construction until every card is placed, turn by turn as the event
// loop runs them: the whole time and the longest turn (the first frame's
// included), each in the thread's CPU time.
void openToTheLastCard(benchmark::State &state, PagesBench &bench, int expected)
{
    std::vector<double> whole;
    std::vector<double> longest;
    for (auto _ : state) {
        const double start = bench_ui::threadCpuMs();
        double turnStart = start;
        double worst = 0;
        QWidget *page = bench.show(new CalendarConflictsScreen(bench.service.engine(), bench.window.get()));
        for (int i = 0; i < 1000; ++i) {
            const double now = bench_ui::threadCpuMs();
            worst = std::max(worst, now - turnStart);
            if (countNamed(page, QStringLiteral("conflict-card-")) >= expected)
                break;
            turnStart = now;
            bench_frames::turn();
        }
        whole.push_back(bench_ui::threadCpuMs() - start);
        longest.push_back(worst);
        state.PauseTiming();
        if (countNamed(page, QStringLiteral("conflict-card-")) != expected)
            state.SkipWithError("the page does not show every card");
        bench.close(page);
        state.ResumeTiming();
    }
    state.counters["all_cpu_ms"] = median(std::move(whole));
    state.counters["longest_turn_cpu_ms"] = median(std::move(longest));
}

void BM_ConflictsPageOpen(benchmark::State &state)
{
    PagesBench bench;
    bench.service.document().setDocument(heavyDocument());
    openAndCheck(state, bench, [&] { return new CalendarConflictsScreen(bench.service.engine(), bench.window.get()); },
                 QStringLiteral("conflict-card-"), 50);
}
BENCHMARK(BM_ConflictsPageOpen)->Unit(benchmark::kMillisecond);

void BM_ConflictsPageAllCards(benchmark::State &state)
{
    PagesBench bench;
    bench.service.document().setDocument(heavyDocument());
    openToTheLastCard(state, bench, 50);
}
BENCHMARK(BM_ConflictsPageAllCards)->Unit(benchmark::kMillisecond);

void BM_ConflictsPageRebuild(benchmark::State &state)
{
    PagesBench bench;
    bench.service.document().setDocument(heavyDocument());
    auto *page = static_cast<CalendarConflictsScreen *>(bench.show(new CalendarConflictsScreen(bench.service.engine(), bench.window.get())));
    settleUntilShown(page, QStringLiteral("conflict-card-"), 50);
    const Json document = heavyDocument();
    for (auto _ : state) {
        // A notification with the same content, as a round that changed nothing of these sends.
        state.PauseTiming();
        Json copy = document;
        state.ResumeTiming();
        bench.service.document().setDocument(std::move(copy));
        page->rebuildIfNeeded();
        bench.window->repaint();
    }
    if (countNamed(page, QStringLiteral("conflict-card-")) != 50)
        state.SkipWithError("not every conflict has its card");
}
BENCHMARK(BM_ConflictsPageRebuild)->Unit(benchmark::kMillisecond);

// The longest of the turns that lay a long text out, each with `after`, in the
// thread's CPU time.
template <typename After> double longestTurn(After after)
{
    double worst = 0;
    for (int i = 0; i < 200; ++i) {
        const double before = bench_ui::threadCpuMs();
        bench_frames::turn();
        after();
        worst = std::max(worst, bench_ui::threadCpuMs() - before);
    }
    return worst;
}

// One field conflict whose notes are 100,000 characters.
Json oneHugeConflict()
{
    Json document = heavyDocument(std::string(100000, 'x'));
    Json &records = document["records"];
    for (auto it = records.begin(); it != records.end();)
        it = it.value()["type"] == "EVENT" && it.key() != uuid(1001) ? records.erase(it) : std::next(it);
    return document;
}

void BM_ConflictCardWithAHugeValue(benchmark::State &state)
{
    PagesBench bench;
    bench.service.document().setDocument(oneHugeConflict());
    // Timed: construction to the first frame. Counted besides, in the thread's
    // CPU time: the longest step (that frame or a later turn) and all of them,
    // over the turns that lay the rest of the text out.
    std::vector<double> longest;
    std::vector<double> whole;
    for (auto _ : state) {
        const double start = bench_ui::threadCpuMs();
        QWidget *page = bench.show(new CalendarConflictsScreen(bench.service.engine(), bench.window.get()));
        double worst = bench_ui::threadCpuMs() - start;
        state.PauseTiming();
        worst = std::max(worst, longestTurn([] {}));
        whole.push_back(bench_ui::threadCpuMs() - start);
        longest.push_back(worst);
        if (countNamed(page, QStringLiteral("conflict-card-")) != 1)
            state.SkipWithError("the page does not show the card");
        bench.close(page);
        state.ResumeTiming();
    }
    state.counters["all_cpu_ms"] = median(std::move(whole));
    state.counters["longest_step_cpu_ms"] = median(std::move(longest));
}
BENCHMARK(BM_ConflictCardWithAHugeValue)->Unit(benchmark::kMillisecond);

// The same card scrolled to its end at once, before the turns have laid the
// text out down there: the scroll's frame and every turn after it, in the
// thread's CPU time, the longest of them.
void BM_ConflictCardWithAHugeValueScrolledToItsEnd(benchmark::State &state)
{
    PagesBench bench;
    bench.service.document().setDocument(oneHugeConflict());
    std::vector<double> longest;
    std::vector<double> scrolled;
    for (auto _ : state) {
        QWidget *page = bench.show(new CalendarConflictsScreen(bench.service.engine(), bench.window.get()));
        auto *scroll = page->findChild<QScrollArea *>();
        const double start = bench_ui::threadCpuMs();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        bench.window->repaint();
        double worst = bench_ui::threadCpuMs() - start;
        scrolled.push_back(worst);
        state.PauseTiming();
        // Kept at the end while the text's height comes to be known.
        worst = std::max(worst, longestTurn([scroll] {
                             scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                         }));
        longest.push_back(worst);
        if (scroll->verticalScrollBar()->maximum() <= 0)
            state.SkipWithError("the page does not scroll");
        bench.close(page);
        state.ResumeTiming();
    }
    state.counters["scroll_frame_cpu_ms"] = median(std::move(scrolled));
    state.counters["longest_step_cpu_ms"] = median(std::move(longest));
}
BENCHMARK(BM_ConflictCardWithAHugeValueScrolledToItsEnd)->Unit(benchmark::kMillisecond);

void BM_ManagementPageOpen(benchmark::State &state)
{
    PagesBench bench;
    bench.service.document().setDocument(heavyDocument());
    openAndCheck(state, bench, [&] { return new CalendarManagementScreen(bench.window.get(), &bench.service); },
                 QStringLiteral("calendar-card-"), 50);
}
BENCHMARK(BM_ManagementPageOpen)->Unit(benchmark::kMillisecond);

void BM_ManagementPageRebuild(benchmark::State &state)
{
    PagesBench bench;
    bench.service.document().setDocument(heavyDocument());
    auto *page = static_cast<CalendarManagementScreen *>(bench.show(new CalendarManagementScreen(bench.window.get(), &bench.service)));
    const Json document = heavyDocument();
    for (auto _ : state) {
        state.PauseTiming();
        Json copy = document;
        state.ResumeTiming();
        bench.service.document().setDocument(std::move(copy));
        page->rebuildIfNeeded();
        bench.window->repaint();
    }
    if (countNamed(page, QStringLiteral("calendar-card-")) != 50)
        state.SkipWithError("not every calendar has its row");
}
BENCHMARK(BM_ManagementPageRebuild)->Unit(benchmark::kMillisecond);

} // namespace
