#pragma once

#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/creation/event_emoji_service.h"
#include "shared/services/events/event_draft.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/services/events/legacy_event_image_recovery.h"
#include "shared/services/recurrence/event_edit_scope.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/completion.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class GrowingTextField;
class EventCreationInputService;
class EventCreationVoiceButton;
class EventTimeSection;
class EventVisionImportService;
enum class EventHistoryKind;
struct EventVisionReviewOperations;
class MirvoEventService;
class QPlainTextEdit;

namespace ui {
class Animation;
class Navigator;
class Route;
} // namespace ui

// What one editor is opened with; it does not change while the editor lives.
struct EventEditorConfig {
    // The day the user acted on; only its date counts (the defaults of a new event).
    CivilDate date;
    // The event or occurrence to edit; with `duplicate` the source of a copy.
    std::optional<CalendarEvent> event;
    // Values shown instead of `event` (template drafts, proposals, shared drafts).
    std::optional<CalendarEvent> initialDraft;
    std::optional<QString> initialTitle;
    std::optional<QString> initialLocation;
    // Text the editor turns into fields when it starts.
    std::optional<QString> initialAiText;
    bool duplicate = false;
    // The caller's upload service and picker (they outlive the editor); the
    // editor makes its own when none is given.
    EventAttachmentService *attachmentService = nullptr;
    EventImagePickerService *imagePickerService = nullptr;
    bool useSmartTimePrediction = true;
    // Attached when the editor starts; at most 20 are kept.
    QList<EventImageSelection> initialImageSelections;
    // When set, saving hands the built event here instead of storing it.
    std::function<void(const CalendarEvent &)> onDraftSaved;
    std::optional<PreparedEventImage> initialPreparedImage;
};

// The event editor: the draft of one event while the user edits it, the
// commands on it (save, delete, duplicate, share) and its hosting rules
// (leaving, closing, replacement by another editor). Wall clocks are
// `LocalDateTime`s of the event's zone (an all-day end is exclusive);
// only the editor turns them into instants. Opened only through
// `openEventEditor` (event_editor_host.h).
class EventEditor : public ui::View {
    Q_OBJECT

public:
    // The draft and the editor's own flags. The screen reads them; they change
    // only through the editor's operations.
    struct State : EventDraft {
        bool initialized = false;
        bool saving = false;
        bool closed = false;
        bool leaving = false;
        bool confirming = false;
        bool addingImages = false;
        bool analyzing = false;
        std::optional<QString> analysisKind;
        int analysisGeneration = 0;
        bool voiceBusy = false;
        EventVoiceStatus voiceStatus = EventVoiceStatus::idle;
        bool pickingImage = false;
        bool predictingTime = false;
        std::optional<QString> error;
        QString imageSignature;
        int signInGeneration = 0;
        bool resumeDraftAfterSignIn = false;
        SessionPtr signInSession;
    };

    explicit EventEditor(EventEditorConfig config, QWidget *parent = nullptr);
    ~EventEditor() override;

    const EventEditorConfig &config() const { return config_; }
    const State &state() const { return state_; }
    GrowingTextField *titleField() const { return title_; }
    GrowingTextField *locationField() const { return location_; }
    QPlainTextEdit *notesField() const { return notes_; }
    EventImageAttachmentsController &images() const { return *images_; }
    const LegacyEventImageRecovery &legacyImages() const { return legacyImages_; }
    // The root navigator it registered with as a desktop editor; none in page mode.
    ui::Navigator *desktopNavigator() const { return desktopNavigator_; }

    // ---- getters of the draft
    bool editing_() const;
    bool editable_() const;
    bool seriesFieldsEditable_() const;
    bool calendarChangeable_() const;
    bool deletable_() const;
    QString fullTitle_() const;
    bool imageSourceIsCurrent_() const;
    bool uploading_() const;
    bool chooseScopeOnSave_() const;
    // What to tell when the draft's repeat rule does not include its start;
    // none when it does, without a rule, or with one that cannot be read.
    std::optional<QString> recurrenceStartProblem_() const;
    // Whether the route holding the editor has been popped (or the editor taken out).
    bool routePopped_() const;

    // The fields as an event.
    CalendarEvent draft_() const;
    // The instant of a wall clock of the draft: an unchanged value keeps the
    // exact instant it came from, even where the wall clock is ambiguous.
    Instant instantForCivil_(const LocalDateTime &civil, bool isStart) const;
    static LocalDateTime civilInZone_(Instant instant, const QString &zone);
    // The same moment on the user's own clock (timed), or the value itself (all-day).
    LocalDateTime displayCivil_(const LocalDateTime &civil, bool isStart) const;

    // Applies a change of the draft, marks it changed and rebuilds.
    void change_(const std::function<void(State &)> &change);
    void rememberRecurrenceEnd_(const Json *end);

    // ---- commands
    Task<> save_(bool discardIncompatibleExceptions = false,
                 std::optional<EventEditScope> selectedScope = std::nullopt);
    Task<> delete_();
    Task<> duplicate_();
    Task<> share_();

    // ---- leaving and hosting
    // The user's request to leave; concurrent requests share one.
    Task<> leave_();
    // True when the editor is gone (or going) and another may take its place.
    Task<bool> leaveForReplacement_();
    Task<> dismissFromOutside_();
    void close_();
    void closeInputPanels_();
    // Completed when the editor is destroyed.
    Task<> disposed_() const;

    // ---- optional fields, sign-in and the guest draft
    Task<> configureFields_();
    Task<> requestEmailSignIn_();
    void accountChanged_();
    void resumeGuestDraft_(const SessionPtr &session);
    void cancelAnalysis_();

