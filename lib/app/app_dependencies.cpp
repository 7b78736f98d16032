#include "app/app_dependencies.h"

#include "app/reminder_bridge.h"
#include "app/startup_timing.h"
#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/ai/ai_gateway_service.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/imported_archive_hand_over.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/tz_database.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <variant>

namespace app {

namespace {

std::optional<AppDependencies::Environment> &environmentOverride()
{
    static std::optional<AppDependencies::Environment> env;
    return env;
}

Task<std::shared_ptr<PreferencesStore>> openDefaultPreferences()
{
    auto opening = SqlitePreferencesStore::openDefault();
    std::unique_ptr<SqlitePreferencesStore> store = co_await std::move(opening);
    co_return std::shared_ptr<PreferencesStore>(std::move(store));
}

// Upper-case colour id to ARGB, from a palette service made for this call.
Task<QHash<QString, quint32>> loadNamedColors()
{
    EventCreationColorService colors;
    QHash<QString, quint32> out;
    try {
        auto loading = colors.load();
        co_await std::move(loading);
        for (const EventNamedColor &c : colors.colors())
            out.insert(c.id.toUpper(), c.color);
    } catch (...) {
        colors.dispose();
        throw;
    }
    colors.dispose();
    co_return out;
}

} // namespace

AppDependencies::Environment AppDependencies::defaultEnvironment()
{
    return Environment{&openDefaultPreferences, LanguageService::defaultTablesFolder()};
}

void AppDependencies::setEnvironment(std::optional<Environment> environment)
{
    environmentOverride() = std::move(environment);
}

MonthCalendarDecorationStore &AppDependencies::productionDecorations()
{
    static MonthCalendarDecorationStore store;
    return store;
}

AppDependencies::~AppDependencies()
{
    dispose();
    // The account service outlives the container; it must not keep this one's stores.
    if (dataSync_ && repository_ && dataSync_->repository() == repository_.get())
        dataSync_->setRepository(nullptr);
    auto &provider = AiGatewayService::sessionTokenProvider();
    provider = nullptr;
}

Task<std::shared_ptr<PreferencesStore>> AppDependencies::openPreferences()
{
    const Environment env = environmentOverride().value_or(defaultEnvironment());
    auto opening = env.openPreferences();
    co_return co_await std::move(opening);
}

void AppDependencies::readAhead()
{
    LanguageService::readAhead(environmentOverride().value_or(defaultEnvironment()).languageFolder);
}

Task<std::unique_ptr<AppDependencies>> AppDependencies::bootstrap(AppSettings defaultSettings, QString systemTimezone,
                                                                  std::shared_ptr<PreferencesStore> preferences)
{
    const Environment env = environmentOverride().value_or(defaultEnvironment());
    std::unique_ptr<AppDependencies> deps(new AppDependencies);

    // 1. Zones are read from the system's zoneinfo on first use and ICU carries
    // its locale data, so only the system zone is read now.
    TimeZoneDatabase::instance().find(systemTimezone);

    // 2. Language tables.
    deps->language_ = std::make_unique<LanguageService>(env.languageFolder);
    {
        auto loading = deps->language_->initialize();
        co_await std::move(loading);
    }

    // 3. Preferences store and the workspace document.
    deps->preferences_ = std::move(preferences);
    if (!deps->preferences_) {
        auto opening = env.openPreferences();
        deps->preferences_ = co_await std::move(opening);
    }
    // The device-wide documents (guest day colours, floating dates, the date calculator) live here too.
    DevicePreferences::install(deps->preferences_);
    deps->repository_ = std::make_unique<WorkspaceRepository>(std::make_shared<PreferencesStorage>(deps->preferences_),
                                                              std::move(defaultSettings));
    {
        QElapsedTimer loadTimer;
        loadTimer.start();
        auto loading = deps->repository_->initialize(systemTimezone);
        co_await std::move(loading);
        StartupTiming::noteWorkspaceLoad(double(loadTimer.nsecsElapsed()) / 1e6);
    }

    // 4. The memo; it initializes itself on first use when this fails.
    try {
        auto preparing = MemoStore::instance().initialize(deps->defaultMemoText());
        co_await std::move(preparing);
    } catch (const std::exception &e) {
        qDebug() << "memo not prepared at start-up:" << e.what();
    }

    // 5. Expired trash.
    {
        auto purging = deps->repository_->purgeExpiredTrash();
        co_await std::move(purging);
    }
    // Another window of the program may write the same workspace.
    deps->watch_ = std::make_unique<WorkspaceWatch>(*deps->repository_);

    // 6. Reminders; a failure stays in the service's last error.
    {
        auto starting = reminders::initialize();
        co_await std::move(starting);
    }

    // 7. Account service, decorations and personal data.
    DataSyncService &dataSync = DataSyncService::instance();
    MonthCalendarDecorationStore &decorations = productionDecorations();
    AppDependencies *self = deps.get();
    deps->personalData_ = std::make_unique<AppPersonalDataStore>(
        dataSync.configuration(), decorations, [self] { return self->defaultMemoText(); }, MemoStore::instance(),
        &loadNamedColors, EventCreationStore::instance());
    dataSync.attachPersonalData(deps->personalData_.get());
    // The month views read the colours once they are there; a damaged document
    // must not stop the start, and the next reader retries it.
    runDetached(decorations.initialize());
    // The day colours of an archive an earlier edition imported.
    deps->archive_ = std::make_unique<ImportedArchiveHandOver>(*deps->repository_, decorations);
    deps->archive_->start();

    // 8. The container.
    deps->dataSync_ = &dataSync;
    deps->notifications_ = reminders::service();
    deps->decorations_ = &decorations;

    // 9.
    dataSync.setRepository(deps->repository_.get());

    // 10. Settings reach the account service now and after every change.
    deps->updateSyncEnvironment();
    deps->listener_ = deps->repository_->listen([self] { self->updateSyncEnvironment(); });

    // 11.
    reminders::attach(*deps->repository_, *deps->language_, dataSync);

    // 12. The AI gateway uses the account session's token while one is valid.
    AiGatewayService::sessionTokenProvider() = [&dataSync]() -> std::optional<QString> {
        const SessionPtr session = dataSync.session();
        if (!session || session->isExpired())
            return std::nullopt;
        return session->token();
    };

    // 13. The account service reads its stored session on its own time.
    runDetached(dataSync.initialize());

    co_return deps;
}

void AppDependencies::dispose()
{
    listener_.reset();
}

void AppDependencies::updateSyncEnvironment()
{
    const AppSettings &settings = repository_->workspace().settings();

    const PreferenceValue opacity = settings.japan()[QStringLiteral("weekdayBgColorOpacity")];
    double value = MonthCalendarDecorationStore::defaultOpacity;
    if (const auto *d = std::get_if<double>(&opacity))
        value = *d;
    else if (const auto *i = std::get_if<qint64>(&opacity))
        value = double(*i);
    try {
        decorations_->useFallbackOpacity(value);
    } catch (const FormatError &) {
        decorations_->useFallbackOpacity(MonthCalendarDecorationStore::defaultOpacity);
    }

    dataSync_->timeZone = settings.timezone();
    const QString code = language_->strings(settings.language(), PlatformLocale::system()).languageCode();
    dataSync_->locale = code;
    CalendarSyncEngine &engine = dataSync_->engine();
    engine.displayTimeZone = dataSync_->timeZone;
    engine.requestLanguage = DataSyncService::requestLanguage(code);
}

QString AppDependencies::defaultMemoText() const
{
    const QString setting = repository_->workspace().settings().language();
    return language_->strings(setting, PlatformLocale::system()).t(QStringLiteral("memo.defaultContent"));
}

namespace {

Task<> reloadWorkspaceOnce(WorkspaceRepository *repository, std::weak_ptr<bool> alive, bool *running)
{
    try {
        auto reloading = repository->reload();
        co_await std::move(reloading);
    } catch (...) {
        if (!alive.expired())
            *running = false;
        throw;
    }
    if (!alive.expired())
        *running = false;
}

} // namespace

WorkspaceWatch::WorkspaceWatch(WorkspaceRepository &repository, Clock &clock) : repository_(repository), timer_(clock)
{
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                check();
        });
    }
    arm();
}

WorkspaceWatch::~WorkspaceWatch() { *alive_ = false; }

void WorkspaceWatch::arm()
{
    timer_.start(intervalMs, [this] {
        check();
        arm();
    });
}

void WorkspaceWatch::check()
{
    if (running_)
        return;
    running_ = true;
    runDetached(reloadWorkspaceOnce(&repository_, alive_, &running_));
}

} // namespace app
