/*
 * Keeps deleted events in one JSON document per storage key, so they can be listed and restored
 * until their retention days run out. Changes go through updateDocument, which reads the document,
 * edits the item list and writes it back during one turn on that key's chain, so stores sharing a
 * key don't overwrite each other. A deletion takes two steps: prepare records the item and what
 * should be left of the event, then markDeleted sets its ready flag. load drops expired items and
 * shows an item that is not ready when the event's present state matches the recorded fingerprint.
 * Entries that can't be read are carried along untouched rather than lost.
 */
#include "shared/services/events/event_trash_store.h"

#include "shared/services/platform/api_configuration.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"
#include "shared/utils/uuid.h"

#include <QHash>
#include <QTimeZone>
#include <algorithm>

namespace {

// Replaces the system zone while set; null means the system zone applies. The pointer is kept as
// given, so the zone must stay alive until another is set.
const TimeZone *g_localZone = nullptr;

std::shared_ptr<PreferencesStore> &defaultStoreSlot()
{
    static std::shared_ptr<PreferencesStore> store;
    return store;
}

// One chain per storage key for the life of the process, shared by every store object.
std::shared_ptr<SerialChain> chainFor(const QString &key)
{
    // Entries are not erased here, so an operation that starts later on the same key queues behind
    // those already waiting.
    static QHash<QString, std::shared_ptr<SerialChain>> chains;
    auto &chain = chains[key];
    if (!chain)
        chain = std::make_shared<SerialChain>();
    return chain;
}

// Absent and null both read as no value. Any other type throws with the key's name, which makes
// parseDocument set the whole entry aside.
std::optional<QString> optionalText(const Json &map, std::string_view key)
{
    const Json *v = json::find(map, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throw TypeError(QString::fromLatin1(key.data(), qsizetype(key.size())));
    return json::fromStd(v->get<std::string>());
}

Json optionalJson(const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); }

// The list as stored: the readable items and, set aside, the entries that are not.
struct TrashDocument {
    std::vector<EventTrashItem> items;
    // Kept as raw JSON, so writing the document back returns them with their content unchanged.
    std::vector<Json> unreadable;
};

// Two levels of failure: a bad root, version or items list throws and the caller gets no document,
// while a bad single entry is moved to the unreadable list. No stored text gives an empty
// document.
TrashDocument parseDocument(const std::optional<QString> &text)
{
    TrashDocument doc;
    if (!text)
        return doc;
    const Json root = json::parse(*text);
    json::requireObject(root, QStringLiteral("Invalid trash document"));
    const Json *version = json::find(root, "version");
    // Throwing here also stops updateDocument before its write, so a document with another version
    // number is not overwritten.
    if (!version || json::asInt(*version) != 1)
        throw FormatError(QStringLiteral("Invalid trash version"));
    const Json *items = json::find(root, "items");
    if (!items || !items->is_array())
        throw TypeError(QStringLiteral("items"));
    for (const Json &entry : *items) {
        try {
            doc.items.push_back(EventTrashItem::fromJson(entry));
        } catch (const MirvoError &) {
            doc.unreadable.push_back(entry);
        } catch (const std::exception &) {
            doc.unreadable.push_back(entry);
        }
    }
    // Entries set aside by an earlier write are not parsed again; they follow the ones found
    // unreadable in this read.
    if (const Json *aside = json::find(root, "unreadable"); aside && aside->is_array())
        for (const Json &entry : *aside)
            doc.unreadable.push_back(entry);
    return doc;
}

QString writeDocument(const TrashDocument &doc)
{
    Json root = Json::object();
    root["version"] = 1;
    Json items = Json::array();
    for (const EventTrashItem &item : doc.items)
        items.push_back(item.toJson());
    root["items"] = std::move(items);
    if (!doc.unreadable.empty())
        root["unreadable"] = Json(doc.unreadable);
    return json::dumpString(root);
}

PreferencesStore &requireStore(const std::shared_ptr<PreferencesStore> &store)
{
    if (!store)
        throw StateError(QStringLiteral("Trash storage is not available"));
    return *store;
}

// The store and key are taken by value so the coroutine owns them while it is suspended.
Task<TrashDocument> readDocument(std::shared_ptr<PreferencesStore> store, QString key)
{
    auto reading = requireStore(store).get(key);
    const std::optional<QString> text = co_await std::move(reading);
    co_return parseDocument(text);
}

// Read, change in place, write back: one turn of the key's chain. A failing read
// or change writes nothing; the chain stays usable either way.
Task<> updateDocument(std::shared_ptr<PreferencesStore> store, QString key,
                      std::function<void(std::vector<EventTrashItem> &)> change)
{
    const std::shared_ptr<SerialChain> chain = chainFor(key);
    auto turn = co_await chain->acquire();
    auto reading = readDocument(store, key);
    TrashDocument doc = co_await std::move(reading);
    change(doc.items);
    auto writing = requireStore(store).set(key, writeDocument(doc));
    co_await std::move(writing);
}

// Throws when the id is gone, for example after another call removed or purged the item. The
// exception leaves the change before the write, so the stored document stays as it was.
std::vector<EventTrashItem>::iterator findItem(std::vector<EventTrashItem> &items, const QString &id)
{
    auto it = std::find_if(items.begin(), items.end(), [&](const EventTrashItem &i) { return i.id() == id; });
    if (it == items.end())
        throw StateError(QStringLiteral("Trash item is no longer available"));
    return it;
}

// Rebuilds the value with object keys inserted in sorted order at every depth, while arrays keep
// their order because it carries meaning. Fingerprints compare as text and so depend on this
// order.
Json canonical(const Json &value)
{
    if (value.is_object()) {
        std::vector<std::pair<std::string, const Json *>> entries;
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(it.key(), &it.value());
        // The order differs from comparing the UTF-8 bytes: U+10000 starts with the code unit D800
        // and sorts before U+E000, though its first byte F0 is greater than EE.
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
            return QString::fromStdString(a.first) < QString::fromStdString(b.first); // UTF-16 code units
        });
        Json out = Json::object();
        for (const auto &[k, v] : entries)
            out[k] = canonical(*v);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &v : value)
            out.push_back(canonical(v));
        return out;
    }
    return value;
}

} // namespace

