#pragma once

#include <QString>

// The names of the routes the month screen's date colour views push.
namespace month_routes {

// The date colour settings page.
inline const QString dateColorSettings = QStringLiteral("/calendar/date-colors");
// The sheet of the one-date background picker.
inline const QString dateBackgroundPicker = QStringLiteral("date-background-picker");

} // namespace month_routes
