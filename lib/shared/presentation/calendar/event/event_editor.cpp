/*
 * Carries an event editor from construction through start-up: an event, a draft or the settings'
 * defaults are loaded into one State, listeners and text fields keep it current, and draft() turns
 * it back into a calendar event. Changes to the state ask for a rebuild, which updates the screen.
 * The constructor's order matters, as initialize_() fills text fields that must exist and the
 * screen is built after it. Longer work runs in coroutines that check a guard after a wait before
 * they touch the editor. When a guest signs in from here, the draft can move over to the account.
 */
#include "shared/presentation/calendar/event/event_editor.h"

#include "shared/app/animation.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/event/event_creation_presets.h"
#include "shared/presentation/calendar/event/event_creation_voice_button.h"
#include "shared/presentation/calendar/event/event_editor_controller.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/event/event_editor_screen_p.h"
#include "shared/presentation/calendar/event/event_recurrence_scope.h"
#include "shared/presentation/calendar/event/event_time_section.h"
#include "shared/presentation/common/dialogs/app_messages.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/macos_native_popover_host.h"
#include "shared/presentation/settings/email_sign_in_alert.h"
#include "shared/presentation/sharing/event_share_preview_screen.h"
#include "shared/services/creation/event_creation_fields.h"
#include "shared/services/creation/event_creation_store.h"
#include "shared/services/creation/event_smart_input.h"
#include "shared/services/events/event_export_data.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/recurrence/recurrence_edit_plan.h"
#include "shared/services/recurrence/recurrence_rule_view.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/event_title_emoji.h"
#include "shared/utils/errors.h"
#include "shared/utils/icu_date_format.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/text.h"
#include "shared/utils/uuid.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Adds on the wall clock, without regard to any time zone: 23:30 plus 60 minutes is 00:30 on the
// next day.
LocalDateTime addMinutes(const LocalDateTime &value, qint64 minutes)
{
    return LocalDateTime::fromWallMicros(value.wallMicros() + minutes * 60'000'000);
}

// A stored all-day endpoint, "yyyy-MM-dd" (a longer text keeps its date part).
LocalDateTime storedDate(const QString &text)
{
    if (const std::optional<CivilDate> date = CivilDate::parse(QStringView(text).left(10)))
        return LocalDateTime::atMidnight(*date);
    throw FormatError(QStringLiteral("Invalid civil date"));
}


// Gives the editor its own list of the source's attachments; entries that aren't objects are
// dropped. In a duplicate each attachment gets a new id, so that the two events don't share one,
// and the old id, if there was one, is kept beside it as the one it was inherited from.
Json attachmentsCopy(const CalendarEvent *source, bool duplicate)
{
    Json out = Json::array();
    if (!source)
        return out;
    for (const Json &map : source->attachments()) {
        if (!map.is_object())
            continue;
        Json copy = map;
        if (duplicate) {
            const auto old = map.find("attachmentId");
            if (old != map.end())
                copy["inheritedFromAttachmentId"] = *old;
            copy["attachmentId"] = uuid::newV4().toStdString();
        }
        out.push_back(std::move(copy));
    }
    return out;
}

// A signature of the image list: images a and b give "a|b". Adding, removing or reordering changes
// it, while other changes to an image don't.
QString joinedIds(const EventImageAttachmentsController &images)
{
    QStringList ids;
    for (const auto &item : images.items())
        ids.append(item.id);
    return ids.join(QLatin1Char('|'));
}

} // namespace

// ---- Creation ---------------------------------------------------------------------

