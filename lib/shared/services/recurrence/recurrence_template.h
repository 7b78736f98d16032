#pragma once

// What OccurrenceExpansion reads of one series: its template (identity,
// zone, first start, length, occurrence keys and times) and its exceptions.
// Shared by the service and its prepared series only.

#include "shared/models/calendar_event.h"
#include "shared/models/calendar_event_codec.h"
#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/utils/decimal_digits.h"
#include "shared/utils/instant.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json_fwd.h"
#include "shared/utils/text_batch.h"
#include "shared/utils/time_zone.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace recurrence_series {

[[noreturn]] void fail(const char *message);

// The member, unless it is missing or null.
const Json *present(const Json &map, const char *key);

// The wall clock of an instant in the zone, to the second.
inline WallSeconds naive(Instant instant, const TimeZone &zone)
{
    const qint64 seconds = instant.seconds();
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
Resolved resolve(WallSeconds c, const TimeZone &zone, OffsetCache *cache = nullptr);

// The date of a day number, worked out from the day asked for before it: the
// starts, ends and keys of one scan mostly move a few days forward at a time.
class DayCache {
public:
    const CivilDate &dateOf(qint64 day)
    {
        const qint64 step = day - day_;
        if (known_ && step == 0)
            return date_;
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
inline bool writeUtc(Instant instant, DayCache &dates, char16_t *b)
{
    constexpr qint64 kMicrosPerDay = wall_clock::kSecondsPerDay * 1000000;
    const qint64 us = instant.micros();
    const qint64 days = Instant::floorDiv(us, kMicrosPerDay);
    return iso8601::writeUtc(b, dates.dateOf(days), us - days * kMicrosPerDay);
}

inline QString utcText(Instant instant, DayCache &dates)
{
    QString out(iso8601::kUtcTextLength, Qt::Uninitialized);
    if (!writeUtc(instant, dates, reinterpret_cast<char16_t *>(out.data())))
        return iso8601::formatUtc(instant);
    return out;
}

inline void stageUtc(Instant instant, DayCache &dates, TextBatch &texts)
{
    if (!writeUtc(instant, dates, texts.add(iso8601::kUtcTextLength))) {
        texts.truncate(texts.size() - 1);
        texts.add(iso8601::formatUtc(instant));
    }
}

// The series' identity, zone, first start and length, read from its input map.
// The texts of an occurrence are written inline here: a scan writes them for
// every occurrence shown.
class Template {
public:
    explicit Template(const Json &input);

    bool allDay() const { return allDay_; }
    const QString &id() const { return id_; }
    const TimeZone &zone() const { return *zone_; }
    WallSeconds start() const { return start_; }
    qint64 duration() const { return duration_; }
    const Json &input() const { return *input_; }

    // The rule of the series (TypeError when it has none).
    const Json &ruleMap() const;

    QString key(WallSeconds t) const
    {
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

    WallSeconds parseKey(const QString &text) const;

    // (instant, wall clock) of an endpoint map, checked against the series' zone.
    std::pair<Instant, WallSeconds> endpoint(const Json &map) const;

    // The series event as the codec reads it, built once.
    const CalendarEvent &seriesEvent() const
    {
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
        if (allDay_ || !t.start.isNull())
            return;
        t.start = utcText(t.startInstant, utcDays_);
        t.end = utcText(t.endInstant, utcDays_);
    }

    // The start and end texts as the next two texts of `texts`.
    void stageTexts(const Times &t, TextBatch &texts) const
    {
        if (allDay_ || !t.start.isNull()) {
            texts.add(t.start);
            texts.add(t.end);
            return;
        }
        stageUtc(t.startInstant, utcDays_, texts);
        stageUtc(t.endInstant, utcDays_, texts);
    }

    // Start and end of the occurrence of slot t, overrides applied.
    Times times(WallSeconds t, const Json *overrides, OffsetCache *cache = nullptr) const;

    // The occurrence event of slot t with its times and overrides (no key).
    CalendarEvent::Fields fields(Times times, const Json *overrides) const;

    CalendarEvent event(WallSeconds t, const Json *overrides, const QString &key) const;

private:
    static bool writable(const CivilDate &date) { return date.year >= 0 && date.year <= 9999; }

    QString slowKey(WallSeconds t) const
    {
        return upperId_ + u'/' + (allDay_ ? wall_clock::compactCivil(t) : wall_clock::compactLocal(t)) + zoneSuffix_;
    }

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
            p = put2(put2(put2(p, second / 3600), second / 60 % 60), second % 60);
        }
        std::copy(zoneSuffix_.utf16(), zoneSuffix_.utf16() + zoneSuffix_.size(), p);
    }

    const Json *input_;
    bool allDay_ = false;
    QString id_, upperId_, zoneId_, zoneSuffix_;
    const TimeZone *zone_ = nullptr;
    WallSeconds start_ = 0;
    qint64 duration_ = 0;
    Instant startInstant_, endInstant_;
    mutable std::optional<CalendarEvent> series_;
    mutable DayCache utcDays_, keyDays_;
};

// The "overrides" of an exception, or none.
const Json *overridesOf(const Json &exception);

enum class ExceptionType { cancel, update, other };

ExceptionType typeOf(const Json &exception);

QString keyOf(const Json &exception);

const Json &exceptionList(const Json &input);

// The exceptions by key, checked against the rule. `strict` (expansion) tells a
// key the rule does not schedule apart from a malformed entry.
QHash<QString, const Json *> readExceptions(const Template &tpl, RecurrenceRule &rule, bool strict);

void requireStartScheduled(RecurrenceRule &rule, WallSeconds start, std::vector<WallSeconds> &buffer);

} // namespace recurrence_series
