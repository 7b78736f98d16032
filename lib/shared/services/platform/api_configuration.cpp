/*
 * Turns a build value and a set of server settings into the addresses, storage keys and request
 * headers for one region and one backend. The settings start from built-in values that environment
 * variables may replace, and the region and backend are parsed from the build value. The HTTP API
 * addresses all grow from serverOrigin(), and clientUsageHeaders() compares requests with that
 * same string, so a change to its form affects both. The process-wide configuration keeps the
 * environment it saw on first use.
 */
#include "shared/services/platform/api_configuration.h"

#include "protocol/share_origins.h"

#include <QProcessEnvironment>

#ifndef MIRVO_API_BUILD_VALUE
#define MIRVO_API_BUILD_VALUE "overseas-production"
#endif

namespace {

const QString kApiPath = QStringLiteral("/api/v1");

// An unset variable reads as an empty string, so unset and set-but-empty both give the fallback.
QString envOr(const QProcessEnvironment &env, const char *name, const QString &fallback)
{
    const QString value = env.value(QString::fromLatin1(name));
    return value.isEmpty() ? fallback : value;
}

// Accepts 1 to 65535. Text that is not a number, 0 or 70000 keeps the fallback, so a mistyped
// variable cannot produce an out-of-range port.
int envPortOr(const QProcessEnvironment &env, const char *name, int fallback)
{
    bool ok = false;
    const int port = env.value(QString::fromLatin1(name)).toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : fallback;
}

} // namespace

QString regionName(MirvoRegion region)
{
    return region == MirvoRegion::overseas ? QStringLiteral("overseas") : QStringLiteral("domestic");
}

ServerSettings ServerSettings::builtIn()
{
    ServerSettings s;
    s.overseasApiHost = QStringLiteral("api.mirvo.app");
    s.domesticApiHost = QStringLiteral("api.mirvo.cn");
    s.overseasShareOrigin = QString::fromLatin1(share_origins::overseasBuiltIn);
    s.domesticShareOrigin = QString::fromLatin1(share_origins::domesticBuiltIn);
    s.overseasShareAppKey = QStringLiteral("velmora");
    s.domesticShareAppKey = QStringLiteral("dunrika");
    s.lanAddress = QStringLiteral("192.168.1.20");
    s.lanHttpPort = 8080;
    s.lanSocketPort = 8081;
    return s;
}

ServerSettings ServerSettings::fromEnvironment()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ServerSettings s = builtIn();
    s.overseasApiHost = envOr(env, "MIRVO_OVERSEAS_API_HOST", s.overseasApiHost);
    s.domesticApiHost = envOr(env, "MIRVO_DOMESTIC_API_HOST", s.domesticApiHost);
    s.overseasShareOrigin = envOr(env, share_origins::overseasVariable, s.overseasShareOrigin);
    s.domesticShareOrigin = envOr(env, share_origins::domesticVariable, s.domesticShareOrigin);
    s.overseasShareAppKey = envOr(env, "MIRVO_OVERSEAS_SHARE_APP_KEY", s.overseasShareAppKey);
    s.domesticShareAppKey = envOr(env, "MIRVO_DOMESTIC_SHARE_APP_KEY", s.domesticShareAppKey);
    s.lanAddress = envOr(env, "MIRVO_LAN_ADDRESS", s.lanAddress);
    s.lanHttpPort = envPortOr(env, "MIRVO_LAN_HTTP_PORT", s.lanHttpPort);
    s.lanSocketPort = envPortOr(env, "MIRVO_LAN_SOCKET_PORT", s.lanSocketPort);
    return s;
}

const ApiConfiguration &ApiConfiguration::current()
{
    static const ApiConfiguration configuration = fromBuildValue(QStringLiteral(MIRVO_API_BUILD_VALUE));
    return configuration;
}

