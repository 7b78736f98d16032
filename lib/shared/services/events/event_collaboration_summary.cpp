/*
 * Reads two summaries out of the account document: who is involved in one event, and how many live
 * events a partially shared calendar holds. Both first check that the document belongs to the
 * given user and that the records they need are live, and give nothing otherwise. The helpers
 * above them turn missing or mistyped JSON into empty values, so the summaries can read nested
 * fields without raising. The event summary combines the server data of the event with that of its
 * calendar, then adds the completion intents stored in the document.
 */
#include "shared/services/events/event_collaboration_summary.h"

#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/utils/json.h"

#include <QSet>

namespace {

using Reader = AccountSnapshotReader;

// Static, because objectAt() hands out a reference to it that must outlive the call.
const Json &emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

// A missing key and a value of another type both read as an empty object, so lookups can be
// chained without null checks.
const Json &objectAt(const Json &object, std::string_view key)
{
    const Json *v = json::find(object, key);
    return v && v->is_object() ? *v : emptyObject();
}

// An object with neither field still gives a person, with both fields unset. Only a missing or
// non-object value gives none, which matters where an owner falls back to the calendar's.
std::optional<CollaborationPerson> personAt(const Json &object, std::string_view key)
{
    const Json *v = json::find(object, key);
    if (!v || !v->is_object())
        return std::nullopt;
    CollaborationPerson p;
    p.userId = Reader::textOrInteger(json::find(*v, "userId"));
    if (const Json *name = json::find(*v, "displayName"); name && name->is_string())
        p.displayName = json::fromStd(name->get<std::string>());
    return p;
}

// A map without a role is the user's own.
QString roleOf(const Json &server) { return Reader::effectiveRole(&server).value_or(QStringLiteral("OWNER")); }

// Grants count only when `grantsVisible` is explicitly true; a missing flag is treated like false.
// Grants without a user id in their target are passed over.
void addGrantees(const Json &server, QSet<QString> &people)
{
    if (json::optBool(server, "grantsVisible") != true)
        return;
    const Json *grants = json::find(server, "grants");
    if (!grants || !grants->is_array())
        return;
    for (const Json &grant : *grants) {
        const Json &target = objectAt(grant, "target");
        if (auto id = Reader::textOrInteger(json::find(target, "userId")); id && !id->isEmpty())
            people.insert(*id);
    }
}

} // namespace

