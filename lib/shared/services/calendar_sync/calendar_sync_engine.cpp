/*
 * Holds what the sync engines share: read-only views worked out from a JSON document, and default
 * answers for an engine without an account. The instance readers fetch the current document
 * through `readSnapshot` and pass it to static functions, which keep no state and can be run on
 * any document. Calendars are built first, since the event snapshots need their visibility and the
 * default calendar needs their order and ownership. Event roles are resolved by following links
 * between records through a lookup the caller supplies. The detached engine serves an empty
 * document and refuses edits.
 */
#include "shared/services/calendar_sync/calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/utils/json.h"

#include <algorithm>
#include <set>

namespace {

using Reader = AccountSnapshotReader;

// The role of a "server" map; empty when it names none.
QString roleOf(const Json *server) { return Reader::effectiveRole(server).value_or(QString()); }

// Being noreturn, it never reaches the `co_return` that follows each call. That statement is still
// needed: it makes the function a coroutine, so the failure is delivered through the task and not
// thrown at the call.
[[noreturn]] void refuse() { throw CalendarSyncFailure(QStringLiteral("Sign in to change account calendars.")); }

} // namespace

// Copies the whole document, unlike the readers below, which work on a reference to it.
Json CalendarSyncEngine::rawSnapshot() const { return *readSnapshot(); }

Task<> CalendarSyncEngine::setVisibility(QStringList, bool)
{
    refuse();
    co_return;
}

// Completes without doing anything, so callers can await it without an account, where
// `setVisibility` fails.
Task<> CalendarSyncEngine::synchronize() { co_return; }

QList<CalendarAccountCalendar> CalendarSyncEngine::calendars() const { return calendarsOf(*readSnapshot()); }

std::optional<QString> CalendarSyncEngine::defaultCalendarId() const { return defaultCalendarIdOf(*readSnapshot()); }

QString CalendarSyncEngine::effectiveEventRole(const QString &eventId, const Json &document) const
{
    return effectiveEventRoleOf(eventId, document);
}

const Json *CalendarSyncEngine::recordInput(const Json &record) { return Reader::input(record); }

// Turns hex text into an opaque ARGB value: "#FF8A34" gives 0xFFFF8A34. Short forms are not
// expanded, so "#FFF" gives 0xFF000FFF.
qint64 CalendarSyncEngine::calendarColorOf(const std::optional<QString> &text)
{
    constexpr qint64 fallback = 0xFFFF8A34;
    QString digits = text.value_or(QStringLiteral("#FF8A34"));
    // The first "#" goes, wherever it stands.
    if (const qsizetype hash = digits.indexOf(QLatin1Char('#')); hash >= 0)
        digits.remove(hash, 1);
    // Sixteen hex digits are the most that fit in 64 bits.
    if (digits.isEmpty() || digits.size() > 16)
        return fallback;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    // A sign is refused explicitly, as the number parser may accept one that has no place in a
    // color.
    if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return fallback;
    // Only the low 24 bits count and alpha is forced to full, so "#80112233" becomes 0xFF112233.
    return qint64((value & 0xFFFFFFu) | 0xFF000000u);
}

QList<CalendarAccountCalendar> CalendarSyncEngine::calendarsOf(const Json &document)
{
    // Each calendar is paired with its sort key, so the key is worked out once and not on every
    // comparison.
    QList<std::pair<qint64, CalendarAccountCalendar>> found;
    const Json *records = Reader(document).records();
    if (!records)
        return {};
    QSet<QString> hidden;
    if (const Json *h = json::find(document, "hidden"); h && h->is_array())
        for (const Json &id : *h)
            if (id.is_string())
                hidden.insert(json::fromStd(id.get<std::string>()));
    // One pass over the records; each calendar's maps are copied once, here.
    for (auto it = records->begin(); it != records->end(); ++it) {
        const Json &record = it.value();
        if (!Reader::isLive(&record) || json::optString(record, "type") != QLatin1String("CALENDAR"))
            continue;
        static const Json empty = Json::object();
        const Json *inputPtr = Reader::input(record);
        const Json &input = inputPtr ? *inputPtr : empty;
        // A "server" value that is not a map is treated as absent, so the role, `partial` and
        // `serverMap` below all see the same thing.
        const Json *server = json::find(record, "server");
        if (server && !server->is_object())
            server = nullptr;
        CalendarAccountCalendar c;
        // The key in the records map stands in when the record has no "id" text of its own.
        // `hidden` is matched against the resulting id.
        c.id = json::optString(record, "id").value_or(json::fromStd(it.key()));
        c.name = json::optString(input, "name").value_or(QString());
        c.color = calendarColorOf(json::optString(input, "color"));
        c.visible = !hidden.contains(c.id);
        c.partial = server && json::optBool(*server, "partial") == true;
        const QString role = roleOf(server);
        // A calendar whose server map names no role, or that has no server map, counts as the
        // user's own.
        c.role = role.isEmpty() ? QStringLiteral("OWNER") : role;
        const Json *draft = json::find(record, "draft");
        // A null draft means no draft. A delete that still waits also counts as pending.
        c.pending = (draft && !draft->is_null()) || json::optBool(record, "deleted") == true;
        c.revision = json::optInt(record, "revision").value_or(1);
        if (inputPtr)
            c.inputMap = shared_json::share(*inputPtr);
        if (server)
            c.serverMap = shared_json::share(*server);
        found.append({account_json::calendarSortOrder(input), c});
    }
    // Stable, so calendars with equal sort keys keep the order of the records and do not swap
    // places between calls.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<CalendarAccountCalendar> out;
    out.reserve(found.size());
    for (const auto &entry : found)
        out.append(entry.second);
    return out;
}

