/*
 * Queues calendar edits that must wait for earlier work and turns them into staged work on their
 * record once nothing holds them back. Each command sits in the document's `pendingCommands` with
 * the ids it waits for in `dependsOn`; a record's `_deferredTail` names its last queued command,
 * so later edits line up behind it. Completing an id strikes it from those lists, and an
 * activation pass must follow before freed commands start. Activation rebinds a command to the
 * server's current ids, merges a write with the server's event, and stores the result under
 * underscore markers on the record. When a change is confirmed, the projection and carry-over
 * steps apply it without losing edits still waiting. The seam functions at the end run the same
 * static methods on a bare document.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_engine_state.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <algorithm>
#include <map>

// Lookups here scan the queue's maps (an edit reads a few entries of a
// thousand commands at most); records come through the working copy's index.

namespace {

using account_json::equal;
using account_json::field;
using account_json::mapField;
using account_json::member;
using account_json::present;

// A missing key and a value that is not a string both give nullopt, so callers treat a malformed
// link as no link.
std::optional<std::string> queueText(const Json &map, std::string_view key)
{
    const Json *value = json::find(map, key);
    return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// Compares in place, without copying the string; a missing or non-string value equals no text, not
// even an empty one.
bool queueTextIs(const Json &map, std::string_view key, const std::string &text)
{
    const Json *value = json::find(map, key);
    return value && value->is_string() && value->get_ref<const std::string &>() == text;
}

// Adds a dependency once, keeping the order of first sight.
void addDependency(Json &set, const std::string &id)
{
    for (const Json &existing : set)
        if (existing.is_string() && existing.get_ref<const std::string &>() == id)
            return;
    set.push_back(id);
}

// The document's map under `key`, made (or replaced when it holds no map).
Json &documentMap(Json &document, const std::string &key)
{
    Json &map = member(document, key);
    if (!map.is_object())
        map = Json::object();
    return map;
}

// The record's workflow id, made and stored when it has none.
std::string workflowOf(Json &record)
{
    if (std::optional<std::string> id = queueText(record, "_workflowId"))
        return *id;
    // The id must be stored: later callers have to get the same one, because
    // completeCommandDependency_ finds the record and the waiting commands by comparing it.
    const std::string id = uuid::newV4().toStdString();
    member(record, "_workflowId") = id;
    return id;
}

// While one of these markers is set, the record has a move, a split or another command under way,
// and a new edit has to wait for its workflow id.
bool hasStagedWork(const Json &record)
{
    return present(record, "_move") || present(record, "_future") || present(record, "_activeCommand");
}

// Keys of the outbox entries that carry a mutation of `id`, oldest first.
std::vector<std::string> outboxKeysOf(const Json &document, const std::string &id)
{
    std::vector<std::string> keys;
    if (const Json *outbox = mapField(document, "outbox"))
        for (auto it = outbox->begin(); it != outbox->end(); ++it)
            if (queueTextIs(it.value(), "entityId", id))
                keys.push_back(it.key());
    return keys;
}

// The first item of a server list that `matches` a base item; null when none.
template <typename Matches>
const Json *firstServerItem(const Json &server, const char *list, Matches matches)
{
    const Json &items = field(server, list);
    if (!items.is_array())
        return nullptr;
    for (const Json &item : items)
        if (item.is_object() && matches(item))
            return &item;
    return nullptr;
}

// Recognises the same file under different attachment ids; bucket, key and etag must all agree, so
// a replaced object with a new etag does not match.
bool sameStoredObject(const Json &a, const Json &b)
{
    for (const char *key : {"bucket", "objectKey", "etag"})
        if (!equal(field(a, key), field(b, key)))
            return false;
    return true;
}

// The server exception's id for an occurrence key, if it has one.
const Json *serverExceptionId(const Json &server, const Json &key)
{
    // Requiring a string key keeps a missing key from matching a server exception that has no key
    // either.
    const Json *match = firstServerItem(server, "exceptions", [&](const Json &e) {
        return key.is_string() && equal(field(e, "occurrenceKey"), key);
    });
    return match ? json::find(*match, "exceptionId") : nullptr;
}

// Old id to the server's id, for the reminders or attachments of a command's base.
using IdMap = std::map<std::string, Json>;

// Rewrites the ids of one event of a command's data (`rebase`): a source takes
// the server's reminder, attachment and exception ids; a destination keeps its
// own and only follows the files its attachments were copied from.
void rebaseEventIds(Json *event, bool destination, const IdMap &reminders, const IdMap &attachments,
                    const Json &server)
{
    // Callers pass null for an event that the command's data does not hold.
    if (!event || !event->is_object())
        return;
    if (!destination)
        if (Json *list = event->contains("reminders") ? &(*event)["reminders"] : nullptr; list && list->is_array())
            for (Json &reminder : *list)
                if (const std::optional<std::string> id = queueText(reminder, "reminderId"))
                    if (const auto found = reminders.find(*id); found != reminders.end())
                        reminder["reminderId"] = found->second;
    if (Json *list = event->contains("attachments") ? &(*event)["attachments"] : nullptr; list && list->is_array())
        for (Json &attachment : *list) {
            if (!attachment.is_object())
                continue;
            if (!destination)
                if (const std::optional<std::string> id = queueText(attachment, "attachmentId"))
                    if (const auto found = attachments.find(*id); found != attachments.end()) {
                        // With the server's own id the attachment is no longer a copy of another
                        // one, so the inheritance link goes.
                        attachment["attachmentId"] = found->second;
                        attachment.erase("inheritedFromAttachmentId");
                    }
            // Runs for destinations too. With a1 mapped to s9, a destination attachment inherited
            // from a1 now points at s9 and keeps its own `attachmentId`.
            if (const std::optional<std::string> inherited = queueText(attachment, "inheritedFromAttachmentId"))
                if (const auto found = attachments.find(*inherited); found != attachments.end())
                    attachment["inheritedFromAttachmentId"] = found->second;
        }
    if (!destination)
        if (Json *list = event->contains("exceptions") ? &(*event)["exceptions"] : nullptr; list && list->is_array())
            for (Json &exception : *list)
                if (exception.is_object())
                    if (const Json *id = serverExceptionId(server, field(exception, "occurrenceKey")))
                        exception["exceptionId"] = *id;
}

const std::string kNotVisibleMessage = "The earlier operation no longer grants access to this event.";

} // namespace

// ---- records and roles

Json &AccountCalendarSyncEngine::record_(AccountWorkingCopy &copy, const std::string &id)
{
    // Throws instead of returning null, so callers can bind a reference at once. Code that expects
    // a record may be gone calls `copy.record` itself and tests the pointer.
    Json *record = copy.record(id);
    if (!record)
        throw CalendarSyncFailure(QStringLiteral("Calendar no longer exists."));
    return *record;
}

QString AccountCalendarSyncEngine::eventRole_(AccountWorkingCopy &copy, const Json &record)
{
    // The role may depend on other records, so eventRoleOf gets a lookup into the same working
    // copy.
    return eventRoleOf(record, [&copy](const std::string &id) -> const Json * { return copy.record(id); });
}

Json AccountCalendarSyncEngine::outbox() const
{
    // Returns a copy, so a caller cannot change the document through it; a missing or malformed
    // outbox reads as empty.
    const Json *outbox = json::find(*d_->document, "outbox");
    return outbox && outbox->is_object() ? *outbox : Json::object();
}

// ---- queueing

std::string AccountCalendarSyncEngine::enqueueEventCommand_(AccountWorkingCopy &copy, const std::string &recordId,
                                                            const std::string &type, Json data,
                                                            const Json &dependencies)
{
    const std::string id = uuid::newV4().toStdString();
    const Json &record = record_(copy, recordId);
    // The base is what the edit started from: the local draft if there is one, else the server's
    // event. Activation later compares the base with the input to see what the edit changed. A
    // record with neither gets an empty base.
    const Json *local = mapField(record, "draft");
    if (!local)
        local = mapField(record, "server");
    // Built anew to drop duplicates and entries that are not strings: ["a", "a", 3] becomes ["a"].
    // An id that nothing can complete would hold the command for good.
    Json dependsOn = Json::array();
    if (dependencies.is_array())
        for (const Json &dependency : dependencies)
            if (dependency.is_string())
                addDependency(dependsOn, dependency.get<std::string>());
    Json command = Json::object();
    command.get_ref<Json::object_t &>().reserve(7);
    command["id"] = id;
    command["sourceId"] = queueText(record, "id").value_or(recordId);
    command["type"] = type;
    command["base"] = local ? eventInput_(*local) : Json::object();
    command["data"] = std::move(data);
    command["dependsOn"] = std::move(dependsOn);
    // READY means queued, not startable; activation also wants an empty `dependsOn` and a free
    // record before it sets ACTIVE or BLOCKED.
    command["status"] = "READY";
    // This may add `pendingCommands` to the document and move its members, so `record` is not used
    // from here on and the record is looked up again.
    member(documentMap(copy.document(), "pendingCommands"), id) = std::move(command);
    // Moving the tail here lets commandDependencies_ place the next edit behind this command.
    member(record_(copy, recordId), "_deferredTail") = id;
    return id;
}

Json AccountCalendarSyncEngine::commandDependencies_(AccountWorkingCopy &copy, const std::string &recordId)
{
    // Collects what a new edit of the record must wait for. With staged work under workflow w1,
    // tail c2 and an outbox entry m3 for this event, the result is ["w1", "c2", "mutation:m3"].
    // The call can write to the document, since workflowOf stores an id on a record that has
    // staged work but no id yet.
    Json set = Json::array();
    Json &record = record_(copy, recordId);
    if (hasStagedWork(record))
        addDependency(set, workflowOf(record));
    // Set while the record still depends on the command that produces it; completing that command
    // erases the link.
    if (const std::optional<std::string> producer = queueText(record, "_producerCommandId"))
        addDependency(set, *producer);
    // A record made by moving or splitting another one waits for its source while that move or
    // split is staged. A source that no longer exists adds nothing.
    for (const char *link : {"_moveSourceId", "_futureSourceId"}) {
        const std::optional<std::string> sourceId = queueText(record_(copy, recordId), link);
        Json *source = sourceId ? copy.record(*sourceId) : nullptr;
        if (source && (present(*source, "_move") || present(*source, "_future")))
            addDependency(set, workflowOf(*source));
    }
    // Naming the last queued command is enough to form a chain, as that command carries
    // dependencies of its own.
    if (const std::optional<std::string> tail = queueText(record_(copy, recordId), "_deferredTail"))
        addDependency(set, *tail);
    const std::string id = queueText(record_(copy, recordId), "id").value_or(recordId);
    // The prefix keeps outbox keys apart from command and workflow ids in the same list;
    // finishStructuralCollections_ builds the same form.
    for (const std::string &key : outboxKeysOf(copy.document(), id))
        addDependency(set, "mutation:" + key);
    return set;
}

Json AccountCalendarSyncEngine::structuralDependencies_(AccountWorkingCopy &copy, const std::string &recordId)
{
    // Dependencies for a move or a split. They are the same as for a plain edit, except when a
    // draft exists that no queued command carries yet.
    Json set = commandDependencies_(copy, recordId);
    const Json &record = record_(copy, recordId);
    // Any of these markers means the record already takes part in queued or staged work, so no
    // extra WRITE is made for its draft.
    for (const char *marker : {"_move", "_future", "_activeCommand", "_producerCommandId", "_deferredTail",
                               "_moveSourceId", "_futureSourceId"})
        if (present(record, marker))
            return set;
    // Without a server event there is nothing confirmed to compare with, and without a draft there
    // is nothing to write first.
    const Json *server = mapField(record, "server");
    const Json *draft = mapField(record, "draft");
    if (!server || !draft)
        return set;
    // An unconfirmed plain draft: queued first, so that the move or split follows it.
    const std::string writeId = enqueueEventCommand_(copy, recordId, "WRITE", {{"input", eventInput_(*draft)}}, set);
    // Queueing took the draft itself as the base, which would equal the input and hide the edit
    // from the merge. The base is therefore replaced by what came before the draft: the oldest
    // outbox entry's submitted input, else its mutation's payload, else the server's event. With
    // "A" on the server and "B" in the draft, base "A" shows the title as changed.
    const Json *base = nullptr;
    const std::string id = queueText(record_(copy, recordId), "id").value_or(recordId);
    const std::vector<std::string> keys = outboxKeysOf(copy.document(), id);
    if (!keys.empty()) {
        const Json &entry = copy.document()["outbox"][keys.front()];
        base = mapField(entry, "submittedInput");
        if (!base)
            if (const Json *mutation = mapField(entry, "mutation"))
                base = mapField(*mutation, "payload");
    }
    // The server map was checked above, and queueing changes just `_deferredTail` on the record,
    // so the dereference holds.
    Json baseInput = eventInput_(base ? *base : *mapField(record_(copy, recordId), "server"));
    copy.document()["pendingCommands"][writeId]["base"] = std::move(baseInput);
    // The WRITE already waits for the whole set, so the move or split needs to name the WRITE
    // alone.
    return Json::array({writeId});
}

// ---- completion and activation

void AccountCalendarSyncEngine::completeCommandDependency_(AccountWorkingCopy &copy, const std::string &id)
{
    // The id can be a command, a workflow or a "mutation:" entry, and must be written as it stands
    // in `dependsOn`. Erasing an absent key does nothing, so ids that were never commands pass
    // through here too.
    Json &document = copy.document();
    if (Json *commands = document.contains("pendingCommands") ? &document["pendingCommands"] : nullptr;
        commands && commands->is_object()) {
        commands->erase(id);
        const auto isId = [&id](const Json &dependency) {
            return dependency.is_string() && dependency.get_ref<const std::string &>() == id;
        };
        for (Json &command : *commands) {
            Json *dependsOn = command.is_object() && command.contains("dependsOn") ? &command["dependsOn"] : nullptr;
            if (!dependsOn || !dependsOn->is_array() || std::none_of(dependsOn->begin(), dependsOn->end(), isId))
                continue;
            // Completing w1 turns ["w1", "c2"] into ["c2"]. An empty list makes the command
            // eligible, but it does not start until activateReadyCommands_ reaches it.
            Json kept = Json::array();
            for (Json &dependency : *dependsOn)
                if (!isId(dependency))
                    kept.push_back(std::move(dependency));
            *dependsOn = std::move(kept);
        }
    }
    // All records are scanned, because a link such as `_producerCommandId` can sit on a record
    // other than the command's source.
    for (Json &record : copy.records()) {
        // Only a record with a workflow marker (a key with a leading '_') can name the id.
        if (!record.is_object())
            continue;
        const auto &keys = record.get_ref<const Json::object_t &>();
        if (std::none_of(keys.begin(), keys.end(),
                         [](const auto &m) { return !m.first.empty() && m.first.front() == '_'; }))
            continue;
        // If a later edit has become the tail, the marker names that one and stays.
        if (queueTextIs(record, "_deferredTail", id))
            record.erase("_deferredTail");
        if (queueTextIs(record, "_producerCommandId", id))
            record.erase("_producerCommandId");
        // Dropping `_workflowId` lets activation give the record its next command. `_move` and
        // `_future` are not touched here.
        if (queueTextIs(record, "_workflowId", id)) {
            record.erase("_workflowId");
            record.erase("_activeCommand");
        }
    }
}

// One pass over the commands as they stood at its start, each read afresh when
// its turn comes: a completion frees later commands for this same pass.
void AccountCalendarSyncEngine::activateReadyCommands_(AccountWorkingCopy &copy)
{
    // The keys are copied because completing a DELETE in the loop below erases entries from the
    // map being walked.
    std::vector<std::string> order;
    if (const Json *commands = mapField(copy.document(), "pendingCommands"))
        for (auto it = commands->begin(); it != commands->end(); ++it)
            order.push_back(it.key());
    for (const std::string &commandId : order) {
        Json &commands = copy.document()["pendingCommands"];
        // Looked up again by key, since a completion earlier in the pass may have erased commands
        // or shifted them.
        const auto found = commands.find(commandId);
        if (found == commands.end() || !found->is_object())
            continue;
        Json &command = *found;
        const Json &dependsOn = field(command, "dependsOn");
        // A `dependsOn` that is missing or not an array counts as empty.
        if (!queueTextIs(command, "status", "READY") || (dependsOn.is_array() && !dependsOn.empty()))
            continue;
        const std::optional<std::string> sourceId = queueText(command, "sourceId");
        Json *record = sourceId ? copy.record(*sourceId) : nullptr;
        // A record runs one workflow at a time, and a conflict or block holds all its later
        // commands. They stay READY and are tried again in the next pass.
        if (!record || present(*record, "_workflowId") || present(*record, "conflict") || present(*record, "blocked"))
            continue;
        const std::string type = queueText(command, "type").value_or(std::string());
        // A copy: the record gains keys below, which may move its members.
        const std::optional<Json> serverState =
            mapField(*record, "server") ? std::optional<Json>((*record)["server"]) : std::nullopt;
        const Json *server = serverState ? &*serverState : nullptr;
        const bool removed = field(*record, "removed") == true;
        const bool serverDeleted = server && field(*server, "status") == "DELETED";

        // Must come before the visibility check below: an event that is already gone would
        // otherwise block its own delete instead of completing it.
        if (type == "DELETE" && (!server || removed || serverDeleted)) {
            // Nothing on the service to delete.
            if (queueTextIs(*record, "_deferredTail", commandId)) {
                // Cleared just when this delete is the last queued edit; otherwise the draft and
                // the deleted flag show what a later command wants.
                record->erase("draft");
                record->erase("deleted");
            }
            // `commandId` lives in `order`, not in the command, so it stays valid while the
            // command is erased.
            completeCommandDependency_(copy, commandId);
            continue;
        }
        // Marks both sides: the command will not be retried, and the `blocked` entry on the record
        // stops the commands queued after it.
        if (removed || (server && field(*server, "effectiveRole") == "NONE") || serverDeleted) {
            command["status"] = "BLOCKED";
            (*record)["blocked"] = {{"resultCode", "NOT_VISIBLE"}, {"message", kNotVisibleMessage}};
            continue;
        }

        // Comes before the merge, so that ids the server has changed are not mistaken for edits.
        // An event the server has not confirmed has nothing to rebind to.
        if (server)
            rebaseCommandBindings_(command, *server);
        Json &data = command["data"];
        if (!data.is_object())
            data = Json::object();
        // The event may have changed on the server since the edit was queued, so base, local input
        // and server are merged. Without a server event the input is used as it is.
        if (type == "WRITE" && server) {
            const Json local = field(data, "input");
            Json merged;
            QStringList conflicts = mergeEvent_(field(command, "base"), local, *server, merged);
            if (conflicts.isEmpty()) {
                try {
                    // Fields that merge well one by one can still form an event that
                    // normalizeEvent_ refuses. That becomes a conflict on "event" rather than an
                    // exception that would end the whole pass.
                    data["input"] = normalizeEvent_(merged, json::fromStd(*sourceId));
                } catch (const CalendarSyncFailure &) {
                    conflicts << QStringLiteral("event");
                }
            }
            if (!conflicts.isEmpty()) {
                Json fields = Json::array();
                for (const QString &path : conflicts)
                    fields.push_back(path.toStdString());
                // Keeps all sides for a later decision. The command's `input` is still the local
                // edit at this point, because the merged event replaces it only when there is no
                // conflict.
                Json conflict = Json::object();
                conflict.get_ref<Json::object_t &>().reserve(6);
                conflict["fields"] = std::move(fields);
                conflict["base"] = field(command, "base");
                conflict["local"] = local;
                conflict["merged"] = std::move(merged);
                conflict["server"] = *server;
                conflict["serverVersion"] = field(*server, "version");
                const qint64 revision = account_json::revisionAfter(account_json::storedRevision(*record));
                (*record)["conflict"] = std::move(conflict);
                (*record)["revision"] = revision;
            }
        }
        // Set even with a conflict, so the command keeps its place on the record. The workflow id
        // equals the command id, so completing that one id frees both the record and the commands
        // behind it. `status` already exists, so assigning it does not move `data`, which is read
        // below.
        command["status"] = "ACTIVE";
        (*record)["_workflowId"] = commandId;
        // Moves and splits get their own markers in place of `_activeCommand`, and leave the
        // record's draft as it is.
        if (type == "MOVE") {
            (*record)["_move"] = {{"destinationEventId", field(data, "destinationEventId")},
                                  {"destination", field(data, "destination")},
                                  {"sourceException", field(data, "sourceException")}};
            (*record)["_moveScope"] = field(data, "applyScope");
            (*record)["_moveOccurrenceKey"] = field(data, "occurrenceKey");
            continue;
        }
        if (type == "FUTURE") {
            (*record)["_future"] = data;
            continue;
        }
        const bool conflicted = present(*record, "conflict") != nullptr;
        Json active = {{"id", commandId},
                       {"type", type},
                       {"input", field(data, "input")},
                       {"exception", field(data, "exception")}};
        // The user's present view is put aside with the active command, and `awaitingResolution`
        // marks that a decision is needed before it can go on.
        if (conflicted) {
            active["awaitingResolution"] = true;
            active["laterDraft"] = field(*record, "draft");
            active["laterDeleted"] = field(*record, "deleted");
        }
        (*record)["_activeCommand"] = std::move(active);
        // Only the last queued command decides the view. With c1 and c2 queued, the draft already
        // shows c2, and projecting c1 would take the user's newer edit off the screen. A conflict
        // leaves the view alone too.
        if (!queueTextIs(*record, "_deferredTail", commandId) || conflicted)
            continue;
        // The tail's projection becomes what the user sees.
        if (type == "WRITE") {
            (*record)["draft"] = field(data, "input");
            (*record)["deleted"] = false;
        } else if (type == "DELETE") {
            (*record)["deleted"] = true;
        } else if (type == "INSTANCE" && server) {
            // A changed occurrence is shown as the server's event with that one exception swapped
            // in. If the server has exceptions for keys k1 and k2 and the command edits k2, the
            // draft holds k1 and the new k2. Without a server event nothing is projected.
            const Json &exception = field(data, "exception");
            Json projected = eventInput_(*server);
            Json exceptions = Json::array();
            if (const Json &list = field(projected, "exceptions"); list.is_array())
                for (const Json &e : list)
                    if (!equal(field(e, "occurrenceKey"), field(exception, "occurrenceKey")))
                        exceptions.push_back(e);
            exceptions.push_back(exception);
            projected["exceptions"] = std::move(exceptions);
            (*record)["draft"] = std::move(projected);
            (*record)["deleted"] = false;
        }
    }
}

// ---- rebinding

void AccountCalendarSyncEngine::rebaseCommandBindings_(Json &command, const Json &server)
{
    // A command keeps the ids and times it was queued with, while the server may have given the
    // same items others. This pairs items of the command's base with the server's and rewrites
    // `data` to match; `base` itself is left unchanged.
    if (!command.is_object() || !server.is_object())
        return;
    // A copy, because `command["data"]` below may insert a key and move the command's members.
    const Json base = field(command, "base");
    IdMap reminders, attachments;
    if (const Json &list = field(base, "reminders"); list.is_array())
        for (const Json &reminder : list) {
            const std::optional<std::string> id = reminder.is_object() ? queueText(reminder, "reminderId") : std::nullopt;
            if (!id)
                continue;
            const Json *minutes = json::find(reminder, "minutesBefore");
            // Matches on the id or on the same lead time: a base reminder r1 at 10 minutes and a
            // server reminder s7 at 10 minutes map r1 to s7. The first server item that meets
            // either test wins.
            const Json *match = firstServerItem(server, "reminders", [&](const Json &r) {
                return queueTextIs(r, "reminderId", *id) || (minutes && equal(field(r, "minutesBefore"), *minutes));
            });
            if (match && json::find(*match, "reminderId"))
                reminders.emplace(*id, (*match)["reminderId"]);
        }
    if (const Json &list = field(base, "attachments"); list.is_array())
        for (const Json &attachment : list) {
            const std::optional<std::string> id =
                attachment.is_object() ? queueText(attachment, "attachmentId") : std::nullopt;
            if (!id)
                continue;
            // The stored object stands in for the id when the server has renamed the attachment.
            const Json *match = firstServerItem(server, "attachments", [&](const Json &a) {
                return queueTextIs(a, "attachmentId", *id) || sameStoredObject(a, attachment);
            });
            if (match && json::find(*match, "attachmentId"))
                attachments.emplace(*id, (*match)["attachmentId"]);
        }

    Json &data = command["data"];
    if (!data.is_object())
        return;
    // An occurrence key of the base's series, re-timed to the server's series.
    const auto retimed = [&](const Json &exception) -> std::optional<Json> {
        // The aligner works on whole events, so the key is wrapped as the sole exception of the
        // base series. An empty result gives nullopt, and the caller then leaves the key as it
        // was.
        Json single = base.is_object() ? base : Json::object();
        single["exceptions"] = Json::array({exception});
        const Json aligned = alignExceptionTimes_(single, server);
        if (aligned.empty())
            return std::nullopt;
        return field(aligned[0], "occurrenceKey");
    };
    if (const Json &key = field(data, "occurrenceKey"); key.is_string())
        if (std::optional<Json> moved = retimed({{"occurrenceKey", key}}))
            data["occurrenceKey"] = *moved;

    // `input` is not in this list, because activation runs it through the full merge. For the
    // others, a title still equal to the base's "A" takes the server's "C", while one the edit
    // changed to "B" stays.
    for (const char *name : {"sourcePreview", "destination", "futurePreview", "futureSeries"}) {
        Json *event = data.contains(name) ? &data[name] : nullptr;
        if (!event || !event->is_object())
            continue;
        // Fields the edit left alone follow the server.
        for (const char *key : {"title", "notes", "location", "color"})
            if (const Json *value = json::find(*event, key); value && equal(*value, field(base, key)))
                (*event)[key] = field(server, key);
    }
    for (const char *name : {"input", "sourcePreview", "futureSeries", "destination", "futurePreview"}) {
        // These two describe the event that is to be created, so their own ids must not turn into
        // the source's.
        const bool destination = std::string_view(name) == "destination" || std::string_view(name) == "futurePreview";
        rebaseEventIds(data.contains(name) ? &data[name] : nullptr, destination, reminders, attachments, server);
    }
    for (const char *name : {"sourceException", "exception"}) {
        Json *exception = data.contains(name) ? &data[name] : nullptr;
        if (!exception || !exception->is_object())
            continue;
        if (field(*exception, "occurrenceKey").is_string())
            if (std::optional<Json> moved = retimed(*exception))
                (*exception)["occurrenceKey"] = *moved;
        // Looked up after re-timing, since the comparison is with the server's keys. If the server
        // has no exception there, the present id stays.
        if (const Json *id = serverExceptionId(server, field(*exception, "occurrenceKey")))
            (*exception)["exceptionId"] = *id;
    }
}

// ---- confirmations

void AccountCalendarSyncEngine::applyCommandProjection_(AccountWorkingCopy &copy, const Json &change,
                                                        const std::optional<std::string> &workflowId)
{
    // Applies a confirmed change while keeping edits queued behind it. A change without a usable
    // entity id, or for an unknown record, still goes to applyChange_, with nothing to keep.
    const std::optional<std::string> id = change.is_object() ? queueText(change, "entityId") : std::nullopt;
    Json *record = id ? copy.record(*id) : nullptr;
    bool keepLocal = false;
    std::optional<Json> draft, deleted;
    if (record) {
        const std::optional<std::string> tail = queueText(*record, "_deferredTail");
        // Both sides are optionals, so with no workflow id any tail counts as later work. Tail c3
        // with workflow c2 keeps the local view; tail c2 with workflow c2 drops it, as the
        // confirmed change takes its place.
        keepLocal = tail && tail != workflowId;
        if (const Json *kept = json::find(*record, "draft"))
            draft = *kept;
        if (const Json *kept = json::find(*record, "deleted"))
            deleted = *kept;
        // Removed first so that the change is applied to a record without local state. `conflict`
        // is not put back afterwards.
        for (const char *key : {"draft", "deleted", "conflict"})
            record->erase(key);
    }
    applyChange_(copy, change);
    if (!keepLocal)
        return;
    // Looked up again because applying the change may move or remove the record; if it is gone,
    // the kept values are dropped.
    if (Json *again = copy.record(*id)) {
        if (draft)
            (*again)["draft"] = std::move(*draft);
        if (deleted)
            (*again)["deleted"] = std::move(*deleted);
    }
}

void AccountCalendarSyncEngine::preserveStructuralCollections_(Json &record, const Json &preview)
{
    // Once the server confirms the structure, exceptions and attachments from the preview that its
    // event lacks are kept as a new draft on the record.
    const Json *server = mapField(record, "server");
    if (field(record, "removed") == true || !server)
        return;
    // Starting from the server's event leaves exceptions and attachments as the two collections
    // the preview can change.
    Json next = eventInput_(*server);
    Json exceptions = Json::array();
    if (const Json &list = field(preview, "exceptions"); list.is_array())
        for (const Json &exception : list) {
            if (!exception.is_object())
                continue;
            Json carried = exception;
            const Json *id = serverExceptionId(*server, field(exception, "occurrenceKey"));
            // The preview's own exception id is not kept: the server's id is used if it has this
            // occurrence, otherwise a new one.
            carried["exceptionId"] = id ? *id : Json(uuid::newV4().toStdString());
            exceptions.push_back(std::move(carried));
        }
    Json attachments = Json::array();
    if (const Json &list = field(preview, "attachments"); list.is_array())
        for (const Json &attachment : list) {
            if (!attachment.is_object())
                continue;
            Json carried = attachment;
            // A file the server already holds takes the server's id. Others are carried unchanged,
            // including the link to the attachment they were copied from.
            if (const Json *match = firstServerItem(*server, "attachments",
                                                    [&](const Json &a) { return sameStoredObject(a, attachment); })) {
                carried["attachmentId"] = field(*match, "attachmentId");
                carried.erase("inheritedFromAttachmentId");
            }
            attachments.push_back(std::move(carried));
        }
    next["exceptions"] = std::move(exceptions);
    next["attachments"] = std::move(attachments);
    Json normalized;
    try {
        normalized = normalizeEvent_(next, json::fromStd(queueText(record, "id").value_or(std::string())));
    } catch (const CalendarSyncFailure &) {
        // What no longer fits the confirmed series stays behind: failing here
        // would refuse the confirmation itself, again at every attempt.
        return;
    }
    // If the server already has everything, no draft is left, which would otherwise ask for a
    // write that changes nothing.
    if (equal(normalized, eventInput_(*server)))
        return;
    const qint64 revision = account_json::revisionAfter(account_json::storedRevision(record));
    record["draft"] = std::move(normalized);
    record["revision"] = revision;
}

void AccountCalendarSyncEngine::finishStructuralCollections_(AccountWorkingCopy &copy, const std::string &recordId,
                                                             const Json &preview, const std::string &mutationId,
                                                             const std::optional<std::string> &workflowId)
{
    Json &record = record_(copy, recordId);
    const std::optional<std::string> tail = queueText(record, "_deferredTail");
    // Nothing is queued after this workflow, so the carry-over can become the record's draft
    // directly.
    if (!tail || tail == workflowId) {
        preserveStructuralCollections_(record, preview);
        return;
    }
    // Edits wait behind the split: the carry-over is queued ahead of them.
    const std::optional<Json> draft = json::find(record, "draft") ? std::optional<Json>(record["draft"]) : std::nullopt;
    const std::optional<Json> deleted =
        present(record, "deleted") ? std::optional<Json>(record["deleted"]) : std::nullopt;
    // With the user's draft lifted out, a draft found after the next call can only be the one that
    // call made.
    record.erase("draft");
    preserveStructuralCollections_(record, preview);
    std::optional<Json> produced;
    if (const Json *made = mapField(record, "draft"))
        produced = *made;
    // Puts the user's view back; the carry-over travels as a command instead and must not show
    // through.
    if (draft)
        record["draft"] = *draft;
    else
        record.erase("draft");
    if (deleted)
        record["deleted"] = *deleted;
    if (!produced)
        return;

    // The carry-over waits for the workflow and the mutation now being confirmed, so it cannot
    // start until both are completed.
    Json dependencies = Json::array();
    if (workflowId)
        dependencies.push_back(*workflowId);
    const std::string confirmed = "mutation:" + mutationId;
    dependencies.push_back(confirmed);
    const std::string carryId = enqueueEventCommand_(copy, recordId, "WRITE", {{"input", *produced}}, dependencies);
    Json &commands = copy.document()["pendingCommands"];
    // Queueing took the user's later draft as the base, but the carry-over was built from the
    // server's event. With "B" in that draft and "A" on the server, the wrong base would make the
    // carry-over look like an edit of the title back to "A".
    if (const Json *server = mapField(record_(copy, recordId), "server"))
        commands[carryId]["base"] = eventInput_(*server);
    // Queueing also made the carry-over the tail. The user's last edit has to remain the tail, or
    // new edits would line up behind the wrong command and activation would show the carry-over as
    // the user's view.
    record_(copy, recordId)["_deferredTail"] = *tail;

    const std::string source = queueText(commands[carryId], "sourceId").value_or(recordId);
    for (auto it = commands.begin(); it != commands.end(); ++it) {
        Json &command = it.value();
        if (it.key() == carryId || !command.is_object() || !queueTextIs(command, "sourceId", source))
            continue;
        Json &dependsOn = command["dependsOn"];
        if (!dependsOn.is_array())
            continue;
        bool behind = false;
        // A command that waits for the same confirmation must also wait for the carry-over: c5
        // with ["w1"] becomes ["w1", carry-over id]. A c6 that waits for c5 alone follows through
        // c5.
        for (const Json &dependency : dependsOn)
            behind = behind || (dependency.is_string() && ((workflowId && dependency == *workflowId) || dependency == confirmed));
        if (behind)
            addDependency(dependsOn, carryId);
    }
}

// ---- the seam

namespace {

// A working copy of a test's document, in the language the engine's tests use.
struct SeamCopy {
    explicit SeamCopy(Json &document) : copy(document, QStringLiteral("en-US")) {}
    AccountWorkingCopy copy;
};

} // namespace

// Each seam function builds a working copy for one call and forwards to the engine, so the
// document is what carries state from one call to the next.
std::string AccountEngineSeam::enqueueEventCommand(Json &document, const std::string &recordId,
                                                   const std::string &type, Json data, const Json &dependencies)
{
    SeamCopy seam(document);
    return AccountCalendarSyncEngine::enqueueEventCommand_(seam.copy, recordId, type, std::move(data), dependencies);
}

// The document is not const, because reading the dependencies can store a new workflow id on a
// record.
Json AccountEngineSeam::commandDependencies(Json &document, const std::string &recordId)
{
    SeamCopy seam(document);
    return AccountCalendarSyncEngine::commandDependencies_(seam.copy, recordId);
}

// May also queue a WRITE for an unconfirmed draft, so a second call can give a different result.
Json AccountEngineSeam::structuralDependencies(Json &document, const std::string &recordId)
{
    SeamCopy seam(document);
    return AccountCalendarSyncEngine::structuralDependencies_(seam.copy, recordId);
}

// An outbox entry is named with its "mutation:" prefix. Completing does not start anything; call
// activateReadyCommands afterwards.
void AccountEngineSeam::completeCommandDependency(Json &document, const std::string &id)
{
    SeamCopy seam(document);
    AccountCalendarSyncEngine::completeCommandDependency_(seam.copy, id);
}

void AccountEngineSeam::activateReadyCommands(Json &document)
{
    SeamCopy seam(document);
    AccountCalendarSyncEngine::activateReadyCommands_(seam.copy);
}

// Passing nullopt as the workflow keeps the local draft whenever the record has a queued tail.
void AccountEngineSeam::applyCommandProjection(Json &document, const Json &change,
                                               const std::optional<std::string> &workflowId)
{
    SeamCopy seam(document);
    AccountCalendarSyncEngine::applyCommandProjection_(seam.copy, change, workflowId);
}

// Throws CalendarSyncFailure when the record does not exist, as the engine method fetches it
// through record_.
void AccountEngineSeam::finishStructuralCollections(Json &document, const std::string &recordId, const Json &preview,
                                                    const std::string &mutationId,
                                                    const std::optional<std::string> &workflowId)
{
    SeamCopy seam(document);
    AccountCalendarSyncEngine::finishStructuralCollections_(seam.copy, recordId, preview, mutationId, workflowId);
}

// An unknown id throws in record_ before any role is worked out.
QString AccountEngineSeam::eventRole(Json &document, const std::string &recordId)
{
    SeamCopy seam(document);
    return AccountCalendarSyncEngine::eventRole_(seam.copy, AccountCalendarSyncEngine::record_(seam.copy, recordId));
}
