#pragma once

#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/services/recurrence/event_edit_scope.h"
#include "shared/utils/async.h"
#include "shared/utils/completion.h"

#include <QString>
#include <memory>
#include <optional>

class MirvoEventService;

// The commands on an editor's draft: save, delete, duplicate and share, and
// leaving it (asking before a changed draft is dropped, closing, making way
// for another editor). It reads and changes its editor's state and asks
// through the editor's widget; the editor owns it, so a command that outlives
// its editor checks the editor's guard before going on.
class EventEditorController {
public:
    using State = EventEditor::State;

    explicit EventEditorController(EventEditor &editor);
    EventEditorController(const EventEditorController &) = delete;
    EventEditorController &operator=(const EventEditorController &) = delete;

    Task<> save(bool discardIncompatibleExceptions = false, std::optional<EventEditScope> selectedScope = std::nullopt);
    Task<> deleteEvent();
    Task<> duplicate();
    Task<> share();

    // The user's request to leave; concurrent requests share one.
    Task<> leave();
    // True when the editor is gone (or going) and another may take its place.
    Task<bool> leaveForReplacement();
    Task<> dismissFromOutside();
    // Closes without asking and pops the editor's route on the next frame.
    void closeEditor();
    // The route's pop guard: true lets the pop happen; otherwise it asks through the leave.
    bool popGuard();

private:
    // What the checks of a save work out for the record.
    struct SaveValues {
        QString notes;
        QString location;
        CivilDate startDay, endDay;
        Instant startInstant, endInstant;
    };
    // The first check the draft fails, in the user's words; none when it can be stored.
    std::optional<QString> checkForSave(MirvoEventService &events, SaveValues &values);
    // The draft as the record to store; each reminder keeps the id it had at its value.
    CalendarEvent eventForSave(const SaveValues &values) const;
    // After the store: the draft follows the stored record, a completion is
    // recorded on its day, the reminders' permission asked; then the editor closes.
    Task<> finishSave(CalendarEvent built, QString id, EventEditScope scope, CivilDate startDay, Instant startInstant,
                      QString userZone);
    Task<> performLeave();

    EventEditor &editor_;
    std::shared_ptr<Completion<>> pendingLeave_;
};
