#pragma once

#include "shared/models/calendar_event.h"
#include "shared/services/recurrence/event_edit_scope.h"
#include "shared/utils/async.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>

class MirvoEventService;

// One change of the calendar the assistant proposes and the user confirms:
// add, edit, copy or delete of one event. Nothing is written until `apply`.
class AiCalendarProposal {
public:
    static inline const QString unknownActionMessage = QStringLiteral("Unknown calendar action.");
    static inline const QString accountChangedMessage = QStringLiteral("Calendar account changed. Start a new request.");
    static inline const QString eventChangedMessage = QStringLiteral("This event changed. Start a new request.");
    static inline const QString alreadySavedMessage = QStringLiteral("This draft was already saved. Start a new request.");

    AiCalendarProposal(QString action, QString identity, CalendarEvent event,
                       std::optional<CalendarEvent> source = std::nullopt,
                       std::optional<CalendarEvent> seriesSource = std::nullopt);

    // "add", "edit", "copy" or "delete".
    const QString &action() const { return action_; }
    // The data identity the proposal was made for.
    const QString &identity() const { return identity_; }
    // The new event (add, copy), the changed one (edit), the target (delete).
    const CalendarEvent &event() const { return event_; }
    // For edit and delete, the target as it was when proposed; an occurrence carries its key.
    const std::optional<CalendarEvent> &source() const { return source_; }
    // For an edit of a repeating target, its stored series at proposal time.
    const std::optional<CalendarEvent> &seriesSource() const { return seriesSource_; }

    // {"action", "identity", "event", "source" and "seriesSource" when present}.
    Json toJson() const;
    // TypeError unless action and identity are texts and event an object; the
    // events' own failures pass through.
    static AiCalendarProposal fromJson(const Json &map);

    // What applying did: wrote the change, found it in place already, or found
    // nothing to change (a delete of an event or occurrence that is gone).
    enum class Outcome { changed, alreadyInPlace, notFound };

    // Writes the change through the event service, after checking that neither
    // the account nor the event changed since the proposal; writes nothing when
    // there is nothing left to write. FormatError for an unknown action;
    // AccountChangedError and EventChangedError (a StateError) with the
    // messages above; the service's own failures.
    Task<Outcome> apply(MirvoEventService &events, EventEditScope scope = EventEditScope::series) const;

private:
    QString action_;
    QString identity_;
    CalendarEvent event_;
    std::optional<CalendarEvent> source_;
    std::optional<CalendarEvent> seriesSource_;
};
