#pragma once

#include "shared/models/calendar_event.h"
#include "shared/services/recurrence/event_edit_scope.h"
#include "shared/utils/async.h"

#include <QString>
#include <optional>

class QWidget;

// The route name of the scope dialog.
inline const QString eventRecurrenceScopeRoute = QStringLiteral("event-recurrence-scope");

// Asks how far an edit (or, with `deleting`, a deletion) of an occurrence of a
// repeating event reaches: this one, this and the later ones, or all. Anything
// else than an occurrence (no rule or no occurrence key) answers `series` at
// once. The options are identified by `keyPrefix`, a hyphen and "single",
// "thisAndFuture" or "series"; `warning` shows under the title when not empty.
// None when cancelled. On the root navigator, or the panel's own inside a panel.
Task<std::optional<EventEditScope>> chooseEventRecurrenceScope(QWidget *context, CalendarEvent event,
                                                                bool deleting = false,
                                                                QString keyPrefix = QStringLiteral("event-scope"),
                                                                QString warning = {});

// Asks whether to delete the event and, for an occurrence, which part of its
// series; the message carries the shared-event notice where it concerns other
// people. `series` for a confirmed deletion of anything but an occurrence.
Task<std::optional<EventEditScope>> confirmEventDeletionScope(QWidget *context, CalendarEvent event,
                                                               std::optional<QString> expectedIdentity,
                                                               QString keyPrefix = QStringLiteral("event-delete-scope"));