// ---- EventTrashItem ----

EventTrashItem::EventTrashItem(QString id, QString calendarName, CalendarEvent event, Instant deletedAt,
                               std::optional<QString> eventId, std::optional<QString> afterFingerprint,
                               std::optional<QString> restoreId, std::optional<QString> partition, bool ready)
    : id_(std::move(id)), calendarName_(std::move(calendarName)), event_(std::move(event)), deletedAt_(deletedAt),
      eventId_(std::move(eventId)), afterFingerprint_(std::move(afterFingerprint)), restoreId_(std::move(restoreId)),
      partition_(std::move(partition)), ready_(ready)
{
}

// A ready flag that is missing or not a boolean reads as false, which leaves the item to load's
// fingerprint check instead of rejecting it. The event id is stored under "sourceId". The
// partition is not part of the stored form, so it starts out empty.
EventTrashItem EventTrashItem::fromJson(const Json &map)
{
    json::requireObject(map, QStringLiteral("Invalid trash item"));
    const QString id = json::requireString(map, "id", QStringLiteral("id"));
    const QString calendarName = json::requireString(map, "calendarName", QStringLiteral("calendarName"));
    const Json *event = json::find(map, "event");
    if (!event || !event->is_object())
        throw TypeError(QStringLiteral("event"));
    CalendarEvent decoded = CalendarEvent::fromJson(*event);
    const QString deletedText = json::requireString(map, "deletedAt", QStringLiteral("deletedAt"));
    const std::optional<Instant> deletedAt = iso8601::parseInstant(deletedText);
    if (!deletedAt)
        throw FormatError(QStringLiteral("Invalid date format"));
    const Json *ready = json::find(map, "ready");
    return EventTrashItem(id, calendarName, std::move(decoded), *deletedAt, optionalText(map, "sourceId"),
                          optionalText(map, "afterFingerprint"), optionalText(map, "restoreId"), std::nullopt,
                          ready && ready->is_boolean() && ready->get<bool>());
}

Json EventTrashItem::toJson() const
{
    Json out = Json::object();
    out["id"] = id_.toStdString();
    out["event"] = event_.toJson();
    out["deletedAt"] = CalendarEvent::formatDeletedAt(deletedAt_).toStdString();
    out["calendarName"] = calendarName_.toStdString();
    out["sourceId"] = optionalJson(eventId_);
    out["afterFingerprint"] = optionalJson(afterFingerprint_);
    out["ready"] = ready_;
    out["restoreId"] = optionalJson(restoreId_);
    return out;
}

EventTrashItem EventTrashItem::fromPartition(const QString &partition) const
{
    EventTrashItem copy = *this;
    copy.partition_ = partition;
    return copy;
}

EventTrashItem EventTrashItem::withReady(bool ready) const
{
    EventTrashItem copy = *this;
    copy.ready_ = ready;
    return copy;
}

