/*
 * Rescues local edits on a record that belongs to another user. recoverRevoked_ settles who owns
 * the record, copies its draft into a new record under a new id, then strips the local marks from
 * the original. A copy that is not a calendar lands in a calendar the user owns, found among the
 * records or created, with its inner ids renewed. An original without any trace of a server copy
 * is finally removed, after its to-do intents were pointed at the copy.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/calendar_sync/account_working_copy.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/uuid.h"

#include <map>

namespace {

const Json *recoveryMap(const Json *map, std::string_view key)
{
    const Json *value = map ? json::find(*map, key) : nullptr;
    return value && value->is_object() ? value : nullptr;
}

// The owner a record names: its server copy's owner, else the one kept at revocation.
std::optional<QString> ownerOf(const Json *record)
{
    if (!record)
        return std::nullopt;
    if (const Json *owner = recoveryMap(recoveryMap(record, "server"), "owner"))
        if (std::optional<QString> id = AccountSnapshotReader::textOrInteger(json::find(*owner, "userId")))
            return id;
    return AccountSnapshotReader::textOrInteger(json::find(*record, "ownerUserId"));
}

// A calendar the user may put a copy into: live, and the user's own, not partial.
bool ownedLiveCalendar(const Json &record)
{
    if (json::optString(record, "type") != QLatin1String("CALENDAR") || json::optBool(record, "removed") == true ||
        json::optBool(record, "deleted") == true)
        return false;
    const Json *server = recoveryMap(&record, "server");
    // A role that effectiveRole leaves open counts as OWNER, so the role rules a calendar out only
    // when it is known to be another one.
    const QString role = AccountSnapshotReader::effectiveRole(server).value_or(QStringLiteral("OWNER"));
    return role == QLatin1String("OWNER") && !(server && json::optBool(*server, "partial") == true);
}

// The draft of the copy: every reminder, exception and attachment id renewed
// (one old id, one new id), occurrence keys moved to the copy, and each
// attachment bound to the file it came from.
Json renewRecoveredIds(const Json &value, const std::string &recordId, const std::string &copyId,
                       std::map<std::string, std::string> &renewed)
{
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &element : value)
            out.push_back(renewRecoveredIds(element, recordId, copyId, renewed));
        return out;
    }
    if (!value.is_object())
        return value;
    Json out = Json::object();
    const std::string keyPrefix = recordId + '/';
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string &key = it.key();
        const Json &v = it.value();
        if ((key == "reminderId" || key == "exceptionId" || key == "attachmentId") && v.is_string()) {
            // try_emplace adds an empty entry only for an id not met before, so an id that occurs
            // twice, say r1 in the event and in an exception, gets one UUID in both places and the
            // links between them hold.
            auto [entry, added] = renewed.try_emplace(v.get<std::string>());
            if (added)
                entry->second = uuid::newV4().toStdString();
            out[key] = entry->second;
        } else if (key == "occurrenceKey" && v.is_string() && v.get_ref<const std::string &>().starts_with(keyPrefix)) {
            const std::string &text = v.get_ref<const std::string &>();
            // With record A and copy B, the key A/x becomes B/x. Keys with another prefix are
            // copied unchanged by the branch below.
            out[key] = copyId + '/' + text.substr(text.find('/') + 1);
        } else {
            out[key] = renewRecoveredIds(v, recordId, copyId, renewed);
        }
    }
    // The old id is read from value, since out already holds the new one. A source that is already
    // named is kept, so a copy of a copy still points at the first file.
    if (const Json *attachment = json::find(value, "attachmentId"); attachment && attachment->is_string()) {
        const Json *inherited = json::find(value, "inheritedFromAttachmentId");
        out["inheritedFromAttachmentId"] = inherited && !inherited->is_null() ? *inherited : *attachment;
    }
    return out;
}

const char *const kServiceOnlyFields[] = {"eventId", "owner",   "effectiveRole", "grants",    "grantsVisible", "version",
                                          "accessSeq", "status", "todo",          "createdAt", "updatedAt"};

} // namespace

void AccountCalendarSyncEngine::recoverRevoked_(AccountWorkingCopy &copy, const std::string &recordId)
{
    Json *record = copy.record(recordId);
    if (!record)
        return;
    static const Json empty = Json::object();
    const Json *draftMap = recoveryMap(record, "draft");
    const Json *content = draftMap ? draftMap : recoveryMap(record, "server");
    if (!content)
        content = &empty;
    const Json *host = nullptr;
    if (const std::optional<QString> calendarId = json::optString(*content, "calendarId"))
        host = copy.record(calendarId->toStdString());

    std::optional<QString> owner = ownerOf(record);
    if (!owner)
        owner = ownerOf(host);
    // With no known owner, with the user as owner, or with the outbox still targeting the record,
    // nothing is changed.
    if (!owner || *owner == copy.userId() || copy.outboxTargets(recordId))
        return;

    // Read before the marks are erased below, because the removal at the end still depends on it.
    const bool deletedLocally = json::optBool(*record, "deleted") == true;
    const std::string type = json::optString(*record, "type").value_or(QString()).toStdString();
    if (!deletedLocally && draftMap) {
        const std::string copyId = uuid::newV4().toStdString();
        // A copy by value, as draftMap points into the records that addRecord changes before the
        // draft is used.
        const Json draft = *draftMap;
        Json copied;
        if (type == "CALENDAR") {
            copied = calendarInput_(draft);
        } else {
            std::optional<std::string> target;
            for (auto it = copy.records().begin(); it != copy.records().end() && !target; ++it)
                if (ownedLiveCalendar(it.value()))
                    target = it.key();
            if (!target) {
                target = uuid::newV4().toStdString();
                const QString name = LocalizedMessages::text(copy.language(), QStringLiteral("core.sync.recovered_events"));
                const qint64 sortOrder = qint64(copy.records().size());
                copy.addRecord(*target, {{"id", *target},
                                         {"type", "CALENDAR"},
                                         {"revision", 1},
                                         {"draft", {{"name", name.toStdString()}, {"color", "#FF8A34"}, {"sortOrder", sortOrder}}}});
            }
            std::map<std::string, std::string> renewed;
            copied = renewRecoveredIds(draft, recordId, copyId, renewed);
            if (copied.is_object()) {
                copied["calendarId"] = *target;
                for (const char *field : kServiceOnlyFields)
                    copied.erase(field);
            }
        }
        copy.addRecord(copyId, {{"id", copyId}, {"type", type}, {"draft", std::move(copied)}, {"revision", 1}});
        // Looked up again, since adding records may have moved the one this pointer named.
        record = copy.record(recordId);
        (*record)["recoveryCopyId"] = copyId;
    }
    for (const char *field : {"draft", "deleted", "conflict", "blocked"})
        record->erase(field);

    if (const Json *server = json::find(*record, "server"); server && !server->is_null())
        return;
    // A nonzero version also counts as known to the service, so the record stays even without a
    // server copy.
    if (json::optInt(*record, "serverVersion").value_or(0) != 0)
        return;
    const std::optional<QString> recoveryCopy = json::optString(*record, "recoveryCopyId");
    // The id may also stem from an earlier run, as it stays on the record. With neither a copy nor
    // a local delete the record is kept.
    if (!recoveryCopy && !deletedLocally)
        return;

    // The record never reached the service: its to-do intents go to the copy, and it goes.
    Json &document = copy.document();
    if (Json *intents = document.contains("todoIntents") ? &document["todoIntents"] : nullptr;
        intents && intents->is_object()) {
        Json kept = Json::object(), moved = Json::object();
        for (auto it = intents->begin(); it != intents->end(); ++it) {
            const Json &intent = it.value();
            if (json::optString(intent, "eventId") != json::fromStd(recordId)) {
                kept[it.key()] = intent;
                continue;
            }
            // A locally deleted record without a copy leaves its intents no target, so they are
            // dropped.
            if (!recoveryCopy)
                continue;
            Json renamed = intent;
            renamed["eventId"] = recoveryCopy->toStdString();
            const QString date = AccountSnapshotReader::textOrInteger(json::find(intent, "date")).value_or(QString());
            // The key is rebuilt from copy and date: copy B and date 2024-05-01 give B:2024-05-01,
            // and an intent without a date gives B: alone.
            moved[(*recoveryCopy + QLatin1Char(':') + date).toStdString()] = std::move(renamed);
        }
        // Merged last, so a moved intent replaces a kept one under the same key.
        for (auto it = moved.begin(); it != moved.end(); ++it)
            kept[it.key()] = std::move(it.value());
        *intents = std::move(kept);
    }
    copy.removeRecord(recordId);
}
