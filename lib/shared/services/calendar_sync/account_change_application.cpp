#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/calendar_sync/account_working_copy.h"

#include <algorithm>
#include <limits>

// ---- the working copy

AccountWorkingCopy::AccountWorkingCopy(Json &document, QString language)
    : document_(document), language_(std::move(language))
{
}

Json &AccountWorkingCopy::records()
{
    // Looked up each time: a new top-level key may move the document's own entries.
    Json &records = document_["records"];
    if (!records.is_object())
        records = Json::object();
    return records;
}

void AccountWorkingCopy::index_()
{
    positions_.clear();
    const auto &entries = records().get_ref<const Json::object_t &>();
    positions_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        positions_.emplace((entries.begin() + std::ptrdiff_t(i))->first, i);
    indexed_ = true;
}

std::optional<std::size_t> AccountWorkingCopy::position_(std::string_view id)
{
    const auto &entries = records().get_ref<const Json::object_t &>();
    // A commit that looks up a few records scans for them: indexing every key
    // costs more than a scan until many are looked up.
    if (!indexed_ && scans_ < kScansBeforeIndex) {
        ++scans_;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if ((entries.begin() + std::ptrdiff_t(i))->first == id)
                return i;
        return std::nullopt;
    }
    if (!indexed_ || positions_.size() != entries.size())
        index_();
    auto found = positions_.find(std::string(id));
    // A change of the map behind the index's back shows as a wrong entry: read it again.
    if (found != positions_.end() && (found->second >= entries.size() || (entries.begin() + std::ptrdiff_t(found->second))->first != id)) {
        index_();
        found = positions_.find(std::string(id));
    }
    if (found == positions_.end())
        return std::nullopt;
    return found->second;
}

Json *AccountWorkingCopy::record(std::string_view id)
{
    const std::optional<std::size_t> at = position_(id);
    if (!at)
        return nullptr;
    return &(records().get_ref<Json::object_t &>().begin() + std::ptrdiff_t(*at))->second;
}

Json &AccountWorkingCopy::addRecord(const std::string &id, Json record)
{
    if (Json *existing = this->record(id)) {
        *existing = std::move(record);
        return *existing;
    }
    // The map's own growth would copy every record (its entries' keys are
    // const, so they are not moved): grow it here, moving the records.
    account_json::growByMoving(records(), 16);
    auto &entries = records().get_ref<Json::object_t &>();
    entries.emplace_back(id, std::move(record));
    positions_[id] = entries.size() - 1;
    return entries.back().second;
}

void AccountWorkingCopy::removeRecord(std::string_view id)
{
    const std::optional<std::size_t> at = position_(id);
    if (!at)
        return;
    auto &entries = records().get_ref<Json::object_t &>();
    entries.erase(entries.begin() + std::ptrdiff_t(*at));
    indexed_ = false;
}

bool AccountWorkingCopy::outboxTargets(std::string_view id) const
{
    const Json *outbox = json::find(document_, "outbox");
    if (!outbox || !outbox->is_object())
        return false;
    for (const Json &entry : *outbox)
        if (const Json *target = json::find(entry, "entityId"); target && target->is_string() &&
                                                                  target->get_ref<const std::string &>() == id)
            return true;
    return false;
}

QString AccountWorkingCopy::userId() const
{
    return AccountSnapshotReader::textOrInteger(json::find(document_, "userId")).value_or(QString());
}

// ---- applying one change

