#pragma once

#include "shared/models/shared_json.h"
#include "shared/services/recurrence/event_edit_scope.h"

#include <QString>
#include <optional>

// What moving an event, one occurrence, or an occurrence and the following ones
// to another calendar stores. Maps are event input maps; a null map means none.
struct EventMovePlan {
    // A new id for the event created in the destination calendar.
    QString destinationEventId;
    // The event to create in the destination calendar.
    SharedJson destination;
    // Replaces the stored source event; null when the source leaves as a whole.
    SharedJson source;
    // For a single-occurrence move, the CANCEL exception added to the source.
    SharedJson sourceException;
    EventEditScope scope = EventEditScope::series;
    // The chosen occurrence's key, unchanged.
    std::optional<QString> occurrenceKey;
};
