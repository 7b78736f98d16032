// Text, speech and photo input, the time suggestion, history and images of the event editor.
#include "shared/app/animation.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/presentation/calendar/event/event_creation_voice_button.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/calendar/event/event_recurrence_text.h"
#include "shared/presentation/calendar/event/event_smart_input_views.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_smart_input.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/recurrence/recurrence_rule_view.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/event_title_emoji.h"
#include "shared/services/text/failure_messages.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/uuid.h"

#include "shared/presentation/common/kit/growing_text_field.h"
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {

// Once this wait runs out, predictTime carries on as if there were no prediction.
constexpr qint64 kPredictionLimitMs = 5000;
constexpr qint64 kStripRevealMs = 160;

// Turns an event's stored start or end text into wall time in the given zone. All-day text is cut
// to its first ten characters and never converted, so "2024-03-05T00:00:00Z" gives midnight on 5
// March in whichever zone is passed; a conversion could move it to the day before. Timed text is
// converted to the zone. An unreadable all-day date throws FormatError.
LocalDateTime wallOfEvent(const CalendarEvent &event, const QString &zone, bool start)
{
    const QString &text = start ? event.start() : event.end();
    if (event.allDay()) {
        if (const auto date = CivilDate::parse(QStringView(text).left(10)))
            return LocalDateTime::atMidnight(*date);
        throw FormatError(QStringLiteral("Invalid civil date"));
    }
    return CalendarDates::inZone(text, zone).local();
}

} // namespace

// Made on first use and kept, so later calls, including each rebuild of the voice button's config,
// get the same service.
EventCreationInputService &EventEditor::input()
{
    if (!inputService_)
        inputService_ = EventCreationInputService::create(accountSync_);
    return *inputService_;
}

EventVisionImportService &EventEditor::vision()
{
    if (!visionService_)
        visionService_ = EventVisionImportService::create(accountSync_);
    return *visionService_;
}

// Builds a fresh config from the current state on each call, then either creates the button or
// hands the config to the existing one. Updating in place keeps the same widget across rebuilds.
// The callbacks may run after the editor is gone, so they hold a weak pointer or a guard and test
// it first.
EventCreationVoiceButton *EventEditor::voiceButton()
{
    QPointer<EventEditor> self(this);
    EventCreationVoiceButton::Config config;
    config.onText = [self](QString text) {
        if (self)
            runDetached(self->processEventText(std::move(text)));
    };
    // A running photo analysis disables the button, but a running text analysis does not: a second
    // utterance can start, and processEventText then outdates the first.
    config.enabled = editable() && !state_.saving && !state_.addingImages && !images_->isBusy()
        && state_.analysisKind != QStringLiteral("vision");
    config.languageCode = viewStrings(this).languageCode();
    // Passed by address, so the service has to stay alive for as long as the button may use it.
    config.input = &input();
    const ui::ViewGuardOf<EventEditor> guard(this);
    config.onBusy = [guard](bool busy) {
        if (guard)
            guard->setState_([busy](State &s) { s.voiceBusy = busy; });
    };
    config.onStatus = [guard](EventVoiceStatus status) {
        if (guard)
            guard->setState_([status](State &s) { s.voiceStatus = status; });
    };
    config.onStart = [self] {
        // With the on-screen keyboard up the fields keep their focus.
        if (self && !self->keyboardVisible())
            self->closeInputPanels();
    };
    config.onSignInRequest = [self] {
        if (self)
            runDetached(self->requestEmailSignIn());
    };
    if (!voiceButton_)
        voiceButton_ = new EventCreationVoiceButton(std::move(config), this);
    else
        voiceButton_->setConfig(std::move(config));
    return voiceButton_;
}

// revealImageStrip scrolls to this widget and does nothing while it is null.
void EventEditor::setImageStrip(QWidget *strip) { imageStrip_ = strip; }

// ---- Text and speech ------------------------------------------------------------------

