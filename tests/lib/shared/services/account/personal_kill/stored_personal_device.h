/*
 * Builds a single test device whose memo, month colours, personal data and calendar sync state all
 * live in one SQLite preferences store. The constructor only wires the objects together. open()
 * must finish before sync(), because it loads the guest stores and activates the user that sync()
 * then names. Killing the process and building the struct again on the same file resumes from
 * whatever was written.
 */
#pragma once

#include "shared/services/account/app_personal_data_store.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/account/personal_data_sync_engine.h"
#include "shared/services/calendar_sync/calendar_sync_preferences_storage.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/utils/json.h"

#include <QHash>
#include <QSslConfiguration>
#include <memory>

namespace personal_kill {

// Fixed values, so each process started on the file acts as the same user and device.
inline const QString kUser = QStringLiteral("42");
inline const QString kToken = QStringLiteral("token-42");
inline const QString kDevice = QStringLiteral("DEVICE-A");
inline const PersonalMergeLabels kLabels{QStringLiteral("Base"), QStringLiteral("Here"), QStringLiteral("There")};

// One device's personal data and its sync state, every store on one SQLite
// preferences file, so a process that starts on the file finds what the one
// before it left there.
struct StoredPersonalDevice {
    StoredPersonalDevice(std::shared_ptr<PreferencesStore> file, const ApiConfiguration &configuration,
                         std::optional<QSslConfiguration> tls)
        : store(std::move(file)),
          colors(std::make_shared<PreferencesStorage>(store, QStringLiteral("kill.guest.colors"))),
          memo(std::make_shared<PreferencesStorage>(store, QStringLiteral("kill.guest.memo"))),
          personal(
              configuration, colors, [] { return QStringLiteral("Jot here"); }, memo,
              []() -> Task<QHash<QString, quint32>> { co_return {}; }, creation,
              [store = store](const QString &key) -> std::shared_ptr<StorageService> {
                  // Wraps the shared store under whatever key it is asked for. The lambda holds
                  // its own shared_ptr, so it doesn't depend on this struct's member.
                  return std::make_shared<PreferencesStorage>(store, key);
              }),
          engine(configuration, std::make_shared<CalendarSyncPreferencesStorage>(store), personal,
                 PersonalDataSyncEngine::Options{nullptr, std::move(tls)})
    {
    }

    // Loads the stores and moves them to the user's storages.
    Task<> open()
    {
        auto loadingColors = colors.initialize();
        co_await std::move(loadingColors);
        auto loadingMemo = memo.initialize();
        co_await std::move(loadingMemo);
        auto activating = personal.activate(kUser);
        co_await std::move(activating);
    }
    Task<PersonalSyncStatus> sync()
    {
        return engine.synchronize(
            kDevice, [] { return true; }, kLabels, kToken, kUser);
    }

    // Has to stay the first member: members are built in declaration order, and the initializers
    // below read store after file has been moved from.
    std::shared_ptr<PreferencesStore> store;
    MonthCalendarDecorationStore colors;
    MemoStore memo;
    EventCreationStore creation;
    AppPersonalDataStore personal;
    PersonalDataSyncEngine engine;
};

} // namespace personal_kill
