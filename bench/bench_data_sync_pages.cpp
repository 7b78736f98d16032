// The account pages a signed-in user opens, in a 480 x 900 window in Japanese:
// the data sync page with every group (the engine holds two conflicts, a
// failure message and a finished round; every row of every group is built)
// and the account deletion page. Each case opens the page, lays it out and
// paints it into an image, then checks that the page shows the account.
// Goal: each under 16 ms.

#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/presentation/settings/account_deletion_notice_dialog.h"
#include "shared/presentation/settings/data_sync_settings_screen.h"
#include "shared/services/account/account_data_sync_service.h"
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_diagnostics.h"
#include "shared/services/calendar_sync/platform_sync_diagnostic_persistence.h"
#include "shared/services/calendar_sync/sync_failure_reporter.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "support/accepting_engine.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("me@example.com");

// What the engine says of itself after rounds with conflicts and a failure.
class BusyAccountEngine : public testing_support::AcceptingEngine {
public:
    QString phase() const override { return QStringLiteral("ACTION_REQUIRED"); }
    int conflictCount() const override { return 2; }
};

struct Bench {
    std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
    std::unique_ptr<WorkspaceRepository> repo;
    LanguageService language{QStringLiteral(MIRVO_SOURCE_DIR "/resources/assets/i18n")};
    testing_support::AccountOver<BusyAccountEngine> scripted;
    std::unique_ptr<AccountDataSyncService> account;
    QString cache = QDir::tempPath() + QStringLiteral("/bench-account-pages");

    Bench()
    {
        repo = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(prefs),
                                                     AppSettings::windowsDefaults());
        QCoro::waitFor(repo->initialize(QStringLiteral("Asia/Tokyo")));
        QCoro::waitFor(repo->updateSettings(Json{{"language", "ja"}}));
        QCoro::waitFor(language.initialize());
        scripted.signIn();
        const ApiConfiguration configuration(MirvoRegion::overseas, MirvoBackend::production);
        auto engine = std::make_shared<AccountCalendarSyncEngine>(
            configuration, std::make_shared<CalendarSyncDiagnostics>(CalendarSyncDiagnostics::Capture{}), prefs);
        auto reporter = std::make_shared<SyncFailureReporter>(
            configuration, std::make_shared<PlatformSyncDiagnosticPersistence>(QStringLiteral("overseas"), cache));
        account = std::make_unique<AccountDataSyncService>(
            configuration, reporter, std::make_shared<AccountCalendarEngineBinding>(configuration, engine),
            AccountDataSyncService::Options{nullptr, std::nullopt, prefs});
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

struct PageWindow {
    QWidget window;
    explicit PageWindow(DataSyncService &sync)
    {
        window.resize(480, 900);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::windows;
        new ui::Theme(&window, data);
        new AppScope(&window, AppServices{bench().repo.get(), &bench().language, &sync});
    }
    // Lays the page out and paints it once.
    void open(QWidget *page)
    {
        page->setParent(&window);
        page->resize(window.size());
        page->show();
        QCoreApplication::sendPostedEvents();
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        page->render(&painter);
    }
};

bool showsEmail(QWidget *page)
{
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->isVisibleTo(page) && label->text() == QStringLiteral("me@example.com"))
            return true;
    return false;
}

// Opens a page made by `make` in each round; fails unless every page showed the account.
void measureOpen(benchmark::State &state, DataSyncService &sync, const std::function<QWidget *()> &make)
{
    PageWindow host(sync);
    bool shown = true;
    for (auto _ : state) {
        QWidget *page = make();
        host.open(page);
        shown = shown && showsEmail(page);
        state.PauseTiming();
        delete page;
        state.ResumeTiming();
    }
    if (!shown)
        state.SkipWithError("the page did not show the signed-in account");
}

void openDataSyncPage(benchmark::State &state)
{
    measureOpen(state, bench().scripted, [] { return new DataSyncSettingsScreen(bench().scripted, true); });
}
BENCHMARK(openDataSyncPage)->Unit(benchmark::kMillisecond);

void openDeletionPage(benchmark::State &state)
{
    const auto session = std::make_shared<const DataSyncSession>(kEmail, QStringLiteral("tok"), QStringLiteral("7"));
    measureOpen(state, *bench().account, [session] { return new AccountDeletionScreen(*bench().account, session); });
}
BENCHMARK(openDeletionPage)->Unit(benchmark::kMillisecond);

} // namespace
