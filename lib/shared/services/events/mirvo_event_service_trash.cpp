// The trash of MirvoEventService: the journal of the current identity, the
// guest one beside an account's, and the guest workspace's own deleted events.

#include "shared/services/events/mirvo_event_service.h"

#include "shared/services/events/mirvo_event_service_p.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <algorithm>

using namespace event_service_detail;

namespace {

// Thrown when the session is no longer the one a call started with. Loading, removing, restoring
// and clearing capture the identity and session before their first co_await and check both again
// as they go, since the user can sign out or switch account while a task is suspended.
const QString kTrashAccountChanged = QStringLiteral("Calendar account changed. Reopen trash.");

} // namespace

// Compares the captured session as well as the identity text, so that work begun in one session
// does not carry on in another.
void MirvoEventService::checkTrashIdentity(const QString &expected, const SessionPtr &session) const
{
    checkIdentity(expected);
    if (sync_->session() != session)
        throw DataSyncException(kTrashAccountChanged);
}

EventTrashStore MirvoEventService::trash() const { return EventTrashStore(identity()); }

// An item without a partition counts as belonging to `identity`. Guest items are open to every
// identity, other partitions only to their own: for "account:7" an item of "guest" passes and one
// of "account:8" is refused.
QString MirvoEventService::itemPartition(const EventTrashItem &item, const QString &identity) const
{
    const QString partition = item.partition().value_or(identity);
    if (partition != guestIdentity && partition != identity)
        throw DataSyncException(QStringLiteral("Trash belongs to another account."));
    return partition;
}

EventTrashStore MirvoEventService::journalFor(const QString &partition) const
{
    return partition == identity() ? trash() : EventTrashStore(partition);
}

// Takes the store and the partition by value, because a coroutine's reference parameters could
// dangle once it has been suspended.
Task<QList<EventTrashItem>> MirvoEventService::loadTrashPartition(EventTrashStore store, QString partition)
{
    // The guest partition needs guestEvent even while an account is signed in, as getById would
    // then answer from the account. While the account data is not ready the lookup stays empty, so
    // events that are merely not loaded yet are not reported to the store as missing.
    EventTrashStore::EventLookup lookup;
    if (partition == guestIdentity)
        lookup = [this](const QString &id) { return guestEvent(id); };
    else if (!isAccountSource() || accountReady())
        lookup = [this](const QString &id) { return getById(id); };
    auto loading = store.load(lookup);
    QList<EventTrashItem> loaded = co_await std::move(loading);
    QList<EventTrashItem> items;
    QSet<QString> eventIds;
    // The event ids gathered here keep a deleted workspace event from being listed a second time
    // below when the journal already has an entry for it.
    for (const EventTrashItem &item : loaded) {
        items.append(item.fromPartition(partition));
        eventIds.insert(item.eventId().value_or(item.event().id()));
    }
    if (partition != guestIdentity)
        co_return items;

    const Instant now = Clock::instance().now();
    QSet<QString> expired;
    // Merges in the events the guest workspace itself keeps as deleted. The dereference relies on
    // repo_->trash() giving only events that carry a deletion time.
    for (const CalendarEvent &e : repo_->trash()) {
        if (EventTrashItem::expired(*e.deletedAt(), now)) {
            expired.insert(e.id());
            continue;
        }
        if (eventIds.contains(e.id()))
            continue;
        QString calendarName;
        for (const MirvoCalendar &c : repo_->workspace().calendars())
            if (c.id() == e.calendarId()) {
                calendarName = c.name();
                break;
            }
        // The "legacy:" prefix marks an entry that has no journal record, for example "legacy:e1"
        // for the event "e1". Removing, restoring and clearing all test for it before they use an
        // item id with the store.
        items.append(EventTrashItem(QStringLiteral("legacy:") + e.id(), calendarName, e, *e.deletedAt(), e.id(),
                                    std::nullopt, std::nullopt, guestIdentity, true));
    }
    // Listing the guest trash can therefore write: expired events are left out of the result and
    // purged together after the loop, not while their list is being walked.
    if (!expired.isEmpty()) {
        auto purging = repo_->purgeTrashEvents(expired);
        co_await std::move(purging);
    }
    co_return items;
}

namespace {

// Stable, so items deleted at the same instant keep the order they were joined in; in loadTrash
// that puts the account's before the guest's.
void sortNewestFirst(QList<EventTrashItem> &items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const EventTrashItem &a, const EventTrashItem &b) { return a.deletedAt() > b.deletedAt(); });
}

} // namespace

