#include "shared/services/preferences_storage.h"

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
