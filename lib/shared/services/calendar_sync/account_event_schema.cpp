/*
 * Checks and normalizes calendar events held as JSON, throwing CalendarSyncFailure at the first
 * rule an event breaks. normalizeEvent_ works on its own copy: it checks the plain fields, then
 * the time form, then the recurrence rule, then the three lists, because the exception checks need
 * a rule and lists that have already passed. The eventInput_ and calendarInput_ functions do no
 * such checking; they pick the known fields out of a larger map. The helpers share no changing
 * state, so data moves through their arguments and return values alone.
 */
#include "shared/services/calendar_sync/account_calendar_sync_engine.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/calendar_sync/account_json.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"

#include <QUrl>
#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace {

// Does not return, so code after a refusal may rely on the condition that was tested.
[[noreturn]] void refuseEvent(const QString &message) { throw CalendarSyncFailure(message); }
[[noreturn]] void refuseEvent(const char *message) { refuseEvent(QString::fromLatin1(message)); }

// An absent key and an explicit null look the same to the caller. The result refers into map, or
// to the shared null, so it must not be kept across a change that moves or erases entries of map.
const Json &memberOrNull(const Json &map, std::string_view key)
{
    // Static because the function returns a reference; a local null would be gone by the time the
    // caller read it.
    static const Json none;
    const Json *found = json::find(map, key);
    return found ? *found : none;
}

// An integer written as one (1.0 is not), within int64.
std::optional<qint64> schemaInt(const Json &value)
{
    // The type test comes first, so text such as "5", a null from memberOrNull and a float all
    // give the empty optional, and callers need one test for missing and mistyped values.
    if (!value.is_number_integer())
        return std::nullopt;
    return json::asInt(value);
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts 8-4-4-4-12 hex digits in either case. The dashes therefore sit at 8, 13, 18 and 23, the
// version digit at 14 and the variant digit at 19.
bool isUuidV4Text(std::string_view s)
{
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !isHexDigit(s[i]))
            return false;
    }
    const char variant = s[19];
    return s[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b' || variant == 'A' ||
                            variant == 'B');
}

