// The hub's direct manipulations: an event card dropped on a date (moved or
// copied, for an occurrence with its scope) and an edge of a timed event
// dragged to another minute.

#include "shared/presentation/calendar/actions/day_event_actions.h"

#include "shared/app/app_scope.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event_codec.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/actions/calendar_event_drop.h"
#include "shared/presentation/calendar/dates/timeline_pointer_editing.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

namespace {

// Thrown when the identity differs, and also when the stored event no longer exists.
const char *const accountChanged = "Calendar account changed. Reopen the event.";
const char *const eventChanged = "This event changed. Reopen the editor.";

// What the drop sheet answered.
enum class DropChoice { single, thisAndFuture, series, copy };

// Both parts are needed: a recurring event without an occurrence key is not an occurrence, so it
// gets no scope question and is saved as it stands.
bool isRecurringOccurrence(const CalendarEvent &event)
{
    return event.recurrence() != nullptr && event.occurrenceKey().has_value();
}

// An empty zone counts as none, so the fallback serves both cases.
QString zoneOr(const CalendarEvent &event, const QString &fallback)
{
    return event.timeZone() && !event.timeZone()->isEmpty() ? *event.timeZone() : fallback;
}

// Text that does not parse throws a FormatError, so callers can use the result without a check.
Instant instantOf(const QString &text)
{
    const std::optional<Instant> at = iso8601::parseInstant(text);
    if (!at)
        throw FormatError(QStringLiteral("Invalid event time range"));
    return *at;
}

// The same moments: texts for all-day events, instants for timed ones.
bool sameTimes(const CalendarEvent &a, const CalendarEvent &b)
{
    // If only one of the two is all-day, the first comparison already makes them different, and
    // the timed parse below is never tried on an all-day text.
    if (a.allDay() || b.allDay())
        return a.allDay() == b.allDay() && a.start() == b.start() && a.end() == b.end();
    // Compared as instants because the same moment can be written in two ways: 10:00Z equals
    // 12:00+02:00.
    return instantOf(a.start()) == instantOf(b.start()) && instantOf(a.end()) == instantOf(b.end());
}

// The value moved to the target date: by whole days keeping its time of day
// (and all-day events their span), or, timed with a minute, to that minute
// keeping its duration.
CalendarEvent shifted(const CalendarEvent &value, const CivilDate &target, const QString &zone,
                      std::optional<int> minute, const CivilDate &draggedFrom, bool desktop)
{
    // An all-day event ignores the minute. The date the drag began on is handed over on desktop
    // hosts only.
    if (!minute || value.allDay())
        return moveMonthCalendarEvent(value, target, zone,
                                      desktop ? std::optional<CivilDate>(draggedFrom) : std::nullopt);
    const Instant start = CalendarDates::fromCivil(target, *minute, zone);
    // The duration is elapsed time, not a difference of wall clocks. An event from 09:00 to 10:30
    // dropped at minute 840 starts at 14:00 and ends 90 minutes later, at 15:30 unless the zone's
    // clock changes in between.
    const qint64 duration = instantOf(value.end()).micros() - instantOf(value.start()).micros();
    return value.copyWith({.start = iso8601::formatUtc(start),
                           .end = iso8601::formatUtc(Instant::fromMicros(start.micros() + duration))});
}

// The wall clock of an instant in a zone, as microseconds of a zone-less clock.
qint64 naive(const QString &text, const QString &zone) { return CalendarDates::inZone(text, zone).local().wallMicros(); }

// The occurrence's wall-clock change applied to the series' master: an hour
// later on the occurrence's clock is an hour later on every occurrence's,
// across changes of daylight-saving time too.
CalendarEvent applyToMaster(const CalendarEvent &master, const CalendarEvent &occurrence, const CalendarEvent &moved,
                            const QString &displayZone)
{
    // The master, the occurrence and the moved value may name different zones. Each text is read
    // in the zone of its own event, and the display zone stands in where none is set.
    const QString masterZone = zoneOr(master, displayZone);
    const QString occurrenceZone = zoneOr(occurrence, displayZone);
    const QString movedZone = zoneOr(moved, displayZone);
    const auto endpoint = [&](const QString &masterText, const QString &occurrenceText, const QString &movedText) {
        // The difference is taken between wall clocks and added to the master's wall clock, then
        // turned back into an instant in the master's zone. An occurrence moved from 10:00 to
        // 11:00 in summer gives one hour, so a master at 10:00 in winter goes to 11:00 winter
        // time, whatever the UTC offsets are.
        const qint64 delta = naive(movedText, movedZone) - naive(occurrenceText, occurrenceZone);
        const LocalDateTime wall = LocalDateTime::fromWallMicros(naive(masterText, masterZone) + delta);
        // The date comes from the shifted wall clock, so a change past midnight carries over:
        // 23:30 plus one hour is minute 30 of the next day.
        return iso8601::formatUtc(
            CalendarDates::fromCivil(wall.date, wall.hour * 60 + wall.minute, masterZone, wall.second));
    };
    // Start and end get their own differences. A move shifts both, while a resize leaves one
    // difference at zero and so changes only the dragged edge.
    return master.copyWith({.start = endpoint(master.start(), occurrence.start(), moved.start()),
                            .end = endpoint(master.end(), occurrence.end(), moved.end())});
}

// The stored event, read again inside the mutation: gone or under another
// identity, the change is refused.
CalendarEvent storedOrFail(const MirvoEventService &events, const CalendarEvent &event, const QString &identity)
{
    // Looked up by id, so for an occurrence this yields the stored series and not the single day
    // that was dragged.
    const std::optional<CalendarEvent> stored = events.getById(event.id());
    if (!stored || events.identity() != identity)
        throw DataSyncException(QString::fromLatin1(accountChanged));
    return *stored;
}

// Refuses a change based on an outdated card, which would otherwise overwrite a newer edit. A
// missing revision counts as 1, so an event without one matches a stored revision 1. Moves and
// resizes call this; a copy does not, as it leaves the stored event alone.
void checkRevision(const CalendarEvent &stored, const CalendarEvent &gesture)
{
    if (stored.localRevision().value_or(1) != gesture.localRevision().value_or(1))
        throw DataSyncException(QString::fromLatin1(eventChanged));
}

// The scope of a change to a recurring occurrence, from the calendar's menu.
Task<std::optional<EventEditScope>> chooseEditScope(QWidget *context, const CalendarEvent &event)
{
    // The event is taken by reference, so the caller must keep it alive until the task ends;
    // resize_ does so by holding it in its own coroutine frame. An empty result means that no
    // scope was chosen.
    const AppStrings strings = MirvoContext::strings(context);
    std::vector<CalendarMenuItem<EventEditScope>> items;
    for (const EventEditScopeOption &row : eventEditScopeOptions)
        items.push_back({row.scope, strings.t(QStringLiteral("event.recurrence.edit.") + QLatin1String(row.word)),
                         glyphIcon(Glyph::clock), QStringLiteral("day-event-scope-") + QLatin1String(row.suffix)});
    CalendarMenuOptions options;
    options.title = event.title();
    Task<std::optional<EventEditScope>> showing
        = showCalendarActionMenu<EventEditScope>(context, std::move(items), std::move(options));
    co_return co_await std::move(showing);
}

} // namespace

