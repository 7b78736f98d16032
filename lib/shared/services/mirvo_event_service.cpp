/*
 * Reads, saves, moves, deletes and restores calendar events against one of two sources: the local
 * workspace repository when there is no sync session, or the sync engine when there is one. Writes
 * check the identity and the permissions first, and edits of part of a series go through
 * recurrence plans. Revisions reveal an event that changed under an open editor. Deletion prepares
 * a trash copy before the event goes, and restoring leads back through save. Trash operations
 * recheck identity and session between awaits, because the account can switch while they wait.
 */
#include "shared/services/mirvo_event_service.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/account_snapshot_reader.h"
#include "shared/services/event_range_index.h"
#include "shared/services/month_calendar_layout.h"
#include "shared/services/recurrence_edit_plan.h"
#include "shared/services/statistics_recurrence_service.h"
#include "shared/services/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/text.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace {

const QString kAccountChanged = QStringLiteral("Calendar account changed. Reopen the event.");
const QString kTrashAccountChanged = QStringLiteral("Calendar account changed. Reopen trash.");
const QString kEditorChanged = QStringLiteral("This event changed. Reopen the editor.");
const QString kGuestChanged = QStringLiteral("The event changed. Reopen the editor.");
const QString kWritableCalendar = QStringLiteral("Choose a writable Mirvo calendar.");

constexpr qint64 kDayMicros = qint64(86400) * 1000000;

// Answers the day in a form that compares correctly as text: "e1/20240305T090000/UTC" gives
// "2024-03-05". A key without a slash, or with fewer than eight characters after it, gives an
// empty string, which sorts before any date.
QString occurrenceDay(const QString &key)
{
    // "<ID>/<yyyyMMdd...>/<zone>": the date written after the first "/".
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    const QString part = slash < 0 ? QString() : key.mid(slash + 1, 8);
    if (part.size() < 8)
        return {};
    return part.left(4) + QLatin1Char('-') + part.mid(4, 2) + QLatin1Char('-') + part.mid(6, 2);
}

// Swaps the event id in front of the first slash and keeps the rest, so an exception names the
// same occurrence under another event: "a/20240305/UTC" with the id "b" becomes "b/20240305/UTC".
// A key without a slash becomes the bare new id.
QString rekey(const QString &newId, const QString &oldKey)
{
    const qsizetype slash = oldKey.indexOf(QLatin1Char('/'));
    return newId + (slash < 0 ? QString() : oldKey.mid(slash));
}

Instant parseInstantOrThrow(const QString &text)
{
    if (auto i = iso8601::parseInstant(text))
        return *i;
    throw FormatError(QStringLiteral("Invalid date format"));
}

// An event without a revision counts as revision 1, so comparisons and increments need no empty
// case; its first split or move writes 2.
qint64 revisionOf(const CalendarEvent &e) { return e.localRevision().value_or(1); }

// Gives guest events the same default when they are handed out, so an editor that sends the event
// back carries a revision that can be compared.
CalendarEvent withDefaultRevision(const CalendarEvent &e)
{
    return e.localRevision() ? e : e.copyWith({.localRevision = 1});
}

Json inputWithId(const CalendarEvent &event, const QString &zone)
{
    Json input = CalendarEventCodec::toInput(event, zone);
    input["eventId"] = event.id().toStdString();
    return input;
}

// A guest event from an input map: a single event is completed when its day is among the dates.
CalendarEvent decodeGuestIn(const QString &zone, const Json &input, const QSet<QString> &completedDates,
                            qint64 revision)
{
    CalendarEvent event = CalendarEventCodec::fromInput(input, completedDates, revision);
    QString day;
    // An all-day start is read as a plain date, but a timed one has to be brought into the display
    // zone first: 23:30 UTC can already be the next day there, and the completed dates are days.
    if (event.allDay())
        day = event.start().left(10);
    else
        day = CalendarDates::civil(CalendarDates::inZone(event.start(), zone));
    // A recurring event is completed per day through the set of dates, so its single flag stays
    // false even when the first day is among them.
    const bool completed = !event.recurrence() && completedDates.contains(day);
    return event.completed() == completed ? event : event.copyWith({.completed = completed});
}

} // namespace

// ---- the current source

MirvoEventService::MirvoEventService(WorkspaceRepository &repository, DataSyncService &sync)
    : repo_(&repository), sync_(&sync)
{
}

QString MirvoEventService::displayZone() const { return repo_->workspace().settings().timezone(); }

// A session alone makes the account the source, even while the engine is not yet bound to that
// user; accountReady() tells the two states apart.
bool MirvoEventService::isAccountSource() const { return bool(sync_->session()); }

// Names the source as one string. Long operations take it at their start and compare it later to
// notice an account switch.
QString MirvoEventService::identity() const
{
    const SessionPtr session = sync_->session();
    if (!session)
        return guestIdentity;
    return accountPrefix + DataSyncSession::parseUserId(session->userId());
}

// True only if the engine is bound to the very user of the session. Until then the reads below
// answer nothing and checkIdentity() refuses, so data of one user is not shown or changed under
// the session of another.
bool MirvoEventService::accountReady() const
{
    const SessionPtr session = sync_->session();
    if (!session)
        return false;
    const std::optional<QString> bound = sync_->engine().userId();
    if (!bound)
        return false;
    try {
        return *bound == DataSyncSession::parseUserId(session->userId());
    } catch (const FormatError &) {
        // A user id that cannot be parsed counts as not ready, so the plain reads do not throw
        // because of it.
        return false;
    }
}

// Refuses in two cases: the caller worked with another identity than the current one, or there is
// a session whose engine is not ready. An empty `expected` skips the first check but not the
// second.
void MirvoEventService::checkIdentity(const std::optional<QString> &expected) const
{
    if (expected && *expected != identity())
        throw DataSyncException(kAccountChanged);
    if (isAccountSource() && !accountReady())
        throw DataSyncException(kAccountChanged);
}

void MirvoEventService::scheduleSync() const { sync_->engine().scheduleLocalChangeSync(); }

// Events that are marked deleted count as absent here although they are still in the workspace
// list. The event comes back as stored, without the default revision that getById() adds.
std::optional<CalendarEvent> MirvoEventService::guestEvent(const QString &eventId) const
{
    for (const CalendarEvent &e : repo_->workspace().events())
        if (!e.isDeleted() && e.id() == eventId)
            return e;
    return std::nullopt;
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
    // An account that is not ready gives an empty list and does not fall back to the guest events.
    if (!accountReady())
        return {};
    return AccountSnapshotReader(sync_->engine().readSnapshot()).masters();
}

