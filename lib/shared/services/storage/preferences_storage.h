#pragma once

#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/storage_service.h"

#include <memory>

// Keeps one text under one key of the per-user preferences store.
class PreferencesStorage final : public StorageService {
public:
    // The workspace document's key; it never carries a server prefix.
    static inline const QString workspaceKey = QStringLiteral("mirvo.workspace.v1");

    explicit PreferencesStorage(std::shared_ptr<PreferencesStore> store, QString key = workspaceKey);

    Task<std::optional<QString>> read() override;
    Task<> write(QString text) override;
    Task<> writeUtf8(QByteArray utf8) override;
    Task<ConditionalWrite> writeUtf8If(std::optional<QByteArray> expected, QByteArray utf8) override;
    Task<std::optional<StoredText>> readIfChanged(std::optional<QByteArray> known) override;

    const QString &key() const { return key_; }
    const std::shared_ptr<PreferencesStore> &store() const { return store_; }

private:
    std::shared_ptr<PreferencesStore> store_;
    QString key_;
};

// The per-user preferences store of the process. The start-up installs the one
// it opened; the small stores that keep one device-wide document (guest date
// colours, floating dates, the date calculator) reach their key through it.
class DevicePreferences {
public:
    DevicePreferences() = delete;

    // nullptr uninstalls.
    static void install(std::shared_ptr<PreferencesStore> store);
    static std::shared_ptr<PreferencesStore> store();
    // One key of whichever store is installed when it reads or writes; before the
    // start-up installed one, both fail with PreferencesStoreError
    // "The preferences store is not open".
    static std::shared_ptr<StorageService> storage(QString key);
};
