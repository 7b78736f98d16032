#pragma once

// The widgets of the editor's screen, made once and updated in place on
// every rebuild (so the fields keep their focus, caret and composition).
// The screen is a frame of sections in the order they show; each section
// builds its own widgets and updates them from the state. It belongs to one
// editor, which builds it once and updates it on every rebuild.

#include "shared/app/theme.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/services/events/event_collaboration_summary.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

class AppSettings;
class AppStrings;
class BusyIndicator;
class ElidedLabel;
class EventCollaborationBanner;
class EventEditorDivider;
class EventEditorToolbar;
class EventImageAttachmentStrip;
class EventInputActions;
class EventLocationSuggestions;
class EventMemoPreview;
class EventTimeSection;
class EventTimezoneSummary;
struct EventCreationFields;
class GlyphView;
class Heading;
class IconButton;
class KitButton;
class LinearBusyIndicator;
class MirvoEventService;
class PlainLabel;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

struct EventEditorScreen {
    using State = EventEditor::State;

    // What a section is built with.
    struct Build {
        const AppStrings &strings;
        const ui::ThemeData &theme;
        QPointer<EventEditor> self;
        QVBoxLayout *page = nullptr;
        // The form's rows and the form, once the list is made.
        QVBoxLayout *rows = nullptr;
        QWidget *form = nullptr;
    };
    // What every section reads on an update besides the state, worked out once per update.
    struct Facts {
        const AppStrings &strings;
        const ui::ThemeData &theme;
        const ColorScheme &scheme;
        MirvoEventService *events;
        const AppSettings &settings;
        bool editing;
        bool editable;
        bool seriesEditable;
        bool deletable;
        bool calendarChangeable;
        bool busy;
        bool failed;
        bool keyboard;
        QColor pageColor;
        const EventCreationFields &fields;
        QPointer<EventEditor> self;
    };

    // The title bar: back and the photo import in the corner, the title, save.
    struct TitleBarSection {
        QWidget *titleBar = nullptr;
        QWidget *corner = nullptr;
        IconButton *back = nullptr;
        IconButton *vision = nullptr;
        Heading *title = nullptr;
        KitButton *save = nullptr;
        bool inPanel = false;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // Above the fields: the saving progress, the sharing banner or the lock note, the error.
    struct StatusSection {
        LinearBusyIndicator *progress = nullptr;
        QWidget *bannerSlot = nullptr;
        QPointer<EventCollaborationBanner> banner;
        std::optional<EventCollaborationSummary> bannerSummary;
        bool bannerEditable = false;
        bool bannerDeletable = false;
        QWidget *readOnlyNote = nullptr;
        PlainLabel *error = nullptr;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The title row: the emoji, the field, its copy and history buttons.
    struct TitleSection {
        QAbstractButton *emoji = nullptr;
        PlainLabel *titleError = nullptr;
        EventInputActions *titleActions = nullptr;
        IconButton *copyTitle = nullptr;
        IconButton *titleHistory = nullptr;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The location: the field, its actions and the suggestions under it.
    struct LocationSection {
        QWidget *locationBlock = nullptr;
        PlainLabel *locationError = nullptr;
        EventInputActions *locationActions = nullptr;
        IconButton *map = nullptr;
        IconButton *copyLocation = nullptr;
        IconButton *locationHistory = nullptr;
        QWidget *suggestionsSlot = nullptr;
        QPointer<EventLocationSuggestions> suggestions;
        QString suggestionsIdentity;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The calendar and colour choices.
    struct CalendarSection {
        QAbstractButton *calendarButton = nullptr;
        QWidget *calendarDot = nullptr;
        ElidedLabel *calendarName = nullptr;
        QAbstractButton *colorButton = nullptr;
        QWidget *colorDot = nullptr;
        ElidedLabel *colorName = nullptr;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The times and, where the zones differ, the zone summary.
    struct TimesSection {
        EventTimeSection *timeSection = nullptr;
        QWidget *zoneSlot = nullptr;
        QPointer<EventTimezoneSummary> zoneSummary;
        bool zoneTappable = false;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The legacy images note and the image row.
    struct ImagesSection {
        PlainLabel *legacyNote = nullptr;
        QWidget *imageRow = nullptr;
        QPointer<EventImageAttachmentStrip> imageStrip;
        EventEditorDivider *imageDivider = nullptr;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The reminders, rebuilt only when what they show changed.
    struct RemindersSection {
        QWidget *remindersFlow = nullptr;
        QString remindersSignature;
        IconButton *addReminder = nullptr;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The repeat rule, its end, and the note when the rule misses the start.
    struct RecurrenceSection {
        QWidget *recurrenceFlow = nullptr;
        // Told when the repeat rule does not include the start.
        PlainLabel *recurrenceStartNote = nullptr;
        QString recurrenceSignature;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The notes preview.
    struct NotesSection {
        EventMemoPreview *memo = nullptr;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The overlay over the list while analysing.
    struct OverlaySection {
        QWidget *overlay = nullptr;
        PlainLabel *overlayText = nullptr;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };
    // The bottom bar, given again only when what it shows changed.
    struct ToolbarSection {
        EventEditorToolbar *toolbar = nullptr;
        QString toolbarSignature;

        void build(EventEditor &e, EventEditorScreen &w, const Build &b);
        void update(EventEditor &e, EventEditorScreen &w, const State &s, const Facts &f);
    };

    // The frame: the body under the title bar, the list in it and the form the list holds.
    QWidget *body = nullptr;
    QScrollArea *list = nullptr;
    QWidget *content = nullptr;

    TitleBarSection top;
    StatusSection status;
    TitleSection titleRow;
    LocationSection place;
    CalendarSection calendars;
    TimesSection times;
    ImagesSection images;
    RemindersSection reminders;
    RecurrenceSection repeat;
    NotesSection notes;
    OverlaySection analysis;
    ToolbarSection bottom;
};
