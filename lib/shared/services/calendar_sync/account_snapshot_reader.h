#pragma once

#include "shared/models/calendar_event.h"
#include "shared/services/calendar_sync/calendar_sync_engine.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

// Reads the signed-in account's document (see AccountSnapshot): its records, their
// input maps and roles, and its events as CalendarEvent. A missing key or a value
// of another kind reads as none; only decoding an event raises (TypeError, as
// CalendarEventCodec::fromInput does).
class AccountSnapshotReader {
public:
    // The events it decodes are kept with the snapshot object, for every reader of
    // the same snapshot, and never serve a newer one.
    explicit AccountSnapshotReader(AccountSnapshot snapshot);
    // A document the caller keeps alive (a raw copy); its events are decoded for this reader alone.
    explicit AccountSnapshotReader(const Json &document);
    ~AccountSnapshotReader();

    const Json &document() const { return *document_; }
    // "userId" as text, also when stored as an integer.
    std::optional<QString> userId() const;
    // The "records" map; null when it is missing or not a map.
    const Json *records() const;
    // The record stored under `id`, whatever it holds; null when there is none.
    const Json *record(const QString &id) const;

    // Every "EVENT" record that is not deleted or removed, decoded with its completion
    // days and revision, in document order. TypeError for an event record whose "id" is not text.
    const std::vector<CalendarEvent> &masters() const;
    // The event record `id` decoded; none when it is missing, deleted, removed or of another type.
    const std::optional<CalendarEvent> &event(const QString &id) const;

    // ---- one record or map

    // A string, or an integer written as decimal text.
    static std::optional<QString> textOrInteger(const Json *value);
    // A map that is neither "removed" nor "deleted".
    static bool isLive(const Json *record);
    // The record's "draft" map, else its "server" map; null when neither is a map.
    static const Json *input(const Json &record);
    // The "calendarId" text of the record's input.
    static std::optional<QString> calendarId(const Json &record);
    // The "effectiveRole" text of a "server" map (of an event or a calendar).
    static std::optional<QString> effectiveRole(const Json *server);
    // "OWNER" or "EDITOR".
    static bool isWritableRole(const QString &role);

private:
    struct Events;

    Events &events() const;

    AccountSnapshot snapshot_;
    const Json *document_;
    mutable std::shared_ptr<Events> events_;
};
