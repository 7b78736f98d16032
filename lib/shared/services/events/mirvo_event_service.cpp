/*
 * Answers event and calendar questions from whichever source is current: the guest workspace in
 * the repository, or the sync engine's snapshot once a session exists. The source is looked up
 * anew on each call, and account reads give empty or negative answers until the engine is bound to
 * the session's user. Guest lookups go through a cached position map, and the shared list of guest
 * masters is cached as well. Permission checks build on canEdit, while range queries build an
 * index of the current source and filter it by visible calendars.
 */
#include "shared/services/events/mirvo_event_service.h"

#include "shared/services/calendar_sync/account_snapshot_reader.h"
#include "shared/services/events/event_range_index.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <QHash>

#include <algorithm>

namespace {

const QString kAccountChanged = QStringLiteral("Calendar account changed. Reopen the event.");

// Leaves the stored event alone: one without a revision is handed out as a copy with revision 1.
CalendarEvent withDefaultRevision(const CalendarEvent &e)
{
    return e.localRevision() ? e : e.copyWith({.localRevision = 1});
}

} // namespace

// ---- the current source

MirvoEventService::MirvoEventService(WorkspaceRepository &repository, DataSyncService &sync)
    : repo_(&repository), sync_(&sync)
{
}

QString MirvoEventService::displayZone() const { return repo_->workspace().settings().timezone(); }

// True as soon as a session exists, even if the engine is not yet bound to its user; accountReady
// checks that.
bool MirvoEventService::isAccountSource() const { return bool(sync_->session()); }

// A malformed user id makes parseUserId throw FormatError, which is passed on to the caller here,
// unlike in accountReady.
QString MirvoEventService::identity() const
{
    const SessionPtr session = sync_->session();
    if (!session)
        return guestIdentity;
    return accountPrefix + DataSyncSession::parseUserId(session->userId());
}

// The session and the engine must name the same user. Without this check, reads could show the
// data of the user the engine was bound to before.
bool MirvoEventService::accountReady() const
{
    const SessionPtr session = sync_->session();
    if (!session)
        return false;
    const std::optional<QString> bound = sync_->engine().userId();
    if (!bound)
        return false;
    try {
        // A session id that cannot be parsed counts as not ready, so plain reads answer empty
        // instead of throwing.
        return *bound == DataSyncSession::parseUserId(session->userId());
    } catch (const FormatError &) {
        return false;
    }
}

// Guards work begun under one identity: if it started as guest and a session has appeared since,
// the comparison throws. Without an expected identity only the readiness of the account is
// checked.
void MirvoEventService::checkIdentity(const std::optional<QString> &expected) const
{
    if (expected && *expected != identity())
        throw DataSyncException(kAccountChanged);
    if (isAccountSource() && !accountReady())
        throw DataSyncException(kAccountChanged);
}

void MirvoEventService::scheduleSync() const { sync_->engine().scheduleLocalChangeSync(); }

namespace {

// Where the first live event of each id lies in the guest's list. Every card
// and timeline block asks whether its event may be edited; scanning the whole
// list for each of them cost most of a day page on a large workspace. Kept for
// the latest list only (lists are replaced, never changed); a list stored again
// with the same records (a settings write) keeps them.
struct GuestPositions {
    EventList events;
    // Indexes into `events`, so they hold only for a list with the same records in the same order.
    QHash<QString, size_t> positions;
    // Tells a map that was never built from one built for an empty list.
    bool built = false;
};

// The map is shared by all service objects and rebuilt when other events arrive, so use the
// returned reference at once and do not keep it.
const QHash<QString, size_t> &guestPositions(const EventList &events)
{
    static GuestPositions kept;
    // Only the kept list is swapped, since the positions still fit. The next call with this list
    // then matches by isSameList and skips comparing records.
    if (kept.built && !kept.events.isSameList(events) && kept.events.holdsSameRecords(events))
        kept.events = events;
    if (!kept.built || !kept.events.isSameList(events)) {
        kept.positions.clear();
        kept.positions.reserve(qsizetype(events.size()));
        // For a (deleted), b, a, a the map holds b at 1 and a at 2: deleted entries are passed
        // over and the first live one wins.
        for (size_t i = 0; i < events.size(); ++i)
            if (!events[i].isDeleted() && !kept.positions.contains(events[i].id()))
                kept.positions.insert(events[i].id(), i);
        kept.events = events;
        kept.built = true;
    }
    return kept.positions;
}

} // namespace

std::optional<CalendarEvent> MirvoEventService::guestEvent(const QString &eventId) const
{
    const EventList &events = repo_->workspace().events();
    // The positions are valid only for the very list passed in, so the same `events` is indexed
    // below.
    const QHash<QString, size_t> &positions = guestPositions(events);
    const auto it = positions.constFind(eventId);
    if (it == positions.cend())
        return std::nullopt;
    return events[*it];
}

// ---- reads

