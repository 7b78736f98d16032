#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_engine_seam.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include <set>

// Work the queue lined up that must stop: a refused mutation and what waits
// behind it are held; work on an object the user lost is archived and its
// edits live on as copies; a family the user throws away goes whole.

namespace {

using account_json::field;
using account_json::mapField;
using account_json::member;
using account_json::present;

// A missing or malformed dependsOn counts as no dependency, and entries that are not strings are
// ignored.
bool dependsOnAny(const Json &command, const std::set<std::string> &ids)
{
    const Json &depends = field(command, "dependsOn");
    if (!depends.is_array())
        return false;
    for (const Json &id : depends)
        if (id.is_string() && ids.count(id.get<std::string>()))
            return true;
    return false;
}

bool dependsOnId(const Json &command, const std::string &id) { return dependsOnAny(command, {id}); }

// The reference holds only until another key is added to the document, which can move its entries.
Json &commandsOf(Json &document)
{
    Json &commands = member(document, "pendingCommands");
    if (!commands.is_object())
        commands = Json::object();
    return commands;
}

} // namespace

// Returns the id of the command that now stands for the refused mutation, or nothing if no command
// is needed. `ready` decides the state of that command: READY and detached from the record, or
// ACTIVE with the record pointing to it.
std::optional<std::string> AccountCalendarSyncEngine::holdRejectedParent_(AccountWorkingCopy &copy, const Json &entry,
                                                                          bool ready)
{
    const Json &mutation = field(entry, "mutation");
    // Commands that wait for a queued mutation rather than for another command name it in
    // dependsOn with this prefix.
    const std::string key = "mutation:" + account_json::text(mutation, "mutationId").value_or(std::string());
    const std::string recordId = account_json::text(entry, "entityId").value_or(std::string());
    record_(copy, recordId);
    // pendingCommands is created before `record` is taken, because a key added to the document
    // afterwards could move what the reference points to.
    commandsOf(copy.document());
    Json &record = record_(copy, recordId);
    bool queuedBehind = present(record, "_deferredTail") != nullptr;
    for (const Json &command : copy.document()["pendingCommands"])
        queuedBehind = queuedBehind || dependsOnId(command, key);
    // The workflow named by the queue entry takes precedence over the one on the record.
    std::optional<std::string> held = account_json::text(entry, "workflowId");
    if (!held)
        held = account_json::text(record, "_workflowId");
    // With no workflow, no deferred tail and no dependent command, nothing has to be held.
    if (!held && !queuedBehind)
        return std::nullopt;
    if (!held) {
        // A refused plain draft with edits behind it becomes a command of its own.
        const std::string id = uuid::newV4().toStdString();
        // The scope is tested before the operation, so a DELETE with scope SINGLE becomes an
        // INSTANCE command and keeps only its exception. A DELETE of wider scope carries empty
        // data.
        const std::string type = account_json::text(mutation, "applyScope") == "SINGLE"  ? "INSTANCE"
                                 : account_json::text(mutation, "operation") == "DELETE" ? "DELETE"
                                                                                         : "WRITE";
        const Json &payload = field(mutation, "payload");
        Json data = Json::object();
        if (type == "WRITE")
            data["input"] = payload;
        else if (type == "INSTANCE")
            data["exception"] = field(payload, "exception");
        // The base recorded at submission is preferred, as the server part may have moved on
        // since. With neither of them the input is derived from an empty object.
        const Json *base = mapField(entry, "submissionBase");
        const Json *server = mapField(record, "server");
        Json command = {{"id", id},
                        {"sourceId", recordId},
                        {"type", type},
                        {"base", base ? *base : eventInput_(server ? *server : Json::object())},
                        {"data", data},
                        {"dependsOn", Json::array()},
                        {"status", ready ? "READY" : "ACTIVE"}};
        copy.document()["pendingCommands"][id] = std::move(command);
        // An active command is linked from the record in two ways: _workflowId names it, and
        // _activeCommand repeats its id and type with the data keys laid flat beside them. A READY
        // command gets neither link.
        if (!ready) {
            Json &again = record_(copy, recordId);
            again["_workflowId"] = id;
            Json active = {{"id", id}, {"type", type}};
            for (auto it = data.begin(); it != data.end(); ++it)
                active[it.key()] = it.value();
            again["_activeCommand"] = std::move(active);
        }
        held = id;
    } else if (present(record, "_activeCommand") && ready) {
        // The workflow's running step goes back to waiting. It takes over the base and the payload
        // of the refused mutation, so a retry starts from what was last submitted, and the record
        // lets go of it. A command without data.input keeps its data.
        Json &commands = copy.document()["pendingCommands"];
        if (commands.contains(*held) && commands[*held].is_object()) {
            Json &command = commands[*held];
            command["status"] = "READY";
            if (const Json *base = mapField(entry, "submissionBase"))
                command["base"] = *base;
            if (command.contains("data") && command["data"].is_object() && command["data"].contains("input"))
                command["data"]["input"] = field(mutation, "payload");
        }
        Json &again = record_(copy, recordId);
        again.erase("_activeCommand");
        again.erase("_workflowId");
    }
    // What waited for the refused mutation now waits for the held work.
    for (auto it = copy.document()["pendingCommands"].begin(); it != copy.document()["pendingCommands"].end(); ++it) {
        Json &command = it.value();
        if (!dependsOnId(command, key))
            continue;
        Json depends = Json::array();
        for (const Json &id : command["dependsOn"])
            if (!(id.is_string() && id.get<std::string>() == key))
                depends.push_back(id);
        // The held command only loses the old key; listing its own id would make it wait for
        // itself. For another command, mutation:M, C2 becomes C2, H when H is held, and an H that
        // is already listed is not added twice.
        if (it.key() != *held) {
            bool known = false;
            for (const Json &id : depends)
                known = known || id == *held;
            if (!known)
                depends.push_back(*held);
        }
        command["dependsOn"] = std::move(depends);
    }
    return held;
}

