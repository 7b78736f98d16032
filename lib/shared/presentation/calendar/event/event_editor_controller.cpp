/*
 * Carries out what the user does with the event open in an editor: saving, deleting, copying,
 * sharing and leaving. A save first checks the input, may ask which occurrences it covers, builds
 * the event, hands it to the event service, then brings the editor state in line with the stored
 * result and closes. The methods share the editor's state, whose flags for saving, confirming,
 * leaving and closed keep operations from overlapping. They run as coroutines, and the view can
 * vanish during a wait, so a view guard is tested before the editor is touched again. Closing sets
 * the closed flag first and pops the route after the next frame, which lets the pop guard pass.
 */
#include "shared/presentation/calendar/event/event_editor_controller.h"

#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/models/event_limits.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/sharing/event_share_preview_screen.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/events/event_export_data.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/recurrence_edit_plan.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/text.h"
#include "shared/utils/uuid.h"

#include "shared/presentation/common/kit/growing_text_field.h"

#include <QPlainTextEdit>
#include <algorithm>

namespace {

// How a failed store is told to the user.
enum class SaveFailure { none, seriesFields, confirmation, format, other };

} // namespace

// Returns the message to show when the input is refused, or nullopt when it may be saved. On
// success the notes, the location and either the days or the instants are filled in, and
// eventForSave relies on them. The checks stop at the first refusal, so the user sees one problem
// at a time.
std::optional<QString> EventEditorController::checkForSave(MirvoEventService &events, SaveValues &values)
{
    const State &s = editor_.state_;
    const auto told = [this](const QString &key, const MessageArgs &args = {}) {
        return std::optional<QString>(viewStrings(&editor_).t(key, args));
    };
    // Notes first, then the place.
    values.notes = editor_.legacyImages_.notesForSave(editor_.notes_->toPlainText(), *s.attachments, *editor_.images_);
    // The length is measured on the draft with the new notes put in, because the service decides
    // what counts towards the limit, not the plain text of the field.
    const qsizetype notesLength = events.notesLengthForSave(editor_.draft().copyWith({.notes = values.notes}));
    values.location = editor_.location_->text();
    if (notesLength > EventLimits::maxNotes) {
        return told(QStringLiteral("ui.event.editor.notes_exceed_10_000_characters_shorten_them_before_saving"));
    }
    // Counts code points, not UTF-16 units: an emoji that takes two QChars counts as one here.
    if (text::codePointLength(values.location) > EventLimits::maxLocation) {
        return told(QStringLiteral("ui.event.editor.location_exceeds_500_characters_shorten_it_before_saving"));
    }

    // An existing event that stays in its calendar and may be edited skips the lookup below. A new
    // event, or one moved to another calendar, must find its calendar id among the writable ones,
    // so an empty list refuses it.
    const bool keepsCalendar = editor_.editing() && s.stored && s.stored->calendarId() == s.calendarId
        && events.canEdit(*s.stored);
    if (!keepsCalendar) {
        const std::vector<MirvoCalendar> writable = events.writableCalendars();
        if (std::none_of(writable.begin(), writable.end(),
                         [&s](const MirvoCalendar &c) { return c.id() == s.calendarId; })) {
            return told(QStringLiteral("ui.event.editor.choose_a_writable_mirvo_calendar"));
        }
    }

    if (s.allDay) {
        values.startDay = s.start.date;
        values.endDay = s.end.date;
        // The end day is exclusive, so an event on 31 December 2200 ends on 1 January 2201 and
        // still passes. An end of 2 January 2201 is refused.
        if (values.startDay.year < 1900 || values.endDay > CivilDate{2201, 1, 1}) {
            return told(QStringLiteral("ui.event.editor.all_day_events_must_be_within_1900_2200"));
        }
        // With an exclusive end, a one-day event on 5 March runs from 5 to 6 March. Equal days
        // would cover nothing and are refused.
        if (values.endDay <= values.startDay) {
            return told(QStringLiteral("event.creation.date.error"));
        }
    } else {
        // Turning a local date and time into an instant can throw. The error text is then passed
        // into the message instead of leaving this method.
        try {
            values.startInstant = editor_.instantForCivil(s.start, true);
            values.endInstant = editor_.instantForCivil(s.end, false);
        } catch (const MirvoError &error) {
            return told(QStringLiteral("ui.event.editor.invalid_event_check_that_the_start_date_matches_the"),
                        {{QStringLiteral("value"), error.message()}});
        }
        // Unlike all-day events, a timed event may end at the instant it starts; only an earlier
        // end is refused.
        if (values.endInstant < values.startInstant) {
            return told(QStringLiteral("event.creation.date.error"));
        }
    }
    if (std::any_of(s.reminders.begin(), s.reminders.end(),
                    [](qint64 minutes) { return !EventLimits::allowsReminder(minutes); })) {
        return told(QStringLiteral("ui.event.editor.reminders_must_be_within_one_year_before_the_event"));
    }
    // A series starts on one of its days: said whole, in the user's language.
    if (const std::optional<QString> problem = editor_.recurrenceStartProblem()) {
        return problem;
    }
    return std::nullopt;
}

