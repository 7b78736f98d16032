/*
 * Expands a recurring series, given as a JSON map, into the occurrences that overlap a window, and
 * answers questions about single occurrences. Template reads and checks the map, a RecurrenceRule
 * yields candidate slots period by period in the series' wall clock, and resolve turns slots into
 * instants. A slot's key ties it to its exception, which cancels it or changes its fields.
 * Prepared keeps a series that was read once for many windows, together with the error if reading
 * failed; the static functions read the map on each call. Template and the exception tables point
 * into the JSON, so the map must outlive them.
 */
#include "shared/services/statistics_recurrence_service.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/utils/decimal_digits.h"
#include "shared/utils/errors.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/text_batch.h"
#include "shared/utils/tz_database.h"

#include <QHash>
#include <algorithm>

namespace {

using wall_clock::kSecondsPerDay;

// Raised for values of the right type that break a rule of the format; wrongType covers members
// that are missing or hold another JSON type.
[[noreturn]] void fail(const char *message) { throw FormatError(QString::fromLatin1(message)); }

[[noreturn]] void wrongType(const char *member)
{
    throw TypeError(QStringLiteral("Invalid recurrence input: %1").arg(QLatin1String(member)));
}

const Json *present(const Json &map, const char *key)
{
    // A member set to JSON null counts as missing here. Callers that must tell the two apart, such
    // as the notes and location overrides, use json::find instead.
    const Json *v = json::find(map, key);
    return v && !v->is_null() ? v : nullptr;
}

const std::string &requireText(const Json &map, const char *key)
{
    // The reference points into the map, so it lives no longer than the map does.
    const Json *v = present(map, key);
    if (!v || !v->is_string())
        wrongType(key);
    return v->get_ref<const std::string &>();
}

// The wall clock of an instant in the zone, to the second.
WallSeconds naive(Instant instant, const TimeZone &zone)
{
    const qint64 seconds = instant.seconds();
    // A wall clock is kept as if its reading were UTC: 08:30 UTC with an offset of 3600 seconds
    // becomes the number that stands for 09:30.
    return seconds + zone.offsetAtSeconds(seconds);
}

struct Resolved {
    qint64 seconds = 0; // the instant, in seconds since the epoch
    qint64 shift = 0;   // how far a time in a gap moved forward
};

// The last stretch of one offset that a scan met, so the occurrences after it in
// the same stretch resolve without looking the zone up.
struct OffsetCache {
    std::optional<TimeZone::OffsetSpan> span;
};

// The instant of a wall clock in the zone: of the offsets in force two days around
// it, the earliest exact reading wins; failing that, the nearest later one (the
// gap of a spring-forward change).
Resolved resolve(WallSeconds c, const TimeZone &zone, OffsetCache *cache = nullptr)
{
    // UTC has no offset changes, so the reading is the instant.
    if (zone.isUtc())
        return {c, 0};
    if (cache) {
        // When one offset holds from two days before to two days after c (read as
        // UTC), it is the only one found below, and it reads c exactly.
        auto within = [c](const TimeZone::OffsetSpan &s) {
            // The margins match the probes from -2 to +2 days below. Near an offset change the
            // test fails and the full search runs, because a time there may have two readings or
            // none.
            return s.from <= c - 2 * kSecondsPerDay && c + 2 * kSecondsPerDay < s.to;
        };
        // Looked up again only when the kept span does not cover c with its margins; the new span
        // may fail the same test, which is why it is checked once more.
        if (!cache->span || !within(*cache->span))
            cache->span = zone.offsetSpanAtSeconds(c);
        if (cache->span && within(*cache->span))
            return {c - cache->span->offset, 0};
    }
    // Five probes give at most five different offsets, so the array cannot overflow.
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
        // In a repeated hour two candidates read back as c. With the clock going from +2 h to +1 h
        // at 01:00 UTC, 02:30 matches both 00:30 UTC and 01:30 UTC, and the smaller one is kept.
        if (seen == c) {
            if (!exact || candidate < *exact)
                exact = candidate;
        } else if (seen > c && (!later || seen - c < overshoot)) {
            // In a gap no candidate reads back as c. With the clock going from +1 h to +2 h at
            // 01:00 UTC, 02:30 gives 01:30 UTC, which reads 03:30 and overshoots by 3600, and
            // 00:30 UTC, which reads 01:30 and is ignored. The result is 01:30 UTC with a shift of
            // 3600.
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

// The date of a day number, worked out from the day asked for before it: the
// starts, ends and keys of one scan mostly move a few days forward at a time.
class DayCache {
public:
    // The reference is to the cached date, so the next call changes what it shows.
    const CivilDate &dateOf(qint64 day)
    {
        const qint64 step = day - day_;
        if (known_ && step == 0)
            return date_;
        // No month is shorter than 28 days, so such a step crosses at most one month end. From 30
        // January, a step of 5 gives day 35, and 35 - 31 is 4 February. Backward or longer steps
        // are computed afresh.
        if (known_ && step > 0 && step <= 28) {
            const int length = CivilDate::daysInMonth(date_.year, date_.month);
            date_.day += int(step);
            if (date_.day > length) {
                date_.day -= length; // at most 28: within any month
                if (++date_.month > 12) {
                    date_.month = 1;
                    ++date_.year;
                }
            }
        } else {
            date_ = CivilDate::fromDayNumber(day);
        }
        day_ = day;
        known_ = true;
        return date_;
    }

private:
    bool known_ = false;
    qint64 day_ = 0;
    CivilDate date_;
};

// iso8601::formatUtc into b[0..24), the date worked out from the day before.
// False (nothing written) for years outside 0..9999.
bool writeUtc(Instant instant, DayCache &dates, char16_t *b)
{
    const qint64 us = instant.micros();
    // Floor division keeps the time of day non-negative before the epoch: -1 microsecond is day -1
    // with 86399999999 microseconds left, not day 0 with a negative rest.
    const qint64 days = Instant::floorDiv(us, kSecondsPerDay * 1000000);
    return iso8601::writeUtc(b, dates.dateOf(days), us - days * kSecondsPerDay * 1000000);
}

QString utcText(Instant instant, DayCache &dates)
{
    QString out(iso8601::kUtcTextLength, Qt::Uninitialized);
    // The string is allocated uninitialized at full length, so it may be returned only when
    // writeUtc has filled it; otherwise the general formatter builds the text.
    if (!writeUtc(instant, dates, reinterpret_cast<char16_t *>(out.data())))
        return iso8601::formatUtc(instant);
    return out;
}

void stageUtc(Instant instant, DayCache &dates, TextBatch &texts)
{
    if (!writeUtc(instant, dates, texts.add(iso8601::kUtcTextLength))) {
        // The slot reserved by the failed write has to go before the other text is added, or the
        // batch would hold one text too many and shift those after it.
        texts.truncate(texts.size() - 1);
        texts.add(iso8601::formatUtc(instant));
    }
}

// The series' identity, zone, first start and length, read from its input map.
class Template {
public:
    // Checks the series once so the other methods can rely on it. It keeps a pointer to the input,
    // not a copy.
    explicit Template(const Json &input) : input_(&input)
    {
        if (!input.is_object())
            throw TypeError(QStringLiteral("Invalid recurrence input"));
        const Json *allDay = json::find(input, "allDay");
        // Anything but a boolean true, a missing member included, makes the series timed.
        allDay_ = allDay && allDay->is_boolean() && allDay->get<bool>();
        id_ = json::fromStd(requireText(input, "eventId"));
        upperId_ = id_.toUpper();
        if (allDay_) {
            zoneId_ = json::fromStd(requireText(input, "timeZone"));
        } else {
            const Json *start = present(input, "start");
            if (!start || !start->is_object())
                wrongType("start");
            // A timed series takes its zone from its start; endpoint then requires the same zone
            // name of the end and of overridden times.
            zoneId_ = json::fromStd(requireText(*start, "timeZone"));
        }
        zone_ = &TimeZoneDatabase::instance().require(zoneId_);
        // This is the tail of the occurrence keys. With upperId_ it has to be set before a key is
        // written or parsed.
        zoneSuffix_ = QLatin1Char('/') + (allDay_ ? QStringLiteral("ALLDAY") : zoneId_);

        WallSeconds end = 0;
        if (allDay_) {
            start_ = wall_clock::parseCivil(requireText(input, "startDate"));
            end = wall_clock::parseCivil(requireText(input, "endDateExclusive"));
        } else {
            const Json *endMap = present(input, "end");
            if (!endMap || !endMap->is_object())
                wrongType("end");
            // endpoint compares against zoneId_ and zone_, so both must be set by now.
            std::tie(startInstant_, start_) = endpoint(*present(input, "start"));
            std::tie(endInstant_, end) = endpoint(*endMap);
        }
        // The length is a difference of wall clocks, so 09:00 to 10:30 is 5400 whatever the offset
        // does in between. A timed event may have length zero, an all-day one may not.
        duration_ = end - start_;
        if (duration_ < 0 || (duration_ == 0 && allDay_))
            fail("Invalid recurrence duration");
        // Equal wall clocks can still be different instants, such as both readings of 02:30 in a
        // repeated hour. Such an event has no usable wall-clock length, so it is refused.
        if (duration_ == 0 && startInstant_ != endInstant_)
            fail("Invalid recurrence point");
    }

    bool allDay() const { return allDay_; }
    const QString &id() const { return id_; }
    const TimeZone &zone() const { return *zone_; }
    WallSeconds start() const { return start_; }
    qint64 duration() const { return duration_; }
    const Json &input() const { return *input_; }

    // The rule of the series (TypeError when it has none).
    const Json &ruleMap() const
    {
        // Static, because the function returns a reference that must stay valid when the member is
        // missing.
        static const Json none;
        const Json *rule = json::find(*input_, "recurrence");
        return rule ? *rule : none;
    }

    QString key(WallSeconds t) const
    {
        // For id "ab1", a slot at 09:30 on 5 March 2030 in Europe/Paris has the key
        // AB1/20300305T093000/Europe/Paris; an all-day slot has AB1/20300305/ALLDAY. The time is
        // the scheduled wall clock, not the overridden one, so an occurrence keeps its key when it
        // is moved.
        const CivilDate &date = keyDays_.dateOf(wall_clock::dayOf(t));
        if (!writable(date))
            return slowKey(t);
        QString out(keyLength(), Qt::Uninitialized);
        writeKey(date, t, reinterpret_cast<char16_t *>(out.data()));
        return out;
    }

    // The key of slot t as the next text of `texts`.
    void stageKey(WallSeconds t, TextBatch &texts) const
    {
        const CivilDate &date = keyDays_.dateOf(wall_clock::dayOf(t));
        if (writable(date))
            writeKey(date, t, texts.add(keyLength()));
        else
            texts.add(slowKey(t));
    }

    // The inverse of key: returns the slot, or throws FormatError for text that key would not
    // produce for this series. It does not ask whether the rule schedules the slot; callers test
    // that with rule.contains.
    WallSeconds parseKey(const QString &text) const
    {
        // Only the first two slashes separate parts, because a zone name may contain slashes of
        // its own.
        const qsizetype first = text.indexOf(u'/');
        const qsizetype second = first < 0 ? -1 : text.indexOf(u'/', first + 1);
        auto bad = [] { return FormatError(QStringLiteral("Invalid occurrence key")); };
        if (second < 0 || QStringView(text).left(first) != upperId_ ||
            QStringView(text).mid(second) != QStringView(zoneSuffix_))
            throw bad();
        const QStringView middle = QStringView(text).mid(first + 1, second - first - 1);
        // Eight digits for a date, or fifteen characters for a date, a T and a time. The fixed
        // sizes make the positions used below valid.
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
        // Writing the key again catches what the parts did not show, such as another character in
        // place of the T, which the rebuilding above skips.
        if (key(t) != text)
            throw bad();
        return t;
    }

    // (instant, wall clock) of an endpoint map, checked against the series' zone.
    std::pair<Instant, WallSeconds> endpoint(const Json &map) const
    {
        if (!map.is_object())
            wrongType("endpoint");
        const Json *zone = json::find(map, "timeZone");
        if (!zone || !zone->is_string() || json::fromStd(zone->get_ref<const std::string &>()) != zoneId_)
            fail("Endpoint timezone mismatch");
        // The map states the same moment twice and both must agree: a localDateTime of 09:30 in a
        // zone one hour ahead needs an instant of 08:30 UTC. The comparison is to the second.
        const WallSeconds local = wall_clock::parseCivil(requireText(map, "localDateTime"), true);
        const auto instant = iso8601::parseInstant(json::fromStd(requireText(map, "instant")));
        if (!instant)
            fail("Invalid date format");
        if (naive(*instant, *zone_) != local)
            fail("Endpoint instant mismatch");
        return {*instant, local};
    }

    // The series event as the codec reads it, built once.
    const CalendarEvent &seriesEvent() const
    {
        // Built on first need, so an input that the codec rejects fails here and not in the
        // constructor.
        if (!series_)
            series_.emplace(CalendarEventCodec::fromInput(*input_));
        return *series_;
    }

    struct Times {
        QString start, end;               // all-day: set by times(); timed: by writeTexts()
        Instant startInstant, endInstant; // timed occurrences only
    };

    // The UTC texts of a timed occurrence: written only for occurrences that are kept.
    void writeTexts(Times &t) const
    {
        // A null start marks texts that are not written yet, which makes a second call harmless;
        // all-day texts come from times().
        if (allDay_ || !t.start.isNull())
            return;
        t.start = utcText(t.startInstant, utcDays_);
        t.end = utcText(t.endInstant, utcDays_);
    }

    // The start and end texts as the next two texts of `texts`.
    void stageTexts(const Times &t, TextBatch &texts) const
    {
        // Both branches add exactly two texts, which the scan counts on when it hands the batch
        // out in threes.
        if (allDay_ || !t.start.isNull()) {
            texts.add(t.start);
            texts.add(t.end);
            return;
        }
        stageUtc(t.startInstant, utcDays_, texts);
        stageUtc(t.endInstant, utcDays_, texts);
    }

    // Start and end of the occurrence of slot t, overrides applied.
    Times times(WallSeconds t, const Json *overrides, OffsetCache *cache = nullptr) const
    {
        // Override members set to JSON null count as absent, so the scheduled time applies. Start
        // and end are overridden independently: moving one leaves the other at its scheduled
        // place.
        Times out;
        auto override = [&](const char *key) { return overrides ? present(*overrides, key) : nullptr; };
        if (allDay_) {
            const Json *s = override("startDate");
            const Json *e = override("endDateExclusive");
            if (s && !s->is_string())
                wrongType("startDate");
            if (e && !e->is_string())
                wrongType("endDateExclusive");
            const WallSeconds from = s ? wall_clock::parseCivil(s->get_ref<const std::string &>()) : t;
            // The default end follows the slot, not an overridden start. For a one-day event on 10
            // March the end is 11 March, so a startDate of 11 March alone leaves from equal to to
            // and fails.
            const WallSeconds to = e ? wall_clock::parseCivil(e->get_ref<const std::string &>())
                                     : wall_clock::parseCivil(wall_clock::civil(t + duration_));
            if (!(from < to))
                fail("Invalid all-day exception");
            if (override("start") || override("end"))
                fail("Exception time type mismatch");
            out.start = wall_clock::civil(from);
            out.end = wall_clock::civil(to);
            return out;
        }
        // The first occurrence keeps the instants it was given. Resolving its wall clock again
        // would lose fractions of a second, and would pick the earlier reading in a repeated hour
        // even if the series names the later one.
        if (t == start_) {
            out.startInstant = startInstant_;
            out.endInstant = endInstant_;
        } else {
            const Resolved s = resolve(t, *zone_, cache);
            out.startInstant = Instant::fromSeconds(s.seconds);
            // A start pushed out of a gap takes its end along. With 02:00 to 03:00 skipped, an
            // event from 02:30 to 03:30 starts at 03:30; the shift of 3600 makes it end at 04:30,
            // where without it the end would fall on the start.
            out.endInstant = Instant::fromSeconds(resolve(t + duration_ + s.shift, *zone_, cache).seconds);
        }
        // An overridden time is resolved by its own instant, which endpoint checks against the
        // wall clock and the series' zone.
        if (const Json *s = override("start"))
            out.startInstant = endpoint(*s).first;
        if (const Json *e = override("end"))
            out.endInstant = endpoint(*e).first;
        if (out.endInstant < out.startInstant)
            fail("Invalid timed exception");
        // Date members belong to all-day series and start/end maps to timed ones; the wrong kind
        // is an error, not ignored.
        if (override("startDate") || override("endDateExclusive"))
            fail("Exception time type mismatch");
        return out;
    }

    // The occurrence event of slot t with its times and overrides (no key).
    CalendarEvent::Fields fields(Times times, const Json *overrides) const
    {
        // times is this function's own copy, so the caller's texts stay unwritten.
        writeTexts(times);
        // Starts from the series' fields, so whatever the overrides do not name is inherited.
        CalendarEvent::Fields f = seriesEvent().fields();
        f.start = std::move(times.start);
        f.end = std::move(times.end);
        if (!overrides)
            return f;
        // Three cases: a missing member keeps the series' text, null clears it, and a string
        // replaces it.
        auto text = [&](const char *key, QString &field) {
            const Json *v = json::find(*overrides, key);
            if (!v)
                return;
            if (v->is_null())
                field.clear();
            else if (v->is_string())
                field = json::fromStd(v->get_ref<const std::string &>());
            else
                wrongType(key);
        };
        // A null title keeps the series' title, unlike the notes and the location, which null
        // clears.
        if (const Json *title = present(*overrides, "title")) {
            if (!title->is_string())
                wrongType("title");
            f.title = json::fromStd(title->get_ref<const std::string &>());
        }
        text("notes", f.notes);
        text("location", f.location);
        // Null removes the color and text must parse as one; a value of another type leaves the
        // series' color in place.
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

    CalendarEvent event(WallSeconds t, const Json *overrides, const QString &key) const
    {
        // Called without an offset cache, as it serves lookups of one occurrence and not a scan.
        CalendarEvent::Fields f = fields(times(t, overrides), overrides);
        f.occurrenceKey = key;
        return CalendarEvent(std::move(f));
    }

private:
    // The fast writer puts exactly four year digits, so other years go through slowKey, whose
    // length may differ.
    static bool writable(const CivilDate &date) { return date.year >= 0 && date.year <= 9999; }

    QString slowKey(WallSeconds t) const
    {
        return upperId_ + u'/' + (allDay_ ? wall_clock::compactCivil(t) : wall_clock::compactLocal(t)) + zoneSuffix_;
    }

    // Must match what writeKey puts down, because the buffer is sized by it. For AB1 in
    // Europe/Paris that is 3 + 1 + 15 + 13 = 32, the suffix counted with its slash.
    qsizetype keyLength() const { return upperId_.size() + 1 + (allDay_ ? 8 : 15) + zoneSuffix_.size(); }

    void writeKey(const CivilDate &date, WallSeconds t, char16_t *p) const
    {
        using decimal_digits::put2, decimal_digits::put4;
        p = std::copy(upperId_.utf16(), upperId_.utf16() + upperId_.size(), p);
        *p++ = u'/';
        p = put2(put2(put4(p, date.year), date.month), date.day);
        if (!allDay_) {
            const int second = wall_clock::secondOfDay(t);
            *p++ = u'T';
            // Second 34200 of the day gives 34200 / 3600 = 9, 570 % 60 = 30 and 0, written as
            // 093000.
            p = put2(put2(put2(p, second / 3600), second / 60 % 60), second % 60);
        }
        std::copy(zoneSuffix_.utf16(), zoneSuffix_.utf16() + zoneSuffix_.size(), p);
    }

    // Not owned; the map has to stay alive and unchanged while this object is used.
    const Json *input_;
    bool allDay_ = false;
    QString id_, upperId_, zoneId_, zoneSuffix_;
    const TimeZone *zone_ = nullptr;
    WallSeconds start_ = 0;
    qint64 duration_ = 0;
    Instant startInstant_, endInstant_;
    // Filled by const methods, like the day caches below, so concurrent calls on one object need
    // locking from outside.
    mutable std::optional<CalendarEvent> series_;
    mutable DayCache utcDays_, keyDays_;
};

const Json *overridesOf(const Json &exception)
{
    // Missing and null both mean that the occurrence keeps the series' own data; anything else
    // that is not an object is an error.
    const Json *o = json::find(exception, "overrides");
    if (!o || o->is_null())
        return nullptr;
    if (!o->is_object())
        wrongType("overrides");
    return o;
}

enum class ExceptionType { cancel, update, other };

ExceptionType typeOf(const Json &exception)
{
    // A missing type and an unknown one both become other, which readExceptions refuses.
    const Json *type = json::find(exception, "type");
    if (!type || !type->is_string())
        return ExceptionType::other;
    const std::string &t = type->get_ref<const std::string &>();
    return t == "CANCEL" ? ExceptionType::cancel : t == "UPDATE" ? ExceptionType::update : ExceptionType::other;
}

QString keyOf(const Json &exception)
{
    if (!exception.is_object())
        wrongType("exceptions");
    return json::fromStd(requireText(exception, "occurrenceKey"));
}

const Json &exceptionList(const Json &input)
{
    static const Json empty = Json::array();
    const Json *list = present(input, "exceptions");
    if (!list)
        return empty;
    if (!list->is_array())
        wrongType("exceptions");
    return *list;
}

// The exceptions by key, checked against the rule. `strict` (expansion) tells a
// key the rule does not schedule apart from a malformed entry.
QHash<QString, const Json *> readExceptions(const Template &tpl, RecurrenceRule &rule, bool strict)
{
    // The values point into the input's exception list and are valid as long as it is.
    QHash<QString, const Json *> out;
    for (const Json &e : exceptionList(tpl.input())) {
        const QString key = keyOf(e);
        // A key may appear once; with two entries it would be unclear which of them applies.
        if (out.contains(key) || typeOf(e) == ExceptionType::other)
            fail("Invalid recurrence exception");
        // parseKey throws its own error for a malformed key before the rule is asked.
        if (!rule.contains(tpl.parseKey(key)))
            fail(strict ? "Inactive recurrence exception" : "Invalid recurrence exception");
        out.insert(key, &e);
    }
    return out;
}

void requireStartScheduled(RecurrenceRule &rule, WallSeconds start, std::vector<WallSeconds> &buffer)
{
    // Period 0 holds the series start, so its candidates suffice. The binary search relies on them
    // being in ascending order, as does the early stop in the scans.
    rule.candidates(0, buffer);
    if (!std::binary_search(buffer.begin(), buffer.end(), start))
        fail("DTSTART does not match recurrence");
}

} // namespace

struct StatisticsRecurrenceService::Prepared::State {
    SharedJson input; // keeps the map alive; null when borrowed for one call
    // Optional because the state exists before the series is read, and because prepare empties it
    // again on failure.
    std::optional<Template> tpl;
    std::optional<RecurrenceRule> rule;
    QHash<QString, const Json *> exceptions;
    struct Update {
        QString key;
        WallSeconds slot;
        const Json *exception;
    };
    std::vector<Update> updates; // UPDATE exceptions, in list order
    // What each UPDATE gives at its slot does not depend on the window: worked out
    // once per display zone (all-day occurrences are placed in it), failure included.
    struct Moved {
        std::exception_ptr error;
        Instant from, to; // on the time line
        Occurrence occurrence;
    };
    // Holds the results for the last display zone alone; asking for another zone replaces them.
    mutable std::vector<Moved> moved;
    mutable QString movedZone;
    mutable bool movedReady = false;
    const std::vector<Moved> &movedIn(const QString &displayZone, const TimeZone &display) const;
    // Set when reading failed. The members above are then empty, so it must be checked before tpl
    // or rule is used.
    std::exception_ptr error;

    // Reads the series as expand does before it scans, raising its errors in that order.
    void read(const Json &series)
    {
        tpl.emplace(series);
        rule.emplace(tpl->ruleMap(), tpl->start(), tpl->allDay());
        std::vector<WallSeconds> candidates;
        requireStartScheduled(*rule, tpl->start(), candidates);
        exceptions = readExceptions(*tpl, *rule, true);
        // The exceptions are walked a second time because the hash has no order, while errors and
        // replacements among the updates follow the list.
        for (const Json &e : exceptionList(series)) {
            if (typeOf(e) != ExceptionType::update)
                continue;
            QString key = keyOf(e);
            const WallSeconds slot = tpl->parseKey(key);
            updates.push_back({std::move(key), slot, &e});
        }
    }

    // Fills `kept` (cleared first; its capacity is reused).
    void scan(const QString &displayZone, Instant windowStart, Instant windowEnd, std::vector<Occurrence> &kept) const;
    std::vector<Occurrence> scan(const QString &displayZone, Instant windowStart, Instant windowEnd) const
    {
        std::vector<Occurrence> kept;
        scan(displayZone, windowStart, windowEnd, kept);
        return kept;
    }
};

void StatisticsRecurrenceService::Prepared::State::scan(const QString &displayZone, Instant windowStart,
                                                        Instant windowEnd, std::vector<Occurrence> &kept) const
{
    kept.clear();
    // Checked before the stored error, so an empty window is reported first even for a series that
    // could not be read.
    if (!(windowStart < windowEnd))
        fail("Empty recurrence range");
    if (error)
        std::rethrow_exception(error);
    const Template &t = *tpl;
    const RecurrenceRule &r = *rule;
    // Scans run one at a time on a thread: the candidate buffer is reused.
    thread_local std::vector<WallSeconds> candidates;

    // An occurrence that overlaps the window may start up to its duration earlier. The two extra
    // days absorb gap shifts and, for all-day events, the distance between the series' zone and
    // the display zone. For a one-hour event and a window from 10 March 00:00, lo is 7 March
    // 23:00.
    const WallSeconds lo = naive(windowStart, t.zone()) - (t.duration() + 2 * kSecondsPerDay);
    const WallSeconds hi = naive(windowEnd, t.zone()) + 2 * kSecondsPerDay;
    // COUNT needs the number of slots before the window. A simple rule has one per period, so the
    // period index tells it; other rules with COUNT must begin at period 0.
    const bool fromWindow = !r.count() || r.simple();
    qint64 period = fromWindow ? r.indexAt(lo) : 0;
    // The slots already passed. In period 4 of a simple rule it starts at 4, so that period's slot
    // becomes number 5. Without COUNT the value is not consulted.
    qint64 number = r.simple() ? period : 0;
    const TimeZone &display = TimeZoneDatabase::instance().require(displayZone);

    QHash<QString, qsizetype> keptIndex; // only filled for the second pass
    OffsetCache seriesOffsets, displayOffsets;
    // The key, start and end texts of each occurrence the scan keeps, made into
    // strings together once it is done.
    thread_local TextBatch texts;
    texts.clear();
    std::vector<std::pair<size_t, CalendarEvent::Fields *>> changedFields; // kept[i]'s, when an UPDATE changed it

    // The key of candidate c is the last text of the batch when `keyStaged`;
    // otherwise it is written only for an occurrence that is kept.
    auto add = [&](WallSeconds c, const Json *exception, bool keyStaged) {
        // The size the batch had before this candidate, a staged key included. Dropping a
        // candidate goes back to it, so the batch holds three texts per kept occurrence and
        // nothing else.
        const qsizetype mark = texts.size() - (keyStaged ? 1 : 0);
        if (exception && typeOf(*exception) == ExceptionType::cancel) {
            texts.truncate(mark);
            return;
        }
        const Json *overrides = exception ? overridesOf(*exception) : nullptr;
        const Template::Times times = t.times(c, overrides, &seriesOffsets);
        // Overrides may fail whether or not the occurrence is kept; the plain series
        // event is read (and may fail) before the overlap test too.
        std::shared_ptr<CalendarEvent::Fields> changed;
        if (overrides)
            changed = std::make_shared<CalendarEvent::Fields>(t.fields(times, overrides));
        else
            (void)t.seriesEvent();
        Instant s = times.startInstant, e = times.endInstant;
        // All-day dates have no zone of their own and run from midnight to midnight in the display
        // zone, whatever the series' zone is.
        if (t.allDay()) {
            s = Instant::fromSeconds(resolve(wall_clock::parseCivil(times.start), display, &displayOffsets).seconds);
            e = Instant::fromSeconds(resolve(wall_clock::parseCivil(times.end), display, &displayOffsets).seconds);
        }
        // The window is half-open. An event that ends exactly at windowStart or starts at
        // windowEnd is out; one of zero length is in when its instant lies inside, windowStart
        // included.
        const bool overlaps = s == e ? (windowStart <= s && s < windowEnd) : (s < windowEnd && e > windowStart);
        if (!overlaps) {
            texts.truncate(mark);
            return;
        }
        if (!keyStaged)
            t.stageKey(c, texts);
        t.stageTexts(times, texts);
        // kept.size() is the index that the push_back below fills. The raw pointer stays good when
        // kept grows, because the fields live behind the shared pointer moved into it.
        if (changed)
            changedFields.emplace_back(kept.size(), changed.get());
        // The start as its text reads: whole milliseconds.
        kept.push_back(Occurrence{{}, {}, {},
                                  t.allDay() ? s : Instant::fromMicros(Instant::floorDiv(s.micros(), 1000) * 1000),
                                  std::move(changed)});
    };

    const WallSeconds seriesStart = t.start();
    qint64 examined = 0;
    bool done = false;
    if (!fromWindow) {
        // Periods wholly before the scan only add to the running number: count
        // them without building their occurrences. A count that passes COUNT there
        // ends the scan as the candidate that passed it would.
        const qint64 first = r.indexAt(lo);
        if (first > 0) {
            const qint64 before = r.countPeriods(0, std::min(first, kCandidateBudget), *r.count());
            // With a COUNT of 10 and 12 slots in earlier periods nothing is scanned; with exactly
            // 10 the loop runs and stops at number 11. This test precedes the budget test, so a
            // series known to be over gives no slots instead of an error.
            if (before > *r.count())
                done = true;
            else if (first > kCandidateBudget)
                fail("Recurrence candidate budget exceeded");
            period = first;
            number = before;
            // Skipped periods still use up the budget, as they would if the loop had walked them.
            examined = first;
        }
    }
    for (; !done; ++period) {
        if (++examined > kCandidateBudget)
            fail("Recurrence candidate budget exceeded");
        r.candidates(period, candidates);
        // One empty period does not end the series, since later ones may have slots. Past hi none
        // can matter, and without this exit a rule with no further slots would run into the budget
        // error.
        if (candidates.empty() && hi < wall_clock::atDay(r.periodStart(period)))
            break;
        for (WallSeconds c : candidates) {
            // Period 0 may contain slots before the series start; they are not occurrences and do
            // not count towards COUNT.
            if (c < seriesStart)
                continue;
            // Candidates ascend, so the first one past hi or UNTIL ends the whole scan.
            if (c > hi || !r.withinUntil(c)) {
                done = true;
                break;
            }
            // Counted before the test against lo and before exceptions apply, so slots ahead of
            // the window and cancelled ones use up COUNT too.
            ++number;
            if (r.count() && number > *r.count()) {
                done = true;
                break;
            }
            if (c >= lo) {
                // Without exceptions the key is not needed for a lookup, so add writes it just for
                // slots it keeps.
                if (exceptions.isEmpty()) {
                    add(c, nullptr, false);
                } else {
                    // Exceptions are found by key text, so the key is staged first and add removes
                    // it again if the slot is dropped.
                    t.stageKey(c, texts);
                    add(c, exceptions.value(texts.peek(texts.size() - 1), nullptr), true);
                }
            }
        }
    }
    thread_local std::vector<QString> made;
    made.clear();
    texts.take(made);
    for (size_t i = 0; i < kept.size(); ++i) {
        Occurrence &o = kept[i];
        // The order is the one add stages in: key, start, end. Occurrence 2 takes texts 6, 7 and
        // 8.
        o.key = std::move(made[3 * i]);
        o.start = std::move(made[3 * i + 1]);
        o.end = std::move(made[3 * i + 2]);
    }
    made.clear();
    // Changed fields were built before the key text existed, so it is filled in here.
    for (const auto &[i, fields] : changedFields)
        fields->occurrenceKey = kept[i].key;

    // An UPDATE may move an occurrence into the window from a slot outside the scan.
    if (!updates.empty()) {
        bool indexed = false; // built when the first moved occurrence overlaps
        for (const Moved &m : movedIn(displayZone, display)) {
            // An UPDATE that cannot be applied fails the expansion for every valid window, even
            // one it would not touch.
            if (m.error)
                std::rethrow_exception(m.error);
            const bool overlaps = m.from == m.to ? (windowStart <= m.from && m.from < windowEnd)
                                                 : (m.from < windowEnd && m.to > windowStart);
            if (!overlaps)
                continue;
            if (!indexed) {
                // Maps keys to positions, so that an update which the first pass already kept is
                // replaced and not listed twice.
                for (qsizetype i = 0; i < qsizetype(kept.size()); ++i)
                    keptIndex.insert(kept[size_t(i)].key, i);
                indexed = true;
            }
            const QString &key = m.occurrence.key;
            if (const auto it = keptIndex.constFind(key); it != keptIndex.cend()) {
                kept[size_t(*it)] = m.occurrence;
                continue;
            }
            keptIndex.insert(key, qsizetype(kept.size()));
            // This is the case the second pass exists for: an occurrence scheduled on 1 March and
            // moved to 20 June is added to a June window, whose scan does not reach its slot.
            kept.push_back(m.occurrence);
        }
    }

    // Mostly in order already: only moved occurrences and all-day texts of other
    // zones can change it.
    const auto before = [](const Occurrence &x, const Occurrence &y) {
        // Orders by the start text; equal starts fall back to the key, which makes the order the
        // same on each run.
        const int byStart = QString::compare(x.start, y.start);
        return byStart != 0 ? byStart < 0 : x.key < y.key;
    };
    if (!std::is_sorted(kept.begin(), kept.end(), before))
        std::sort(kept.begin(), kept.end(), before);
}

const std::vector<StatisticsRecurrenceService::Prepared::State::Moved> &
StatisticsRecurrenceService::Prepared::State::movedIn(const QString &displayZone, const TimeZone &display) const
{
    // The returned reference is to the cache itself, so a later call with another zone changes its
    // contents.
    if (movedReady && movedZone == displayZone)
        return moved;
    moved.clear();
    const Template &t = *tpl;
    for (const Update &u : updates) {
        Moved m;
        // The failure is stored with its update, so scan can raise the first one in list order and
        // later scans raise it again without recomputing.
        try {
            const Json *overrides = overridesOf(*u.exception);
            Template::Times times = t.times(u.slot, overrides);
            std::shared_ptr<CalendarEvent::Fields> changed;
            if (overrides) {
                changed = std::make_shared<CalendarEvent::Fields>(t.fields(times, overrides));
                changed->occurrenceKey = u.key;
            }
            m.from = times.startInstant;
            m.to = times.endInstant;
            if (t.allDay()) {
                m.from = Instant::fromSeconds(resolve(wall_clock::parseCivil(times.start), display).seconds);
                m.to = Instant::fromSeconds(resolve(wall_clock::parseCivil(times.end), display).seconds);
            }
            // fields() worked on a copy, so the texts of a timed occurrence are still unwritten
            // here. They must exist before they are moved out below, and the all-day dates must be
            // parsed before that.
            t.writeTexts(times);
            m.occurrence = Occurrence{std::move(times.start), std::move(times.end), u.key,
                                      t.allDay() ? m.from
                                                 : Instant::fromMicros(Instant::floorDiv(m.from.micros(), 1000) * 1000),
                                      std::move(changed)};
        } catch (...) {
            m.error = std::current_exception();
        }
        moved.push_back(std::move(m));
    }
    movedZone = displayZone;
    movedReady = true;
    return moved;
}

StatisticsRecurrenceService::Prepared::Prepared(std::unique_ptr<State> state) : d_(std::move(state)) {}

StatisticsRecurrenceService::Prepared::~Prepared() = default;

bool StatisticsRecurrenceService::Prepared::failed() const { return bool(d_->error); }

const CalendarEvent &StatisticsRecurrenceService::Prepared::seriesEvent() const
{
    if (d_->error)
        std::rethrow_exception(d_->error);
    return d_->tpl->seriesEvent();
}

std::shared_ptr<const StatisticsRecurrenceService::Prepared>
StatisticsRecurrenceService::Prepared::prepare(SharedJson series)
{
    // Does not throw for a series that cannot be read: the error is kept and raised by the calls
    // that need the series, while failed() tells it in advance.
    auto state = std::make_unique<State>();
    // Stored before reading, because the template and the exceptions will point into the map it
    // holds.
    state->input = std::move(series);
    try {
        if (!state->input)
            throw TypeError(QStringLiteral("Invalid recurrence input"));
        state->read(*state->input);
    } catch (...) {
        state->error = std::current_exception();
        // Reading may have stopped halfway, so the parts already filled are dropped and no
        // half-read series remains.
        state->tpl.reset();
        state->rule.reset();
        state->exceptions.clear();
        state->updates.clear();
    }
    return std::shared_ptr<const Prepared>(new Prepared(std::move(state)));
}

std::vector<StatisticsRecurrenceService::Occurrence>
StatisticsRecurrenceService::Prepared::expandFields(const QString &displayZone, Instant windowStart,
                                                    Instant windowEnd) const
{
    return d_->scan(displayZone, windowStart, windowEnd);
}

void StatisticsRecurrenceService::Prepared::expandFields(const QString &displayZone, Instant windowStart,
                                                         Instant windowEnd, std::vector<Occurrence> &out) const
{
    // out is emptied first, even when the call then throws, so earlier results in it do not
    // survive a failure.
    d_->scan(displayZone, windowStart, windowEnd, out);
}

namespace {

// Records of the occurrences of a series; plain ones share its event's record.
std::vector<CalendarEvent> toEvents(std::vector<StatisticsRecurrenceService::Occurrence> occurrences,
                                    const Template &tpl)
{
    std::vector<CalendarEvent> out;
    out.reserve(occurrences.size());
    for (StatisticsRecurrenceService::Occurrence &o : occurrences) {
        // Changed fields are complete, with times and key filled in by the scan, so they become an
        // event as they are.
        if (o.changed)
            out.emplace_back(*o.changed);
        else
            out.push_back(CalendarEvent::occurrence(tpl.seriesEvent(), std::move(o.start), std::move(o.end),
                                                    std::move(o.key), tpl.seriesEvent().completed()));
    }
    return out;
}

} // namespace

std::vector<CalendarEvent> StatisticsRecurrenceService::Prepared::expand(const QString &displayZone,
                                                                         Instant windowStart, Instant windowEnd) const
{
    auto occurrences = d_->scan(displayZone, windowStart, windowEnd);
    return toEvents(std::move(occurrences), *d_->tpl); // read: the scan succeeded
}

std::vector<CalendarEvent> StatisticsRecurrenceService::expand(const Json &series, const QString &displayZone,
                                                               Instant windowStart, Instant windowEnd)
{
    // Tested before the series is read, so this error comes ahead of any the series would raise,
    // as with a prepared one.
    if (!(windowStart < windowEnd))
        fail("Empty recurrence range");
    // Read for this call only: nothing outlives it.
    Prepared::State state;
    state.read(series);
    auto occurrences = state.scan(displayZone, windowStart, windowEnd);
    return toEvents(std::move(occurrences), *state.tpl);
}

StatisticsRecurrenceService::Selection StatisticsRecurrenceService::selection(const Json &series,
                                                                              const QString &occurrenceKey)
{
    // Finds the event behind one key and its zero-based position among the scheduled slots.
    // Cancelled slots before it count; the asked slot itself must not be cancelled.
    const Template tpl(series);
    RecurrenceRule rule(tpl.ruleMap(), tpl.start(), tpl.allDay());
    const WallSeconds t = tpl.parseKey(occurrenceKey);
    if (!rule.contains(t))
        fail("Occurrence is outside the recurrence");
    const Json *exception = nullptr;
    for (const Json &e : exceptionList(series)) {
        // Compares raw keys without validating the list, so a malformed key in another entry does
        // not fail the lookup.
        const Json *key = json::find(e, "occurrenceKey");
        if (key && key->is_string() && json::fromStd(key->get_ref<const std::string &>()) == occurrenceKey) {
            exception = &e;
            break;
        }
    }
    if (exception && typeOf(*exception) == ExceptionType::cancel)
        fail("The occurrence is cancelled");
    const qint64 p = rule.indexAt(t);
    // Bounds the counting loop below and applies to simple rules as well, although they need no
    // loop.
    if (p > kCandidateBudget)
        fail("Recurrence candidate budget exceeded");

    qint64 index = 0;
    if (rule.simple()) {
        // One occurrence per period, the first being the series start.
        index = p;
    } else {
        std::vector<WallSeconds> candidates;
        for (qint64 i = 0; i <= p; ++i) {
            rule.candidates(i, candidates);
            // Counts slots from the series start up to, but not including, t. For a weekly rule on
            // Monday and Wednesday that starts on a Wednesday, the second Wednesday gets index 2:
            // the first Monday lies before the start, while that Wednesday and the next Monday
            // count.
            for (WallSeconds c : candidates)
                index += c >= tpl.start() && c < t ? 1 : 0;
        }
    }
    return Selection{index, tpl.event(t, exception ? overridesOf(*exception) : nullptr, occurrenceKey), t};
}

std::optional<CalendarEvent> StatisticsRecurrenceService::firstActiveOccurrence(const Json &input)
{
    // Returns the first occurrence that is not cancelled, with its overrides applied, or nothing
    // when UNTIL or COUNT ends the series before one is found.
    const Json *recurrence = input.is_object() ? present(input, "recurrence") : nullptr;
    if (!recurrence) {
        // An empty exception list is accepted on a single event; an entry in it is an error, as
        // there is no slot it could refer to.
        if (!exceptionList(input).empty())
            fail("Non-recurring event has exceptions");
        const CalendarEvent event = CalendarEventCodec::fromInput(input);
        // A single event gets a key too, in a form of its own: id "ab1" gives AB1/ONCE.
        return event.copyWith({.occurrenceKey = event.id().toUpper() + QStringLiteral("/ONCE")});
    }
    const Template tpl(input);
    RecurrenceRule rule(*recurrence, tpl.start(), tpl.allDay());
    std::vector<WallSeconds> candidates;
    requireStartScheduled(rule, tpl.start(), candidates);
    const QHash<QString, const Json *> exceptions = readExceptions(tpl, rule, false);

    qint64 number = 0;
    for (qint64 period = 0;; ++period) {
        if (period >= kCandidateBudget)
            fail("Recurrence candidate budget exceeded");
        // The test per candidate below cannot end the loop when periods are empty, so the start of
        // the period is compared with UNTIL as well.
        if (rule.until() && wall_clock::atDay(rule.periodStart(period)) > *rule.until())
            return std::nullopt;
        rule.candidates(period, candidates);
        for (WallSeconds c : candidates) {
            if (c < tpl.start())
                continue;
            if (!rule.withinUntil(c))
                return std::nullopt;
            // Cancelled slots use up COUNT: with a COUNT of 3 and all three cancelled, the fourth
            // candidate ends the search without a result.
            ++number;
            if (rule.count() && number > *rule.count())
                return std::nullopt;
            const QString key = tpl.key(c);
            const Json *exception = exceptions.value(key, nullptr);
            if (exception && typeOf(*exception) == ExceptionType::cancel)
                continue;
            return tpl.event(c, exception ? overridesOf(*exception) : nullptr, key);
        }
    }
}

bool StatisticsRecurrenceService::containsScheduled(const Json &series, const QString &occurrenceKey)
{
    // A series or key that cannot be read gives false, not an error. Exceptions are not consulted,
    // so a cancelled occurrence still counts as scheduled.
    try {
        const Template tpl(series);
        RecurrenceRule rule(tpl.ruleMap(), tpl.start(), tpl.allDay());
        return rule.contains(tpl.parseKey(occurrenceKey));
    } catch (const std::exception &) {
        return false;
    }
}