// Answers the stored master from the current source. An empty answer can mean an unknown id, a
// deleted guest event or an account that is not ready; save() takes it as a new event, which is
// why it checks the identity first.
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
    // The prefix is part of the id that callers see: the engine's "c7" is "mirvo:c7" outside.
    // Comparisons with engine ids below have to add it again.
    for (const CalendarAccountCalendar &c : sync_->engine().calendars())
        out.emplace_back(QStringLiteral("mirvo:") + c.id, c.name, c.color, c.visible);
    return out;
}

namespace {

// Finds the engine's entry behind a prefixed id, since the writable and owned flags are read from
// that entry and not from MirvoCalendar.
std::optional<CalendarAccountCalendar> accountCalendar(const QList<CalendarAccountCalendar> &all, const QString &mirvoId)
{
    for (const CalendarAccountCalendar &c : all)
        if (QStringLiteral("mirvo:") + c.id == mirvoId)
            return c;
    return std::nullopt;
}

} // namespace

std::vector<MirvoCalendar> MirvoEventService::writableCalendars() const
{
    std::vector<MirvoCalendar> all = calendars();
    // Guest calendars have no roles, so each of them can be written.
    if (!isAccountSource())
        return all;
    const QList<CalendarAccountCalendar> account = sync_->engine().calendars();
    std::erase_if(all, [&](const MirvoCalendar &c) {
        const auto a = accountCalendar(account, c.id());
        return !a || !a->writable();
    });
    return all;
}

// Narrower than writableCalendars(): a calendar someone else shared with write access takes new
// events, but is no target for a move, which also asks for ownership.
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

// Answers the preferred calendar if it is among the candidates, otherwise the first candidate. The
// result is empty only if no calendar is writable, and restoreTrash() then has to refuse.
std::optional<QString> MirvoEventService::defaultCalendarId() const
{
    QString preferred;
    if (!isAccountSource()) {
        preferred = repo_->workspace().settings().defaultCalendarId();
    } else {
        const auto engineDefault = sync_->engine().defaultCalendarId();
        // Without an engine default this is the bare prefix, which matches no calendar that has an
        // id, so the first candidate is taken.
        preferred = QStringLiteral("mirvo:") + engineDefault.value_or(QString());
    }
    std::vector<MirvoCalendar> candidates = writableCalendars();
    // Hidden calendars drop out only while at least one writable calendar is visible; with all of
    // them hidden the full list stays, so there is still a default.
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
    // Only a ready account has a snapshot to take people from; for guest events the answer is
    // empty.
    if (!isAccountSource() || !accountReady())
        return std::nullopt;
    const QString userId = DataSyncSession::parseUserId(sync_->session()->userId());
    return EventCollaborationSummary::fromSnapshot(*sync_->engine().readSnapshot(), CalendarDates::civil(day),
                                                   event.id(), userId);
}

// For a guest it is enough that the event still exists. For the account the record must be live
// and the event's effective role must allow writing. Only the id of `event` is used, so an edited
// or outdated copy gets the same answer as the stored one.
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