// Returns a fresh copy, or an empty map when the record had none, so callers need no null check.
// Code that only reads can use the shared `inputMap` without copying.
Json CalendarAccountCalendar::input() const { return inputMap ? *inputMap : Json::object(); }

Json CalendarAccountCalendar::server() const { return serverMap ? *serverMap : Json::object(); }

Json CalendarSyncEngine::conflicts() const { return conflictsOf(*readSnapshot()); }

Json CalendarSyncEngine::eventSnapshots() const { return eventSnapshotsOf(*readSnapshot(), calendars(), userId()); }

bool CalendarSyncEngine::guestImportPending() const
{
    const Json *migration = json::find(*readSnapshot(), "guestMigration");
    // An absent or null entry means there is nothing to import. Any other value counts as pending
    // until it is a map whose "completed" is true.
    return migration && !migration->is_null() &&
           !(migration->is_object() && json::optBool(*migration, "completed") == true);
}

Task<Json> CalendarSyncEngine::request(QString, RequestOptions)
{
    throw CalendarSyncFailure::signInRequired();
    co_return Json();
}

// Not a coroutine, so this throws at the call itself, unlike `request`. The account engine has its
// own version that builds the document.
Json CalendarSyncEngine::getSyncDiagnostics() const { throw CalendarSyncFailure::signInRequired(); }

// Returns whole records of every type. Liveness is not checked, so a record that the calendar and
// event lists leave out can still appear here.
Json CalendarSyncEngine::conflictsOf(const Json &document)
{
    Json out = Json::array();
    if (const Json *records = Reader(document).records())
        for (const Json &record : *records)
            if (const Json *conflict = json::find(record, "conflict"); conflict && !conflict->is_null())
                out.push_back(record);
    return out;
}

namespace {

// The "updatedAt" of a to-do mark, 0 when absent or not a number.
double markUpdatedAt(const Json &mark)
{
    const Json *at = json::find(mark, "updatedAt");
    return at && at->is_number() ? at->get<double>() : 0;
}

} // namespace

