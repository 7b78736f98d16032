// The writes of MirvoEventService: saving and moving events, deleting them
// through the trash, marking them done, and the recurrence plans they apply.

#include "shared/services/events/mirvo_event_service.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/models/event_limits.h"
#include "shared/services/events/mirvo_event_service_p.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/recurrence_edit_plan.h"
#include "shared/services/recurrence/recurrence_plan_support.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/clock.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/text.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

using namespace event_service_detail;

namespace {

// Both texts mean the event is no longer as the caller opened it. The first comes from checks on
// the service's own reading of the event, the second from inside a guest change, where the
// document may have moved on since that reading.
const QString kEditorChanged = QStringLiteral("This event changed. Reopen the editor.");
const QString kGuestChanged = QStringLiteral("The event changed. Reopen the editor.");

// 86,400 seconds times 1,000,000, so 86,400,000,000 microseconds; it sizes the trial window in
// save.
constexpr qint64 kDayLengthMicros = qint64(86400) * 1000000;

QString occurrenceDay(const QString &key)
{
    // "<ID>/<yyyyMMdd...>/<zone>": the date written after the first "/".
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    // "e1/20240305T090000/UTC" gives "20240305" and then "2024-03-05". A key with no slash or too
    // few characters gives an empty text. The ISO form matters because callers compare days as
    // text, which then sorts by date.
    const QString part = slash < 0 ? QString() : key.mid(slash + 1, 8);
    if (part.size() < 8)
        return {};
    return part.left(4) + QLatin1Char('-') + part.mid(4, 2) + QLatin1Char('-') + part.mid(6, 2);
}

// An event without a revision counts as revision 1, the number new guest series are given here, so
// both sides of a comparison use the same default.
qint64 revisionOf(const CalendarEvent &e) { return e.localRevision().value_or(1); }

// A guest event from an input map: a single event is completed when its day is among the dates.
CalendarEvent decodeGuestIn(const QString &zone, const Json &input, const QSet<QString> &completedDates,
                            qint64 revision)
{
    CalendarEvent event = CalendarEventCodec::fromInput(input, completedDates, revision);
    // The day is the one seen in `zone`: a start of 2024-03-05T23:30Z falls on 2024-03-06 in
    // Tokyo. An all-day start is already a date, and converting it could shift it.
    QString day;
    if (event.allDay())
        day = event.start().left(10);
    else
        day = CalendarDates::civil(CalendarDates::inZone(event.start(), zone));
    // A repeating event is never marked completed as a whole here; its finished days stay in the
    // completed dates.
    const bool completed = !event.recurrence() && completedDates.contains(day);
    return event.completed() == completed ? event : event.copyWith({.completed = completed});
}

} // namespace

// ---- recurrence edit plans

