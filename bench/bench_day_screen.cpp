// Paging the day screen over the 10,000-event workspace.
//
// NextPage/<mode>: the page of the next day in a paged mode, as the page view
// asks for it while a swipe reveals it: the per-day cache emptied (as a build
// does), the day's events queried from the event service and projected, the
// page widget built, its views rebuilt (as the next loop turn does) and laid
// out at 420 x 600, then released as the page view releases it and deleted in
// the loop's turn. The days walk through 2025 (goal: under 8 ms); the
// benchmark fails when they hold fewer occurrences than the workspace placed.

#include "bench_workspace_generator.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/day/day_calendar_screen.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"

#include <QCoreApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

const QString kDayZone = QStringLiteral("Asia/Tokyo");

struct DayBenchWorld {
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService sync;
    LanguageService language{QStringLiteral("/nonexistent")};
    std::unique_ptr<MonthCalendarDecorationStore> decorations;

    DayBenchWorld()
    {
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey,
                      bench_workspace::text(AppSettings::defaults().copyWith(Json{{"timezone", kDayZone.toStdString()}})));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::defaults());
        QCoro::waitFor(repo->initialize(kDayZone));
        decorations = std::make_unique<MonthCalendarDecorationStore>(
            std::make_shared<PreferencesStorage>(prefs, QStringLiteral("mirvo.month.date-colors.v1")));
    }
};

void nextPage(benchmark::State &state, const char *mode, bool desktop)
{
    static DayBenchWorld world;
    QCoro::waitFor(world.repo->updateSettings(Json{{"japan", Json{{"dayDisplayMode", mode}}}}));
    MonthCalendarController controller(CivilDate{2025, 1, 1});
    QWidget window;
    window.resize(420, 760);
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.platform = desktop ? TargetPlatform::windows : TargetPlatform::other;
    new ui::Theme(&window, data);
    AppServices services{world.repo.get(), &world.language, &world.sync};
    services.decorations = world.decorations.get();
    new AppScope(&window, services);
    new CalendarInteraction(&window, desktop ? CalendarInputMode::pointer : CalendarInputMode::touch);
    DayCalendarScreenInputs in;
    in.controller = &controller;
    in.onShowMonth = [] {};
    in.decorations = world.decorations.get();
    auto *screen = new DayCalendarScreen(in, &window);
    screen->resize(420, 760);
    window.show();
    QCoreApplication::processEvents();
    CivilDate day{2025, 1, 1};
    qint64 events = 0, expected = 0;
    const bench_workspace::Generated &placed = bench_workspace::standard();
    for (auto _ : state) {
        day = day.addDays(1);
        if (day.year > 2025)
            day = {2025, 1, 1};
        screen->forgetDays();
        QWidget *page = screen->buildPage(day, screen);
        page->resize(420, 600);
        page->show();
        // What the next loop turn does: every view of the page rebuilt (cards, grouped view, timeline).
        for (bool dirty = true; dirty;) {
            dirty = false;
            QList<ui::View *> views = page->findChildren<ui::View *>();
            if (auto *own = qobject_cast<ui::View *>(page))
                views.prepend(own);
            for (ui::View *view : views)
                if (view->needsRebuild()) {
                    view->rebuildIfNeeded();
                    dirty = true;
                }
        }
        benchmark::DoNotOptimize(page);
        // Released as the page view releases a page, and gone in the loop's turn.
        page->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.PauseTiming();
        events += qint64(screen->eventsOn(day).size());
        expected += placed.occurrencesIn(day, day.addDays(1));
        state.ResumeTiming();
    }
    if (!bench_workspace::checkOccurrences(state, events, expected,
                                           bench_workspace::kMinimumPerDay * state.iterations(), "the paged days"))
        return;
    state.counters["events/page"] = double(events) / double(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(nextPage, allEventsList_phone, "allEventsList", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextPage, calendarGrouped_phone, "calendarGrouped", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextPage, timelineBlocks_phone, "timelineBlocks", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextPage, allEventsList_desktop, "allEventsList", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextPage, calendarGrouped_desktop, "calendarGrouped", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nextPage, timelineBlocks_desktop, "timelineBlocks", true)->Unit(benchmark::kMillisecond);