// Collects two sets that feed each other: `family` holds command ids and `produced` holds ids of
// records those commands brought forth. With root A, a record R produced by A joins `produced`, a
// command B whose source is R joins `family`, and a command C that depends on B follows. Commands
// that A itself depended on are not reached this way.
void AccountCalendarSyncEngine::discardCommandFamily_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                                      const std::string &rootId, bool archive)
{
    Json &document = copy.document();
    std::set<std::string> family{rootId};
    std::set<std::string> produced;
    const Json *records = mapField(document, "records");
    const Json *commands = mapField(document, "pendingCommands");
    // Follows a link from a record to its source record and tells whether the workflow running on
    // that source is in the family.
    const auto workflowIn = [&](const Json &record, std::string_view link) {
        const std::optional<std::string> source = account_json::text(record, link);
        const Json *named = source ? copy.record(*source) : nullptr;
        const std::optional<std::string> workflow = named ? account_json::text(*named, "_workflowId") : std::nullopt;
        return workflow && family.count(*workflow);
    };
    // Repeats until a full pass adds nothing, since a command found late can pull in records
    // passed earlier. The sets only grow and are bounded by the ids in the document, so the loop
    // ends.
    for (bool grew = true; grew;) {
        grew = false;
        if (records)
            for (auto it = records->begin(); it != records->end(); ++it) {
                const std::optional<std::string> producer = account_json::text(*it, "_producerCommandId");
                if (!produced.count(it.key()) &&
                    ((producer && family.count(*producer)) || workflowIn(*it, "_moveSourceId") ||
                     workflowIn(*it, "_futureSourceId")))
                    grew = produced.insert(it.key()).second || grew;
            }
        if (commands)
            for (auto it = commands->begin(); it != commands->end(); ++it) {
                const std::optional<std::string> source = account_json::text(*it, "sourceId");
                if (!family.count(it.key()) && (dependsOnAny(*it, family) || (source && produced.count(*source))))
                    grew = family.insert(it.key()).second || grew;
            }
    }
    // Copies are taken before anything is erased. From here on `records` and `commands` must not
    // be used once the archives key is added, because that can move the document's entries.
    if (archive) {
        Json archived = {{"rootId", rootId},
                         {"archivedAt", iso8601::formatUtcMicros(context.now).toStdString()},
                         {"commands", Json::object()},
                         {"records", Json::object()},
                         {"todoIntents", Json::object()}};
        if (commands)
            for (auto it = commands->begin(); it != commands->end(); ++it)
                if (family.count(it.key()))
                    archived["commands"][it.key()] = it.value();
        for (const std::string &id : produced)
            if (const Json *record = copy.record(id))
                archived["records"][id] = *record;
        // Only intents for produced records are archived, the same ones that are erased further
        // down.
        if (const Json *intents = mapField(document, "todoIntents"))
            for (auto it = intents->begin(); it != intents->end(); ++it)
                if (const std::optional<std::string> event = account_json::text(*it, "eventId");
                    event && produced.count(*event))
                    archived["todoIntents"][it.key()] = it.value();
        Json &archives = member(document, "revokedCommandArchives");
        if (!archives.is_array())
            archives = Json::array();
        archives.push_back(std::move(archived));
    }
    // The contains test comes first because indexing a missing key would create it.
    if (document.contains("pendingCommands") && document["pendingCommands"].is_object())
        for (const std::string &id : family)
            document["pendingCommands"].erase(id);
    std::vector<std::string> gone;
    if (document.contains("records") && document["records"].is_object())
        for (auto it = document["records"].begin(); it != document["records"].end(); ++it) {
            Json &record = it.value();
            if (produced.count(it.key())) {
                // A produced record without a server part exists only locally and goes entirely.
                // One with a server part falls back to it by losing its local edits. Ids are
                // collected here since removing a record would disturb the iteration.
                if (!present(record, "server")) {
                    gone.push_back(it.key());
                    continue;
                }
                for (const char *key : {"draft", "deleted", "conflict"})
                    record.erase(key);
            }
            // Surviving records may still name erased commands, whether or not the family produced
            // them. The links are dropped in groups, as the move and future fields mean nothing
            // without the command they belong to.
            const auto inFamily = [&](std::string_view key) {
                const std::optional<std::string> id = account_json::text(record, key);
                return id && family.count(*id);
            };
            if (inFamily("_deferredTail"))
                record.erase("_deferredTail");
            if (inFamily("_producerCommandId"))
                for (const char *key : {"_producerCommandId", "_moveSourceId", "_futureSourceId"})
                    record.erase(key);
            if (inFamily("_workflowId"))
                for (const char *key :
                     {"_workflowId", "_activeCommand", "_move", "_moveScope", "_moveOccurrenceKey", "_future"})
                    record.erase(key);
        }
    for (const std::string &id : gone)
        copy.removeRecord(id);
    if (document.contains("todoIntents") && document["todoIntents"].is_object()) {
        Json &intents = document["todoIntents"];
        for (auto it = intents.begin(); it != intents.end();) {
            const std::optional<std::string> event = account_json::text(*it, "eventId");
            if (event && produced.count(*event))
                it = intents.erase(it);
            else
                ++it;
        }
    }
}