namespace {

using FuturePlan = FutureSeriesPlan;
using MovePlan = EventMovePlan;

// With `cancel` the exception takes the occurrence away. Callers that delete pass the master as
// `edited` too, as there is no edit to record.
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

// `confirmed` is the caller's consent to lose exceptions that do not fit the moved series; save
// passes its discardIncompatibleExceptions here.
MovePlan movePlan(const CalendarEvent &stored, const CalendarEvent &edited, bool confirmed, const QString &zone,
                  const std::optional<QString> &key, bool changed, EventEditScope scope)
{
    return RecurrenceEditPlan::move(stored, edited, confirmed, zone, key, changed, scope);
}

// The words the engine's moveEvent takes for the scope. The series case leaves the switch and
// shares the final return.
QString scopeText(EventEditScope scope)
{
    switch (scope) {
    case EventEditScope::single:
        return QStringLiteral("SINGLE");
    case EventEditScope::thisAndFuture:
        return QStringLiteral("THIS_AND_FUTURE");
    case EventEditScope::series:
        break;
    }
    return QStringLiteral("SERIES");
}

// One change of the guest document in one commit of the repository queue.
template <typename Repository>
Task<> commitGuestChange(Repository &repo, std::function<Workspace(const Workspace &)> change)
{
    // The test is made at compile time on the template parameter, so a repository type without
    // commit still builds and fails only when a change is tried.
    if constexpr (requires { repo.commit(change); }) {
        auto done = repo.commit(std::move(change));
        co_await std::move(done);
    } else {
        throw StateError(QStringLiteral("The workspace cannot apply this change"));
    }
}

// Callers drop the old exception for an occurrence before adding the new one, which keeps at most
// one per key. Exceptions without a key are kept.
Json exceptionsWithout(const Json &exceptions, const QString &key)
{
    Json out = Json::array();
    for (const Json &e : exceptions)
        if (json::optString(e, "occurrenceKey") != key)
            out.push_back(e);
    return out;
}

// The lazy match ends at the nearest closing tag, so two blocks in a row count as two, and the dot
// option lets a block run over several lines.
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
        // Captures copies, since the change runs later against the workspace as it is then. That
        // is why the revision is compared inside it: an edit made after the plan was drawn up is
        // refused instead of overwritten.
        const auto change = [zone, master, plan, deleteFuture](const Workspace &w) {
            std::vector<CalendarEvent> events = w.events().toVector();
            auto it = std::find_if(events.begin(), events.end(),
                                   [&](const CalendarEvent &e) { return e.id() == master.id(); });
            if (it == events.end() || revisionOf(*it) != revisionOf(master))
                throw StateError(kGuestChanged);
            // Divides the completed days at the split. With the split on 2024-03-05, a finished
            // 2024-03-01 stays with the master, while 2024-03-05 and 2024-03-08 go to the later
            // series.
            const QString day = occurrenceDay(plan.occurrenceKey);
            QSet<QString> before, after;
            for (const QString &d : master.completedDates())
                (d < day ? before : after).insert(d);
            CalendarEvent replaced = master;
            // Without a source nothing of the master is left. It stays in the document with a
            // deletion time, which makes it a trashed event, and its revision still goes up.
            if (!plan.source) {
                replaced = master.copyWith({.localRevision = revisionOf(master) + 1,
                                            .deletedAt = Clock::instance().now()});
            } else {
                Json input = *plan.source;
                input["eventId"] = master.id().toStdString();
                // The days are cut only when the series really ends here. If the plan changes the
                // whole series in place, with no later part, the master keeps all its completed
                // days.
                replaced = decodeGuestIn(zone, input, (plan.future || deleteFuture) ? before : master.completedDates(),
                                         revisionOf(master) + 1);
            }
            *it = replaced;
            // The master was replaced through `it` before this point because push_back can move
            // the vector's storage and leave the iterator dangling.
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
        // The engine gets the whole plan in one call together with the revision it was based on.
        // The sync is scheduled here, so callers of applyFuture do not schedule it themselves.
        auto saving = sync.engine().saveFutureSeries(master.id(), deleteFuture, plan.discardExceptionIds,
                                                     revisionOf(master), plan.futureEventId, plan.future,
                                                     plan.futureSeries, plan.occurrenceKey, plan.source);
        co_await std::move(saving);
        sync.engine().scheduleLocalChangeSync();
    }
    co_return plan.future ? plan.futureEventId : master.id();
}

} // namespace

// ---- saving

