/*
 * Builds the paths and JSON bodies of the sharing requests, checks and merges their answers, and
 * turns invitation states and failures into text keys. The small field readers give a fallback for
 * a missing or wrongly typed field, while the validate functions and mergePage throw
 * CalendarSyncFailure for an answer that cannot be used. Resource types and ids are checked before
 * they enter a path. No state is kept between calls: the caller owns the ShareList and hands its
 * cursor back to listPath for the next page.
 */
#include "shared/services/account/calendar_sharing_requests.h"

#include "shared/services/calendar_sync/calendar_request.h"
#include "shared/services/calendar_sync/calendar_sync_failure.h"
#include "shared/utils/json.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace sharing_requests {

namespace {

// \A and \z bind the whole text, so not even a trailing line break passes; detailPath and stopPath
// rely on this because they insert the id unescaped.
const QRegularExpression &uuidV4()
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[A-Fa-f0-9]{8}-[A-Fa-f0-9]{4}-4[A-Fa-f0-9]{3}-[89ABab][A-Fa-f0-9]{3}-[A-Fa-f0-9]{12}\\z"));
    return pattern;
}

const QRegularExpression &tokenRule()
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));
    return pattern;
}

// The 7103 given here is among the codes that errorKey turns into "sharing.changed".
[[noreturn]] void refuseResource()
{
    throw CalendarSyncFailure(QStringLiteral("Invalid sharing resource."), false, 7103);
}

bool isType(const QString &type) { return type == QLatin1String("CALENDAR") || type == QLatin1String("EVENT"); }

void requireResource(const QString &type, const QString &id)
{
    if (!isType(type) || !uuidV4().match(id).hasMatch())
        refuseResource();
}

// Percent encoding yields plain ASCII, so the Latin-1 conversion loses nothing. A slash becomes
// "%2F" and cannot add a path level.
QString segment(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// The identity mergePage uses to drop duplicates. The type is part of it, so a calendar and an
// event with the same id stay apart; an item lacking both fields gets the key ":".
QString keyOf(const Json &item) { return textOr(item, "resourceType") + QLatin1Char(':') + textOr(item, "resourceId"); }

} // namespace

QString textOr(const Json &object, const char *key, const QString &fallback)
{
    const Json *value = object.is_object() ? json::find(object, key) : nullptr;
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : fallback;
}

// A number written with a fraction, such as 3.0, is not an integer to the JSON library and gives
// the fallback.
qint64 integerOr(const Json &object, const char *key, qint64 fallback)
{
    const Json *value = object.is_object() ? json::find(object, key) : nullptr;
    if (!value || !value->is_number_integer())
        return fallback;
    // An unsigned value above the signed maximum, from 9223372036854775808 on, would turn negative
    // in the conversion below.
    if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return fallback;
    return value->get<qint64>();
}

// The result is an array even when the field is missing or is no list, so callers can iterate
// without checking. Entries are copied, and those that are not objects are left out.
Json objectsOf(const Json &object, const char *key)
{
    Json out = Json::array();
    const Json *list = object.is_object() ? json::find(object, key) : nullptr;
    if (list && list->is_array())
        for (const Json &entry : *list)
            if (entry.is_object())
                out.push_back(entry);
    return out;
}

