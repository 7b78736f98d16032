/*
 * Reads events from stored JSON, writes them back and derives changed copies. fromJson takes each
 * field through small readers that raise TypeError for a wrong kind, and hands the filled Fields
 * to the constructor, which puts the JSON members in shape before the record becomes shared and
 * const. An occurrence points at its series' record and lays its own times, key and completion
 * over it. fields() merges the two, and toJson and copyWith both start from that merged copy.
 */
#include "shared/models/calendar_event.h"

#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <algorithm>

namespace {

TypeError fieldError(std::string_view key)
{
    return TypeError(QStringLiteral("Invalid event field: %1").arg(QLatin1String(key.data(), qsizetype(key.size()))));
}

// Missing and null read alike: none.
const Json *present(const Json &map, std::string_view key)
{
    const Json *v = json::find(map, key);
    return v && !v->is_null() ? v : nullptr;
}

QString requiredString(const Json &map, std::string_view key)
{
    const Json *v = present(map, key);
    // An empty string passes; a missing key, null or another kind is refused.
    if (!v || !v->is_string())
        throw fieldError(key);
    return json::fromStd(v->get_ref<const std::string &>());
}

std::optional<QString> optionalString(const Json &map, std::string_view key)
{
    const Json *v = present(map, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw fieldError(key);
    return json::fromStd(v->get_ref<const std::string &>());
}

bool optionalBool(const Json &map, std::string_view key)
{
    const Json *v = present(map, key);
    if (!v)
        return false;
    // Numbers and texts are not taken for booleans: 1 or "true" raises, while a missing key or
    // null reads as false.
    if (!v->is_boolean())
        throw fieldError(key);
    return v->get<bool>();
}

std::optional<qint64> optionalInt(const Json &map, std::string_view key)
{
    const Json *v = present(map, key);
    if (!v)
        return std::nullopt;
    const auto i = json::asInt(*v);
    if (!i)
        throw fieldError(key);
    return i;
}

const Json *optionalArray(const Json &map, std::string_view key)
{
    // Null means absent. A list that is found is lent, not copied, so it must not outlive the map.
    const Json *v = present(map, key);
    if (v && !v->is_array())
        throw fieldError(key);
    return v;
}

QStringList stringList(const Json &map, std::string_view key)
{
    QStringList out;
    if (const Json *list = optionalArray(map, key)) {
        for (const Json &e : *list) {
            // One wrong entry refuses the whole list; nothing is skipped on reading.
            if (!e.is_string())
                throw fieldError(key);
            out.append(json::fromStd(e.get_ref<const std::string &>()));
        }
    }
    return out;
}

// Strict counterpart of objectsOnly: an entry that is not an object raises here instead of being
// left out.
SharedJson objectList(const Json &map, std::string_view key)
{
    const Json *list = optionalArray(map, key);
    if (!list || list->empty())
        return shared_json::emptyArray();
    for (const Json &e : *list) {
        if (!e.is_object())
            throw fieldError(key);
    }
    return shared_json::share(*list);
}

Instant parseTime(const QString &text)
{
    const auto instant = iso8601::parseInstant(text);
    if (!instant)
        throw FormatError(QStringLiteral("Invalid date format"));
    return *instant;
}

// FormatError for an unparsable time or "Invalid event time range".
void checkTimeRange(const QString &startText, const QString &endText, bool allDay)
{
    const Instant start = parseTime(startText);
    const Instant end = parseTime(endText);
    // A timed event may end the moment it starts. An all-day event may not, because its end is
    // exclusive: 2024-05-01 to 2024-05-01 would cover no day and is refused, while 2024-05-01 to
    // 2024-05-02 is one day.
    if (end < start || (allDay && !(end > start)))
        throw FormatError(QStringLiteral("Invalid event time range"));
}

SharedJson objectsOnly(const SharedJson &list)
{
    if (!list || !list->is_array() || list->empty())
        return shared_json::emptyArray();
    // A list that needs no filtering is handed back as the same shared object, so nothing is
    // copied and sameJson can settle later comparisons by pointer.
    if (std::all_of(list->begin(), list->end(), [](const Json &e) { return e.is_object(); }))
        return list;
    Json kept = Json::array();
    for (const Json &e : *list) {
        if (e.is_object())
            kept.push_back(e);
    }
    return shared_json::share(std::move(kept));
}

// A QSet has no dependable order. Sorting makes equal sets write equal arrays, which the toJson
// comparison in writesSameAs needs; for "yyyy-MM-dd" texts it is also date order.
Json sortedDates(const QSet<QString> &dates)
{
    QStringList sorted(dates.begin(), dates.end());
    std::sort(sorted.begin(), sorted.end());
    Json out = Json::array();
    for (const QString &d : sorted)
        out.push_back(d.toStdString());
    return out;
}

// Afterwards the rule is an object or null, and both lists are arrays and never null. The
// accessors and toJson dereference the lists without a check because of this.
void normalize(CalendarEvent::Fields &f)
{
    if (f.recurrence && !f.recurrence->is_object())
        f.recurrence.reset();
    f.exceptions = objectsOnly(f.exceptions);
    f.attachments = objectsOnly(f.attachments);
}

} // namespace

CalendarEvent::CalendarEvent(Fields fields)
{
    // Has to come before the move: the record is const once it is made.
    normalize(fields);
    d_ = std::make_shared<const Fields>(std::move(fields));
}

CalendarEvent CalendarEvent::occurrence(const CalendarEvent &series, QString start, QString end, QString occurrenceKey,
                                        bool completed)
{
    CalendarEvent e;
    // Takes the record alone. If the series is itself an occurrence, its own times, key and
    // completion are not carried over; the arguments take their place.
    e.d_ = series.d_;
    e.slotStart_ = std::move(start);
    e.slotEnd_ = std::move(end);
    e.slotKey_ = std::move(occurrenceKey);
    e.slotCompleted_ = completed;
    e.slotted_ = true;
    return e;
}

CalendarEvent::Fields CalendarEvent::fields() const
{
    // Works on a copy, so laying an occurrence's values over it leaves the shared record as it
    // was.
    Fields f = *d_;
    if (slotted_) {
        f.start = slotStart_;
        f.end = slotEnd_;
        f.occurrenceKey = slotKey_;
        f.completed = slotCompleted_;
    }
    return f;
}

CalendarEvent CalendarEvent::fromJson(const Json &map)
{
    if (!map.is_object())
        throw TypeError(QStringLiteral("Invalid event record"));
    Fields f;
    // Times are read and checked before the other fields, so a record with a bad range and a
    // missing title reports the range.
    f.start = requiredString(map, "start");
    f.end = requiredString(map, "end");
    // Read leniently for the range check alone: a value that is not a boolean counts as false here
    // and is refused by optionalBool further down.
    const Json *allDay = json::find(map, "allDay");
    checkTimeRange(f.start, f.end, allDay && allDay->is_boolean() && allDay->get<bool>());

    f.id = requiredString(map, "id");
    f.calendarId = requiredString(map, "calendarId");
    f.title = requiredString(map, "title");
    f.allDay = optionalBool(map, "allDay");
    f.notes = optionalString(map, "notes").value_or(QString());
    f.location = optionalString(map, "location").value_or(QString());
    f.completed = optionalBool(map, "completed");
    if (const Json *reminders = optionalArray(map, "reminders")) {
        // Order and duplicates are kept, because reminderIds refers to these entries by position.
        for (const Json &e : *reminders) {
            const auto minutes = json::asInt(e);
            if (!minutes)
                throw fieldError("reminders");
            f.reminders.append(*minutes);
        }
    }
    f.reminderIds = stringList(map, "reminderIds");
    f.timeZone = optionalString(map, "timeZone");
    f.color = optionalInt(map, "color");
    // Unlike the other optional fields, a rule of the wrong kind is ignored rather than refused,
    // and the event reads as a single one.
    if (const Json *rule = json::find(map, "recurrence"); rule && rule->is_object())
        f.recurrence = shared_json::share(*rule);
    f.exceptions = objectList(map, "exceptions");
    f.attachments = objectList(map, "attachments");
    // A set made from an empty range still allocates its table: most events have none.
    if (const QStringList completed = stringList(map, "completedDates"); !completed.isEmpty())
        f.completedDates = QSet<QString>(completed.begin(), completed.end());
    if (const QStringList incomplete = stringList(map, "incompleteDates"); !incomplete.isEmpty())
        f.incompleteDates = QSet<QString>(incomplete.begin(), incomplete.end());
    f.localRevision = optionalInt(map, "localRevision");
    f.occurrenceKey = optionalString(map, "occurrenceKey");
    // Only the parsed instant is kept, so toJson writes the time in the form of formatDeletedAt
    // and not necessarily in the text read here.
    if (const auto deletedAt = optionalString(map, "deletedAt"))
        f.deletedAt = parseTime(*deletedAt);
    return CalendarEvent(std::move(f));
}

void CalendarEvent::checkTimes() const
{
    // Goes through the accessors, so an occurrence is checked with its own times and not those of
    // its series.
    checkTimeRange(start(), end(), allDay());
    // The stored text of a deletion time must read back.
    if (deletedAt())
        (void)parseTime(formatDeletedAt(*deletedAt()));
}

Json CalendarEvent::toJson() const
{
    const Fields f = fields();
    Json out = Json::object();
    out["id"] = f.id.toStdString();
    out["calendarId"] = f.calendarId.toStdString();
    out["title"] = f.title.toStdString();
    out["start"] = f.start.toStdString();
    out["end"] = f.end.toStdString();
    out["allDay"] = f.allDay;
    out["notes"] = f.notes.toStdString();
    out["location"] = f.location.toStdString();
    out["completed"] = f.completed;
    Json reminders = Json::array();
    for (qint64 m : f.reminders)
        reminders.push_back(m);
    out["reminders"] = std::move(reminders);
    // From here on, a field that is unset or empty gets no key. fromJson reads a missing key as
    // that same default, so leaving it out loses nothing.
    if (!f.reminderIds.isEmpty()) {
        Json ids = Json::array();
        for (const QString &id : f.reminderIds)
            ids.push_back(id.toStdString());
        out["reminderIds"] = std::move(ids);
    }
    if (f.timeZone)
        out["timeZone"] = f.timeZone->toStdString();
    if (f.color)
        out["color"] = *f.color;
    if (f.recurrence)
        out["recurrence"] = *f.recurrence;
    // The constructor leaves no null list in a record, so no null check is needed.
    if (!f.exceptions->empty())
        out["exceptions"] = *f.exceptions;
    if (!f.attachments->empty())
        out["attachments"] = *f.attachments;
    if (!f.completedDates.isEmpty())
        out["completedDates"] = sortedDates(f.completedDates);
    if (!f.incompleteDates.isEmpty())
        out["incompleteDates"] = sortedDates(f.incompleteDates);
    if (f.localRevision)
        out["localRevision"] = *f.localRevision;
    if (f.occurrenceKey)
        out["occurrenceKey"] = f.occurrenceKey->toStdString();
    if (f.deletedAt)
        out["deletedAt"] = formatDeletedAt(*f.deletedAt).toStdString();
    return out;
}

namespace {

// Equal pointers, two nulls included, settle it without a deep comparison; a null against a value
// differs.
bool sameJson(const SharedJson &a, const SharedJson &b) { return a == b || (a && b && *a == *b); }

} // namespace

// Tries the cheap answers first: the same record, then a shared record with equal own values, then
// field by field. Writing both events out is the last resort, and it alone can answer no.
bool CalendarEvent::writesSameAs(const CalendarEvent &other) const
{
    if (isSameRecord(other))
        return true;
    // Equal fields write equal records; only records that differ somewhere are compared as written.
    const bool sameOwn = start() == other.start() && end() == other.end() && completed() == other.completed()
        && occurrenceKey() == other.occurrenceKey();
    if (sameOwn && d_ == other.d_)
        return true;
    // These references bypass an occurrence's own values. That is sound because start, end,
    // completed and occurrenceKey were already compared through the accessors in sameOwn. A field
    // added to Fields must be added to this comparison too, or events that differ in it would pass
    // as the same.
    const Fields &a = *d_;
    const Fields &b = *other.d_;
    if (sameOwn && a.id == b.id && a.calendarId == b.calendarId && a.title == b.title && a.notes == b.notes
        && a.location == b.location && a.allDay == b.allDay && a.reminders == b.reminders
        && a.reminderIds == b.reminderIds && a.timeZone == b.timeZone && a.color == b.color
        && a.localRevision == b.localRevision && sameJson(a.recurrence, b.recurrence)
        && sameJson(a.exceptions, b.exceptions) && sameJson(a.attachments, b.attachments)
        && a.completedDates == b.completedDates && a.incompleteDates == b.incompleteDates && a.deletedAt == b.deletedAt)
        return true;
    return toJson() == other.toJson();
}

CalendarEvent CalendarEvent::copyWith(const Changes &c) const
{
    // Starts from the merged fields, so the copy of an occurrence is a full record of its own and
    // no longer shares that of its series.
    Fields f = fields();
    if (c.id)
        f.id = *c.id;
    if (c.calendarId)
        f.calendarId = *c.calendarId;
    if (c.title)
        f.title = *c.title;
    if (c.start)
        f.start = *c.start;
    if (c.end)
        f.end = *c.end;
    if (c.allDay)
        f.allDay = *c.allDay;
    if (c.notes)
        f.notes = *c.notes;
    if (c.location)
        f.location = *c.location;
    if (c.completed)
        f.completed = *c.completed;
    if (c.reminders)
        f.reminders = *c.reminders;
    if (c.reminderIds)
        f.reminderIds = *c.reminderIds;
    // The optional is assigned whole, but only when set. A time zone, revision, key or deletion
    // time can therefore be replaced here but not removed.
    if (c.timeZone)
        f.timeZone = c.timeZone;
    if (c.color)
        f.color = c.color;
    // Must follow the assignment above: with both color and clearColor given, the colour is set
    // and then removed.
    if (c.clearColor)
        f.color.reset();
    // A value that is not an object still replaces the old rule, and the constructor then drops
    // it, so the copy ends up with no rule.
    if (c.recurrence)
        f.recurrence = c.recurrence;
    if (c.clearRecurrence)
        f.recurrence.reset();
    if (c.exceptions)
        f.exceptions = c.exceptions;
    if (c.attachments)
        f.attachments = c.attachments;
    if (c.completedDates)
        f.completedDates = *c.completedDates;
    if (c.incompleteDates)
        f.incompleteDates = *c.incompleteDates;
    if (c.localRevision)
        f.localRevision = c.localRevision;
    if (c.occurrenceKey)
        f.occurrenceKey = c.occurrenceKey;
    if (c.deletedAt)
        f.deletedAt = c.deletedAt;
    return CalendarEvent(std::move(f));
}

// toJson and checkTimes both use this, so the text that is checked is the text that gets written.
QString CalendarEvent::formatDeletedAt(Instant instant) { return iso8601::formatUtcMicros(instant); }