qsizetype MirvoEventService::notesLengthForSave(const CalendarEvent &event) const
{
    if (isAccountSource())
        return text::codePointLength(event.notes());
    const auto stored = guestEvent(event.id());
    if (!stored)
        return text::codePointLength(event.notes());
    // Counts each stored block by its full text, so a block that was edited no longer matches and
    // is charged like any other text.
    QHash<QString, int> kept;
    for (auto it = imageMemoBlock().globalMatch(stored->notes()); it.hasNext();)
        ++kept[it.next().captured(0)];
    QString remaining;
    // `from` marks the end of the last free block. A charged block does not move it, so its text
    // is picked up by the next append. If the stored notes hold block A once and the new ones are
    // "ab", A, A, "cd", the first A is free and the result is 4 plus the length of A.
    qsizetype from = 0;
    for (auto it = imageMemoBlock().globalMatch(event.notes()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        auto count = kept.find(m.captured(0));
        if (count == kept.end() || *count <= 0)
            continue;
        --*count;
        remaining += event.notes().mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
    }
    remaining += event.notes().mid(from);
    return text::codePointLength(remaining);
}

// Gives the stored series that an edit of one or later occurrences starts from. It throws unless
// the event exists, repeats, comes with an occurrence key and has the caller's revision, if the
// caller has one. Code after this call may therefore dereference the key.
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

// The notes length is passed in because it may be shorter than the notes themselves:
// notesLengthForSave leaves out stored image blocks.
void checkFieldLimits(const CalendarEvent &event, qsizetype notesLength)
{
    if (!EventLimits::allow(event, notesLength))
        throw FormatError(QStringLiteral("Invalid event fields"));
}

} // namespace