EventEditor::EventEditor(EventEditorConfig config, QWidget *parent)
    : View(parent), config_(std::move(config)), controller_(std::make_unique<EventEditorController>(*this))
{
    setObjectName(QStringLiteral("event-editor"));
    if (config_.initialImageSelections.size() > EventImageAttachmentsController::maxImages)
        config_.initialImageSelections.resize(EventImageAttachmentsController::maxImages);
    // The scope's service is preferred and the shared instance is the fallback, so later code can
    // use accountSync_ without a null check.
    if (const AppServices *services = AppScope::maybeRead(this))
        accountSync_ = services->dataSync;
    if (!accountSync_)
        accountSync_ = &DataSyncService::instance();
    // Makes uploading() true from the start until startUp_() has dealt with the selections. With
    // an event given, both places ignore them.
    state_.addingImages = !config_.initialImageSelections.isEmpty() && !config_.event;
    state_.rememberedEnd = shared_json::share(Json{{"type", "NEVER"}});
    state_.attachments = shared_json::emptyArray();

    setFocusPolicy(Qt::StrongFocus);
    title_ = new GrowingTextField(2, this);
    title_->setObjectName(QStringLiteral("event-title"));
    location_ = new GrowingTextField(2, this);
    location_->setObjectName(QStringLiteral("event-location"));
    // The notes' text lives here; the screen shows and edits it through the memo preview.
    notes_ = new QPlainTextEdit(this);
    notes_->setObjectName(QStringLiteral("event-notes"));
    notes_->hide();

    registerDesktop_();
    initialize_();
    buildScreen_();
    QPointer<EventEditor> self(this);
    lifecycleListener_ = ui::AppLifecycle::instance().listen([self] {
        if (!self)
            return;
        const ui::AppLifecycleState now = ui::AppLifecycle::instance().state();
        // The camera or file dialog hides the application itself.
        if (now != ui::AppLifecycleState::resumed && now != ui::AppLifecycleState::inactive && !self->state_.pickingImage
            && (self->state_.analyzing || self->state_.voiceBusy))
            self->cancelAnalysis();
    });
    // Start-up waits for the end of the frame, and the guard covers an editor that is closed
    // before then.
    ui::FrameScheduler::instance().addPostFrameCallback([guard = ui::ViewGuardOf<EventEditor>(this)] {
        if (!guard)
            return;
        // The editor takes the keys (Escape) as soon as it shows.
        QWidget *focused = QApplication::focusWidget();
        if (!focused || !guard->isAncestorOf(focused))
            guard->setFocus(Qt::OtherFocusReason);
        runDetached(guard->startUp_());
    });
}

EventEditor::~EventEditor()
{
    // The editor is unregistered and its listeners dropped before anything is disposed, so that a
    // service shutting down can't call back into an editor that is half gone.
    event_editor_host::unregisterEditor(this);
    syncListener_.reset();
    imagesListener_.reset();
    lifecycleListener_.reset();
    ++state_.analysisGeneration;
    if (inputService_) {
        runDetached(inputService_->cancel());
        inputService_->dispose();
    }
    if (visionService_) {
        visionService_->cancel();
        visionService_->dispose();
    }
    if (images_)
        images_->dispose();
    emoji_.dispose();
    // Goes after the images, which use this service. A service that came with the configuration
    // isn't disposed here; it stays with whoever supplied it.
    if (ownAttachmentService_)
        ownAttachmentService_->dispose();
    // Completed last, so that a caller waiting on disposed() goes on only after the steps above.
    disposal_.complete();
}

Task<> EventEditor::disposed() const { return disposal_.wait(); }

void EventEditor::rebuild()
{
    // Tried again here because the panel or its navigator may not be found yet while the
    // constructor runs.
    registerDesktop_();
    if (!popGuardSet_) {
        // A refused pop (back, a barrier) asks through the leave instead.
        if (ui::Route *route = ui::Route::of(this)) {
            popGuardSet_ = true;
            QPointer<EventEditor> self(this);
            route->setPopGuard([self] { return !self || self->controller_->popGuard(); });
        }
    }
    updateScreen_();
    emit stateChanged();
    update();
}

void EventEditor::registerDesktop_()
{
    // Once a navigator has been stored, further calls return here, so the editor is registered
    // only once.
    if (desktopNavigator_ || !DesktopPanelRoute::isEventEditor(this))
        return;
    ui::Navigator *root = ui::Navigator::rootOf(this);
    if (!root)
        return;
    desktopNavigator_ = root;
    event_editor_host::registerEditor(root, this);
    modalRoute_ = ui::Route::of(this);
    if (modalRoute_) {
        QPointer<EventEditor> self(this);
        modalRoute_->setPopGuard([self] { return !self || self->controller_->popGuard(); });
        // Tells rebuild() that the route already has its guard.
        popGuardSet_ = true;
    }
}

const AppSettings &EventEditor::settings_() const
{
    return AppScope::read(this).repository->workspace().settings();
}

std::unique_ptr<MirvoEventService> EventEditor::events_() const
{
    return std::make_unique<MirvoEventService>(*AppScope::read(this).repository, *accountSync_);
}

QString EventEditor::text_(const QString &key) const
{
    return viewStrings(const_cast<EventEditor *>(this)).t(key);
}

