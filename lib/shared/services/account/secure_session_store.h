#pragma once

#include "protocol/channel_names.h"
#include "shared/utils/async.h"
#include "shared/utils/errors.h"

#include <QString>
#include <functional>
#include <optional>

// The host could not reach its protected storage; worded in the language of
// the store's owner at the time of the failure.
class LocalSessionStorageException : public MirvoError {
public:
    explicit LocalSessionStorageException(QString languageCode);
    const QString &languageCode() const { return languageCode_; }

private:
    QString languageCode_;
};

// Secrets (the account session, the assistant's token) kept by the host per
// user on the session channel; nothing stays in memory here. Failures reach the
// caller: the storage errors "SECURE_STORAGE" (the host's, with an empty
// message) and "LOCAL_SESSION_STORAGE" as LocalSessionStorageException,
// every other platform error as PlatformChannelError, no handler as
// MissingChannelHandlerError.
class SecureSessionStore {
public:
    static inline const QString channel = QString::fromLatin1(channels::session::name);

    explicit SecureSessionStore(std::function<QString()> languageCode);

    Task<std::optional<QString>> read(QString key);
    Task<> write(QString key, QString value);
    Task<> remove(QString key);

private:
    Task<QVariant> invoke(QString method, QVariantMap arguments);

    std::function<QString()> languageCode_;
};
