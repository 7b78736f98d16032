// The week timeline over the 10,000-event workspace, desktop, 1280 x 720, on
// the workspace's busiest week (the week of 2025 whose seven days hold the
// most occurrences; the benchmark fails when it holds fewer than
// kTimelineBusiest, or its timeline places fewer than kTimelineBlocks timed
// blocks).
//
// Repaint: the shown timeline drawn again whole into the window's backing
// store (header row, all-day row, the painted grid, hour labels and every
// block in view), from the request to the drawn frame.
// FirstBuild: a new week screen in grid mode shown on the busiest week: its
// events queried, the three pages' timelines built, laid out and drawn, from
// the constructor to the drawn frame.
// PinchStep: one update of a running pinch (the height changes by 2 to 6 %),
// the timeline's new geometry and the jump that keeps the fingers' minute,
// to the drawn frame.

#include "bench_frames.h"
#include "bench_paint_window.h"
#include "bench_workspace_generator.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/calendar/week/week_timeline.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

const QString kTimelineZone = QStringLiteral("Asia/Tokyo");
const QSize kTimelineWindow(1280, 720);
// What the busiest week holds at least: two days of about 107 meetings each.
constexpr qint64 kTimelineBusiest = 200;
// Its timed blocks, all-day events and those the settings hide left out.
constexpr size_t kTimelineBlocks = 150;

struct TimelineBenchWorld {
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService sync;
    LanguageService language{QStringLiteral("/nonexistent")};
    std::unique_ptr<MonthCalendarDecorationStore> decorations;
    CivilDate busiest;
    qint64 busiestOccurrences = 0;

    TimelineBenchWorld()
    {
        std::vector<CalendarEvent> events;
        for (int i = 0; i < bench_workspace::kEvents; ++i)
            events.push_back(bench_workspace::event(i));
        const Workspace w = Workspace::empty(kTimelineZone).copyWith({.events = events});
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey, json::dumpString(w.toJson()));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(kTimelineZone));
        decorations = std::make_unique<MonthCalendarDecorationStore>(
            std::make_shared<PreferencesStorage>(prefs, QStringLiteral("mirvo.month.date-colors.v1")));
        QCoro::waitFor(decorations->initialize());
        // Grid mode; the write is a new document, indexed here before anything is timed.
        QCoro::waitFor(repo->updateSettings(Json{{"japan", Json{{"weekDisplayMode", "grid"}}}}));
        const int firstWeekday = int(repo->workspace().settings().firstWeekday());
        for (CivilDate week = CalendarDates::weekStart(CivilDate{2025, 1, 1}, firstWeekday); week.year <= 2025;
             week = week.addDays(7)) {
            if (const qint64 n = weekOccurrences(week); n > busiestOccurrences) {
                busiestOccurrences = n;
                busiest = week;
            }
        }
    }

    static TimelineBenchWorld &instance()
    {
        static TimelineBenchWorld world;
        return world;
    }

    qint64 weekOccurrences(const CivilDate &week)
    {
        MirvoEventService service(*repo, sync);
        return qint64(service
                          .eventsInRange(CalendarDates::fromCivil(week, 0, kTimelineZone),
                                         CalendarDates::fromCivil(week.addDays(7), 0, kTimelineZone), true)
                          .size());
    }
};

// A desktop window over the world; `open` puts the week screen on the busiest week's Wednesday.
struct TimelineBenchHost {
    bench_paint::PaintTimedWindow window;
    std::unique_ptr<MonthCalendarController> controller;
    WeekCalendarScreen *screen = nullptr;

    TimelineBenchHost()
    {
        TimelineBenchWorld &world = TimelineBenchWorld::instance();
        controller = std::make_unique<MonthCalendarController>(world.busiest.addDays(2));
        window.resize(kTimelineWindow);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        new ui::Theme(&window, data);
        AppServices services{world.repo.get(), &world.language, &world.sync};
        services.decorations = world.decorations.get();
        new AppScope(&window, services);
        new CalendarInteraction(&window, CalendarInputMode::pointer);
        window.show();
        bench_frames::runToFrame();
    }

