#pragma once

#include <QString>

// The names of the routes the app shell pushes: the root page, the start-up
// flow and the gates. Tests and navigator observers match on them.
namespace app_routes {

inline const QString home = QStringLiteral("/");
inline const QString welcome = QStringLiteral("/welcome");
inline const QString setupMonth = QStringLiteral("/setup/month");
inline const QString setupToolbar = QStringLiteral("/setup/toolbar");
inline const QString emailSignIn = QStringLiteral("/api-email-sign-in");
inline const QString shareInvitation = QStringLiteral("/share-invitation");
inline const QString shareInvitationSignIn = QStringLiteral("/share-invitation-sign-in");
inline const QString syncConflictPrompt = QStringLiteral("/sync-conflict-prompt");
inline const QString syncConflictSettings = QStringLiteral("/sync-conflict-settings");

} // namespace app_routes
