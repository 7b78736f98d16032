#pragma once

#include "shared/models/calendar_event.h"
#include "shared/services/creation/event_creation_template.h"
#include "shared/services/events/event_image_attachments.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class EventEditor;
class QWidget;

namespace ui {
class Navigator;
class Route;
}

// What `openEventEditor` is asked to open besides the date.
struct OpenEventEditorOptions {
    // The event or occurrence to edit (with `duplicate`, the source of a copy).
    std::optional<CalendarEvent> event;
    // A preset that becomes the draft of a new event.
    std::optional<EventCreationTemplate> eventTemplate;
    std::optional<CalendarEvent> initialDraft;
    std::optional<QString> initialTitle;
    std::optional<QString> initialLocation;
    std::optional<QString> initialAiText;
    // Only the first 20 are attached.
    QList<EventImageSelection> initialImageSelections;
    bool duplicate = false;
    // A second request for the event whose editor is open closes that editor.
    bool toggleOnRepeat = false;
    bool useSmartTimePrediction = true;
    EventAttachmentService *attachmentService = nullptr;
    EventImagePickerService *imagePickerService = nullptr;
};

inline constexpr QSizeF kEventEditorSize{412, 720};

// The one way to open the event editor. On a desktop host, outside an editor,
// it opens as a panel beside the date or event the user acted on (revealing a
// date that is off screen), at most one per root navigator: an open editor is
// asked to leave first (a changed one asks the user) and stays when it will
// not. Elsewhere, and from inside an editor, it opens as an adaptive page.
// Completes when the editor's route has gone, or at once when nothing opened
// (a newer call, another account, the caller gone, a refused replacement).
Task<> openEventEditor(QWidget *context, CivilDate date, OpenEventEditorOptions options = {});

// `openEventEditor` for the event, where a second click on it closes its editor.
Task<> toggleEventEditor(QWidget *context, CivilDate date, CalendarEvent event);

namespace event_editor_host {

// The editors shown in desktop editor panels on the root navigator, oldest first.
QList<EventEditor *> desktopEditors(const ui::Navigator *root);
void registerEditor(ui::Navigator *root, EventEditor *editor);
void unregisterEditor(EventEditor *editor);

// The editor a route holds: a desktop panel's, or one on the route's page; none.
EventEditor *editorInRoute(const ui::Navigator *navigator, const ui::Route *route);
// Takes every route above the navigator's first away, top first, each by its
// own rule: an editor asks its discard question, any other route its pop guard.
// False when one stays (or the navigator went).
Task<bool> leaveRoutesAbove(ui::Navigator *navigator);

// Told, for every editor that opens, the milliseconds from the `openEventEditor`
// call to the end of the frame that first paints it (painted and flushed); an
// empty function stops it.
void setOpenTimingHook(std::function<void(double)> hook);

// Makes ahead, in the context's theme, what the first editor to open would
// otherwise make while it lays out: the font engines of the sizes its text is
// set in. For idle time once the window shows; it changes nothing shown.
void prepareFirstOpening(QWidget *context);

} // namespace event_editor_host
