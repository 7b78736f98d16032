// The week screen over the 10,000-event workspace, desktop, 1280 x 720, on the
// workspace's busiest week (the week of 2025 whose seven days hold the most
// occurrences; the benchmark fails when it holds fewer than kWeekBusiest).
//
// FirstBuild/<mode>: a new screen shown on the busiest week: its events
// queried and sorted onto the days, the week's page, panels and the rows in
// view built, laid out and drawn, from the constructor to the drawn frame.
// The workspace stands as the screen finds it after start-up: the event
// service's index of the document is there.
// NextWeek/<mode>: the header's next button, from its click to the drawn
// frame of the next week; the weeks walk on from the busiest one and start
// over after eight.
//
// Counters split each iteration: query (the week read from the event service
// and sorted onto its seven days: the screen's reads of that build, timed
// again right after it on the same week), paint (the window drawing its frame
// into its backing store) and layout (the rest: settings, widgets, geometry).

#include "bench_frames.h"
#include "bench_paint_window.h"
#include "bench_workspace_generator.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/week/week_agenda_views.h"
#include "shared/presentation/calendar/week/week_calendar_header.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

const QString kWeekZone = QStringLiteral("Asia/Tokyo");
const QSize kWeekWindow(1280, 720);
// What the busiest week holds at least (the benchmark workspace's busiest of 2025 holds 272).
constexpr qint64 kWeekBusiest = 200;
constexpr int kWeekWalk = 8;

using BenchWindow = bench_paint::PaintTimedWindow;

struct WeekBenchWorld {
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService sync;
    LanguageService language{QStringLiteral("/nonexistent")};
    std::unique_ptr<MonthCalendarDecorationStore> decorations;
    CivilDate busiest;
    qint64 busiestOccurrences = 0;

    WeekBenchWorld()
    {
        const std::vector<CalendarEvent> &events = bench_workspace::events();
        const Workspace w = Workspace::empty(kWeekZone).copyWith({.events = events});
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey, json::dumpString(w.toJson()));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(kWeekZone));
        decorations = std::make_unique<MonthCalendarDecorationStore>(
            std::make_shared<PreferencesStorage>(prefs, QStringLiteral("mirvo.month.date-colors.v1")));
        QCoro::waitFor(decorations->initialize());
    }

    static WeekBenchWorld &instance()
    {
        static WeekBenchWorld world;
        return world;
    }

    // The mode in the settings. A write is a new document: the event service's
    // index of it is built here, before anything is timed.
    void useMode(const char *mode)
    {
        if (repo->workspace().settings().japan().value<QString>(QStringLiteral("weekDisplayMode")) != QLatin1String(mode))
            QCoro::waitFor(repo->updateSettings(Json{{"japan", Json{{"weekDisplayMode", mode}}}}));
        if (busiestOccurrences > 0) {
            (void)weekOccurrences(busiest);
            return;
        }
        const int firstWeekday = int(repo->workspace().settings().firstWeekday());
        for (CivilDate week = CalendarDates::weekStart(CivilDate{2025, 1, 1}, firstWeekday); week.year <= 2025;
             week = week.addDays(7)) {
            if (const qint64 n = weekOccurrences(week); n > busiestOccurrences) {
                busiestOccurrences = n;
                busiest = week;
            }
        }
    }

    qint64 weekOccurrences(const CivilDate &week)
    {
        MirvoEventService service(*repo, sync);
        return qint64(service
                          .eventsInRange(CalendarDates::fromCivil(week, 0, kWeekZone),
                                         CalendarDates::fromCivil(week.addDays(7), 0, kWeekZone), true)
                          .size());
    }
};

// A desktop window over the world with one week screen on the busiest week's Wednesday.
struct WeekBenchHost {
    BenchWindow window;
    std::unique_ptr<MonthCalendarController> controller;
    WeekCalendarScreen *screen = nullptr;

    explicit WeekBenchHost(const char *mode)
    {
        WeekBenchWorld &world = WeekBenchWorld::instance();
        world.useMode(mode);
        controller = std::make_unique<MonthCalendarController>(world.busiest.addDays(2));
        window.resize(kWeekWindow);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        new ui::Theme(&window, data);
        AppServices services{world.repo.get(), &world.language, &world.sync};
        services.decorations = world.decorations.get();
        new AppScope(&window, services);
        new CalendarInteraction(&window, CalendarInputMode::pointer);
        // Shown first, as the running application is: the screen comes into a window in front.
        window.show();
        bench_frames::runToFrame();
    }

