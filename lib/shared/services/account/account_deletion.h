#pragma once

#include "shared/services/account/data_sync_service.h"
#include "shared/utils/instant.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The server's word on an account's deletion: "PENDING", "DELETED", another
// value of the server, or "UNKNOWN" when its answer could not be used.
struct AccountDeletionStatus {
    QString status;
    std::optional<Instant> scheduledAt;

    bool isDeletedOrPending() const
    {
        return status == QLatin1String("PENDING") || status == QLatin1String("DELETED");
    }
};

// What is still to be done on this device for a deleted (or maybe deleted)
// account: ask the server (`token`), remove its data (`discardPending`), tell
// the user (`notice`). Kept in the secure session store, so it survives restarts.
struct DeletionFollowUp {
    QString userId;
    QString email;
    std::optional<QString> token;
    bool discardPending = false;
    std::optional<AccountDeletionNotice> notice;

    // {"version": 1, "userId", "email", "token"?, "discardPending", "notice"?: {"kind", "scheduledAt"?}}
    QByteArray toJsonText() const;
    // FormatError "Invalid account deletion record" without version 1 and text
    // "userId" and "email"; an unknown notice kind reads as pending.
    static DeletionFollowUp fromJsonText(const QByteArray &text);
};

namespace account_deletion {

QString kindName(AccountDeletionNotice::Kind kind);
// Milliseconds since the epoch; anything but a number gives none.
std::optional<Instant> timeOf(const Json *value);

} // namespace account_deletion