// Builds the full event from the editor state and the checked values. It must follow a successful
// checkForSave, since the days are set only for all-day events and the instants only for timed
// ones.
CalendarEvent EventEditorController::eventForSave(const SaveValues &values) const
{
    const State &s = editor_.state_;
    // Each value keeps the id it had at the same place; the rest get new ones.
    QStringList reminderIds;
    for (const qint64 value : s.reminders) {
        QString id;
        if (!editor_.config_.duplicate && s.stored) {
            // The lookup goes by the reminder's minutes, not its position. With stored reminders
            // 30 and 60 holding ids a and b, a new list of 10 and 30 gives 10 a fresh id while 30
            // keeps a. The size test covers an id list shorter than the reminder list.
            const qsizetype i = s.stored->reminders().indexOf(value);
            if (i >= 0 && i < s.stored->reminderIds().size())
                id = s.stored->reminderIds().at(i);
        }
        // The lookup finds the first match each time, so a value listed twice would get the same
        // id twice. The second one gets a new id, which keeps the ids distinct.
        if (id.isEmpty() || reminderIds.contains(id))
            id = uuid::newV4();
        reminderIds.append(id);
    }
    CalendarEvent::Fields f;
    f.id = s.id;
    f.calendarId = s.calendarId;
    f.title = editor_.fullTitle();
    if (s.allDay) {
        f.start = CalendarDates::civil(values.startDay);
        f.end = CalendarDates::civil(values.endDay);
    } else {
        f.start = iso8601::formatUtc(values.startInstant);
        f.end = iso8601::formatUtc(values.endInstant);
    }
    f.allDay = s.allDay;
    f.notes = values.notes;
    f.location = values.location.trimmed();
    f.completed = s.completed;
    f.reminders = s.reminders;
    f.reminderIds = reminderIds;
    f.timeZone = s.timeZone;
    f.color = s.color;
    f.recurrence = s.recurrence;
    // Exceptions belong to the stored series, so a copy, an event without recurrence or one never
    // stored starts with none.
    f.exceptions = (editor_.config_.duplicate || !s.recurrence || !s.stored) ? shared_json::emptyArray()
                                                                             : s.stored->sharedExceptions();
    f.attachments = s.attachments;
    // Completed dates come from the stored event, as the editor state does not supply them here. A
    // copy starts without them.
    if (!editor_.config_.duplicate && s.stored)
        f.completedDates = s.stored->completedDates();
    // The revision is carried over only when the stored event has the same id; otherwise it would
    // describe a different event.
    if (s.stored && s.stored->id() == s.id)
        f.localRevision = s.stored->localRevision();
    return CalendarEvent(f);
}