// Builds one map per live event in four steps: server fields, the draft laid over them, to-do
// marks merged with local intents, and last the check that the calendar is visible.
Json CalendarSyncEngine::eventSnapshotsOf(const Json &document, const QList<CalendarAccountCalendar> &calendars,
                                          const std::optional<QString> &userId)
{
    QSet<QString> visible;
    for (const CalendarAccountCalendar &c : calendars)
        if (c.visible)
            visible.insert(c.id);
    const Json *records = Reader(document).records();
    const Json *intents = json::find(document, "todoIntents");
    if (intents && !intents->is_object())
        intents = nullptr;
    Json out = Json::array();
    if (!records)
        return out;
    for (auto it = records->begin(); it != records->end(); ++it) {
        const Json &record = it.value();
        if (!record.is_object() || json::optString(record, "type") != QLatin1String("EVENT") ||
            !Reader::isLive(&record))
            continue;
        const Json *server = json::find(record, "server");
        const Json *draft = json::find(record, "draft");
        Json snapshot = server && server->is_object() ? *server : Json::object();
        if (draft && draft->is_object())
            for (auto field = draft->begin(); field != draft->end(); ++field)
                snapshot[field.key()] = field.value();
        const Json *id = json::find(record, "id");
        snapshot["eventId"] = id ? *id : Json();
        const Json *revision = json::find(record, "revision");
        snapshot["localRevision"] = revision ? *revision : Json();
        snapshot["pending"] = draft != nullptr && !draft->is_null();

        // Marks by date, in the order first seen; a local intent as recent as
        // the server's mark replaces it.
        std::vector<std::pair<std::string, Json>> marks;
        // The pointer it returns leads into the vector and is valid only until the next
        // `emplace_back`, so each caller uses it before adding a mark.
        auto markOf = [&marks](const std::string &date) -> Json * {
            for (auto &entry : marks)
                if (entry.first == date)
                    return &entry.second;
            return nullptr;
        };
        const Json *todo = json::find(snapshot, "todo");
        if (todo && todo->is_object())
            if (const Json *list = json::find(*todo, "marks"); list && list->is_array())
                for (const Json &mark : *list)
                    if (mark.is_object()) {
                        const Json *date = json::find(mark, "date");
                        // Dates are compared by their JSON text, which keeps the string "5" apart
                        // from the number 5. A mark without a date shares the key "null" with one
                        // whose date is null.
                        const std::string key = date ? date->dump() : std::string("null");
                        // When the server repeats a date, the later mark wins but keeps the place
                        // of the first.
                        if (Json *existing = markOf(key))
                            *existing = mark;
                        else
                            marks.emplace_back(key, mark);
                    }
        if (intents && id)
            for (const Json &intent : *intents) {
                const Json *eventId = json::find(intent, "eventId");
                if (!intent.is_object() || !eventId || *eventId != *id)
                    continue;
                const Json *date = json::find(intent, "date");
                const std::string key = date ? date->dump() : std::string("null");
                const Json *at = json::find(intent, "clientUpdatedAt");
                const double clientAt = at && at->is_number() ? at->get<double>() : 0;
                Json *existing = markOf(key);
                // A tie goes to the intent: at 100 it replaces a mark of 100, at 99 it is skipped.
                // An intent without a time counts as 0. Intents for the same date compete by this
                // rule too, since a mark made from one carries its time.
                if (existing && clientAt < markUpdatedAt(*existing))
                    continue;
                const Json *completed = json::find(intent, "completed");
                Json mark = {{"date", date ? *date : Json()},
                             {"completed", completed ? *completed : Json()},
                             {"updatedAt", at ? *at : Json()},
                             {"operatedBy", {{"userId", userId ? Json(userId->toStdString()) : Json()}}},
                             {"pending", true}};
                if (existing)
                    *existing = std::move(mark);
                else
                    marks.emplace_back(key, std::move(mark));
            }
        Json todoOut = todo && todo->is_object() ? *todo : Json::object();
        Json list = Json::array();
        for (auto &entry : marks)
            list.push_back(std::move(entry.second));
        todoOut["marks"] = std::move(list);
        snapshot["todo"] = std::move(todoOut);

        // Read from the merged map, so an event whose draft moves it to another calendar follows
        // the visibility of the new one. Events with no calendar, or one not among the visible,
        // are dropped.
        const Json *calendarId = json::find(snapshot, "calendarId");
        if (calendarId && calendarId->is_string() && visible.contains(json::fromStd(calendarId->get<std::string>())))
            out.push_back(std::move(snapshot));
    }
    return out;
}

// The stored preference counts only while that calendar is still listed and owned. Otherwise the
// first owned calendar in sort order is taken. Visibility plays no part, so a hidden calendar can
// be the default.
std::optional<QString> CalendarSyncEngine::defaultCalendarIdOf(const Json &document)
{
    const QList<CalendarAccountCalendar> all = calendarsOf(document);
    const QString preferred = json::optString(document, "defaultCalendarId").value_or(QString());
    for (const CalendarAccountCalendar &c : all)
        if (c.id == preferred && c.owned())
            return c.id;
    for (const CalendarAccountCalendar &c : all)
        if (c.owned())
            return c.id;
    return std::nullopt;
}

QString CalendarSyncEngine::effectiveEventRoleOf(const QString &eventId, const Json &document)
{
    const Reader reader(document);
    const Json *record = reader.record(eventId);
    if (!record || !record->is_object())
        return QStringLiteral("NONE");
    const Json *records = reader.records();
    return eventRoleOf(*record, [records](const std::string &id) { return json::find(*records, id); });
}