std::optional<EventCollaborationSummary> EventCollaborationSummary::fromSnapshot(const Json &document,
                                                                                 const QString &day,
                                                                                 const QString &eventId,
                                                                                 const QString &userId)
{
    const Reader reader(document);
    if (reader.userId() != userId)
        return std::nullopt;
    const Json *record = reader.record(eventId);
    // The record is dereferenced right after this, so the check relies on isLive() being false for
    // a null pointer. The same holds for the calendar below.
    if (!Reader::isLive(record))
        return std::nullopt;

    const Json &server = objectAt(*record, "server");
    // Unlike the engine's reading, an integer calendar id counts here.
    const Json *data = Reader::input(*record);
    const std::optional<QString> calendarId =
        data ? Reader::textOrInteger(json::find(*data, "calendarId")) : std::nullopt;
    if (!calendarId)
        return std::nullopt;
    const Json *calendar = reader.record(*calendarId);
    if (!Reader::isLive(calendar))
        return std::nullopt;
    const Json &calendarServer = objectAt(*calendar, "server");

    EventCollaborationSummary s;
    // One set for both lists: a person granted both the event and its calendar counts once.
    QSet<QString> people;
    addGrantees(server, people);
    addGrantees(calendarServer, people);
    s.peopleCount = int(people.size());

    // The latest completion entry of the day; a later entry wins a tie, so a
    // pending intent beats a server mark of the same time.
    qint64 best = -1;
    // Entries for another date, or without a boolean `completed`, leave the result untouched.
    // Otherwise the newest one decides, also when it says "not done": a done mark at 100 followed
    // by an undone intent at 120 sets `best` to 120 and clears `operatedBy`. An empty `day`
    // matches no dated entry.
    const auto consider = [&](const Json &entry, qint64 time, const std::optional<CollaborationPerson> &by) {
        const Json *date = json::find(entry, "date");
        const Json *completed = json::find(entry, "completed");
        if (!date || !date->is_string() || json::fromStd(date->get<std::string>()) != day)
            return;
        if (!completed || !completed->is_boolean())
            return;
        if (time < best)
            return;
        best = time;
        s.operatedBy = completed->get<bool>() ? by : std::nullopt;
    };
    // Marks must be read before the intents, since `consider` lets the later call win at equal
    // times.
    if (const Json *marks = json::find(objectAt(server, "todo"), "marks"); marks && marks->is_array()) {
        for (const Json &mark : *marks)
            if (mark.is_object())
                consider(mark, json::truncatedInt(mark, "updatedAt"), personAt(mark, "operatedBy"));
    }
    // Intents may be a list or a keyed map; iterating a JSON object this way visits its values, so
    // both read alike.
    if (const Json *intents = json::find(document, "todoIntents"); intents && (intents->is_object() || intents->is_array())) {
        // Intents are attributed to the user of the document, with the id alone and no display
        // name.
        const CollaborationPerson self{userId, std::nullopt};
        for (const Json &intent : *intents) {
            if (!intent.is_object() || Reader::textOrInteger(json::find(intent, "eventId")) != eventId)
                continue;
            consider(intent, json::truncatedInt(intent, "clientUpdatedAt"), self);
        }
    }

    s.owner = personAt(server, "owner");
    // The calendar's owner stands in only when the event has no owner object. An owner object with
    // empty fields is kept.
    if (!s.owner)
        s.owner = personAt(calendarServer, "owner");
    s.createdBy = personAt(server, "createdBy");
    s.updatedBy = personAt(server, "updatedBy");
    // Either role is enough: an event with another role inside the user's own calendar counts as
    // shared too.
    s.sharedWithMe = roleOf(calendarServer) != QLatin1String("OWNER") || roleOf(server) != QLatin1String("OWNER");
    return s;
}

std::optional<PartialCalendarSummary> PartialCalendarSummary::fromSnapshot(const Json &document,
                                                                         const QString &calendarId,
                                                                         const QString &userId)
{
    const Reader reader(document);
    if (reader.userId() != userId)
        return std::nullopt;
    const Json *records = reader.records();
    const Json *calendar = reader.record(calendarId);
    if (!records || !Reader::isLive(calendar))
        return std::nullopt;
    const Json *server = json::find(*calendar, "server");
    // A missing `partial` flag counts as false, so a fully shared or own calendar gives no
    // summary.
    if (!server || !server->is_object() || json::optBool(*server, "partial") != true)
        return std::nullopt;

    PartialCalendarSummary s;
    if (const Json *owner = json::find(*server, "owner"); owner && owner->is_object())
        if (const std::optional<QString> name = json::optString(*owner, "displayName"); name && !name->trimmed().isEmpty())
            s.ownerName = name->trimmed();

    QSet<QString> events;
    // Iterators instead of a range loop, because the record's key is needed as the last resort for
    // its id.
    for (auto it = records->begin(); it != records->end(); ++it) {
        const Json &record = it.value();
        if (!Reader::isLive(&record) || json::optString(record, "type") != QLatin1String("EVENT"))
            continue;
        const Json *data = Reader::input(record);
        if (!data || Reader::textOrInteger(json::find(*data, "calendarId")) != calendarId)
            continue;
        // Deletion can also be noted in the event's own data, as a flag or as a status, so a live
        // record alone is not enough.
        if (json::optBool(*data, "deleted") == true || json::optString(*data, "status") == QLatin1String("DELETED"))
            continue;
        // The id comes from the record, else from `eventId` in its data, else from the map key.
        // Upper case makes "ab1" and "AB1" one entry in the set.
        std::optional<QString> id = Reader::textOrInteger(json::find(record, "id"));
        if (!id)
            id = Reader::textOrInteger(json::find(*data, "eventId"));
        events.insert(id.value_or(json::fromStd(it.key())).toUpper());
    }
    s.eventCount = int(events.size());
    return s;
}
