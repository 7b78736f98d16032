/*
 * Settles one record's conflict inside a working copy, after checking that the caller decided on
 * the state still stored. The public coroutines wrap the edit in a mutation for commit_, which
 * runs it on a document that is not yet installed and rethrows what it throws before anything is
 * stored. Both edits end by dropping the conflict and storing the revision that follows the
 * caller's, so repeating a settled call is refused.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/services/calendar_sync/calendar_conflict_fields.h"
#include "shared/utils/json.h"

#include <QSet>
#include <algorithm>

// The two ways a conflict ends on the user's choice: the whole record (keep
// the local operation, or take the server's state) or one side per
// conflicting field. Each is one local commit; a refusal writes nothing.

namespace {

using account_json::field;
using account_json::mapField;
using account_json::present;

[[noreturn]] void refuseResolution(const char *message) { throw CalendarSyncFailure(QString::fromLatin1(message)); }

// The revision is the one the user's choice was made on. A caller holding 4 is refused once the
// record is at 5, even if a conflict is still there.
void requireCurrentConflict(const Json &record, qint64 revision)
{
    if (account_json::storedRevision(record) != revision || !present(record, "conflict"))
        refuseResolution("Conflict changed. Review the latest versions.");
}

void requireNoOutboxEntry(AccountWorkingCopy &copy, const std::string &id)
{
    if (copy.outboxTargets(id))
        refuseResolution("Confirm the pending network result before resolving this conflict.");
}

// The role the record's server copy names; empty without one.
QString serverRoleOf(const Json &record)
{
    const Json *server = mapField(record, "server");
    return (server ? json::optString(*server, "effectiveRole") : std::nullopt).value_or(QString());
}

// Judged by the role in the record's server copy: an event takes OWNER or EDITOR, any other type
// only OWNER. Without a server copy the role is empty and the answer is no.
bool mayWrite(const Json &record)
{
    const QString role = serverRoleOf(record);
    if (field(record, "type") == "EVENT")
        return role == QLatin1String("OWNER") || role == QLatin1String("EDITOR");
    return role == QLatin1String("OWNER");
}

bool fieldsContain(const Json &conflict, const char *name)
{
    const Json &fields = field(conflict, "fields");
    return fields.is_array() && std::any_of(fields.begin(), fields.end(), [name](const Json &f) { return f == name; });
}

// A structural link the server's side no longer needs: the linked record and
// its to-do marks go, and so do the link's keys.
void dropLinkedRecord(AccountWorkingCopy &copy, const std::string &id, const char *link, const char *target,
                      std::initializer_list<const char *> keys)
{
    Json *record = copy.record(id);
    const Json *linked = record ? mapField(*record, link) : nullptr;
    if (!linked)
        return;
    // The id is held as a string of its own, so it outlives the removal of the record it names. A
    // link without a target id still loses its keys below.
    if (const std::optional<std::string> other = account_json::text(*linked, target)) {
        if (copy.record(*other))
            copy.removeRecord(*other);
        account_json::dropTodoIntents(copy.document(), *other);
    }
    // Looked up again because removing the other record may move this one and leave the earlier
    // pointer stale.
    record = copy.record(id);
    for (const char *key : keys)
        record->erase(key);
}

} // namespace

void AccountCalendarSyncEngine::resolveConflictIn_(AccountWorkingCopy &copy, const CalendarCommitContext &context,
                                                   const std::string &id, qint64 revision, bool keepLocal)
{
    {
        // The block ends this reference before the edits below, which can add or remove records.
        const Json &record = record_(copy, id);
        requireCurrentConflict(record, revision);
    }
    requireNoOutboxEntry(copy, id);

    if (keepLocal) {
        Json &record = record_(copy, id);
        if (field(record, "removed") == true || !mayWrite(record))
            refuseResolution("This calendar is no longer writable. The local copy has been retained.");
        const Json &conflict = field(record, "conflict");
        Json draft;
        if (field(record, "type") == "EVENT") {
            const Json &merged = field(conflict, "merged");
            // A conflict that names "event", or has no merged object, takes the local copy entire.
            // With fields of just "title" and a merged object, the merged one becomes the draft.
            const bool whole = fieldsContain(conflict, "event") || !merged.is_object();
            const Json &source = whole ? field(conflict, "local") : merged;
            draft = normalizeEvent_(eventInput_(source.is_object() ? source : Json::object()), json::fromStd(id));
        } else {
            // A calendar's draft starts from the server's values and takes only the conflicting
            // ones from the local side. With fields "name" and "exists", only the name is copied
            // over.
            const Json *server = mapField(record, "server");
            draft = calendarInput_(server ? *server : Json::object());
            if (const Json &fields = field(conflict, "fields"); fields.is_array())
                for (const Json &name : fields)
                    if (name.is_string() && name != "exists")
                        draft[name.get<std::string>()] = field(field(conflict, "local"), name.get<std::string>());
        }
        record["draft"] = std::move(draft);
    } else {
        // Taking the server's side also ends the workflow the record belongs to. That can change
        // other records, so the record is looked up afresh after each such step.
        if (const std::optional<std::string> workflow = account_json::text(record_(copy, id), "_workflowId"))
            discardCommandFamily_(copy, context, *workflow, false);
        record_(copy, id).erase("_instances");
        dropLinkedRecord(copy, id, "_future", "futureEventId", {"_future"});
        // The two companion keys go only together with a _move map; without one, nothing is erased
        // here.
        dropLinkedRecord(copy, id, "_move", "destinationEventId", {"_move", "_moveScope", "_moveOccurrenceKey"});
        Json &record = record_(copy, id);
        record.erase("draft");
        record.erase("deleted");
    }
    Json &record = record_(copy, id);
    record.erase("conflict");
    record.erase("blocked");
    record["revision"] = account_json::revisionAfter(revision);
}

// Everything is checked and computed before the first write to the record, so the references into
// it stay valid until then.
void AccountCalendarSyncEngine::resolveConflictFieldsIn_(AccountWorkingCopy &copy, const std::string &id,
                                                         const CalendarConflictChoices &choices, qint64 revision,
                                                         qint64 serverVersion)
{
    const Json &record = record_(copy, id);
    const Json *server = mapField(record, "server");
    // The record's own serverVersion wins over the one in its server copy: 12 beside 11 gives 12.
    // If neither is present, or the chosen one is no integer, the version is 0.
    qint64 version = 0;
    if (const Json *stored = present(record, "serverVersion"))
        version = json::asInt(*stored).value_or(0);
    else if (server)
        version = json::optInt(*server, "version").value_or(0);
    requireCurrentConflict(record, revision);
    const Json &conflict = field(record, "conflict");
    const Json *conflictVersion = present(conflict, "serverVersion");
    // A conflict that carries its own version must match too: with the caller and the record at 12
    // but the conflict at 11, the choice is refused.
    if (version != serverVersion || (conflictVersion && json::asInt(*conflictVersion) != serverVersion))
        refuseResolution("Conflict changed. Review the latest versions.");
    if (!CalendarConflictFields::isFieldConflict(record))
        refuseResolution("This conflict requires an operation choice.");

    // A set, so a field listed twice counts once when compared with the number of choices.
    QSet<QString> names;
    for (const Json &name : field(conflict, "fields"))
        if (name.is_string())
            names.insert(json::fromStd(name.get<std::string>()));
    // Together with the equal count this demands exactly the conflicting fields. For a and b,
    // choosing a, b and c fails on the count, and choosing a and c fails here.
    const bool allNamed = std::all_of(names.begin(), names.end(), [&](const QString &n) { return choices.contains(n); });
    if (names.size() != choices.size() || !allNamed)
        refuseResolution("Choose local or cloud for every conflicting field.");
    requireNoOutboxEntry(copy, id);

    const bool event = field(record, "type") == "EVENT";
    const auto side = [&conflict](const char *key) {
        const Json &value = field(conflict, key);
        return value.is_object() ? value : Json::object();
    };
    // An event is merged anew from its three sides; the merged copy stored in the conflict is not
    // passed in. The user's choices are then applied over the result.
    Json merged;
    if (event)
        mergeEvent_(side("base"), side("local"), side("server"), merged);
    else
        merged = CalendarConflictFields::calendarPreview(conflict);
    const Json resolved = CalendarConflictFields::resolve(record, choices, merged);
    const Json serverMap = server ? *server : Json::object();
    Json input = event ? normalizeEvent_(eventInput_(resolved), json::fromStd(id)) : calendarInput_(resolved);
    const Json serverInput = event ? eventInput_(serverMap) : calendarInput_(serverMap);
    // When the choices add up to the server's state, no draft is needed and the role is not asked,
    // so a user who lost write access can still accept the server's side.
    const bool changed = !account_json::equal(input, serverInput);
    if (changed && !mayWrite(record))
        refuseResolution("This object is no longer writable. The conflict has been retained.");

    Json &stored = record_(copy, id);
    if (changed)
        stored["draft"] = std::move(input);
    else
        stored.erase("draft");
    stored.erase("_instances");
    stored.erase("conflict");
    stored.erase("blocked");
    stored["revision"] = account_json::revisionAfter(revision);
}

Task<> AccountCalendarSyncEngine::resolveConflict(QString recordId, qint64 revision, bool keepLocal)
{
    // The mutation may wait for its turn and run on a worker thread, so it owns copies of all it
    // needs, the language included.
    auto committing = commit_(
        [language = requestLanguage, id = recordId.toStdString(), revision,
         keepLocal](Json &document, const CalendarCommitContext &context) {
            AccountWorkingCopy copy(document, language);
            resolveConflictIn_(copy, context, id, revision, keepLocal);
        },
        {.localMutation = true});
    co_await std::move(committing);
}

Task<> AccountCalendarSyncEngine::resolveConflictFields(QString recordId, CalendarConflictChoices choices,
                                                        qint64 revision, qint64 serverVersion)
{
    auto committing = commit_(
        [language = requestLanguage, id = recordId.toStdString(), choices = std::move(choices), revision,
         serverVersion](Json &document, const CalendarCommitContext &) {
            AccountWorkingCopy copy(document, language);
            resolveConflictFieldsIn_(copy, id, choices, revision, serverVersion);
        },
        {.localMutation = true});
    // A refusal surfaces here, as does a change of account while the commit was waiting.
    co_await std::move(committing);
}