void EventEditor::initialize_()
{
    if (state_.initialized)
        return;
    state_.initialized = true;
    QPointer<EventEditor> self(this);
    syncListener_ = accountSync_->listen([self] {
        if (self)
            self->accountChanged();
    });
    const AppSettings &settings = settings_();
    const std::unique_ptr<MirvoEventService> events = events_();
    State &s = state_;

    s.saveScope = EventEditScope::series;
    s.occurrenceKey = config_.event ? config_.event->occurrenceKey() : std::nullopt;
    if (config_.event) {
        // A duplicate works from the event as it was passed in and only notes whether that event
        // is stored. An edit takes the stored event and falls back to the passed one when the
        // service doesn't find it.
        if (config_.duplicate) {
            s.stored = config_.event;
            s.copiesStoredEvent = events->getById(config_.event->id()).has_value();
        } else {
            s.stored = events->getById(config_.event->id());
            if (!s.stored)
                s.stored = config_.event;
        }
        // The revision the caller saw, not a newer one.
        if (config_.event->localRevision())
            s.stored = s.stored->copyWith({.localRevision = *config_.event->localRevision()});
        // In an edit the two can differ: stored is what the service holds under the id, while
        // occurrence is the event the caller passed, and it supplies the values shown in the
        // fields.
        s.occurrence = config_.duplicate ? s.stored : config_.event;
    }
    // A draft goes before the event as the source of the values below. With neither, source is
    // empty and the settings' defaults apply.
    const std::optional<CalendarEvent> source = config_.initialDraft ? config_.initialDraft : s.occurrence;
    s.identity = events->identity();
    // A new event or a duplicate needs an id of its own, the draft's if there is one; an edit
    // keeps the id it came with.
    if (!config_.event || config_.duplicate)
        s.id = config_.initialDraft ? config_.initialDraft->id() : WorkspaceRepository::newId();
    else
        s.id = source->id();

    if (source)
        s.calendarId = source->calendarId();
    else
        s.calendarId = events->defaultCalendarId().value_or(QString());
    // The original may lie in a calendar the user can't write to. Its duplicate then goes to the
    // default calendar, or gets an empty id when there is none.
    if (config_.duplicate) {
        const std::vector<MirvoCalendar> writable = events->writableCalendars();
        const bool found = std::any_of(writable.begin(), writable.end(),
                                       [&s](const MirvoCalendar &c) { return c.id() == s.calendarId; });
        if (!found)
            s.calendarId = events->defaultCalendarId().value_or(QString());
    }
    s.timeZone = source && source->timeZone() ? *source->timeZone() : settings.timezone();
    s.allDay = source ? source->allDay() : settings.defaultAllDay();

    // New events and duplicates start as not completed. Outside an account source, an event
    // without recurrence has a flag of its own; otherwise the event's start day is looked up among
    // the completed days. A timed start is first moved into the settings' zone, because the day
    // depends on it: 23:30 UTC is already the next day in a zone two hours ahead.
    if (!source || config_.duplicate) {
        s.completed = false;
    } else if (!events->isAccountSource() && !source->recurrence()) {
        s.completed = source->completed();
    } else {
        QString day;
        if (source->allDay())
            day = source->start().left(10);
        else
            day = CalendarDates::civil(CalendarDates::inZone(source->start(), settings.timezone()));
        s.completed = source->completedDates().contains(day);
    }
    s.initialCompleted = s.completed;

    if (source) {
        s.color = source->color();
        s.recurrence = source->sharedRecurrence();
    }
    rememberRecurrenceEnd(RecurrenceRuleView(s.recurrence).endMap());

    const CalendarEvent *attachmentSource = source ? &*source : nullptr;
    s.attachments = shared_json::share(attachmentsCopy(attachmentSource, config_.duplicate));
    // The picker and the attachment service may come from the configuration; a missing one is
    // created and owned here. The plain pointers refer to whichever is in use.
    imagePicker_ = config_.imagePickerService;
    if (!imagePicker_) {
        ownPicker_ = std::make_unique<EventImagePickerService>();
        imagePicker_ = ownPicker_.get();
    }
    attachmentService_ = config_.attachmentService;
    if (!attachmentService_) {
        ownAttachmentService_ = std::make_unique<EventAttachmentService>(accountSync_);
        attachmentService_ = ownAttachmentService_.get();
    }
    images_ = std::make_unique<EventImageAttachmentsController>(*s.attachments, imagePicker_, attachmentService_,
                                                                accountSync_);
    if (config_.initialPreparedImage)
        images_->addPrepared(*config_.initialPreparedImage);
    // Taken after the prepared image is added, so that this image alone doesn't make the event
    // dirty, and before the listener is attached, because updateImages_() compares with it.
    s.imageSignature = joinedIds(*images_);
    const ui::ViewGuardOf<EventEditor> guard(this);
    imagesListener_ = images_->listen([guard] {
        if (guard)
            guard->updateImages_();
    });
    // Requested once the listener is in place, so that what the loading reports reaches
    // updateImages_().
    images_->loadRemotePreviews();

    QString title = source ? source->title() : config_.initialTitle.value_or(QString());
    showTitle_(s, title);
    notes_->setPlainText(source ? source->notes() : QString());
    location_->setText(source ? source->location() : config_.initialLocation.value_or(QString()));
    // A new event that opens with a title or a location counts as changed from the start; a
    // location of blanks doesn't.
    if (!source)
        s.dirty = !fullTitle().isEmpty() || !location_->text().trimmed().isEmpty();

    initializeTimes_(s, source, settings);
    // Follows the filling of the fields, since it takes their present texts as the ones that later
    // edits are compared with.
    subscribeText_();
    // The guard is passed as an argument because the lambda itself is gone while the coroutine
    // still runs. A failed load is ignored, and the editor goes on without it.
    runDetached([](ui::ViewGuardOf<EventEditor> editor) -> Task<> {
        try {
            auto loading = editor->emoji_.load();
            co_await std::move(loading);
            if (editor)
                editor->markNeedsRebuild();
        } catch (...) {
        }
    }(guard));
    runDetached([]() -> Task<> {
        try {
            auto initializing = EventCreationStore::instance().initialize();
            co_await std::move(initializing);
        } catch (...) {
        }
    }());
}