EventTrashItem EventTrashItem::withRestoreId(const QString &restoreId) const
{
    EventTrashItem copy = *this;
    copy.restoreId_ = restoreId;
    return copy;
}

// The system zone's name is read once and then kept, so a later change of the system zone goes
// unnoticed until restart. A zone given to setLocalZone takes precedence at each call.
const TimeZone &EventTrashItem::localZone()
{
    if (g_localZone)
        return *g_localZone;
    static const QString systemName = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return TimeZoneDatabase::instance().zoneOrUtc(systemName);
}

void EventTrashItem::setLocalZone(const TimeZone *zone) { g_localZone = zone; }

// Moves the local date and leaves the time of day alone, so a clock change in between doesn't
// shift the result. For example, 28 February 2024 09:00 plus 2 days is 1 March 09:00, even if the
// hours elapsed were not 48.
LocalDateTime EventTrashItem::calendarDaysFrom(Instant time, int days)
{
    const TimeZone &zone = localZone();
    LocalDateTime local = LocalDateTime::fromWallMicros(zone.wallMicrosAt(time));
    local.date = local.date.addDays(days);
    return local;
}

LocalDateTime EventTrashItem::expiresAt() const { return calendarDaysFrom(deletedAt_, kRetentionDays); }

// Counts the retention days back from now instead of forward from the deletion. The comparison is
// strict: an item deleted exactly at the limit is still kept. If the zone gives no instant for the
// limit's wall time, the wall microseconds are used directly as the instant.
bool EventTrashItem::expired(Instant deletedAt, Instant now)
{
    const LocalDateTime limit = calendarDaysFrom(now, -kRetentionDays);
    const qint64 wall = limit.wallMicros();
    const std::optional<Instant> limitInstant = localZone().resolveWall(wall);
    return deletedAt < (limitInstant ? *limitInstant : Instant::fromMicros(wall));
}

bool EventTrashItem::isExpiredAt(Instant now) const { return expired(deletedAt_, now); }

// ---- EventTrashStore ----

EventTrashStore::EventTrashStore(const QString &identity, std::shared_ptr<PreferencesStore> store)
    : EventTrashStore(identity, std::move(store), ApiConfiguration::current())
{
}

// The default store is looked up once, here, so a later setDefaultStore doesn't affect stores
// already constructed without their own.
EventTrashStore::EventTrashStore(const QString &identity, std::shared_ptr<PreferencesStore> store,
                                 const ApiConfiguration &configuration)
    : key_(configuration.storageKey(keyPrefix + identity)), store_(store ? std::move(store) : defaultStore())
{
}

void EventTrashStore::setDefaultStore(std::shared_ptr<PreferencesStore> store) { defaultStoreSlot() = std::move(store); }

std::shared_ptr<PreferencesStore> EventTrashStore::defaultStore()
{
    // Unless one is set, the trash lives with the other documents of the process's store.
    return defaultStoreSlot() ? defaultStoreSlot() : DevicePreferences::store();
}

// Reads the document, purges expired items if there are any, then picks what to show, newest
// deletion first. Without a lookup, items that are not ready are left out.
Task<QList<EventTrashItem>> EventTrashStore::load(EventLookup lookup)
{
    // Local copies, so the steps after a suspension don't read the members.
    const QString key = key_;
    const std::shared_ptr<PreferencesStore> store = store_;
    // The inner block gives the turn back before updateDocument asks for one on the same chain;
    // still holding it would make that call wait for its own caller.
    TrashDocument doc;
    {
        // Everything queued before this call is written first.
        const std::shared_ptr<SerialChain> chain = chainFor(key);
        auto turn = co_await chain->acquire();
        auto reading = readDocument(store, key);
        doc = co_await std::move(reading);
    }
    const Instant now = Clock::instance().now();
    const bool anyExpired =
        std::any_of(doc.items.begin(), doc.items.end(), [&](const EventTrashItem &i) { return i.isExpiredAt(now); });
    if (anyExpired) {
        // Runs on a fresh read of the document, so items added since the first read survive. It
        // uses the same `now` as the check above, so both agree on what has expired.
        const std::function<void(std::vector<EventTrashItem> &)> change = [now](std::vector<EventTrashItem> &items) {
            std::erase_if(items, [&](const EventTrashItem &i) { return i.isExpiredAt(now); });
        };
                auto done = updateDocument(store, key, change);
    co_await std::move(done);
    }
    QList<EventTrashItem> out;
    for (const EventTrashItem &item : doc.items) {
        // `doc` was read before the purge and still holds the expired items.
        if (item.isExpiredAt(now))
            continue;
        if (item.ready()) {
            out.append(item);
            continue;
        }
        if (!lookup)
            continue;
        // Covers a deletion that took effect but was never marked. If nothing was to remain, the
        // recorded fingerprint is empty: a lookup that finds no event matches and the item is
        // shown, while one that still finds the event gives a text, which differs, and the item
        // stays hidden.
        const QString sourceId = item.eventId().value_or(item.event().id());
        if (fingerprint(lookup(sourceId)) == item.afterFingerprint())
            out.append(item);
    }
    // Items with equal deletion times keep their stored order, in which prepare puts the latest
    // first.
    std::stable_sort(out.begin(), out.end(),
                     [](const EventTrashItem &a, const EventTrashItem &b) { return a.deletedAt() > b.deletedAt(); });
    co_return out;
}