// Runs after the service has stored the event. The arguments are taken by value so that they live
// in the coroutine frame across the waits. Here built is the event as edited, before any
// conversion to a whole series, and id is the one the service returned, which may differ from that
// of built.
Task<> EventEditorController::finishSave(CalendarEvent built, QString id, EventEditScope scope, CivilDate startDay,
                                         Instant startInstant, QString userZone)
{
    State &s = editor_.state_;
    ui::ViewGuard guard(&editor_);
    const std::unique_ptr<MirvoEventService> after = editor_.events_();
    // Set before the steps that can throw, so that a retry after a failure builds on the stored
    // event's id.
    s.id = id;
    s.stored = after->getById(id);
    // If the event can't be read back, the edited one stands in, so the code below can rely on a
    // stored event.
    if (!s.stored)
        s.stored = built;
    s.occurrence = built.copyWith({.id = id});
    s.attachments = s.stored->sharedAttachments();
    editor_.images_->rebindAttachments(*s.attachments);
    // The save may have produced an event of its own. From here on the editor stands for that
    // event as a whole, so the old occurrence key no longer applies and the recurrence is taken
    // from what was stored.
    if (scope == EventEditScope::thisAndFuture || id != built.id()) {
        s.saveScope = EventEditScope::series;
        s.occurrenceKey.reset();
        s.recurrence = s.stored->sharedRecurrence();
    }
    // Runs when the event is marked completed, and also when the mark was cleared since the
    // initial value. An event that was and stays open skips it.
    if (s.completed || s.completed != s.initialCompleted) {
        // The account may have changed during the save, and the mark must not be written for
        // another one. The throw ends in the catch-all of save, which shows the general failure
        // message.
        if (after->identity() != s.identity)
            throw StateError(QStringLiteral("Calendar account changed"));
        // Completion is kept by day, and for a timed event that is the day in the user's zone. A
        // start at 23:30 UTC on 5 March falls on 6 March in a zone two hours ahead.
        const CivilDate day = s.allDay ? startDay : ZonedDateTime(startInstant, CalendarDates::zone(userZone)).date();
        auto completing = after->setCompleted(*s.stored, s.completed, day, s.identity);
        co_await std::move(completing);
        if (!guard)
            co_return;
        s.initialCompleted = s.completed;
    }
    if (editor_.settings_().notifications() && !s.reminders.isEmpty())
        if (NotificationService *notifications = AppScope::read(&editor_).notifications) {
            // The event is already stored, so a failed permission request is only noted on the
            // service and the save carries on.
            try {
                auto asking = notifications->requestPermission();
                co_await std::move(asking);
            } catch (const std::exception &error) {
                // The reminder service lives as long as the application.
                notifications->lastError = std::optional<QString>(QString::fromUtf8(error.what()));
            }
            if (!guard)
                co_return;
        }
    // Recording the place and title is a side step; its failure is dropped so that it can't make a
    // finished save look failed.
    try {
        auto recording = EventCreationStore::instance().recordSaved(s.stored->location(), s.stored->title());
        co_await std::move(recording);
    } catch (...) {
    }
    if (guard)
        closeEditor();
}