// Missing, empty and unreadable texts all give none. Qt takes a text without a zone offset as
// local time.
std::optional<QDateTime> instantOf(const Json &object, const char *key)
{
    const QString text = textOr(object, key);
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

QString previewPath() { return QStringLiteral("/share-invitations/preview"); }

Json previewBody(const CalendarShareLink &link)
{
    Json body = Json::object();
    body["contractVersion"] = 1;
    body["invitationId"] = link.invitationId().toUpper().toStdString();
    body["token"] = link.token().toStdString();
    return body;
}

// Type and id need no escaping once checked: the type is one of two fixed words and the id holds
// only hex digits and hyphens.
QString detailPath(const QString &type, const QString &id)
{
    requireResource(type, id);
    return QStringLiteral("/sharing/") + type + QLatin1Char('/') + id;
}

QString listPath(const QString &direction, const std::optional<ShareCursor> &cursor)
{
    if (direction != QLatin1String("OWNED") && direction != QLatin1String("RECEIVED"))
        refuseResource();
    QString path = QStringLiteral("/sharing?direction=") + direction + QStringLiteral("&limit=") +
                   QString::number(kPageLimit);
    // mergePage takes a cursor from the answer after checking only that both halves are strings,
    // so its type and id are verified here, before they enter the query.
    if (cursor) {
        requireResource(cursor->type, cursor->id);
        path += QStringLiteral("&afterType=") + segment(cursor->type) + QStringLiteral("&afterId=") + segment(cursor->id);
    }
    return path;
}

QString createPath() { return QStringLiteral("/share-invitations"); }

// Only the resource is checked; role and maxRecipients go out as given, so the caller must choose
// valid ones.
Json createBody(const QString &type, const QString &id, const QString &role, int maxRecipients)
{
    requireResource(type, id);
    Json body = Json::object();
    body["resourceType"] = type.toStdString();
    body["resourceId"] = id.toStdString();
    body["role"] = role.toStdString();
    body["maxRecipients"] = maxRecipients;
    return body;
}

QString stopPath(const QString &invitationId)
{
    if (!uuidV4().match(invitationId).hasMatch())
        refuseResource();
    return QStringLiteral("/share-invitations/") + invitationId;
}

// Share ids follow a rule of their own instead of the UUID pattern, and the text is escaped as
// well.
QString memberPath(const QString &shareId)
{
    if (!calendar_request::isShareIdText(shareId))
        refuseResource();
    return QStringLiteral("/shares/") + segment(shareId);
}

QString leavePath(const QString &type, const QString &id) { return detailPath(type, id) + QStringLiteral("/membership"); }

// No check is needed here, because a link can be built only through CalendarShareLink::parse,
// which has already matched its id.
QString acceptPath(const CalendarShareLink &link)
{
    return QStringLiteral("/share-invitations/") + link.invitationId() + QStringLiteral("/accept");
}

Json acceptBody(const CalendarShareLink &link)
{
    Json body = Json::object();
    body["token"] = link.token().toStdString();
    return body;
}

// The preview must answer for the same invitation. Only its id is upper-cased for the comparison,
// since the link's id already is.
void validatePreview(const Json &preview, const CalendarShareLink &link)
{
    const Json *id = preview.is_object() ? json::find(preview, "resourceId") : nullptr;
    const QString type = textOr(preview, "resourceType");
    const QString role = textOr(preview, "role");
    const bool ok = textOr(preview, "invitationId").toUpper() == link.invitationId() && isType(type) && id &&
                    id->is_string() && (role == QLatin1String("VIEWER") || role == QLatin1String("EDITOR"));
    if (!ok)
        throw CalendarSyncFailure(QStringLiteral("Invalid invitation preview."));
    // The previewed id goes into the detail's path next.
    if (!uuidV4().match(QString::fromStdString(id->get<std::string>())).hasMatch())
        throw CalendarSyncFailure(QStringLiteral("Invalid invitation preview."));
}

// The comparison is exact, so the answer must repeat the id in the letter case that was asked for.
// A missing field reads as empty text and fails too.
void validateDetail(const Json &detail, const QString &type, const QString &id)
{
    if (textOr(detail, "resourceType") != type || textOr(detail, "resourceId") != id)
        throw CalendarSyncFailure(QStringLiteral("The sharing resource changed."));
}

// Appends one page to the list. Both refusals come before the first change, so a page that is
// refused leaves the list as it was and can be asked for again.
void mergePage(ShareList &list, const Json &answer, const std::optional<ShareCursor> &sent)
{
    const Json *items = answer.is_object() ? json::find(answer, "items") : nullptr;
    if (!items || !items->is_array())
        throw CalendarSyncFailure(QStringLiteral("The sharing list could not be read."));
    const Json *more = json::find(answer, "hasMore");
    const bool hasMore = more && more->is_boolean() && more->get<bool>();
    std::optional<ShareCursor> next;
    const Json *nextType = json::find(answer, "nextAfterType");
    const Json *nextId = json::find(answer, "nextAfterId");
    // The answer's own cursor counts only when both halves are strings. Otherwise the last object
    // of the page stands in: for items [A, B, 5] the cursor is made from B.
    if (nextType && nextType->is_string() && nextId && nextId->is_string()) {
        next = ShareCursor{QString::fromStdString(nextType->get<std::string>()),
                           QString::fromStdString(nextId->get<std::string>())};
    } else {
        for (auto it = items->rbegin(); it != items->rend(); ++it)
            if (it->is_object()) {
                next = ShareCursor{textOr(*it, "resourceType"), textOr(*it, "resourceId")};
                break;
            }
    }
    // A next cursor equal to the one just sent would fetch the same page again without end. On the
    // last page a missing cursor does no harm.
    if (hasMore && (!next || next == sent))
        throw CalendarSyncFailure(QStringLiteral("The sharing continuation cursor is missing."));
    if (!list.items.is_array())
        list.items = Json::array();
    // Rebuilt from the whole list for each page, so an item that turns up again on a later page is
    // dropped and the copy already held stays.
    QSet<QString> seen;
    for (const Json &item : list.items)
        seen.insert(keyOf(item));
    for (const Json &item : *items) {
        if (!item.is_object())
            continue;
        const QString key = keyOf(item);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        list.items.push_back(item);
    }
    // The cursor is stored even after the last page, so hasMore, not the cursor, tells whether
    // another page is to be fetched.
    list.cursor = next;
    list.hasMore = hasMore;
}

// Writes the four-segment web form that CalendarShareLink::parse reads back. The origin must not
// end in a slash, because the doubled slash would add an empty segment and parse would refuse the
// link.
QString shareLinkOf(const QString &shareOrigin, const QString &appKey, const QString &invitationId,
                    const QString &token)
{
    return shareOrigin + QStringLiteral("/calendar/share/") + appKey + QLatin1Char('/') + invitationId +
           QStringLiteral("#token=") + token;
}

// The link stands last on a line of its own, because parse counts everything up to the next white
// space or angle bracket as part of it.
QString sharedText(const QString &brand, const QString &title, const QString &roleLabel, const QString &instruction,
                   const QString &link)
{
    return brand + QStringLiteral(" \u00B7 ") + title + QLatin1Char('\n') + roleLabel + QLatin1Char('\n') +
           instruction + QLatin1Char('\n') + link;
}

// Decides whether an invitation's stored link can still be handed out: it must be active,
// unexpired and agree with its own token and id. An invitation that expires exactly at `now`
// counts as expired.
bool canShareInvitation(const Json &invitation, const QDateTime &now, const QString &shareHost)
{
    if (textOr(invitation, "status") != QLatin1String("ACTIVE"))
        return false;
    const std::optional<QDateTime> expires = instantOf(invitation, "expiresAt");
    if (!expires || *expires <= now)
        return false;
    const Json *token = invitation.is_object() ? json::find(invitation, "token") : nullptr;
    if (!token || !token->is_string())
        return false;
    const QString tokenText = QString::fromStdString(token->get<std::string>());
    if (!tokenRule().match(tokenText).hasMatch())
        return false;
    const QString url = textOr(invitation, "shareUrl");
    // This overload accepts only the configured share hosts; the last line narrows that to the one
    // host asked for.
    const std::optional<CalendarShareLink> link = CalendarShareLink::parse(url);
    if (!link || link->token() != tokenText || link->invitationId() != textOr(invitation, "invitationId").toUpper())
        return false;
    // The host is read from the whole field, so an app-scheme link, whose host is
    // "share-invitation", does not match a web host.
    return QUrl(url).host().toLower() == shareHost.toLower();
}

// Expiry is tested before the status, so an ACTIVE or REVOKED object past its date shows as
// expired, and so does one whose date is missing or unreadable. A status not listed here gives the
// unavailable text.
QString statusKey(const Json &object, const QDateTime &now)
{
    const std::optional<QDateTime> expires = instantOf(object, "expiresAt");
    if (!expires || *expires <= now)
        return QStringLiteral("ui.calendar.sharing.expired");
    const QString status = textOr(object, "status");
    if (status == QLatin1String("ACTIVE"))
        return QStringLiteral("ui.calendar.sharing.active");
    if (status == QLatin1String("FULL"))
        return QStringLiteral("ui.calendar.sharing.full");
    if (status == QLatin1String("REVOKED"))
        return QStringLiteral("ui.calendar.sharing.stopped");
    if (status == QLatin1String("EXPIRED"))
        return QStringLiteral("ui.calendar.sharing.expired");
    if (status == QLatin1String("CONSUMED"))
        return QStringLiteral("ui.calendar.sharing.already_used");
    return QStringLiteral("ui.calendar.sharing.unavailable");
}

// Rethrows the stored exception to recover its type, so `failure` must not be null. The reason
// given for the invitation is preferred, then the code, then whether a retry makes sense.
QString errorKey(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CalendarSyncFailure &sync) {
        const Json &errors = sync.fieldErrors();
        if (errors.is_array())
            for (const Json &entry : errors) {
                if (textOr(entry, "field") != QLatin1String("invitationId"))
                    continue;
                static const QHash<QString, QString> reasons = {
                    {QStringLiteral("INVITATION_EXPIRED"), QStringLiteral("sharing.invitation.expired")},
                    {QStringLiteral("INVITATION_FULL"), QStringLiteral("sharing.invitation.full")},
                    {QStringLiteral("INVITATION_REVOKED"), QStringLiteral("sharing.invitation.revoked")},
                    {QStringLiteral("INVITATION_CONSUMED"), QStringLiteral("sharing.invitation.consumed")},
                    {QStringLiteral("INVITATION_INVALID"), QStringLiteral("sharing.changed")},
                };
                if (const auto it = reasons.find(textOr(entry, "reason")); it != reasons.end())
                    return *it;
                // Only the first entry for invitationId counts; when its reason is unknown, the
                // choice falls to the code below.
                break;
            }
        const int code = sync.code().value_or(0);
        if (sync.code()) {
            if (code == 7101 || code == 401)
                return QStringLiteral("sharing.sign.in");
            if (code == 7102 || code == 403)
                return QStringLiteral("sharing.owner.only");
            if (code == CalendarSyncFailure::notReadyForSharing)
                return QStringLiteral("sharing.sync.first");
            if (code == CalendarSyncFailure::sharingBusy)
                return QStringLiteral("sharing.working");
            // A code found neither here nor above falls through to the retryable test, as does a
            // failure without a code.
            static const QSet<int> changed = {7103, 7104, 7106, 7110, 7112, 7113, 400, 404, 409};
            if (changed.contains(code))
                return QStringLiteral("sharing.changed");
        }
        return sync.retryable() ? QStringLiteral("sharing.network.failed") : QStringLiteral("sharing.failed");
    } catch (...) {
        // Exceptions of other types carry no code to choose by and give the general text.
        return QStringLiteral("sharing.failed");
    }
}

} // namespace sharing_requests
