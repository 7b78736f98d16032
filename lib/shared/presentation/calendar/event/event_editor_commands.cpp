// Save, delete, duplicate and share of the event editor.
#include "shared/app/app_scope.h"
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

// Runs in stages: checks that only set an error and stop, then the scope question, then the store
// under `saving`, and last the completion mark, reminder permission and creation record.
// `selectedScope` skips the question. The confirmation branch at the end uses that to call this
// method again with the scope already chosen and `discardIncompatibleExceptions` set.
Task<> EventEditor::save_(bool discardIncompatibleExceptions, std::optional<EventEditScope> selectedScope)
{
    // A reference into the editor, so it dangles once the editor is destroyed. That can happen
    // during any `co_await`, which is why `guard` is tested before `s` is touched again.
    State &s = state_;
    // The order matters: `validate_()` shows messages under the fields, so it is reached only when
    // no other operation is running.
    if (s.saving || s.confirming || s.addingImages || images_->isBusy() || images_->hasFailures() || s.analyzing
        || s.voiceBusy || !validate_() || !editable_())
        co_return;
    ui::ViewGuard guard(this);
    const std::unique_ptr<MirvoEventService> events = events_();
    const QString userZone = settings_().timezone();
    // Shows an error and keeps the draft. It leaves `saving` alone, so the failure branches below,
    // which run after that flag is set, clear it themselves first.
    const auto refuse = [this](const QString &key, const MessageArgs &args = {}) {
        const QString message = viewStrings(this).t(key, args);
        setState_([&message](State &st) { st.error = message; });
    };

    // Notes first, then the place.
    const QString notes = legacyImages_.notesForSave(notes_->toPlainText(), *s.attachments, *images_);
    // Measured by the service on the draft carrying the notes that will really be stored, since
    // `notesForSave` may return something other than the text in the field.
    const qsizetype notesLength = events->notesLengthForSave(draft_().copyWith({.notes = notes}));
    const QString location = location_->text();
    if (notesLength > EventLimits::maxNotes) {
        refuse(QStringLiteral("ui.event.editor.notes_exceed_10_000_characters_shorten_them_before_saving"));
        co_return;
    }
    // Counted in code points, not UTF-16 units: an emoji outside the basic plane takes two
    // `QChar`s but counts once.
    if (text::codePointLength(location) > EventLimits::maxLocation) {
        refuse(QStringLiteral("ui.event.editor.location_exceeds_500_characters_shorten_it_before_saving"));
        co_return;
    }

    // An event staying in its stored calendar needs only `canEdit`. A new event, a copy or a move
    // to another calendar must find its target among the writable calendars.
    const bool keepsCalendar = editing_() && s.stored && s.stored->calendarId() == s.calendarId
        && events->canEdit(*s.stored);
    if (!keepsCalendar) {
        const std::vector<MirvoCalendar> writable = events->writableCalendars();
        if (std::none_of(writable.begin(), writable.end(),
                         [&s](const MirvoCalendar &c) { return c.id() == s.calendarId; })) {
            refuse(QStringLiteral("ui.event.editor.choose_a_writable_mirvo_calendar"));
            co_return;
        }
    }

    CivilDate startDay, endDay;
    Instant startInstant, endInstant;
    if (s.allDay) {
        startDay = s.start.date;
        endDay = s.end.date;
        // The end is exclusive, so an end of 1 January 2201 is still accepted: the last day
        // covered is then 31 December 2200.
        if (startDay.year < 1900 || endDay > CivilDate{2201, 1, 1}) {
            refuse(QStringLiteral("ui.event.editor.all_day_events_must_be_within_1900_2200"));
            co_return;
        }
        // A one-day event on 5 March has start 5 and end 6, so equal dates would cover no day at
        // all. The timed branch below differs: it accepts an end equal to the start.
        if (endDay <= startDay) {
            refuse(QStringLiteral("event.creation.date.error"));
            co_return;
        }
    } else {
        try {
            // Both wall clocks become instants here, once, and the comparison, the stored fields
            // and the completion day all use these values. A `MirvoError` from the conversion is
            // shown to the user with its own message.
            startInstant = instantForCivil_(s.start, true);
            endInstant = instantForCivil_(s.end, false);
        } catch (const MirvoError &error) {
            refuse(QStringLiteral("ui.event.editor.invalid_event_check_that_the_start_date_matches_the"),
                   {{QStringLiteral("value"), error.message()}});
            co_return;
        }
        if (endInstant < startInstant) {
            refuse(QStringLiteral("event.creation.date.error"));
            co_return;
        }
    }
    if (std::any_of(s.reminders.begin(), s.reminders.end(),
                    [](qint64 minutes) { return !EventLimits::allowsReminder(minutes); })) {
        refuse(QStringLiteral("ui.event.editor.reminders_must_be_within_one_year_before_the_event"));
        co_return;
    }
    // A series starts on one of its days: said whole, in the user's language.
    if (const std::optional<QString> problem = recurrenceStartProblem_()) {
        const QString message = *problem;
        setState_([&message](State &st) { st.error = message; });
        co_return;
    }

    EventEditScope scope = selectedScope.value_or(s.saveScope);
    // `chooseScopeOnSave_()` has to imply that `occurrence` and `occurrenceKey` are set, because
    // both are dereferenced without a check.
    if (chooseScopeOnSave_() && !selectedScope) {
        setState_([](State &st) { st.confirming = true; });
        std::optional<EventEditScope> chosen;
        // Held back so that `confirming` is cleared before the exception goes on to the caller.
        // Left set, it would block every later save and delete.
        std::exception_ptr failure;
        try {
            auto choosing =
                chooseEventRecurrenceScope(this, s.occurrence->copyWith({.occurrenceKey = *s.occurrenceKey}));
            chosen = co_await std::move(choosing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard)
            co_return;
        setState_([](State &st) { st.confirming = false; });
        if (failure)
            std::rethrow_exception(failure);
        // Dismissing the question cancels the save; nothing has been stored and the draft stays as
        // it was.
        if (!chosen)
            co_return;
        scope = *chosen;
    }

    setState_([](State &st) {
        st.saving = true;
        st.error.reset();
    });

    // C++ forbids `co_await` inside a catch handler, and one failure has to ask the user. The
    // handlers therefore only note what happened, and the switch after the try block acts on it.
    SaveFailure failure = SaveFailure::none;
    QString failureMessage;
    int droppedOccurrences = 0;
    try {
        // Each value keeps the id it had at the same place; the rest get new ones.
        QStringList reminderIds;
        // With stored reminders 10 and 30 under ids a and b, a draft of 30, 10, 10 gets b, a and a
        // new id: `indexOf` finds a again for the second 10, and the `contains` test rejects the
        // repeat.
        for (const qint64 value : s.reminders) {
            QString id;
            if (!config_.duplicate && s.stored) {
                const qsizetype i = s.stored->reminders().indexOf(value);
                if (i >= 0 && i < s.stored->reminderIds().size())
                    id = s.stored->reminderIds().at(i);
            }
            if (id.isEmpty() || reminderIds.contains(id))
                id = uuid::newV4();
            reminderIds.append(id);
        }
        CalendarEvent::Fields f;
        f.id = s.id;
        f.calendarId = s.calendarId;
        f.title = fullTitle_();
        // All-day values are written as plain dates, which no zone can shift; timed values are
        // written as UTC instants, with the event's zone kept separately in `timeZone`.
        if (s.allDay) {
            f.start = CalendarDates::civil(startDay);
            f.end = CalendarDates::civil(endDay);
        } else {
            f.start = iso8601::formatUtc(startInstant);
            f.end = iso8601::formatUtc(endInstant);
        }
        f.allDay = s.allDay;
        f.notes = notes;
        f.location = location.trimmed();
        f.completed = s.completed;
        f.reminders = s.reminders;
        f.reminderIds = reminderIds;
        f.timeZone = s.timeZone;
        f.color = s.color;
        f.recurrence = s.recurrence;
        // Exceptions belong to a stored series, so a copy, an event without a rule or one not yet
        // stored starts with an empty list.
        f.exceptions = (config_.duplicate || !s.recurrence || !s.stored) ? shared_json::emptyArray()
                                                                         : s.stored->sharedExceptions();
        f.attachments = s.attachments;
        if (!config_.duplicate && s.stored)
            f.completedDates = s.stored->completedDates();
        // The revision is carried over only when the stored event has the same id as the one being
        // saved; that of another event would mean nothing here.
        if (s.stored && s.stored->id() == s.id)
            f.localRevision = s.stored->localRevision();
        CalendarEvent event(f);
        // `event` may be rewritten below to describe the whole series. `built` keeps the fields as
        // the user saw them, for the occurrence and as a fallback when the saved event cannot be
        // read back.
        const CalendarEvent built = event;

        // Comes before both the hand-off and the store, so an exception here leaves neither of
        // them done.
        if (scope == EventEditScope::single && s.occurrence)
            RecurrenceEditPlan::ensureSingleFieldsSupported(*s.occurrence, event, s.recurrenceChanged);
        // Nothing is stored on this path. The callback may itself take the editor away, hence the
        // guard before closing.
        if (config_.onDraftSaved) {
            config_.onDraftSaved(event);
            if (guard)
                close_();
            co_return;
        }
        // The draft shows one occurrence, but the scope is the whole series, so the edit is
        // carried over to the stored series before saving.
        if (chooseScopeOnSave_() && scope == EventEditScope::series)
            event = RecurrenceEditPlan::editedSeriesFromOccurrence(*s.stored, *s.occurrence, event, userZone);
        auto saving =
            events->save(event, s.identity, scope, s.occurrenceKey, s.recurrenceChanged, discardIncompatibleExceptions);
        const QString id = co_await std::move(saving);
        if (!guard)
            co_return;
        const std::unique_ptr<MirvoEventService> after = events_();
        // The state moves to the stored event before the remaining steps. If one of them throws,
        // the editor stays open and the next attempt carries the stored id instead of starting
        // again from the unsaved draft.
        s.id = id;
        s.stored = after->getById(id);
        if (!s.stored)
            s.stored = built;
        s.occurrence = built.copyWith({.id = id});
        s.attachments = s.stored->sharedAttachments();
        images_->rebindAttachments(*s.attachments);
        // After a split, or when the store answers with another id, the old occurrence key no
        // longer fits the event now held. Later saves therefore address it as a series, with the
        // rule that was stored.
        if (scope == EventEditScope::thisAndFuture || id != built.id()) {
            s.saveScope = EventEditScope::series;
            s.occurrenceKey.reset();
            s.recurrence = s.stored->sharedRecurrence();
        }
        // Runs for a completed event and also for one just unticked; an event that was open and
        // stays open needs no call.
        if (s.completed || s.completed != s.initialCompleted) {
            if (after->identity() != s.identity)
                throw StateError(QStringLiteral("Calendar account changed"));
            // A timed event is completed on its start day in the user's zone: a start of 23:30 UTC
            // on 1 March is 2 March in Tokyo.
            const CivilDate day = s.allDay ? startDay
                                           : ZonedDateTime(startInstant, CalendarDates::zone(userZone)).date();
            auto completing = after->setCompleted(*s.stored, s.completed, day, s.identity);
            co_await std::move(completing);
            if (!guard)
                co_return;
            s.initialCompleted = s.completed;
        }
        if (settings_().notifications() && !s.reminders.isEmpty())
            if (NotificationService *notifications = AppScope::read(this).notifications) {
                // The event is already stored, so a failed permission request is only recorded and
                // the save goes on to close the editor.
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
        // Best effort: a failure to record the title and place must not make a stored event look
        // unsaved.
        try {
            auto recording = EventCreationStore::instance().recordSaved(s.stored->location(), s.stored->title());
            co_await std::move(recording);
        } catch (...) {
        }
        // `saving` is still set here, so no second save can start while the editor closes.
        if (guard)
            close_();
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
        setState_([](State &st) { st.saving = false; });
        refuse(QStringLiteral("event.recurrence.edit.single.seriesFieldsUnsupported"));
        break;
    case SaveFailure::confirmation: {
        // Must be cleared before the repeated call below, which would otherwise return at its
        // first check.
        setState_([](State &st) { st.saving = false; });
        const AppStrings strings = viewStrings(this);
        auto asking = confirmAction(
            this, strings.t(QStringLiteral("ui.event.editor.confirm_occurrence_changes_removal")),
            strings.t(QStringLiteral("ui.event.editor.occurrence_changes_do_not_match_the_new_recurrence_remove"),
                      {{QStringLiteral("value"), droppedOccurrences}}));
        const bool confirmed = co_await std::move(asking);
        if (confirmed && guard) {
            // Runs all checks again on the current fields, but keeps the scope already chosen, so
            // the user is not asked for it twice.
            auto again = save_(true, scope);
            co_await std::move(again);
        }
        break;
    }
    case SaveFailure::format:
        setState_([](State &st) { st.saving = false; });
        refuse(QStringLiteral("ui.event.editor.invalid_event_check_that_the_start_date_matches_the"),
               {{QStringLiteral("value"), failureMessage}});
        break;
    case SaveFailure::other:
        setState_([](State &st) { st.saving = false; });
        refuse(QStringLiteral("common.save.failed.retained"));
        break;
    }
}

// Asks for the scope first, then deletes under `saving`, which keeps save, duplicate, share and a
// second delete from starting. `deletable_()` has to imply a stored event, since `stored` is
// dereferenced from here on.
Task<> EventEditor::delete_()
{
    State &s = state_;
    if (!deletable_() || s.addingImages || images_->isBusy() || s.saving || s.confirming)
        co_return;
    ui::ViewGuard guard(this);
    closeInputPanels_();
    setState_([](State &st) { st.confirming = true; });
    // Only the question uses this copy with its occurrence key; the deletion receives the stored
    // event and the key separately.
    CalendarEvent target = s.occurrenceKey ? s.stored->copyWith({.occurrenceKey = *s.occurrenceKey}) : *s.stored;
    std::optional<EventEditScope> scope;
    // A question that fails counts as dismissed: `scope` stays empty and nothing is deleted.
    try {
        auto asking = confirmEventDeletionScope(this, target, s.identity);
        scope = co_await std::move(asking);
    } catch (...) {
    }
    if (!guard)
        co_return;
    setState_([](State &st) { st.confirming = false; });
    if (!scope)
        co_return;
    setState_([](State &st) { st.saving = true; });
    bool failed = false;
    try {
        // The service must outlive the deletion it runs.
        const std::unique_ptr<MirvoEventService> events = events_();
        auto deleting = events->deleteEvent(*s.stored, s.identity, s.occurrenceKey, *scope);
        co_await std::move(deleting);
    } catch (...) {
        failed = true;
    }
    if (!guard)
        co_return;
    // The editor stays open with its draft and accepts commands again. After a successful deletion
    // `saving` is left set while it closes.
    if (failed) {
        const QString message = viewStrings(this).saveError();
        setState_([&message](State &st) {
            st.saving = false;
            st.error = message;
        });
        co_return;
    }
    close_();
}

// Copies the draft as it stands, unsaved edits included, and stores nothing itself. `editable_()`
// is not asked, so an event the user cannot change can still be copied.
Task<> EventEditor::duplicate_()
{
    const State &s = state_;
    if (s.saving || s.addingImages || images_->isBusy() || images_->hasFailures() || s.analyzing || s.voiceBusy)
        co_return;
    closeInputPanels_();
    const Json attachments = images_->attachments();
    const CalendarEvent draft =
        draft_().copyWith({.notes = legacyImages_.notesForSave(notes_->toPlainText(), attachments, *images_)});
    OpenEventEditorOptions options;
    options.event = draft;
    options.duplicate = true;
    // The copy should open with the source's times, not with a predicted start.
    options.useSmartTimePrediction = false;
    auto opening = openEventEditor(this, s.start.date, std::move(options));
    // No guard is needed, because nothing of this editor is used after the wait.
    co_await std::move(opening);
}

// Shares the current draft, unsaved edits included, but only while the event still exists in the
// account it was opened with.
Task<> EventEditor::share_()
{
    State &s = state_;
    if (!editing_() || !editable_() || s.saving || s.addingImages || images_->isBusy() || s.analyzing || s.voiceBusy)
        co_return;
    closeInputPanels_();
    ui::ViewGuard guard(this);
    const std::unique_ptr<MirvoEventService> events = events_();
    if (events->identity() != s.identity) {
        const QString message =
            viewStrings(this).t(QStringLiteral("ui.event.editor.the_account_changed_reopen_the_event"));
        setState_([&message](State &st) { st.error = message; });
        co_return;
    }
    bool failed = false;
    try {
        // The texts of these `StateError`s do not reach the user: the catch below turns every
        // failure into one general message.
        if (!events->getById(s.id))
            throw StateError(QStringLiteral("The event is no longer available"));
        CalendarEvent event = draft_();
        if (s.occurrenceKey)
            event = event.copyWith({.occurrenceKey = *s.occurrenceKey});
        const AppSettings &settings = settings_();
        // The first day the event covers in the user's zone, which may differ from its date in its
        // own zone.
        const CivilDate day = MonthCalendarLayout::dateRange(event, settings.timezone()).first;
        EventExportData data{
            {}, {event}, {CalendarDates::civil(day)}, viewStrings(this), settings.timezone(), settings.use24Hour()};
        for (const MirvoCalendar &calendar : events->calendars())
            data.calendarNames.insert(calendar.id(), calendar.name());
        ui::Navigator *navigator = ui::Navigator::maybeOf(this);
        if (!navigator)
            throw StateError(QStringLiteral("The event is no longer available"));
        // Copied, like `data`, because the route's builder captures by value and so does not
        // depend on this editor's state.
        const QString identity = s.identity;
        auto *route = ui::pageRoute(EventSharePreviewScreen::routeName, [data, identity](QWidget *parent) -> QWidget * {
            return new EventSharePreviewScreen(data, identity, parent);
        });
        auto showing = navigator->pushAndWait(route);
        co_await std::move(showing);
    } catch (...) {
        failed = true;
    }
    // The editor may have gone while the preview was open; then there is nowhere left to show the
    // error.
    if (failed && guard) {
        const QString message =
            viewStrings(this).t(QStringLiteral("ui.event.editor.unable_to_prepare_the_sharing_preview_please_retry"));
        setState_([&message](State &st) { st.error = message; });
    }
}
