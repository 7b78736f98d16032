/*
 * Sends local edits to /sync/push and folds the answers back into the account document. push_ is
 * the loop: it takes the first outbox entry, or finds a record with work and has buildMutation_
 * make one, then counts the attempt and sends the stored text. actOnResult_ sorts the answer:
 * confirmations go to confirmReceipt_, an outdated version is merged by versionOutdated_, and
 * refusals mark the record through rejectMutation_. An entry stays in the outbox until the commit
 * that settles it and carries what those steps compare against, so an interrupted push resumes
 * from the document alone.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <unordered_map>

// The push: one mutation at a time is built, frozen in the outbox, sent and
// confirmed. Every step reads the installed document afresh, since local edits
// commit while a request is in flight.

namespace {

using account_json::equal;
using account_json::field;
using account_json::mapField;
using account_json::member;
using account_json::present;

// The work a split's or move's confirmation completes: the entry's, else the record's.
std::optional<std::string> confirmedWorkflow(const Json &entry, const Json &record)
{
    std::optional<std::string> workflow = account_json::text(entry, "workflowId");
    return workflow ? workflow : account_json::text(record, "_workflowId");
}

[[noreturn]] void failPush(const QString &message, bool retryable = false)
{
    throw CalendarSyncFailure(message, retryable);
}

// Used when the reply does not hold exactly one result for the mutation and entity that were sent.
const QString kMismatch = QStringLiteral("Calendar mutation response does not match the saved request.");

// The first outbox entry and its key, or null.
const Json *firstOutboxEntry(const Json &document, std::string &key)
{
    // The pointer leads into `document` and is good only while that snapshot is held. `key` is
    // left untouched when there is no entry.
    const Json *outbox = mapField(document, "outbox");
    if (!outbox || outbox->empty())
        return nullptr;
    key = outbox->begin().key();
    return &outbox->begin().value();
}

const Json &outboxEntryOf(const Json &document, const std::string &key)
{
    // For reading. It throws when the entry has gone, which can happen because other commits run
    // while a request is in flight.
    const Json *outbox = mapField(document, "outbox");
    const Json *entry = outbox ? json::find(*outbox, key) : nullptr;
    if (!entry)
        throw CalendarSyncFailure(QStringLiteral("Calendar no longer exists."));
    return *entry;
}

Json &outboxEntryIn(Json &document, const std::string &key)
{
    // Tested with `contains` first, because `operator[]` on a mutable object would insert a null
    // `outbox` or a null entry instead of reporting the absence.
    Json *outbox = document.contains("outbox") ? &document["outbox"] : nullptr;
    if (!outbox || !outbox->is_object() || !outbox->contains(key))
        throw CalendarSyncFailure(QStringLiteral("Calendar no longer exists."));
    return (*outbox)[key];
}

void eraseOutboxEntry(Json &document, const std::string &key)
{
    // Erasing an entry that is not there is no error, unlike looking one up.
    if (Json *outbox = document.contains("outbox") ? &document["outbox"] : nullptr; outbox && outbox->is_object())
        outbox->erase(key);
}

Json withoutExceptions(const Json &input)
{
    // Anything but an object becomes {}, so that two events can be compared apart from their
    // exceptions even if one side is null.
    Json out = input.is_object() ? input : Json::object();
    out.erase("exceptions");
    return out;
}

// What the service re-keys a series by: when it changes, exceptions the new input no longer carries go.
Json eventIdentity(const Json &event)
{
    // An all-day event is placed by its date and its own time zone, a timed one by the local time
    // and zone of `start`. A new title leaves the identity as it is; a move from 09:00 to 10:00
    // changes it.
    const Json &start = field(event, "start");
    Json identity = {{"recurrence", field(event, "recurrence")}, {"allDay", field(event, "allDay")}};
    if (field(event, "allDay") == true) {
        identity["startDate"] = field(event, "startDate");
        identity["timeZone"] = field(event, "timeZone");
    } else {
        identity["localDateTime"] = field(start, "localDateTime");
        identity["timeZone"] = field(start, "timeZone");
    }
    return identity;
}

Json discardedExceptionIds(const Json &server, const Json &input)
{
    Json ids = Json::array();
    // Say the server has exceptions e1 and e2 and the input carries e1 alone. With the same
    // identity the result is empty; with a changed start time it is [e2].
    if (equal(eventIdentity(server), eventIdentity(input)))
        return ids;
    const Json &kept = field(input, "exceptions");
    const Json &list = field(server, "exceptions");
    if (!list.is_array())
        return ids;
    for (const Json &exception : list) {
        if (!exception.is_object())
            continue;
        const Json &id = field(exception, "exceptionId");
        bool carried = false;
        // If the input has no list of exceptions, none is carried, and the server's are all
        // discarded.
        if (kept.is_array())
            for (const Json &other : kept)
                carried = carried || (other.is_object() && equal(field(other, "exceptionId"), id));
        if (!carried)
            ids.push_back(id);
    }
    return ids;
}

// Removes every `_instances` value the predicate matches, and `_instances` itself once empty.
template <typename Match> void dropInstances(Json &record, Match match)
{
    if (!record.contains("_instances") || !record["_instances"].is_object())
        return;
    Json &instances = record["_instances"];
    // `erase` returns the position after the removed value, so the iterator is advanced by hand
    // only when a value is kept.
    for (auto it = instances.begin(); it != instances.end();) {
        if (match(it.key(), it.value()))
            it = instances.erase(it);
        else
            ++it;
    }
    if (instances.empty())
        record.erase("_instances");
}

bool receiptNames(const Json &receipt, const std::string &id)
{
    const Json &objects = field(field(receipt, "operationReceipt"), "objects");
    if (!objects.is_array())
        return false;
    for (const Json &object : objects) {
        if (!object.is_object() || !account_json::textIs(object, "entityType", "EVENT") ||
            !account_json::textIs(object, "entityId", id))
            continue;
        // A missing version reads as 0 and does not count: the receipt has to give the object a
        // positive version to prove that it exists.
        const std::optional<qint64> version = json::asInt(field(object, "version"));
        if (version.value_or(0) > 0)
            return true;
    }
    return false;
}

bool isUpsertWithSnapshot(const Json &change)
{
    // Used for the second object of a split or a move. A deletion, or a change without content,
    // does not show that the destination was made.
    return field(change, "snapshot").is_object() && account_json::textIs(change, "changeKind", "UPSERT");
}

bool accessLost(const std::string &code)
{
    // Refusals that mean the user may no longer write here. For these the push tries to save the
    // edit as a copy before it reports an error.
    return code == "FORBIDDEN" || code == "PERMISSION_REVOKED" || code == "ACCESS_REVOKED";
}

// One more send of the entry under `key` is counted before it goes.
void countAttempt(Json &document, const std::string &key, const CalendarCommitContext &context)
{
    Json &sent = outboxEntryIn(document, key);
    // An absent count reads as 0, so the first send stores 1. `firstSentAt` is written once and
    // keeps the time of the first send through later retries.
    sent["attempts"] = json::asInt(field(sent, "attempts")).value_or(0) + 1;
    if (!present(sent, "firstSentAt"))
        sent["firstSentAt"] = iso8601::formatUtcMicros(context.now).toStdString();
}

// Only a record with a draft, a delete or a workflow marker (a key with a
// leading '_') can be pushed or need a recovery. One pass over its few keys:
// each look-up by name scans them, and a step reads every record.
bool mayHoldLocalWork(const Json &record)
{
    if (!record.is_object())
        return false;
    // A coarse filter that errs towards true: any key with a leading underscore passes, whatever
    // its value. isPushCandidate_ and needsReadOnlyRecovery_ then look at the values.
    for (const auto &[key, value] : record.get_ref<const Json::object_t &>())
        if (!key.empty() && (key.front() == '_' || (key.front() == 'd' && (key == "draft" || key == "deleted"))))
            return true;
    return false;
}

// Made and deleted here: the service never heard of it.
bool madeAndDeletedHere(const Json &record)
{
    // A record with a command, move or split under way is excluded, because a request for it may
    // already be on its way to the service.
    return field(record, "deleted") == true && !present(record, "server") && !present(record, "_activeCommand")
        && !present(record, "_move") && !present(record, "_future");
}

// What a push step has to do before it builds a mutation.
struct LocalWork {
    // Some record's edits can no longer be sent from where they are and have to be recovered
    // first.
    bool recover = false;
    // A pending command has no open dependency left and can be turned into work on its record.
    bool ready = false;
    // Id of the record to push next. Calendars are chosen before other types; empty means that no
    // record can be pushed.
    std::optional<std::string> candidate;
};

Json overlaid(Json base, const Json &top)
{
    // A shallow merge in which `top` wins: {a:1, b:2} under {b:3} gives {a:1, b:3}. Nested objects
    // are replaced whole, and a null in `top` overrides too.
    if (!base.is_object())
        base = Json::object();
    if (top.is_object())
        for (auto it = top.begin(); it != top.end(); ++it)
            base[it.key()] = it.value();
    return base;
}

} // namespace

// ---- the tests a step makes

bool AccountCalendarSyncEngine::isPushCandidate_(const Json &record)
{
    // These records wait for something other than a push: a decision on the conflict, an answer to
    // the refusal, or their removal.
    if (present(record, "conflict") || present(record, "blocked") || field(record, "removed") == true)
        return false;
    // Must precede the marker test below: a record's own command goes out even if the record also
    // carries, say, a `_deferredTail`.
    if (present(record, "_move") || present(record, "_future") || present(record, "_activeCommand"))
        return true;
    // Such a record depends on work of another one. For a move or split the marker is erased by
    // the confirmation in confirmReceipt_, and from then on edits to the record can be pushed.
    for (const char *marker : {"_moveSourceId", "_futureSourceId", "_producerCommandId", "_deferredTail"})
        if (present(record, marker))
            return false;
    return present(record, "draft") || field(record, "deleted") == true;
}

bool AccountCalendarSyncEngine::needsReadOnlyRecovery_(const Json &record, const RecordLookup &lookup)
{
    const bool queued = present(record, "_workflowId") || present(record, "_deferredTail");
    // For a removed record the noted revocation is enough, and its role is not looked up. Without
    // queued work this test does not ask for a recovery.
    if (field(record, "removed") == true && present(record, "revocationReason") && queued)
        return true;
    if (!account_json::textIs(record, "type", "EVENT"))
        return false;
    // A record without draft, deletion or queued work has nothing to save, so the role look-up is
    // spared.
    if (!mapField(record, "draft") && field(record, "deleted") != true && !queued)
        return false;
    return eventRoleIs(record, lookup, "VIEWER");
}

// ---- building a mutation

void AccountCalendarSyncEngine::buildMutation_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                               const std::string &recordId)
{
    // Freezes a record's local work as one outbox entry and leaves the draft in place, since
    // confirmPlain_ later compares it with what was sent. When several kinds of work are present,
    // a split goes first, then a move, then a single occurrence, then the record itself.
    Json &record = record_(copy, recordId);
    const bool isEvent = account_json::textIs(record, "type", "EVENT");
    Json *active =
        record.contains("_activeCommand") && record["_activeCommand"].is_object() ? &record["_activeCommand"] : nullptr;
    // The command was held back until a conflict was resolved, so its input is taken anew from the
    // draft, else from the server copy. Edits set aside meanwhile then return to the record.
    if (active && field(*active, "awaitingResolution") == true) {
        const Json *draft = mapField(record, "draft");
        const Json *server = mapField(record, "server");
        (*active)["input"] = eventInput_(draft ? *draft : server ? *server : Json::object());
        // If this very command is the record's deferred tail, the later draft and deletion are not
        // put back.
        if (!account_json::textIs(record, "_deferredTail", account_json::text(*active, "id").value_or(std::string()))) {
            if (const Json *later = present(*active, "laterDraft"))
                record["draft"] = *later;
            if (const Json *later = present(*active, "laterDeleted"))
                record["deleted"] = *later;
        }
        active->erase("awaitingResolution");
    }
    // An empty type stands for no active command, so the comparisons below need no null test.
    const std::string activeType = active ? account_json::text(*active, "type").value_or(std::string()) : std::string();
    const bool deleted = field(record, "deleted") == true;
    // A WRITE command has its own frozen input. The record's draft may already hold edits made
    // after the command, and those must not slip into it.
    Json input = activeType == "WRITE" ? field(*active, "input") : field(record, "draft");
    if (isEvent && input.is_object())
        input = eventInput_(input);
    const Json *server = mapField(record, "server");
    // Brought through eventInput_ like the draft, so that the comparison below sees differences in
    // content and not in form.
    const Json serverInput = eventInput_(server ? *server : Json::object());
    const Json *future = mapField(record, "_future");
    const Json *move = mapField(record, "_move");

    // A change of one occurrence of an otherwise unchanged series goes alone.
    Json intent;
    Json submittedInput;
    if (!future && !move) {
        Json *slot = nullptr;
        if (activeType == "INSTANCE") {
            // The command's exception is edited in place through this pointer, as is the entry of
            // `_instances` in the other case.
            slot = &(*active)["exception"];
        } else if (!deleted && !active && isEvent && equal(withoutExceptions(input), withoutExceptions(serverInput))) {
            // Takes the first changed occurrence and leaves the others for later steps: three
            // changed days of one series become three mutations.
            if (record.contains("_instances") && record["_instances"].is_object() && !record["_instances"].empty())
                slot = &record["_instances"].begin().value();
        }
        // The normalised form is written back to the record as well as sent. confirmPlain_ drops
        // the local change by comparing it with the saved intent, and the two would differ if only
        // the sent one were normalised.
        if (slot && slot->is_object()) {
            *slot = CalendarEventCodec::exceptionInput(*slot);
            intent = *slot;
            submittedInput = serverInput;
            // Builds the series as it should look once the change is accepted: the server's
            // exceptions, with the one for the same occurrence replaced by the intent.
            // confirmPlain_ compares the draft with this, because the payload of such a mutation
            // holds the exception alone.
            Json exceptions = Json::array();
            if (const Json &list = field(serverInput, "exceptions"); list.is_array())
                for (const Json &exception : list)
                    if (!equal(field(exception, "occurrenceKey"), field(intent, "occurrenceKey")))
                        exceptions.push_back(exception);
            exceptions.push_back(intent);
            submittedInput["exceptions"] = std::move(exceptions);
        }
    }
    const bool hasIntent = intent.is_object();

    // The order of the tests matters. A deletion flag beside an active WRITE does not make this a
    // DELETE: the write goes first and the deletion stays on the record. CREATE is chosen when the
    // service has no copy yet.
    std::string operation;
    if (future)
        operation = field(*future, "delete") == true ? "DELETE" : "UPDATE";
    else if (move)
        operation = "MOVE";
    else if (hasIntent)
        operation = account_json::textIs(intent, "type", "CANCEL") ? "DELETE" : "UPDATE";
    else if ((!active && deleted) || activeType == "DELETE")
        operation = "DELETE";
    else if (!present(record, "server"))
        operation = "CREATE";
    else
        operation = "UPDATE";

    // A split has THIS_AND_FUTURE, one occurrence SINGLE, and a move its stored scope or else
    // SERIES.
    std::string scope = "SERIES";
    if (future)
        scope = "THIS_AND_FUTURE";
    else if (move)
        scope = account_json::text(record, "_moveScope").value_or("SERIES");
    else if (hasIntent)
        scope = "SINGLE";

    // Stays null for work on a whole series, and the key is then left out of the mutation.
    Json occurrenceKey;
    if (future)
        occurrenceKey = field(*future, "occurrenceKey");
    else if (move && scope != "SERIES")
        occurrenceKey = field(record, "_moveOccurrenceKey");
    else if (hasIntent)
        occurrenceKey = field(intent, "occurrenceKey");

    // Carries the id of the second object, whether that is the tail of a split or the destination
    // of a move. confirmReceipt_ reads both from this one member.
    Json futureEventId;
    if (move)
        futureEventId = field(*move, "destinationEventId");
    else if (future)
        futureEventId = field(*future, "futureEventId");

    Json discard = Json::array();
    // A split brings the list worked out when it was planned; a plain write works it out now
    // against the current server copy.
    if (future) {
        if (const Json &ids = field(*future, "discardExceptionIds"); ids.is_array())
            discard = ids;
    } else if (isEvent && !move && !hasIntent && (activeType == "WRITE" || !deleted)) {
        discard = discardedExceptionIds(server ? *server : Json::object(), input.is_object() ? input : Json::object());
    }

    Json payload;
    // Exceptions and attachments are taken out of the new series before it is sent. A split that
    // deletes the tail has no payload at all.
    if (future && field(*future, "delete") != true) {
        Json series = eventInput_(field(*future, "futureSeries"));
        series.erase("exceptions");
        series.erase("attachments");
        payload = {{"futureSeries", std::move(series)}};
    } else if (move) {
        Json eventMove = {{"destinationEventId", field(*move, "destinationEventId")},
                          {"destination", eventInput_(field(*move, "destination"))}};
        if (const Json *source = present(*move, "sourceException"); source && source->is_object())
            eventMove["sourceException"] = CalendarEventCodec::exceptionInput(*source);
        payload = {{"eventMove", std::move(eventMove)}};
    } else if (hasIntent) {
        payload = {{"exception", intent}};
    } else if (activeType == "WRITE" || (!future && !active && !deleted)) {
        // Reached for a plain write or create. A DELETE leaves the payload null, and the mutation
        // then has no `payload` key.
        payload = input;
    }

    // Serves as the outbox key, as the id the reply must repeat and, behind the prefix
    // `mutation:`, as the name that dependent commands wait for.
    const std::string mutationId = uuid::newV4().toStdString();
    // `baseVersion` tells the service which version the edit started from; it is 0 when there is
    // no server copy or it has no version.
    Json mutation = {{"mutationId", mutationId},
                     {"entityType", field(record, "type")},
                     {"entityId", recordId},
                     {"operation", operation},
                     {"baseVersion", server ? json::asInt(field(*server, "version")).value_or(0) : 0},
                     {"clientModifiedAt", iso8601::formatUtcMicros(context.now).toStdString()},
                     {"applyScope", scope}};
    if (!occurrenceKey.is_null())
        mutation["occurrenceKey"] = occurrenceKey;
    if (!futureEventId.is_null())
        mutation["futureEventId"] = futureEventId;
    mutation["discardExceptionIds"] = std::move(discard);
    if (!payload.is_null())
        mutation["payload"] = payload;

    // The text is dumped once and kept as `wire`, so every retry sends the same bytes under the
    // same mutation id. It has to be built before the mutation is moved into the entry.
    const Json body = {{"contractVersion", 1},
                       {"deviceId", field(copy.document(), "deviceId")},
                       {"mutations", Json::array({mutation})}};
    Json entry = {{"entityId", recordId},
                  {"type", field(record, "type")},
                  {"wire", json::dump(body).toStdString()},
                  {"mutation", std::move(mutation)},
                  {"submittedRevision", field(record, "revision")}};
    if (hasIntent) {
        entry["submittedInput"] = std::move(submittedInput);
        entry["instanceIntent"] = intent;
    }
    // The server's content at build time. If the service answers that the version is outdated,
    // versionOutdated_ needs it as the base of the merge, and by then a pull may have replaced
    // `server`.
    if (isEvent && server)
        entry["submissionBase"] = serverInput;
    // Kept with the entry, so that the confirmation completes the workflow this mutation was built
    // for.
    if (const Json *workflow = present(record, "_workflowId"))
        entry["workflowId"] = *workflow;
    if (future)
        entry["futurePlan"] = *future;
    entry["attempts"] = 0;
    Json &outbox = member(copy.document(), "outbox");
    if (!outbox.is_object())
        outbox = Json::object();
    outbox[mutationId] = std::move(entry);
}

// ---- the loop

Task<bool> AccountCalendarSyncEngine::push_(bool onlyFrozen)
{
    // Returns whether anything was confirmed. With `onlyFrozen` it works off the entries already
    // in the outbox and builds no new ones.
    const auto alive = d_->lifetime.watch();
    const CommitBurst burst(*d_);
    const QString language = requestLanguage;
    // Wraps a change to a working copy in a commit. Language and change are moved in by value, as
    // the commit outlasts the call that starts it.
    const auto step = [this,
                       language](std::function<void(AccountWorkingCopy &, const CalendarCommitContext &)> change) {
        return commit_(
            [language, change = std::move(change)](Json &document, const CalendarCommitContext &context) {
                AccountWorkingCopy copy(document, language);
                change(copy, context);
            },
            {});
    };
    // What a step finds to do in a document: a read of the records its index
    // names (every other one is a plain server copy), on a worker for a
    // document that large.
    const auto findWork = [](const Json &document, const std::vector<std::size_t> &localWork) {
        LocalWork work;
        const Json *records = mapField(document, "records");
        LazyRecordIndex index(records);
        // Refers to the index on this function's stack, so the look-up must not be kept beyond the
        // scan.
        const RecordLookup lookup = [&index](const std::string &id) { return index(id); };
        if (const Json *commands = mapField(document, "pendingCommands"))
            for (const Json &command : *commands) {
                // A command still waiting for others does not count, even if its status is READY.
                // One match is enough, as activateReadyCommands_ is handed the whole document.
                const Json &depends = field(command, "dependsOn");
                if (account_json::textIs(command, "status", "READY") && (!depends.is_array() || depends.empty())) {
                    work.ready = true;
                    break;
                }
            }
        if (!records)
            return work;
        // Remembers the first record that is not a calendar, in case no calendar has work. A
        // calendar made here is thus sent before the events that may lie in it.
        std::optional<std::string> firstOther;
        account_document::visitLocalWork(document, localWork, [&](const std::string &key, const Json &record) {
            if (!mayHoldLocalWork(record))
                return;
            // Tested before the early return, so that a record in need of recovery is noticed even
            // after a candidate has been found.
            work.recover = work.recover || needsReadOnlyRecovery_(record, lookup);
            if (work.candidate || !isPushCandidate_(record))
                return;
            if (account_json::textIs(record, "type", "CALENDAR"))
                work.candidate = key;
            else if (!firstOther)
                firstOther = key;
        });
        if (!work.candidate)
            work.candidate = firstOther;
        return work;
    };
    const auto scan = [this, findWork](AccountSnapshot document) {
        // The installed document's index, when it has one yet; else made where the scan runs.
        LocalWorkIndex localWork = document == d_->document ? d_->localWork : nullptr;
        // A small document is scanned here and handed back as a finished future. For a large one
        // the lambda holds the snapshot by value, which keeps it alive on the worker.
        if (d_->documentBytes < workerThresholdBytes)
            return QtFuture::makeReadyFuture(findWork(*document, *d_->localWorkIn(document)));
        return QtConcurrent::run([findWork, document, localWork] {
            return findWork(*document, localWork ? *localWork : *account_document::localWorkOf(*document));
        });
    };
    // Built and counted by the last step's confirmation, in its commit.
    std::optional<std::string> prebuilt;
    bool pushed = false;
    // Cleared at the start, so after a push that ran to its end or failed it does not still say
    // that the last one hit the cap.
    d_->morePushWork = false;
    for (int steps = 0;; ++steps) {
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        if (steps == pushStepCap) {
            // The cap bounds one round; what is left goes in the next one at once.
            d_->morePushWork = true;
            co_return pushed;
        }
        // Taken anew in every step, since commits by this loop or by local edits replace the
        // installed document. `entry` points into this snapshot.
        AccountSnapshot document = d_->document;
        std::string key;
        const Json *entry = firstOutboxEntry(*document, key);
        // True if the previous confirmation already built this entry and counted its first send;
        // counting again would use up one of its three attempts. The note is cleared at once and
        // holds for a single step.
        bool counted = entry && prebuilt == key;
        prebuilt.reset();
        if (!entry) {
            if (onlyFrozen)
                co_return pushed;
            LocalWork work = co_await scan(document);
            if (!alive)
                throw CalendarSyncFailure::accountChanged();
            // Each commit below finds the document it replaces held by none of these steps.
            if (work.recover) {
                // Recovery comes first because it can take away the record the scan chose. The
                // commit makes the findings stale, hence the new snapshot and the second scan; the
                // activation below follows the same pattern.
                document.reset();
                {
                    auto awaited = step([](AccountWorkingCopy &copy, const CalendarCommitContext &context) {
                        recoverReadOnlySharedDrafts_(copy, context);
                    });
                    co_await std::move(awaited);
                }
                document = d_->document;
                work = co_await scan(document);
                if (!alive)
                    throw CalendarSyncFailure::accountChanged();
            }
            // Activating a command can give a record work it did not have before, so the candidate
            // is chosen after it.
            if (work.ready) {
                document.reset();
                {
                    auto awaited = step(
                        [](AccountWorkingCopy &copy, const CalendarCommitContext &) { activateReadyCommands_(copy); });
                    co_await std::move(awaited);
                }
                document = d_->document;
                work = co_await scan(document);
                if (!alive)
                    throw CalendarSyncFailure::accountChanged();
            }
            const std::optional<std::string> candidate = work.candidate;
            if (!candidate)
                co_return pushed;
            // The service does not know the record, so it is removed without a request. The loop
            // then starts again, and this turn counts towards the cap.
            if (madeAndDeletedHere((*mapField(*document, "records"))[*candidate])) {
                document.reset();
                {
                    auto awaited = step([id = *candidate](AccountWorkingCopy &copy, const CalendarCommitContext &) {
                        copy.removeRecord(id);
                    });
                    co_await std::move(awaited);
                }
                continue;
            }
            document.reset();
            {
                // Nothing waits between building the entry and counting its first
                // send, so they share a commit; the count is stored before the send.
                auto awaited = step([id = *candidate](AccountWorkingCopy &copy, const CalendarCommitContext &context) {
                    buildMutation_(copy, context, id);
                    std::string first;
                    if (firstOutboxEntry(copy.document(), first))
                        countAttempt(copy.document(), first, context);
                });
                co_await std::move(awaited);
            }
            document = d_->document;
            // Read back from the installed document, because the entry that was built lives there
            // and the snapshot it came from has been released.
            entry = firstOutboxEntry(*document, key);
            if (!entry)
                continue;
            counted = true;
        }
        const QString epoch = json::optString(*document, "dataEpoch").value_or(QString());
        // The service has accepted this mutation, but an earlier run did not get through its
        // confirmation. Sending is skipped and only the confirmation is done.
        if (present(*entry, "receipt")) {
            document.reset();
            {
                auto awaited = confirmReceipt_(key, epoch);
                co_await std::move(awaited);
            }
            pushed = true;
            continue;
        }
        // The count is stored before a send. Three sends leave it at 3, and the fourth step stops
        // here before any request. The entry stays in the outbox.
        if (json::asInt(field(*entry, "attempts")).value_or(0) >= 3)
            failPush(
                QStringLiteral("The calendar update failed three times. Use Retry to start another attempt cycle."));
        // Both are copied out of the entry, because the snapshot it points into is released next.
        // Setting `entry` to null guards against a later use.
        const QByteArray wire = QByteArray::fromStdString(account_json::text(*entry, "wire").value_or(std::string()));
        const std::string entityId = account_json::text(*entry, "entityId").value_or(std::string());
        entry = nullptr;
        document.reset();
        // Reached for an entry left over from an earlier run. Its attempt is stored before the
        // request, so a send that is cut off counts as well.
        if (!counted) {
            auto awaited = step([key](AccountWorkingCopy &copy, const CalendarCommitContext &context) {
                countAttempt(copy.document(), key, context);
            });
            co_await std::move(awaited);
        }
        RequestOptions options;
        options.frozenBody = wire;
        auto sending = request(QStringLiteral("/sync/push"), std::move(options));
        const Json reply = co_await std::move(sending);
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        // One mutation was sent, so exactly one result must come back, naming both its mutation
        // and its entity. Anything else is not applied, and the entry remains.
        const Json &results = field(reply, "results");
        if (!results.is_array() || results.size() != 1 || !results[0].is_object() ||
            !account_json::textIs(results[0], "mutationId", key) ||
            !account_json::textIs(results[0], "entityId", entityId))
            failPush(kMismatch);
        // A plain confirmation builds the next mutation and counts its first
        // send in the same commit, when nothing else comes first and the cap
        // leaves the step for its send.
        auto built = std::make_shared<std::optional<std::string>>();
        PushFollowUp next;
        // The next mutation is prepared only if another turn is left to send it. On the last turn
        // before the cap it would be counted as sent and then left lying.
        if (!onlyFrozen && steps + 1 < pushStepCap)
            next = [findWork, built](AccountWorkingCopy &copy, const CalendarCommitContext &context) {
                std::string first;
                // Another entry is already waiting, and the loop must take that one first.
                if (firstOutboxEntry(copy.document(), first))
                    return;
                const Json &document = copy.document();
                const LocalWork work = findWork(document, *account_document::localWorkOf(document));
                // Recovery, activation and plain removal are left to the loop, which has commits
                // and rescans for them. The records have just been changed by the confirmation, so
                // the search runs on the new state.
                if (work.recover || work.ready || !work.candidate
                    || madeAndDeletedHere((*mapField(document, "records"))[*work.candidate]))
                    return;
                buildMutation_(copy, context, *work.candidate);
                if (firstOutboxEntry(copy.document(), first)) {
                    countAttempt(copy.document(), first, context);
                    *built = first;
                }
            };
        auto acting = actOnResult_(key, results[0], epoch, std::move(next));
        if (co_await std::move(acting))
            pushed = true;
        // Only an entry of the installed document was counted: a commit that
        // failed left nothing of its next step.
        prebuilt = *built;
    }
}

Task<bool> AccountCalendarSyncEngine::actOnResult_(std::string mutationId, Json result, QString dataEpoch,
                                                   PushFollowUp then)
{
    // Returns true when the mutation was confirmed and false when a refusal was turned into local
    // state, so that the loop can go on. Any other outcome is thrown.
    const auto alive = d_->lifetime.watch();
    const QString language = requestLanguage;
    const std::string code = account_json::text(result, "resultCode").value_or(std::string());
    const QString codeText = QString::fromStdString(code);
    std::string key;
    const Json *entry = firstOutboxEntry(*d_->document, key);
    // The answer belongs to the entry that was first when it was sent. If that has gone or changed
    // places meanwhile, the result has nothing to act on.
    if (!entry || key != mutationId)
        throw CalendarSyncFailure(QStringLiteral("Calendar no longer exists."));
    // Copied out now, as `entry` refers into the installed document and the commits below replace
    // that.
    const SnapshotTarget target{QString::fromStdString(account_json::text(*entry, "entityId").value_or(std::string())),
                                QString::fromStdString(account_json::text(*entry, "type").value_or(std::string()))};
    // A replay is handled like a first success: the same text may be sent twice when the first
    // answer was lost.
    if (code == "APPLIED" || code == "IDEMPOTENT_REPLAY" || code == "NO_CHANGE") {
        const Json &mutation = field(*entry, "mutation");
        // Moves and splits touch two objects and have to read both from the service, so they take
        // the longer way below.
        if (field(result, "snapshot").is_object() && !account_json::textIs(mutation, "operation", "MOVE") &&
            !account_json::textIs(mutation, "applyScope", "THIS_AND_FUTURE")) {
            // A confirmation that reads nothing commits with its receipt; if it
            // fails, the receipt is still stored so that only the confirmation runs again.
            std::exception_ptr failed;
            // The exception is carried out of the handler, since neither the second attempt nor
            // the storing of the receipt could be awaited inside it.
            try {
                // The result is passed by pointer. It lives in this coroutine's frame, which waits
                // here until the confirmation is done.
                auto confirming = confirmReceipt_(mutationId, dataEpoch, &result, then);
                co_await std::move(confirming);
            } catch (...) {
                failed = std::current_exception();
            }
            if (!failed)
                co_return true;
            if (then && alive) {
                // What failed may have been the next step alone: it runs again on its own.
                failed = nullptr;
                try {
                    auto confirming = confirmReceipt_(mutationId, dataEpoch, &result);
                    co_await std::move(confirming);
                } catch (...) {
                    failed = std::current_exception();
                }
                if (!failed)
                    co_return true;
            }
            if (alive) {
                // A failure to store the receipt is swallowed on purpose: the caller is to see why
                // the confirmation failed. With the receipt stored, the next push confirms without
                // sending again.
                try {
                    auto storing = commit_(
                        [mutationId, result](Json &document, const CalendarCommitContext &) {
                            outboxEntryIn(document, mutationId)["receipt"] = result;
                        },
                        {.redoable = true});
                    co_await std::move(storing);
                } catch (...) {
                }
            }
            std::rethrow_exception(failed);
        }
        {
            // Stored before the confirmation, because that reads from the service and may fail.
            // The receipt then spares a second send.
            auto awaited = commit_(
                [mutationId, result](Json &document, const CalendarCommitContext &) {
                    outboxEntryIn(document, mutationId)["receipt"] = result;
                },
                {.redoable = true});
            co_await std::move(awaited);
        }
        {
            auto awaited = confirmReceipt_(mutationId, dataEpoch);
            co_await std::move(awaited);
        }
        co_return true;
    }
    // Someone else changed the object first. The current state is read and merged, the old entry
    // is dropped, and false lets the loop build a new mutation on the newer version.
    if (code == "VERSION_OUTDATED") {
        auto reading = readObjectSnapshot_(target, dataEpoch);
        const Json fresh = co_await std::move(reading);
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        {
            auto awaited = commit_(
                [language, mutationId, fresh](Json &document, const CalendarCommitContext &) {
                    AccountWorkingCopy copy(document, language);
                    versionOutdated_(copy, mutationId, fresh);
                },
                {});
            co_await std::move(awaited);
        }
        co_return false;
    }
    // The entry keeps its text and its count, so a later push sends the same mutation again until
    // the attempts are used up.
    if (code == "RETRYABLE" || code == "DEPENDENCY_FAILED")
        failPush(QStringLiteral("Calendar update is waiting to retry (%1).").arg(codeText), true);
    const QString rejected = QStringLiteral("Calendar update was rejected: %1.").arg(codeText);
    // Set by the change inside the commit and read after it. True means the edit was saved
    // elsewhere, and the rejected record is gone.
    auto recovered = std::make_shared<bool>(false);
    {
        auto awaited = commit_(
            [language, mutationId, result, recovered](Json &document, const CalendarCommitContext &context) {
                AccountWorkingCopy copy(document, language);
                *recovered = rejectMutation_(copy, context, mutationId, result);
            },
            {});
        co_await std::move(awaited);
    }
    if (*recovered)
        co_return false;
    // The record is already marked as blocked by the commit above, so the error is reported once
    // and the record is passed over by later pushes.
    if (!accessLost(code))
        failPush(rejected);
    // With access lost, the service's present view of the object is applied first; recovery then
    // works on that state. `recoveryCopyId` on the record shows that the edit was copied, and the
    // push goes on. Without it the rejection is reported.
    auto reading = readObjectSnapshot_(target, dataEpoch);
    const Json fresh = co_await std::move(reading);
    if (!alive)
        throw CalendarSyncFailure::accountChanged();
    auto copied = std::make_shared<bool>(false);
    {
        auto awaited = commit_(
            [language, fresh, copied, id = target.id.toStdString()](Json &document,
                                                                    const CalendarCommitContext &context) {
                AccountWorkingCopy copy(document, language);
                applyChange_(copy, fresh);
                recoverReadOnlySharedDrafts_(copy, context);
                const Json *record = copy.record(id);
                *copied = record && present(*record, "recoveryCopyId");
            },
            {});
        co_await std::move(awaited);
    }
    if (!*copied)
        failPush(rejected);
    co_return false;
}

// ---- confirmations

Task<> AccountCalendarSyncEngine::confirmReceipt_(std::string mutationId, QString dataEpoch, const Json *received,
                                                  PushFollowUp then)
{
    // Finishes an accepted mutation: reads whatever the receipt does not contain, then commits the
    // result and removes the entry. `received` is a receipt not stored yet; it is read only before
    // the first co_await of the path taken.
    const auto alive = d_->lifetime.watch();
    const QString language = requestLanguage;
    AccountSnapshot document = d_->document;
    // `entry`, `mutation` and a stored `receipt` refer into this snapshot, which must be held
    // until they have been used.
    const Json &entry = outboxEntryOf(*document, mutationId);
    const Json &mutation = field(entry, "mutation");
    const Json &receipt = received ? *received : field(entry, "receipt");
    const std::string entityId = account_json::text(entry, "entityId").value_or(std::string());
    const SnapshotTarget source{QString::fromStdString(entityId),
                                QString::fromStdString(account_json::text(entry, "type").value_or(std::string()))};
    const bool isMove = account_json::textIs(mutation, "operation", "MOVE");

    // A move can also have this scope, but it is confirmed by the branch below.
    if (account_json::textIs(mutation, "applyScope", "THIS_AND_FUTURE") && !isMove) {
        const Json plan = field(entry, "futurePlan");
        const std::string futureId = account_json::text(mutation, "futureEventId").value_or(std::string());
        const Json *futurePreview = present(plan, "futurePreview");
        // The receipt must name the shortened series and, if the plan expects a tail, the new
        // series too. Otherwise the entry stays, and a retry can confirm both.
        if (!receiptNames(receipt, entityId) || (futurePreview && !receiptNames(receipt, futureId)))
            failPush(QStringLiteral("The future series result is incomplete. Retry to confirm both objects."));
        auto readingSource = readObjectSnapshot_(source, dataEpoch);
        const Json sourceChange = co_await std::move(readingSource);
        Json futureChange;
        // Without a preview, as for a deleted tail, `futureChange` stays null, and the commit
        // below takes that as its sign that there is no second object.
        if (futurePreview) {
            auto readingFuture =
                readObjectSnapshot_({QString::fromStdString(futureId), QStringLiteral("EVENT")}, dataEpoch);
            futureChange = co_await std::move(readingFuture);
            if (!isUpsertWithSnapshot(futureChange))
                failPush(QStringLiteral("The future series destination has not been confirmed."));
        }
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        {
            auto awaited = commit_(
                [language, mutationId, entityId, futureId, plan, sourceChange,
                 futureChange](Json &document, const CalendarCommitContext &) {
                    AccountWorkingCopy copy(document, language);
                    // A copy, because the entry is erased from the document a few lines on while
                    // its values are still needed.
                    const Json entry = outboxEntryIn(copy.document(), mutationId);
                    Json &record = record_(copy, entityId);
                    // Worked out before the projections below can change the record it may come
                    // from.
                    const std::optional<std::string> workflow = confirmedWorkflow(entry, record);
                    // The marker goes in the same commit as the outbox entry. Left behind, it
                    // would make isPushCandidate_ offer the finished split once more.
                    record.erase("_future");
                    eraseOutboxEntry(copy.document(), mutationId);
                    applyCommandProjection_(copy, sourceChange, workflow);
                    if (futureChange.is_null()) {
                        if (field(plan, "delete") != true)
                            if (const Json *preview = mapField(plan, "sourcePreview"))
                                finishStructuralCollections_(copy, entityId, *preview, mutationId, workflow);
                    } else {
                        // From here on the new series is a record of its own, and its edits can be
                        // pushed.
                        record_(copy, futureId).erase("_futureSourceId");
                        applyCommandProjection_(copy, futureChange, workflow);
                        finishStructuralCollections_(copy, futureId, field(plan, "futurePreview"), mutationId,
                                                     workflow);
                    }
                    // Commands may wait either for the whole workflow or for this one mutation, so
                    // both names are reported as done.
                    if (workflow)
                        completeCommandDependency_(copy, *workflow);
                    completeCommandDependency_(copy, "mutation:" + mutationId);
                },
                {.redoable = true});
            co_await std::move(awaited);
        }
        co_return;
    }

    if (isMove) {
        // The destination's id travels in `futureEventId`, where buildMutation_ put it.
        const std::string destinationId = account_json::text(mutation, "futureEventId").value_or(std::string());
        if (!receiptNames(receipt, destinationId))
            failPush(QStringLiteral(
                "The event move has no authoritative destination receipt. Retry to confirm its result."));
        // Taken from the text that was sent, so that the check below tests against what was asked
        // for and not against a later local choice.
        const Json destinationCalendar =
            field(field(field(field(mutation, "payload"), "eventMove"), "destination"), "calendarId");
        auto readingSource = readObjectSnapshot_(source, dataEpoch);
        const Json sourceChange = co_await std::move(readingSource);
        auto readingDestination =
            readObjectSnapshot_({QString::fromStdString(destinationId), QStringLiteral("EVENT")}, dataEpoch);
        const Json destinationChange = co_await std::move(readingDestination);
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
        // The destination must exist, with content, in the requested calendar. Until then the
        // markers and the entry stay, so neither side of the move is given up locally.
        if (!isUpsertWithSnapshot(destinationChange) ||
            !equal(field(field(destinationChange, "snapshot"), "calendarId"), destinationCalendar) ||
            !destinationCalendar.is_string())
            failPush(QStringLiteral("The event move destination has not been confirmed. Retry to recover it."));
        {
            auto awaited = commit_(
                [language, mutationId, entityId, destinationId, sourceChange,
                 destinationChange](Json &document, const CalendarCommitContext &) {
                    AccountWorkingCopy copy(document, language);
                    const Json entry = outboxEntryIn(copy.document(), mutationId);
                    Json &record = record_(copy, entityId);
                    const std::optional<std::string> workflow = confirmedWorkflow(entry, record);
                    // Scope and occurrence describe the move alone and go with it; a later move of
                    // the same event must not inherit them.
                    for (const char *key : {"_move", "_moveScope", "_moveOccurrenceKey"})
                        record.erase(key);
                    // Releases the destination record, which isPushCandidate_ held back while this
                    // marker was there.
                    record_(copy, destinationId).erase("_moveSourceId");
                    eraseOutboxEntry(copy.document(), mutationId);
                    applyCommandProjection_(copy, sourceChange, workflow);
                    applyCommandProjection_(copy, destinationChange, workflow);
                    if (workflow)
                        completeCommandDependency_(copy, *workflow);
                    completeCommandDependency_(copy, "mutation:" + mutationId);
                },
                {.redoable = true});
            co_await std::move(awaited);
        }
        co_return;
    }

    Json change;
    if (field(receipt, "snapshot").is_object()) {
        // Gives the receipt the shape of a pulled change, so that both take the same path. A
        // missing type comes from the entry, and a missing kind is read as UPSERT.
        change = {{"entityType", present(receipt, "entityType") ? receipt["entityType"] : entry["type"]},
                  {"entityId", entityId},
                  {"changeKind", present(receipt, "changeKind") ? receipt["changeKind"] : Json("UPSERT")},
                  {"version", field(receipt, "version")},
                  {"accessSeq", field(receipt, "accessSeq")},
                  {"reason", field(receipt, "reason")},
                  {"snapshot", receipt["snapshot"]}};
    } else {
        // The receipt has no content, so the object is read from the service instead.
        auto reading = readObjectSnapshot_(source, dataEpoch);
        change = co_await std::move(reading);
        if (!alive)
            throw CalendarSyncFailure::accountChanged();
    }
    document.reset();
    {
        auto awaited = commit_(
            [language, mutationId, entityId, change, then](Json &document, const CalendarCommitContext &context) {
                AccountWorkingCopy copy(document, language);
                confirmPlain_(copy, mutationId, entityId, change);
                // Runs after the confirmation in the same commit, so the next mutation is built on
                // the server version just received. An exception here undoes the confirmation too,
                // which is why actOnResult_ then tries once without it.
                if (then)
                    then(copy, context);
            },
            // A follow-up's send depends on it.
            {.redoable = !then});
        co_await std::move(awaited);
    }
}

void AccountCalendarSyncEngine::confirmPlain_(AccountWorkingCopy &copy, const std::string &mutationId,
                                              const std::string &entityId, const Json &change)
{
    // Copied, since the entry is erased before the last use of its parts.
    const Json entry = outboxEntryIn(copy.document(), mutationId);
    const Json &mutation = field(entry, "mutation");
    const Json &payload = field(mutation, "payload");
    Json &record = record_(copy, entityId);
    const std::string scope = account_json::text(mutation, "applyScope").value_or(std::string());
    const bool seriesDelete = scope == "SERIES" && account_json::textIs(mutation, "operation", "DELETE");
    // Recognises an occurrence change that went out as part of the whole series, by equal content.
    // One edited again after the send no longer matches and stays.
    const auto matchesPayload = [&payload](const std::string &, const Json &value) {
        const Json &exceptions = field(payload, "exceptions");
        if (!exceptions.is_array())
            return false;
        for (const Json &exception : exceptions)
            if (equal(exception, value))
                return true;
        return false;
    };
    // The simple case: no command stands between the record and its draft, so the draft can be
    // compared directly with what was sent.
    if (!present(record, "_deferredTail") && !present(record, "_activeCommand")) {
        // The payload of a SINGLE mutation is one exception, so the series saved by buildMutation_
        // stands in for it here.
        const Json &submitted = scope == "SINGLE" ? field(entry, "submittedInput") : payload;
        const Json *draft = mapField(record, "draft");
        bool settled = false;
        // Asks whether the record still says what was sent. If a title was sent as "A" and is "AB"
        // by now, it is not settled and the rest goes out next. A deletion made while a write was
        // in flight is not settled either.
        if (seriesDelete)
            settled = field(record, "deleted") == true;
        else if (field(record, "deleted") == true)
            settled = false;
        else if (account_json::textIs(record, "type", "EVENT") && draft && submitted.is_object())
            settled = equal(eventInput_(*draft), eventInput_(submitted));
        else
            settled = equal(field(record, "draft"), submitted);
        if (scope == "SINGLE") {
            const Json &key = field(mutation, "occurrenceKey");
            const Json &intent = field(entry, "instanceIntent");
            // The occurrence is dropped only if its content is still the one sent; a newer change
            // under the same key waits for its own mutation.
            dropInstances(record, [&](const std::string &k, const Json &value) {
                return key.is_string() && k == key.get_ref<const std::string &>() && equal(value, intent);
            });
        } else if (scope == "SERIES" && payload.is_object()) {
            dropInstances(record, matchesPayload);
        }
        // Nothing was changed after the send, so the local layer is dropped and the server's copy
        // takes over.
        if (settled) {
            for (const char *key : {"draft", "deleted", "conflict"})
                record.erase(key);
        } else if (!seriesDelete && field(change, "snapshot").is_object()) {
            // Only what changed after the send stays local for the merge.
            record["server"] = overlaid(change["snapshot"], submitted);
        }
        // The entry goes before the change is applied and the dependents are told, so these
        // already find the mutation out of the outbox.
        eraseOutboxEntry(copy.document(), mutationId);
        applyChange_(copy, change);
        completeCommandDependency_(copy, "mutation:" + mutationId);
        return;
    }
    // With a command or a deferred tail, the draft may belong to later steps and is not compared.
    // The occurrence changes that were sent are dropped, and applyCommandProjection_ brings in the
    // result for the workflow.
    if (const Json *intent = mapField(entry, "instanceIntent")) {
        const Json &key = field(*intent, "occurrenceKey");
        dropInstances(record, [&](const std::string &k, const Json &value) {
            return key.is_string() && k == key.get_ref<const std::string &>() && equal(value, *intent);
        });
    } else if (payload.is_object()) {
        dropInstances(record, matchesPayload);
    }
    const std::optional<std::string> workflow = account_json::text(entry, "workflowId");
    eraseOutboxEntry(copy.document(), mutationId);
    applyCommandProjection_(copy, change, workflow);
    if (workflow)
        completeCommandDependency_(copy, *workflow);
    completeCommandDependency_(copy, "mutation:" + mutationId);
}

// ---- refusals

void AccountCalendarSyncEngine::versionOutdated_(AccountWorkingCopy &copy, const std::string &mutationId,
                                                 const Json &fresh)
{
    // Copied before the entry is erased; its submission base is needed for the merge.
    const Json entry = outboxEntryIn(copy.document(), mutationId);
    const std::string entityId = account_json::text(entry, "entityId").value_or(std::string());
    eraseOutboxEntry(copy.document(), mutationId);
    const std::optional<std::string> held = holdRejectedParent_(copy, entry, true);
    Json &record = record_(copy, entityId);
    // When the mutation belonged to held work and no move or split is open, the fresh state goes
    // in through the command projection, and the merge below is skipped.
    if (held && !present(record, "_move") && !present(record, "_future")) {
        applyCommandProjection_(copy, fresh, held);
        return;
    }
    const Json *base = mapField(entry, "submissionBase");
    // Rebasing needs both ends: the content the edit started from and a server copy to carry it
    // to. Without either, the fresh change is applied directly.
    if (field(record, "removed") != true && mapField(record, "server") && base) {
        const Json baseInput = eventInput_(*base);
        // A copy, as `server` is overwritten at the end of this block while the rebasing still
        // needs its present value.
        const Json server = record["server"];
        if (mapField(record, "_future")) {
            // The split's plan is dressed as a command with `base` and `data`, the form
            // rebaseCommandBindings_ works on, and then unpacked again.
            Json command = {{"base", baseInput}, {"data", record["_future"]}};
            rebaseCommandBindings_(command, server);
            record["_future"] = command["data"];
        }
        if (mapField(record, "_move")) {
            Json data = record["_move"];
            // A move keeps its occurrence key beside `_move` in the record. It is put into the
            // data so that it is rebased with the rest, and afterwards taken out and stored in its
            // own place.
            data["occurrenceKey"] = field(record, "_moveOccurrenceKey");
            Json command = {{"base", baseInput}, {"data", std::move(data)}};
            rebaseCommandBindings_(command, server);
            Json moved = command["data"];
            record["_moveOccurrenceKey"] = field(moved, "occurrenceKey");
            moved.erase("occurrenceKey");
            record["_move"] = std::move(moved);
        }
        // The sent base is what the merge below treats as the common ancestor.
        record["server"] = overlaid(server, baseInput);
    }
    applyChange_(copy, fresh);
}

bool AccountCalendarSyncEngine::rejectMutation_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                                const std::string &mutationId, const Json &result)
{
    // Returns true when recovery saved the edit and took the rejected record away; with false, the
    // caller still has to deal with the refusal.
    const Json entry = outboxEntryIn(copy.document(), mutationId);
    const std::string entityId = account_json::text(entry, "entityId").value_or(std::string());
    record_(copy, entityId);
    holdRejectedParent_(copy, entry, false);
    // Looked up after holdRejectedParent_, which receives the whole working copy and may change
    // its records.
    Json &record = record_(copy, entityId);
    // The whole result is kept as the reason. As long as `blocked` is there, isPushCandidate_
    // passes the record over, so the same rejected edit is not built again at once.
    record["blocked"] = result;
    eraseOutboxEntry(copy.document(), mutationId);
    const std::string code = account_json::text(result, "resultCode").value_or(std::string());
    // Recovery is tried here only for an event that has no server copy, in a calendar the user can
    // now merely view. An event with a server copy is first read afresh by actOnResult_.
    if (!accessLost(code) || !account_json::textIs(record, "type", "EVENT") || present(record, "server") ||
        eventRole_(copy, record) != QLatin1String("VIEWER"))
        return false;
    recoverReadOnlySharedDrafts_(copy, context);
    return copy.record(entityId) == nullptr;
}

// ---- the seam

Task<bool> AccountEngineSeam::push(AccountCalendarSyncEngine &engine, bool onlyFrozen)
{
    return engine.push_(onlyFrozen);
}

bool AccountEngineSeam::morePushWork(const AccountCalendarSyncEngine &engine) { return engine.d_->morePushWork; }