    void open()
    {
        WeekCalendarScreenInputs in;
        in.controller = controller.get();
        in.decorations = WeekBenchWorld::instance().decorations.get();
        WeekCalendarScreen::Services s;
        s.weather = [](QString, QString, AppSettings) -> Task<MonthWeatherByDate> { co_return MonthWeatherByDate{}; };
        screen = new WeekCalendarScreen(in, &window, s);
        screen->resize(kWeekWindow);
        screen->show();
    }

    CivilDate shownWeek() const
    {
        WeekAgendaViews *views = screen->agendaViews(1);
        return views && !views->config().days.isEmpty() ? views->config().days.first() : CivilDate{};
    }

    // The cards built in the shown week's panels.
    int builtCards() const
    {
        int cards = 0;
        if (WeekAgendaViews *views = screen->agendaViews(1))
            for (WeekAgendaDay *day : views->panels())
                cards += day->builtCards();
        return cards;
    }

    // The screen's reads of the shown week, again: the query and the seven days' sorting.
    qint64 query(qint64 *occurrences) const
    {
        const CivilDate first = shownWeek();
        QElapsedTimer t;
        t.start();
        screen->forgetWeeks();
        const auto week = screen->events(first);
        qint64 onDays = 0;
        for (int d = 0; d < 7; ++d)
            onDays += screen->eventsOn(first.addDays(d), *week).size();
        const qint64 ns = t.nsecsElapsed();
        benchmark::DoNotOptimize(onDays);
        *occurrences = qint64(week->size());
        return ns;
    }
};

// The step drew the week it asked for, and its frame left nothing to build.
bool checked(benchmark::State &state, const WeekBenchHost &host, const CivilDate &week, qint64 occurrences,
             bool busiest)
{
    if (host.window.paintNs == 0) {
        state.SkipWithError("no frame was drawn");
        return false;
    }
    if (host.shownWeek() != week) {
        state.SkipWithError("the frame shows another week");
        return false;
    }
    if (busiest && occurrences < kWeekBusiest) {
        state.SkipWithError("the busiest week holds fewer occurrences than expected");
        return false;
    }
    const int cards = host.builtCards();
    bench_frames::settle();
    if (host.builtCards() != cards || cards == 0) {
        state.SkipWithError("cards were built after the step's frame, or none at all");
        return false;
    }
    return true;
}

void report(benchmark::State &state, qint64 totalNs, qint64 queryNs, qint64 paintNs, qint64 occurrences)
{
    const double n = double(state.iterations());
    state.counters["query_ms"] = double(queryNs) / n / 1e6;
    state.counters["layout_ms"] = double(totalNs - queryNs - paintNs) / n / 1e6;
    state.counters["paint_ms"] = double(paintNs) / n / 1e6;
    state.counters["events/week"] = double(occurrences) / n;
}

void firstBuild(benchmark::State &state, const char *mode)
{
    qint64 total = 0, query = 0, paint = 0, occurrences = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<WeekBenchHost>(mode);
        const CivilDate week = WeekBenchWorld::instance().busiest;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        host->open();
        bench_frames::stepToFrame();
        total += t.nsecsElapsed();
        state.PauseTiming();
        paint += host->window.paintNs;
        qint64 n = 0;
        query += host->query(&n);
        occurrences += n;
        if (!checked(state, *host, week, n, true))
            return;
        host.reset();
        bench_frames::turn();
        state.ResumeTiming();
    }
    report(state, total, query, paint, occurrences);
}

void nextWeek(benchmark::State &state, const char *mode)
{
    WeekBenchHost host(mode);
    host.open();
    bench_frames::runToFrame();
    const CivilDate busiest = WeekBenchWorld::instance().busiest;
    qint64 total = 0, query = 0, paint = 0, occurrences = 0;
    int walked = 0;
    for (auto _ : state) {
        if (walked == kWeekWalk) {
            state.PauseTiming();
            host.controller->jumpToDate(busiest.addDays(2));
            bench_frames::runToFrame();
            walked = 0;
            state.ResumeTiming();
        }
        const CivilDate week = host.shownWeek().addDays(7);
        host.window.paintNs = 0;
        QElapsedTimer t;
        t.start();
        host.screen->desktopHeader()->nextButton()->click();
        bench_frames::stepToFrame();
        total += t.nsecsElapsed();
        state.PauseTiming();
        ++walked;
        paint += host.window.paintNs;
        qint64 n = 0;
        query += host.query(&n);
        occurrences += n;
        if (!checked(state, host, week, n, false))
            return;
        state.ResumeTiming();
    }
    report(state, total, query, paint, occurrences);
}

} // namespace

BENCHMARK_CAPTURE(firstBuild, list, "list")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(firstBuild, rows, "rows")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextWeek, list, "list")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextWeek, rows, "rows")->Unit(benchmark::kMillisecond);