// In the account, deleting asks for more than editing: either the OWNER role on the event, or a
// writable role on the calendar that holds it. Someone who may edit one event but has no write
// access to its calendar cannot delete it.
bool MirvoEventService::canDelete(const CalendarEvent &event) const
{
    if (!isAccountSource())
        return canEdit(event);
    if (!accountReady())
        return false;
    const AccountSnapshotReader reader(sync_->engine().readSnapshot());
    const Json *record = reader.record(event.id());
    // The record has to be known as an object before its calendar id is read from it below.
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

// Moving takes the event out of its present calendar, so the account must own that calendar as
// well as be able to edit the event. The calendar is read from `event`: pass the stored event,
// because an edited one may already name the target.
bool MirvoEventService::canMove(const CalendarEvent &event) const
{
    if (!canEdit(event))
        return false;
    if (!isAccountSource())
        return true;
    const auto a = accountCalendar(sync_->engine().calendars(), event.calendarId());
    return a && a->owned();
}

// Asks only whether the event still exists, not for an edit role, so someone who can just read an
// event can still complete it.
bool MirvoEventService::canComplete(const CalendarEvent &event) const
{
    const auto master = getById(event.id());
    return master && !master->deletedAt();
}

// ---- recurrence edit plans

namespace {

using FuturePlan = FutureSeriesPlan;
using MovePlan = EventMovePlan;

Json singleException(const CalendarEvent &master, const CalendarEvent &edited, const QString &key, const QString &zone,
                     bool cancel)
{
    return RecurrenceEditPlan::single(master, edited, key, zone, cancel);
}

CalendarEvent seriesEdit(const CalendarEvent &stored, const CalendarEvent &edited, const QString &zone, bool changed)
{
    return RecurrenceEditPlan::series(stored, edited, zone, changed);
}

FuturePlan futurePlan(const CalendarEvent &master, const CalendarEvent &edited, const QString &key, const QString &zone,
                      bool deleteFuture, bool changed)
{
    return RecurrenceEditPlan::future(master, edited, key, zone, deleteFuture, changed);
}

MovePlan movePlan(const CalendarEvent &stored, const CalendarEvent &edited, bool confirmed, const QString &zone,
                  const std::optional<QString> &key, bool changed, EventEditScope scope)
{
    return RecurrenceEditPlan::move(stored, edited, confirmed, zone, key, changed, scope);
}

QString scopeText(EventEditScope scope)
{
    switch (scope) {
    case EventEditScope::single:
        return QStringLiteral("SINGLE");
    case EventEditScope::thisAndFuture:
        return QStringLiteral("THIS_AND_FUTURE");
    // Leaves the switch for the return below, so a value outside the three cases is also answered
    // as a series.
    case EventEditScope::series:
        break;
    }
    return QStringLiteral("SERIES");
}

// One change of the guest document in one commit of the repository queue.
template <typename Repository>
Task<> commitGuestChange(Repository &repo, std::function<Workspace(const Workspace &)> change)
{
    // Decided at compile time for the repository type: if it has a commit that takes the change,
    // only that branch is compiled in; otherwise the task throws when it is awaited.
    if constexpr (requires { repo.commit(change); }) {
        auto done = repo.commit(std::move(change));
        co_await std::move(done);
    } else {
        throw StateError(QStringLiteral("The workspace cannot apply this change"));
    }
}

// Drops each exception stored for this key, so a caller can append a replacement and leave one per
// occurrence. The others keep their order, and an entry without a key stays, because an empty
// optional never equals a string.
Json exceptionsWithout(const Json &exceptions, const QString &key)
{
    Json out = Json::array();
    for (const Json &e : exceptions)
        if (json::optString(e, "occurrenceKey") != key)
            out.push_back(e);
    return out;
}

// The lazy match ends a block at its first closing tag, so two blocks in the same notes give two
// matches and not one long one. The dot also covers line breaks, which a block may contain.
const QRegularExpression &imageMemoBlock()
{
    static const QRegularExpression re(QStringLiteral("<image_memo>.*?</image_memo>"),
                                       QRegularExpression::DotMatchesEverythingOption);
    return re;
}


// Splits (or cuts) a series as the plan says; answers the following series' id, or the master's.
Task<QString> applyFuture(WorkspaceRepository &repo, DataSyncService &sync, QString zone, CalendarEvent master,
                          FuturePlan plan, bool deleteFuture)
{
    if (!sync.session()) {
        // The change works on the workspace it is handed at commit time, not on the one the plan
        // was made from, so the revision check inside compares with the state that is about to be
        // replaced.
        const auto change = [zone, master, plan, deleteFuture](const Workspace &w) {
            std::vector<CalendarEvent> events = w.events().toVector();
            auto it = std::find_if(events.begin(), events.end(),
                                   [&](const CalendarEvent &e) { return e.id() == master.id(); });
            // The event was removed or changed after planning, so the plan no longer fits it.
            // Throwing here means no changed workspace is returned.
            if (it == events.end() || revisionOf(*it) != revisionOf(master))
                throw StateError(kGuestChanged);
            // The completed days are shared out at the split. With a split on 2024-03-05, a tick
            // on 2024-03-04 goes to `before` and ticks on 2024-03-05 or later go to `after`;
            // comparing as text works because both sides are written yyyy-MM-dd.
            const QString day = occurrenceDay(plan.occurrenceKey);
            QSet<QString> before, after;
            for (const QString &d : master.completedDates())
                (d < day ? before : after).insert(d);
            CalendarEvent replaced = master;
            // No source means nothing of the series remains before the split. The event stays in
            // the list with a deletion time and a raised revision, which is how the workspace
            // trash still finds it.
            if (!plan.source) {
                replaced = master.copyWith({.localRevision = revisionOf(master) + 1,
                                            .deletedAt = Clock::instance().now()});
            } else {
                Json input = *plan.source;
                input["eventId"] = master.id().toStdString();
                // The earlier ticks alone are kept if the later part leaves this event, by a split
                // or by a deletion; otherwise the event keeps all of them.
                replaced = decodeGuestIn(zone, input, (plan.future || deleteFuture) ? before : master.completedDates(),
                                         revisionOf(master) + 1);
            }
            *it = replaced;
            // The following part is a new event with its own id, so it starts at revision 1 and
            // takes the ticks from the split day on.
            if (plan.future) {
                Json input = *plan.future;
                input["eventId"] = plan.futureEventId.toStdString();
                events.push_back(decodeGuestIn(zone, input, after, 1));
            }
            return w.copyWith({.events = std::move(events)});
        };
        auto done = commitGuestChange(repo, change);
        co_await std::move(done);
    } else {
        // For the account the plan goes to the engine in one call, together with the revision it
        // was built on, so both halves of a split travel together.
        auto saving = sync.engine().saveFutureSeries(master.id(), deleteFuture, plan.discardExceptionIds,
                                                     revisionOf(master), plan.futureEventId, plan.future,
                                                     plan.futureSeries, plan.occurrenceKey, plan.source);
        co_await std::move(saving);
        // Reached only if the save did not throw, so a refused change schedules no sync.
        sync.engine().scheduleLocalChangeSync();
    }
    co_return plan.future ? plan.futureEventId : master.id();
}

} // namespace

// ---- saving

qsizetype MirvoEventService::notesLengthForSave(const CalendarEvent &event) const
{
    // The account counts the notes in full. For a guest, image blocks that the stored event
    // already has are not counted, so notes that hold such pictures can be edited without hitting
    // the length limit because of them.
    if (isAccountSource())
        return text::codePointLength(event.notes());
    const auto stored = guestEvent(event.id());
    if (!stored)
        return text::codePointLength(event.notes());
    // Counted per block text, because the same block can occur more than once: two stored copies
    // excuse two in the edited notes, and a third counts in full.
    QHash<QString, int> kept;
    for (auto it = imageMemoBlock().globalMatch(stored->notes()); it.hasNext();)
        ++kept[it.next().captured(0)];
    QString remaining;
    qsizetype from = 0;
    for (auto it = imageMemoBlock().globalMatch(event.notes()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        auto count = kept.find(m.captured(0));
        // A new or surplus block stays in the text. `from` is not moved, so the next slice or the
        // tail below takes the block along.
        if (count == kept.end() || *count <= 0)
            continue;
        --*count;
        // Joins the text around an excused block: "ab", a stored block and "cd" leave "abcd", a
        // length of 4.
        remaining += event.notes().mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
    }
    remaining += event.notes().mid(from);
    return text::codePointLength(remaining);
}

// The gate for editing or deleting part of a series. It asks for a stored recurring master, an
// occurrence key and, if the event carries a revision, the same revision as the stored one.
// Callers dereference the key right after it, which holds only because an empty key throws here.
CalendarEvent MirvoEventService::scopeMaster(const CalendarEvent &event,
                                             const std::optional<QString> &occurrenceKey) const
{
    const auto master = getById(event.id());
    if (!master || !master->recurrence() || !occurrenceKey ||
        (event.localRevision() && *event.localRevision() != revisionOf(*master)))
        throw DataSyncException(kEditorChanged);
    return *master;
}

CalendarEvent MirvoEventService::decodeGuest(const Json &input, const QSet<QString> &completedDates,
                                             qint64 revision) const
{
    return decodeGuestIn(displayZone(), input, completedDates, revision);
}

namespace {

void checkFieldLimits(const CalendarEvent &event, qsizetype notesLength)
{
    const auto refuse = [] { throw FormatError(QStringLiteral("Invalid event fields")); };
    // The upper bound is 365 days of 1440 minutes; a reminder at the start itself, 0, is allowed.
    for (qint64 minutes : event.reminders())
        if (minutes < 0 || minutes > 525600)
            refuse();
    if (event.reminders().size() > 20 || event.attachments().size() > 20 || event.exceptions().size() > 50)
        refuse();
    // A duplicate makes the set smaller than the list: reminders of 10, 10 and 30 minutes give 2
    // against 3.
    const QSet<qint64> distinct(event.reminders().begin(), event.reminders().end());
    if (distinct.size() != event.reminders().size())
        refuse();
    // Lengths are counted in code points, not in QString's UTF-16 units, so an emoji stored as a
    // surrogate pair counts once. The length of the notes is passed in because a guest's stored
    // image blocks were already taken off.
    if (text::codePointLength(event.title()) > 200 || notesLength > 10000 ||
        text::codePointLength(event.location()) > 500)
        refuse();
}

bool containsCalendar(const std::vector<MirvoCalendar> &calendars, const QString &id)
{
    return std::any_of(calendars.begin(), calendars.end(), [&](const MirvoCalendar &c) { return c.id() == id; });
}

} // namespace

// Answers the id under which the saved part now lives: the event's own, the new one after a move,
// or that of the following series after a split. The order matters: identity and field limits come
// first, then calendar permissions, then a move, which ends the call, and only then the plain save
// by scope.
Task<QString> MirvoEventService::save(CalendarEvent event, std::optional<QString> expectedIdentity,
                                      EventEditScope scope, std::optional<QString> occurrenceKey,
                                      bool recurrenceChanged, bool discardIncompatibleExceptions)
{
    checkIdentity(expectedIdentity);
    (void)CalendarEvent::fromJson(event.toJson());
    checkFieldLimits(event, notesLengthForSave(event));

    const QString zone = displayZone();
    const std::optional<CalendarEvent> stored = getById(event.id());
    // The caller can report a changed rule but cannot hide one: a difference from the stored rule
    // counts as well. A new event has nothing to compare with.
    const bool ruleChanged =
        recurrenceChanged || (stored && !CalendarEventCodec::sameRecurrence(stored->recurrence(), event.recurrence()));
    // Done before the calendar checks, so that a move and the series save below both work with the
    // event this answers and not with the one passed in.
    if (stored && scope == EventEditScope::series && stored->recurrence())
        event = seriesEdit(*stored, event, zone, ruleChanged);

    // The target has to be writable for a new event, for a change of calendar and for a stored
    // event that cannot be edited. An editable event that stays where it is passes without this,
    // since the role on the event itself is enough.
    if (!stored || stored->calendarId() != event.calendarId() || !canEdit(*stored)) {
        if (!containsCalendar(writableCalendars(), event.calendarId()))
            throw DataSyncException(kWritableCalendar);
    }

    if (stored && stored->calendarId() != event.calendarId()) {
        // The source is judged by the stored event, because the edited one already names the new
        // calendar.
        if (!canMove(*stored) || !containsCalendar(moveDestinationCalendars(), event.calendarId()))
            throw DataSyncException(QStringLiteral("Move events only between your own writable Mirvo calendars."));
        // Compared before planning, since the plan is derived from the stored event and would
        // carry an outdated edit into it.
        if (event.localRevision() && *event.localRevision() != revisionOf(*stored))
            throw DataSyncException(kEditorChanged);
        const MovePlan plan =
            movePlan(*stored, event, discardIncompatibleExceptions, zone, occurrenceKey, ruleChanged, scope);
        if (!isAccountSource()) {
            const CalendarEvent s = *stored;
            const auto change = [this, s, plan, scope](const Workspace &w) {
                std::vector<CalendarEvent> events = w.events().toVector();
                auto it = std::find_if(events.begin(), events.end(),
                                       [&](const CalendarEvent &e) { return e.id() == s.id(); });
                // The same guard as in a split: between planning and commit another change may
                // have come first.
                if (it == events.end() || revisionOf(*it) != revisionOf(s))
                    throw StateError(kGuestChanged);
                const QString day = plan.occurrenceKey ? occurrenceDay(*plan.occurrenceKey) : QString();
                // Without a key the whole event moves and takes all ticks along. With one, a
                // single move takes that day and the other scopes take that day and later ones:
                // for ticks on 03-04, 03-05 and 03-06 and the key day 03-05, that is 03-05 alone,
                // or 03-05 and 03-06.
                QSet<QString> travelling;
                for (const QString &d : s.completedDates()) {
                    if (!plan.occurrenceKey || (scope == EventEditScope::single ? d == day : d >= day))
                        travelling.insert(d);
                }
                CalendarEvent source = s;
                // Nothing is left behind, so the original is marked deleted with a raised revision
                // and not erased from the list.
                if (!plan.source) {
                    source = s.copyWith({.localRevision = revisionOf(s) + 1, .deletedAt = Clock::instance().now()});
                } else {
                    Json input = *plan.source;
                    input["eventId"] = s.id().toStdString();
                    source = decodeGuest(input, s.completedDates(), revisionOf(s) + 1);
                }
                Json destination = *plan.destination;
                destination["eventId"] = plan.destinationEventId.toStdString();
                *it = source;
                // The moved part is added as a new event at revision 1; the original keeps its id
                // and counts on from its own revision.
                events.push_back(decodeGuest(destination, travelling, 1));
                return w.copyWith({.events = std::move(events)});
            };
            auto done = commitGuestChange(*repo_, change);
            co_await std::move(done);
            co_return plan.destinationEventId;
        }
        auto moving = sync_->engine().moveEvent(stored->id(), scopeText(scope), plan.destinationEventId,
                                                revisionOf(*stored), *plan.destination, plan.occurrenceKey,
                                                plan.sourceException, plan.source);
        // The id the engine answers is handed back here, not the one proposed in the plan.
        const QString moved = co_await std::move(moving);
        scheduleSync();
        co_return moved;
    }

    if (scope == EventEditScope::series) {
        Json input = CalendarEventCodec::toInput(event, zone);
        // A trial run over a window from one day before the start to two days after it, whose
        // result is dropped. If the start cannot be parsed or the expansion throws, the save ends
        // here with nothing written.
        if (event.recurrence()) {
            Json trial = input;
            trial["eventId"] = event.id().toStdString();
            const Instant start = parseInstantOrThrow(event.start());
            (void)StatisticsRecurrenceService::expand(trial, zone, start.plusMicros(-kDayMicros),
                                                      start.plusMicros(2 * kDayMicros));
        }
        if (!isAccountSource()) {
            // The ids come from the input map, where each reminder carries its own. A missing id
            // becomes an empty string so that the list keeps the same length and order as the
            // reminders.
            QStringList reminderIds;
            if (const Json *reminders = json::find(input, "reminders"); reminders && reminders->is_array())
                for (const Json &r : *reminders)
                    reminderIds.append(json::optString(r, "reminderId").value_or(QString()));
            CalendarEvent::Changes changes{.reminderIds = reminderIds};
            // An event without a zone is stored with the display zone, the one its input was built
            // with above.
            if (!event.timeZone())
                changes.timeZone = zone;
            const CalendarEvent toStore = event.copyWith(changes);
            auto saving = repo_->saveEvent(toStore, event.localRevision());
            co_await std::move(saving);
            co_return event.id();
        }
        // The event's own revision is preferred, since it shows what the editor started from.
        // Without it the stored one is used, and for a new event the value stays empty.
        const std::optional<qint64> expected =
            event.localRevision() ? event.localRevision() : (stored ? stored->localRevision() : std::nullopt);
        auto saving = sync_->engine().saveEvent(expected, event.id(), input);
        const QString id = co_await std::move(saving);
        scheduleSync();
        co_return id;
    }

    // From here on only part of a series is edited, so a recurring master and a key are required.
    const CalendarEvent master = scopeMaster(event, occurrenceKey);
    if (scope == EventEditScope::single) {
        // One occurrence is changed through an exception on the master; its rule stays untouched,
        // and the answer is the master's id.
        const Json exception = singleException(master, event, *occurrenceKey, zone, false);
        if (!isAccountSource()) {
            // An earlier exception for the same occurrence is taken out first, so editing it twice
            // does not leave two entries for one key.
            Json exceptions = exceptionsWithout(master.exceptions(), *occurrenceKey);
            exceptions.push_back(exception);
            const CalendarEvent updated = master.copyWith({.exceptions = shared_json::share(std::move(exceptions))});
            auto saving = repo_->saveEvent(updated, revisionOf(master));
            co_await std::move(saving);
        } else {
            auto saving = sync_->engine().saveOccurrence(master.id(), exception, revisionOf(master));
            co_await std::move(saving);
            scheduleSync();
        }
        co_return master.id();
    }

    const FuturePlan plan = futurePlan(master, event, *occurrenceKey, zone, false, ruleChanged);
    // Nothing has been written at this point. The exception carries the ids that would be lost, so
    // the caller can ask and then call again with discardIncompatibleExceptions set.
    if (!plan.discardExceptionIds.isEmpty() && !discardIncompatibleExceptions)
        throw RecurrenceExceptionConfirmation(plan.discardExceptionIds);
    auto applying = applyFuture(*repo_, *sync_, zone, master, plan, false);
    const QString id = co_await std::move(applying);
    co_return id;
}

// ---- deletion and completion

void MirvoEventService::checkTrashIdentity(const QString &expected, const SessionPtr &session) const
{
    checkIdentity(expected);
    // The identity alone would accept a user who signed out and in again during an await;
    // comparing the session as well catches a replaced one.
    if (sync_->session() != session)
        throw DataSyncException(kTrashAccountChanged);
}

// Works in three steps: prepare a trash copy, delete through delete_(), then mark the copy as
// deleted. If the deletion fails, the copy is taken out again and the failure goes on to the
// caller, while errors of the trash itself are swallowed in each step.
Task<> MirvoEventService::deleteEvent(CalendarEvent event, std::optional<QString> expectedIdentity,
                                      std::optional<QString> occurrenceKey, EventEditScope scope)
{
    const SessionPtr session = sync_->session();
    // If the caller names no identity, the current one is fixed here, so a switch during the
    // awaits below is still noticed.
    const QString current = expectedIdentity.value_or(identity());
    checkTrashIdentity(current, session);
    const std::optional<CalendarEvent> stored = getById(event.id());
    if (!stored || !canDelete(event))
        throw DataSyncException(QStringLiteral("This event changed. Reopen it before deleting."));
    if (!isAccountSource() && event.localRevision() && *event.localRevision() != revisionOf(*stored))
        throw StateError(QStringLiteral("The event changed. Reopen it before deleting."));
    std::optional<CalendarEvent> master;
    if (scope != EventEditScope::series)
        master = scopeMaster(event, occurrenceKey);

    const QString zone = displayZone();
    EventTrashStore store = trash();
    std::optional<QString> itemId;
    // How the event should look once the part is gone; empty when the whole event goes. It is
    // stored with the trash copy, and delete_() takes its cancelling exception from it.
    std::optional<CalendarEvent> after;
    try {
        std::optional<CalendarEvent> trashed;
        const CalendarEvent &m = master ? *master : *stored;
        if (scope == EventEditScope::series) {
            trashed = *stored;
        } else if (scope == EventEditScope::single) {
            const auto selected = StatisticsRecurrenceService::selection(inputWithId(m, zone), *occurrenceKey);
            // The selected occurrence loses its rule and exceptions, so the trash holds it as a
            // single event that can be restored alone.
            trashed = selected.event.copyWith({.exceptions = shared_json::emptyArray(), .clearRecurrence = true});
            Json exceptions = exceptionsWithout(m.exceptions(), *occurrenceKey);
            // Deleting one occurrence means adding a cancelling exception, which takes the place
            // of an earlier one for the same key.
            exceptions.push_back(singleException(m, m, *occurrenceKey, zone, true));
            after = m.copyWith({.exceptions = shared_json::share(std::move(exceptions))});
        } else {
            // Two plans are needed: `cut` says what remains of the series, and `following` says
            // what was taken off, built as if the series were split here.
            const FuturePlan cut = futurePlan(m, m, *occurrenceKey, zone, true, false);
            // The deleted part as a series of its own.
            std::optional<Json> setAside;
            // An exception on the first deleted occurrence is held back, so the split is planned
            // from that occurrence as the rule gives it. It is put back into the copy further
            // down.
            for (const Json &e : m.exceptions())
                if (json::optString(e, "occurrenceKey") == *occurrenceKey) {
                    setAside = e;
                    break;
                }
            const CalendarEvent bare =
                m.copyWith({.exceptions = shared_json::share(exceptionsWithout(m.exceptions(), *occurrenceKey))});
            const auto occurrence = StatisticsRecurrenceService::selection(inputWithId(bare, zone), *occurrenceKey);
            const FuturePlan following = futurePlan(bare, occurrence.event, *occurrenceKey, zone, false, false);
            // With occurrences kept before the cut, the deleted part is a series of its own with a
            // new id. With none kept, it is the whole series and retains the master's id.
            const QString id = following.keptCount > 0 ? following.futureEventId : m.id();
            Json input = following.future ? *following.future : (following.source ? *following.source : Json::object());
            if (setAside) {
                Json copy = *setAside;
                copy["exceptionId"] = WorkspaceRepository::newId().toStdString();
                // The key begins with the event id, so it has to follow the id chosen above or it
                // would point to the master.
                copy["occurrenceKey"] = rekey(id, *occurrenceKey).toStdString();
                Json exceptions = Json::array();
                exceptions.push_back(std::move(copy));
                if (const Json *rest = json::find(input, "exceptions"); rest && rest->is_array())
                    for (const Json &e : *rest)
                        exceptions.push_back(e);
                input["exceptions"] = std::move(exceptions);
            }
            input["eventId"] = id.toStdString();
            // The copy starts without completed days; restoreTrash() would drop them anyway.
            trashed = decodeGuest(input, {}, 1);
            // If nothing remains before the cut, there is no source and `after` stays empty.
            if (cut.source) {
                Json source = *cut.source;
                source["eventId"] = m.id().toStdString();
                after = decodeGuest(source, {}, 1);
            }
        }
        QString calendarName;
        for (const MirvoCalendar &c : calendars())
            if (c.id() == m.calendarId()) {
                calendarName = c.name();
                break;
            }
        auto preparing = store.prepare(*trashed, calendarName, m.id(), after);
        itemId = co_await std::move(preparing);
    } catch (const std::exception &) {
        // A deletion never depends on its trash copy.
        itemId.reset();
        // Cleared together with the item id: without a copy there is nothing to mark or remove,
        // and delete_() then builds the cancelling exception itself.
        after.reset();
    }

    // The failure is kept and handled after the catch block, because C++ does not allow co_await
    // inside a handler.
    std::exception_ptr failure;
    try {
        // Preparing the copy awaited, so the account may have changed since the first check.
        checkTrashIdentity(current, session);
        auto deleting = delete_(event, expectedIdentity, occurrenceKey, after, scope);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (itemId) {
            try {
                auto removing = store.remove(*itemId);
                co_await std::move(removing);
            } catch (const std::exception &) {
            }
        }
        std::rethrow_exception(failure);
    }
    // Marked only once the event is gone; until then the journal holds the copy as merely
    // prepared.
    if (itemId) {
        try {
            auto marking = store.markDeleted(*itemId);
            co_await std::move(marking);
        } catch (const std::exception &) {
        }
    }
}

// The deletion itself, without any trash work. It repeats the identity and permission checks,
// because its caller has awaited since making them. A series is deleted as a whole, one occurrence
// is cancelled by an exception, and this and later ones are cut off by a plan.
Task<> MirvoEventService::delete_(CalendarEvent event, std::optional<QString> expectedIdentity,
                                  std::optional<QString> occurrenceKey, std::optional<CalendarEvent> after,
                                  EventEditScope scope)
{
    checkIdentity(expectedIdentity);
    if (!canDelete(event))
        throw DataSyncException(QStringLiteral("This event cannot be deleted."));
    const QString zone = displayZone();
    if (scope == EventEditScope::series) {
        const std::optional<CalendarEvent> stored = getById(event.id());
        const std::optional<qint64> expected =
            event.localRevision() ? event.localRevision() : (stored ? stored->localRevision() : std::nullopt);
        if (!isAccountSource()) {
            auto deleting = repo_->deleteEvent(event.id(), expected);
            co_await std::move(deleting);
        } else {
            // The engine call gets a plain number, so a missing revision becomes 1, the same
            // default as in revisionOf().
            auto deleting = sync_->engine().deleteEvent(event.id(), expected.value_or(1));
            co_await std::move(deleting);
            scheduleSync();
        }
        co_return;
    }
    const CalendarEvent master = scopeMaster(event, occurrenceKey);
    if (scope == EventEditScope::single) {
        // The exception made for the trash copy is reused if there is one, so the event and the
        // copy's `after` state hold the same entry. A new one is made only if preparing the copy
        // failed.
        std::optional<Json> cancel;
        if (after)
            for (const Json &e : after->exceptions())
                if (json::optString(e, "occurrenceKey") == *occurrenceKey)
                    cancel = e;
        if (!cancel)
            cancel = singleException(master, master, *occurrenceKey, zone, true);
        if (!isAccountSource()) {
            Json exceptions = exceptionsWithout(master.exceptions(), *occurrenceKey);
            exceptions.push_back(*cancel);
            const CalendarEvent updated = master.copyWith({.exceptions = shared_json::share(std::move(exceptions))});
            auto saving = repo_->saveEvent(updated, revisionOf(master));
            co_await std::move(saving);
        } else {
            auto saving = sync_->engine().saveOccurrence(master.id(), *cancel, revisionOf(master));
            co_await std::move(saving);
            scheduleSync();
        }
        co_return;
    }
    // Planned from the master as it is stored now. The master also stands in for the edited event,
    // since a deletion changes no fields.
    const FuturePlan plan = futurePlan(master, master, *occurrenceKey, zone, true, false);
    auto applying = applyFuture(*repo_, *sync_, zone, master, plan, true);
    co_await std::move(applying);
}

Task<> MirvoEventService::setCompleted(CalendarEvent event, bool completed, CivilDate day,
                                       std::optional<QString> expectedIdentity)
{
    checkIdentity(expectedIdentity);
    if (!canComplete(event))
        throw DataSyncException(QStringLiteral("This event is no longer visible."));
    const QString dayText = CalendarDates::civil(day);
    if (!isAccountSource()) {
        // canComplete() has just found this event and nothing was awaited since, so the result can
        // be dereferenced.
        const CalendarEvent master = *getById(event.id());
        const auto [first, last] = MonthCalendarLayout::dateRange(master, displayZone());
        // One flag is enough for an event that does not repeat and lies on one day. Others are
        // ticked per day: for an event from 03-05 to 03-06, ticking 03-05 stores that day alone.
        if (!master.recurrence() && first == last) {
            auto marking = repo_->setCompleted(event.id(), completed);
            co_await std::move(marking);
        } else {
            auto marking = repo_->setCompletedOnDate(event.id(), dayText, completed);
            co_await std::move(marking);
        }
        co_return;
    }
    checkIdentity(std::nullopt);
    auto marking = sync_->engine().setTodoCompletion(event.id(), dayText, completed);
    co_await std::move(marking);
    scheduleSync();
}

// ---- trash

EventTrashStore MirvoEventService::trash() const { return EventTrashStore(identity()); }

// An item without a partition counts as belonging to the given identity. Guest items are open to
// any identity, while those of another account are refused.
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

// Loads one journal. For the guest partition it also adds the workspace's deleted events that have
// no journal item, and purges the expired ones.
Task<QList<EventTrashItem>> MirvoEventService::loadTrashPartition(EventTrashStore store, QString partition)
{
    // The store uses this to ask for the live event. It stays empty while an account is not ready,
    // because getById() would then answer nothing for events that do exist.
    EventTrashStore::EventLookup lookup;
    if (partition == guestIdentity)
        lookup = [this](const QString &id) { return guestEvent(id); };
    else if (!isAccountSource() || accountReady())
        lookup = [this](const QString &id) { return getById(id); };
    auto loading = store.load(lookup);
    QList<EventTrashItem> loaded = co_await std::move(loading);
    QList<EventTrashItem> items;
    QSet<QString> eventIds;
    for (const EventTrashItem &item : loaded) {
        items.append(item.fromPartition(partition));
        // The recorded event id is preferred, since the copy of a cut-off part can have an id of
        // its own.
        eventIds.insert(item.eventId().value_or(item.event().id()));
    }
    if (partition != guestIdentity)
        co_return items;

    const Instant now = Clock::instance().now();
    QSet<QString> expired;
    for (const CalendarEvent &e : repo_->trash()) {
        // Reading the time directly relies on the repository's trash listing only events that have
        // one. Expired events are collected here and purged in one call after the loop.
        if (EventTrashItem::expired(*e.deletedAt(), now)) {
            expired.insert(e.id());
            continue;
        }
        // The journal already lists this event, and it would otherwise appear twice.
        if (eventIds.contains(e.id()))
            continue;
        QString calendarName;
        for (const MirvoCalendar &c : repo_->workspace().calendars())
            if (c.id() == e.calendarId()) {
                calendarName = c.name();
                break;
            }
        // The prefix marks an item that exists only as a deleted workspace event. Removing,
        // restoring and clearing test for it, because there is no journal entry to act on.
        items.append(EventTrashItem(QStringLiteral("legacy:") + e.id(), calendarName, e, *e.deletedAt(), e.id(),
                                    std::nullopt, std::nullopt, guestIdentity, true));
    }
    if (!expired.isEmpty()) {
        auto purging = repo_->purgeTrashEvents(expired);
        co_await std::move(purging);
    }
    co_return items;
}

namespace {

// The sort is stable, so items deleted at the same instant keep their loading order, the account's
// before the guest's.
void sortNewestFirst(QList<EventTrashItem> &items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const EventTrashItem &a, const EventTrashItem &b) { return a.deletedAt() > b.deletedAt(); });
}

} // namespace