std::vector<CalendarEvent> MirvoEventService::masters() const
{
    if (!isAccountSource()) {
        std::vector<CalendarEvent> out;
        for (const CalendarEvent &e : repo_->workspace().events())
            if (!e.isDeleted())
                out.push_back(withDefaultRevision(e));
        return out;
    }
    if (!accountReady())
        return {};
    return AccountSnapshotReader(sync_->engine().readSnapshot()).masters();
}

// Guest callers share one list until the records change; a caller still holding an older list
// keeps it alive through its pointer. For an account a new list is made on each call.
std::shared_ptr<const std::vector<CalendarEvent>> MirvoEventService::sharedMasters() const
{
    if (isAccountSource())
        return std::make_shared<const std::vector<CalendarEvent>>(masters());
    // Each guest master without a revision is copied with one: a copy of the
    // whole list per screen cost a large workspace milliseconds.
    struct Kept {
        EventList events;
        std::shared_ptr<const std::vector<CalendarEvent>> masters;
    };
    static Kept kept;
    const EventList &events = repo_->workspace().events();
    if (!kept.masters || !kept.events.holdsSameRecords(events))
        kept.masters = std::make_shared<const std::vector<CalendarEvent>>(masters());
    // Assigned on both paths, so the cache holds the current list and not an older one with equal
    // records.
    kept.events = events;
    return kept.masters;
}

bool MirvoEventService::hasEvent(const QString &eventId) const
{
    // The position map answers without copying the event, which getById would do.
    if (!isAccountSource())
        return guestPositions(repo_->workspace().events()).contains(eventId);
    return getById(eventId).has_value();
}

std::optional<CalendarEvent> MirvoEventService::getById(const QString &eventId) const
{
    if (!isAccountSource()) {
        if (auto e = guestEvent(eventId))
            return withDefaultRevision(*e);
        return std::nullopt;
    }
    if (!accountReady())
        return std::nullopt;
    return AccountSnapshotReader(sync_->engine().readSnapshot()).event(eventId);
}

std::vector<MirvoCalendar> MirvoEventService::calendars() const
{
    if (!isAccountSource())
        return repo_->workspace().calendars().toVector();
    if (!accountReady())
        return {};
    std::vector<MirvoCalendar> out;
    // Account calendar ids get the "mirvo:" prefix here. Visibility, default and permission
    // lookups compare ids in this form, so the prefix must stay the same in all of them.
    for (const CalendarAccountCalendar &c : sync_->engine().calendars())
        out.emplace_back(QStringLiteral("mirvo:") + c.id, c.name, c.color, c.visible);
    return out;
}

namespace {

// Expects the prefixed id; the engine's bare id finds nothing.
std::optional<CalendarAccountCalendar> accountCalendar(const QList<CalendarAccountCalendar> &all, const QString &mirvoId)
{
    for (const CalendarAccountCalendar &c : all)
        if (QStringLiteral("mirvo:") + c.id == mirvoId)
            return c;
    return std::nullopt;
}

} // namespace

// Guests may write to all their calendars. For an account, a calendar the engine no longer lists
// is dropped along with the read-only ones.
std::vector<MirvoCalendar> MirvoEventService::writableCalendars() const
{
    std::vector<MirvoCalendar> all = calendars();
    if (!isAccountSource())
        return all;
    const QList<CalendarAccountCalendar> account = sync_->engine().calendars();
    std::erase_if(all, [&](const MirvoCalendar &c) {
        const auto a = accountCalendar(account, c.id());
        return !a || !a->writable();
    });
    return all;
}

// Narrower than writableCalendars: an account calendar must also be owned, the same condition
// canMove puts on the calendar an event leaves.
std::vector<MirvoCalendar> MirvoEventService::moveDestinationCalendars() const
{
    std::vector<MirvoCalendar> all = writableCalendars();
    if (!isAccountSource())
        return all;
    const QList<CalendarAccountCalendar> account = sync_->engine().calendars();
    std::erase_if(all, [&](const MirvoCalendar &c) {
        return std::none_of(account.begin(), account.end(), [&](const CalendarAccountCalendar &a) {
            return QStringLiteral("mirvo:") + a.id == c.id() && a.owned();
        });
    });
    return all;
}

std::optional<QString> MirvoEventService::defaultCalendarId() const
{
    QString preferred;
    if (!isAccountSource()) {
        preferred = repo_->workspace().settings().defaultCalendarId();
    } else {
        const auto engineDefault = sync_->engine().defaultCalendarId();
        preferred = QStringLiteral("mirvo:") + engineDefault.value_or(QString());
    }
    // Hidden calendars are dropped only if a visible one remains. With a hidden preferred A and a
    // visible B the answer is B; with both hidden it is A. If the preferred one is not a
    // candidate, the first candidate is taken.
    std::vector<MirvoCalendar> candidates = writableCalendars();
    if (std::any_of(candidates.begin(), candidates.end(), [](const MirvoCalendar &c) { return c.visible(); }))
        std::erase_if(candidates, [](const MirvoCalendar &c) { return !c.visible(); });
    for (const MirvoCalendar &c : candidates)
        if (c.id() == preferred)
            return preferred;
    if (candidates.empty())
        return std::nullopt;
    return candidates.front().id();
}

