#include "shared/services/account/app_personal_data_store.h"

#include "shared/services/account/data_sync_service.h"
#include "shared/services/account/memo_store.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QRegularExpression>

namespace {

const QString kMainKey = QStringLiteral("MAIN");

[[noreturn]] void invalidMonth() { throw FormatError(QStringLiteral("Invalid personal date color")); }

// The days of a month item, checked: each key with the month makes a real date
// (so "3" and "32" are refused) and each name is text.
MonthCalendarDecorationStore::ColorNames decodeDays(const QString &month, const SharedJson &payload)
{
    const Json *days = payload && payload->is_object() ? json::find(*payload, "days") : nullptr;
    if (!days || !days->is_object())
        invalidMonth();
    MonthCalendarDecorationStore::ColorNames out;
    for (auto it = days->begin(); it != days->end(); ++it) {
        const QString day = json::fromStd(it.key());
        if (!CivilDate::parse(QString(month + u'-' + day)) || !it.value().is_string())
            invalidMonth();
        out.insert(day, json::fromStd(it.value().get<std::string>()));
    }
    return out;
}

} // namespace

bool PersonalDataLocalValue::operator==(const PersonalDataLocalValue &other) const
{
    const bool samePayload = payload && other.payload ? *payload == *other.payload : !payload && !other.payload;
    return samePayload && revision == other.revision && isDefault == other.isDefault && activation == other.activation;
}

AppPersonalDataStore::AppPersonalDataStore(ApiConfiguration configuration, MonthCalendarDecorationStore &decorations,
                                           DefaultMemoText defaultMemoText, MemoStore &memo,
                                           NamedColorLoader namedColors, EventCreationStore &creation,
                                           StorageForKey storageForKey)
    : configuration_(std::move(configuration)), decorations_(&decorations),
      defaultMemoText_(std::move(defaultMemoText)), memo_(&memo), namedColors_(std::move(namedColors)),
      creation_(&creation), storageForKey_(std::move(storageForKey))
{
    if (!storageForKey_)
        storageForKey_ = [](const QString &key) { return DevicePreferences::storage(key); };
    decorationsListener_ = decorations_->listen([this] { notifyListeners(); });
    memoListener_ = memo_->listen([this] { notifyListeners(); });
    creationListener_ = creation_->listen([this] { notifyListeners(); });
    changesListener_ = decorations_->changes().listen([this](PersonalDataType type) { localChanges_.send(type); });
}

AppPersonalDataStore::~AppPersonalDataStore() = default;

Task<QHash<QString, quint32>> AppPersonalDataStore::namedColors() const
{
    if (!namedColors_)
        co_return {};
    auto loading = namedColors_();
    co_return co_await std::move(loading);
}

Task<> AppPersonalDataStore::activate(std::optional<QString> userId)
{
    if (userId)
        userId = DataSyncSession::parseUserId(*userId);
    activeUserId_ = userId;
    std::shared_ptr<StorageService> storage;
    std::optional<QString> accountKey;
    if (userId) {
        const QString key = configuration_.storageKey(MonthCalendarDecorationStore::guestKey
                                                      + QStringLiteral(".account.") + *userId);
        std::shared_ptr<StorageService> &slot = accountStorages_[key];
        if (!slot)
            slot = storageForKey_(key);
        storage = slot;
        accountKey = regionName(configuration_.region()) + QStringLiteral(":account:") + *userId;
    }
    auto switching = decorations_->activate(std::move(storage), std::move(accountKey));
    co_await std::move(switching);
}

void AppPersonalDataStore::requireDateColors(PersonalDataType type)
{
    if (type != PersonalDataType::dateColorMonth && type != PersonalDataType::dateColorSettings)
        throw StateError(QStringLiteral("Personal data type not available"));
}

bool AppPersonalDataStore::acceptsObjectKey(PersonalDataType type, const QString &objectKey)
{
    static const QRegularExpression month(QStringLiteral("^[0-9]{4}-(0[1-9]|1[0-2])$"));
    switch (type) {
    case PersonalDataType::dateColorSettings:
        return objectKey == kMainKey;
    case PersonalDataType::dateColorMonth:
        return month.match(objectKey).hasMatch();
    default:
        return false;
    }
}

QStringList AppPersonalDataStore::localObjectKeys(PersonalDataType type) const
{
    requireDateColors(type);
    if (type == PersonalDataType::dateColorSettings)
        return {kMainKey};
    QStringList months;
    const MonthCalendarDecorationStore::ColorNames colors = decorations_->syncDateColors();
    for (auto it = colors.begin(); it != colors.end(); ++it) {
        const QString month = it.key().left(7);
        if ((months.isEmpty() || months.last() != month) && acceptsObjectKey(type, month))
            months.append(month);
    }
    return months;
}

PersonalDataLocalValue AppPersonalDataStore::localValue(PersonalDataType type, const QString &objectKey) const
{
    requireDateColors(type);
    PersonalDataLocalValue value;
    value.activation = decorations_->switchGeneration();
    if (type == PersonalDataType::dateColorSettings) {
        value.payload = shared_json::share(decorations_->settingsPayload());
        value.isDefault = decorations_->settingsAreDefault();
        value.revision = decorations_->settingsRevision();
        return value;
    }
    value.revision = decorations_->monthRevision(objectKey);
    const QString prefix = objectKey + u'-';
    Json days = Json::object();
    const MonthCalendarDecorationStore::ColorNames colors = decorations_->syncDateColors();
    for (auto it = colors.lowerBound(prefix); it != colors.end() && it.key().startsWith(prefix); ++it)
        days[json::toStd(it.key().mid(8, 2))] = json::toStd(it.value());
    if (!days.empty())
        value.payload = shared_json::share(Json{{"days", std::move(days)}});
    return value;
}

Task<bool> AppPersonalDataStore::writeIfCurrent(PersonalDataType type, QString objectKey, SharedJson payload,
                                                PersonalDataLocalValue expected)
{
    requireDateColors(type);
    if (!acceptsObjectKey(type, objectKey))
        co_return false;
    // Checked when the store's turn comes: the account and the item are still the ones the round read.
    const Lifetime::Watch alive = lifetime_.watch();
    MonthCalendarDecorationStore::Guard current = [this, alive, type, objectKey, expected] {
        return alive && localValue(type, objectKey) == expected;
    };
    if (type == PersonalDataType::dateColorMonth) {
        MonthCalendarDecorationStore::ColorNames days = decodeDays(objectKey, payload);
        auto writing = decorations_->replaceMonthFromSync(objectKey, std::move(days), std::move(current));
        co_return co_await std::move(writing);
    }
    auto writing = decorations_->replaceSettingsFromSync(std::move(payload), std::move(current));
    co_return co_await std::move(writing);
}
