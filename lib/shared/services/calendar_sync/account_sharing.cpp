/*
 * Sends sharing mutations for calendars and events, one at a time, and keeps each repeatable until
 * its outcome is known. sharingCommand checks the request and commits it, then retrySharing_ reads
 * it back from the document and sends it, so a first try and a later one take the same path. Both
 * public ways in hold sharingBusy during the exchange. Generation and data epoch are noted before
 * a wait and compared after it, so that an answer is not applied to another account's document.
 * prepareForSharing brings a resource's unsent work to the service beforehand; sharingCommand does
 * not call it.
 */
#include "shared/services/calendar_sync/account_engine_state.h"

#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/calendar_request.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QRegularExpression>

// Sharing mutations: checked, stored in the document as the one pending
// request before anything is sent, sent through the request layer, and
// cleared only once the service confirmed or finally refused them. A request
// left pending is sent again byte for byte, with its mutation id.

namespace {

using account_json::field;
using account_json::mapField;
using account_json::present;

const QRegularExpression &uuidV4()
{
    // \A and \z tie the match to the whole text; $ would also accept a trailing line break.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[A-Fa-f0-9]{8}-[A-Fa-f0-9]{4}-4[A-Fa-f0-9]{3}-[89ABab][A-Fa-f0-9]{3}-[A-Fa-f0-9]{12}\\z"));
    return pattern;
}

bool isUuidV4(const QString &text) { return uuidV4().match(text).hasMatch(); }

CalendarSyncFailure invalidResource()
{
    return CalendarSyncFailure(QStringLiteral("Invalid sharing resource."), false, 7103);
}

CalendarSyncFailure busy()
{
    return CalendarSyncFailure(QStringLiteral("A sharing request is already in progress."), false,
                               CalendarSyncFailure::sharingBusy);
}

// A share id as one path segment: unreserved characters and percent escapes
// only (the page encodes the id whole), and what they decode to a share id.
bool isShareId(const QString &segment)
{
    static const QRegularExpression encoded(QStringLiteral("\\A(?:[A-Za-z0-9._~-]|%[0-9A-Fa-f]{2})+\\z"));
    if (!encoded.match(segment).hasMatch())
        return false;
    // The pattern let only ASCII through, so toLatin1 loses nothing. The segment a%2Fb decodes to
    // a/b and is refused for its slash.
    const QByteArray decoded = QByteArray::fromPercentEncoding(segment.toLatin1());
    const QString text = QString::fromUtf8(decoded);
    // Encoding back must give the same bytes: %FF is no valid UTF-8, turns into a replacement
    // character and comes back as three other bytes, so it is refused.
    return text.toUtf8() == decoded && calendar_request::isShareIdText(text);
}

bool isResourceType(const QString &type) { return type == QLatin1String("CALENDAR") || type == QLatin1String("EVENT"); }

// The settling rule of a failed send: finally refused, or worth another try.
bool settles(const CalendarSyncFailure &failure)
{
    const std::optional<int> code = failure.code();
    const std::optional<int> status = failure.httpStatus();
    static const QList<int> keepCodes = {7101, 7105, 7109, 7120, 7121};
    static const QList<int> settleCodes = {7102, 7103, 7104, 7106, 7110, 7112, 7113};
    // A listed code decides before the HTTP status is looked at, so 7102 settles even with a 500
    // or with no status.
    if (code && settleCodes.contains(*code))
        return true;
    // Otherwise a 4xx settles unless it is 401, 408 or 429 or carries a keep code: 403 alone
    // settles, 403 with 7101 stays pending. A failure with neither code nor status, or a 503
    // without a settling code, stays pending too.
    return status && *status >= 400 && *status <= 499 && *status != 401 && *status != 408 && *status != 429 &&
           !(code && keepCodes.contains(*code));
}

// Runs one sharing exchange with the engine's sharing flag held; the flag is
// let go whatever the outcome (unless the engine itself went meanwhile).
Task<Json> holdingSharingFlag(bool &busy, Lifetime::Watch alive, std::function<Task<Json>()> exchange)
{
    // busy refers into the engine's state, so the watch must be asked before it is written again
    // after the wait.
    busy = true;
    std::exception_ptr failure;
    Json answer;
    try {
        // exchange was taken by value: the closure lives in this coroutine's frame, so its
        // captures outlast the wait.
        auto running = exchange();
        answer = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        busy = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

} // namespace

namespace calendar_request {

bool isShareIdText(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    // A server that decodes escapes before routing must still see one segment.
    for (const QChar c : id)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            return false;
    return true;
}

void requireComposedSharingPath(const QString &path)
{
    static const QRegularExpression list(QStringLiteral(
        "\\A/sharing\\?direction=(OWNED|RECEIVED)&limit=[0-9]{1,4}(&afterType=(CALENDAR|EVENT)&afterId=([^&]*))?\\z"));
    const QStringList parts = path.split(QLatin1Char('/'));
    // parts[0] is empty: every path starts with "/".
    const auto resource = [&](int type, int id) { return isResourceType(parts[type]) && isUuidV4(parts[id]); };
    bool composed = false;
    if (path == QLatin1String("/share-invitations") || path == QLatin1String("/share-invitations/preview")) {
        composed = true;
    } else if (parts.size() >= 3 && parts[1] == QLatin1String("share-invitations")) {
        composed = isUuidV4(parts[2]) && (parts.size() == 3 || (parts.size() == 4 && parts[3] == QLatin1String("accept")));
    } else if (parts.size() == 3 && parts[1] == QLatin1String("shares")) {
        composed = isShareId(parts[2]);
    } else if (parts.size() >= 4 && parts[1] == QLatin1String("sharing") && !path.contains(QLatin1Char('?'))) {
        // The type sits at index 2 and the id at index 3. Paths with a query are left to the list
        // pattern below.
        composed = resource(2, 3) && (parts.size() == 4 || (parts.size() == 5 && parts[4] == QLatin1String("membership")));
    } else if (const QRegularExpressionMatch match = list.match(path); match.hasMatch()) {
        // Group 2 is the whole cursor part, empty on a first page. Group 4 accepts anything but an
        // ampersand, so the id is checked here as a UUID.
        composed = match.captured(2).isEmpty() || isUuidV4(match.captured(4));
    }
    if (!composed)
        throw invalidResource();
}

} // namespace calendar_request

void AccountCalendarSyncEngine::validateSharingResource_(const QString &type, const QString &id)
{
    if (!isResourceType(type) || !isUuidV4(id))
        throw invalidResource();
}

void AccountCalendarSyncEngine::requireSharingOwner_(const QString &type, const QString &id) const
{
    validateSharingResource_(type, id);
    const Json *records = mapField(*d_->document, "records");
    const Json *record = records ? json::find(*records, id.toStdString()) : nullptr;
    // A resource the document does not hold passes: ownership can only be denied from a stored
    // record.
    if (!record)
        return;
    const Json *server = mapField(*record, "server");
    // A record without a server copy passes on its type and marks alone, and a null effectiveRole
    // counts as OWNER. A preview, a partial or a deleted server copy never proves ownership.
    const bool owner = field(*record, "type") == type.toStdString() && field(*record, "removed") != true &&
                       field(*record, "deleted") != true &&
                       (!server || (field(*server, "status") != "DELETED" && field(*server, "isPreview") != true &&
                                    field(*server, "partial") != true &&
                                    (field(*server, "effectiveRole").is_null() ||
                                     field(*server, "effectiveRole") == "OWNER")));
    if (!owner)
        throw CalendarSyncFailure(QStringLiteral("Only the owner can share this resource."), false, 7102);
}

bool AccountCalendarSyncEngine::sharingResourcePending_(const QString &id) const
{
    const Json &document = *d_->document;
    const std::string key = id.toStdString();
    const Json *records = mapField(document, "records");
    const Json *record = records ? json::find(*records, key) : nullptr;
    if (!record)
        return false;
    // No server copy means no synchronized state to share yet, so such a record counts as pending
    // even without a draft.
    if (!mapField(*record, "server") || present(*record, "draft") || field(*record, "deleted") == true)
        return true;
    for (const char *mark : {"conflict", "_workflowId", "_producerCommandId", "_deferredTail"})
        if (present(*record, mark))
            return true;
    const auto names = [&key](const Json &container, std::string_view link) {
        if (container.is_object() || container.is_array())
            for (const Json &entry : container)
                if (field(entry, link) == key)
                    return true;
        return false;
    };
    return names(field(document, "outbox"), "entityId") || names(field(document, "pendingCommands"), "sourceId") ||
           names(field(document, "todoIntents"), "eventId");
}

std::optional<Json> AccountCalendarSyncEngine::pendingSharing() const
{
    // Returned as a copy, so it stays valid while commits change the document. Anything but an
    // object counts as no request.
    const Json &pending = field(*d_->document, "sharingPending");
    return pending.is_object() ? std::optional<Json>(pending) : std::nullopt;
}

Task<> AccountCalendarSyncEngine::prepareForSharing(QString type, QString id)
{
    State *const d = d_.get();
    requireSharingReady();
    const auto alive = d->lifetime.watch();
    const qint64 generation = d->generation;
    const Json epoch = field(*d->document, "dataEpoch");
    // Run again after each wait, since the account, its data epoch or the ownership may have
    // changed meanwhile.
    const auto validate = [&] {
        if (d->generation != generation || field(*d->document, "dataEpoch") != epoch)
            throw CalendarSyncFailure::accountChanged();
        requireSharingReady();
        requireSharingOwner_(type, id);
    };
    {
        // Taking a turn on the commit chain waits for commits queued earlier. The turn ends with
        // the inner scope, so it is not held during the synchronization below, where other commits
        // may need the chain.
        const std::shared_ptr<SerialChain> chain = d->commits;
        auto settled = co_await chain->acquire();
    }
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    validate();
    if (!sharingResourcePending_(id))
        co_return;
    auto syncing = synchronize();
    co_await std::move(syncing);
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    validate();
    // One round is all that is tried; work it could not finish, such as a conflict, is reported to
    // the caller.
    if (sharingResourcePending_(id))
        throw CalendarSyncFailure(QStringLiteral("Finish synchronizing this resource before sharing."), false,
                                  CalendarSyncFailure::notReadyForSharing);
}

Task<Json> AccountCalendarSyncEngine::sharingCommand(QString path, QString method, Json body)
{
    State *const d = d_.get();
    requireSharingReady();
    if (d->sharingBusy)
        throw busy();
    calendar_request::requireComposedSharingPath(path);
    const bool post = method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    const bool del = method.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) == 0;
    if (post && path == QLatin1String("/share-invitations")) {
        const Json &limit = field(body, "maxRecipients");
        // maxRecipients must be an integer from 1 to 10; 0, 11 and 2.5 are refused.
        const bool valid = body.is_object() && field(body, "resourceType").is_string() &&
                           field(body, "resourceId").is_string() &&
                           (field(body, "role") == "VIEWER" || field(body, "role") == "EDITOR") &&
                           limit.is_number_integer() && json::asInt(limit).value_or(0) >= 1 &&
                           json::asInt(limit).value_or(0) <= 10;
        if (!valid)
            throw CalendarSyncFailure(QStringLiteral("Invalid sharing invitation."), false, 7103);
        requireSharingOwner_(json::fromStd(field(body, "resourceType").get<std::string>()),
                             json::fromStd(field(body, "resourceId").get<std::string>()));
    }
    static const QRegularExpression leave(QStringLiteral("\\A/sharing/(CALENDAR|EVENT)/([^/]+)/membership\\z"));
    if (const QRegularExpressionMatch match = leave.match(path); del && match.hasMatch()) {
        validateSharingResource_(match.captured(1), match.captured(2));
        const Json *records = mapField(*d->document, "records");
        const Json *record = records ? json::find(*records, match.captured(2).toStdString()) : nullptr;
        const Json *server = record ? mapField(*record, "server") : nullptr;
        // Only a server copy that says OWNER stops the request here; without one it goes on to the
        // service.
        if (server && field(*server, "effectiveRole") == "OWNER")
            throw CalendarSyncFailure(QStringLiteral("Owners cannot leave their own share."), false, 7102);
    }

    auto exchange = holdingSharingFlag(d->sharingBusy, d->lifetime.watch(), [this, path, method, body]() -> Task<Json> {
        // An early check before ids are made. The one inside the commit decides, as another commit
        // may run first.
        if (pendingSharing())
            throw CalendarSyncFailure(QStringLiteral("Resolve the previous pending sharing request first."));
        Json extended = body.is_object() ? body : Json::object();
        // Set after the caller's fields, so they replace values of the same name. The mutation id
        // is drawn once per command and stored, and a retry carries the same one.
        extended["contractVersion"] = 1;
        extended["deviceId"] = field(*d_->document, "deviceId");
        extended["mutationId"] = uuid::newV4().toStdString();
        Json pending = {{"path", path.toStdString()}, {"method", method.toStdString()}, {"body", std::move(extended)}};
        auto storing = commit_([pending](Json &document, const CalendarCommitContext &) {
            if (present(document, "sharingPending"))
                throw CalendarSyncFailure(QStringLiteral("Resolve the previous pending sharing request first."));
            account_json::member(document, "sharingPending") = pending;
        }, {});
        // Storing must finish before sending: if it throws, nothing was sent, and if the send is
        // cut off, the request can still be found and repeated.
        co_await std::move(storing);
        // The inner form is used because retrySharing would find sharingBusy set and throw.
        auto sending = retrySharing_();
        co_return co_await std::move(sending);
    });
    co_return co_await std::move(exchange);
}

Task<Json> AccountCalendarSyncEngine::retrySharing()
{
    State *const d = d_.get();
    requireSharingReady();
    if (d->sharingBusy)
        throw busy();
    auto exchange = holdingSharingFlag(d->sharingBusy, d->lifetime.watch(), [this] { return retrySharing_(); });
    co_return co_await std::move(exchange);
}

Task<Json> AccountCalendarSyncEngine::retrySharing_()
{
    State *const d = d_.get();
    const std::optional<Json> pending = pendingSharing();
    if (!pending)
        throw CalendarSyncFailure(QStringLiteral("There is no pending sharing request."));
    const qint64 generation = d->generation;
    const Json epoch = field(*d->document, "dataEpoch");
    const auto alive = d->lifetime.watch();
    const QString path = json::fromStd(field(*pending, "path").is_string() ? field(*pending, "path").get<std::string>()
                                                                         : std::string());
    const QString method = json::fromStd(
        field(*pending, "method").is_string() ? field(*pending, "method").get<std::string>() : std::string("POST"));
    const Json body = field(*pending, "body").is_object() ? field(*pending, "body") : Json::object();

    // The commit fails on its own when the account changed before its turn.
    const auto clear = [this, d, generation, epoch, sent = *pending]() -> Task<> {
        if (d->generation != generation)
            throw CalendarSyncFailure(QStringLiteral("Calendar sharing history changed."));
        auto clearing = commit_(
            [epoch, sent](Json &document, const CalendarCommitContext &) {
                // Erases only the very request that was sent: another epoch or a different pending
                // request makes the commit fail and leaves the entry alone.
                if (field(document, "dataEpoch") != epoch ||
                    !account_json::equal(field(document, "sharingPending"), sent))
                    throw CalendarSyncFailure(QStringLiteral("Calendar sharing history changed."));
                document.erase("sharingPending");
            },
            {});
        co_await std::move(clearing);
    };

    Json answer;
    std::optional<CalendarSyncFailure> refused;
    try {
        RequestOptions options;
        options.method = method;
        options.body = std::make_shared<const Json>(body);
        auto sending = request(path, std::move(options));
        answer = co_await std::move(sending);
    } catch (const CalendarSyncFailure &failure) {
        // Only this failure type is judged; any other exception leaves at once, with the request
        // still pending.
        refused = failure;
    }
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    if (refused) {
        // A settled refusal is cleared before it is thrown; if clearing fails, the caller gets
        // that failure instead.
        if (settles(*refused)) {
            auto clearing = clear();
            co_await std::move(clearing);
        }
        throw *refused;
    }
    if (method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0 && path == QLatin1String("/share-invitations")) {
        // The answer must echo what was asked: 5 recipients requested and 3 answered throws, and
        // the request stays pending.
        bool matches = field(answer, "invitationId").is_string();
        for (const char *key : {"resourceType", "resourceId", "role", "maxRecipients"})
            matches = matches && account_json::equal(field(answer, key), field(body, key));
        if (!matches)
            throw CalendarSyncFailure(QStringLiteral("The sharing invitation does not match the request."));
    } else {
        // Requests other than a new invitation are confirmed by one of three result codes.
        // Anything else, a missing code included, leaves the request pending.
        const Json &result = field(answer, "resultCode");
        if (result != "APPLIED" && result != "NO_CHANGE" && result != "IDEMPOTENT_REPLAY")
            throw CalendarSyncFailure(
                QStringLiteral("The sharing request has not been confirmed. Retry the saved request."));
    }
    auto clearing = clear();
    co_await std::move(clearing);
    co_return answer;
}

Task<> AccountCalendarSyncEngine::discardPendingSharing()
{
    // Discarding during an exchange would make its final clear fail, as the stored request would
    // no longer match the one sent.
    if (d_->sharingBusy)
        throw busy();
    // Only the stored copy goes; nothing is sent, so a mutation the service already applied stays
    // applied. Erasing an absent key does nothing.
    auto removing = commit_([](Json &document, const CalendarCommitContext &) { document.erase("sharingPending"); }, {});
    co_await std::move(removing);
}

Task<> AccountCalendarSyncEngine::synchronizeSharingChanges()
{
    State *const d = d_.get();
    requireSharingReady();
    const qint64 generation = d->generation;
    const Json epoch = field(*d->document, "dataEpoch");
    const auto alive = d->lifetime.watch();
    const auto unchanged = [&] {
        // The order matters: alive is tested first, as d may be read only while the engine exists.
        if (!alive || d->generation != generation || field(*d->document, "dataEpoch") != epoch)
            throw CalendarSyncFailure::accountChanged();
    };
    // A round under way is joined by the next one, which runs after it.
    auto syncing = synchronize();
    co_await std::move(syncing);
    unchanged();
}