std::optional<EventCollaborationSummary> MirvoEventService::collaboration(const CalendarEvent &event,
                                                                          const CivilDate &day) const
{
    if (!isAccountSource() || !accountReady())
        return std::nullopt;
    // accountReady has just parsed this same id, so the session exists and the parse succeeds.
    const QString userId = DataSyncSession::parseUserId(sync_->session()->userId());
    return EventCollaborationSummary::fromSnapshot(*sync_->engine().readSnapshot(), CalendarDates::civil(day),
                                                   event.id(), userId);
}

// Only the id of `event` is used; the answer comes from the current data, so an outdated copy of a
// deleted event cannot be edited.
bool MirvoEventService::canEdit(const CalendarEvent &event) const
{
    if (!isAccountSource())
        return guestEvent(event.id()).has_value();
    if (!accountReady())
        return false;
    const AccountSnapshotReader reader(sync_->engine().readSnapshot());
    if (!AccountSnapshotReader::isLive(reader.record(event.id())))
        return false;
    return AccountSnapshotReader::isWritableRole(sync_->engine().effectiveEventRole(event.id(), reader.document()));
}

// Being able to edit is not enough for an account: the user must own the event or have a writable
// role on its calendar. Someone who may write only the single event gets false, as does an event
// whose calendar is not in the snapshot.
bool MirvoEventService::canDelete(const CalendarEvent &event) const
{
    if (!isAccountSource())
        return canEdit(event);
    if (!accountReady())
        return false;
    const AccountSnapshotReader reader(sync_->engine().readSnapshot());
    const Json *record = reader.record(event.id());
    if (!record || !record->is_object() || !canEdit(event))
        return false;
    if (sync_->engine().effectiveEventRole(event.id(), reader.document()) == QLatin1String("OWNER"))
        return true;
    const std::optional<QString> calendarId = AccountSnapshotReader::calendarId(*record);
    if (!calendarId)
        return false;
    const Json *calendar = reader.record(*calendarId);
    if (!calendar || !calendar->is_object())
        return false;
    const std::optional<QString> role = AccountSnapshotReader::effectiveRole(json::find(*calendar, "server"));
    return role && AccountSnapshotReader::isWritableRole(*role);
}

bool MirvoEventService::canMove(const CalendarEvent &event) const
{
    if (!canEdit(event))
        return false;
    if (!isAccountSource())
        return true;
    const auto a = accountCalendar(sync_->engine().calendars(), event.calendarId());
    return a && a->owned();
}

// Unlike canEdit, asks for no writable role: a master that exists and is not deleted is enough.
bool MirvoEventService::canComplete(const CalendarEvent &event) const
{
    const auto master = getById(event.id());
    return master && !master->deletedAt();
}

// ---- range query

std::vector<CalendarEvent> MirvoEventService::eventsInRange(Instant rangeStart, Instant rangeEnd, bool includeCompleted,
                                                            bool strict) const
{
    const std::shared_ptr<const EventRangeIndex> index = rangeIndex();
    if (!index)
        return {};
    // The setting can only widen the result: with showCompleted on, completed events appear even
    // if the caller passes false.
    const bool showAll = includeCompleted || repo_->workspace().settings().showCompleted();
    return index->eventsInRange(rangeStart, rangeEnd, visibleCalendarIds(), showAll, strict);
}

std::vector<MirvoEventService::UnshownSeries> MirvoEventService::unshownSeries() const
{
    std::vector<UnshownSeries> out;
    const std::unique_ptr<EventRangeIndexBuild> build = rangeIndexBuild();
    if (!build)
        return out;
    build->advance();
    const std::shared_ptr<const EventRangeIndex> index = build->index();
    if (!index)
        return out;
    // Failures are limited to visible calendars, so hiding a calendar also hides its failed
    // series.
    for (EventRangeIndex::FailedSeries &failed : index->failedSeries(visibleCalendarIds()))
        out.push_back({std::move(failed.master), std::move(failed.failure)});
    return out;
}

std::shared_ptr<const EventRangeIndex> MirvoEventService::rangeIndex() const
{
    const std::unique_ptr<EventRangeIndexBuild> build = rangeIndexBuild();
    if (!build)
        return nullptr;
    build->advance();
    return build->index();
}

// Hands out a build that has not been advanced, leaving the caller to decide when the work runs.
// Null means the account is not ready, and the callers here turn that into an empty or null
// result.
std::unique_ptr<EventRangeIndexBuild> MirvoEventService::rangeIndexBuild() const
{
    const QString zoneName = repo_->workspace().settings().timezone();
    if (!isAccountSource())
        return EventRangeIndexBuild::ofGuest(repo_->workspace().events(), zoneName);
    if (!accountReady())
        return nullptr;
    return EventRangeIndexBuild::ofAccount(sync_->engine().readSnapshot(), zoneName);
}

// Empty while an account is not ready, because calendars() is empty then.
QSet<QString> MirvoEventService::visibleCalendarIds() const
{
    QSet<QString> visible;
    for (const MirvoCalendar &c : calendars())
        if (c.visible())
            visible.insert(c.id());
    return visible;
}
