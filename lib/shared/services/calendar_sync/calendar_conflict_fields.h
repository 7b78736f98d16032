#pragma once

#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

// The side a conflicting field (or the whole record) is taken from.
enum class CalendarConflictChoice { local, server };

// "CalendarConflictChoice.local" or "CalendarConflictChoice.server".
QString calendarConflictChoiceText(CalendarConflictChoice choice);

// One choice per conflict field name, in the order they were set; setting a
// name again replaces its choice where it stands.
class CalendarConflictChoices {
public:
    CalendarConflictChoices() = default;
    CalendarConflictChoices(std::initializer_list<std::pair<QString, CalendarConflictChoice>> entries);

    void set(const QString &name, CalendarConflictChoice choice);
    std::optional<CalendarConflictChoice> find(const QString &name) const;
    bool contains(const QString &name) const { return find(name).has_value(); }
    int size() const { return int(entries_.size()); }
    const std::vector<std::pair<QString, CalendarConflictChoice>> &entries() const { return entries_; }

private:
    std::vector<std::pair<QString, CalendarConflictChoice>> entries_;
};

// The fields of one conflicted record of the account document (its
// "conflict" map with "fields", "base", "local", "merged", "server"): what a
// field reads on either side, whether the record may be resolved field by
// field, and the payload one choice per field makes. Stateless; the record
// and payloads given are never changed.
//
// Field names: "exists", "event", "time", "operation", "type", a key of the
// event or calendar input, or a collection path
// "reminders|attachments|exceptions[item id].item path".
class CalendarConflictFields {
public:
    // The field's value on the chosen side, for display (null where the side has none).
    static Json value(const Json &record, const QString &name, CalendarConflictChoice choice);
    // A record's local and server side as `value` reads them (its branches
    // against its merged payload, else its local one), worked out once for many fields.
    using Sides = std::pair<Json, Json>;
    static Sides sides(const Json &record);
    static Json value(const Sides &sides, const QString &name, CalendarConflictChoice choice);
    // The conflict may be resolved field by field: a field conflict of an
    // ordinary record (no removal, deletion, pending move or split).
    static bool isFieldConflict(const Json &record);
    // The merged payload with each chosen field, time group or item taken
    // from its side; an "event" choice takes that side whole.
    static Json resolve(const Json &record, const CalendarConflictChoices &choices, const Json &merged);
    // A calendar conflict's merged input: the local value of each of name,
    // colour and order where it left the base, else the server's.
    static Json calendarPreview(const Json &conflict);

    // The local and the server side, with items the server re-created under
    // new ids shown under the server's ids, and (for events) the exceptions of
    // both keyed to the target's occurrences.
    static std::pair<Json, Json> branches(const Json &record, const Json &target);
    // The side's exception maps re-keyed from the side's first day to the
    // target's, with the target's time part. Keys without a "/" and an
    // eight-digit date after it stay as they are.
    static Json alignExceptions(const Json &side, const Json &target);
    // The first map item of the side's collection whose identity is `itemId`, or null.
    static Json item(const Json &side, const QString &collection, const QString &itemId);
    // "occurrenceKey", "reminderId" or "attachmentId".
    static QString identity(const QString &collection);
    struct CollectionPath {
        QString collection;
        QString itemId;
        QString itemPath;
    };
    static std::optional<CollectionPath> collectionPath(const QString &name);
    // The exceptions of `payload` matching one of `reference` by occurrence key
    // take its exception id; cancelled ones lose their overrides.
    static void confirmExceptionIds(Json &payload, const Json &reference);
    // Each key the source has replaces the target's; each it lacks goes from the target.
    static void replaceKeys(Json &target, const Json &source, const std::vector<const char *> &keys);
};