// The second argument carries a scope that was already chosen, which skips the question. The first
// is set on the repeat call after the user agreed to drop occurrence changes that no longer fit.
Task<> EventEditorController::save(bool discardIncompatibleExceptions, std::optional<EventEditScope> selectedScope)
{
    State &s = editor_.state_;
    // The busy flags come first, so validation does not run while another operation is under way.
    if (s.saving || s.confirming || s.addingImages || editor_.images_->isBusy() || editor_.images_->hasFailures()
        || s.analyzing || s.voiceBusy || !editor_.validate() || !editor_.editable())
        co_return;
    ui::ViewGuard guard(&editor_);
    const std::unique_ptr<MirvoEventService> events = editor_.events_();
    const QString userZone = editor_.settings_().timezone();
    const auto refuse = [this](const QString &key, const MessageArgs &args = {}) {
        const QString message = viewStrings(&editor_).t(key, args);
        editor_.setState_([&message](State &st) { st.error = message; });
    };

    // Checked before the scope question, so the user isn't asked about occurrences for an event
    // that would be refused anyway.
    SaveValues values;
    if (const std::optional<QString> refusal = checkForSave(*events, values)) {
        const QString message = *refusal;
        editor_.setState_([&message](State &st) { st.error = message; });
        co_return;
    }

    EventEditScope scope = selectedScope.value_or(s.saveScope);
    // The confirming flag is set while the question is open, which makes a second save or a
    // deletion return at once.
    if (editor_.chooseScopeOnSave() && !selectedScope) {
        editor_.setState_([](State &st) { st.confirming = true; });
        std::optional<EventEditScope> chosen;
        std::exception_ptr failure;
        try {
            auto choosing =
                chooseEventRecurrenceScope(&editor_, s.occurrence->copyWith({.occurrenceKey = *s.occurrenceKey}));
            chosen = co_await std::move(choosing);
        } catch (...) {
            // Held back until the confirming flag is cleared; rethrowing from here would leave the
            // editor blocked.
            failure = std::current_exception();
        }
        if (!guard)
            co_return;
        editor_.setState_([](State &st) { st.confirming = false; });
        if (failure)
            std::rethrow_exception(failure);
        // No choice means the user backed out: nothing is saved and the editor stays as it was.
        if (!chosen)
            co_return;
        scope = *chosen;
    }

    editor_.setState_([](State &st) {
        st.saving = true;
        st.error.reset();
    });

    // C++ allows no co_await inside a catch handler, so the handlers only record what happened.
    // The switch below then shows the message or asks the question.
    SaveFailure failure = SaveFailure::none;
    QString failureMessage;
    int droppedOccurrences = 0;
    try {
        CalendarEvent event = eventForSave(values);
        // Keeps the event as edited, because event may be turned into the whole series below while
        // finishSave needs the edited occurrence.
        const CalendarEvent built = event;

        if (scope == EventEditScope::single && s.occurrence)
            RecurrenceEditPlan::ensureSingleFieldsSupported(*s.occurrence, event, s.recurrenceChanged);
        // With this callback set, the draft goes to the caller and the event service is not asked
        // to save. The guard is tested because the callback may have closed the view.
        if (editor_.config_.onDraftSaved) {
            editor_.config_.onDraftSaved(event);
            if (guard)
                closeEditor();
            co_return;
        }
        // The fields describe one occurrence, so they are carried over to the series first. Saved
        // as they are, they would move the series start to the edited occurrence.
        if (editor_.chooseScopeOnSave() && scope == EventEditScope::series)
            event = RecurrenceEditPlan::editedSeriesFromOccurrence(*s.stored, *s.occurrence, event, userZone);
        auto saving =
            events->save(event, s.identity, scope, s.occurrenceKey, s.recurrenceChanged, discardIncompatibleExceptions);
        const QString id = co_await std::move(saving);
        if (!guard)
            co_return;
        // Awaited inside the try block, so failures after the store also reach the handlers below.
        auto finishing = finishSave(built, id, scope, values.startDay, values.startInstant, userZone);
        co_await std::move(finishing);
        co_return;
    } catch (const SingleOccurrenceSeriesFieldsException &) {
        failure = SaveFailure::seriesFields;
    } catch (const RecurrenceExceptionConfirmation &confirmation) {
        failure = SaveFailure::confirmation;
        droppedOccurrences = int(confirmation.exceptionIds.size());
    } catch (const FormatError &error) {
        failure = SaveFailure::format;
        failureMessage = error.message();
    } catch (...) {
        failure = SaveFailure::other;
    }
    if (!guard)
        co_return;
    switch (failure) {
    case SaveFailure::none: break;
    case SaveFailure::seriesFields:
        editor_.setState_([](State &st) { st.saving = false; });
        refuse(QStringLiteral("event.recurrence.edit.single.seriesFieldsUnsupported"));
        break;
    case SaveFailure::confirmation: {
        // The saving flag must be cleared before the repeat call, since save returns at once while
        // it is set.
        editor_.setState_([](State &st) { st.saving = false; });
        const AppStrings strings = viewStrings(&editor_);
        auto asking = confirmAction(
            &editor_, strings.t(QStringLiteral("ui.event.editor.confirm_occurrence_changes_removal")),
            strings.t(QStringLiteral("ui.event.editor.occurrence_changes_do_not_match_the_new_recurrence_remove"),
                      {{QStringLiteral("value"), droppedOccurrences}}));
        const bool confirmed = co_await std::move(asking);
        if (confirmed && guard) {
            // Passing the scope avoids asking for it again. The input is read and checked afresh,
            // as it may have changed while the question was open.
            auto again = save(true, scope);
            co_await std::move(again);
        }
        break;
    }
    case SaveFailure::format:
        editor_.setState_([](State &st) { st.saving = false; });
        refuse(QStringLiteral("ui.event.editor.invalid_event_check_that_the_start_date_matches_the"),
               {{QStringLiteral("value"), failureMessage}});
        break;
    case SaveFailure::other:
        editor_.setState_([](State &st) { st.saving = false; });
        refuse(QStringLiteral("common.save.failed.retained"));
        break;
    }
}