// Handles records the user can no longer edit while commands still hang on them. The family is
// archived and discarded, the record is passed to recoverRevoked_, and produced drafts are turned
// into copies from the archive.
void AccountCalendarSyncEngine::retireRevokedCommands_(AccountWorkingCopy &copy, const CalendarCommitContext &context)
{
    // Works from a copy of the records, because the loop adds, changes and removes them.
    std::vector<std::pair<std::string, Json>> snapshot;
    if (const Json *records = mapField(copy.document(), "records"))
        for (auto it = records->begin(); it != records->end(); ++it)
            snapshot.emplace_back(it.key(), it.value());
    const QString user = copy.userId();
    for (const auto &[id, seen] : snapshot) {
        Json *record = copy.record(id);
        // An earlier turn may have removed or altered this record as part of another family; it is
        // then left alone.
        if (!record || *record != seen)
            continue;
        const bool lost =
            (field(*record, "removed") == true && present(*record, "revocationReason")) ||
            (account_json::text(*record, "type") == "EVENT" && eventRole_(copy, *record) == QLatin1String("VIEWER"));
        const std::optional<std::string> workflow = account_json::text(*record, "_workflowId");
        const std::optional<std::string> tail = account_json::text(*record, "_deferredTail");
        // Lost records without a workflow or deferred tail have no command to retire. Read-only
        // event drafts among them are picked up by recoverReadOnlySharedDrafts_.
        if (!lost || (!workflow && !tail))
            continue;
        std::optional<QString> owner = json::optString(*record, "ownerUserId");
        if (!owner)
            if (const Json *server = mapField(*record, "server"))
                if (const Json *by = mapField(*server, "owner")) {
                    // The id may be stored as text or as an integer, so 42 becomes "42" before it
                    // is compared with the user.
                    const Json &userId = field(*by, "userId");
                    owner = userId.is_string()           ? QString::fromStdString(userId.get<std::string>())
                            : userId.is_number_integer() ? QString::number(userId.get<qint64>())
                                                         : std::optional<QString>();
                }
        // The user's own records are skipped; one whose owner cannot be determined goes on.
        if (owner && *owner == user)
            continue;
        std::optional<std::string> root = workflow;
        // Without a workflow the root is the first command on this record that depends on none of
        // its others: if C2 waits for C1, C1 is chosen. Starting from the tail could leave the
        // earlier commands queued, so the tail is used only when no such command is found.
        if (!root) {
            std::set<std::string> own;
            if (const Json *commands = mapField(copy.document(), "pendingCommands")) {
                for (auto it = commands->begin(); it != commands->end(); ++it)
                    if (account_json::text(*it, "sourceId") == id)
                        own.insert(it.key());
                for (auto it = commands->begin(); it != commands->end() && !root; ++it)
                    if (own.count(it.key()) && !dependsOnAny(*it, own))
                        root = it.key();
            }
        }
        if (!root)
            root = tail;
        // Read before the calls below, which may change or remove the record.
        const QString revokedOwner =
            json::optString(*record, "ownerUserId").value_or(QStringLiteral("revoked-shared-owner"));
        discardCommandFamily_(copy, context, *root, true);
        recoverRevoked_(copy, id);
        // What the family produced lives on as copies too, with its ticked days.
        const Json archived = copy.document()["revokedCommandArchives"].back();
        for (auto it = archived["records"].begin(); it != archived["records"].end(); ++it) {
            const Json &produced = it.value();
            // Deleted records and those without a draft hold no edit worth a copy.
            if (field(produced, "deleted") == true || !mapField(produced, "draft"))
                continue;
            // Recovery works on a record in the document, so the archived one is put back for a
            // moment under a temporary id, with the lost owner in its server part. Once
            // recoverRevoked_ has left the id of the new copy in recoveryCopyId, the temporary
            // record is removed.
            Json stand = produced;
            Json server = mapField(produced, "server") ? produced["server"] : Json::object();
            server["owner"] = {{"userId", revokedOwner.toStdString()}};
            stand["server"] = server;
            const std::string standId = "revoked-copy:" + uuid::newV4().toStdString();
            stand["id"] = standId;
            copy.addRecord(standId, std::move(stand));
            recoverRevoked_(copy, standId);
            const Json *after = copy.record(standId);
            const std::optional<std::string> copyId =
                after ? account_json::text(*after, "recoveryCopyId") : std::nullopt;
            if (after)
                copy.removeRecord(standId);
            if (!copyId)
                continue;
            // Server marks and archived intents are merged by date. The intent wins if it is as
            // new or newer, so a mark completed at 100 and an intent of false at 100 end as not
            // completed. Missing times count as 0.
            std::map<std::string, Json> marks;
            if (const Json &list = field(field(server, "todo"), "marks"); list.is_array())
                for (const Json &mark : list)
                    if (const std::optional<std::string> date =
                            mark.is_object() ? account_json::text(mark, "date") : std::nullopt)
                        marks[*date] = mark;
            for (const Json &intent : archived["todoIntents"]) {
                if (account_json::text(intent, "eventId") != it.key())
                    continue;
                const std::optional<std::string> date = account_json::text(intent, "date");
                if (!date)
                    continue;
                const qint64 at = json::asInt(field(intent, "clientUpdatedAt")).value_or(0);
                const qint64 markAt =
                    marks.count(*date) ? json::asInt(field(marks[*date], "updatedAt")).value_or(0) : 0;
                if (at >= markAt)
                    marks[*date] = {{"date", *date}, {"completed", field(intent, "completed")}, {"updatedAt", at}};
            }
            for (const auto &[date, mark] : marks) {
                // A day that is not completed needs no intent, since the copy starts without
                // ticks.
                if (field(mark, "completed") != true)
                    continue;
                Json &intents = member(copy.document(), "todoIntents");
                if (!intents.is_object())
                    intents = Json::object();
                intents[*copyId + ":" + date] = {{"eventId", *copyId},
                                                 {"date", date},
                                                 {"completed", true},
                                                 {"clientUpdatedAt", context.now.millis()}};
            }
        }
    }
}