// The times and reminders: the source's, or a new event's defaults on the day it opens for.
void EventEditor::initializeTimes_(State &s, const std::optional<CalendarEvent> &source, const AppSettings &settings)
{
    if (!source) {
        // 540 minutes after midnight is 09:00, the start used unless the settings ask for the
        // current time.
        int minute = 540;
        if (settings.useCurrentTime()) {
            // Holding the step between 1 and 60 also keeps a zero out of the division below.
            const int step = int(std::clamp<qint64>(settings.timeStep(), 1, 60));
            const ZonedDateTime now = CalendarDates::now(s.timeZone);
            const int current = now.hour() * 60 + now.minute();
            // Rounds up to the next step. With a step of 15, 10:07 is minute 607, (607 + 14) / 15
            // gives 41 and 41 * 15 = 615, which is 10:15; a time already on a step stays. Late in
            // the day the result can be 1,440, which addMinutes() turns into midnight of the next
            // day.
            minute = (current + step - 1) / step * step;
        }
        if (s.allDay) {
            s.start = LocalDateTime::atMidnight(config_.date);
            // The end of an all-day event is exclusive, so a single day ends at the following
            // midnight.
            s.end = LocalDateTime::atMidnight(config_.date.addDays(1));
        } else {
            s.start = addMinutes(LocalDateTime::atMidnight(config_.date), minute);
            // A negative setting falls back to 60 minutes, while 0 is kept and makes the event end
            // when it starts.
            const qint64 duration = settings.defaultDuration() < 0 ? 60 : settings.defaultDuration();
            s.end = addMinutes(s.start, duration);
        }
        s.reminders.clear();
        // A negative setting adds no reminder and a repeated one is added once: 30 with -1 and 30
        // with 30 both give a single reminder of 30.
        for (const qint64 value : {qint64(settings.defaultReminder()), qint64(settings.secondReminder())})
            if (value >= 0 && !s.reminders.contains(value))
                s.reminders.append(value);
    } else {
        if (source->allDay()) {
            s.start = storedDate(source->start());
            s.end = storedDate(source->end());
        } else {
            const Instant start = *iso8601::parseInstant(source->start());
            const Instant end = *iso8601::parseInstant(source->end());
            // The exact instants are kept beside the civil times, because a wall time that occurs
            // twice when the clocks go back doesn't say which of the two is meant.
            s.startInstant = start;
            s.endInstant = end;
            s.start = civilInZone(start, s.timeZone);
            s.end = civilInZone(end, s.timeZone);
        }
        s.reminders = source->reminders();
    }
    // Sorted for both branches, as neither the settings nor the source promise an ascending order.
    std::sort(s.reminders.begin(), s.reminders.end());
}

