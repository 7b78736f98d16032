/*
 * Plays the sharing side of the calendar service: invitations and idempotency records are kept
 * here, while owners and member roles live in the service's model. A mutation first asks replayOf
 * for an earlier answer, then checks and changes the state, and ends in remember, which stores the
 * answer under the mutation id. Accepting an invitation writes a role into the model, and from
 * there the member calls, the detail and the share list read it. Refusals are thrown and not
 * remembered, so the same mutation id can be tried again after one. The handlers capture this
 * object, which must outlive their use by the service.
 */
#include "fakes/fake_sharing_routes.h"

#include "shared/utils/json.h"

#include <QDateTime>
#include <QTimeZone>

namespace fakes {

namespace {

// A missing, non-string or bodiless field reads as an empty string, so the callers' comparisons
// simply fail without a separate presence check.
QString textOf(const Json &body, const char *key)
{
    const Json *value = body.is_object() ? json::find(body, key) : nullptr;
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
}

// Being marked as not returning lets handlers end in this call without a return value, and lets
// callers use a pointer or iterator right after the check that refuses.
[[noreturn]] void refuse(int status, int code, const char *msg)
{
    throw FakeRefusal{status, code, QString::fromLatin1(msg), Json::object(), {}};
}

// The path below a route's prefix, split at "/".
QStringList segmentsOf(const FakeCalendarCall &call) { return call.path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

} // namespace

FakeSharingRoutes::FakeSharingRoutes(FakeCalendarService &service) : service_(service)
{
    // The exact path creates an invitation; the prefix with its trailing slash covers everything
    // addressed below it. The "/sharing" pair at the end is split the same way into list and
    // single resource.
    service.handle(QStringLiteral("/share-invitations"), [this](const FakeCalendarCall &c) { return createInvitation(c); });
    service.handlePrefix(QStringLiteral("/share-invitations/"), [this](const FakeCalendarCall &c) { return invitationCall(c); });
    service.handlePrefix(QStringLiteral("/shares/"), [this](const FakeCalendarCall &c) { return shareCall(c); });
    service.handlePrefix(QStringLiteral("/sharing/"), [this](const FakeCalendarCall &c) { return sharingCall(c); });
    service.handle(QStringLiteral("/sharing"), [this](const FakeCalendarCall &c) { return shareList(c); });
}

int FakeSharingRoutes::applications(const QString &mutationId) const
{
    const auto it = applied_.find(mutationId);
    return it == applied_.end() ? 0 : it->second;
}

QString FakeSharingRoutes::displayNameOf(const QString &userId) const
{
    const auto it = names_.find(userId);
    return it == names_.end() ? QStringLiteral("User ") + userId : it->second;
}

QString FakeSharingRoutes::shareIdOf(const QString &resourceId, const QString &userId)
{
    // Share ids are not stored anywhere. Resource "E1" and user "u2" give "S-E1-u2", and shareCall
    // finds a member by building the id again, so both must keep using this one function.
    return QStringLiteral("S-") + resourceId + QLatin1Char('-') + userId;
}

std::optional<Json> FakeSharingRoutes::replayOf(const Json &body)
{
    // A body without a mutation id finds nothing here, because remember never stores an answer
    // under an empty id.
    const auto it = answers_.find(textOf(body, "mutationId"));
    if (it == answers_.end())
        return std::nullopt;
    // Works on a copy, so the stored answer keeps its first result code. Invitation answers have
    // no "resultCode" and come back exactly as they were first sent, including the status they had
    // then.
    Json again = it->second;
    if (again.contains("resultCode"))
        again["resultCode"] = "IDEMPOTENT_REPLAY";
    return again;
}

Json FakeSharingRoutes::remember(const Json &body, Json answer)
{
    const QString mutationId = textOf(body, "mutationId");
    // An empty id must not become a key: replayOf would then answer every later call that lacks an
    // id with this result.
    if (mutationId.isEmpty())
        refuse(400, 400, "A mutation id is required.");
    answers_[mutationId] = answer;
    ++applied_[mutationId];
    return answer;
}

const FakeCalendarModel::Object &FakeSharingRoutes::ownedResource(const QString &userId, const QString &type,
                                                                  const QString &id) const
{
    // Ids are looked up in upper case, so a caller may send either case. A wrong type counts as
    // not found, and existence is checked before ownership, so 7104 wins over 7102.
    const FakeCalendarModel::Object *object = service_.model.object(id.toUpper());
    if (!object || object->type != type)
        refuse(404, 7104, "The sharing resource does not exist.");
    if (object->owner != userId)
        refuse(403, 7102, "Only the owner can share this resource.");
    return *object;
}

Json FakeSharingRoutes::titleOf(const FakeCalendarModel::Object &object) const
{
    // Events carry their name under "title", the other types under "name". Null means there is
    // none, and the callers then leave "resourceTitle" out.
    const Json *title = json::find(object.data, object.type == QLatin1String("EVENT") ? "title" : "name");
    return title && title->is_string() ? *title : Json();
}

// What the service answers of an invitation: its status, expiry and its own
// link on the configured share host.
Json FakeSharingRoutes::invitationJson(const Invitation &invitation) const
{
    const ApiConfiguration configuration = service_.configuration();
    // Worked out anew at each call from the system time, so an invitation turns "EXPIRED" without
    // any call that changes it.
    const bool expired = invitation.expiresAt <= QDateTime::currentMSecsSinceEpoch();
    // The first match wins: a stopped invitation stays "REVOKED" even after its expiry, and one
    // with 2 of 2 places taken shows "EXPIRED" rather than "FULL" once its time is over.
    const char *status = !invitation.active                               ? "REVOKED"
                         : expired                                        ? "EXPIRED"
                         : invitation.accepted >= invitation.maxRecipients ? "FULL"
                                                                          : "ACTIVE";
    // The link carries the token in the fragment, after "#", which browsers do not send to the web
    // server when they open the page.
    Json out = {{"invitationId", str(invitation.id)},
                {"resourceType", str(invitation.resourceType)},
                {"resourceId", str(invitation.resourceId)},
                {"role", str(invitation.role)},
                {"maxRecipients", invitation.maxRecipients},
                {"acceptedCount", invitation.accepted},
                {"status", status},
                {"token", str(invitation.token)},
                {"expiresAt", str(QDateTime::fromMSecsSinceEpoch(invitation.expiresAt, QTimeZone::utc()).toString(Qt::ISODateWithMs))},
                {"shareUrl", str(configuration.shareOrigin() + QStringLiteral("/calendar/share/") +
                                 configuration.shareAppKey() + QLatin1Char('/') + invitation.id +
                                 QStringLiteral("#token=") + invitation.token)}};
    // The resource may be gone from the model while its invitation is still here; the answer then
    // lacks title and owner name.
    if (const FakeCalendarModel::Object *object = service_.model.object(invitation.resourceId.toUpper())) {
        if (Json title = titleOf(*object); !title.is_null())
            out["resourceTitle"] = title;
        out["ownerDisplayName"] = str(displayNameOf(object->owner));
    }
    return out;
}

Json FakeSharingRoutes::createInvitation(const FakeCalendarCall &call)
{
    if (call.request.method != "POST")
        refuse(405, 405, "Method not allowed.");
    // Comes before the fields are read, so a repeated create returns the first invitation instead
    // of making a second one with a new id and token.
    if (std::optional<Json> again = replayOf(call.body))
        return *again;
    Invitation invitation;
    invitation.resourceType = textOf(call.body, "resourceType");
    invitation.resourceId = textOf(call.body, "resourceId");
    invitation.role = textOf(call.body, "role");
    const Json *limit = json::find(call.body, "maxRecipients");
    // The order matters: the pointer is tested before it is read, and the number type before the
    // range. 1 to 10 pass; 0, 11, 2.5 and "3" are refused.
    if ((invitation.role != QLatin1String("VIEWER") && invitation.role != QLatin1String("EDITOR")) || !limit ||
        !limit->is_number_integer() || *limit < 1 || *limit > 10)
        refuse(400, 7103, "Invalid sharing invitation.");
    // Called for its refusals only; the returned object is not needed.
    ownedResource(call.userId, invitation.resourceType, invitation.resourceId);
    invitation.maxRecipients = limit->get<int>();
    // The first id ends in 000000000001, the second in 000000000002. Counting by map size gives no
    // duplicates because invitations are never erased, only made inactive. The letter is upper
    // case because invitationCall looks ids up in upper case.
    invitation.id = QStringLiteral("1A000000-0000-4000-8000-%1").arg(int(invitations_.size()) + 1, 12, 10, QLatin1Char('0'));
    // A "t" and 42 digits padded with zeros, 43 characters in all; the running number makes each
    // token different.
    invitation.token = QStringLiteral("t%1").arg(nextToken_++, 42, 10, QLatin1Char('0'));
    invitation.expiresAt = QDateTime::currentMSecsSinceEpoch() + 7LL * 24 * 3600 * 1000;
    invitations_[invitation.id] = invitation;
    return remember(call.body, invitationJson(invitation));
}

// "/share-invitations/{id}" (DELETE: stop), "/share-invitations/preview",
// "/share-invitations/{id}/accept".
Json FakeSharingRoutes::invitationCall(const FakeCalendarCall &call)
{
    const QStringList parts = segmentsOf(call);
    // The first part is the route's own name, so "preview" stands at index 1. A preview changes
    // nothing and needs no mutation id. An unknown id and a wrong token get the same answer, while
    // a stopped or expired invitation is still shown with its status.
    if (parts.size() == 2 && parts[1] == QLatin1String("preview")) {
        const auto it = invitations_.find(textOf(call.body, "invitationId"));
        if (it == invitations_.end() || it->second.token != textOf(call.body, "token"))
            refuse(404, 7106, "The invitation is no longer valid.");
        return invitationJson(it->second);
    }
    if (parts.size() < 2)
        refuse(404, 404, "Not found");
    // Must come before the state checks below: repeating the accept that took the last place would
    // otherwise be refused as full instead of replayed.
    if (std::optional<Json> again = replayOf(call.body))
        return *again;
    const auto it = invitations_.find(parts[1].toUpper());
    if (it == invitations_.end())
        refuse(404, 7106, "The invitation is no longer valid.");
    Invitation &invitation = it->second;
    if (parts.size() == 2 && call.request.method == "DELETE") {
        ownedResource(call.userId, invitation.resourceType, invitation.resourceId);
        // The entry stays in the map, so a preview can still report "REVOKED" and the next id is
        // still counted correctly.
        invitation.active = false;
        return remember(call.body, {{"resultCode", "APPLIED"}});
    }
    if (parts.size() == 3 && parts[2] == QLatin1String("accept") && call.request.method == "POST") {
        if (!invitation.active || invitation.token != textOf(call.body, "token") ||
            invitation.accepted >= invitation.maxRecipients)
            refuse(409, 7106, "The invitation is no longer valid.");
        // With maxRecipients 1, the first accept raises this to 1 and the next one, under another
        // mutation id, gets 409.
        ++invitation.accepted;
        service_.model.share(invitation.resourceId, call.userId, invitation.role);
        return remember(call.body, {{"resultCode", "APPLIED"},
                                    {"resourceType", str(invitation.resourceType)},
                                    {"resourceId", str(invitation.resourceId)},
                                    {"role", str(invitation.role)}});
    }
    refuse(404, 404, "Not found");
}

// "/shares/{shareId}": PATCH changes the member's role, DELETE removes the member.
Json FakeSharingRoutes::shareCall(const FakeCalendarCall &call)
{
    if (std::optional<Json> again = replayOf(call.body))
        return *again;
    const QStringList parts = segmentsOf(call);
    // Looks at each role of each resource and rebuilds its share id until one equals the path's.
    // Once a match is found the code must leave both loops by return or refusal, because the model
    // calls below change the roles being walked.
    for (const auto &[id, object] : service_.model.objects())
        for (const auto &[user, role] : object.roles) {
            if (parts.size() != 2 || shareIdOf(id, user) != parts[1])
                continue;
            if (object.owner != call.userId)
                refuse(403, 7102, "Only the owner can change members.");
            if (call.request.method == "PATCH") {
                const QString next = textOf(call.body, "role");
                if (next != QLatin1String("VIEWER") && next != QLatin1String("EDITOR"))
                    refuse(400, 7103, "Invalid role.");
                // Asking for the role already held leaves the model untouched, but the answer is
                // still remembered and counted as an application.
                if (next == role)
                    return remember(call.body, {{"resultCode", "NO_CHANGE"}});
                service_.model.share(id, user, next);
            } else {
                service_.model.revoke(id, user);
            }
            return remember(call.body, {{"resultCode", "APPLIED"}});
        }
    refuse(404, 7104, "The share does not exist.");
}

// "/sharing/{type}/{id}" (GET: the detail), "/sharing/{type}/{id}/membership" (DELETE: leave).
Json FakeSharingRoutes::sharingCall(const FakeCalendarCall &call)
{
    const QStringList parts = segmentsOf(call);
    // The detail is for the owner alone: detailOf goes through ownedResource, which refuses a
    // member with 7102.
    if (parts.size() == 3 && call.request.method == "GET")
        return detailOf(call.userId, parts[1], parts[2]);
    if (parts.size() == 4 && parts[3] == QLatin1String("membership") && call.request.method == "DELETE") {
        if (std::optional<Json> again = replayOf(call.body))
            return *again;
        const FakeCalendarModel::Object *object = service_.model.object(parts[2].toUpper());
        if (!object || object->type != parts[1])
            refuse(404, 7104, "The sharing resource does not exist.");
        if (object->owner == call.userId)
            refuse(400, 7102, "Owners cannot leave their own share.");
        // Leaving twice with two mutation ids is no error: the second call finds no role and
        // answers "NO_CHANGE". The same id is replayed above instead.
        if (!object->roles.count(call.userId))
            return remember(call.body, {{"resultCode", "NO_CHANGE"}});
        service_.model.revoke(object->id, call.userId);
        return remember(call.body, {{"resultCode", "APPLIED"}});
    }
    refuse(404, 404, "Not found");
}

Json FakeSharingRoutes::detailOf(const QString &userId, const QString &type, const QString &id) const
{
    const FakeCalendarModel::Object &object = ownedResource(userId, type, id);
    Json members = Json::array();
    for (const auto &[user, role] : object.roles)
        members.push_back({{"shareId", str(shareIdOf(object.id, user))},
                           {"userId", str(user)},
                           {"role", str(role)},
                           {"target", {{"displayName", str(displayNameOf(user))}}}});
    Json invitations = Json::array();
    for (const auto &[invitationId, invitation] : invitations_)
        if (invitation.resourceId.toUpper() == object.id && invitation.active)
            invitations.push_back(invitationJson(invitation));
    Json out = {{"resourceType", str(object.type)}, {"resourceId", str(object.id)}, {"version", object.accessSeq},
                {"recipientCount", int(object.roles.size())}, {"members", std::move(members)},
                {"invitations", std::move(invitations)}};
    if (Json title = titleOf(object); !title.is_null())
        out["resourceTitle"] = title;
    return out;
}

// GET "/sharing?direction=OWNED|RECEIVED&limit=n[&afterType=&afterId=]": the
// user's resources with members, or those shared with the user, in id order.
Json FakeSharingRoutes::shareList(const FakeCalendarCall &call)
{
    const QString direction = call.request.query.queryItemValue(QStringLiteral("direction"));
    const int limit = call.request.query.queryItemValue(QStringLiteral("limit")).toInt();
    const QString after = call.request.query.queryItemValue(QStringLiteral("afterId"));
    Json items = Json::array();
    QString last;
    QString lastType;
    for (const auto &[id, object] : service_.model.objects()) {
        // A resource that nobody else has a role on is not shared and stays out of the owner's
        // list.
        const bool owned = object.owner == call.userId && !object.roles.empty();
        const bool received = object.roles.count(call.userId) > 0;
        // Any direction other than "OWNED" lists received shares. The "after" id itself is
        // skipped, so the last item of one page does not open the next.
        if (!(direction == QLatin1String("OWNED") ? owned : received) || (!after.isEmpty() && id <= after.toUpper()))
            continue;
        // Reached only by an item that passed the filter, so "hasMore" is true only when one is
        // really left. With limit 2 and matches A, B, C, the call returns at C with A and B and
        // "nextAfterId" B. A missing or unreadable limit reads as 0 and means no limit.
        if (limit > 0 && int(items.size()) >= limit)
            return {{"items", std::move(items)}, {"hasMore", true}, {"nextAfterType", str(lastType)},
                    {"nextAfterId", str(last)}, {"nextCursor", {{"afterType", str(lastType)}, {"afterId", str(last)}}}};
        Json item = {{"resourceType", str(object.type)}, {"resourceId", str(id)},
                     {"role", received ? str(object.roles.at(call.userId)) : "OWNER"}};
        if (Json title = titleOf(object); !title.is_null())
            item["resourceTitle"] = title;
        if (received)
            item["ownerDisplayName"] = str(displayNameOf(object.owner));
        else
            item["recipientCount"] = int(object.roles.size());
        items.push_back(std::move(item));
        last = id;
        lastType = object.type;
    }
    return {{"items", std::move(items)}, {"hasMore", false}, {"nextCursor", nullptr}};
}

} // namespace fakes