// Commands are retired first, so that the ids gathered afterwards reflect the copies and removals
// of that step. What remains are read-only events with a draft or a pending deletion and no
// command behind them.
void AccountCalendarSyncEngine::recoverReadOnlySharedDrafts_(AccountWorkingCopy &copy,
                                                             const CalendarCommitContext &context)
{
    retireRevokedCommands_(copy, context);
    std::vector<std::string> ids;
    if (const Json *records = mapField(copy.document(), "records"))
        for (auto it = records->begin(); it != records->end(); ++it)
            ids.push_back(it.key());
    for (const std::string &id : ids) {
        // Looked up anew on each turn, as recovering one record may change the others.
        const Json *record = copy.record(id);
        if (!record || account_json::text(*record, "type") != "EVENT" ||
            (!mapField(*record, "draft") && field(*record, "deleted") != true) ||
            eventRole_(copy, *record) != QLatin1String("VIEWER"))
            continue;
        recoverRevoked_(copy, id);
    }
}

// ---- the seam

void AccountEngineSeam::holdRejectedParent(Json &document, const Json &entry, bool ready,
                                           std::optional<std::string> &held)
{
    // `held` is overwritten in either case and ends up empty when nothing had to be held.
    AccountWorkingCopy copy(document, QStringLiteral("en-US"));
    held = AccountCalendarSyncEngine::holdRejectedParent_(copy, entry, ready);
}

void AccountEngineSeam::discardCommandFamily(Json &document, const std::string &rootId, bool archive, Instant now)
{
    AccountWorkingCopy copy(document, QStringLiteral("en-US"));
    AccountCalendarSyncEngine::discardCommandFamily_(copy, {now, copy.userId()}, rootId, archive);
}

void AccountEngineSeam::recoverReadOnlySharedDrafts(Json &document, Instant now)
{
    // The context takes its user from the working copy, the same value that decides which records
    // count as the user's own, and `now` stamps the archives and the carried-over intents.
    AccountWorkingCopy copy(document, QStringLiteral("en-US"));
    AccountCalendarSyncEngine::recoverReadOnlySharedDrafts_(copy, {now, copy.userId()});
}
