/*
 * Ties one key to a preferences store and serves it as a StorageService, in two ways.
 * PreferencesStorage holds the store it was given. DeviceStorage looks up the process-wide one at
 * each call, so it can be created before install() and follows a later replacement.
 */
#include "shared/services/storage/preferences_storage.h"

namespace {

std::shared_ptr<PreferencesStore> &deviceStore()
{
    // Built on first use, so static initialisers in other files can reach it too; null until
    // install().
    static std::shared_ptr<PreferencesStore> store;
    return store;
}

std::shared_ptr<PreferencesStore> requireDeviceStore()
{
    // This copy keeps the store alive through the caller's wait, even when install() replaces or
    // clears it meanwhile.
    std::shared_ptr<PreferencesStore> store = deviceStore();
    if (!store)
        throw PreferencesStoreError(QStringLiteral("The preferences store is not open"));
    return store;
}

// Leaves writeUtf8If and readIfChanged to StorageService's own versions.
class DeviceStorage final : public StorageService {
public:
    explicit DeviceStorage(QString key) : key_(std::move(key)) {}

    Task<std::optional<QString>> read() override
    {
        auto store = requireDeviceStore();
        auto reading = store->get(key_);
        co_return co_await std::move(reading);
    }
    Task<> write(QString text) override
    {
        auto store = requireDeviceStore();
        auto writing = store->set(key_, std::move(text));
        co_await std::move(writing);
    }
    Task<> writeUtf8(QByteArray utf8) override
    {
        auto store = requireDeviceStore();
        auto writing = store->setUtf8(key_, std::move(utf8));
        co_await std::move(writing);
    }

private:
    QString key_;
};

} // namespace

PreferencesStorage::PreferencesStorage(std::shared_ptr<PreferencesStore> store, QString key)
    : store_(std::move(store)), key_(std::move(key))
{
}

Task<std::optional<QString>> PreferencesStorage::read()
{
    // Keep the store alive for the whole wait, even if this object goes first.
    auto store = store_;
    co_return co_await store->get(key_);
}

Task<> PreferencesStorage::write(QString text)
{
    auto store = store_;
    co_await store->set(key_, std::move(text));
}

Task<> PreferencesStorage::writeUtf8(QByteArray utf8)
{
    auto store = store_;
    auto setting = store->setUtf8(key_, std::move(utf8));
    co_await std::move(setting);
}

// With expected empty (nullopt), the write happens only if the key is not stored; on a mismatch
// the stored value stays and the result carries it.
Task<ConditionalWrite> PreferencesStorage::writeUtf8If(std::optional<QByteArray> expected, QByteArray utf8)
{
    auto store = store_;
    auto setting = store->setUtf8If(key_, std::move(expected), std::move(utf8));
    co_return co_await std::move(setting);
}

// A nullopt result means the stored bytes still equal known; a StoredText without text means the
// key is gone.
Task<std::optional<StoredText>> PreferencesStorage::readIfChanged(std::optional<QByteArray> known)
{
    auto store = store_;
    auto reading = store->getIfChanged(key_, std::move(known));
    co_return co_await std::move(reading);
}

void DevicePreferences::install(std::shared_ptr<PreferencesStore> store) { deviceStore() = std::move(store); }

std::shared_ptr<PreferencesStore> DevicePreferences::store() { return deviceStore(); }

std::shared_ptr<StorageService> DevicePreferences::storage(QString key)
{
    return std::make_shared<DeviceStorage>(std::move(key));
}
