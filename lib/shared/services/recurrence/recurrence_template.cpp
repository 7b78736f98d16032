/*
 * Turns a series input into concrete events. Template checks the input once and keeps its start,
 * duration and zone; times() then maps a scheduled wall clock to instants through resolve(), and
 * fields() and event() lay an exception's overrides over the series' own values. readExceptions
 * ties each exception to a scheduled start by way of parseKey. Template keeps a pointer to the
 * input, which must outlive it.
 */
#include "shared/services/recurrence/recurrence_template.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"
#include "shared/utils/tz_database.h"

namespace recurrence_series {

using wall_clock::kSecondsPerDay;

namespace {

[[noreturn]] void wrongTemplateType(const char *member)
{
    throw TypeError(QStringLiteral("Invalid recurrence input: %1").arg(QLatin1String(member)));
}

const std::string &requireTemplateText(const Json &map, const char *key)
{
    const Json *v = present(map, key);
    if (!v || !v->is_string())
        wrongTemplateType(key);
    return v->get_ref<const std::string &>();
}

} // namespace

[[noreturn]] void fail(const char *message) { throw FormatError(QString::fromLatin1(message)); }

// Treats an explicit null like a missing member. Code that must tell the two apart, such as the
// overrides for notes and color, calls json::find instead.
const Json *present(const Json &map, const char *key)
{
    const Json *v = json::find(map, key);
    return v && !v->is_null() ? v : nullptr;
}

// Finds the instant at which the zone's clocks show c, by trying the offsets in force around c and
// reading each result back. When clocks skip c, the result lies after the gap and shift tells by
// how much. Going from +1 h to +2 h at 02:00, 02:30 is tried as 01:30 UTC, which reads 03:30, so
// shift is 3600.
Resolved resolve(WallSeconds c, const TimeZone &zone, OffsetCache *cache)
{
    if (zone.isUtc())
        return {c, 0};
    if (cache) {
        // When one offset holds from two days before to two days after c (read as
        // UTC), it is the only one found below, and it reads c exactly.
        auto within = [c](const TimeZone::OffsetSpan &s) {
            return s.from <= c - 2 * kSecondsPerDay && c + 2 * kSecondsPerDay < s.to;
        };
        // The test looks at the span's bounds and not at the zone, so one cache must serve a
        // single zone.
        if (!cache->span || !within(*cache->span))
            cache->span = zone.offsetSpanAtSeconds(c);
        if (cache->span && within(*cache->span))
            return {c - cache->span->offset, 0};
    }
    // Five probes, one per day, give at most five distinct offsets, so the array cannot overflow.
    qint32 offsets[5];
    int count = 0;
    for (int d = -2; d <= 2; ++d) {
        const qint32 o = zone.offsetAtSeconds(c + d * kSecondsPerDay);
        if (std::find(offsets, offsets + count, o) == offsets + count)
            offsets[count++] = o;
    }
    std::optional<qint64> exact, later;
    qint64 overshoot = 0;
    for (int k = 0; k < count; ++k) {
        const qint64 candidate = c - offsets[k];
        const qint64 seen = candidate + zone.offsetAtSeconds(candidate);
        if (seen == c) {
            // When clocks go back, two instants can show c; the earlier one is taken.
            if (!exact || candidate < *exact)
                exact = candidate;
        } else if (seen > c && (!later || seen - c < overshoot)) {
            // Among the candidates that read later than c, the one with the smallest jump wins.
            later = candidate;
            overshoot = seen - c;
        }
    }
    if (exact)
        return {*exact, 0};
    if (later)
        return {*later, overshoot};
    fail("Unresolvable local time");
}

Template::Template(const Json &input) : input_(&input)
{
    if (!input.is_object())
        throw TypeError(QStringLiteral("Invalid recurrence input"));
    const Json *allDay = json::find(input, "allDay");
    // Anything but a boolean true counts as a timed event.
    allDay_ = allDay && allDay->is_boolean() && allDay->get<bool>();
    id_ = json::fromStd(requireTemplateText(input, "eventId"));
    upperId_ = id_.toUpper();
    if (allDay_) {
        zoneId_ = json::fromStd(requireTemplateText(input, "timeZone"));
    } else {
        const Json *start = present(input, "start");
        if (!start || !start->is_object())
            wrongTemplateType("start");
        zoneId_ = json::fromStd(requireTemplateText(*start, "timeZone"));
    }
    zone_ = &TimeZoneDatabase::instance().require(zoneId_);
    // The tail of each occurrence key, such as "/ALLDAY" or "/Europe/Paris"; parseKey compares
    // against it.
    zoneSuffix_ = QLatin1Char('/') + (allDay_ ? QStringLiteral("ALLDAY") : zoneId_);

    WallSeconds end = 0;
    if (allDay_) {
        start_ = wall_clock::parseCivil(requireTemplateText(input, "startDate"));
        end = wall_clock::parseCivil(requireTemplateText(input, "endDateExclusive"));
    } else {
        const Json *endMap = present(input, "end");
        if (!endMap || !endMap->is_object())
            wrongTemplateType("end");
        // endpoint() compares with zoneId_ and reads through zone_, so both must be set before
        // these calls.
        std::tie(startInstant_, start_) = endpoint(*present(input, "start"));
        std::tie(endInstant_, end) = endpoint(*endMap);
    }
    // Measured on the wall clock, not in elapsed time: 09:00 to 17:00 is 28800 seconds even on a
    // day when clocks change.
    duration_ = end - start_;
    if (duration_ < 0 || (duration_ == 0 && allDay_))
        fail("Invalid recurrence duration");
    // Equal wall clocks with different instants occur when clocks go back, for example from the
    // first 02:30 to the second. A zero duration could not express that length for other
    // occurrences.
    if (duration_ == 0 && startInstant_ != endInstant_)
        fail("Invalid recurrence point");
}

const Json &Template::ruleMap() const
{
    static const Json none;
    const Json *rule = json::find(*input_, "recurrence");
    return rule ? *rule : none;
}

// Reads the wall clock out of a key such as "ABC/20240510T090000/Europe/Paris". Only the first two
// slashes separate parts, so the zone may hold more of them. The digits are regrouped into civil
// notation for parseCivil.
WallSeconds Template::parseKey(const QString &text) const
{
    const qsizetype first = text.indexOf(u'/');
    const qsizetype second = first < 0 ? -1 : text.indexOf(u'/', first + 1);
    auto bad = [] { return FormatError(QStringLiteral("Invalid occurrence key")); };
    if (second < 0 || QStringView(text).left(first) != upperId_ ||
        QStringView(text).mid(second) != QStringView(zoneSuffix_))
        throw bad();
    const QStringView middle = QStringView(text).mid(first + 1, second - first - 1);
    if (middle.size() != (allDay_ ? 8 : 15))
        throw bad();
    QString rebuilt;
    rebuilt.reserve(19);
    rebuilt.append(middle.left(4)).append(u'-').append(middle.mid(4, 2)).append(u'-').append(middle.mid(6, 2));
    if (!allDay_)
        rebuilt.append(u'T').append(middle.mid(9, 2)).append(u':').append(middle.mid(11, 2)).append(u':').append(
            middle.mid(13, 2));
    WallSeconds t = 0;
    try {
        t = wall_clock::parseCivil(rebuilt, !allDay_);
    } catch (const FormatError &) {
        throw bad();
    }
    // Writing the key anew and comparing catches what the slicing skips, such as a character other
    // than T between date and time.
    if (key(t) != text)
        throw bad();
    return t;
}

std::pair<Instant, WallSeconds> Template::endpoint(const Json &map) const
{
    if (!map.is_object())
        wrongTemplateType("endpoint");
    const Json *zone = json::find(map, "timeZone");
    if (!zone || !zone->is_string() || json::fromStd(zone->get_ref<const std::string &>()) != zoneId_)
        fail("Endpoint timezone mismatch");
    const WallSeconds local = wall_clock::parseCivil(requireTemplateText(map, "localDateTime"), true);
    const auto instant = iso8601::parseInstant(json::fromStd(requireTemplateText(map, "instant")));
    if (!instant)
        fail("Invalid date format");
    // Instant and local text must describe the same moment. When clocks go back, either of the two
    // instants passes, so the instant decides which one is meant.
    if (naive(*instant, *zone_) != local)
        fail("Endpoint instant mismatch");
    return {*instant, local};
}

Template::Times Template::times(WallSeconds t, const Json *overrides, OffsetCache *cache) const
{
    Times out;
    auto override = [&](const char *key) { return overrides ? present(*overrides, key) : nullptr; };
    if (allDay_) {
        const Json *s = override("startDate");
        const Json *e = override("endDateExclusive");
        if (s && !s->is_string())
            wrongTemplateType("startDate");
        if (e && !e->is_string())
            wrongTemplateType("endDateExclusive");
        const WallSeconds from = s ? wall_clock::parseCivil(s->get_ref<const std::string &>()) : t;
        const WallSeconds to = e ? wall_clock::parseCivil(e->get_ref<const std::string &>())
                                 : wall_clock::parseCivil(wall_clock::civil(t + duration_));
        // An all-day occurrence covers at least one day, as its end is exclusive.
        if (!(from < to))
            fail("Invalid all-day exception");
        if (override("start") || override("end"))
            fail("Exception time type mismatch");
        out.start = wall_clock::civil(from);
        out.end = wall_clock::civil(to);
        return out;
    }
    // The series start keeps its stored instants: resolve() would choose the earlier of two
    // matching instants, while the input may name the later.
    if (t == start_) {
        out.startInstant = startInstant_;
        out.endInstant = endInstant_;
    } else {
        const Resolved s = resolve(t, *zone_, cache);
        out.startInstant = Instant::fromSeconds(s.seconds);
        // The end moves by the same gap as the start. If 02:30 is skipped and reads 03:30, a
        // one-hour event ends at 04:30; without the shift it would end at 03:30 with no length.
        out.endInstant = Instant::fromSeconds(resolve(t + duration_ + s.shift, *zone_, cache).seconds);
    }
    if (const Json *s = override("start"))
        out.startInstant = endpoint(*s).first;
    if (const Json *e = override("end"))
        out.endInstant = endpoint(*e).first;
    // Start and end can be overridden one without the other, so their order is checked only once
    // both are final. Equal instants pass, unlike for all-day events.
    if (out.endInstant < out.startInstant)
        fail("Invalid timed exception");
    if (override("startDate") || override("endDateExclusive"))
        fail("Exception time type mismatch");
    return out;
}

CalendarEvent::Fields Template::fields(Times times, const Json *overrides) const
{
    // Must come before start and end are moved out below, since for timed events times() fills
    // only the instants.
    writeTexts(times);
    CalendarEvent::Fields f = seriesEvent().fields();
    f.start = std::move(times.start);
    f.end = std::move(times.end);
    if (!overrides)
        return f;
    // A missing member keeps the series' text, null clears it and a string replaces it.
    auto text = [&](const char *key, QString &field) {
        const Json *v = json::find(*overrides, key);
        if (!v)
            return;
        if (v->is_null())
            field.clear();
        else if (v->is_string())
            field = json::fromStd(v->get_ref<const std::string &>());
        else
            wrongTemplateType(key);
    };
    // Read through present(), so a null title keeps the series' title instead of clearing it.
    if (const Json *title = present(*overrides, "title")) {
        if (!title->is_string())
            wrongTemplateType("title");
        f.title = json::fromStd(title->get_ref<const std::string &>());
    }
    text("notes", f.notes);
    text("location", f.location);
    // Null removes the color and text must parse, while a value of another kind leaves the series'
    // color in place.
    if (const Json *color = json::find(*overrides, "color")) {
        if (color->is_null()) {
            f.color.reset();
        } else if (color->is_string()) {
            const auto value = CalendarEventCodec::parseColorText(json::fromStd(color->get_ref<const std::string &>()));
            if (!value)
                fail("Invalid color");
            f.color = value;
        }
    }
    return f;
}

CalendarEvent Template::event(WallSeconds t, const Json *overrides, const QString &key) const
{
    CalendarEvent::Fields f = fields(times(t, overrides), overrides);
    f.occurrenceKey = key;
    return CalendarEvent(std::move(f));
}

const Json *overridesOf(const Json &exception)
{
    const Json *o = json::find(exception, "overrides");
    if (!o || o->is_null())
        return nullptr;
    if (!o->is_object())
        wrongTemplateType("overrides");
    return o;
}

ExceptionType typeOf(const Json &exception)
{
    const Json *type = json::find(exception, "type");
    if (!type || !type->is_string())
        return ExceptionType::other;
    const std::string &t = type->get_ref<const std::string &>();
    return t == "CANCEL" ? ExceptionType::cancel : t == "UPDATE" ? ExceptionType::update : ExceptionType::other;
}

QString keyOf(const Json &exception)
{
    if (!exception.is_object())
        wrongTemplateType("exceptions");
    return json::fromStd(requireTemplateText(exception, "occurrenceKey"));
}

const Json &exceptionList(const Json &input)
{
    // Static, so the reference returned for a missing list stays valid after the call.
    static const Json empty = Json::array();
    const Json *list = present(input, "exceptions");
    if (!list)
        return empty;
    if (!list->is_array())
        wrongTemplateType("exceptions");
    return *list;
}

// Maps each key to its exception, refusing duplicates, unknown types and keys the rule does not
// schedule. The pointers lead into the template's input and hold only while that input is
// unchanged. strict alters only the message for an unscheduled key.
QHash<QString, const Json *> readExceptions(const Template &tpl, RecurrenceRule &rule, bool strict)
{
    QHash<QString, const Json *> out;
    for (const Json &e : exceptionList(tpl.input())) {
        const QString key = keyOf(e);
        if (out.contains(key) || typeOf(e) == ExceptionType::other)
            fail("Invalid recurrence exception");
        if (!rule.contains(tpl.parseKey(key)))
            fail(strict ? "Inactive recurrence exception" : "Invalid recurrence exception");
        out.insert(key, &e);
    }
    return out;
}

void requireStartScheduled(RecurrenceRule &rule, WallSeconds start, std::vector<WallSeconds> &buffer)
{
    // Period 0 is the one the series starts in, and candidates() replaces the buffer's contents in
    // ascending order, which the binary search needs.
    rule.candidates(0, buffer);
    if (!std::binary_search(buffer.begin(), buffer.end(), start))
        fail("DTSTART does not match recurrence");
}

} // namespace recurrence_series