// Unicode scalar values of valid UTF-8: every byte but the continuation bytes.
qsizetype codePointCount(const std::string &s)
{
    // A continuation byte has the bits 10xxxxxx. The two bytes C3 A9 count as 1, since A9 & C0 is
    // 80.
    qsizetype n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Changes a-z and nothing else, independent of locale, so bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string upperAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// yyyy-MM-dd[THH:mm:ss] as written, before any check of the values.
struct SchemaDateText {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The length is fixed before any indexing, so each position below exists. A date alone has 10
// characters and a date with time 19; a fraction, an offset or a trailing Z makes the text too
// long and gives the empty optional.
std::optional<SchemaDateText> readSchemaDateText(std::string_view s, bool withTime)
{
    const std::size_t length = withTime ? 19 : 10;
    if (s.size() != length)
        return std::nullopt;
    for (std::size_t i = 0; i < length; ++i) {
        // Separators are chosen by position, and whatever is left must be a digit. Without a time
        // the loop ends at index 9, so the tests for T and the colons are not reached.
        const bool ok = i == 4 || i == 7 ? s[i] == '-' : i == 10 ? s[i] == 'T' : i == 13 || i == 16 ? s[i] == ':'
                                                                                                 : isAsciiDigit(s[i]);
        if (!ok)
            return std::nullopt;
    }
    // Needs no checks of its own because the loop above has proved these positions to be digits;
    // at most four are read, so the int cannot overflow.
    auto number = [s](std::size_t from, std::size_t count) {
        int v = 0;
        for (std::size_t i = from; i < from + count; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    SchemaDateText f{number(0, 4), number(5, 2), number(8, 2), 0, 0, 0};
    if (withTime) {
        f.hour = number(11, 2);
        f.minute = number(14, 2);
        f.second = number(17, 2);
    }
    return f;
}

// The shape test lets 2024-02-30 or 25:00:00 through; they fail here. A leap second, written as
// 60, is refused too.
bool realDateTime(const SchemaDateText &f)
{
    return CivilDate::isValid(f.year, f.month, f.day) && f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

// Treats the fields as UTC whatever zone they were written for. That is enough for comparing two
// local times with each other, but the result is not the real instant of a zoned time.
qint64 utcSecondsOf(const SchemaDateText &f)
{
    return CivilDate{f.year, f.month, f.day}.dayNumber() * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

// Null stands both for a value that is not text and for a name the database does not have; callers
// refuse the two alike.
const TimeZone *knownZone(const Json &name)
{
    if (!name.is_string())
        return nullptr;
    return TimeZoneDatabase::instance().find(json::fromStd(name.get_ref<const std::string &>()));
}


// _validateDate: the shape, then a real day (and time), read as UTC.
Instant schemaDate(const Json &value, bool withTime)
{
    std::optional<SchemaDateText> fields;
    // A value that is not a string leaves fields empty and falls into the same refusal as a
    // malformed one.
    if (value.is_string())
        fields = readSchemaDateText(value.get_ref<const std::string &>(), withTime);
    if (!fields || !realDateTime(*fields))
        refuseEvent("Invalid event date.");
    return Instant::fromSeconds(utcSecondsOf(*fields));
}

// _validateEndpoint.
Instant schemaEndpoint(const Json &value)
{
    // An endpoint states one moment twice, as local time with a zone and as a UTC instant. The
    // check converts the instant to the zone's local time and compares, rather than the other way
    // round, because an instant has exactly one local time while a local time may have two
    // instants or none.
    const Json &zoneName = memberOrNull(value, "timeZone");
    const Json &instantField = memberOrNull(value, "instant");
    if (!value.is_object() || !zoneName.is_string() || !instantField.is_string())
        refuseEvent("Invalid timed event endpoint.");
    schemaDate(memberOrNull(value, "localDateTime"), true);
    // The dereference relies on the schemaDate call above, which has already thrown if this text
    // is missing or malformed. Its return value is not needed, just the separate fields.
    const SchemaDateText local = *readSchemaDateText(memberOrNull(value, "localDateTime").get_ref<const std::string &>(), true);

    const std::string &text = instantField.get_ref<const std::string &>();
    const QString instantText = json::fromStd(text);
    const std::optional<iso8601::DateTimeParts> parts = iso8601::parse(instantText);
    // Our reader also takes surrounding blanks and a lower-case "t"; the wire's form does not.
    if (!parts || !parts->hasTime || text.empty() || text.back() != 'Z' || instantText.trimmed() != instantText ||
        instantText.contains(u't'))
        refuseEvent("Timed events require UTC instants.");
    const TimeZone *zone = knownZone(zoneName);
    if (!zone)
        refuseEvent("Unknown event time zone.");

    // In whole seconds: a six-digit year stays far inside the range, where microseconds would not.
    const qint64 seconds =
        parts->date.dayNumber() * 86400 + parts->hour * 3600 + parts->minute * 60 + parts->second;
    // Years -1 and 10000 stay allowed because an offset can carry an instant over New Year:
    // 10000-01-01T02:00:00Z at five hours behind UTC is 9999-12-31T21:00:00 local.
    const auto mismatch = [] { refuseEvent("UTC instant does not match the event local time."); };
    // Beyond these years no offset brings the instant to a four-digit local year.
    if (parts->date.year < -1 || parts->date.year > 10000)
        mismatch();
    // With an offset of 7200, 07:00:00Z gives the wall time 09:00:00. In an hour repeated by a
    // clock change both instants match the same local text and either is accepted; a local time
    // skipped by a clock change is matched by no instant and is refused.
    const qint64 wall = seconds + zone->offsetAtSeconds(seconds);
    // Floor division keeps the second of the day from 0 to 86399 before the epoch as well: a wall
    // value of -3600 gives day -1 and second 82800, which is 23:00. Plain division would give day
    // 0 and a negative second.
    const qint64 day = Instant::floorDiv(wall, 86400);
    const qint64 secondOfDay = wall - day * 86400;
    const CivilDate date = CivilDate::fromDayNumber(day);
    if (date.year != local.year || date.month != local.month || date.day != local.day ||
        secondOfDay != local.hour * 3600 + local.minute * 60 + local.second)
        mismatch();
    // The local text has no fraction, so the comparison ignored microseconds; they are added back
    // here and take part when the caller compares start with end.
    return Instant::fromMicros(Instant::fromSeconds(seconds).micros() + parts->microsecond);
}

// The name goes into the message alone, so one check serves each kind of identifier.
void schemaUuid(const Json &value, const QString &name)
{
    if (!value.is_string() || !isUuidV4Text(value.get_ref<const std::string &>()))
        refuseEvent(name + QStringLiteral(" must be a UUID v4."));
}

bool isWeekdayCode(const Json &value)
{
    if (!value.is_string())
        return false;
    const std::string &text = value.get_ref<const std::string &>();
    return std::any_of(std::begin(kRuleWeekdayCodes), std::end(kRuleWeekdayCodes),
                       [&](const char *c) { return text == c; });
}

// The recurrence map normalized in place, or a refusal.
void normalizeRecurrence(Json &rule, const Json &event, bool allDay)
{
    if (!rule.is_object())
        refuseEvent("Invalid recurrence rule.");
    // An empty optional differs from 1, so a missing specVersion is refused by the same comparison
    // as a wrong one.
    const std::optional<qint64> spec = schemaInt(memberOrNull(rule, "specVersion"));
    const Json &frequencyField = memberOrNull(rule, "frequency");
    const std::string frequency = frequencyField.is_string() ? frequencyField.get<std::string>() : std::string();
    const std::optional<qint64> interval = schemaInt(memberOrNull(rule, "interval"));
    const bool knownFrequency =
        frequency == "DAILY" || frequency == "WEEKLY" || frequency == "MONTHLY" || frequency == "YEARLY";
    if (spec != 1 || !knownFrequency || !interval || *interval < 1 || *interval > 999)
        refuseEvent("Invalid recurrence rule.");
    if (!isWeekdayCode(memberOrNull(rule, "weekStart")))
        refuseEvent("Invalid recurrence week start.");

    // The bound applies to both signs unless positive is set: byMonthDays takes -31 to 31,
    // byMonths 1 to 12. Zero is refused for each selector.
    struct Selector {
        const char *key;
        qint64 bound;
        bool positive;
    };
    static constexpr Selector selectors[] = {{"byMonthDays", 31, false},
                                             {"byMonths", 12, true},
                                             {"byWeekNumbers", 53, false},
                                             {"byYearDays", 366, false},
                                             {"bySetPositions", 366, false}};
    for (const Selector &selector : selectors) {
        const QString refusal = QStringLiteral("Invalid recurrence %1.").arg(QLatin1String(selector.key));
        // The key is looked up with contains first, as operator[] would insert a null. An unused
        // selector must still be present as an empty array; the combination test further down
        // depends on that.
        Json *list = rule.contains(selector.key) ? &rule[selector.key] : nullptr;
        if (!list || !list->is_array())
            refuseEvent(refusal);
        // The set both sorts and removes repeats, so equal rules end up with equal lists: [31, -1,
        // 31] becomes [-1, 31].
        std::set<qint64> values;
        for (const Json &entry : *list) {
            const std::optional<qint64> v = schemaInt(entry);
            if (!v || *v == 0 || *v > selector.bound || *v < -selector.bound || (selector.positive && *v < 0))
                refuseEvent(refusal);
            values.insert(*v);
        }
        Json sorted = Json::array();
        for (qint64 v : values)
            sorted.push_back(v);
        *list = std::move(sorted);
    }

    // An ordinal picks the nth such weekday in a period, which is accepted for months and years
    // but not for days and weeks.
    const bool ordinalsAllowed = frequency == "MONTHLY" || frequency == "YEARLY";
    Json *weekdays = rule.contains("byWeekdays") ? &rule["byWeekdays"] : nullptr;
    if (!weekdays || !weekdays->is_array())
        refuseEvent("Invalid recurrence weekday.");
    // One parsed entry with a pointer to its JSON, so the original map can be copied back whole
    // after sorting.
    struct Weekday {
        std::string code;
        // Zero can mark the absence because a written ordinal of 0 is refused.
        qint64 ordinal; // 0: none
        const Json *entry;
    };
    std::vector<Weekday> days;
    bool anyOrdinal = false;
    for (const Json &entry : *weekdays) {
        if (!entry.is_object() || !isWeekdayCode(memberOrNull(entry, "weekday")))
            refuseEvent("Invalid recurrence weekday.");
        const Json &ordinalField = memberOrNull(entry, "ordinal");
        qint64 ordinal = 0;
        if (!ordinalField.is_null()) {
            const std::optional<qint64> v = schemaInt(ordinalField);
            if (!v || *v == 0 || *v > 53 || *v < -53 || !ordinalsAllowed)
                refuseEvent("Invalid recurrence weekday.");
            ordinal = *v;
            anyOrdinal = true;
        }
        const std::string &code = memberOrNull(entry, "weekday").get_ref<const std::string &>();
        // Two entries are the same when code and ordinal both match; the first one is kept, with
        // any further members it has. An absent ordinal and a null one count as equal.
        const bool repeated = std::any_of(days.begin(), days.end(), [&](const Weekday &d) {
            return d.code == code && d.ordinal == ordinal;
        });
        if (!repeated)
            days.push_back({code, ordinal, &entry});
    }
    // Orders by the text of the code, not by position in the week, then by ordinal, so -1 comes
    // before 2 and an entry without ordinal lies between them.
    std::stable_sort(days.begin(), days.end(), [](const Weekday &a, const Weekday &b) {
        return a.code != b.code ? a.code < b.code : a.ordinal < b.ordinal;
    });
    // The entry pointers lead into the old weekday list, so the copies must be finished before
    // that list is replaced.
    Json sortedDays = Json::array();
    for (const Weekday &d : days)
        sortedDays.push_back(*d.entry);
    *weekdays = std::move(sortedDays);

    // Uses operator[] on a non-const map, which is fine because the steps above refused a rule
    // lacking one of these keys.
    const auto none = [&rule](const char *key) { return rule[key].empty(); };
    const bool yearly = frequency == "YEARLY";
    // Week numbers and year days need YEARLY, month days do not go with WEEKLY, and week numbers
    // exclude weekday ordinals. Set positions choose among the results of other selectors, so
    // bySetPositions [-1] alone is refused, while together with a weekday it passes.
    if ((!yearly && (!none("byWeekNumbers") || !none("byYearDays"))) ||
        (frequency == "WEEKLY" && !none("byMonthDays")) || (!none("byWeekNumbers") && anyOrdinal) ||
        (!none("bySetPositions") && none("byWeekdays") && none("byMonthDays") && none("byMonths") &&
         none("byWeekNumbers") && none("byYearDays")))
        refuseEvent("Invalid recurrence selector combination.");

    const Json &end = memberOrNull(rule, "end");
    const Json &type = memberOrNull(end, "type");
    if (!type.is_string())
        refuseEvent("Invalid recurrence end.");
    const std::string &endType = type.get_ref<const std::string &>();
    if (endType == "COUNT") {
        const std::optional<qint64> count = schemaInt(memberOrNull(end, "count"));
        if (!count || *count < 1 || *count > 100000)
            refuseEvent("Invalid recurrence count.");
    } else if (endType == "UNTIL") {
        // The end must have the event's own form: a plain date for an all-day event, a date with
        // time for a timed one. Both sides are local times read as if UTC, so this compares wall
        // clocks; an end equal to the start is allowed.
        const Instant until = schemaDate(memberOrNull(end, "untilLocal"), !allDay);
        const Instant start = allDay ? schemaDate(memberOrNull(event, "startDate"), false)
                                     : schemaDate(memberOrNull(memberOrNull(event, "start"), "localDateTime"), true);
        if (until < start)
            refuseEvent("Recurrence end is before start.");
    } else if (endType != "NEVER") {
        refuseEvent("Invalid recurrence end.");
    }
}

// The text a list is sorted by: the key's string, the empty text otherwise.
const std::string &sortTextOf(const Json &entry, const char *key)
{
    // Static so that the returned reference outlives the call.
    static const std::string empty;
    const Json &value = memberOrNull(entry, key);
    return value.is_string() ? value.get_ref<const std::string &>() : empty;
}

// The list must already be known to be an array, as get_ref throws on another type. Entries with
// equal text keep their order.
void sortByText(Json &list, const char *key)
{
    auto &items = list.get_ref<Json::array_t &>();
    std::stable_sort(items.begin(), items.end(), [key](const Json &a, const Json &b) {
        return account_json::textLess(sortTextOf(a, key), sortTextOf(b, key));
    });
}

// Step 7: a list of maps within its bound, ids UUID v4 and unique in upper case, then sorted.
void normalizeIdList(Json &event, const char *key, std::size_t bound, const char *idKey, const char *sortKey)
{
    const QString refusal = QStringLiteral("Invalid event %1.").arg(QLatin1String(key));
    Json *list = event.contains(key) ? &event[key] : nullptr;
    if (!list || !list->is_array() || list->size() > bound)
        refuseEvent(refusal);
    const QString idName = QLatin1String(idKey);
    // Compared in upper case, so two spellings of one UUID that differ in case are duplicates. The
    // identifiers in the event keep the case they came in.
    std::set<std::string> seen;
    for (const Json &entry : *list) {
        if (!entry.is_object())
            refuseEvent(refusal);
        const Json &id = memberOrNull(entry, idKey);
        schemaUuid(id, idName);
        if (!seen.insert(upperAscii(id.get<std::string>())).second)
            refuseEvent(QStringLiteral("Duplicate %1.").arg(idName));
    }
    // Sorted at the end, when each entry is known to be an object. An exception without a text
    // occurrenceKey sorts as empty text here and is refused later by normalizeExceptions.
    sortByText(*list, sortKey);
}

bool hasUnprintable(const std::string &s)
{
    // Code points below 32 and from 127 to 159 (C1 controls are C2 80..C2 9F in UTF-8).
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 32 || c == 127)
            return true;
        // Code points 80 to 9F are the two bytes C2 80 to C2 9F. C2 A0, the no-break space, is
        // above that range and passes.
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

bool matchesBucket(const std::string &s)
{
    // ^[a-z0-9][a-z0-9-]{1,61}[a-z0-9]$
    const auto plain = [](char c) { return (c >= 'a' && c <= 'z') || isAsciiDigit(c); };
    // The lengths 3 and 63 follow from the pattern: one character at each end and 1 to 61 between
    // them. The size test also has to precede front and back, which need a non-empty string.
    if (s.size() < 3 || s.size() > 63 || !plain(s.front()) || !plain(s.back()))
        return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return plain(c) || c == '-'; });
}

bool matchesObjectKey(const std::string &s)
{
    // ^(?:[A-Za-z0-9_-]+/)+[1-9][0-9]*/[0-9]{8}/[0-9a-f]{32}\.[a-z0-9][a-z0-9_-]{0,31}$
    const std::size_t dot = s.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string_view ext(s.data() + dot + 1, s.size() - dot - 1);
    const auto lowerPlain = [](char c) { return (c >= 'a' && c <= 'z') || isAsciiDigit(c); };
    if (ext.empty() || ext.size() > 32 || !lowerPlain(ext.front()) ||
        !std::all_of(ext.begin(), ext.end(), [&](char c) { return lowerPlain(c) || c == '_' || c == '-'; }))
        return false;
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    // Cuts the text before the dot at each slash. "a/b/12/20240131/<hash>.png" gives five parts:
    // a, b, 12, 20240131 and the hash. Two slashes in a row give an empty part, refused below.
    while (true) {
        const std::size_t slash = s.find('/', from);
        if (slash == std::string::npos || slash > dot) {
            parts.emplace_back(s.data() + from, dot - from);
            break;
        }
        parts.emplace_back(s.data() + from, slash - from);
        from = slash + 1;
    }
    // At least one folder, then the number, the date and the hash.
    if (parts.size() < 4)
        return false;
    // Counted from the end because the number of folders in front varies.
    const std::string_view hash = parts[parts.size() - 1], date = parts[parts.size() - 2],
                           number = parts[parts.size() - 3];
    const bool hashOk = hash.size() == 32 && std::all_of(hash.begin(), hash.end(), [](char c) {
                            return isAsciiDigit(c) || (c >= 'a' && c <= 'f');
                        });
    const bool dateOk = date.size() == 8 && std::all_of(date.begin(), date.end(), isAsciiDigit);
    const bool numberOk = !number.empty() && number.front() >= '1' && number.front() <= '9' &&
                          std::all_of(number.begin(), number.end(), isAsciiDigit);
    if (!hashOk || !dateOk || !numberOk)
        return false;
    // The last three parts are checked already, so this covers the folders: with five parts,
    // indexes 0 and 1.
    for (std::size_t i = 0; i + 3 < parts.size(); ++i)
        if (parts[i].empty() || !std::all_of(parts[i].begin(), parts[i].end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isAsciiDigit(c) || c == '_' || c == '-';
            }))
            return false;
    return true;
}

bool matchesMimeType(const std::string &s)
{
    // ^[a-z0-9][a-z0-9!#$&^_.+-]*/[a-z0-9][a-z0-9!#$&^_.+-]*$
    const std::size_t slash = s.find('/');
    if (slash == std::string::npos)
        return false;
    const auto part = [](std::string_view p) {
        const auto first = [](char c) { return (c >= 'a' && c <= 'z') || isAsciiDigit(c); };
        return !p.empty() && first(p.front()) && std::all_of(p.begin(), p.end(), [&](char c) {
            return first(c) || std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
        });
    };
    // Splits at the first slash; a second one falls into the right-hand part and is refused there,
    // as a slash is not among its characters.
    return part(std::string_view(s).substr(0, slash)) && part(std::string_view(s).substr(slash + 1));
}

bool matchesEtag(const std::string &s)
{
    // ^[0-9a-fA-F]{32}(?:-[1-9][0-9]*)?$
    if (s.size() < 32 || !std::all_of(s.begin(), s.begin() + 32, isHexDigit))
        return false;
    if (s.size() == 32)
        return true;
    // A suffix needs a dash and a first digit other than 0, hence at least 34 characters. The hash
    // followed by "-12" passes with 35, and "-0" is refused.
    return s.size() >= 34 && s[32] == '-' && s[33] >= '1' && s[33] <= '9' &&
           std::all_of(s.begin() + 34, s.end(), isAsciiDigit);
}

// https, a host, no user info, port, query or fragment, and the object's own path.
bool matchesCanonicalUrl(const std::string &text, const std::string &objectKey)
{
    const QUrl url(json::fromStd(text), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && url.port() == -1 && !url.hasQuery() && !url.hasFragment() &&
           url.path(QUrl::FullyEncoded) == QLatin1Char('/') + json::fromStd(objectKey) &&
           text.find('@') == std::string::npos;
}

std::string trimmedText(const std::string &s) { return json::fromStd(s).trimmed().toStdString(); }

void normalizeAttachment(Json &attachment)
{
    const auto invalid = [] { refuseEvent("Invalid event attachment."); };
    // Returns a reference into the attachment. The call to invalid throws, so the last line is
    // reached with a string in hand.
    const auto text = [&](const char *key) -> const std::string & {
        const Json &value = memberOrNull(attachment, key);
        if (!value.is_string())
            invalid();
        return value.get_ref<const std::string &>();
    };
    const auto integer = [&](const char *key, qint64 low, qint64 high) {
        const std::optional<qint64> v = schemaInt(memberOrNull(attachment, key));
        if (!v || *v < low || *v > high)
            invalid();
    };
    const std::string &name = text("displayName");
    // Trimming serves just to refuse a blank name. The length counts the name as written,
    // surrounding blanks included, and the name is not changed.
    if (json::fromStd(name).trimmed().isEmpty() || codePointCount(name) > 255 ||
        name.find_first_of("/\\") != std::string::npos || hasUnprintable(name))
        invalid();
    // The upper bound is 5 * 1024 * 1024 bytes, and an empty attachment is refused.
    integer("byteSize", 1, 5242880);
    integer("sortOrder", 0, 1000000);
    if (!matchesBucket(text("bucket")))
        invalid();
    const std::string &objectKey = text("objectKey");
    if (objectKey.size() > 900 || !matchesObjectKey(objectKey))
        invalid();
    const std::string &url = text("canonicalUrl");
    if (json::fromStd(url).size() > 1000 || !matchesCanonicalUrl(url, objectKey))
        invalid();
    const std::string &mime = text("mimeType");
    // The pattern sees the trimmed lower-case form, while the length limit applies to the text as
    // written: " Image/PNG" is measured with its blank and stored as image/png.
    const std::string mimeNormal = lowerAscii(trimmedText(mime));
    if (json::fromStd(mime).size() > 128 || !matchesMimeType(mimeNormal))
        invalid();
    if (text("storageProvider") != "ALIYUN_OSS")
        invalid();
    std::string etag = trimmedText(text("etag"));
    // An etag may arrive in double quotes; a quoted hash of 34 characters is left with the 32 that
    // matchesEtag expects.
    etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
    if (!matchesEtag(etag))
        invalid();
    const Json &inherited = memberOrNull(attachment, "inheritedFromAttachmentId");
    if (!inherited.is_null()) {
        schemaUuid(inherited, QStringLiteral("inheritedFromAttachmentId"));
        if (inherited == attachment["attachmentId"])
            refuseEvent("Inherited attachment must use a new binding identifier.");
    }
    // Written after the last check, with both keys known to exist, so no member is added and the
    // references taken above are no longer needed.
    attachment["mimeType"] = mimeNormal;
    attachment["etag"] = upperAscii(std::move(etag));
}

void normalizeExceptions(Json &event, const QString &eventId, bool allDay)
{
    // Needs normalizeIdList to have run: exceptions is then an array of objects.
    Json &exceptions = event["exceptions"];
    if (exceptions.empty())
        return;
    const Json &rule = memberOrNull(event, "recurrence");
    // An occurrence key must start with this event's identifier and a slash, which ties the
    // exception to its own series.
    const std::string prefix = eventId.toStdString() + '/';
    // What the rule test reads: the series without its lists.
    Json series = Json::object();
    for (auto it = event.begin(); it != event.end(); ++it)
        if (it.key() != "exceptions" && it.key() != "reminders" && it.key() != "attachments")
            series[it.key()] = it.value();
    // The identifier arrives as an argument and the event map need not hold it, so it is set here
    // for the occurrence test.
    series["eventId"] = eventId.toStdString();
    std::set<std::string> keys;
    for (const Json &exception : exceptions) {
        const auto invalid = [] { refuseEvent("Invalid recurrence exception."); };
        const Json &key = memberOrNull(exception, "occurrenceKey");
        // The order matters: the string test protects get_ref, and the insert comes last so that
        // it records well-formed keys and refuses the second exception for one occurrence. An
        // event without a rule cannot have exceptions at all.
        if (rule.is_null() || !key.is_string() || !key.get_ref<const std::string &>().starts_with(prefix) ||
            !keys.insert(key.get<std::string>()).second)
            invalid();
        const Json &type = memberOrNull(exception, "type");
        const Json &overrides = memberOrNull(exception, "overrides");
        if (type != "UPDATE" && type != "CANCEL")
            invalid();
        if (type == "CANCEL" && !overrides.is_null())
            invalid();
        if (!OccurrenceExpansion::containsScheduled(series, json::fromStd(key.get<std::string>())))
            refuseEvent("Exception occurrence is outside the recurrence rule.");
        // A CANCEL ends here, and so does an UPDATE that brings no overrides.
        if (overrides.is_null())
            continue;
        // Tests for presence, not value: an all-day series refuses overrides holding "start" even
        // when it is null. The fields of the matching form may be null and are then skipped below.
        const bool wrongShape = !overrides.is_object() ||
                                (allDay ? overrides.contains("start") || overrides.contains("end")
                                        : overrides.contains("startDate") || overrides.contains("endDateExclusive"));
        if (wrongShape)
            refuseEvent("Invalid exception time shape.");
        for (const char *point : {"start", "end"})
            if (const Json &value = memberOrNull(overrides, point); !value.is_null())
                schemaEndpoint(value);
        for (const char *date : {"startDate", "endDateExclusive"})
            if (const Json &value = memberOrNull(overrides, date); !value.is_null())
                schemaDate(value, false);
    }
}

// The event fields eventInput_ copies; members not named here are dropped. A new event field has
// to be added to this list to get through, and the list's size also sets how much room eventInput_
// reserves.
const char *const kEventInputKeys[] = {"calendarId", "title",    "notes",      "location",   "color",
                                       "allDay",     "start",    "end",        "startDate",  "endDateExclusive",
                                       "timeZone",   "recurrence", "exceptions", "reminders", "attachments"};

} // namespace

// Returns the normalized copy and leaves input as it was, so a refusal half-way leaves nothing
// half changed for the caller.
Json AccountCalendarSyncEngine::normalizeEvent_(const Json &input, const QString &eventId)
{
    Json event = input;
    requireUuid_(Json(eventId.toStdString()), QStringLiteral("eventId"));
    requireUuid_(memberOrNull(event, "calendarId"), QStringLiteral("calendarId"));

    struct Text {
        const char *key;
        qsizetype limit;
        bool nullable;
    };
    // Limits count code points, not bytes. The title must be text but may be empty; notes and
    // location may also be null or absent.
    for (const Text &t : {Text{"title", 200, false}, Text{"notes", 10000, true}, Text{"location", 500, true}}) {
        const Json &value = memberOrNull(event, t.key);
        const bool ok = value.is_string() ? codePointCount(value.get_ref<const std::string &>()) <= t.limit
                                          : t.nullable && value.is_null();
        if (!ok)
            refuseEvent(QStringLiteral("Invalid event %1.").arg(QLatin1String(t.key)));
    }

    if (const Json &color = memberOrNull(event, "color"); !color.is_null()) {
        // The size is tested before the characters are indexed. Lower-case digits are accepted and
        // stored in upper case, so #ab12cd becomes #AB12CD.
        const bool ok = color.is_string() && color.get_ref<const std::string &>().size() == 7 &&
                        color.get_ref<const std::string &>()[0] == '#' &&
                        std::all_of(color.get_ref<const std::string &>().begin() + 1,
                                    color.get_ref<const std::string &>().end(), isHexDigit);
        if (!ok)
            refuseEvent("Event color must be #RRGGBB.");
        event["color"] = upperAscii(color.get<std::string>());
    }

    const Json &allDayField = memberOrNull(event, "allDay");
    if (!allDayField.is_boolean())
        refuseEvent("Choose an all-day or timed event.");
    // Copied into a plain bool because the erase calls below can move the entries that allDayField
    // refers to.
    const bool allDay = allDayField.get<bool>();
    if (allDay) {
        const Instant start = schemaDate(memberOrNull(event, "startDate"), false);
        const Instant end = schemaDate(memberOrNull(event, "endDateExclusive"), false);
        const CivilDate startDate = CivilDate::fromDayNumber(Instant::floorDiv(start.seconds(), 86400));
        // The end date is exclusive: a one-day event on 2024-05-01 ends on 2024-05-02, and equal
        // dates are refused. An end of 2201-01-01 is still accepted, which makes 2200-12-31 the
        // last possible day.
        const Instant latest = Instant::fromSeconds(CivilDate{2201, 1, 1}.dayNumber() * 86400);
        if (!(end > start) || startDate.year < 1900 || end > latest)
            refuseEvent("Invalid all-day event range.");
        if (!knownZone(memberOrNull(event, "timeZone")))
            refuseEvent("Unknown event time zone.");
        // The fields of the other time form are removed, so a normalized event holds one form,
        // whatever the input carried besides.
        event.erase("start");
        event.erase("end");
    } else {
        const Instant start = schemaEndpoint(memberOrNull(event, "start"));
        const Instant end = schemaEndpoint(memberOrNull(event, "end"));
        // Unlike an all-day event, a timed one may end at the moment it starts. The zones are
        // compared as written, so two names for one zone count as different.
        if (end < start || event["start"]["timeZone"] != event["end"]["timeZone"])
            refuseEvent("Invalid timed event range.");
        event.erase("startDate");
        event.erase("endDateExclusive");
        event.erase("timeZone");
    }

    if (event.contains("recurrence") && !event["recurrence"].is_null()) {
        // Normalized as a separate copy, because the same call reads the event and changes the
        // rule.
        Json rule = event["recurrence"];
        normalizeRecurrence(rule, event, allDay);
        event["recurrence"] = std::move(rule);
    }

    // Refuses an absent list as well as a malformed one, so the code below can index these three
    // keys and find arrays of objects.
    normalizeIdList(event, "reminders", 20, "reminderId", "reminderId");
    normalizeIdList(event, "exceptions", 50, "exceptionId", "occurrenceKey");
    normalizeIdList(event, "attachments", 20, "attachmentId", "attachmentId");

    // Reminders must differ in their minutes as well as in their identifiers. 525600 minutes are
    // 365 days, and 0 is a reminder at the start.
    std::set<qint64> offsets;
    for (const Json &reminder : event["reminders"]) {
        const std::optional<qint64> minutes = schemaInt(memberOrNull(reminder, "minutesBefore"));
        if (!minutes || *minutes < 0 || *minutes > 525600 || !offsets.insert(*minutes).second)
            refuseEvent("Reminder offsets must be unique and within 0 to 525600 minutes.");
    }

    // Has to follow the recurrence step, so that occurrences are tested against the normalized
    // rule.
    normalizeExceptions(event, eventId, allDay);
    for (Json &attachment : event["attachments"])
        normalizeAttachment(attachment);
    return event;
}

// Lets the class reach the check, which is local to this source file; the next two methods do the
// same.
Instant AccountCalendarSyncEngine::validateEndpoint_(const Json &value) { return schemaEndpoint(value); }

Instant AccountCalendarSyncEngine::validateDate_(const Json &value, bool withTime)
{
    return schemaDate(value, withTime);
}

void AccountCalendarSyncEngine::requireUuid_(const Json &value, const QString &name) { schemaUuid(value, name); }

// Never refuses a field: a map that is not an object gives an empty object, absent fields stay
// absent and wrong types are copied as they are.
Json AccountCalendarSyncEngine::eventInput_(const Json &map)
{
    Json out = Json::object();
    if (!map.is_object())
        return out;
    // A map that grows copies its entries (their keys are const): room first.
    out.get_ref<Json::object_t &>().reserve(std::size(kEventInputKeys));
    for (const char *key : kEventInputKeys) {
        const Json *value = json::find(map, key);
        if (!value)
            continue;
        // A value under "exceptions" that is not an array takes the other branch unchanged;
        // normalizeEvent_ would refuse it.
        if (std::string_view(key) == "exceptions" && value->is_array()) {
            // Reduced as they are copied: each exception is copied once.
            Json reduced = Json::array();
            for (const Json &entry : *value)
                reduced.push_back(entry.is_object() ? CalendarEventCodec::exceptionInput(entry) : entry);
            out[key] = std::move(reduced);
        } else {
            out[key] = *value;
        }
    }
    struct List {
        const char *key, *sortKey;
    };
    for (const List list : {List{"exceptions", "occurrenceKey"}, List{"reminders", "reminderId"},
                            List{"attachments", "attachmentId"}}) {
        Json *entries = out.contains(list.key) ? &out[list.key] : nullptr;
        if (!entries || !entries->is_array())
            continue;
        // Sorts when each entry is an object with a text sort key; one entry without it leaves the
        // whole list in its given order. An empty list passes the test and stays empty.
        const bool sortable = std::all_of(entries->begin(), entries->end(), [&](const Json &entry) {
            return entry.is_object() && memberOrNull(entry, list.sortKey).is_string();
        });
        if (sortable)
            sortByText(*entries, list.sortKey);
    }
    return out;
}

// Unlike eventInput_, the result has all three keys in any case, with null for those the map
// lacks.
Json AccountCalendarSyncEngine::calendarInput_(const Json &map)
{
    Json out = Json::object();
    out.get_ref<Json::object_t &>().reserve(3);
    for (const char *key : {"name", "color", "sortOrder"})
        out[key] = memberOrNull(map, key);
    return out;
}