Task<QList<EventTrashItem>> MirvoEventService::loadTrash()
{
    const QString current = identity();
    const SessionPtr session = sync_->session();
    auto loading = loadTrashPartition(trash(), current);
    QList<EventTrashItem> items = co_await std::move(loading);
    checkTrashIdentity(current, session);
    // With an account the guest journal is read too, so events deleted without a session stay
    // within reach after signing in. The check after each load keeps a list begun under one
    // account from being returned under another.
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
    // A guest item can have a deleted event behind it in the workspace. That has to go as well, or
    // loadTrashPartition() would list it again as a legacy item once the journal entry is gone.
    if (partition == guestIdentity) {
        auto purging = repo_->purgeTrashEvents({item.eventId().value_or(item.event().id())});
        co_await std::move(purging);
        checkTrashIdentity(current, session);
    }
    // A legacy item has no journal entry; the purge above has already removed it.
    if (!item.id().startsWith(QLatin1String("legacy:"))) {
        auto removing = store.remove(item.id());
        co_await std::move(removing);
    }
    checkTrashIdentity(current, session);
}

// Saves the copy as a new event under a reserved id and then removes the trash item. The item goes
// last, so a failure on the way leaves it in the trash and the restore can be tried again.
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

    // A legacy item is first written to the guest journal and then restored by a second call to
    // this method. That call takes the normal path as long as prepare() answers an id without the
    // prefix.
    if (item.id().startsWith(QLatin1String("legacy:"))) {
        const QString eventId = item.event().id();
        const auto trashEvents = repo_->trash();
        const bool present = std::any_of(trashEvents.begin(), trashEvents.end(),
                                         [&](const CalendarEvent &e) { return e.id() == eventId; });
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
        // Looked up again after loading, since the second call needs the item as the journal holds
        // it, and the load may have dropped it as expired.
        auto it = std::find_if(loaded.begin(), loaded.end(), [&](const EventTrashItem &i) { return i.id() == newId; });
        if (it == loaded.end())
            throw DataSyncException(QStringLiteral("Trash item expired or removed."));
        auto again = restoreTrash(it->fromPartition(guestIdentity), current);
        co_await std::move(again);
        co_return;
    }

    const EventTrashStore::EventLookup storeLookup = lookup;
    auto loading = store.load(storeLookup);
    const QList<EventTrashItem> loaded = co_await std::move(loading);
    checkTrashIdentity(current, session);
    // Checked against a fresh load, because the item passed in may have expired or been removed
    // since it was listed. This comes before an id is reserved.
    if (std::none_of(loaded.begin(), loaded.end(), [&](const EventTrashItem &i) { return i.id() == item.id(); }))
        throw DataSyncException(QStringLiteral("Trash item expired or removed."));

    // The id is reserved in the journal before the save, so that a repeated attempt can find what
    // an earlier one stored.
    auto reserving = store.reserveRestoreId(item.id());
    const QString restoreId = co_await std::move(reserving);
    checkTrashIdentity(current, session);

    // If an event with this id exists, an earlier attempt got through the save but not the
    // clean-up. Saving again is skipped and only the removal below is done.
    if (!getById(restoreId)) {
        const std::vector<MirvoCalendar> writable = writableCalendars();
        std::optional<QString> calendarId;
        // The former calendar is used while it can still be written; otherwise the event goes to
        // the default one.
        if (containsCalendar(writable, item.event().calendarId()))
            calendarId = item.event().calendarId();
        else
            calendarId = defaultCalendarId();
        if (!calendarId)
            throw DataSyncException(kWritableCalendar);
        Json map = item.event().toJson();
        map["id"] = restoreId.toStdString();
        map["calendarId"] = calendarId->toStdString();
        // These fields describe the state of the deleted event. A leftover deletion time would
        // bring the event back deleted, and a leftover revision would be sent as the expected one
        // for an id that is not stored yet.
        for (const char *key : {"localRevision", "occurrenceKey", "deletedAt", "completedDates", "incompleteDates"})
            map.erase(key);
        map["completed"] = false;
        // One new id per reminder, so both lists have the same length.
        Json reminderIds = Json::array();
        for (int i = 0; i < item.event().reminders().size(); ++i)
            reminderIds.push_back(WorkspaceRepository::newId().toStdString());
        map["reminderIds"] = std::move(reminderIds);
        // Presence is tested first because indexing a missing key would insert a null entry into
        // the map.
        if (Json *attachments = map.contains("attachments") ? &map["attachments"] : nullptr;
            attachments && attachments->is_array()) {
            for (Json &a : *attachments) {
                if (!a.is_object())
                    continue;
                const std::optional<QString> old = json::optString(a, "attachmentId");
                if (old) {
                    // The new attachment remembers the one it came from. An id inherited earlier
                    // is passed on, so the link does not become a chain: a1 restored as a2 and
                    // later as a3 still names a1.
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
                const QString key = json::optString(e, "occurrenceKey").value_or(QString());
                // The keys have to carry the restored event's id, or the exceptions would not
                // match its occurrences.
                e["occurrenceKey"] = rekey(restoreId, key).toStdString();
            }
        }
        const CalendarEvent restored = CalendarEvent::fromJson(map);
        // Goes through save(), so the field limits and calendar rules for a new event apply here
        // too.
        auto saving = save(restored, current);
        co_await std::move(saving);
    }

    checkTrashIdentity(current, session);
    // As in removeTrash(), the deleted workspace event goes before the journal entry, so it does
    // not come back as a legacy item.
    if (partition == guestIdentity) {
        auto purging = repo_->purgeTrashEvents({item.eventId().value_or(item.event().id())});
        co_await std::move(purging);
        checkTrashIdentity(current, session);
    }
    auto removing = store.remove(item.id());
    co_await std::move(removing);
    checkTrashIdentity(current, session);
}

