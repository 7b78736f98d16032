#pragma once

#include "shared/services/preferences_store.h"
#include "shared/services/storage_service.h"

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

    const QString &key() const { return key_; }
    const std::shared_ptr<PreferencesStore> &store() const { return store_; }

private:
    std::shared_ptr<PreferencesStore> store_;
    QString key_;
};