namespace {

// A role text set on a map: none when absent or not text.
std::optional<std::string_view> roleTextOf(const Json *map)
{
    if (!map || !map->is_object())
        return std::nullopt;
    const Json *role = json::find(*map, "effectiveRole");
    if (!role || !role->is_string())
        return std::nullopt;
    // A view into the map's own string, valid only while the document is neither changed nor
    // destroyed.
    return std::string_view(role->get_ref<const std::string &>());
}

// Any revocation reason that is not null is enough, whatever its type. Calendars are tested with
// it as well as events.
bool eventRecordGone(const Json &record)
{
    const Json *reason = json::find(record, "revocationReason");
    return json::optBool(record, "removed") == true || (reason && !reason->is_null());
}

// The role as the record's own text: a push step asks it of every draft, and
// only the caller that keeps it makes a string of it.
std::string_view roleOfEventRecord(const Json &record, const CalendarSyncEngine::RecordLookup &lookup,
                                   std::set<std::string> &visited)
{
    // The first source that answers wins: the record's own role, its server role, the record it
    // was split or moved from, then the calendar named in its draft. Whatever stays unresolved
    // ends as "NONE".
    constexpr std::string_view none = "NONE";
    if (!record.is_object() || eventRecordGone(record))
        return none;
    const Json *server = json::find(record, "server");
    if (std::optional<std::string_view> own = roleTextOf(&record))
        return *own;
    if (std::optional<std::string_view> served = roleTextOf(server))
        return *served;
    // Stops circular links: if A names B as its source and B names A, the second visit to A gives
    // "NONE". Records without an id share the empty key, so a chain ends at the second of them.
    if (!visited.insert(json::optString(record, "id").value_or(QString()).toStdString()).second)
        return none;
    std::optional<QString> sourceId = json::optString(record, "_futureSourceId");
    if (!sourceId)
        sourceId = json::optString(record, "_moveSourceId");
    // A named source settles the matter. If it cannot be found the role is "NONE", with no
    // fallback to the draft's calendar.
    if (sourceId) {
        const Json *source = lookup(sourceId->toStdString());
        return source ? roleOfEventRecord(*source, lookup, visited) : none;
    }
    const Json *draft = json::find(record, "draft");
    const std::optional<QString> calendarId =
        draft && draft->is_object() ? json::optString(*draft, "calendarId") : std::nullopt;
    const Json *calendar = calendarId ? lookup(calendarId->toStdString()) : nullptr;
    if (!calendar || !calendar->is_object() || eventRecordGone(*calendar) || json::optBool(*calendar, "deleted") == true)
        return none;
    const Json *calendarServer = json::find(*calendar, "server");
    if (std::optional<std::string_view> role = roleTextOf(calendar))
        return *role;
    if (std::optional<std::string_view> role = roleTextOf(calendarServer))
        return *role;
    const Json *calendarDraft = json::find(*calendar, "draft");
    // A calendar with a draft and no server map exists only locally, so its events belong to the
    // user. Once it has a server map, a role must be stated there or on the calendar record.
    const bool madeHere = !(calendarServer && calendarServer->is_object()) && calendarDraft && calendarDraft->is_object();
    return madeHere ? std::string_view("OWNER") : none;
}

} // namespace

QString CalendarSyncEngine::eventRoleOf(const Json &record, const RecordLookup &lookup)
{
    std::set<std::string> visited;
    // The role is a view into a record, so the pointers `lookup` returns must stay valid until the
    // text is copied on the next line.
    const std::string_view role = roleOfEventRecord(record, lookup, visited);
    return QString::fromUtf8(role.data(), qsizetype(role.size()));
}

// Compares the view directly and builds no QString, which suits callers that test many records for
// one role.
bool CalendarSyncEngine::eventRoleIs(const Json &record, const RecordLookup &lookup, std::string_view role)
{
    std::set<std::string> visited;
    return roleOfEventRecord(record, lookup, visited) == role;
}

// The document has a null user and an empty records map, so the inherited readers give empty lists
// and no default calendar without a special case.
DetachedCalendarSyncEngine::DetachedCalendarSyncEngine()
    : snapshot_(std::make_shared<const Json>(Json{{"userId", nullptr}, {"records", Json::object()}}))
{
}

// The edits below all fail in the same way and ignore their arguments, so no input is checked
// before the refusal.
Task<QString> DetachedCalendarSyncEngine::saveEvent(std::optional<qint64>, QString, Json)
{
    refuse();
    co_return QString();
}

Task<> DetachedCalendarSyncEngine::saveOccurrence(QString, Json, qint64)
{
    refuse();
    co_return;
}

Task<QString> DetachedCalendarSyncEngine::saveFutureSeries(QString, bool, QStringList, qint64, QString, SharedJson,
                                                           SharedJson, QString, SharedJson)
{
    refuse();
    co_return QString();
}

Task<QString> DetachedCalendarSyncEngine::moveEvent(QString, QString, QString, qint64, Json, std::optional<QString>,
                                                    SharedJson, SharedJson)
{
    refuse();
    co_return QString();
}

Task<> DetachedCalendarSyncEngine::deleteEvent(QString, qint64)
{
    refuse();
    co_return;
}

// Refused like the other edits, before `snapshot_` is touched, so no local to-do mark appears that
// could never be uploaded.
Task<> DetachedCalendarSyncEngine::setTodoCompletion(QString, QString, bool)
{
    refuse();
    co_return;
}
