#pragma once

#include "shared/models/calendar_event.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/instant.h"
#include "shared/utils/json_fwd.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ApiConfiguration;
class PreferencesStore;
class TimeZone;

// One deleted event that can still be restored.
class EventTrashItem {
public:
    static constexpr int kRetentionDays = 30;

    EventTrashItem(QString id, QString calendarName, CalendarEvent event, Instant deletedAt,
                   std::optional<QString> eventId = std::nullopt, std::optional<QString> afterFingerprint = std::nullopt,
                   std::optional<QString> restoreId = std::nullopt, std::optional<QString> partition = std::nullopt,
                   bool ready = false);

    // TypeError or FormatError for an item of the wrong shape.
    static EventTrashItem fromJson(const Json &map);
    // The stored form; the partition is never stored.
    Json toJson() const;

    const QString &id() const { return id_; }
    const QString &calendarName() const { return calendarName_; }
    const CalendarEvent &event() const { return event_; }
    Instant deletedAt() const { return deletedAt_; }
    // The stored event it was deleted from (the master of a partial deletion).
    const std::optional<QString> &eventId() const { return eventId_; }
    // Fingerprint of that event as the deletion meant to leave it; none when it went whole.
    const std::optional<QString> &afterFingerprint() const { return afterFingerprint_; }
    const std::optional<QString> &restoreId() const { return restoreId_; }
    // The identity whose list the item was read from.
    const std::optional<QString> &partition() const { return partition_; }
    bool ready() const { return ready_; }

    EventTrashItem fromPartition(const QString &partition) const;
    EventTrashItem withReady(bool ready) const;
    EventTrashItem withRestoreId(const QString &restoreId) const;

    // `time` in the machine's local time with the day field moved by `days`, the
    // wall-clock time of day kept (also across a daylight-saving change).
    static LocalDateTime calendarDaysFrom(Instant time, int days);
    // The deletion time moved forward by 30 calendar days, as a local date-time.
    LocalDateTime expiresAt() const;
    // Deleted strictly before `now` moved back by 30 calendar days.
    bool isExpiredAt(Instant now) const;
    // Whether `deletedAt` lies before 30 calendar days before `now`.
    static bool expired(Instant deletedAt, Instant now);

    // The machine's local zone, used for the calendar-day rule. A test may install
    // another zone (nullptr restores the system's).
    static const TimeZone &localZone();
    static void setLocalZone(const TimeZone *zone);

private:
    QString id_;
    QString calendarName_;
    CalendarEvent event_;
    Instant deletedAt_;
    std::optional<QString> eventId_;
    std::optional<QString> afterFingerprint_;
    std::optional<QString> restoreId_;
    std::optional<QString> partition_;
    bool ready_ = false;
};

// The trash of one data identity ("guest", or "account:" and a user id): one
// document in the preferences store, rewritten whole on every change. An item is
// written before a deletion runs and confirmed after it; a crash in between is
// healed when the list is read, by comparing the event's present state with the
// fingerprint of the state the deletion meant to produce.
//
// Any number of store objects may address one identity; every update of one
// storage key, from any of them, runs in call order.
//
// An item of the document that cannot be read is set aside (kept in the document,
// never listed) instead of failing the whole list, so one damaged entry cannot
// disable the trash of its identity.
class EventTrashStore {
public:
    // The event with that id as it is stored now, or none.
    using EventLookup = std::function<std::optional<CalendarEvent>(const QString &eventId)>;

    static inline const QString keyPrefix = QStringLiteral("mirvo.event-trash.v1.");

    // Reads nothing. Without a store the default store (setDefaultStore) is used.
    explicit EventTrashStore(const QString &identity, std::shared_ptr<PreferencesStore> store = {});
    EventTrashStore(const QString &identity, std::shared_ptr<PreferencesStore> store,
                    const ApiConfiguration &configuration);

    // The preferences store of the trash documents: the one set here, else the
    // process's store that the start-up installs (DevicePreferences).
    static void setDefaultStore(std::shared_ptr<PreferencesStore> store);
    static std::shared_ptr<PreferencesStore> defaultStore();

    const QString &key() const { return key_; }

    // Waits for queued updates, drops expired items for good, and lists the items
    // that are ready, or, with a lookup, whose recorded state after the deletion
    // matches the looked-up event. Newest deletion first.
    Task<QList<EventTrashItem>> load(EventLookup lookup = {});
    // Records a new, unconfirmed item first in the list; answers its id.
    Task<QString> prepare(CalendarEvent event, QString calendarName, std::optional<QString> eventId,
                          std::optional<CalendarEvent> after = std::nullopt);
    // StateError "Trash item is no longer available" when the item is gone.
    Task<> markDeleted(QString itemId);
    Task<QString> reserveRestoreId(QString itemId);
    Task<> remove(QString itemId);
    Task<> removeAll(QSet<QString> itemIds);

    // The event's JSON without revision and completion, keys sorted at every level.
    static std::optional<QString> fingerprint(const std::optional<CalendarEvent> &event);
    static std::optional<QString> fingerprint(const CalendarEvent &event);

private:
    QString key_;
    std::shared_ptr<PreferencesStore> store_;
};