// Asks for the scope, deletes through the service and closes the editor. The confirming flag
// covers the question and the saving flag the deletion, so a save can't start during either.
Task<> EventEditorController::deleteEvent()
{
    State &s = editor_.state_;
    if (!editor_.deletable() || s.addingImages || editor_.images_->isBusy() || s.saving || s.confirming)
        co_return;
    ui::ViewGuard guard(&editor_);
    editor_.closeInputPanels();
    editor_.setState_([](State &st) { st.confirming = true; });
    // For one occurrence of a series the question gets the event with its occurrence key. The
    // deletion below takes the stored event and passes the key separately.
    CalendarEvent target = s.occurrenceKey ? s.stored->copyWith({.occurrenceKey = *s.occurrenceKey}) : *s.stored;
    std::optional<EventEditScope> scope;
    // A failed question leaves the scope empty, the same as a cancelled one, so nothing is
    // deleted.
    try {
        auto asking = confirmEventDeletionScope(&editor_, target, s.identity);
        scope = co_await std::move(asking);
    } catch (...) {
    }
    if (!guard)
        co_return;
    editor_.setState_([](State &st) { st.confirming = false; });
    if (!scope)
        co_return;
    editor_.setState_([](State &st) { st.saving = true; });
    bool failed = false;
    try {
        // The service must outlive the deletion it runs.
        const std::unique_ptr<MirvoEventService> events = editor_.events_();
        auto deleting = events->deleteEvent(*s.stored, s.identity, s.occurrenceKey, *scope);
        co_await std::move(deleting);
    } catch (...) {
        failed = true;
    }
    if (!guard)
        co_return;
    // On failure the editor stays open with the message, and saving is cleared so that the user
    // can try again.
    if (failed) {
        const QString message = viewStrings(&editor_).saveError();
        editor_.setState_([&message](State &st) {
            st.saving = false;
            st.error = message;
        });
        co_return;
    }
    closeEditor();
}

// Opens a second editor on the current draft, unsaved changes included. This editor is neither
// saved nor closed.
Task<> EventEditorController::duplicate()
{
    const State &s = editor_.state_;
    if (s.saving || s.addingImages || editor_.images_->isBusy() || editor_.images_->hasFailures() || s.analyzing
        || s.voiceBusy)
        co_return;
    editor_.closeInputPanels();
    const Json attachments = editor_.images_->attachments();
    const CalendarEvent draft = editor_.draft().copyWith(
        {.notes = editor_.legacyImages_.notesForSave(editor_.notes_->toPlainText(), attachments, *editor_.images_)});
    OpenEventEditorOptions options;
    options.event = draft;
    // This flag makes eventForSave give new reminder ids and leave out exceptions and completed
    // dates.
    options.duplicate = true;
    options.useSmartTimePrediction = false;
    auto opening = openEventEditor(&editor_, s.start.date, std::move(options));
    co_await std::move(opening);
}