    // The time section the screen places, for closing its inline editors.
    void setTimeSection(EventTimeSection *section);

    // ---- smart input, history and images
    // Text (the initial text, or a transcript) turned into fields by the AI.
    Task<> processEventText_(QString text, bool resumeAfterSignIn = false);
    // The patched event's fields over the draft, where the editor allows them.
    void applyDraft_(const CalendarEvent &event);
    // A suggested start for a new, unchanged draft; at most 5 s, silent.
    Task<> predictTime_();
    // Events recognised on a photo: one fills the draft, several open the review.
    Task<> importVision_();
    // A nested editor over a recognised event that hands back what it saves.
    Task<std::optional<CalendarEvent>> editVisionDraft_(CalendarEvent event, PreparedEventImage image);
    Task<> pickHistory_(EventHistoryKind kind);
    Task<> addImages_(std::optional<EventImageSource> source = std::nullopt);
    Task<> revealImageStrip_();
    // The one hold-to-talk button of this editor, made on first use; the
    // screen lends it to the toolbar in either mode.
    EventCreationVoiceButton *voiceButton();
    // The image strip the screen places, to scroll it into view.
    void setImageStrip(QWidget *strip);
    EventCreationInputService &input_();
    EventVisionImportService &vision_();

    // ---- the screen: what it works out on every build
    // Saving, adding or sending images, or analysing (text, voice or a photo).
    bool busy_() const;
    // Some picture failed and is not attached.
    bool imagesFailed_() const;
    bool saveEnabled_() const;
    // Whole minutes from start to end: civil for all-day, instants for timed, toward zero.
    qint64 durationMinutes_() const;
    // Timed only: the event's zone and the user's differ in offset at the start or the end.
    bool zonesDiffer_() const;
    bool keyboardVisible_() const;
    std::optional<MirvoCalendar> calendar_() const;
    // Escape on the editor: leaves when its route is the current one.
    void escape_();
    // The fields' limits (200 and 500 code points), shown under them; false when one fails.
    bool validate_();

    // ---- the field pickers: each answer is one change, a dismissal none
    Task<> pickCalendar_();
    Task<> pickColor_();
    Task<> pickEmoji_();
    Task<> pickRecurrence_();
    Task<> editCustomRecurrence_();
    Task<> pickRecurrenceEnd_();
    Task<> pickRecurrenceUntil_();
    // A new end of the rule (the count buttons too); nothing but dirt without a rule.
    void changeRecurrenceEnd_(const Json &end);
    // The end with an "untilLocal" of the form the all-day flag wants.
    Json recurrenceEndForCurrentType_(const Json &end) const;
    // With minutes: change or delete that reminder; without: add one.
    Task<> pickReminder_(std::optional<qint64> minutes = std::nullopt);
    QString reminderLabel_(qint64 minutes) const;
    Task<> pickDuration_();
    void setTimedEndpoint_(bool isStart, Instant instant);
    void toggleAllDay_(bool value);
    // A value of the time section: the user's clock when timed, a date when all-day.
    void setDisplayTime_(bool isStart, const LocalDateTime &value);
    Task<> pickTimezone_();
    Task<> copyText_(QString text);

signals:
    // The draft or a flag changed.
    void stateChanged();

protected:
    void rebuild() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Screen;
    void buildScreen_();
    void updateScreen_();
    void initialize_();
    void registerDesktop_();
    void subscribeText_();
    Task<> startUp_();
    Task<> performLeave_();
    bool popGuard_();
    void setState_(const std::function<void(State &)> &change);
    EventVisionReviewOperations reviewOperations_(const PreparedEventImage &image);
    void updateImages_();
    // Shows a title: its emoji, and the rest in the title field.
    void showTitle_(State &s, const QString &title);
    const AppSettings &settings_() const;
    std::unique_ptr<MirvoEventService> events_() const;
    QString text_(const QString &key) const;

    EventEditorConfig config_;
    State state_;
    DataSyncService *accountSync_ = nullptr;
    QPointer<ui::Navigator> desktopNavigator_;
    QPointer<ui::Route> modalRoute_;
    Completion<> disposal_;
    std::shared_ptr<Completion<>> pendingLeave_;
    GrowingTextField *title_ = nullptr;
    GrowingTextField *location_ = nullptr;
    QPlainTextEdit *notes_ = nullptr;
    QString rememberedTitle_;
    QString rememberedLocation_;
    QString rememberedNotes_;
    QPointer<EventTimeSection> timeSection_;
    EventEmojiService emoji_;
    LegacyEventImageRecovery legacyImages_;
    std::unique_ptr<EventImagePickerService> ownPicker_;
    std::unique_ptr<EventAttachmentService> ownAttachmentService_;
    EventImagePickerService *imagePicker_ = nullptr;
    EventAttachmentService *attachmentService_ = nullptr;
    std::unique_ptr<EventImageAttachmentsController> images_;
    Subscription imagesListener_;
    Subscription syncListener_;
    Subscription lifecycleListener_;
    std::shared_ptr<Completion<>> signInRequest_;
    std::unique_ptr<EventCreationInputService> inputService_;
    std::unique_ptr<EventVisionImportService> visionService_;
    QPointer<EventCreationVoiceButton> voiceButton_;
    QPointer<QWidget> imageStrip_;
    // The run of the last reveal of the image strip, on the animation clock.
    std::unique_ptr<ui::Animation> stripScroll_;
    std::unique_ptr<Screen> screen_;
    bool popGuardSet_ = false;
};
