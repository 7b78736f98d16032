/*
 * Answers questions about one account document and decodes its event records on demand. The static
 * helpers each look at a single record or map, while event() and masters() share a cache reached
 * through events(): event() decodes by id and remembers the outcome, and masters() walks the
 * records and goes through event() for each live candidate. A reader built from a snapshot finds
 * that cache in a static table, so later readers of the same snapshot reuse the work.
 */
#include "shared/services/calendar_sync/account_snapshot_reader.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/statistics_source_service.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QHash>
#include <QSet>
#include <unordered_map>

// What is decoded of one document, each part on first use.
struct AccountSnapshotReader::Events {
    // Stays empty for a reader of a raw document, which never enters the shared table.
    std::weak_ptr<const Json> snapshot;
    // An empty optional is a remembered answer as well: the id has no record, or its record is not
    // a live event.
    QHash<QString, std::optional<CalendarEvent>> decoded;
    // Completion days by event id, worked out for the whole document at once when the first
    // existing record is asked for.
    std::optional<QHash<QString, QSet<QString>>> completed;
    std::optional<std::vector<CalendarEvent>> masters;
};

// document_ points at the object snapshot_ owns. The class declares snapshot_ first, so it is
// already filled when document_ is set from it; swapping the two members would break this.
AccountSnapshotReader::AccountSnapshotReader(AccountSnapshot snapshot)
    : snapshot_(std::move(snapshot)), document_(snapshot_.get())
{
}

AccountSnapshotReader::AccountSnapshotReader(const Json &document) : document_(&document) {}

AccountSnapshotReader::~AccountSnapshotReader() = default;

std::optional<QString> AccountSnapshotReader::userId() const
{
    return textOrInteger(json::find(*document_, "userId"));
}

const Json *AccountSnapshotReader::records() const
{
    const Json *records = json::find(*document_, "records");
    return records && records->is_object() ? records : nullptr;
}

const Json *AccountSnapshotReader::record(const QString &id) const
{
    const Json *all = records();
    return all ? json::find(*all, id.toStdString()) : nullptr;
}

// ---- decoded events

namespace {

// Works on a copy of the record's input, because the id is written into it as "eventId" over
// whatever was there. A live event record with neither map still goes to the codec, as a map
// holding just that id.
std::optional<CalendarEvent> fromRecord(const QString &id, const Json &record, const QSet<QString> &completed)
{
    if (!record.is_object() || json::optString(record, "type") != QStringLiteral("EVENT") ||
        !AccountSnapshotReader::isLive(&record))
        return std::nullopt;
    const Json *found = AccountSnapshotReader::input(record);
    Json input = found ? *found : Json::object();
    input["eventId"] = id.toStdString();
    // A record without a revision counts as revision 1.
    const qint64 revision = json::optInt(record, "revision").value_or(1);
    return CalendarEventCodec::fromInput(input, completed, revision);
}

} // namespace

AccountSnapshotReader::Events &AccountSnapshotReader::events() const
{
    if (events_)
        return *events_;
    if (!snapshot_) {
        events_ = std::make_shared<Events>();
        return *events_;
    }
    // Keyed by the snapshot object's identity and holding it weakly: the events of a
    // snapshot are found again while it lives and never serve a newer one.
    static std::unordered_map<const Json *, std::shared_ptr<Events>> table;
    auto it = table.find(snapshot_.get());
    // The address alone proves nothing, since a new document may be placed where a freed one was.
    // An expired entry locks to null, which cannot equal snapshot_ here, so it is replaced below.
    if (it != table.end() && it->second->snapshot.lock() == snapshot_) {
        events_ = it->second;
        return *events_;
    }
    std::erase_if(table, [](const auto &entry) { return entry.second->snapshot.expired(); });
    events_ = std::make_shared<Events>();
    events_->snapshot = snapshot_;
    table[snapshot_.get()] = events_;
    return *events_;
}

// The reference points into the hash, and decoding another id may move its entries, so copy the
// event before the next call, as masters() does.
const std::optional<CalendarEvent> &AccountSnapshotReader::event(const QString &id) const
{
    Events &events = this->events();
    auto it = events.decoded.find(id);
    if (it != events.decoded.end())
        return *it;
    std::optional<CalendarEvent> event;
    if (const Json *found = record(id)) {
        if (!events.completed)
            events.completed = StatisticsSourceService::completionDates(*document_);
        // If decoding throws, nothing is inserted and the next call for this id tries again.
        event = fromRecord(id, *found, events.completed->value(id));
    }
    return *events.decoded.insert(id, std::move(event));
}

const std::vector<CalendarEvent> &AccountSnapshotReader::masters() const
{
    Events &events = this->events();
    if (events.masters)
        return *events.masters;
    std::vector<CalendarEvent> out;
    if (const Json *all = records()) {
        out.reserve(all->size());
        for (auto it = all->begin(); it != all->end(); ++it) {
            const Json &record = it.value();
            if (!record.is_object() || json::optString(record, "type") != QStringLiteral("EVENT"))
                continue;
            // The lookup uses the record's own "id", not the key the walk is at. This check comes
            // before the one for deleted records, so a deleted event with a bad id raises too.
            const Json *id = json::find(record, "id");
            if (!id || !id->is_string())
                throw TypeError(QStringLiteral("Invalid event record id"));
            if (const auto &event = this->event(json::fromStd(id->get<std::string>())))
                out.push_back(*event);
        }
    }
    // Stored after the whole walk, so an exception leaves no partial list behind; the events
    // decoded until then stay cached.
    events.masters = std::move(out);
    return *events.masters;
}

// ---- one record or map

std::optional<QString> AccountSnapshotReader::textOrInteger(const Json *v)
{
    if (!v)
        return std::nullopt;
    if (v->is_string())
        return json::fromStd(v->get<std::string>());
    // The integer 42 gives "42", but 42.0, held as a floating-point number, gives none.
    if (v->is_number_integer()) {
        if (auto i = json::asInt(*v))
            return QString::number(*i);
    }
    return std::nullopt;
}

bool AccountSnapshotReader::isLive(const Json *record)
{
    // A missing flag is an empty optional, which differs from true, so a record without either
    // flag is live.
    return record && record->is_object() && json::optBool(*record, "removed") != true &&
           json::optBool(*record, "deleted") != true;
}

const Json *AccountSnapshotReader::input(const Json &record)
{
    // A draft that is null or not a map falls through to "server", but an empty draft map still
    // wins.
    if (const Json *draft = json::find(record, "draft"); draft && draft->is_object())
        return draft;
    if (const Json *server = json::find(record, "server"); server && server->is_object())
        return server;
    return nullptr;
}

std::optional<QString> AccountSnapshotReader::calendarId(const Json &record)
{
    const Json *found = input(record);
    return found ? json::optString(*found, "calendarId") : std::nullopt;
}

std::optional<QString> AccountSnapshotReader::effectiveRole(const Json *server)
{
    return server ? json::optString(*server, "effectiveRole") : std::nullopt;
}

bool AccountSnapshotReader::isWritableRole(const QString &role)
{
    // The comparison is exact, so "owner" in lower case is not writable.
    return role == QLatin1String("OWNER") || role == QLatin1String("EDITOR");
}