namespace {

using account_json::equal;

CalendarSyncFailure malformedChange()
{
    return CalendarSyncFailure(QStringLiteral("The calendar server returned an invalid response."));
}

// An int field of the service's change or snapshot: none when absent or null;
// any other value than an integer within int64 makes the reply malformed.
std::optional<qint64> wireInt(const Json &map, std::string_view key)
{
    const Json *value = json::find(map, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number_integer())
        if (const std::optional<qint64> v = json::asInt(*value))
            return v;
    throw malformedChange();
}

// An int the document itself keeps; anything else reads as none.
std::optional<qint64> keptInt(const Json *map, std::string_view key)
{
    const Json *value = map ? json::find(*map, key) : nullptr;
    return value && value->is_number_integer() ? json::asInt(*value) : std::nullopt;
}

std::optional<std::string> keptText(const Json *map, std::string_view key)
{
    const Json *value = map ? json::find(*map, key) : nullptr;
    return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

const Json *mapMember(const Json *map, std::string_view key)
{
    const Json *value = map ? json::find(*map, key) : nullptr;
    return value && value->is_object() ? value : nullptr;
}

bool presentMember(const Json &map, std::string_view key)
{
    const Json *value = json::find(map, key);
    return value && !value->is_null();
}

const Json &changeMember(const Json &map, std::string_view key)
{
    static const Json none;
    const Json *found = json::find(map, key);
    return found ? *found : none;
}

// The stored revision plus one; a revision at the top of the range stays there.
qint64 nextRevision(const Json &record)
{
    const qint64 revision = keptInt(&record, "revision").value_or(0);
    return revision == std::numeric_limits<qint64>::max() ? revision : revision + 1;
}

// The base of a rebase: the conflict's base, else the record's server copy, else an empty map.
Json rebaseBaseOf(const Json &record)
{
    const Json *base = mapMember(mapMember(&record, "conflict"), "base");
    if (!base)
        base = mapMember(&record, "server");
    return base ? *base : Json::object();
}

// A conflict's "fields": the clashing paths, else the whole object.
Json conflictFieldsOf(const QStringList &conflicts)
{
    Json fields = Json::array();
    for (const QString &field : conflicts)
        fields.push_back(field.toStdString());
    if (fields.empty())
        fields.push_back("exists");
    return fields;
}

} // namespace

// The local side of a calendar against a current server copy: merged field by
// field into the draft, or a conflict that keeps the draft.
void AccountCalendarSyncEngine::rebaseCalendar_(Json &record, const Json &incoming)
{
    const Json base = rebaseBaseOf(record);
    const Json *draft = mapMember(&record, "draft");
    const Json local = draft ? *draft : calendarInput_(base);
    Json merged = local;
    QStringList conflicts;
    for (const char *field : {"name", "color", "sortOrder"}) {
        const Json &l = changeMember(local, field), &b = changeMember(base, field), &i = changeMember(incoming, field);
        if (equal(l, b))
            merged[field] = i;
        else if (!equal(i, b) && !equal(l, i))
            conflicts << QLatin1String(field);
    }
    const Json incomingInput = calendarInput_(incoming);
    const bool deleteClash = changeMember(record, "deleted") == true &&
                             !equal(calendarInput_(base), incomingInput);
    if (!conflicts.isEmpty() || deleteClash) {
        record["conflict"] = {{"fields", conflictFieldsOf(conflicts)},
                              {"local", calendarInput_(local)},
                              {"server", incoming},
                              {"serverVersion", changeMember(incoming, "version")},
                              {"base", base}};
        return;
    }
    if (equal(merged, incomingInput))
        record.erase("draft");
    else
        record["draft"] = std::move(merged);
    record.erase("conflict");
}

// The local side of an event against a current server copy: the three-way
// merge, checked by the schema, becomes the draft, or a conflict keeps the draft.
void AccountCalendarSyncEngine::rebaseEvent_(Json &record, const Json &incoming, const std::string &id)
{
    const Json base = rebaseBaseOf(record);
    const Json *draft = mapMember(&record, "draft");
    const Json local = draft ? *draft : eventInput_(base);
    Json merged;
    QStringList conflicts = mergeEvent_(base, local, incoming, merged);
    const Json incomingInput = eventInput_(incoming);
    const bool deleteClash = changeMember(record, "deleted") == true &&
                             !equal(eventInput_(base), incomingInput);
    try {
        normalizeEvent_(merged, json::fromStd(id));
    } catch (const CalendarSyncFailure &) {
        if (!conflicts.contains(QStringLiteral("event")))
            conflicts << QStringLiteral("event");
    }
    if (!conflicts.isEmpty() || deleteClash) {
        record["conflict"] = {{"fields", conflictFieldsOf(conflicts)},
                              {"local", eventInput_(local)},
                              {"merged", merged},
                              {"server", incoming},
                              {"serverVersion", changeMember(incoming, "version")},
                              {"base", base}};
        return;
    }
    const bool keepsDraft = !equal(merged, incomingInput);
    if (presentMember(record, "_instances")) {
        if (!keepsDraft) {
            record.erase("_instances");
        } else {
            // Pending single-occurrence edits follow the series to its merged start.
            Json pending = local;
            Json values = Json::array();
            if (const Json &instances = record["_instances"]; instances.is_object())
                for (const Json &exception : instances)
                    values.push_back(exception);
            pending["exceptions"] = std::move(values);
            Json rekeyed = Json::object();
            const Json &mergedExceptions = changeMember(merged, "exceptions");
            for (const Json &aligned : alignExceptionTimes_(pending, merged)) {
                const Json &key = changeMember(aligned, "occurrenceKey");
                if (!key.is_string() || !mergedExceptions.is_array())
                    continue;
                const auto match = std::find_if(mergedExceptions.begin(), mergedExceptions.end(),
                                                [&](const Json &e) { return changeMember(e, "occurrenceKey") == key; });
                if (match != mergedExceptions.end())
                    rekeyed[key.get<std::string>()] = *match;
            }
            if (rekeyed.empty())
                record.erase("_instances");
            else
                record["_instances"] = std::move(rekeyed);
        }
    }
    if (keepsDraft)
        record["draft"] = std::move(merged);
    else
        record.erase("draft");
    record.erase("conflict");
}

// UI-thread or worker cost: one index of the records per working copy, then
// per change a few look-ups in small maps, one deep compare and one copy of
// the snapshot; a rebase adds the merge and a validation of one event.
bool AccountCalendarSyncEngine::applyChange_(AccountWorkingCopy &copy, const Json &change)
{
    if (!change.is_object())
        throw malformedChange();
    const Json &kind = changeMember(change, "changeKind");
    if (kind == "CONTAINER_INVALIDATED")
        return false;
    const Json &entityId = changeMember(change, "entityId");
    const Json &entityType = changeMember(change, "entityType");
    const Json &snapshotField = changeMember(change, "snapshot");
    if (!entityId.is_string() || !entityType.is_string() || !(snapshotField.is_null() || snapshotField.is_object()))
        throw malformedChange();
    const std::optional<qint64> changeAccess = wireInt(change, "accessSeq");
    const std::optional<qint64> changeVersion = wireInt(change, "version");
    const Json *snapshot = snapshotField.is_object() ? &snapshotField : nullptr;
    const std::optional<qint64> snapshotAccess = snapshot ? wireInt(*snapshot, "accessSeq") : std::nullopt;
    const std::optional<qint64> snapshotVersion = snapshot ? wireInt(*snapshot, "version") : std::nullopt;

    const std::string &id = entityId.get_ref<const std::string &>();
    const std::string &type = entityType.get_ref<const std::string &>();
    Json *record = copy.record(id);
    const std::optional<std::string> reason = keptText(&change, "reason");
    const bool revoked = reason == "ACCESS_REVOKED" || reason == "PERMISSION_REVOKED" ||
                         (snapshot && changeMember(*snapshot, "effectiveRole") == "NONE" &&
                          changeMember(*snapshot, "partial") != true);

    const Json *server = mapMember(record, "server");
    const qint64 currentAccess = keptInt(record, "accessSeq").value_or(keptInt(server, "accessSeq").value_or(0));
    const qint64 currentVersion =
        keptInt(record, "serverVersion").value_or(keptInt(server, "version").value_or(0));
    const qint64 incomingAccess = snapshotAccess.value_or(changeAccess.value_or(currentAccess));
    const qint64 incomingVersion = snapshotVersion.value_or(changeVersion.value_or(currentVersion));
    const std::optional<std::string> incomingRole =
        revoked ? std::optional<std::string>("NONE") : keptText(snapshot, "effectiveRole");
    std::optional<std::string> currentRole = keptText(record, "effectiveRole");
    if (!currentRole)
        currentRole = keptText(server, "effectiveRole");
    if (!currentRole && record && presentMember(*record, "revocationReason"))
        currentRole = "NONE";
    const bool upsert = kind == "UPSERT" && snapshot;

    bool stale = incomingAccess < currentAccess;
    if (!stale && upsert && !revoked && incomingAccess == currentAccess && incomingRole && currentRole &&
        *incomingRole != *currentRole)
        stale = true; // a role changes only with a higher access sequence
    if (!stale && upsert && !revoked && incomingVersion < currentVersion) {
        if (!record)
            return false;
        // An older version still brings the current access and role.
        (*record)["accessSeq"] = incomingAccess;
        if (incomingRole)
            (*record)["effectiveRole"] = *incomingRole;
        if (auto kept = record->find("server"); kept != record->end() && kept->is_object()) {
            (*kept)["accessSeq"] = incomingAccess;
            if (incomingRole)
                (*kept)["effectiveRole"] = *incomingRole;
        }
        stale = true;
    }
    if (stale) {
        // Local work that reached a revoked record after its revocation is recovered too.
        if (record && presentMember(*record, "revocationReason"))
            recoverRevoked_(copy, id);
        return false;
    }

    if (!record)
        record = &copy.addRecord(id, {{"id", id}, {"type", type}, {"revision", 0}});
    (*record)["accessSeq"] = incomingAccess;
    (*record)["serverVersion"] = std::max(currentVersion, incomingVersion);
    if (incomingRole)
        (*record)["effectiveRole"] = *incomingRole;

    if (revoked) {
        if (!presentMember(*record, "ownerUserId")) {
            const Json *owner = mapMember(mapMember(record, "server"), "owner");
            (*record)["ownerUserId"] = owner ? changeMember(*owner, "userId") : Json();
        }
        if (type == "CALENDAR" && !presentMember(*record, "revocationReason")) {
            Json &invalidations = copy.document()["invalidations"];
            if (!invalidations.is_array())
                invalidations = Json::array();
            invalidations.push_back({{"calendarId", id}, {"changeSeq", 0}});
            // A new key of the document may have copied the records elsewhere.
            record = copy.record(id);
        }
        (*record)["revocationReason"] = reason.value_or("ACCESS_REVOKED");
        recoverRevoked_(copy, id);
        // The recovery may have added records (or removed this one).
        record = copy.record(id);
    }

    if (!upsert || revoked) {
        if (!record)
            return true;
        if (presentMember(*record, "draft") || changeMember(*record, "deleted") == true)
            (*record)["conflict"] = {{"fields", Json::array({"exists"})},
                                     {"server", snapshot ? *snapshot : Json()},
                                     {"local", changeMember(*record, "draft")},
                                     {"serverVersion", changeMember(change, "version")},
                                     {"reason", changeMember(change, "reason")}};
        (*record)["removed"] = true;
        (*record)["server"] = snapshot ? *snapshot : Json();
        (*record)["revision"] = nextRevision(*record);
        return true;
    }

    Json incoming = *snapshot;
    if (const Json *kept = json::find(*record, "server");
        kept && equal(*kept, incoming) && changeMember(*record, "removed") != true)
        return true;
    // The to-do marks of a newer to-do revision stay.
    if (const Json *keptTodo = mapMember(mapMember(record, "server"), "todo")) {
        const qint64 keptRevision = keptInt(keptTodo, "revision").value_or(0);
        const qint64 incomingRevision = keptInt(mapMember(&incoming, "todo"), "revision").value_or(0);
        if (keptRevision > incomingRevision)
            incoming["todo"] = *keptTodo;
    }
    const bool inFlight = copy.outboxTargets(id);
    const bool local = mapMember(record, "draft") || changeMember(*record, "deleted") == true ||
                       presentMember(*record, "conflict");
    if (!inFlight && local) {
        if (type == "CALENDAR")
            rebaseCalendar_(*record, incoming);
        else if (type == "EVENT")
            rebaseEvent_(*record, incoming, id);
    }
    const bool deleted = changeMember(incoming, "status") == "DELETED";
    // Local work left over a deletion could never be sent, nor would it show
    // as a conflict. A draft, move or split asks whether the event should
    // exist, as a removal does; a plain local deletion agrees and is done.
    if (deleted && !inFlight && !presentMember(*record, "conflict") && !presentMember(*record, "_deferredTail")) {
        if (presentMember(*record, "draft") || presentMember(*record, "_move") || presentMember(*record, "_future"))
            (*record)["conflict"] = {{"fields", Json::array({"exists"})},
                                     {"server", incoming},
                                     {"local", changeMember(*record, "draft")},
                                     {"serverVersion", changeMember(change, "version")},
                                     {"reason", changeMember(change, "reason")}};
        else
            record->erase("deleted");
    }
    (*record)["server"] = std::move(incoming);
    record->erase("revocationReason");
    (*record)["removed"] = deleted;
    (*record)["revision"] = nextRevision(*record);
    return true;
}
