#pragma once

#include <QString>

// The names of the routes of the settings and account pages.
namespace settings_routes {

inline const QString syncConflicts = QStringLiteral("/sync-conflicts");
inline const QString accountDeletionNotice = QStringLiteral("account-deletion-notice");
// The page listing the user's calendars.
inline const QString calendarManagement = QStringLiteral("/calendar-management");

} // namespace settings_routes
