// The month screen's drop of a dragged event on a date: the origin and data
// identity a drag began with, the move-or-copy question and the move (by whole
// days, with the scope of an occurrence) or the copy that follows.

#include "shared/presentation/calendar/month/month_calendar_screen.h"

#include "shared/app/app_scope.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/models/calendar_event_codec.h"
#include "shared/presentation/calendar/actions/calendar_event_drop.h"
#include "shared/presentation/calendar/actions/calendar_screen_drag.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

namespace {

// A drop the screen refuses itself, in words written for the user.
class MonthDropRefused final : public DataSyncException {
public:
    using DataSyncException::DataSyncException;
};

// Serves two refusals: a stored event that is gone, and one whose local revision no longer matches
// the dragged event.
const char *const kDropEventChanged = "This event changed. Reopen the editor.";

// The date an event starts on: an all-day one's civil date, a timed one's in the zone.
CivilDate dropStartDay(const CalendarEvent &event, const QString &zone) { return CalendarScreenDrag::startOf(event, zone).date; }

// The copy's source: the stored event, or the dragged occurrence of its series.
CalendarEvent copySource(const CalendarEvent &dropped, const CalendarEvent &stored, const QString &zone)
{
    // An occurrence key marks one date of a series. The stored record must still recur, or the key
    // has nothing left to point at.
    if (dropped.occurrenceKey()) {
        if (!stored.recurrence())
            throw MonthDropRefused(QStringLiteral("This occurrence changed. Reopen the editor."));
        Json input = CalendarEventCodec::toInput(stored, zone);
        input["eventId"] = stored.id().toStdString();
        return OccurrenceExpansion::selection(input, *dropped.occurrenceKey()).event;
    }
    // Without an occurrence key, a recurring event names no single date, so the copy is refused
    // rather than guessing one or copying the whole series.
    if (dropped.recurrence() || stored.recurrence())
        throw MonthDropRefused(QStringLiteral("Choose a current occurrence before copying."));
    return stored;
}

// The parameters are taken by value because they must live in the coroutine's own frame: the
// lambda that starts this returns at once and may be gone before the save finishes.
Task<> copyDropped(std::shared_ptr<MirvoEventService> events, CalendarEvent dropped, QString identity, QString zone,
                   CivilDate origin, CivilDate target)
{
    // The question may have stood open for a while, so the account is compared again before
    // anything is read or saved.
    if (events->identity() != identity)
        throw MonthDropRefused(QStringLiteral("Calendar account changed. Reopen the event."));
    const std::optional<CalendarEvent> stored = events->getById(dropped.id());
    if (!stored)
        throw MonthDropRefused(QString::fromLatin1(kDropEventChanged));
    const CalendarEvent source = copySource(dropped, *stored, zone);
    const std::optional<QString> calendarId = droppedCopyCalendar(*events, source);
    if (!calendarId)
        throw MonthDropRefused(QStringLiteral("Choose a writable Mirvo calendar."));
    // The origin goes along with the target because a long event can be gripped on a day other
    // than its first.
    const CalendarEvent shifted = moveMonthCalendarEvent(source, target, zone, origin);
    Task<QString> saving = events->save(droppedEventCopy(shifted, *calendarId), identity);
    co_await std::move(saving);
}

// Moves by a day count instead of to the drop date itself. An event starting on 3 June, gripped on
// the 5th and dropped on the 9th, comes with four days and starts on 7 June.
Task<> moveDropped(std::shared_ptr<MirvoEventService> events, CalendarEvent dropped, QString identity, QString zone,
                   qint64 days, EventEditScope scope)
{
    const std::optional<CalendarEvent> stored = events->getById(dropped.id());
    // The revision is compared only when the dragged event carries one; without it, finding the
    // stored event is enough.
    if (!stored || (dropped.localRevision() && stored->localRevision() != dropped.localRevision()))
        throw MonthDropRefused(QString::fromLatin1(kDropEventChanged));
    // The whole series moves by the same days: its master is the base.
    const CalendarEvent base = scope == EventEditScope::series && dropped.occurrenceKey() ? *stored : dropped;
    // The new start is counted from the base's own start. For a whole series that is the master's:
    // a master starting on 1 June moved by four days starts on 5 June, whichever occurrence was
    // dragged.
    const CalendarEvent moved = moveMonthCalendarEvent(base, dropStartDay(base, zone).addDays(days), zone);
    Task<QString> saving = events->save(moved, identity, scope, dropped.occurrenceKey());
    co_await std::move(saving);
}

} // namespace

// Rethrowing is how the exception's type is recognised, and the refusal class is visible only in
// this source. A null pointer must not be rethrown, so it gives none, as does any other exception,
// including a plain DataSyncException.
std::optional<QString> monthDropRefusalText(const std::exception_ptr &failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const MonthDropRefused &refused) {
        return refused.message();
    } catch (...) {
    }
    return std::nullopt;
}

void MonthCalendarScreen::rememberDragOrigin(const CalendarEvent &event, const CivilDate &date)
{
    dragOrigin_ = CivilDate{date.year, date.month, date.day};
    dragIdentity_ = MirvoContext::mirvoEvents(this)->identity();
    // The controller is handed the same date and identity that the screen keeps; move() prefers
    // the controller's and falls back to the screen's.
    if (inputs_.controller)
        inputs_.controller->startEventDrag(event, dragOrigin_, dragIdentity_);
}