void EventEditor::subscribeText_()
{
    rememberedTitle_ = title_->text();
    rememberedLocation_ = location_->text();
    rememberedNotes_ = notes_->toPlainText();
    // The text is compared with the last one seen because a text document also reports a change
    // when only its formatting changes, and that mustn't make the event dirty.
    const auto dirtyOn = [this](const QString &now, QString &remembered) {
        if (now == remembered)
            return;
        remembered = now;
        // Only the first edit goes through setState_(), so further typing in the notes causes no
        // rebuild from here.
        if (!state_.dirty && ui::isMounted(this))
            setState_([](State &s) { s.dirty = true; });
    };
    // Every keystroke in the title or the location rebuilds the screen.
    connect(title_, &GrowingTextField::textEdited, this, [this, dirtyOn](const QString &t) {
        dirtyOn(t, rememberedTitle_);
        markNeedsRebuild();
    });
    connect(location_, &GrowingTextField::textEdited, this, [this, dirtyOn](const QString &t) {
        dirtyOn(t, rememberedLocation_);
        markNeedsRebuild();
    });
    connect(notes_, &QPlainTextEdit::textChanged, this,
            [this, dirtyOn] { dirtyOn(notes_->toPlainText(), rememberedNotes_); });
    // Typing in the title or the location closes the time section's wheels.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if ((now == title_ || now == location_) && timeSection_)
            timeSection_->closeEditors();
        markNeedsRebuild();
    });
}

void EventEditor::updateImages_()
{
    // The event becomes dirty only when the ids or their order change. Any other notice from the
    // images just refreshes the attachments and the screen.
    const QString signature = joinedIds(*images_);
    if (signature != state_.imageSignature)
        state_.dirty = true;
    state_.imageSignature = signature;
    state_.attachments = shared_json::share(images_->attachments());
    markNeedsRebuild();
}

void EventEditor::setState_(const std::function<void(State &)> &change)
{
    change(state_);
    markNeedsRebuild();
}

// The way to apply an edit, since it also marks the event dirty. setState_() alone is for values
// that aren't edits, such as an error or the progress of the analysis. The callback has run by the
// time setState_() returns, so capturing it by reference is enough.
void EventEditor::change(const std::function<void(State &)> &change)
{
    setState_([&change](State &s) {
        change(s);
        s.dirty = true;
    });
}

void EventEditor::setTimeSection(EventTimeSection *section) { timeSection_ = section; }

void EventEditor::rememberRecurrenceEnd(const Json *end) { state_.rememberRecurrenceEnd(end); }

// ---- Getters --------------------------------------------------------------------

bool EventEditor::editing() const { return config_.event && !config_.duplicate; }

bool EventEditor::editable() const
{
    if (!editing())
        return true;
    // A new event or a duplicate can be edited in any case; for an existing one the service
    // decides, and without a stored event the answer is no.
    return state_.stored && events_()->canEdit(*state_.stored);
}

// When only a single occurrence is to be saved, the fields that belong to the whole series are
// locked.
bool EventEditor::seriesFieldsEditable() const { return editable() && state_.saveScope != EventEditScope::single; }

bool EventEditor::calendarChangeable() const
{
    return editable() && (!editing() || (state_.stored && events_()->canMove(*state_.stored)));
}

bool EventEditor::deletable() const { return state_.stored && events_()->canDelete(*state_.stored); }

QString EventEditor::fullTitle() const { return state_.fullTitle(title_->text()); }

void EventEditor::showTitle_(State &s, const QString &title) { title_->setText(s.showTitle(title)); }

bool EventEditor::imageSourceIsCurrent() const
{
    // For work that may finish late, such as adding images: the editor must still be mounted, the
    // account must be the one the state was loaded for, and the series fields must be open. The
    // mounted check comes first because events_() reads the app scope.
    return ui::isMounted(this) && events_()->identity() == state_.identity && seriesFieldsEditable();
}

bool EventEditor::uploading() const { return state_.addingImages || images_->isBusy(); }

bool EventEditor::chooseScopeOnSave() const { return state_.choosesScopeOnSave(editing()); }

