/*
 * Reads the server's current copy of named objects, one request per object or many in one batch,
 * and returns change records ready to apply. Both ways end in the same check, which ties each
 * answer to the object asked for and to the caller's data epoch, and folds some answers into a
 * uniform shape. Certain refusals of a batch split it in half, down to one object, which then goes
 * through the single request. Results keep the order of the targets, and one bad answer fails the
 * whole call.
 */
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/json.h"

namespace {

// An absent member reads as one shared null, so callers need no separate case for it. A found
// member is a reference into `map`, which must outlive it.
const Json &snapshotMember(const Json &map, std::string_view key)
{
    static const Json none;
    const Json *found = json::find(map, key);
    return found ? *found : none;
}

// Null and other non-texts count as unequal, so an absent member fails an identity check.
bool isText(const Json &value, const QString &text)
{
    return value.is_string() && json::fromStd(value.get<std::string>()) == text;
}

CalendarSyncEngine::RequestOptions snapshotRequest(Json body)
{
    CalendarSyncEngine::RequestOptions options;
    options.body = shared_json::share(std::move(body));
    return options;
}

// A read's outcome, kept until every read of the group has ended.
struct SingleRead {
    Json change;
    // Null after a successful read; when set, `change` stays null.
    std::exception_ptr failure;
};

} // namespace

CalendarSyncFailure AccountCalendarSyncEngine::invalidSnapshot_() const
{
    return CalendarSyncFailure(
        LocalizedMessages::text(requestLanguage, QStringLiteral("core.sync.calendar_snapshot_invalid")));
}

// Returns the element, adjusted where needed, or throws when it does not answer `target` within
// `dataEpoch`. In a returned change the id and type match the target, and an UPSERT has an object
// as its snapshot.
Json AccountCalendarSyncEngine::validatedSnapshot_(const Json &element, const SnapshotTarget &target,
                                                  const QString &dataEpoch) const
{
    if (!element.is_object() || !isText(snapshotMember(element, "dataEpoch"), dataEpoch) ||
        !isText(snapshotMember(element, "entityId"), target.id) ||
        !isText(snapshotMember(element, "entityType"), target.type) ||
        !snapshotMember(element, "changeKind").is_string())
        throw invalidSnapshot_();
    const Json &kind = snapshotMember(element, "changeKind");
    const Json &snapshot = snapshotMember(element, "snapshot");
    // Only an UPSERT needs an object; other kinds may come with a null snapshot.
    if (snapshot.is_null() && kind == "UPSERT")
        throw invalidSnapshot_();
    if (snapshot.is_object()) {
        const Json &nestedKind = snapshotMember(snapshot, "changeKind");
        // Example: an outer UPSERT whose snapshot says "ACCESS_REVOKED" with version 7 becomes an
        // outer ACCESS_REVOKED with version 7 and a null snapshot. The inner record must name the
        // target as well.
        if (nestedKind.is_string() && nestedKind != "UPSERT") {
            // A change record in place of the object.
            if (!isText(snapshotMember(snapshot, "entityType"), target.type) ||
                !isText(snapshotMember(snapshot, "entityId"), target.id))
                throw invalidSnapshot_();
            Json folded = element;
            folded["changeKind"] = nestedKind;
            // The inner values replace the outer ones even when absent, in which case they become
            // null.
            folded["version"] = snapshotMember(snapshot, "version");
            folded["accessSeq"] = snapshotMember(snapshot, "accessSeq");
            folded["reason"] = nestedKind == "ACCESS_REVOKED" ? Json("ACCESS_REVOKED") : snapshotMember(snapshot, "reason");
            folded["snapshot"] = Json();
            return folded;
        }
    }
    if (!snapshot.is_null()) {
        if (!snapshot.is_object())
            throw invalidSnapshot_();
        // An event is named by its eventId. Any other target needs a matching calendarId and no
        // eventId, so an event that merely lies in the calendar cannot pass for the calendar
        // itself.
        const bool named = target.type == QLatin1String("EVENT")
                               ? isText(snapshotMember(snapshot, "eventId"), target.id)
                               : snapshotMember(snapshot, "eventId").is_null() &&
                                     isText(snapshotMember(snapshot, "calendarId"), target.id);
        if (!named)
            throw invalidSnapshot_();
    }
    if (kind == "ACCESS_REVOKED") {
        Json revoked = element;
        revoked["reason"] = "ACCESS_REVOKED";
        return revoked;
    }
    return element;
}

// The arguments are taken by value because the coroutine uses them after the caller's own copies
// may be gone.
Task<Json> AccountCalendarSyncEngine::readObjectSnapshot_(SnapshotTarget target, QString dataEpoch)
{
    const auto alive = d_->lifetime.watch();
    Json body = {{"contractVersion", 1},
                 {"deviceId", json::find(*d_->document, "deviceId") ? *json::find(*d_->document, "deviceId") : Json()},
                 {"entityType", target.type.toStdString()},
                 {"entityId", target.id.toStdString()}};
    auto requesting = request(QStringLiteral("/sync/object-snapshot"), snapshotRequest(std::move(body)));
    Json reply = co_await std::move(requesting);
    // Checked before any member is touched again, since the engine may have ended during the wait.
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    Json change = validatedSnapshot_(reply, target, dataEpoch);
    co_return change;
}

