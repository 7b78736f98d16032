/*
 * Translates between CalendarEvent and the input form of an event, and tells whether two
 * recurrence rules mean the same. toInput writes times as endpoints with an instant, a local time
 * and a zone, and cuts exceptions down to known keys. fromInput checks an input, raises TypeError
 * for wrong kinds and builds an event from it. Rules are compared by bringing both into one
 * canonical form, with defaults filled in and lists sorted, and comparing the texts of the
 * results.
 */
#include "shared/models/calendar_event_codec.h"

#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"
#include "shared/utils/uuid.h"

#include <algorithm>
#include <set>

namespace {

// Marks calendar ids inside events: fromInput puts it in front of the input's id, and toInput
// takes it off again.
const QString kMirvoPrefix = QStringLiteral("mirvo:");

TypeError inputError(std::string_view key)
{
    return TypeError(QStringLiteral("Invalid event input: %1").arg(QLatin1String(key.data(), qsizetype(key.size()))));
}

const Json *presentInput(const Json &map, std::string_view key)
{
    const Json *v = json::find(map, key);
    return v && !v->is_null() ? v : nullptr;
}

// The label is what the error names. It differs from the key for nested values: key "instant" is
// reported as "start.instant".
QString requiredInput(const Json &map, std::string_view key, std::string_view label)
{
    const Json *v = presentInput(map, key);
    if (!v || !v->is_string())
        throw inputError(label);
    return json::fromStd(v->get_ref<const std::string &>());
}

QString optionalInput(const Json &map, std::string_view key)
{
    const Json *v = presentInput(map, key);
    if (!v)
        return QString();
    if (!v->is_string())
        throw inputError(key);
    return json::fromStd(v->get_ref<const std::string &>());
}

// Empty text goes out as null, and optionalInput reads null back as empty text, so the two forms
// agree.
Json textOrNull(const QString &text) { return text.isEmpty() ? Json(nullptr) : Json(text.toStdString()); }

// Pads to two digits: 7 gives "07".
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

SharedJson inputObjectList(const Json &map, std::string_view key)
{
    const Json *list = presentInput(map, key);
    if (!list)
        return shared_json::emptyArray();
    if (!list->is_array())
        throw inputError(key);
    for (const Json &e : *list) {
        if (!e.is_object())
            throw inputError(key);
    }
    return list->empty() ? shared_json::emptyArray() : shared_json::share(*list);
}

// Copies the keys of `from` named in `keys`, in that order, null values included.
Json pick(const Json &from, std::initializer_list<const char *> keys)
{
    Json out = Json::object();
    // A map that grows copies its entries (their keys are const): room first.
    out.get_ref<Json::object_t &>().reserve(keys.size());
    for (const char *key : keys) {
        if (const Json *v = json::find(from, key))
            out[key] = *v;
    }
    return out;
}

// The text a value shows when spliced into a string: strings as they are, null
// and other values as their JSON text.
std::string spliced(const Json *v)
{
    // A missing value gives the same text as a JSON null, so the two compare as equal.
    if (!v)
        return "null";
    return v->is_string() ? v->get<std::string>() : v->dump();
}

Json orDefault(const Json &rule, const char *key, Json fallback)
{
    // An explicit null takes the default as well, so a rule with a null interval matches one with
    // interval 1.
    const Json *v = presentInput(rule, key);
    return v ? *v : std::move(fallback);
}

// Sorted distinct integers; a value that is not a list of integers stays as it is,
// so rules that differ there are never taken for the same.
Json canonicalIntegers(const Json &rule, const char *key)
{
    const Json *v = presentInput(rule, key);
    if (!v)
        return Json::array();
    if (!v->is_array() || !std::all_of(v->begin(), v->end(), [](const Json &e) { return json::asInt(e).has_value(); }))
        return *v;
    // The set both sorts and removes duplicates: [3, 1, 3] becomes [1, 3].
    std::set<qint64> values;
    for (const Json &e : *v)
        values.insert(*json::asInt(e));
    Json out = Json::array();
    for (qint64 i : values)
        out.push_back(i);
    return out;
}

Json canonicalWeekdays(const Json &rule)
{
    const Json *v = presentInput(rule, "byWeekdays");
    if (!v)
        return Json::array();
    if (!v->is_array())
        return *v;
    std::set<std::string> texts;
    for (const Json &e : *v) {
        // An entry that is not an object is kept as its JSON text. A plain "MO" keeps its quotes
        // and so differs from the "MO:" of an object without an ordinal.
        if (!e.is_object()) {
            texts.insert(e.dump());
            continue;
        }
        const Json *ordinal = presentInput(e, "ordinal");
        // The colon is always written: weekday "MO" with ordinal 2 gives "MO:2", and without an
        // ordinal, or with a null one, "MO:".
        texts.insert(spliced(json::find(e, "weekday")) + ":" + (ordinal ? spliced(ordinal) : std::string()));
    }
    Json out = Json::array();
    for (const std::string &t : texts)
        out.push_back(t);
    return out;
}

Json canonicalEnd(const Json &rule)
{
    const Json *end = presentInput(rule, "end");
    // A rule without an end runs on, the same as one that says NEVER.
    if (!end)
        return Json{{"type", "NEVER"}};
    if (!end->is_object())
        return *end;
    Json out = Json::object();
    const Json *type = json::find(*end, "type");
    out["type"] = type ? *type : Json(nullptr);
    // Only the member that belongs to the type is kept, so a count left beside an UNTIL end makes
    // no difference. If that member is missing it becomes null, which still differs from any given
    // value.
    if (type && *type == "COUNT")
        out["count"] = json::find(*end, "count") ? (*end)["count"] : Json(nullptr);
    if (type && *type == "UNTIL")
        out["untilLocal"] = json::find(*end, "untilLocal") ? (*end)["untilLocal"] : Json(nullptr);
    return out;
}

// Only the keys written here take part in the comparison; rules that differ in some other key
// count as the same. A new rule key that changes the dates must be added here.
Json canonicalRule(const Json &rule)
{
    Json out = Json::object();
    out["specVersion"] = orDefault(rule, "specVersion", 1);
    // Frequency has no default: when missing it becomes null and matches only another missing or
    // null one.
    const Json *frequency = json::find(rule, "frequency");
    out["frequency"] = frequency ? *frequency : Json(nullptr);
    out["interval"] = orDefault(rule, "interval", 1);
    out["weekStart"] = orDefault(rule, "weekStart", "MO");
    for (const char *key : {"byMonthDays", "byMonths", "byWeekNumbers", "byYearDays", "bySetPositions"})
        out[key] = canonicalIntegers(rule, key);
    out["byWeekdays"] = canonicalWeekdays(rule);
    out["end"] = canonicalEnd(rule);
    return out;
}

} // namespace