std::optional<QString> EventEditor::recurrenceStartProblem() const
{
    const State &s = state_;
    if (!s.recurrenceMissesStart(chooseScopeOnSave()))
        return std::nullopt;
    const AppStrings strings = viewStrings(const_cast<EventEditor *>(this));
    const QString day = IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(s.start.date), strings.intlLocale(),
                                                      QStringLiteral("yMMMEd"));
    return strings.t(QStringLiteral("ui.event.editor.start_not_in_recurrence"), {{"start", day}});
}

bool EventEditor::routePopped() const
{
    // An editor outside a desktop panel has neither a stored route nor a navigator, so only the
    // mounted check counts for it. One registered with a navigator but left without a route counts
    // as popped.
    return !ui::isMounted(this) || (modalRoute_ && !modalRoute_->isActive()) || (desktopNavigator_ && !modalRoute_);
}


// ---- Civil values ------------------------------------------------------------------

LocalDateTime EventEditor::civilInZone(Instant instant, const QString &zone)
{
    return EventDraft::civilInZone(instant, zone);
}

Instant EventEditor::instantForCivil(const LocalDateTime &civil, bool isStart) const
{
    return state_.instantFor(civil, isStart);
}

LocalDateTime EventEditor::displayCivil(const LocalDateTime &civil, bool isStart) const
{
    return state_.displayCivil(civil, isStart, settings_().timezone());
}

CalendarEvent EventEditor::draft() const
{
    // The texts are read from the widgets and the attachments from the image controller, so the
    // result doesn't depend on the copy in state_.
    return state_.toEvent(title_->text(), notes_->toPlainText(), location_->text(),
                          shared_json::share(images_->attachments()));
}

// ---- Input panels and analysis ------------------------------------------------------------------------

void EventEditor::closeInputPanels()
{
    // The field lets the focus go, the editor keeps it: its keys (Escape) still work.
    QWidget *focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    if (timeSection_)
        timeSection_->closeEditors();
}

void EventEditor::cancelAnalysis()
{
    // Raised before the services are told to stop, so that a run holding the older number can be
    // told from a new one.
    ++state_.analysisGeneration;
    // The button reports idle and not busy as it stops.
    if (voiceButton_)
        voiceButton_->cancel();
    if (inputService_)
        runDetached(inputService_->cancel());
    if (visionService_)
        visionService_->cancel();
    // The voice button and the services are stopped even for an unmounted editor; only the change
    // of state needs a mounted one.
    if (!ui::isMounted(this))
        return;
    // The voice fields are reset here too, so they are right even when there is no button to
    // report them.
    setState_([](State &s) {
        s.analyzing = false;
        s.analysisKind.reset();
        s.voiceBusy = false;
        s.voiceStatus = EventVoiceStatus::idle;
    });
}

// ---- Start-up ----------------------------------------------------------------------

Task<> EventEditor::startUp_()
{
    // Images chosen beforehand take a path of their own and end the start-up. Otherwise the fields
    // are configured if they aren't yet, older images are restored, and then either the initial
    // text is processed or a time is predicted. The guard is checked after each wait, since the
    // editor may have been closed meanwhile.
    ui::ViewGuard guard(this);
    if (!config_.initialImageSelections.isEmpty() && !config_.event) {
        auto presenting = MacOSNativePopoverHost::waitUntilPresented(this);
        const bool presented = co_await std::move(presenting);
        if (!guard)
            co_return;
        if (presented && imageSourceIsCurrent()) {
            // Images already present, such as a prepared one, take up places, so only the free
            // ones are filled and further selections are dropped.
            const int free = EventImageAttachmentsController::maxImages - int(images_->items().size());
            for (int i = 0; i < std::min<int>(free, config_.initialImageSelections.size()); ++i)
                images_->addSelection(config_.initialImageSelections.at(i));
        }
        // Cleared even when nothing was added, or uploading() would stay true.
        setState_([](State &s) { s.addingImages = false; });
        co_return;
    }
    if (!EventCreationFields::fromSettings(settings_()).configured) {
        auto configuring = configureFields();
        co_await std::move(configuring);
        if (!guard)
            co_return;
    }
    // The restore works with the notes and the image list, so it is tried only where those may be
    // edited for more than a single occurrence, and only with an e-mail session.
    if (editable() && state_.saveScope != EventEditScope::single && accountSync_->hasEmailSession()) {
        legacyImages_.restore(notes_->toPlainText(), *images_);
        if (legacyImages_.failedCount() > 0)
            markNeedsRebuild();
    }
    // Only a new event without a draft has its initial text processed, and blank text counts as
    // none.
    if (!config_.event && !config_.initialDraft && config_.initialAiText && !config_.initialAiText->trimmed().isEmpty()) {
        auto presenting = MacOSNativePopoverHost::waitUntilPresented(this);
        const bool presented = co_await std::move(presenting);
        if (!guard)
            co_return;
        if (presented) {
            auto processing = processEventText(*config_.initialAiText, /*resumeAfterSignIn=*/true);
            co_await std::move(processing);
            if (!guard)
                co_return;
        }
    } else if (!config_.event && config_.useSmartTimePrediction && !state_.dirty && !state_.allDay
               && !settings_().useCurrentTime()) {
        // Left out when a start is already settled in some way: an event that is already dirty, an
        // all-day event, or the current time as the default.
        auto predicting = predictTime();
        co_await std::move(predicting);
        if (!guard)
            co_return;
    }
    // An existing event opens without the title taking the focus; a new one or a duplicate gets it
    // when it can be edited.
    if (config_.event && !config_.duplicate)
        co_return;
    if (editable())
        title_->setFocus(Qt::OtherFocusReason);
}

