#pragma once

// What the month benchmarks share: the 10,000-event workspace in Tokyo behind
// a guest repository and a decoration store, made once, and a desktop window's
// scopes over it.

#include "bench_workspace_generator.h"
#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/json.h"

#include <memory>

namespace bench_month {

inline const QString kMonthZone = QStringLiteral("Asia/Tokyo");
inline const QSize kMonthWindow(1280, 720);

struct World {
    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::unique_ptr<WorkspaceRepository> repo;
    LocalDataSyncService sync;
    LanguageService language{QStringLiteral("/nonexistent")};
    std::unique_ptr<MonthCalendarDecorationStore> decorations;

    World()
    {
        QHash<QString, QString> values;
        values.insert(PreferencesStorage::workspaceKey,
                      bench_workspace::text(AppSettings::defaults().copyWith(Json{{"timezone", kMonthZone.toStdString()}})));
        prefs = std::make_shared<MemoryPreferencesStore>(values);
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(kMonthZone));
        decorations = std::make_unique<MonthCalendarDecorationStore>(
            std::make_shared<PreferencesStorage>(prefs, QStringLiteral("mirvo.month.date-colors.v1")));
    }

    static World &instance()
    {
        static World world;
        return world;
    }

    // The scroll direction in the settings, written only when it changes (a
    // write is a new document, whose event index the next build would pay for).
    void useDirection(const char *direction)
    {
        if (repo->workspace().settings().scrollDirection() != QLatin1String(direction))
            QCoro::waitFor(repo->updateSettings(Json{{"scrollDirection", direction}}));
    }

    // A desktop window's scopes over the world: the Windows theme, the app scope, the pointer.
    void dress(QWidget *window)
    {
        window->resize(kMonthWindow);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        new ui::Theme(window, data);
        AppServices services{repo.get(), &language, &sync};
        services.decorations = decorations.get();
        new AppScope(window, services);
        new CalendarInteraction(window, CalendarInputMode::pointer);
    }
};

} // namespace bench_month
