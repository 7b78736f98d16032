#pragma once

#include "shared/services/account/calendar_share_link.h"
#include "shared/utils/json.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

// The requests the sharing page composes and the checks of their answers.
// Ids that go into a path are checked first: a refused one fails with
// "Invalid sharing resource." (7103) before anything is sent.
namespace sharing_requests {

inline constexpr int kPageLimit = 50;

struct ShareCursor {
    QString type;
    QString id;
    bool operator==(const ShareCursor &) const = default;
};

// --- paths and bodies
QString previewPath();
Json previewBody(const CalendarShareLink &link);
QString detailPath(const QString &type, const QString &id);
// Query values are encoded; the cursor's pair is checked like a resource.
QString listPath(const QString &direction, const std::optional<ShareCursor> &cursor);
QString createPath();
Json createBody(const QString &type, const QString &id, const QString &role, int maxRecipients);
QString stopPath(const QString &invitationId);
// The share id as one percent-encoded segment; "", "." and ".." are refused.
QString memberPath(const QString &shareId);
QString leavePath(const QString &type, const QString &id);
QString acceptPath(const CalendarShareLink &link);
Json acceptBody(const CalendarShareLink &link);

// --- answers
// Fails "Invalid invitation preview." unless the preview names this link's
// invitation, a resource type, a resource id and a receiver's role.
void validatePreview(const Json &preview, const CalendarShareLink &link);
// Fails "The sharing resource changed." unless the detail is of the pair asked for.
void validateDetail(const Json &detail, const QString &type, const QString &id);

struct ShareList {
    Json items;  // list of objects in list order
    bool hasMore = false;
    std::optional<ShareCursor> cursor;
};
// Appends one answered page (sent with `sent`) to `list`, skipping items
// already listed. An answer without an item list fails; a further page without
// a cursor, or with the one just sent, fails "The sharing continuation cursor
// is missing." and leaves `list` as it was.
void mergePage(ShareList &list, const Json &answer, const std::optional<ShareCursor> &sent);

// --- fields
QString textOr(const Json &object, const char *key, const QString &fallback = {});
qint64 integerOr(const Json &object, const char *key, qint64 fallback);
// The list under `key` with its non-object entries left out.
Json objectsOf(const Json &object, const char *key);
std::optional<QDateTime> instantOf(const Json &object, const char *key);

// --- links
QString shareLinkOf(const QString &shareOrigin, const QString &appKey, const QString &invitationId,
                    const QString &token);
// The four lines handed to the platform's share facility.
QString sharedText(const QString &brand, const QString &title, const QString &roleLabel, const QString &instruction,
                   const QString &link);
// Whether an invitation's link may be shared now (`shareHost`: the host of the
// current region's share origin).
bool canShareInvitation(const Json &invitation, const QDateTime &now, const QString &shareHost);

// --- texts (language keys)
QString statusKey(const Json &object, const QDateTime &now);
QString errorKey(const std::exception_ptr &failure);

} // namespace sharing_requests