// With an account signed in, the result holds the account's trash and the guest's. Each part is
// tagged with its partition, which later calls use to find the right journal.
Task<QList<EventTrashItem>> MirvoEventService::loadTrash()
{
    const QString current = identity();
    const SessionPtr session = sync_->session();
    auto loading = loadTrashPartition(trash(), current);
    QList<EventTrashItem> items = co_await std::move(loading);
    checkTrashIdentity(current, session);
    if (current != guestIdentity) {
        auto guest = loadTrashPartition(EventTrashStore(guestIdentity), guestIdentity);
        items += co_await std::move(guest);
        checkTrashIdentity(current, session);
    }
    sortNewestFirst(items);
    co_return items;
}

Task<> MirvoEventService::removeTrash(EventTrashItem item, std::optional<QString> identityArg)
{
    const QString current = identityArg.value_or(identity());
    const SessionPtr session = sync_->session();
    checkTrashIdentity(current, session);
    const QString partition = itemPartition(item, current);
    EventTrashStore store = journalFor(partition);
    // The workspace event goes before the journal record. If the purge fails, the record is still
    // there, so the item stays listed and can be removed again.
    if (partition == guestIdentity) {
        auto purging = repo_->purgeTrashEvents({item.eventId().value_or(item.event().id())});
        co_await std::move(purging);
        checkTrashIdentity(current, session);
    }
    if (!item.id().startsWith(QLatin1String("legacy:"))) {
        auto removing = store.remove(item.id());
        co_await std::move(removing);
    }
    checkTrashIdentity(current, session);
}

// Saves the item as a new event under an id reserved in its journal, and clears the trash only
// once that event exists. The save goes to the current source, so a guest item restored while an
// account is signed in lands in one of the account's calendars.
Task<> MirvoEventService::restoreTrash(EventTrashItem item, std::optional<QString> identityArg)
{
    const QString current = identityArg.value_or(identity());
    const SessionPtr session = sync_->session();
    checkTrashIdentity(current, session);
    const QString partition = itemPartition(item, current);
    EventTrashStore store = journalFor(partition);
    const auto lookup = [this, partition](const QString &id) {
        return partition == guestIdentity ? guestEvent(id) : getById(id);
    };

    // A workspace event without a journal record is first given one, then found in a fresh load
    // and restored by a second call with that record. That way it also gets a reserved id and
    // follows the same steps as the others.
    if (item.id().startsWith(QLatin1String("legacy:"))) {
        const QString eventId = item.event().id();
        const auto trashEvents = repo_->trash();
        const bool present = std::any_of(trashEvents.begin(), trashEvents.end(),
                                         [&](const CalendarEvent &e) { return e.id() == eventId; });
        // The item passed in may be an old copy, so the event must still be in the workspace
        // trash.
        if (partition != guestIdentity || !present)
            throw DataSyncException(QStringLiteral("Trash item is no longer available."));
        EventTrashStore guest(guestIdentity);
        auto preparing = guest.prepare(item.event(), item.calendarName(), eventId);
        const QString newId = co_await std::move(preparing);
        auto marking = guest.markDeleted(newId);
        co_await std::move(marking);
        checkTrashIdentity(current, session);
        const EventTrashStore::EventLookup guestLookup = [this](const QString &id) { return guestEvent(id); };
        auto loading = guest.load(guestLookup);
        const QList<EventTrashItem> loaded = co_await std::move(loading);
        checkTrashIdentity(current, session);
        auto it = std::find_if(loaded.begin(), loaded.end(), [&](const EventTrashItem &i) { return i.id() == newId; });
        if (it == loaded.end())
            throw DataSyncException(QStringLiteral("Trash item expired or removed."));
        auto again = restoreTrash(it->fromPartition(guestIdentity), current);
        co_await std::move(again);
        co_return;
    }

    // Loads the journal again for the same reason: the item may have expired or been removed since
    // the caller listed it.
    const EventTrashStore::EventLookup storeLookup = lookup;
    auto loading = store.load(storeLookup);
    const QList<EventTrashItem> loaded = co_await std::move(loading);
    checkTrashIdentity(current, session);
    if (std::none_of(loaded.begin(), loaded.end(), [&](const EventTrashItem &i) { return i.id() == item.id(); }))
        throw DataSyncException(QStringLiteral("Trash item expired or removed."));

    auto reserving = store.reserveRestoreId(item.id());
    const QString restoreId = co_await std::move(reserving);
    checkTrashIdentity(current, session);

    // If an event with the reserved id already exists, an earlier attempt got as far as saving it.
    // The save is then skipped and only the trash is cleared, so no second copy appears.
    if (!getById(restoreId)) {
        const std::vector<MirvoCalendar> writable = writableCalendars();
        // Prefers the calendar the event came from, then the default one if that is gone or
        // read-only. With neither, the restore stops before anything is saved.
        std::optional<QString> calendarId;
        if (containsCalendar(writable, item.event().calendarId()))
            calendarId = item.event().calendarId();
        else
            calendarId = defaultCalendarId();
        if (!calendarId)
            throw DataSyncException(kWritableCalendar);
        Json map = item.event().toJson();
        map["id"] = restoreId.toStdString();
        map["calendarId"] = calendarId->toStdString();
        // These fields describe the deleted event's own state. Without them the copy has no old
        // revision to be compared with and comes back with no day marked done.
        for (const char *key : {"localRevision", "occurrenceKey", "deletedAt", "completedDates", "incompleteDates"})
            map.erase(key);
        map["completed"] = false;
        // One new id for each reminder, so a copy with three reminders gets three ids and shares
        // none with the deleted event.
        Json reminderIds = Json::array();
        for (int i = 0; i < item.event().reminders().size(); ++i)
            reminderIds.push_back(WorkspaceRepository::newId().toStdString());
        map["reminderIds"] = std::move(reminderIds);
        if (Json *attachments = map.contains("attachments") ? &map["attachments"] : nullptr;
            attachments && attachments->is_array()) {
            for (Json &a : *attachments) {
                if (!a.is_object())
                    continue;
                const std::optional<QString> old = json::optString(a, "attachmentId");
                if (old) {
                    // Keeps pointing at the first attachment through repeated restores. "a1"
                    // becomes "b2" inherited from "a1"; when "b2" is restored as "c3", the link is
                    // still "a1" and not "b2".
                    const std::optional<QString> inherited = json::optString(a, "inheritedFromAttachmentId");
                    a["inheritedFromAttachmentId"] = inherited.value_or(*old).toStdString();
                }
                a["attachmentId"] = WorkspaceRepository::newId().toStdString();
            }
        }
        if (Json *exceptions = map.contains("exceptions") ? &map["exceptions"] : nullptr;
            exceptions && exceptions->is_array()) {
            for (Json &e : *exceptions) {
                if (!e.is_object())
                    continue;
                e["exceptionId"] = WorkspaceRepository::newId().toStdString();
                // Occurrence keys start with the event id and must follow it to the new one:
                // "old/20240305T090000/UTC" becomes "new/20240305T090000/UTC". An exception
                // without a key gets the bare new id.
                const QString key = json::optString(e, "occurrenceKey").value_or(QString());
                e["occurrenceKey"] = rekey(restoreId, key).toStdString();
            }
        }
        const CalendarEvent restored = CalendarEvent::fromJson(map);
        auto saving = save(restored, current);
        co_await std::move(saving);
    }

    checkTrashIdentity(current, session);
    // From here the event is saved. A failure in what follows leaves the item in the trash, and a
    // retry passes through the check for the reserved id above.
    if (partition == guestIdentity) {
        auto purging = repo_->purgeTrashEvents({item.eventId().value_or(item.event().id())});
        co_await std::move(purging);
        checkTrashIdentity(current, session);
    }
    auto removing = store.remove(item.id());
    co_await std::move(removing);
    checkTrashIdentity(current, session);
}