ApiConfiguration ApiConfiguration::fromBuildValue(const QString &value, ServerSettings settings)
{
    // The start of the text decides the region and its end the backend, each on its own: "
    // Domestic-LAN " becomes "domestic-lan" and gives the domestic region on the LAN backend,
    // while "domestic" alone gives production.
    const QString v = value.trimmed().toLower();
    const MirvoRegion region = v.startsWith(QLatin1String("domestic")) ? MirvoRegion::domestic : MirvoRegion::overseas;
    const MirvoBackend backend = v.endsWith(QLatin1String("-lan")) ? MirvoBackend::lan : MirvoBackend::production;
    return ApiConfiguration(region, backend, std::move(settings));
}

QString ApiConfiguration::productionHost() const
{
    return region_ == MirvoRegion::overseas ? settings_.overseasApiHost : settings_.domesticApiHost;
}

QString ApiConfiguration::serverOrigin() const
{
    if (backend_ == MirvoBackend::lan)
        return QStringLiteral("http://%1:%2").arg(settings_.lanAddress).arg(settings_.lanHttpPort);
    return QStringLiteral("https://") + productionHost();
}

QString ApiConfiguration::apiBaseUrl() const { return serverOrigin() + kApiPath; }

QString ApiConfiguration::calendarBaseUrl() const { return apiBaseUrl() + QStringLiteral("/calendar"); }

QUrl ApiConfiguration::aiAuthUrl() const { return QUrl(apiBaseUrl() + QStringLiteral("/auth/ios/uuid")); }

QUrl ApiConfiguration::aiSocketUrl() const
{
    QUrl url;
    if (backend_ == MirvoBackend::production) {
        url.setScheme(QStringLiteral("wss"));
        url.setHost(productionHost());
    } else {
        url.setScheme(QStringLiteral("ws"));
        url.setHost(settings_.lanAddress);
        url.setPort(settings_.lanSocketPort);
    }
    url.setPath(QStringLiteral("/websocket/") + regionName(region_));
    return url;
}

QString ApiConfiguration::storageKey(const QString &key) const
{
    // Overseas production leaves the key bare, and "token" on the domestic LAN becomes
    // "lan.domestic.token". These prefixes are part of stored data: after a change to them, values
    // saved under the old keys are no longer found.
    QString out = key;
    if (region_ != MirvoRegion::overseas)
        out = QStringLiteral("domestic.") + out;
    if (backend_ == MirvoBackend::lan)
        out = QStringLiteral("lan.") + out;
    return out;
}

QList<QPair<QString, QString>> ApiConfiguration::clientUsageHeaders(const QUrl &uri) const
{
    const QString scheme = uri.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return {};
    if (uri.host().isEmpty())
        return {};
    // A default port is left out of the rebuilt origin because the production origin is written
    // without one; an explicit ":443" on an https address must still match.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    QString origin = scheme + QStringLiteral("://") + uri.host();
    if (uri.port() != -1 && uri.port() != defaultPort)
        origin += QLatin1Char(':') + QString::number(uri.port());
    // Scheme, host and port have to match together, so requests to other servers do not carry the
    // headers.
    if (origin != serverOrigin())
        return {};
    const QString path = uri.path();
    // The added slash makes the prefix end at a path segment: "/api/v1/calendar" passes,
    // "/api/v10" does not.
    if (path != kApiPath && !path.startsWith(kApiPath + QLatin1Char('/')))
        return {};
    return {{QStringLiteral("X-Client-Platform"), QStringLiteral("pc-windows")},
            {QStringLiteral("X-App-Edition"), regionName(region_)}};
}

QString ApiConfiguration::shareAppKey() const
{
    return region_ == MirvoRegion::overseas ? settings_.overseasShareAppKey : settings_.domesticShareAppKey;
}

QString ApiConfiguration::shareOrigin() const
{
    return region_ == MirvoRegion::overseas ? settings_.overseasShareOrigin : settings_.domesticShareOrigin;
}