Task<> EventEditor::processEventText(QString text, bool resumeAfterSignIn)
{
    // Leaving or closed editors take no more input, since speech can still deliver text while the
    // screen is going away.
    if (!ui::isMounted(this) || !editable() || state_.leaving || state_.closed)
        co_return;
    ui::ViewGuard guard(this);
    if (!accountSync_->hasEmailSession()) {
        auto signingIn = requestEmailSignIn();
        // Without a resume the user repeats the input after signing in.
        if (!resumeAfterSignIn)
            co_return;
        co_await std::move(signingIn);
        // Signing in may take long and may switch accounts, so everything is tested again; text
        // given under one calendar identity is not applied under another.
        if (!guard || state_.leaving || state_.closed || !accountSync_->hasEmailSession()
            || events_()->identity() != state_.identity)
            co_return;
    }
    // Each analysis takes the next number, and after each wait a run goes on only if its number is
    // still the latest. If a run holding 4 is overtaken by one holding 5, the first returns
    // without touching the state, because the analysing flag now belongs to the second.
    const int generation = ++state_.analysisGeneration;
    const QString identity = state_.identity;
    setState_([](State &s) {
        s.analyzing = true;
        s.analysisKind = QStringLiteral("voice");
        s.error.reset();
    });
    std::exception_ptr failure;
    try {
        // The context sent with the request and the patch that comes back both refer to this one
        // snapshot of the form.
        const CalendarEvent base = draft();
        const std::unique_ptr<MirvoEventService> events = events_();
        std::vector<MirvoCalendar> allowed;
        if (calendarChangeable())
            allowed = editing() ? events->moveDestinationCalendars() : events->writableCalendars();
        // The calendars offered are the event's current one plus those it may move to, in the
        // service's order. With A, B and C, current B and allowed A, the result is A and B. When
        // the calendar can't be changed, `allowed` stays empty and only the current one remains.
        std::vector<MirvoCalendar> calendars;
        for (const MirvoCalendar &calendar : events->calendars())
            if (calendar.id() == state_.calendarId
                || std::any_of(allowed.begin(), allowed.end(),
                               [&calendar](const MirvoCalendar &a) { return a.id() == calendar.id(); }))
                calendars.push_back(calendar);
        const QString zone = state_.timeZone;
        SharedJson context = shared_json::share(eventCreationDraftContext(base, calendars, zone));
        auto patching = input().patchFields(text, calendars, context, viewStrings(this).localeTag(), zone);
        const SharedJson patch = co_await std::move(patching);
        if (!guard || generation != state_.analysisGeneration)
            co_return;
        // Thrown inside the try, so an account switch during the request ends as an error message
        // in the editor and the patch is dropped.
        if (events_()->identity() != identity)
            throw AccountChangedError(QStringLiteral("Calendar account changed."));
        // A null patch counts as an empty object, so the patch function always gets an object to
        // read.
        applyDraft(applyEventCreationFieldPatch(calendars, base, patch ? *patch : Json::object(), zone));
    } catch (...) {
        // The exception is kept rather than handled here, so that success and failure both reach
        // the block below that clears the analysing state.
        failure = std::current_exception();
    }
    // Tested again because an exception jumps here past the test that follows the request.
    if (!guard || generation != state_.analysisGeneration)
        co_return;
    const QString message =
        failure ? failureMessage(viewStrings(this), failure, stringKey("ui.event.editor.smart_input_failed")) : QString();
    setState_([&](State &s) {
        s.analyzing = false;
        s.analysisKind.reset();
        if (failure)
            s.error = message;
    });
}