// Records the item with the fingerprint of `after`, the state expected once the deletion is done,
// or none if the event disappears. The id is returned after the write has finished; markDeleted
// needs it to complete the deletion.
Task<QString> EventTrashStore::prepare(CalendarEvent event, QString calendarName, std::optional<QString> eventId,
                                       std::optional<CalendarEvent> after)
{
    const QString id = uuid::newV4();
    EventTrashItem item(id, calendarName, event, Clock::instance().now(), eventId, fingerprint(after));
    const std::function<void(std::vector<EventTrashItem> &)> change = [item](std::vector<EventTrashItem> &items) {
        // The clock is read again because the change may have waited for its turn on the chain.
        const Instant now = Clock::instance().now();
        std::erase_if(items, [&](const EventTrashItem &i) { return i.isExpiredAt(now); });
        items.insert(items.begin(), item);
    };
        auto done = updateDocument(store_, key_, change);
    co_await std::move(done);
    co_return id;
}

Task<> EventTrashStore::markDeleted(QString itemId)
{
    const std::function<void(std::vector<EventTrashItem> &)> change = [itemId](std::vector<EventTrashItem> &items) {
        auto it = findItem(items, itemId);
        *it = it->withReady(true);
    };
        auto done = updateDocument(store_, key_, change);
    co_await std::move(done);
}

// Returns the same id on every call for an item: the first call generates and stores it, later
// ones find it stored. A restore that is repeated can therefore reuse its id.
Task<QString> EventTrashStore::reserveRestoreId(QString itemId)
{
    // The change returns nothing and is copied into a std::function, so the id comes back through
    // a string that all copies share.
    auto restoreId = std::make_shared<QString>();
    const std::function<void(std::vector<EventTrashItem> &)> change = [itemId, restoreId](std::vector<EventTrashItem> &items) {
        auto it = findItem(items, itemId);
        *restoreId = it->restoreId().value_or(uuid::newV4());
        *it = it->withRestoreId(*restoreId);
    };
        auto done = updateDocument(store_, key_, change);
    co_await std::move(done);
    co_return *restoreId;
}

// An unknown id is no error, unlike in markDeleted; the document is then written back with the
// same items.
Task<> EventTrashStore::remove(QString itemId)
{
    const std::function<void(std::vector<EventTrashItem> &)> change = [itemId](std::vector<EventTrashItem> &items) {
        std::erase_if(items, [&](const EventTrashItem &i) { return i.id() == itemId; });
    };
        auto done = updateDocument(store_, key_, change);
    co_await std::move(done);
}

// Removes the whole set in one read and one write.
Task<> EventTrashStore::removeAll(QSet<QString> itemIds)
{
    const std::function<void(std::vector<EventTrashItem> &)> change = [itemIds](std::vector<EventTrashItem> &items) {
        std::erase_if(items, [&](const EventTrashItem &i) { return itemIds.contains(i.id()); });
    };
        auto done = updateDocument(store_, key_, change);
    co_await std::move(done);
}

// No event gives no fingerprint, which equals another missing one but never the text of an
// existing event.
std::optional<QString> EventTrashStore::fingerprint(const std::optional<CalendarEvent> &event)
{
    if (!event)
        return std::nullopt;
    return fingerprint(*event);
}

std::optional<QString> EventTrashStore::fingerprint(const CalendarEvent &event)
{
    Json map = event.toJson();
    // Completion marks and the local revision are left out, so ticking an event off does not make
    // it count as a different state.
    for (const char *key : {"localRevision", "completed", "completedDates", "incompleteDates"})
        map.erase(key);
    return json::dumpString(canonical(map));
}