// Starts one read per target at once and returns the changes in target order, or throws if any
// read failed. The caller bounds the number of targets, and with it the number of parallel
// requests.
Task<Json> AccountCalendarSyncEngine::readSingleSnapshots_(QList<SnapshotTarget> targets, QString dataEpoch)
{
    const auto alive = d_->lifetime.watch();
    auto reads = std::make_shared<std::vector<SingleRead>>(std::size_t(targets.size()));
    std::vector<Task<>> running;
    running.reserve(std::size_t(targets.size()));
    // Every read is in flight before the first answer is awaited.
    for (qsizetype i = 0; i < targets.size(); ++i)
        running.push_back([](AccountCalendarSyncEngine *engine, SnapshotTarget target, QString epoch,
                             std::shared_ptr<std::vector<SingleRead>> out, std::size_t slot) -> Task<> {
            // The lambda gets everything as parameters, which are copied into its coroutine frame;
            // captures would die with the temporary lambda. A failure is stored, not thrown, so
            // that the loop below still waits for every other read.
            try {
                auto reading = engine->readObjectSnapshot_(std::move(target), std::move(epoch));
                Json change = co_await std::move(reading);
                (*out)[slot].change = std::move(change);
            } catch (...) {
                (*out)[slot].failure = std::current_exception();
            }
        }(this, targets[i], dataEpoch, reads, std::size_t(i)));
    for (Task<> &read : running)
        co_await std::move(read);
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    Json changes = Json::array();
    for (SingleRead &read : *reads) {
        // The first failure in target order wins, not the first in time: if slot 5 fails before
        // slot 2, slot 2's failure is thrown.
        if (read.failure)
            std::rethrow_exception(read.failure);
        changes.push_back(std::move(read.change));
    }
    co_return changes;
}

// Returns one change per target in the same order, or none when the service offers no batch reads,
// which tells the caller to use single reads.
Task<std::optional<Json>> AccountCalendarSyncEngine::readSnapshotBatch_(QList<SnapshotTarget> targets,
                                                                         QString dataEpoch)
{
    State *const d = d_.get();
    const auto alive = d->lifetime.watch();
    const qint64 generation = d->generation;
    Json objects = Json::array();
    for (const SnapshotTarget &target : targets)
        objects.push_back({{"entityType", target.type.toStdString()}, {"entityId", target.id.toStdString()}});
    Json body = {{"contractVersion", 1},
                 {"deviceId", json::find(*d->document, "deviceId") ? *json::find(*d->document, "deviceId") : Json()},
                 {"objects", std::move(objects)}};

    // Kept outside the handler because C++ allows no co_await inside a catch block, and the split
    // below has to wait for further reads.
    std::optional<CalendarSyncFailure> refused;
    Json reply;
    try {
        auto requesting = request(QStringLiteral("/sync/object-snapshot/batch"), snapshotRequest(std::move(body)));
        reply = co_await std::move(requesting);
    } catch (const CalendarSyncFailure &failure) {
        refused = failure;
    }
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    if (refused) {
        const CalendarSyncFailure &failure = *refused;
        const std::optional<int> code = failure.code(), status = failure.httpStatus();
        // A failure that asks for a later retry is passed on, as splitting would only send more
        // requests.
        if (d->generation != generation || failure.retryAfter())
            throw failure;
        if (status == 401 || status == 403 || code == 7101 || code == 7102)
            throw failure;
        // A code that differs from the HTTP status comes from the service itself. Status 404 with
        // code 404 means there is no such endpoint, while status 404 with code 7107 goes on to the
        // split below.
        const bool serviceCode = code != status;
        if (!serviceCode && (status == 404 || status == 405 || status == 501))
            co_return std::nullopt;
        if (code == 7107 || (!serviceCode && status == 413)) {
            // One object cannot be split further, so it is read through the single request.
            if (targets.size() == 1) {
                auto single = readSingleSnapshots_(targets, dataEpoch);
                Json changes = co_await std::move(single);
                co_return changes;
            }
            // Five targets become two and three. Each half may be split again by the recursive
            // call.
            const qsizetype half = targets.size() / 2;
            Json changes = Json::array();
            // One half after the other: the first, then the second.
            const std::vector<QList<SnapshotTarget>> halves{targets.mid(0, half), targets.mid(half)};
            for (const QList<SnapshotTarget> &part : halves) {
                auto reading = readSnapshotBatch_(part, dataEpoch);
                std::optional<Json> read = co_await std::move(reading);
                if (!alive || d->generation != generation)
                    throw CalendarSyncFailure::accountChanged();
                // What the first half read is dropped here, so the caller must read all the
                // targets again.
                if (!read)
                    co_return std::nullopt;
                for (Json &change : *read)
                    changes.push_back(std::move(change));
            }
            co_return changes;
        }
        throw failure;
    }

    const Json &elements = snapshotMember(reply, "objects");
    // Answers are matched to targets by position alone, so the counts must agree.
    if (!elements.is_array() || elements.size() != std::size_t(targets.size()))
        throw invalidSnapshot_();
    Json changes = Json::array();
    for (qsizetype i = 0; i < targets.size(); ++i)
        changes.push_back(validatedSnapshot_(elements[std::size_t(i)], targets[i], dataEpoch));
    co_return changes;
}
