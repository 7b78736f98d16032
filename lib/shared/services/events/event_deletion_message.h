#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>
#include <vector>

class MirvoEventService;

// The text of a delete confirmation, with a notice when the events concern other people.
class EventDeletionMessage {
public:
    EventDeletionMessage() = delete;

    static QString forEvents(const QString &message, const std::vector<CalendarEvent> &events,
                             const std::optional<QString> &expectedIdentity, const MirvoEventService &service,
                             const QString &notice);
    static QString append(const QString &message, bool add, const QString &notice);
    static bool isShared(const Json &document, const QString &eventId, const QString &userId);
};
