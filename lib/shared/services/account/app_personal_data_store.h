#pragma once

#include "shared/models/personal_data_type.h"
#include "shared/models/shared_json.h"
#include "shared/services/platform/api_configuration.h"
#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class EventCreationStore;
class MemoStore;
class MonthCalendarDecorationStore;
class StorageService;

// One personal-data item as this device holds it, read by a sync round.
struct PersonalDataLocalValue {
    // None: the device has no value (a month without coloured days).
    SharedJson payload;
    qint64 revision = 0;
    bool isDefault = false;
    // The account switch it was read under.
    quint64 activation = 0;

    // Payloads compare by content.
    bool operator==(const PersonalDataLocalValue &other) const;
};

// The facade over templates, day colours and the memo that personal-data sync
// works through. It listens to the three stores and passes their changes on,
// switches their documents to the signed-in account, and turns the day colours
// into the sync's items and back:
//   `DATE_COLOR_MONTH` "yyyy-MM": {"days": {"03": "blue", ...}}
//   `DATE_COLOR_SETTINGS` "MAIN": {"names": {...}, "order": [...], "opacity": 0.5 or null}
// The sync itself (transport, versions, conflicts, rounds) lives with the
// account service; templates and the memo are not served through here yet.
class AppPersonalDataStore : public Observable {
public:
    using DefaultMemoText = std::function<QString()>;
    // Upper-case colour id to ARGB.
    using NamedColorLoader = std::function<Task<QHash<QString, quint32>>()>;
    // The storage of one preferences key; by default the device's preferences.
    using StorageForKey = std::function<std::shared_ptr<StorageService>(const QString &key)>;

    AppPersonalDataStore(ApiConfiguration configuration, MonthCalendarDecorationStore &decorations,
                         DefaultMemoText defaultMemoText, MemoStore &memo, NamedColorLoader namedColors,
                         EventCreationStore &creation, StorageForKey storageForKey = {});
    ~AppPersonalDataStore() override;
    AppPersonalDataStore(const AppPersonalDataStore &) = delete;
    AppPersonalDataStore &operator=(const AppPersonalDataStore &) = delete;

    const ApiConfiguration &configuration() const { return configuration_; }
    MonthCalendarDecorationStore &decorations() const { return *decorations_; }
    MemoStore &memo() const { return *memo_; }
    EventCreationStore &creation() const { return *creation_; }
    QString defaultMemoText() const { return defaultMemoText_ ? defaultMemoText_() : QString(); }
    // The named custom colours, for templates that use one.
    Task<QHash<QString, quint32>> namedColors() const;

    // Switches to the documents of the user (a canonical user id), or with none
    // to the guest's, and completes when they are loaded. The day colours of a
    // user live under storageKey("mirvo.month.date-colors.v1.account.<id>"), one
    // storage object per key for the life of this store.
    Task<> activate(std::optional<QString> userId);
    const std::optional<QString> &activeUserId() const { return activeUserId_; }

    // "MAIN" for the settings, a month "yyyy-MM" (01 to 12) for a month.
    static bool acceptsObjectKey(PersonalDataType type, const QString &objectKey);
    // The keys this device holds a value for: every month with a coloured day, or "MAIN".
    QStringList localObjectKeys(PersonalDataType type) const;
    PersonalDataLocalValue localValue(PersonalDataType type, const QString &objectKey) const;
    // Applies an item received from the account while `expected` (what the
    // round read) is still the local value under the same account; false, and
    // nothing changed, otherwise. FormatError "Invalid personal date color" for a
    // month whose days are not days of that month with text names.
    Task<bool> writeIfCurrent(PersonalDataType type, QString objectKey, SharedJson payload,
                              PersonalDataLocalValue expected);

    // Local changes of an item type, for the sync to upload.
    Broadcast<PersonalDataType> &localChanges() { return localChanges_; }

private:
    static void requireDateColors(PersonalDataType type);

    ApiConfiguration configuration_;
    MonthCalendarDecorationStore *decorations_;
    DefaultMemoText defaultMemoText_;
    MemoStore *memo_;
    NamedColorLoader namedColors_;
    EventCreationStore *creation_;
    StorageForKey storageForKey_;
    QHash<QString, std::shared_ptr<StorageService>> accountStorages_;
    std::optional<QString> activeUserId_;
    Broadcast<PersonalDataType> localChanges_;
    Subscription decorationsListener_, memoListener_, creationListener_, changesListener_;
    Lifetime lifetime_;
};