// The coroutine is static and takes a copy of this object, because a member coroutine would hold
// only the `this` pointer, which dangles once the view drops its short-lived instance.
Task<> DayEventActions::drop(CalendarEvent event, CivilDate draggedFrom, CivilDate target,
                             std::optional<QString> dragIdentity, DropOptions options) const
{
    return drop_(*this, std::move(event), draggedFrom, target, std::move(dragIdentity), std::move(options));
}

Task<> DayEventActions::resize(CalendarEvent event, CivilDate date, TimelineEdge edge, int minute) const
{
    return resize_(*this, std::move(event), date, edge, minute);
}

// Works in three stages: it collects the choices open to this event, waits for the answer, then
// checks view and identity again before one mutation copies or saves. The mutation reads the
// stored event anew, since it may have changed while the sheet was open.
Task<> DayEventActions::drop_(DayEventActions self, CalendarEvent event, CivilDate draggedFrom, CivilDate target,
                              std::optional<QString> dragIdentity, DropOptions options)
{
    QWidget *context = self.context_;
    if (!context)
        co_return;
    // Made before the wait, so that it can tell afterwards whether the view still exists; the raw
    // pointer cannot.
    const ui::ViewGuard guard(context);
    std::shared_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);
    // Captured before anything is awaited. The checks after the wait, the stored read and the save
    // all compare against this value, so a drop cannot land in another account.
    const QString identity = events->identity();
    // A drag that began under another account, or of an event that is gone.
    if (dragIdentity && *dragIdentity != identity)
        co_return;
    if (!events->getById(event.id()))
        co_return;

    const AppStrings strings = MirvoContext::strings(context);
    const auto t = [&strings](const QString &key) { return strings.t(key); };
    std::vector<calendar_menu::Entry> entries;
    // Runs parallel to the entries: the sheet returns an index that is looked up here, so every
    // entry pushed needs its answer pushed in the same place. For an editable single event with a
    // writable calendar the order is move, copy, cancel, and index 1 means copy.
    std::vector<std::optional<DropChoice>> answers;
    if (events->canEdit(event)) {
        if (isRecurringOccurrence(event)) {
            for (const EventEditScopeOption &row : eventEditScopeOptions) {
                entries.push_back({t(QStringLiteral("event.recurrence.edit.") + QLatin1String(row.word)),
                                   glyphIcon(Glyph::clock),
                                   QStringLiteral("day-event-scope-") + QLatin1String(row.suffix)});
                answers.push_back(row.scope == EventEditScope::single          ? DropChoice::single
                                  : row.scope == EventEditScope::thisAndFuture ? DropChoice::thisAndFuture
                                                                               : DropChoice::series);
            }
        } else {
            entries.push_back({t(QStringLiteral("ui.month.calendar.move")), glyphIcon(Glyph::arrowRight),
                               QStringLiteral("day-drop-move")});
            // An event that is not an occurrence is saved whole, which is what the series scope
            // stands for here.
            answers.push_back(DropChoice::series);
        }
    }
    // Does not depend on canEdit: copying leaves the original untouched and needs only a calendar
    // to write to, so a read-only event can still be copied.
    if (!events->writableCalendars().empty()) {
        entries.push_back({t(QStringLiteral("common.copy")), glyphIcon(Glyph::copy), QStringLiteral("day-drop-copy")});
        answers.push_back(DropChoice::copy);
    }
    entries.push_back({t(QStringLiteral("common.cancel")), glyphIcon(Glyph::clear), QStringLiteral("day-drop-cancel")});
    // Cancel has an empty answer, so choosing it ends the drop just as closing the sheet without
    // an index does.
    answers.push_back(std::nullopt);

    Task<std::optional<int>> showing = askCalendarDrop(context, QStringLiteral("day-drop"), event.title(), 0, target,
                                                       strings.intlLocale(), entries, options.dropPosition);
    const std::optional<int> index = co_await std::move(showing);
    if (!index || *index < 0 || size_t(*index) >= answers.size() || !answers[size_t(*index)])
        co_return;
    // The guard is tested first, because guard.view() is used for the identity check right after
    // it.
    if (!guard || MirvoContext::mirvoEvents(guard.view())->identity() != identity)
        co_return;
    context = guard.view();
    const DropChoice choice = *answers[size_t(*index)];
    // The service, the zone and the host kind are read after the wait, so they reflect the state
    // in which the change is applied.
    events = MirvoContext::mirvoEvents(context);
    const QString zone = MirvoContext::repo(context).workspace().settings().timezone();
    const bool desktop = DesktopPanelRoute::isDesktopHost(context);
    const std::optional<int> minute = options.minute;

    if (choice == DropChoice::copy) {
        Task<> mutation = runMutation(context, [events, event, identity, zone, target, minute, draggedFrom,
                                                desktop]() -> Task<> {
            // The copy starts from the stored event and not from the dragged card, so edits made
            // since the drag began are included instead of refused.
            const CalendarEvent stored = storedOrFail(*events, event, identity);
            CalendarEvent source = stored;
            if (!event.occurrenceKey()) {
                // Without an occurrence key there is no telling which day of a recurring event to
                // copy, so the copy is refused.
                if (stored.recurrence())
                    throw DataSyncException(QStringLiteral("Choose a current occurrence before copying."));
            } else {
                // The reverse case: the card was an occurrence, but the stored event no longer
                // recurs, so its key selects nothing.
                if (!stored.recurrence())
                    throw DataSyncException(QStringLiteral("This occurrence changed. Reopen the event."));
                Json input = CalendarEventCodec::toInput(stored, zone);
                input["eventId"] = stored.id().toStdString();
                // Expands the stored series at the key, which gives the single occurrence to be
                // copied.
                source = OccurrenceExpansion::selection(input, *event.occurrenceKey()).event;
            }
            const CalendarEvent moved = shifted(source, target, zone, minute, draggedFrom, desktop);
            // Resolved inside the mutation, as the calendars that were writable when the sheet was
            // built may have changed. Without a result nothing is saved.
            const std::optional<QString> calendarId = droppedCopyCalendar(*events, source);
            if (!calendarId)
                throw DataSyncException(QStringLiteral("Choose a writable Mirvo calendar."));
            Task<QString> saving = events->save(droppedEventCopy(moved, *calendarId), identity);
            co_await std::move(saving);
        });
        co_await std::move(mutation);
        co_return;
    }

    const EventEditScope scope = choice == DropChoice::single          ? EventEditScope::single
                                 : choice == DropChoice::thisAndFuture ? EventEditScope::thisAndFuture
                                                                       : EventEditScope::series;
    Task<> mutation = runMutation(context, [events, event, identity, zone, target, minute, draggedFrom, desktop,
                                            scope]() -> Task<> {
        const CalendarEvent stored = storedOrFail(*events, event, identity);
        checkRevision(stored, event);
        // Shifts the event as it was dragged, which is sound because the revision check has just
        // matched it to the stored one.
        const CalendarEvent moved = shifted(event, target, zone, minute, draggedFrom, desktop);
        // A card released where it already was writes nothing.
        if (sameTimes(moved, event))
            co_return;
        CalendarEvent value = moved;
        // Saving the moved occurrence as the series would pull the series' start to that
        // occurrence's date. The change is therefore carried over to the stored master; with the
        // other scopes the moved occurrence itself is saved along with its key.
        if (scope == EventEditScope::series && isRecurringOccurrence(event)) {
            if (event.allDay()) {
                // Whole days, by calendar fields.
                const CivilDate from = *CivilDate::parse(event.start().left(10));
                const CivilDate to = *CivilDate::parse(moved.start().left(10));
                const CivilDate masterStart = *CivilDate::parse(stored.start().left(10));
                // Moves the master by as many days as the occurrence moved. With a master on 1
                // March, an occurrence dragged from 15 to 17 March gives 2 days and puts the
                // master on 3 March.
                value = moveMonthCalendarEvent(stored, masterStart.addDays(to.dayNumber() - from.dayNumber()), zone);
            } else {
                value = applyToMaster(stored, event, moved, zone);
            }
        }
        Task<QString> saving = events->save(value, identity, scope, event.occurrenceKey());
        co_await std::move(saving);
    });
    co_await std::move(mutation);
}