Task<> MirvoEventService::clearTrash(std::optional<QString> identityArg)
{
    const QString current = identityArg.value_or(identity());
    const SessionPtr session = sync_->session();
    checkTrashIdentity(current, session);
    std::vector<std::pair<EventTrashStore, QString>> stores;
    stores.emplace_back(journalFor(current), current);
    if (current != guestIdentity)
        stores.emplace_back(EventTrashStore(guestIdentity), guestIdentity);
    // Only items listed at this moment are cleared; an event deleted while this runs stays in the
    // trash.
    auto loading = loadTrash();
    const QList<EventTrashItem> items = co_await std::move(loading);
    checkTrashIdentity(current, session);
    QSet<QString> guestEvents;
    for (const EventTrashItem &item : items)
        if (item.partition() == guestIdentity)
            guestEvents.insert(item.eventId().value_or(item.event().id()));
    // The workspace events are purged before the journal entries, for the same reason as in
    // removeTrash().
    if (!guestEvents.isEmpty()) {
        auto purging = repo_->purgeTrashEvents(guestEvents);
        co_await std::move(purging);
        checkTrashIdentity(current, session);
    }
    for (auto &[store, partition] : stores) {
        QSet<QString> ids;
        // An item without a partition counts as the current identity's. Legacy items are left out,
        // since the purge above already dealt with them.
        for (const EventTrashItem &item : items)
            if (item.partition().value_or(current) == partition && !item.id().startsWith(QLatin1String("legacy:")))
                ids.insert(item.id());
        if (!ids.isEmpty()) {
            auto removing = store.removeAll(ids);
            co_await std::move(removing);
        }
        // Checked after each store, so an account switch stops the clearing before the next one is
        // touched.
        checkTrashIdentity(current, session);
    }
}