QString CalendarEventCodec::newId() { return uuid::newV4(); }

QString CalendarEventCodec::colorText(qint64 argb)
{
    // The mask drops the alpha byte and the padding keeps six digits: 0xFF1A2B3C gives "#1A2B3C",
    // and 0xFF0000FF gives "#0000FF".
    return QStringLiteral("#%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<qint64> CalendarEventCodec::parseColorText(QStringView text)
{
    // The hash is optional. One is removed; a second would fail as a digit below and give none.
    const qsizetype hash = text.indexOf(u'#');
    QString digits = text.toString();
    if (hash >= 0)
        digits.remove(hash, 1);
    // At most eight digits: a colour is 32 bits, alpha included (and then forced opaque).
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    // 64 bits hold eight hex digits without turning negative.
    qint64 value = 0;
    for (QChar c : digits) {
        const int d = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (d < 0)
            return std::nullopt;
        value = value * 16 + d;
    }
    // Sets the alpha byte whatever was given: "#80FF0000" gives 0xFFFF0000. Shorter texts are read
    // as plain numbers, not widened, so "#F00" gives 0xFF000F00.
    return value | 0xFF000000LL;
}

Json CalendarEventCodec::endpoint(QStringView dateTimeText, const QString &zoneName)
{
    const auto parsed = iso8601::parseInstant(dateTimeText);
    if (!parsed)
        throw FormatError(QStringLiteral("Invalid date format"));
    // Rebuilt from whole seconds, because the local text below has no fraction; both texts then
    // name the same moment.
    const Instant instant = Instant::fromSeconds(parsed->seconds());
    const TimeZone &zone = TimeZoneDatabase::instance().require(zoneName);
    const LocalDateTime local = ZonedDateTime(instant, zone).local();
    // Wall clock time without an offset; the zone beside it gives it meaning. 2024-07-01T12:00:00Z
    // in Europe/Berlin becomes "2024-07-01T14:00:00".
    const QString localText = QStringLiteral("%1T%2:%3:%4")
                                  .arg(local.date.toString(), two(local.hour), two(local.minute), two(local.second));
    Json out = Json::object();
    out["instant"] = iso8601::formatUtc(instant).toStdString();
    out["localDateTime"] = localText.toStdString();
    out["timeZone"] = zoneName.toStdString();
    return out;
}

Json CalendarEventCodec::toInput(const CalendarEvent &event, const QString &defaultZone,
                                 const std::optional<QString> &calendarId)
{
    const QString zone = event.timeZone().value_or(defaultZone);
    QString calendar = calendarId.value_or(event.calendarId());
    // An id passed by the caller is used as it is; only the event's own id has the prefix taken
    // off.
    if (!calendarId) {
        if (const qsizetype at = calendar.indexOf(kMirvoPrefix); at >= 0)
            calendar.remove(at, kMirvoPrefix.size());
    }

    // No eventId is written, though fromInput requires one, so this output cannot be read back
    // without adding it. Completion, the revision and the deletion time are not carried either.
    Json out = Json::object();
    out["calendarId"] = calendar.toStdString();
    out["title"] = event.title().toStdString();
    out["notes"] = textOrNull(event.notes());
    out["location"] = textOrNull(event.location());
    out["color"] = event.color() ? Json(colorText(*event.color()).toStdString()) : Json(nullptr);
    out["allDay"] = event.allDay();
    if (event.allDay()) {
        // The first ten characters are the date, so "2024-05-01" stays whole and a text with a
        // time after the date loses it.
        out["startDate"] = event.start().left(10).toStdString();
        out["endDateExclusive"] = event.end().left(10).toStdString();
        out["timeZone"] = zone.toStdString();
    } else {
        out["start"] = endpoint(event.start(), zone);
        out["end"] = endpoint(event.end(), zone);
    }
    out["recurrence"] = event.recurrence() ? *event.recurrence() : Json(nullptr);
    Json exceptions = Json::array();
    for (const Json &e : event.exceptions())
        exceptions.push_back(exceptionInput(e));
    out["exceptions"] = std::move(exceptions);
    Json reminders = Json::array();
    for (qsizetype i = 0; i < event.reminders().size(); ++i) {
        // The id list may be shorter than the reminders. Each reminder without an id gets a new
        // one on every call, so two inputs made from the same event can differ there.
        const QString id = i < event.reminderIds().size() ? event.reminderIds()[i] : newId();
        reminders.push_back(Json{{"reminderId", id.toStdString()}, {"minutesBefore", event.reminders()[i]}});
    }
    out["reminders"] = std::move(reminders);
    out["attachments"] = event.attachments();
    return out;
}

CalendarEvent CalendarEventCodec::fromInput(const Json &input, const QSet<QString> &completedDates,
                                            std::optional<qint64> localRevision)
{
    if (!input.is_object())
        throw TypeError(QStringLiteral("Invalid event input"));
    CalendarEvent::Fields f;
    const Json *allDay = json::find(input, "allDay");
    // A value that is not a boolean counts as false, and the input must then have start and end
    // objects.
    f.allDay = allDay && allDay->is_boolean() && allDay->get<bool>();
    f.id = requiredInput(input, "eventId", "eventId");

    // Calendar ids are texts; an integer id is taken by its digits. Anything else
    // would name no calendar, so it is refused rather than turned into "mirvo:null".
    const Json *calendar = presentInput(input, "calendarId");
    if (calendar && calendar->is_string())
        f.calendarId = kMirvoPrefix + json::fromStd(calendar->get_ref<const std::string &>());
    else if (calendar && json::asInt(*calendar))
        f.calendarId = kMirvoPrefix + QString::number(*json::asInt(*calendar));
    else
        throw inputError("calendarId");

    f.title = optionalInput(input, "title");
    f.notes = optionalInput(input, "notes");
    f.location = optionalInput(input, "location");
    // A colour is never a reason to refuse the input: one that is not a text or does not parse
    // leaves the event without a colour.
    if (const Json *color = json::find(input, "color"); color && color->is_string())
        f.color = parseColorText(json::fromStd(color->get_ref<const std::string &>()));

    // Times are taken as given, and neither this method nor the constructor checks the range;
    // checkTimes does that.
    if (f.allDay) {
        f.start = requiredInput(input, "startDate", "startDate");
        f.end = requiredInput(input, "endDateExclusive", "endDateExclusive");
        f.timeZone = requiredInput(input, "timeZone", "timeZone");
    } else {
        const Json *start = json::find(input, "start");
        const Json *end = json::find(input, "end");
        if (!start || !start->is_object())
            throw inputError("start");
        if (!end || !end->is_object())
            throw inputError("end");
        f.start = requiredInput(*start, "instant", "start.instant");
        f.end = requiredInput(*end, "instant", "end.instant");
        // The event has one zone, taken from the start. The zone of the end and both local times
        // are not read, since the instants already fix the moments.
        f.timeZone = requiredInput(*start, "timeZone", "start.timeZone");
    }

    if (const Json *rule = json::find(input, "recurrence"); rule && rule->is_object())
        f.recurrence = shared_json::share(*rule);
    f.exceptions = inputObjectList(input, "exceptions");
    f.attachments = inputObjectList(input, "attachments");

    if (const Json *reminders = presentInput(input, "reminders")) {
        if (!reminders->is_array())
            throw inputError("reminders");
        for (const Json &r : *reminders) {
            if (!r.is_object())
                throw inputError("reminders");
            const Json *minutes = json::find(r, "minutesBefore");
            const auto value = minutes ? json::asInt(*minutes) : std::nullopt;
            const Json *id = json::find(r, "reminderId");
            // Both parts are required, so the two lists grow together and reminderIds[i] belongs
            // to reminders[i].
            if (!value || !id || !id->is_string())
                throw inputError("reminders");
            f.reminders.append(*value);
            f.reminderIds.append(json::fromStd(id->get_ref<const std::string &>()));
        }
    }

    // Completion is not read from the input: the whole-event mark starts unset, and the days done
    // and the revision come from the caller.
    f.completed = false;
    f.completedDates = completedDates;
    f.localRevision = localRevision;
    return CalendarEvent(std::move(f));
}

Json CalendarEventCodec::exceptionInput(const Json &exception)
{
    // Each kept value is copied once: the overrides and their endpoints are cut
    // from the source, into maps with room for every key.
    Json out = Json::object();
    out.get_ref<Json::object_t &>().reserve(4);
    for (const char *key : {"exceptionId", "occurrenceKey", "type", "overrides"}) {
        // A key that is present with null is copied as null, which keeps it distinct from a key
        // that is absent.
        const Json *value = json::find(exception, key);
        if (!value)
            continue;
        // Overrides that are not an object, null for example, pass through unchanged like the
        // other keys.
        if (std::string_view(key) != "overrides" || !value->is_object()) {
            out[key] = *value;
            continue;
        }
        Json reduced = Json::object();
        reduced.get_ref<Json::object_t &>().reserve(8);
        for (const char *field : {"title", "notes", "location", "color", "start", "end", "startDate",
                                  "endDateExclusive"}) {
            const Json *part = json::find(*value, field);
            if (!part)
                continue;
            // Only endpoints given as objects are cut down to their three keys; a start or end of
            // another kind is copied as it is.
            const bool point = (std::string_view(field) == "start" || std::string_view(field) == "end") &&
                               part->is_object();
            reduced[field] = point ? pick(*part, {"instant", "localDateTime", "timeZone"}) : *part;
        }
        out[key] = std::move(reduced);
    }
    return out;
}

bool CalendarEventCodec::sameRecurrence(const Json *a, const Json *b)
{
    // Missing and null both mean no rule: two of them are the same, and one against a rule is not.
    if (!a || a->is_null() || !b || b->is_null())
        return (!a || a->is_null()) && (!b || b->is_null());
    // canonicalRule sets its keys in one fixed order, so the order in the sources does not matter
    // for them. {"frequency": "DAILY"} equals the same rule with interval 1 and a NEVER end
    // spelled out.
    return canonicalRule(*a).dump() == canonicalRule(*b).dump();
}