// Shows a preview of the current draft, so unsaved changes are shared too. It needs an existing
// event that the current account can still find.
Task<> EventEditorController::share()
{
    State &s = editor_.state_;
    if (!editor_.editing() || !editor_.editable() || s.saving || s.addingImages || editor_.images_->isBusy()
        || s.analyzing || s.voiceBusy)
        co_return;
    editor_.closeInputPanels();
    ui::ViewGuard guard(&editor_);
    const std::unique_ptr<MirvoEventService> events = editor_.events_();
    if (events->identity() != s.identity) {
        const QString message =
            viewStrings(&editor_).t(QStringLiteral("ui.event.editor.the_account_changed_reopen_the_event"));
        editor_.setState_([&message](State &st) { st.error = message; });
        co_return;
    }
    // Set from the handler and acted on after it. The exception texts thrown below don't reach the
    // user, who sees one general message.
    bool failed = false;
    try {
        if (!events->getById(s.id))
            throw StateError(QStringLiteral("The event is no longer available"));
        CalendarEvent event = editor_.draft();
        if (s.occurrenceKey)
            event = event.copyWith({.occurrenceKey = *s.occurrenceKey});
        const AppSettings &settings = editor_.settings_();
        // The export shows the first day the event covers in the user's time zone.
        const CivilDate day = MonthCalendarLayout::dateRange(event, settings.timezone()).first;
        EventExportData data{
            {}, {event}, {CalendarDates::civil(day)}, viewStrings(&editor_), settings.timezone(), settings.use24Hour()};
        for (const MirvoCalendar &calendar : events->calendars())
            data.calendarNames.insert(calendar.id(), calendar.name());
        ui::Navigator *navigator = ui::Navigator::maybeOf(&editor_);
        if (!navigator)
            throw StateError(QStringLiteral("The event is no longer available"));
        const QString identity = s.identity;
        // The lambda holds its own copies of the data and identity, so building the screen does
        // not depend on this coroutine's locals.
        auto *route = ui::pageRoute(EventSharePreviewScreen::routeName, [data, identity](QWidget *parent) -> QWidget * {
            return new EventSharePreviewScreen(data, identity, parent);
        });
        auto showing = navigator->pushAndWait(route);
        co_await std::move(showing);
    } catch (...) {
        failed = true;
    }
    if (failed && guard) {
        const QString message = viewStrings(&editor_).t(
            QStringLiteral("ui.event.editor.unable_to_prepare_the_sharing_preview_please_retry"));
        editor_.setState_([&message](State &st) { st.error = message; });
    }
}

// Keeps only a reference, so the editor must outlive the controller.
EventEditorController::EventEditorController(EventEditor &editor) : editor_(editor) {}

// ---- Leaving ------------------------------------------------------------------------

Task<> EventEditorController::leave()
{
    // A second call while a leave is running joins it, so the user does not get two discard
    // questions.
    if (pendingLeave_)
        return pendingLeave_->wait();
    // A leave that needs no wait is over before the call returns.
    auto done = std::make_shared<Completion<>>();
    // Stored before the work starts, because the work may finish inside the call below and clear
    // the field. The local pointer keeps the completion alive for the wait at the end.
    pendingLeave_ = done;
    {
        // The editor and the completion are passed as parameters, not captured: parameters are
        // kept in the coroutine frame, while captures would die with the temporary lambda.
        runDetached([](QPointer<EventEditor> self, std::shared_ptr<Completion<>> done) -> Task<> {
            std::exception_ptr failure;
            try {
                auto leaving = self->controller_->performLeave();
                co_await std::move(leaving);
            } catch (...) {
                failure = std::current_exception();
            }
            // The editor may be gone by now, and the field is cleared only if it still holds this
            // leave.
            if (self && self->controller_->pendingLeave_ == done)
                self->controller_->pendingLeave_.reset();
            // Everyone waiting on this leave gets its outcome, including an error.
            if (failure)
                done->fail(failure);
            else
                done->complete();
        }(QPointer<EventEditor>(&editor_), done));
    }
    return done->wait();
}

