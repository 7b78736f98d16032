#pragma once

#include <QString>

// The names of the routes of the settings and account pages.
namespace settings_routes {

inline const QString syncConflicts = QStringLiteral("/sync-conflicts");
inline const QString accountDeletionNotice = QStringLiteral("account-deletion-notice");
// The page listing the user's calendars.
inline const QString calendarManagement = QStringLiteral("/calendar-management");
// The settings time-zone page (the phone shell pushes it under the same name).
inline const QString timezone = QStringLiteral("/timezone");

// The desktop settings window of a host ("windows", "macos"): "/windows/settings".
inline QString desktopSettings(const QString &host) { return u'/' + host + QStringLiteral("/settings"); }
// The root page of one of its sections: "/windows/settings/general".
inline QString desktopSettingsSection(const QString &host, const QString &section)
{
    return desktopSettings(host) + u'/' + section;
}

} // namespace settings_routes