Task<> EventEditor::configureFields()
{
    closeInputPanels();
    ui::ViewGuard guard(this);
    auto asking = showEventCreationFieldsDialog(this, EventCreationFields::fromSettings(settings_()));
    const std::optional<EventCreationFields> answer = co_await std::move(asking);
    // A dialog closed without an answer leaves the settings untouched.
    if (!answer || !guard)
        co_return;
    // The outcome is kept in a flag so that the guard is checked before the editor is touched,
    // whether the saving succeeded or threw.
    bool failed = false;
    try {
        auto saving = saveEventCreationFields(*AppScope::read(this).repository, *answer);
        co_await std::move(saving);
    } catch (...) {
        failed = true;
    }
    if (!guard)
        co_return;
    if (failed)
        setState_([this](State &s) { s.error = text_(QStringLiteral("common.save.failed.retained")); });
    else
        markNeedsRebuild();
}

// ---- Sign-in from the editor and the guest draft -------------------------------------

Task<> EventEditor::requestEmailSignIn()
{
    // A call made while a sign-in is still open waits for that one instead of starting another.
    if (signInRequest_)
        return signInRequest_->wait();
    const int generation = ++state_.signInGeneration;
    // Only a draft begun as a guest with nobody signed in may move to the account. The session is
    // emptied so that accountChanged() can record the first one that follows.
    state_.resumeDraftAfterSignIn = state_.identity == MirvoEventService::guestIdentity && !accountSync_->session();
    state_.signInSession.reset();
    auto done = std::make_shared<Completion<>>();
    signInRequest_ = done;
    QPointer<EventEditor> self(this);
    EmailSignedIn onSignedIn = [guard = ui::ViewGuardOf<EventEditor>(this), generation](SessionPtr session) -> Task<> {
        // The draft moves only if this is still the latest request, resuming hasn't been called
        // off, and the session handed in is both the first one recorded since the request and the
        // current one. A sign-in followed by a switch to another account thus leaves the draft
        // alone.
        if (!guard || generation != guard->state_.signInGeneration || !guard->state_.resumeDraftAfterSignIn
            || session != guard->state_.signInSession || session != guard->accountSync_->session())
            co_return;
        if (!guard->accountSync_->hasEmailSession())
            co_return;
        if (guard->state_.identity == MirvoEventService::guestIdentity) {
            guard->state_.resumeDraftAfterSignIn = false;
            guard->resumeGuestDraft(session);
        }
    };
    runDetached([](QPointer<EventEditor> self, std::shared_ptr<Completion<>> done, EmailSignedIn onSignedIn) -> Task<> {
        try {
            auto request = ::requestEmailSignIn(self, std::move(onSignedIn));
            co_await std::move(request);
        } catch (...) {
        }
        // Only the request that is still the current one clears the state. The completion below
        // runs in any case, even after a failure or the editor's end, so that no waiter is left
        // hanging.
        if (self && self->signInRequest_ == done) {
            self->signInRequest_.reset();
            self->state_.resumeDraftAfterSignIn = false;
        }
        done->complete();
    }(self, done, std::move(onSignedIn)));
    return done->wait();
}

void EventEditor::accountChanged()
{
    if (!ui::isMounted(this))
        return;
    // The first session seen after the request is recorded, and a later change to a different one
    // calls the resuming off. A notice without a session records nothing, so the next one can
    // still count as the first.
    if (state_.resumeDraftAfterSignIn) {
        if (!state_.signInSession)
            state_.signInSession = accountSync_->session();
        else if (accountSync_->session() != state_.signInSession)
            state_.resumeDraftAfterSignIn = false;
    }
    markNeedsRebuild();
}

