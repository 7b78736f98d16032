#pragma once

#include "shared/models/personal_data_type.h"
#include "shared/models/shared_json.h"
#include "shared/services/account/personal_local_value.h"
#include "shared/services/account/personal_note_text_merge.h"
#include "shared/services/platform/api_configuration.h"
#include "shared/utils/async.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class EventCreationStore;
class MemoStore;
class MonthCalendarDecorationStore;
class StorageService;

// The one facade through which personal-data sync sees the device's templates,
// day colours with their colour settings, and memo. It moves the three stores
// to the signed-in account's storage or back to the guest's (`activate`),
// reads every value in its wire form (`read`), installs a synced value only
// while the local value is still the one read (`writeIfCurrent`) and reports
// the local edits of the active account (`changes`).
//
// Wire forms: templates {"templates": [wire template, ...]}; colour settings
// {"names": {...}, "order": [...], "opacity": number or null}; the memo
// {"text": saved text}; a month "yyyy-MM" {"days": {"dd": colour name, ...}},
// present only while the month has a coloured day.
class AppPersonalDataStore : public Observable {
public:
    using DefaultMemoText = std::function<QString()>;
    // Upper-case colour id to ARGB.
    using CustomColorLoader = std::function<Task<QHash<QString, quint32>>()>;
    // The storage of one preferences key; by default the device's preferences.
    using StorageForKey = std::function<std::shared_ptr<StorageService>(const QString &key)>;

    static inline const QString templatesKey = QStringLiteral("mirvo.event.creation.v1");
    static inline const QString dateColorsKey = QStringLiteral("mirvo.month.date-colors.v1");
    static inline const QString memoKey = QStringLiteral("mirvo.memo.v1");
    static inline const QString accountChanged = QStringLiteral("The personal data account changed");

    AppPersonalDataStore(ApiConfiguration configuration, MonthCalendarDecorationStore &decorations,
                         DefaultMemoText defaultMemoText, MemoStore &memo, CustomColorLoader customColorLoader,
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

    // Moves the three stores to the user's storages (a canonical user id; none:
    // the guest's) and completes when they are loaded; the storage of each key
    // is `storageKey(<base key>.account.<id>)`, one object per key for the life
    // of this store. Activations run one after another; only the latest one
    // makes the store current, and `read` and `writeIfCurrent` refuse every
    // user until it has finished.
    Task<> activate(std::optional<QString> userId);
    // Counts activations.
    quint64 generation() const { return generation_; }
    const std::optional<QString> &activeUserId() const { return activeUserId_; }
    bool isActive() const { return active_; }
    // The latest activation has finished for this account.
    bool isCurrentFor(const QString &userId) const;

    // Every local value in its wire form: the templates, the colour settings,
    // the memo, then each month with coloured days. AccountChangedError "The
    // personal data account changed" when the store is not current for the user.
    Task<PersonalLocalValues> read(QString userId);
    // The present local value of one key; none for a month without coloured days.
    std::optional<PersonalLocalValue> valueOf(const PersonalDataKey &key) const;
    // Installs `value` while the store is current for the user and the key's
    // value is still `before` (the owning store asks again when it writes);
    // false, and nothing written, otherwise. FormatError "Invalid personal date
    // color" for a month whose days are not days of that month with text names;
    // the template reader's errors for an unreadable template.
    Task<bool> writeIfCurrent(QString userId, PersonalDataKey key, std::optional<PersonalLocalValue> before,
                              SharedJson value, PersonalMergeLabels labels);

    // The type of every local edit while an account is active.
    Broadcast<PersonalDataType> &changes() { return changes_; }
    // The colours `read` last loaded for templates with a custom colour.
    const QHash<QString, quint32> &customColorValues() const { return customColorValues_; }

private:
    std::shared_ptr<StorageService> accountStorage(const QString &baseKey, const QString &userId);
    void edited(PersonalDataType type);
    PersonalLocalValue templatesValue() const;

    ApiConfiguration configuration_;
    MonthCalendarDecorationStore *decorations_;
    DefaultMemoText defaultMemoText_;
    MemoStore *memo_;
    CustomColorLoader customColorLoader_;
    EventCreationStore *creation_;
    StorageForKey storageForKey_;
    QHash<QString, std::shared_ptr<StorageService>> storages_;
    Broadcast<PersonalDataType> changes_;
    SerialChain activationChain_;
    std::optional<QString> activeUserId_;
    std::optional<QString> requestedUserId_;
    bool active_ = false;
    quint64 generation_ = 0;
    QHash<QString, quint32> customColorValues_;
    // The month values of the last read, by month, with the decoration
    // document and change count they were made from.
    struct CachedMonth {
        quint64 document = 0;
        qint64 revision = 0;
        SharedJson data;
    };
    QHash<QString, CachedMonth> monthCache_;
    // The month values of the last read in date order, while the decorations'
    // document in memory is the one they were read from.
    struct ReadMonths {
        quint64 generation = 0;
        quint64 document = 0;
        quint64 revision = 0;
        std::vector<std::pair<QString, PersonalLocalValue>> values;
    };
    std::optional<ReadMonths> readMonths_;
    Subscription decorationsListener_, memoListener_, creationListener_;
    Subscription creationEdits_, decorationEdits_, memoEdits_;
    Lifetime lifetime_;
};
