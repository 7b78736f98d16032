#pragma once

#include <QString>

// The names of the routes the calendar's interaction components push.
namespace calendar_routes {

// The popup menu of `showCalendarActionMenu` at the pointer.
inline const QString actionMenu = QStringLiteral("calendar-action-menu");

} // namespace calendar_routes