Task<QString> MirvoEventService::save(CalendarEvent event, std::optional<QString> expectedIdentity,
                                      EventEditScope scope, std::optional<QString> occurrenceKey,
                                      bool recurrenceChanged, bool discardIncompatibleExceptions)
{
    // All checks come before the first write. The path then depends on the stored event: a changed
    // calendar makes it a move whatever the scope; otherwise the scope chooses between the whole
    // series, one exception and a split.
    checkIdentity(expectedIdentity);
    event.checkTimes();
    checkFieldLimits(event, notesLengthForSave(event));

    const QString zone = displayZone();
    const std::optional<CalendarEvent> stored = getById(event.id());
    // The rules are compared here as well, so a changed rule is noticed even when the caller did
    // not set the flag.
    const bool ruleChanged =
        recurrenceChanged || (stored && !CalendarEventCodec::sameRecurrence(stored->recurrence(), event.recurrence()));
    // Only an edit of a whole existing series is reworked here. The other scopes need the event as
    // edited and plan from the stored master further down.
    if (stored && scope == EventEditScope::series && stored->recurrence())
        event = seriesEdit(*stored, event, zone, ruleChanged);

    // A new event, a change of calendar and an event that may not be edited all need a writable
    // target. An editable event staying in its calendar skips this test.
    if (!stored || stored->calendarId() != event.calendarId() || !canEdit(*stored)) {
        if (!containsCalendar(writableCalendars(), event.calendarId()))
            throw DataSyncException(kWritableCalendar);
    }

    if (stored && stored->calendarId() != event.calendarId()) {
        if (!canMove(*stored) || !containsCalendar(moveDestinationCalendars(), event.calendarId()))
            throw DataSyncException(QStringLiteral("Move events only between your own writable Mirvo calendars."));
        if (event.localRevision() && *event.localRevision() != revisionOf(*stored))
            throw DataSyncException(kEditorChanged);
        // The plan is made once for both sources: what stays behind, what arrives and under which
        // id.
        const MovePlan plan =
            movePlan(*stored, event, discardIncompatibleExceptions, zone, occurrenceKey, ruleChanged, scope);
        if (!isAccountSource()) {
            const CalendarEvent s = *stored;
            // The change also uses `this` to decode events, so the service must live until the
            // awaited commit is done.
            const auto change = [this, s, plan, scope](const Workspace &w) {
                std::vector<CalendarEvent> events = w.events().toVector();
                auto it = std::find_if(events.begin(), events.end(),
                                       [&](const CalendarEvent &e) { return e.id() == s.id(); });
                if (it == events.end() || revisionOf(*it) != revisionOf(s))
                    throw StateError(kGuestChanged);
                const QString day = plan.occurrenceKey ? occurrenceDay(*plan.occurrenceKey) : QString();
                QSet<QString> travelling;
                // Chooses the completed days that go along. With 2024-03-01, 2024-03-05 and
                // 2024-03-08 finished and the move at 2024-03-05, a single move takes only that
                // day, a move of later ones takes the last two, and a move without an occurrence
                // key takes all three.
                for (const QString &d : s.completedDates()) {
                    if (!plan.occurrenceKey || (scope == EventEditScope::single ? d == day : d >= day))
                        travelling.insert(d);
                }
                // Nothing left of the source: it goes from the document. A move is no
                // deletion, and a trashed original would show in the trash and could be
                // restored beside its moved copy.
                if (!plan.source) {
                    events.erase(it);
                } else {
                    Json input = *plan.source;
                    input["eventId"] = s.id().toStdString();
                    *it = decodeGuest(input, s.completedDates(), revisionOf(s) + 1);
                }
                // The moved part is added as a new event at revision 1. Removing or replacing the
                // source and adding this happen in one change, so the document never holds only
                // half of the move.
                Json destination = *plan.destination;
                destination["eventId"] = plan.destinationEventId.toStdString();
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
        const QString moved = co_await std::move(moving);
        scheduleSync();
        co_return moved;
    }

    if (scope == EventEditScope::series) {
        Json input = CalendarEventCodec::toInput(event, zone);
        // Expands the series as a trial and drops the result, so that an error in the expansion
        // stops the save before anything is stored. The window runs from one day before the start
        // to two days after: a start on 2024-03-05 at 09:00 is tried from 2024-03-04 09:00 to
        // 2024-03-07 09:00.
        if (event.recurrence()) {
            Json trial = input;
            trial["eventId"] = event.id().toStdString();
            const std::optional<Instant> start = iso8601::parseInstant(event.start());
            if (!start)
                throw FormatError(QStringLiteral("Invalid date format"));
            (void)OccurrenceExpansion::expand(trial, zone, start->plusMicros(-kDayLengthMicros),
                                                      start->plusMicros(2 * kDayLengthMicros));
        }
        if (!isAccountSource()) {
            // The ids are read back from the encoded input, in the order of its reminders, so the
            // stored event carries the same ids as that input.
            QStringList reminderIds;
            if (const Json *reminders = json::find(input, "reminders"); reminders && reminders->is_array())
                for (const Json &r : *reminders)
                    reminderIds.append(json::optString(r, "reminderId").value_or(QString()));
            CalendarEvent::Changes changes{.reminderIds = reminderIds};
            // An event without a zone of its own is stored with the display zone, the same one the
            // trial above was made in.
            if (!event.timeZone())
                changes.timeZone = zone;
            const CalendarEvent toStore = event.copyWith(changes);
            auto saving = repo_->saveEvent(toStore, event.localRevision());
            co_await std::move(saving);
            co_return event.id();
        }
        // Prefers the revision the caller started from, then the stored one; for a new event there
        // is none.
        const std::optional<qint64> expected =
            event.localRevision() ? event.localRevision() : (stored ? stored->localRevision() : std::nullopt);
        auto saving = sync_->engine().saveEvent(expected, event.id(), input);
        const QString id = co_await std::move(saving);
        scheduleSync();
        co_return id;
    }

    // Only the two partial scopes get this far, and both need the master and a valid occurrence
    // key.
    const CalendarEvent master = scopeMaster(event, occurrenceKey);
    if (scope == EventEditScope::single) {
        const Json exception = singleException(master, event, *occurrenceKey, zone, false);
        if (!isAccountSource()) {
            // The edit lives entirely in the exception. The master is saved with its own fields
            // untouched and only its exception list replaced, so the other occurrences do not
            // change.
            Json exceptions = exceptionsWithout(master.exceptions(), *occurrenceKey);
            exceptions.push_back(exception);
            const CalendarEvent updated = master.copyWith({.exceptions = shared_json::share(std::move(exceptions))});
            auto saving = repo_->saveEvent(updated, revisionOf(master));
            co_await std::move(saving);
        } else {
            // The engine is given just the exception and the revision it was based on, not the
            // whole series.
            auto saving = sync_->engine().saveOccurrence(master.id(), exception, revisionOf(master));
            co_await std::move(saving);
            scheduleSync();
        }
        co_return master.id();
    }

    const FuturePlan plan = futurePlan(master, event, *occurrenceKey, zone, false, ruleChanged);
    // Losing exceptions needs consent. The error carries their ids, so a caller can ask and then
    // call again with discardIncompatibleExceptions set; nothing has been written yet.
    if (!plan.discardExceptionIds.isEmpty() && !discardIncompatibleExceptions)
        throw RecurrenceExceptionConfirmation(plan.discardExceptionIds);
    auto applying = applyFuture(*repo_, *sync_, zone, master, plan, false);
    const QString id = co_await std::move(applying);
    co_return id;
}

// ---- deletion and completion

Task<> MirvoEventService::deleteEvent(CalendarEvent event, std::optional<QString> expectedIdentity,
                                      std::optional<QString> occurrenceKey, EventEditScope scope)
{
    // Works in three steps: prepare a trash copy, delete, then mark the copy as deleted. If the
    // deletion fails, the copy is taken back instead. The session is captured before the first
    // co_await so that a change of account while the copy is prepared is noticed.
    const SessionPtr session = sync_->session();
    const QString current = expectedIdentity.value_or(identity());
    checkTrashIdentity(current, session);
    const std::optional<CalendarEvent> stored = getById(event.id());
    if (!stored || !canDelete(event))
        throw DataSyncException(QStringLiteral("This event changed. Reopen it before deleting."));
    // For a guest event an outdated revision is refused before a trash copy is made. For a whole
    // account series the revision goes to the engine with the deletion.
    if (!isAccountSource() && event.localRevision() && *event.localRevision() != revisionOf(*stored))
        throw StateError(QStringLiteral("The event changed. Reopen it before deleting."));
    std::optional<CalendarEvent> master;
    if (scope != EventEditScope::series)
        master = scopeMaster(event, occurrenceKey);

    const QString zone = displayZone();
    EventTrashStore store = trash();
    std::optional<QString> itemId;
    std::optional<CalendarEvent> after;
    try {
        std::optional<CalendarEvent> trashed;
        const CalendarEvent &m = master ? *master : *stored;
        if (scope == EventEditScope::series) {
            trashed = *stored;
        } else if (scope == EventEditScope::single) {
            // The occurrence is taken with its own exception applied and goes to the trash as a
            // plain event, without rule or exceptions, so restoring it does not bring back the
            // series.
            const auto selected =
                OccurrenceExpansion::selection(recurrence_plan::inputOf(m, zone, true), *occurrenceKey);
            trashed = selected.event.copyWith({.exceptions = shared_json::emptyArray(), .clearRecurrence = true});
            Json exceptions = exceptionsWithout(m.exceptions(), *occurrenceKey);
            exceptions.push_back(singleException(m, m, *occurrenceKey, zone, true));
            // `after` is the master as the deletion will leave it. It is given to the trash store
            // and then to delete_, which takes the cancelling exception from it so that both work
            // with the same record.
            after = m.copyWith({.exceptions = shared_json::share(std::move(exceptions))});
        } else {
            // Two plans are needed: `cut` tells what remains of the series, `following` further
            // down describes the part that goes to the trash.
            const FuturePlan cut = futurePlan(m, m, *occurrenceKey, zone, true, false);
            // The deleted part as a series of its own.
            std::optional<Json> setAside;
            // The chosen occurrence may itself have been changed. Its exception is set aside so
            // that the deleted series starts from the date and fields of the rule, and is put back
            // afterwards under a new id and key.
            for (const Json &e : m.exceptions())
                if (json::optString(e, "occurrenceKey") == *occurrenceKey) {
                    setAside = e;
                    break;
                }
            const CalendarEvent bare =
                m.copyWith({.exceptions = shared_json::share(exceptionsWithout(m.exceptions(), *occurrenceKey))});
            const auto occurrence =
                OccurrenceExpansion::selection(recurrence_plan::inputOf(bare, zone, true), *occurrenceKey);
            const FuturePlan following = futurePlan(bare, occurrence.event, *occurrenceKey, zone, false, false);
            // If earlier occurrences remain, the deleted part is a series of its own with the
            // planned id. If none do, it is the whole series and keeps the master's id.
            const QString id = following.keptCount > 0 ? following.futureEventId : m.id();
            Json input = following.future ? *following.future : (following.source ? *following.source : Json::object());
            if (setAside) {
                Json copy = *setAside;
                copy["exceptionId"] = WorkspaceRepository::newId().toStdString();
                // The key has to name the series it now belongs to: "e1/20240305T090000/UTC"
                // becomes "f2/20240305T090000/UTC" when the deleted part is "f2".
                copy["occurrenceKey"] = rekey(id, *occurrenceKey).toStdString();
                Json exceptions = Json::array();
                exceptions.push_back(std::move(copy));
                if (const Json *rest = json::find(input, "exceptions"); rest && rest->is_array())
                    for (const Json &e : *rest)
                        exceptions.push_back(e);
                input["exceptions"] = std::move(exceptions);
            }
            input["eventId"] = id.toStdString();
            trashed = decodeGuest(input, {}, 1);
            // Without a source nothing remains of the master, and `after` stays empty.
            if (cut.source) {
                Json source = *cut.source;
                source["eventId"] = m.id().toStdString();
                after = decodeGuest(source, {}, 1);
            }
        }
        // The name is saved with the copy, so the trash can show it even if the calendar is later
        // removed.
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
        // Cleared as well, so that delete_ builds its own cancelling exception instead of using
        // one from a copy that was not kept.
        after.reset();
    }

    // Holds the error until after the handler, because C++ does not allow co_await inside a catch
    // block and taking back the copy has to wait.
    std::exception_ptr failure;
    try {
        checkTrashIdentity(current, session);
        auto deleting = delete_(event, expectedIdentity, occurrenceKey, after, scope);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The event still exists, so its prepared copy must not stay in the journal. An error
        // while removing it is dropped, and the caller gets the one that stopped the deletion.
        if (itemId) {
            try {
                auto removing = store.remove(*itemId);
                co_await std::move(removing);
            } catch (const std::exception &) {
            }
        }
        std::rethrow_exception(failure);
    }
    // Marked only now that the event is gone. A failure here is ignored because the deletion
    // itself has already succeeded.
    if (itemId) {
        try {
            auto marking = store.markDeleted(*itemId);
            co_await std::move(marking);
        } catch (const std::exception &) {
        }
    }
}

Task<> MirvoEventService::delete_(CalendarEvent event, std::optional<QString> expectedIdentity,
                                  std::optional<QString> occurrenceKey, std::optional<CalendarEvent> after,
                                  EventEditScope scope)
{
    // Checked again although deleteEvent did so, since preparing the trash copy was a wait in
    // which the source or the permissions could change.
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
            // The fallback of 1 agrees with revisionOf for an event that has no revision.
            auto deleting = sync_->engine().deleteEvent(event.id(), expected.value_or(1));
            co_await std::move(deleting);
            scheduleSync();
        }
        co_return;
    }
    const CalendarEvent master = scopeMaster(event, occurrenceKey);
    if (scope == EventEditScope::single) {
        // Reuses the cancelling exception from `after` when there is one, and otherwise makes it
        // from the master. Either way it replaces any earlier exception for that occurrence, so a
        // changed occurrence can be deleted too.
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
    // The plan is made again from the master just read, not from the copy used for the trash. When
    // no earlier occurrence remains, applyFuture sets the deletion time on a guest master instead
    // of shortening it.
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
        const CalendarEvent master = *getById(event.id());
        const auto [first, last] = MonthCalendarLayout::dateRange(master, displayZone());
        // Only an event that does not repeat and covers a single day uses the plain flag.
        // Otherwise the given day is recorded: for an event from 2024-03-05 to 2024-03-07,
        // finishing 2024-03-06 leaves the other two days open.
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
    // The engine is given the day in every case, also for an event that lasts one day and does not
    // repeat.
    auto marking = sync_->engine().setTodoCompletion(event.id(), dayText, completed);
    co_await std::move(marking);
    scheduleSync();
}
