/*
 * Route names shared by the code that opens these dialogs. The two for email sign-in begin with a
 * slash and the others are plain words. Being inline, each name is one object for the whole
 * program, however many sources include it.
 */
#pragma once

#include <QString>

// The names of the routes of the common dialogs.
namespace common_routes {

inline const QString emailSignInAlert = QStringLiteral("/api-email-sign-in-alert");
inline const QString emailSignIn = QStringLiteral("/api-email-sign-in");
inline const QString confirmation = QStringLiteral("confirm-action");
inline const QString valueChoice = QStringLiteral("choose-value");
inline const QString datePicker = QStringLiteral("date-picker");
inline const QString timePicker = QStringLiteral("time-picker");
inline const QString colorPicker = QStringLiteral("color-picker");
inline const QString unavailableFeature = QStringLiteral("unavailable-feature");
inline const QString windowsUpdate = QStringLiteral("windows-update");

} // namespace common_routes