// Puts a whole event into the form as one change; text input and a single photo draft both end
// here. It does nothing when the editor is read-only, and leaves the calendar, or the reminders
// and recurrence, alone when those may not be edited.
void EventEditor::applyDraft(const CalendarEvent &e)
{
    if (!editable())
        return;
    // Both permissions are read before the change begins, so they describe the form as it was and
    // not a half-applied draft.
    const bool calendarChangeable = this->calendarChangeable();
    const bool seriesFields = seriesFieldsEditable();
    change([&](State &s) {
        showTitle_(s, e.title());
        location_->setText(e.location());
        notes_->setPlainText(e.notes());
        if (calendarChangeable)
            s.calendarId = e.calendarId();
        s.color = e.color();
        // An event with a missing or empty zone keeps the form's present one. This has to come
        // before the start and end are worked out, because they are read in `s.timeZone`.
        if (e.timeZone() && !e.timeZone()->isEmpty())
            s.timeZone = *e.timeZone();
        s.allDay = e.allDay();
        if (e.allDay()) {
            // All-day events have no exact instant, so old ones are cleared; otherwise they would
            // contradict the dates set below.
            s.startInstant.reset();
            s.endInstant.reset();
        } else {
            s.startInstant = iso8601::parseInstant(e.start());
            s.endInstant = iso8601::parseInstant(e.end());
        }
        s.start = wallOfEvent(e, s.timeZone, true);
        s.end = wallOfEvent(e, s.timeZone, false);
        s.endEdited = false;
        if (seriesFields) {
            s.reminders = e.reminders();
            // Kept in ascending order whatever order the draft lists them in.
            std::sort(s.reminders.begin(), s.reminders.end());
            s.recurrence = e.sharedRecurrence();
            const SharedJson &rule = s.recurrence;
            rememberRecurrenceEnd(RecurrenceRuleView(rule).endMap());
            const SharedJson stored = s.stored ? s.stored->sharedRecurrence() : SharedJson();
            // Compared with the stored event's rule and not with the form's previous one, so a
            // draft that brings back the stored rule clears the flag. Without a stored event the
            // comparison is against no rule.
            s.recurrenceChanged = !sameEventRecurrence(stored ? &*stored : nullptr, rule ? &*rule : nullptr);
        }
    });
}

// ---- Time suggestion -----------------------------------------------------------------

Task<> EventEditor::predictTime()
{
    // Runs only for a timed event opened without an existing one, and not while a save or an
    // analysis is going on.
    if (state_.allDay || state_.saving || state_.analyzing || config_.event)
        co_return;
    ui::ViewGuard guard(this);
    // These three values are remembered so that the answer can be dropped if the form has moved on
    // during the wait.
    const LocalDateTime start = state_.start;
    const QString identity = state_.identity;
    const int generation = state_.analysisGeneration;
    setState_([](State &s) { s.predictingTime = true; });

    // A separate task; the editor waits for it at most five seconds.
    using Answer = std::optional<QList<EventTimePrediction>>;
    // The predictor and the timer share this completion, and whichever is first settles it. Shared
    // ownership keeps it valid for a predictor that answers after the editor has stopped waiting.
    auto answer = std::make_shared<Completion<Answer>>();
    // Captures nothing and takes all it needs as parameters: a coroutine keeps its parameters for
    // its whole run, while captures would die with this lambda object, possibly before the
    // predictor is done.
    auto run = [](std::shared_ptr<Completion<Answer>> answer, std::vector<CalendarEvent> events, QString locale,
                  LocalDateTime day, QString zone, QString title) -> Task<> {
        Answer result;
        try {
            result = co_await SmartEventTimeService::predict(std::move(events), std::move(locale), day,
                                                             std::move(zone), std::move(title));
        } catch (...) {
        }
        if (!answer->isCompleted())
            answer->complete(std::move(result));
    };
    // The past events are copied only for a predictor to read: a large workspace
    // would spend milliseconds of the editor's opening on a copy nobody reads.
    std::vector<CalendarEvent> past;
    if (SmartEventTimeService::hasPredictor())
        past = events_()->masters();
    runDetached(run(answer, std::move(past), viewStrings(this).localeTag(), start, state_.timeZone, fullTitle()));
    ClockTimer limit;
    // Reaching the limit ends the wait but does not cancel the predictor; its late result finds
    // the completion settled and is discarded.
    limit.start(kPredictionLimitMs, [answer] {
        if (!answer->isCompleted())
            answer->complete(Answer());
    });
    const Answer predictions = co_await answer->wait();
    limit.stop();
    if (!guard)
        co_return;
    // A suggestion is used only if the account, the analysis number and the start are unchanged
    // and the form is not dirty, so it cannot replace something the user has entered in the
    // meantime.
    const bool applies = predictions && !predictions->isEmpty() && events_()->identity() == identity
                         && generation == state_.analysisGeneration && state_.start == start && !state_.dirty;
    const qint64 duration = settings_().defaultDuration();
    setState_([&](State &s) {
        // Cleared before the early return, so the flag also goes down when the suggestion is not
        // used.
        s.predictingTime = false;
        if (!applies)
            return;
        const EventTimePrediction &best = predictions->first();
        s.startInstant.reset();
        s.endInstant.reset();
        s.start = best.start;
        // A negative default duration means the predicted end is taken. Otherwise the minutes are
        // turned into microseconds and added to the start: 60 gives 3,600,000,000, so a 14:00
        // start ends at 15:00.
        s.end = duration < 0 ? best.end : LocalDateTime::fromWallMicros(best.start.wallMicros() + duration * 60'000'000);
        s.endEdited = false;
    });
}