// Checks the new range first, asks for the scope only if the event is an occurrence, then saves in
// a mutation with the same stored read and revision check as a drop.
Task<> DayEventActions::resize_(DayEventActions self, CalendarEvent event, CivilDate date, TimelineEdge edge,
                                int minute)
{
    QWidget *context = self.context_;
    if (!context || event.allDay())
        co_return;
    const ui::ViewGuard guard(context);
    std::shared_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);
    if (!events->canEdit(event) || !events->getById(event.id()))
        co_return;
    const QString identity = events->identity();
    const QString zone = MirvoContext::repo(context).workspace().settings().timezone();

    const Instant at = CalendarDates::fromCivil(date, minute, zone);
    const Instant oldStart = instantOf(event.start());
    const Instant oldEnd = instantOf(event.end());
    // Only the dragged edge takes the new moment; the other keeps its instant.
    const Instant newStart = edge == TimelineEdge::start ? at : oldStart;
    const Instant newEnd = edge == TimelineEdge::end ? at : oldEnd;
    // Rejects an empty or reversed range and an unchanged one before any question is asked. For an
    // event from 09:00 to 10:00, dragging the start to minute 600 leaves no duration, so nothing
    // happens.
    if (!(newEnd > newStart) || (newStart == oldStart && newEnd == oldEnd))
        co_return;
    const CalendarEvent changed = edge == TimelineEdge::start ? event.copyWith({.start = iso8601::formatUtc(at)})
                                                              : event.copyWith({.end = iso8601::formatUtc(at)});

    // Stays in force for an event that is not an occurrence, where no menu is shown.
    EventEditScope scope = EventEditScope::series;
    if (isRecurringOccurrence(event)) {
        Task<std::optional<EventEditScope>> asking = chooseEditScope(context, event);
        const std::optional<EventEditScope> chosen = co_await std::move(asking);
        if (!chosen || !guard)
            co_return;
        scope = *chosen;
    }
    if (!guard || MirvoContext::mirvoEvents(guard.view())->identity() != identity)
        co_return;
    Task<> mutation = runMutation(guard.view(), [events, event, changed, identity, zone, scope]() -> Task<> {
        const CalendarEvent stored = storedOrFail(*events, event, identity);
        checkRevision(stored, event);
        // For a whole series the edge's wall-clock change goes to the master: an occurrence's end
        // dragged from 10:00 to 10:30 makes the master end 30 minutes later and leaves its start.
        const CalendarEvent value = scope == EventEditScope::series && isRecurringOccurrence(event)
                                        ? applyToMaster(stored, event, changed, zone)
                                        : changed;
        Task<QString> saving = events->save(value, identity, scope, event.occurrenceKey());
        co_await std::move(saving);
    });
    co_await std::move(mutation);
}