// ---- range query

std::vector<CalendarEvent> MirvoEventService::eventsInRange(Instant rangeStart, Instant rangeEnd, bool includeCompleted,
                                                            bool strict) const
{
    const AppSettings &settings = repo_->workspace().settings();
    const QString zoneName = settings.timezone();
    // Either the caller or the setting is enough to include completed events.
    const bool showAll = includeCompleted || settings.showCompleted();
    const bool account = isAccountSource();
    if (account && !accountReady())
        return {};

    const std::vector<MirvoCalendar> visibleSource = calendars();
    // Holds the ids of visible calendars alone; with all of them hidden it is empty and is still
    // passed on as the filter.
    QSet<QString> visible;
    for (const MirvoCalendar &c : visibleSource)
        if (c.visible())
            visible.insert(c.id());
    const std::shared_ptr<const EventRangeIndex> index =
        account ? EventRangeIndex::ofAccount(sync_->engine().readSnapshot(), zoneName)
                : EventRangeIndex::ofGuest(repo_->workspace().events(), zoneName);
    return index->eventsInRange(rangeStart, rangeEnd, visible, showAll, strict);
}

// ---- deletion notice

QString EventDeletionMessage::append(const QString &message, bool add, const QString &notice)
{
    // The search for the notice makes repeated calls harmless: a message that already has it comes
    // back unchanged.
    if (!add || notice.isEmpty() || message.contains(notice))
        return message;
    if (message.isEmpty())
        return notice;
    return message + QStringLiteral("\n\n") + notice;
}