Task<> EventEditorController::performLeave()
{
    State &s = editor_.state_;
    // A running save or deletion is not interrupted; the leave simply ends without closing.
    if (s.saving || s.leaving || s.closed)
        co_return;
    ui::ViewGuard guard(&editor_);
    s.leaving = true;
    // Clears the leaving flag on each way out, exceptions included. The QPointer becomes null if
    // the editor is destroyed first.
    struct Reset {
        QPointer<EventEditor> editor;
        ~Reset()
        {
            if (editor)
                editor->setState_([](State &st) { st.leaving = false; });
        }
    } reset{&editor_};
    editor_.closeInputPanels();
    if (s.analyzing || s.voiceBusy)
        editor_.cancelAnalysis();
    // Uploads in progress keep the editor open even when nothing else has changed.
    if (editor_.uploading()) {
        showAppMessage(&editor_, editor_.text_(QStringLiteral("ui.event.editor.wait_for_image_uploads_to_finish")));
        co_return;
    }
    if (s.dirty) {
        auto asking = confirmAction(&editor_, editor_.text_(QStringLiteral("event.creation.discard")),
                                    editor_.text_(QStringLiteral("event.creation.discard.message")));
        const bool confirmed = co_await std::move(asking);
        if (!guard || !confirmed)
            co_return;
    }
    if (guard)
        closeEditor();
}

// Clearing dirty and saving and setting closed must come before the pop, so that popGuard lets it
// through without another question.
void EventEditorController::closeEditor()
{
    editor_.setState_([](State &st) {
        st.dirty = false;
        st.saving = false;
        st.closed = true;
    });
    // The route is popped after the frame, when the view may already be gone, hence the guard
    // inside the callback.
    ui::FrameScheduler::instance().addPostFrameCallback([guard = ui::ViewGuardOf<EventEditor>(&editor_)] {
        if (!guard)
            return;
        if (ui::Route *route = ui::Route::of(guard.view()))
            route->pop();
    });
}

// Tells whether the route may be popped now. If not, it starts a leave, and closeEditor pops the
// route later once the user agrees. During a save that leave ends at once, so the pop is just
// refused.
bool EventEditorController::popGuard()
{
    State &s = editor_.state_;
    if (s.closed)
        return true;
    if (!s.dirty && !s.saving && !editor_.uploading() && !s.analyzing && !s.voiceBusy)
        return true;
    runDetached(leave());
    return false;
}

Task<> EventEditorController::dismissFromOutside()
{
    State &s = editor_.state_;
    if (s.closed || editor_.routePopped())
        co_return;
    // The running leave is joined, so this call ends when the user has answered.
    if (s.leaving) {
        auto running = leave();
        co_await std::move(running);
        co_return;
    }
    if (ui::Navigator *own = ui::Navigator::maybeOf(&editor_))
        own->maybePop();
}

// Returns true once the editor is gone, so another can take its place, and false when it stays
// open.
Task<bool> EventEditorController::leaveForReplacement()
{
    State &s = editor_.state_;
    if (!ui::isMounted(&editor_))
        co_return true;
    // Closing has begun but the view still exists, so the wait lasts until it is disposed of.
    if (s.closed || editor_.routePopped()) {
        auto gone = editor_.disposal_.wait();
        co_await std::move(gone);
        co_return true;
    }
    if (s.saving || s.addingImages || editor_.images_->isBusy())
        co_return false;
    // The editor must be the route on top; with another page over it, it is left alone. A leave
    // already under way skips this test, since its own question may be on top.
    if (!s.leaving) {
        ui::Navigator *own = ui::Navigator::maybeOf(&editor_);
        if (!editor_.modalRoute_ || !own || own->currentRoute() != editor_.modalRoute_)
            co_return false;
    }
    ui::ViewGuard guard(&editor_);
    // Copied before the wait, because the editor and its member may no longer exist afterwards.
    const Completion<> gone = editor_.disposal_;
    auto leaving = leave();
    co_await std::move(leaving);
    if (!guard)
        co_return true;
    // Still open after the leave, for example because the user kept the changes or an upload is
    // running.
    if (!s.closed)
        co_return false;
    auto waiting = gone.wait();
    co_await std::move(waiting);
    co_return true;
}