    void open()
    {
        WeekCalendarScreenInputs in;
        in.controller = controller.get();
        in.decorations = TimelineBenchWorld::instance().decorations.get();
        WeekCalendarScreen::Services s;
        s.weather = [](QString, QString, AppSettings) -> Task<MonthWeatherByDate> { co_return MonthWeatherByDate{}; };
        screen = new WeekCalendarScreen(in, &window, s);
        screen->resize(kTimelineWindow);
        screen->show();
    }

    WeekTimeline *timeline() const { return screen ? screen->timeline(1) : nullptr; }
};

// The frame showed the busiest week's timeline with its blocks.
bool checked(benchmark::State &state, const TimelineBenchHost &host, qint64 paintNs)
{
    const TimelineBenchWorld &world = TimelineBenchWorld::instance();
    WeekTimeline *timeline = host.timeline();
    if (paintNs == 0) {
        state.SkipWithError("no frame was drawn");
        return false;
    }
    if (!timeline || timeline->config().dates.value(0) != world.busiest) {
        state.SkipWithError("the frame shows no timeline of the busiest week");
        return false;
    }
    if (world.busiestOccurrences < kTimelineBusiest || timeline->blocks().size() < kTimelineBlocks) {
        state.SkipWithError("the busiest week holds fewer occurrences or blocks than expected");
        return false;
    }
    return true;
}

void report(benchmark::State &state, qint64 paintNs, const TimelineBenchHost &host)
{
    const double n = double(state.iterations());
    state.counters["paint_ms"] = double(paintNs) / n / 1e6;
    state.counters["blocks"] = host.timeline() ? double(host.timeline()->blocks().size()) : 0;
    state.counters["events/week"] = double(TimelineBenchWorld::instance().busiestOccurrences);
}

void BM_WeekTimelineRepaint(benchmark::State &state)
{
    TimelineBenchHost host;
    host.open();
    bench_frames::runToFrame();
    // The working day in view, as the timeline opens on a remembered minute.
    host.timeline()->scrollView()->verticalScrollBar()->setValue(8 * 40);
    bench_frames::runToFrame();
    qint64 paint = 0;
    for (auto _ : state) {
        host.window.paintNs = 0;
        host.timeline()->update();
        bench_frames::stepToFrame();
        paint += host.window.paintNs;
        if (!checked(state, host, host.window.paintNs))
            return;
    }
    report(state, paint, host);
}

void BM_WeekTimelineFirstBuild(benchmark::State &state)
{
    qint64 paint = 0;
    std::unique_ptr<TimelineBenchHost> last;
    for (auto _ : state) {
        state.PauseTiming();
        last.reset();
        bench_frames::turn();
        auto host = std::make_unique<TimelineBenchHost>();
        state.ResumeTiming();
        host->open();
        bench_frames::stepToFrame();
        state.PauseTiming();
        paint += host->window.paintNs;
        if (!checked(state, *host, host->window.paintNs))
            return;
        last = std::move(host);
        state.ResumeTiming();
    }
    if (last)
        report(state, paint, *last);
}

void BM_WeekTimelinePinchStep(benchmark::State &state)
{
    TimelineBenchHost host;
    host.open();
    bench_frames::runToFrame();
    WeekTimeline *timeline = host.timeline();
    const QPoint fingers = timeline->scrollBox()->mapTo(&host.window, timeline->scrollBox()->rect().center());
    // Between 40 and 48 an hour and back, 2 to 6 % a step.
    const double scales[] = {1.04, 1.1, 1.2, 1.14, 1.06};
    qint64 paint = 0;
    int step = 0;
    double before = timeline->hourHeight();
    timeline->startScale(fingers);
    for (auto _ : state) {
        host.window.paintNs = 0;
        timeline->updateScale(scales[step++ % 5], fingers, 2);
        bench_frames::stepToFrame();
        paint += host.window.paintNs;
        if (timeline->hourHeight() == before) {
            state.SkipWithError("the step changed no height");
            return;
        }
        before = timeline->hourHeight();
        if (!checked(state, host, host.window.paintNs))
            return;
    }
    timeline->finishScale();
    report(state, paint, host);
}

} // namespace

BENCHMARK(BM_WeekTimelineRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekTimelineFirstBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeekTimelinePinchStep)->Unit(benchmark::kMillisecond);