void EventEditor::resumeGuestDraft(const SessionPtr &session)
{
    if (session != accountSync_->session())
        return;
    const std::unique_ptr<MirvoEventService> events = events_();
    const Json document = accountSync_->engine().rawSnapshot();
    const Json migration = document.is_object() ? document.value("guestMigration", Json::object()) : Json::object();
    // Looks up a guest id in one of the migration tables. A table or an entry that is missing or
    // has the wrong type gives none, which the code below treats as not carried over.
    const auto mapped = [&migration](const char *map, const QString &key) -> std::optional<QString> {
        const auto table = migration.find(map);
        if (table == migration.end() || !table->is_object())
            return std::nullopt;
        const auto entry = table->find(key.toStdString());
        if (entry == table->end() || !entry->is_string())
            return std::nullopt;
        return QString::fromStdString(entry->get<std::string>());
    };
    std::optional<QString> target;
    // The table holds the bare account id, so a calendar mapped to x9 becomes "mirvo:x9".
    if (const auto account = mapped("calendarMap", state_.calendarId))
        target = QStringLiteral("mirvo:") + *account;

    if (editing() && state_.stored) {
        const QString oldId = state_.stored->id();
        std::optional<CalendarEvent> archived;
        if (const std::shared_ptr<const Workspace> archive = accountSync_->engine().guestImportArchive())
            for (const CalendarEvent &event : archive->events())
                if (event.id() == oldId)
                    archived = event;
        std::optional<CalendarEvent> account;
        if (const auto accountId = mapped("eventMap", oldId))
            account = events->getById(*accountId);
        const EventList &local = AppScope::read(this).repository->workspace().events();
        const bool stillLocal = std::any_of(local.begin(), local.end(),
                                            [&oldId](const CalendarEvent &e) { return e.id() == oldId; });
        // An edit goes on only if the import archive holds the event exactly as the editor has it
        // stored, it is gone from the local workspace, and the account has an editable copy.
        // Otherwise the edits could land on contents the user never saw, so only the error is set
        // and the state keeps its old ids and identity.
        if (!archived || stillLocal || archived->toJson().dump() != state_.stored->toJson().dump() || !account
            || !events->canEdit(*account)) {
            setState_([this](State &s) { s.error = text_(QStringLiteral("ui.event.editor.the_account_changed_reopen_the_event")); });
            return;
        }
        state_.id = account->id();
        state_.stored = account;
        // An occurrence key begins with the event's id and a slash, and only that part is
        // exchanged: with e1 mapped to a7, "e1/k" becomes "a7/k".
        const QString oldPrefix = oldId + QLatin1Char('/');
        if (state_.occurrenceKey && state_.occurrenceKey->startsWith(oldPrefix))
            state_.occurrenceKey = account->id() + QLatin1Char('/') + state_.occurrenceKey->mid(oldPrefix.size());
        // The occurrence keeps its own times and texts and takes over the account's ids, its
        // revision if there is one, and the new key.
        if (state_.occurrence) {
            CalendarEvent::Changes changes{.id = account->id(), .calendarId = account->calendarId()};
            if (account->localRevision())
                changes.localRevision = *account->localRevision();
            if (state_.occurrenceKey)
                changes.occurrenceKey = *state_.occurrenceKey;
            state_.occurrence = state_.occurrence->copyWith(changes);
        }
        // Without a mapping for the chosen calendar, the one that holds the account's copy is
        // used.
        if (!target)
            target = account->calendarId();
    }
    // The target must also be writable in the account; if it isn't, or none was found, the default
    // calendar takes its place.
    const std::vector<MirvoCalendar> writable = events->writableCalendars();
    if (!target || std::none_of(writable.begin(), writable.end(), [&target](const MirvoCalendar &c) { return c.id() == *target; }))
        target = events->defaultCalendarId();
    const QString identity = events->identity();
    // Uses setState_() rather than change(), since the move to the account isn't an edit and dirty
    // has to stay as it was. With the new identity stored, imageSourceIsCurrent() compares with
    // this account from now on.
    setState_([&](State &s) {
        s.identity = identity;
        s.calendarId = target.value_or(QString());
        s.error.reset();
    });
}