// ---- Photos --------------------------------------------------------------------------

Task<> EventEditor::importVision()
{
    if (!editable() || state_.analyzing || state_.voiceBusy || state_.saving || state_.addingImages
        || images_->isBusy())
        co_return;
    if (!accountSync_->hasEmailSession()) {
        // The import does not resume after signing in; the user starts it again.
        runDetached(requestEmailSignIn());
        co_return;
    }
    ui::ViewGuard guard(this);
    closeInputPanels();
    auto choosing = showEventImageSourceSheet(this);
    const std::optional<EventImageSource> source = co_await std::move(choosing);
    // Dismissing the sheet returns before the generation is raised or any state is set, so there
    // is nothing to undo.
    if (!source || !guard)
        co_return;
    const int generation = ++state_.analysisGeneration;
    setState_([](State &s) {
        s.analyzing = true;
        s.analysisKind = QStringLiteral("vision");
        s.error.reset();
        s.pickingImage = true;
    });
    std::exception_ptr failure;
    try {
        std::optional<EventImageSelection> photo;
        try {
            if (usesWindowsEventCamera(this, *source)) {
                auto picking = pickWindowsEventPhoto(this);
                photo = co_await std::move(picking);
            } else {
                auto picking = imagePicker_->pick(*source, 1);
                const QList<EventImageSelection> picked = co_await std::move(picking);
                if (!picked.isEmpty())
                    photo = picked.first();
            }
        } catch (...) {
            // The picking flag goes down on this path too before the exception travels on to the
            // outer handler, which turns it into the message.
            if (guard)
                state_.pickingImage = false;
            throw;
        }
        if (guard)
            state_.pickingImage = false;
        // A cancelled picker leaves `photo` empty; control then falls to the closing block, which
        // ends the analysis without an error.
        if (photo && guard && generation == state_.analysisGeneration) {
            auto preparing = imagePicker_->prepare(*photo, /*vision=*/true);
            const PreparedEventImage image = co_await std::move(preparing);
            if (guard && generation == state_.analysisGeneration) {
                const std::unique_ptr<MirvoEventService> events = events_();
                auto analysing = vision().analyze(image, events->writableCalendars(), state_.calendarId,
                                                  viewStrings(this).localeTag(), state_.start, state_.timeZone);
                const QList<EventVisionDraft> drafts = co_await std::move(analysing);
                if (guard && generation == state_.analysisGeneration) {
                    if (events_()->identity() != state_.identity)
                        throw AccountChangedError(QStringLiteral("Calendar account changed."));
                    if (drafts.size() == 1) {
                        // The current form is passed along as well, which the several-draft branch
                        // does not do, because here the result goes back into this form.
                        applyDraft(EventVisionDraft::toEvent(drafts.first(), state_.start, state_.timeZone, draft()));
                        // The photo itself is attached only while the series fields are editable
                        // and the image limit is not yet reached; the draft's fields are applied
                        // either way.
                        if (seriesFieldsEditable()
                            && images_->items().size() < EventImageAttachmentsController::maxImages)
                            images_->addPrepared(image);
                    } else if (drafts.size() > 1) {
                        // The analysis ends before the review opens, since the review stays up as
                        // long as the user works in it and the editor would look busy all that
                        // time.
                        setState_([](State &s) {
                            s.analyzing = false;
                            s.analysisKind.reset();
                        });
                        EventVisionReviewRequest request;
                        request.calendars = events->writableCalendars();
                        for (const EventVisionDraft &draft : drafts)
                            request.drafts.append(EventVisionDraft::toEvent(draft, state_.start, state_.timeZone));
                        request.image = image;
                        request.zone = state_.timeZone;
                        request.operations = reviewOperations_(image);
                        auto reviewing = showEventVisionReview(this, std::move(request));
                        const std::optional<QList<CalendarEvent>> saved = co_await std::move(reviewing);
                        if (guard && saved && !saved->isEmpty())
                            showAppMessage(this, viewStrings(this).t(QStringLiteral("ui.event.editor.events_saved"),
                                                                     {{QStringLiteral("value"), QString::number(saved->size())}}));
                    }
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard || generation != state_.analysisGeneration)
        co_return;
    const QString message = failure ? eventImageErrorMessage(this, failure) : QString();
    setState_([&](State &s) {
        s.analyzing = false;
        s.analysisKind.reset();
        if (failure)
            s.error = message;
    });
}

// Builds the callbacks through which the review screen saves, deletes, opens and edits events. The
// calendar identity is fixed here, and each callback first checks that the editor still exists and
// the account is the same, throwing AccountChangedError if not.
EventVisionReviewOperations EventEditor::reviewOperations_(const PreparedEventImage &image)
{
    QPointer<EventEditor> self(this);
    const QString identity = state_.identity;
    const auto check = [self, identity] {
        if (!self || self->events_()->identity() != identity)
            throw AccountChangedError(QStringLiteral("Calendar account changed"));
    };
    // One upload of the photo for the whole review.
    auto upload = std::make_shared<std::shared_ptr<Completion<SharedJson>>>();
    EventAttachmentService *attachments = attachmentService_;
    EventVisionReviewOperations ops;
    ops.saveNew = [self, identity, check, upload, attachments, image](CalendarEvent event) -> Task<QString> {
        check();
        // An event that already has attachments is saved as it is, without uploading the photo.
        if (event.attachments().empty()) {
            // Held here: a failed upload is forgotten so that the next save tries again.
            std::shared_ptr<Completion<SharedJson>> shared = *upload;
            if (!shared) {
                shared = std::make_shared<Completion<SharedJson>>();
                *upload = shared;
                try {
                    auto sending = attachments->upload(image.data, image.name);
                    shared->complete(co_await std::move(sending));
                } catch (...) {
                    upload->reset();
                    // Everyone already waiting on this upload gets the error, this call included,
                    // at the wait below.
                    shared->fail(std::current_exception());
                }
            }
            const SharedJson uploaded = co_await shared->wait();
            // The upload may have taken a while, so the account is checked again before anything
            // is saved under it.
            check();
            // Each event gets its own copy of the upload's data, because the attachment id written
            // into it must be new for each one.
            Json map = uploaded ? *uploaded : Json::object();
            map["attachmentId"] = WorkspaceRepository::newId().toStdString();
            map["sortOrder"] = 0;
            Json list = Json::array();
            list.push_back(std::move(map));
            event = event.copyWith({.attachments = shared_json::share(std::move(list))});
        }
        auto saving = self->events_()->save(event, identity);
        const QString id = co_await std::move(saving);
        // Permission is asked only after the save and only for an event with reminders. A refusal
        // that throws is recorded in the notification service and does not turn the finished save
        // into a failure.
        if (self && self->settings_().notifications() && !event.reminders().isEmpty())
            if (NotificationService *notifications = AppScope::read(self).notifications) {
                try {
                    co_await notifications->requestPermission();
                } catch (const std::exception &error) {
                    notifications->lastError = std::optional<QString>(QString::fromUtf8(error.what()));
                }
            }
        // Recording the location and title is a side benefit, so an error here is ignored and the
        // saved id is still returned.
        try {
            co_await EventCreationStore::instance().recordSaved(event.location(), event.title());
        } catch (...) {
        }
        co_return id;
    };
    ops.saveChanged = [self, identity, check](CalendarEvent event) -> Task<QString> {
        check();
        co_return co_await self->events_()->save(event, identity);
    };
    ops.deleteEvent = [self, identity, check](CalendarEvent event) -> Task<bool> {
        check();
        auto asking = confirmEventDeletionScope(self, event, identity);
        const std::optional<EventEditScope> scope = co_await std::move(asking);
        // No chosen scope means the user backed out; false tells the caller that nothing was
        // deleted.
        if (!scope || !self || !ui::isMounted(self))
            co_return false;
        co_await self->events_()->deleteEvent(event, identity, event.occurrenceKey(), *scope);
        co_return true;
    };
    // Uses only the id of the event it is given and reads the stored one before opening the editor
    // and again afterwards, so the review gets the edits made there, or nothing if the event no
    // longer exists.
    ops.openEvent = [self, identity, check](CalendarEvent saved) -> Task<std::optional<CalendarEvent>> {
        check();
        const std::optional<CalendarEvent> stored = self->events_()->getById(saved.id());
        if (!stored)
            throw StateError(QStringLiteral("Saved event is unavailable"));
        OpenEventEditorOptions options;
        options.event = stored;
        co_await openEventEditor(self, self->state_.start.date, options);
        // An account switch while the editor was open yields no event instead of an exception.
        if (!self || self->events_()->identity() != identity)
            co_return std::nullopt;
        co_return self->events_()->getById(saved.id());
    };
    ops.editDraft = [self, check](CalendarEvent event, PreparedEventImage image) -> Task<std::optional<CalendarEvent>> {
        check();
        co_return co_await self->editVisionDraft(std::move(event), std::move(image));
    };
    ops.readEvent = [self, check](QString id) -> std::optional<CalendarEvent> {
        check();
        return self->events_()->getById(id);
    };
    return ops;
}

// Opens a second editor on the draft and waits for its page to close. The result is what that
// editor last handed to `onDraftSaved`, or nothing if it closed without saving.
Task<std::optional<CalendarEvent>> EventEditor::editVisionDraft(CalendarEvent event, PreparedEventImage image)
{
    ui::Navigator *navigator = ui::Navigator::maybeOf(this);
    if (!navigator)
        co_return std::nullopt;
    auto remembered = std::make_shared<std::optional<CalendarEvent>>();
    EventEditorConfig config;
    config.date = config_.date;
    config.duplicate = true;
    config.useSmartTimePrediction = false;
    // Has to come before the move below, which empties `event`. The photo is handed over only when
    // the draft carries no attachments, so it isn't added twice.
    if (event.attachments().empty())
        config.initialPreparedImage = image;
    config.event = std::move(event);
    config.attachmentService = attachmentService_;
    config.imagePickerService = imagePicker_;
    config.onDraftSaved = [remembered](const CalendarEvent &saved) { *remembered = saved; };
    // The builder copies the config, so it does not depend on this function's local variable.
    auto *route = ui::pageRoute(QStringLiteral("/event-vision-draft"), [config](QWidget *parent) -> QWidget * {
        return new EventEditor(config, parent);
    });
    co_await navigator->pushAndWait(route);
    co_return *remembered;
}

// ---- History -------------------------------------------------------------------------

Task<> EventEditor::pickHistory(EventHistoryKind kind)
{
    closeInputPanels();
    ui::ViewGuard guard(this);
    try {
        auto picking = showEventHistoryPicker(this, kind);
        const std::optional<QString> text = co_await std::move(picking);
        if (!text || !guard)
            co_return;
        change([&](State &s) {
            // Titles go through showTitle_, as in applyDraft, while a location is written straight
            // into its field.
            if (kind == EventHistoryKind::title) {
                showTitle_(s, *text);
            } else {
                location_->setText(*text);
            }
        });
    } catch (...) {
        if (guard)
            setState_([this](State &s) { s.error = text_(QStringLiteral("common.save.failed.retained")); });
    }
}

// ---- Images ----------------------------------------------------------------------------

Task<> EventEditor::addImages(std::optional<EventImageSource> source)
{
    if (!imageSourceIsCurrent() || state_.addingImages || state_.saving)
        co_return;
    if (!accountSync_->hasEmailSession()) {
        runDetached(requestEmailSignIn());
        co_return;
    }
    ui::ViewGuard guard(this);
    closeInputPanels();
    setState_([](State &s) {
        s.addingImages = true;
        s.error.reset();
    });
    QPointer<EventEditor> self(this);
    try {
        std::optional<EventImageSource> chosen = source;
        if (!chosen) {
            auto choosing = showEventImageSourceSheet(this);
            chosen = co_await std::move(choosing);
        }
        if (chosen && guard && imageSourceIsCurrent()) {
            if (usesWindowsEventCamera(this, *chosen)) {
                auto picking = pickWindowsEventPhoto(this);
                const std::optional<EventImageSelection> photo = co_await std::move(picking);
                if (photo && guard && imageSourceIsCurrent())
                    images_->addSelection(*photo);
            } else {
                // The picker gets a callback to ask whether the editor still wants the images; the
                // weak pointer makes it answer no once the editor is destroyed.
                auto picking =
                    images_->pick(*chosen, std::nullopt, [self] { return self && self->imageSourceIsCurrent(); });
                co_await std::move(picking);
            }
            // Scrolling to the strip happens only in an editor that was opened with initial
            // images.
            if (guard && !config_.initialImageSelections.isEmpty())
                runDetached(revealImageStrip());
        }
    } catch (...) {
        if (guard && imageSourceIsCurrent()) {
            const QString message = eventImageErrorMessage(this, std::current_exception());
            setState_([&message](State &s) { s.error = message; });
        }
    }
    // Reached after success, cancellation and failure alike; a flag left set would block further
    // images, photo import and voice input.
    if (guard)
        setState_([](State &s) { s.addingImages = false; });
}

Task<> EventEditor::revealImageStrip()
{
    if (!imageSourceIsCurrent() || images_->items().isEmpty())
        co_return;
    ui::ViewGuard guard(this);
    // The strip's position is read only after the current frame ends, so that newly added images
    // can be laid out first. The conditions are tested again because the editor may change
    // meanwhile.
    co_await ui::FrameScheduler::instance().endOfFrame();
    if (!guard || !imageSourceIsCurrent() || !imageStrip_)
        co_return;
    QScrollArea *area = nullptr;
    // Walks up the parents to the nearest enclosing scroll area and stops there.
    for (QWidget *w = imageStrip_->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea *>(w);
    if (!area || !area->widget())
        co_return;
    QScrollBar *bar = area->verticalScrollBar();
    const QPoint inContent = imageStrip_->mapTo(area->widget(), QPoint(0, 0));
    // The scroll value that puts the strip's middle at the viewport's middle. A strip at 900 that
    // is 100 high in a viewport of 600 gives 900 + 50 - 300 = 650; the clamp below holds this
    // within the bar's range near either end of the form.
    const int centred = inContent.y() + imageStrip_->height() / 2 - area->viewport()->height() / 2;
    const int from = bar->value();
    const int to = std::clamp(centred, bar->minimum(), bar->maximum());
    // Replaces the animation of an earlier reveal, so two of them do not pull the bar at once.
    stripScroll_ = std::make_unique<ui::Animation>(kStripRevealMs, ui::Curve::easeInOut);
    QPointer<QScrollBar> target(bar);
    ui::Animation *run = stripScroll_.get();
    // The animation owns this callback, so the plain pointer to it is good whenever the callback
    // runs; the scroll bar belongs to the page and is held weakly. From 200 to 650, a value of 0.5
    // scrolls to 425.
    run->setOnChanged([target, run, from, to] {
        if (target)
            target->setValue(from + int(std::lround((to - from) * run->value())));
    });
    run->forward();
}
