#pragma once

#include <QString>

// The names of the routes of the common dialogs.
namespace common_routes {

inline const QString emailSignInAlert = QStringLiteral("/api-email-sign-in-alert");
inline const QString unavailableFeature = QStringLiteral("unavailable-feature");

} // namespace common_routes
