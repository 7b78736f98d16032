/*
 * Keeps session values by key behind a platform method channel. Reading, writing and removing each
 * pack their arguments and await invoke, which sends the call and turns the reply into a value or
 * an exception, so a failure reaches the caller through the awaited task.
 */
#include "shared/services/account/secure_session_store.h"

#include "shared/services/platform/method_channel_client.h"
#include "shared/services/text/localized_messages.h"

// The message is looked up in the base initializer, before languageCode is moved into the member.
LocalSessionStorageException::LocalSessionStorageException(QString languageCode)
    : MirvoError(LocalizedMessages::text(languageCode, QStringLiteral("core.api.local_session_unavailable"))),
      languageCode_(std::move(languageCode))
{
}

SecureSessionStore::SecureSessionStore(std::function<QString()> languageCode) : languageCode_(std::move(languageCode)) {}

Task<QVariant> SecureSessionStore::invoke(QString method, QVariantMap arguments)
{
    // A copy of the callback, asked only after the wait: the language may change
    // meanwhile, and the store may be gone.
    const std::function<QString()> language = languageCode_;
    ChannelReply reply = co_await MethodChannelClient::instance().invokeMethod(channel, method, std::move(arguments));
    if (reply.isSuccess())
        co_return std::move(reply.value);
    if (reply.isError()) {
        // Only these two codes become a session storage error, with "en" as the language when no
        // callback was given; other errors keep their code, message and details.
        if (reply.code == u"SECURE_STORAGE" || reply.code == u"LOCAL_SESSION_STORAGE")
            throw LocalSessionStorageException(language ? language() : QStringLiteral("en"));
        throw PlatformChannelError(reply.code, reply.message, reply.details);
    }
    throw MissingChannelHandlerError(SecureSessionStore::channel, method);
}

Task<std::optional<QString>> SecureSessionStore::read(QString key)
{
    // Arguments are built before the wait: GCC 12 miscompiles braced literals inside co_await.
    QVariantMap arguments{{QStringLiteral("key"), key}};
    const QVariant value = co_await invoke(QString::fromLatin1(channels::session::read), arguments);
    // Anything but a string, a null value included, reads as none.
    if (value.typeId() == QMetaType::QString)
        co_return value.toString();
    co_return std::nullopt;
}

Task<> SecureSessionStore::write(QString key, QString value)
{
    QVariantMap arguments{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
    // The reply's value is dropped; finishing without an exception is the only sign of success.
    co_await invoke(QString::fromLatin1(channels::session::write), arguments);
}

Task<> SecureSessionStore::remove(QString key)
{
    QVariantMap arguments{{QStringLiteral("key"), key}};
    co_await invoke(QString::fromLatin1(channels::session::remove), arguments);
}
