#pragma once

#include "shared/services/storage/preferences_store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The engine's string store over the per-user preferences store: account
// documents, the device id and parked sharing requests. No filtering, no cache.
class CalendarSyncPreferencesStorage {
public:
    explicit CalendarSyncPreferencesStorage(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}

    Task<std::optional<QString>> read(QString key) { return store_->get(std::move(key)); }
    Task<> write(QString key, QString value) { return store_->set(std::move(key), std::move(value)); }
    // The value as UTF-8 bytes (the store checks them on its worker).
    Task<> writeUtf8(QString key, QByteArray value) { return store_->setUtf8(std::move(key), std::move(value)); }
    // Without waiting for the disk: a killed process keeps it, a power cut may not.
    Task<> writeUtf8Unsynced(QString key, QByteArray value)
    {
        return store_->setUtf8Unsynced(std::move(key), std::move(value));
    }
    Task<> remove(QString key) { return store_->remove(std::move(key)); }
    Task<QStringList> keys() { return store_->keys(); }

    const std::shared_ptr<PreferencesStore> &store() const { return store_; }

private:
    std::shared_ptr<PreferencesStore> store_;
};