Task<> MonthCalendarScreen::move(CalendarEvent event, CivilDate target)
{
    // The screen can be destroyed while a question is open, so after each wait `self` is tested
    // before it is used. The event service is held by a shared pointer for the same reason.
    const QPointer<MonthCalendarScreen> self(this);
    const std::shared_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(this);
    // Taken once, before any question, and passed on to the save, so that the change stays tied to
    // the account under which the drop was made.
    const QString identity = events->identity();
    const QString zone = settings().timezone();
    const std::optional<MonthEventDrag> drag =
        inputs_.controller ? inputs_.controller->dragHolder().value() : std::nullopt;
    // Falls back in order: the published drag's date, the date remembered here, then the event's
    // own start day.
    const CivilDate origin = drag && drag->originDate ? *drag->originDate
                             : dragOrigin_              ? *dragOrigin_
                                                        : dropStartDay(event, zone);
    const std::optional<QString> source = drag && drag->identity ? drag->identity : dragIdentity_;
    // Cleared before the first early return, so that an abandoned or cancelled drop leaves no
    // origin behind for the next one.
    dragOrigin_.reset();
    dragIdentity_.reset();
    // Begun under another account, or of an event that is gone: nothing.
    if (source && *source != identity)
        co_return;
    if (!events->getById(event.id()))
        co_return;
    // Counted in civil days and negative for an earlier date: from 30 June to 2 July is 2, the
    // other way is -2.
    const qint64 days = target.dayNumber() - origin.dayNumber();
    // A drop on the date it came from can still mean a copy, so these hosts ask even then; on the
    // others it ends without a question.
    const bool sameDateAsks =
        DesktopPanelRoute::isDesktopHost(this) || DesktopPanelRoute::hostPlatformOf(this) == TargetPlatform::other;
    if (days == 0 && !sameDateAsks)
        co_return;
    Task<std::optional<MonthDropAction>> asking = dropAction(event, target, drag ? drag->offset : std::nullopt);
    const std::optional<MonthDropAction> answer = co_await std::move(asking);
    if (!answer || !self || !isMounted(self))
        co_return;
    // Handled before the zero-day test below, since a copy onto the same date is a real change
    // while a move there is none.
    if (*answer == MonthDropAction::copy) {
        Task<> copying = self->perform(
            [events, event, identity, zone, origin, target] { return copyDropped(events, event, identity, zone, origin, target); });
        co_await std::move(copying);
        co_return;
    }
    // The right to edit is read again, as it may have changed while the question was open.
    if (days == 0 || !events->canEdit(event))
        co_return;
    std::optional<EventEditScope> scope;
    switch (*answer) {
    case MonthDropAction::single: scope = EventEditScope::single; break;
    case MonthDropAction::future: scope = EventEditScope::thisAndFuture; break;
    case MonthDropAction::series: scope = EventEditScope::series; break;
    // Reached by a plain move, which is offered only for events without a recurrence. The copy has
    // already returned above.
    default: {
        Task<std::optional<EventEditScope>> choosing = self->scope(event);
        scope = co_await std::move(choosing);
    }
    }
    // The scope question may have waited too, so the screen is tested a second time; no scope
    // means it was cancelled.
    if (!scope || !self || !isMounted(self))
        co_return;
    Task<> moving = self->perform(
        [events, event, identity, zone, days, reach = *scope] { return moveDropped(events, event, identity, zone, days, reach); });
    co_await std::move(moving);
}

// Builds the rows to suit the event: a plain move, or the three scopes of a recurring one, and for
// an event that can't be edited only copy and cancel.
Task<std::optional<MonthDropAction>> MonthCalendarScreen::dropAction(CalendarEvent event, CivilDate target,
                                                                     std::optional<QPointF> pointer)
{
    const bool editable = MirvoContext::mirvoEvents(this)->canEdit(event);
    const AppStrings strings = MirvoContext::strings(this);
    const auto t = [&strings](const char *key) { return strings.t(QString::fromLatin1(key)); };
    std::vector<calendar_menu::Entry> entries;
    // Runs parallel to the entries, row for row, because the sheet answers with an index. Rows
    // must go in through `add`, or the two lists drift apart.
    std::vector<std::optional<MonthDropAction>> answers;
    const auto add = [&](const char *label, Glyph glyph, const char *key, std::optional<MonthDropAction> answer) {
        entries.push_back({t(label), glyphIcon(glyph), QString::fromLatin1(key)});
        answers.push_back(answer);
    };
    if (editable && !event.recurrence()) {
        add("event.move.action", Glyph::arrowRight, "month-drop-move", MonthDropAction::move);
    } else if (editable) {
        add("event.recurrence.edit.this", Glyph::calendar, "month-drop-single", MonthDropAction::single);
        add("event.recurrence.edit.future", Glyph::repeat, "month-drop-future", MonthDropAction::future);
        add("event.recurrence.edit.all", Glyph::calendarMonth, "month-drop-series", MonthDropAction::series);
    }
    add("event.copy.action", Glyph::copy, "month-drop-copy", MonthDropAction::copy);
    // Cancel is a row without an answer, so choosing it ends the same way as dismissing the sheet.
    add("common.cancel", Glyph::clear, "month-drop-cancel", std::nullopt);
    // The header's divider above the first row, and one above cancel.
    entries.front().dividerBefore = true;
    entries.back().dividerBefore = true;

    Task<std::optional<int>> showing = askCalendarDrop(this, QStringLiteral("month-drop"), event.title(), 2, target,
                                                       strings.intlLocale(), std::move(entries), pointer);
    const std::optional<int> index = co_await std::move(showing);
    // The index is checked against `answers`, as the entries were moved into the call.
    if (!index || *index < 0 || size_t(*index) >= answers.size())
        co_return std::nullopt;
    co_return answers[size_t(*index)];
}
