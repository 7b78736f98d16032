/*
 * Sends requests to the host through the current MethodChannelClient and reduces each reply to a
 * plain value. The shared helper turns an error or missing reply into none, and the methods with a
 * result map none, or an answer of the wrong type, to their own neutral value. No answer is kept,
 * so each request asks the host again.
 */
#include "shared/services/platform/platform_service.h"

#include "shared/services/platform/method_channel_client.h"
#include "shared/services/text/app_strings.h"

namespace {

// The success value, or none for a platform error or a missing handler; other
// failures of the call pass through.
Task<std::optional<QVariant>> call(const QString &channel, const QString &method, QVariant arguments = {})
{
    // Uses invokeMethod rather than MethodChannelClient::invoke, which would throw for an error or
    // a missing handler.
    ChannelReply reply = co_await MethodChannelClient::instance().invokeMethod(channel, method, std::move(arguments));
    if (!reply.isSuccess())
        co_return std::nullopt;
    co_return std::move(reply.value);
}

// A boolean answer; none and answers of another kind count as false.
bool asBool(const std::optional<QVariant> &value)
{
    // The type test comes before toBool because QVariant converts: an integer 1 or the text "true"
    // would otherwise count as true.
    return value && value->typeId() == QMetaType::Bool && value->toBool();
}

} // namespace

Task<bool> PlatformService::openUrl(QString url)
{
    // Arguments are built before the wait: GCC 12 miscompiles braced literals inside co_await.
    QVariantMap arguments{{QStringLiteral("url"), url}};
    co_return asBool(co_await call(channel, QString::fromLatin1(channels::platform::openUrl), arguments));
}

Task<bool> PlatformService::shareText(QString text, QString title)
{
    QVariantMap arguments{{QStringLiteral("text"), text}, {QStringLiteral("title"), title}};
    co_return asBool(co_await call(channel, QString::fromLatin1(channels::platform::shareText), arguments));
}

Task<bool> PlatformService::composeFeedback() { co_return asBool(co_await call(channel, QString::fromLatin1(channels::platform::composeFeedback))); }

Task<QString> PlatformService::appVersion()
{
    const auto value = co_await call(channel, QString::fromLatin1(channels::platform::appVersion));
    // Empty text is passed on as it is; only a missing or non-text answer gives the fallback.
    if (value && value->typeId() == QMetaType::QString)
        co_return value->toString();
    co_return QStringLiteral("1.0.0");
}

Task<> PlatformService::previewSound(QString name)
{
    QVariantMap arguments{{QStringLiteral("name"), name}};
    // The reply is dropped, so a host error goes unnoticed here, but the wait still lasts until
    // the host answers.
    co_await call(channel, QString::fromLatin1(channels::platform::previewSound), arguments);
}

Task<bool> PlatformService::authenticate(QString title)
{
    QVariantMap arguments{{QStringLiteral("title"), title}};
    co_return asBool(co_await call(channel, QString::fromLatin1(channels::platform::authenticate), arguments));
}

Task<bool> PlatformService::supportsWindowsAppLock()
{
    co_return asBool(co_await call(channel, QString::fromLatin1(channels::platform::supportsDeviceAuthentication)));
}

QString PlatformService::appLockTitleKey() { return QString::fromLatin1(stringKey("settings.app.lock.windows")); }

Task<std::optional<QString>> PlatformService::systemTimezone()
{
    const auto value = co_await call(channel, QString::fromLatin1(channels::platform::timezone));
    // Unlike in appVersion, empty text counts as no answer.
    if (value && value->typeId() == QMetaType::QString && !value->toString().isEmpty())
        co_return value->toString();
    co_return std::nullopt;
}

Task<QList<QVariantMap>> PlatformService::timezoneNames(QString locale, QStringList identifiers)
{
    QVariantMap arguments{{QStringLiteral("locale"), locale}, {QStringLiteral("identifiers"), QVariant(identifiers)}};
    const auto value = co_await call(timezoneNamesChannel, QString::fromLatin1(channels::timezoneNames::load), arguments);
    QList<QVariantMap> out;
    if (!value || value->typeId() != QMetaType::QVariantList)
        co_return out;
    // Entries that are not maps are skipped, so positions need not match identifiers: an answer of
    // map, null, map gives two entries.
    for (const QVariant &item : value->toList())
        if (item.typeId() == QMetaType::QVariantMap)
            out.append(item.toMap());
    co_return out;
}