bool EventDeletionMessage::isShared(const Json &document, const QString &eventId, const QString &userId)
{
    using Reader = AccountSnapshotReader;
    const Reader reader(document);
    const Json *user = json::find(document, "userId");
    // A snapshot of another user, or one without a user id, cannot answer for this user, so the
    // event counts as not shared.
    if (!user || Reader::textOrInteger(user).value_or(QString()) != userId)
        return false;
    const Json *record = reader.record(eventId);
    if (!Reader::isLive(record))
        return false;
    if (const auto calendarId = Reader::calendarId(*record)) {
        const Json *calendar = reader.record(*calendarId);
        if (Reader::isLive(calendar)) {
            // A live calendar that states no role counts as the user's own.
            const QString role =
                Reader::effectiveRole(json::find(*calendar, "server")).value_or(QStringLiteral("OWNER"));
            // A calendar owned by someone else settles it; the people on the event need not be
            // counted.
            if (role != QLatin1String("OWNER"))
                return true;
        }
    }
    // In the user's own calendar the number of people decides, and without a summary the event
    // counts as not shared.
    const auto summary = EventCollaborationSummary::fromSnapshot(document, QString(), eventId, userId);
    return summary && summary->peopleCount > 0;
}

// Adds the notice if at least one of the events is shared. The snapshot is taken once, so all
// events are judged by the same state.
QString EventDeletionMessage::forEvents(const QString &message, const std::vector<CalendarEvent> &events,
                                        const std::optional<QString> &expectedIdentity,
                                        const MirvoEventService &service, const QString &notice)
{
    const SessionPtr session = service.dataSync().session();
    // A guest, a switched account and an engine that is not ready all get the plain message. So
    // does an empty `expectedIdentity`, as it never equals a string.
    if (!session || service.identity() != expectedIdentity || !service.accountReady())
        return message;
    const Json document = service.dataSync().engine().rawSnapshot();
    const QString userId = DataSyncSession::parseUserId(session->userId());
    const bool shared = std::any_of(events.begin(), events.end(),
                                    [&](const CalendarEvent &e) { return isShared(document, e.id(), userId); });
    return append(message, shared, notice);
}
