#pragma once

// What the week benchmarks share: the 10,000-event workspace in Tokyo with its
// busiest week of 2025 found once, and a desktop window, 1280 x 720, that
// opens the week screen on that week's Wednesday.

#include "bench_frames.h"
#include "bench_paint_window.h"
#include "bench_workspace_generator.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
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

#include <memory>

namespace bench_week {

inline const QString kZone = QStringLiteral("Asia/Tokyo");
inline const QSize kWindow(1280, 720);
// What the busiest week holds at least (the benchmark workspace's busiest of 2025 holds 272).
inline constexpr qint64 kBusiest = 200;

struct World {
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService sync;
    LanguageService language{QStringLiteral("/nonexistent")};
    std::unique_ptr<MonthCalendarDecorationStore> decorations;
    CivilDate busiest;
    qint64 busiestOccurrences = 0;

    World()
    {
        const std::vector<CalendarEvent> &events = bench_workspace::events();
        const Workspace w = Workspace::empty(kZone).copyWith({.events = events});
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey, json::dumpString(w.toJson()));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(kZone));
        decorations = std::make_unique<MonthCalendarDecorationStore>(
            std::make_shared<PreferencesStorage>(prefs, QStringLiteral("mirvo.month.date-colors.v1")));
        QCoro::waitFor(decorations->initialize());
    }

    static World &instance()
    {
        static World world;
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
                          .eventsInRange(CalendarDates::fromCivil(week, 0, kZone),
                                         CalendarDates::fromCivil(week.addDays(7), 0, kZone), true)
                          .size());
    }
};

// A desktop window over the world in that mode; `open` puts the week screen
// on the busiest week's Wednesday.
struct Host {
    bench_paint::PaintTimedWindow window;
    std::unique_ptr<MonthCalendarController> controller;
    WeekCalendarScreen *screen = nullptr;

    explicit Host(const char *mode)
    {
        World &world = World::instance();
        world.useMode(mode);
        controller = std::make_unique<MonthCalendarController>(world.busiest.addDays(2));
        window.resize(kWindow);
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

    // `into`: the screen's parent when not the window (an overlay's base).
    void open(QWidget *into = nullptr)
    {
        WeekCalendarScreenInputs in;
        in.controller = controller.get();
        in.decorations = World::instance().decorations.get();
        WeekCalendarScreen::Services s;
        s.weather = [](QString, QString, AppSettings) -> Task<MonthWeatherByDate> { co_return MonthWeatherByDate{}; };
        screen = new WeekCalendarScreen(in, into ? into : &window, s);
        screen->resize(kWindow);
        screen->show();
    }
};

} // namespace bench_week
