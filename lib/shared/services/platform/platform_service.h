#pragma once

#include "protocol/channel_names.h"
#include "shared/utils/async.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// Thin calls on the host's platform and time-zone-names channels. A platform
// error or a missing handler gives the neutral answer of each call (false,
// "1.0.0", none, an empty list), so callers never handle either.
class PlatformService {
public:
    PlatformService() = delete;

    static inline const QString channel = QString::fromLatin1(channels::platform::name);
    static inline const QString timezoneNamesChannel = QString::fromLatin1(channels::timezoneNames::name);

    static Task<bool> openUrl(QString url);
    static Task<bool> shareText(QString text, QString title);
    static Task<bool> composeFeedback();
    static Task<QString> appVersion();
    // One of the "notificationSound" values ("none", "default", "alarm", ...).
    static Task<> previewSound(QString name);
    static Task<bool> authenticate(QString title);
    // Whether the host offers device authentication for the app lock. A host
    // failure reads as unsupported, never as support.
    static Task<bool> supportsWindowsAppLock();
    // The key of the prompt text that the app lock passes to authenticate.
    static QString appLockTitleKey();
    // The system's IANA zone; none when the host cannot tell.
    static Task<std::optional<QString>> systemTimezone();
    // The host's localised names of the zones: maps with "id", "genericName", "city".
    static Task<QList<QVariantMap>> timezoneNames(QString locale, QStringList identifiers);
};
