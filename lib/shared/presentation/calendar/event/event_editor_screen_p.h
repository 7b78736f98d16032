#pragma once

// The widgets of the editor's screen, made once and updated in place on
// every rebuild (so the fields keep their focus, caret and composition).

#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/services/events/event_collaboration_summary.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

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
class GlyphView;
class Heading;
class IconButton;
class KitButton;
class LinearBusyIndicator;
class PlainLabel;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

struct EventEditor::Screen {
    // Title bar.
    QWidget *titleBar = nullptr;
    QWidget *corner = nullptr;
    IconButton *back = nullptr;
    IconButton *vision = nullptr;
    Heading *title = nullptr;
    KitButton *save = nullptr;
    bool inPanel = false;

    // Body: the list, and over it the analysis overlay.
    QWidget *body = nullptr;
    QScrollArea *list = nullptr;
    QWidget *content = nullptr;
    LinearBusyIndicator *progress = nullptr;
    QWidget *bannerSlot = nullptr;
    QPointer<EventCollaborationBanner> banner;
    std::optional<EventCollaborationSummary> bannerSummary;
    bool bannerEditable = false;
    bool bannerDeletable = false;
    QWidget *readOnlyNote = nullptr;
    PlainLabel *error = nullptr;

    QAbstractButton *emoji = nullptr;
    PlainLabel *titleError = nullptr;
    EventInputActions *titleActions = nullptr;
    IconButton *copyTitle = nullptr;
    IconButton *titleHistory = nullptr;

    QWidget *locationBlock = nullptr;
    PlainLabel *locationError = nullptr;
    EventInputActions *locationActions = nullptr;
    IconButton *map = nullptr;
    IconButton *copyLocation = nullptr;
    IconButton *locationHistory = nullptr;
    QWidget *suggestionsSlot = nullptr;
    QPointer<EventLocationSuggestions> suggestions;
    QString suggestionsIdentity;

    QAbstractButton *calendarButton = nullptr;
    QWidget *calendarDot = nullptr;
    ElidedLabel *calendarName = nullptr;
    QAbstractButton *colorButton = nullptr;
    QWidget *colorDot = nullptr;
    ElidedLabel *colorName = nullptr;

    EventTimeSection *timeSection = nullptr;
    QWidget *zoneSlot = nullptr;
    QPointer<EventTimezoneSummary> zoneSummary;
    bool zoneTappable = false;

    PlainLabel *legacyNote = nullptr;
    QWidget *imageRow = nullptr;
    QPointer<EventImageAttachmentStrip> imageStrip;
    EventEditorDivider *imageDivider = nullptr;

    QWidget *remindersFlow = nullptr;
    QString remindersSignature;
    IconButton *addReminder = nullptr;
    QWidget *recurrenceFlow = nullptr;
    // Told when the repeat rule does not include the start.
    PlainLabel *recurrenceStartNote = nullptr;
    QString recurrenceSignature;

    EventMemoPreview *memo = nullptr;

    QWidget *overlay = nullptr;
    PlainLabel *overlayText = nullptr;

    EventEditorToolbar *toolbar = nullptr;
    QString toolbarSignature;
};
