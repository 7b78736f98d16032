#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>

class MirvoEventService;

// What one reminder points at. It travels as the payload text of every toast
// and pending reminder, and is turned back into the event when the toast fires,
// is activated or the schedule is rebuilt. Immutable.
class EventNotificationTarget {
public:
    // Never the id of a reminder; pending reminders with it are left alone.
    static constexpr int reservedId = 1000001;
    static constexpr qint64 maxMinutesBefore = 525600;
    static constexpr qsizetype maxPayloadLength = 4096;

    EventNotificationTarget(QString identity, QString eventId, QString occurrenceKey, qint64 minutesBefore,
                            std::optional<Instant> snoozeAt = std::nullopt,
                            std::optional<Instant> scheduledAt = std::nullopt);

    // A target for the event under the service's current source and region. The
    // planned time is the snooze time when given, else the event's reminder time.
    static EventNotificationTarget forEvent(const MirvoEventService &service, const CalendarEvent &event,
                                            qint64 minutesBefore, std::optional<Instant> snoozeAt = std::nullopt);

    // The target of a payload text, or none when the text is not a valid payload.
    // Never raises.
    static std::optional<EventNotificationTarget> parse(const std::optional<QString> &text);

    // "<region>:guest" or "<region>:account:<user id>".
    const QString &identity() const { return identity_; }
    // For an occurrence, the series' id.
    const QString &eventId() const { return eventId_; }
    const QString &occurrenceKey() const { return occurrenceKey_; }
    qint64 minutesBefore() const { return minutesBefore_; }
    const std::optional<Instant> &snoozeAt() const { return snoozeAt_; }
    const std::optional<Instant> &scheduledAt() const { return scheduledAt_; }

    Json toJson() const;
    // Compact JSON text of toJson.
    QString encode() const;

    // The platform's id of this reminder, 1..2^30-1 and never reservedId. The
    // regular and the snoozed reminder of one occurrence and offset differ; the
    // snooze time is not hashed, so a new snooze replaces the previous one.
    int notificationId() const;

    // The event (master or occurrence) the target stands for, or none when it no
    // longer exists under the current source and region. With `forReminder` the
    // calendar must be visible, the event must still carry this offset and, in
    // to-do mode, not be done on its day.
    std::optional<CalendarEvent> resolve(const MirvoEventService &service, bool forReminder = false) const;

    // "overseas:" or "domestic:" followed by the service's identity.
    static QString currentIdentity(const MirvoEventService &service);
    // The day a reminder opens its event on: an all-day event's start date,
    // else the day its start has in `zone`.
    static CivilDate openDay(const CalendarEvent &event, const QString &zone);

    bool operator==(const EventNotificationTarget &) const = default;

private:
    QString identity_;
    QString eventId_;
    QString occurrenceKey_;
    qint64 minutesBefore_ = 0;
    std::optional<Instant> snoozeAt_;
    std::optional<Instant> scheduledAt_;
};

enum class EventNotificationActionType { open, snooze };

// What the user did with a toast.
struct EventNotificationAction {
    EventNotificationActionType type = EventNotificationActionType::open;
    EventNotificationTarget target;
};