// Removes by the ids listed at the start, not by emptying the stores, so an item that reaches the
// trash after the listing stays there.
Task<> MirvoEventService::clearTrash(std::optional<QString> identityArg)
{
    const QString current = identityArg.value_or(identity());
    const SessionPtr session = sync_->session();
    checkTrashIdentity(current, session);
    std::vector<std::pair<EventTrashStore, QString>> stores;
    stores.emplace_back(journalFor(current), current);
    if (current != guestIdentity)
        stores.emplace_back(EventTrashStore(guestIdentity), guestIdentity);
    auto loading = loadTrash();
    const QList<EventTrashItem> items = co_await std::move(loading);
    checkTrashIdentity(current, session);
    // Includes the "legacy:" items, for which this purge is the whole removal. The loop over the
    // stores skips them, since they have no journal record.
    QSet<QString> guestEvents;
    for (const EventTrashItem &item : items)
        if (item.partition() == guestIdentity)
            guestEvents.insert(item.eventId().value_or(item.event().id()));
    if (!guestEvents.isEmpty()) {
        auto purging = repo_->purgeTrashEvents(guestEvents);
        co_await std::move(purging);
        checkTrashIdentity(current, session);
    }
    for (auto &[store, partition] : stores) {
        QSet<QString> ids;
        for (const EventTrashItem &item : items)
            if (item.partition().value_or(current) == partition && !item.id().startsWith(QLatin1String("legacy:")))
                ids.insert(item.id());
        if (!ids.isEmpty()) {
            auto removing = store.removeAll(ids);
            co_await std::move(removing);
        }
        checkTrashIdentity(current, session);
    }
}
