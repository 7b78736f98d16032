#pragma once

#include "shared/utils/civil_date.h"
#include "shared/utils/instant.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/time_zone.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <compare>
#include <type_traits>

// A wall-clock date and time bound to no zone: the fields a user reads off a clock.
struct LocalDateTime {
    CivilDate date;
    int hour = 0, minute = 0, second = 0;
    int microsecond = 0; // 0..999999

    constexpr auto operator<=>(const LocalDateTime &) const = default;

    // Microseconds since 1970-01-01T00:00 of the same wall clock, and back.
    qint64 wallMicros() const;
    static LocalDateTime fromWallMicros(qint64 wallMicros);
    // Midnight of a date.
    static LocalDateTime atMidnight(const CivilDate &date) { return LocalDateTime{date}; }
    // The wall clock an ISO 8601 text writes, its offset (if any) ignored.
    static LocalDateTime fromParts(const iso8601::DateTimeParts &parts);

    int millisecond() const { return microsecond / 1000; }
    int weekday() const { return date.weekday(); } // 1 = Monday .. 7 = Sunday
};

// An instant together with a zone, exposing the wall-clock fields of that zone
// at that instant. It points at its zone: one the database keeps for good (or
// UTC), or, for a zone built by hand, one that outlives the value.
class ZonedDateTime {
public:
    ZonedDateTime() : ZonedDateTime(Instant(), TimeZone::utc()) {}
    ZonedDateTime(Instant instant, const TimeZone &zone);

    Instant instant() const { return instant_; }
    const TimeZone &zone() const { return *zone_; }
    qint32 offsetSeconds() const { return offset_; }
    bool isUtc() const { return zone_->isUtc(); }

    const LocalDateTime &local() const { return local_; }
    const CivilDate &date() const { return local_.date; }
    int year() const { return local_.date.year; }
    int month() const { return local_.date.month; }
    int day() const { return local_.date.day; }
    int hour() const { return local_.hour; }
    int minute() const { return local_.minute; }
    int second() const { return local_.second; }
    int millisecond() const { return local_.millisecond(); }
    int microsecond() const { return local_.microsecond; }
    int weekday() const { return local_.weekday(); }

    // The same instant in another zone.
    ZonedDateTime inZone(const TimeZone &zone) const { return ZonedDateTime(instant_, zone); }

private:
    Instant instant_;
    const TimeZone *zone_;
    qint32 offset_ = 0;
    LocalDateTime local_;
};

// Anything with calendar fields, read by its own year, month and day (no zone
// conversion): a plain date, a wall clock, a zoned date-time or parsed ISO parts.
struct DateFields {
    CivilDate date;
    DateFields(const CivilDate &d) : date(d) {}
    DateFields(const LocalDateTime &t) : date(t.date) {}
    DateFields(const ZonedDateTime &t) : date(t.date()) {}
    DateFields(const iso8601::DateTimeParts &p) : date(p.date) {}
};

// Anything with a wall-clock time of day, read in its own fields.
struct TimeFields {
    LocalDateTime local;
    TimeFields(const CivilDate &d) : local(LocalDateTime::atMidnight(d)) {}
    TimeFields(const LocalDateTime &t) : local(t) {}
    TimeFields(const ZonedDateTime &t) : local(t.local()) {}
    TimeFields(const iso8601::DateTimeParts &p) : local(LocalDateTime::fromParts(p)) {}
};

// Turns between civil dates, wall clocks in IANA zones and instants. Stateless;
// zones come from TimeZoneDatabase::instance(), "now" from Clock::instance().
class CalendarDates {
public:
    CalendarDates() = delete;

    // "yyyy-MM-dd" of the value's own year, month and day.
    static QString civil(DateFields value);

    // The zone of that name, or UTC for a name the database lacks or cannot read.
    static const TimeZone &zone(const QString &name);

    // The current instant in the zone of that name.
    static ZonedDateTime now(const QString &zoneName);

    // The ISO 8601 text as an instant (a text without offset is read as UTC),
    // shown in the zone of that name. FormatError for a text that does not parse.
    static ZonedDateTime inZone(QStringView isoText, const QString &zoneName);

    // The instant of the wall time `minuteOfDay` (may pass 1439 and roll into
    // later days) plus `seconds` on the date, in the zone of that name. A repeated
    // wall time gives its earlier instant; one in a skipped hour moves forward by
    // the gap. FormatError "Unresolvable local time" when neither applies.
    static Instant fromCivil(DateFields date, int minuteOfDay, const QString &zoneName, int seconds = 0);
    static Instant fromCivil(DateFields date, int minuteOfDay, const TimeZone &zone, int seconds = 0);

    static bool sameDay(DateFields a, DateFields b) { return a.date == b.date; }

    // Calendar days, never 24-hour steps; the time of day is dropped.
    static CivilDate addDays(DateFields date, qint64 days) { return date.date.addDays(days); }

    // The first day of the week holding the date; firstWeekday 1 = Monday .. 7 = Sunday.
    static CivilDate weekStart(DateFields date, int firstWeekday);

    // ISO 8601 week number, 1..53.
    static int isoWeek(DateFields date);

    // The dates of the month's grid in whole weeks (28, 35 or 42 days), starting on firstWeekday.
    static QList<CivilDate> monthGrid(DateFields anyDayOfMonth, int firstWeekday);

    // Whether an event with these endpoint texts touches the date. All-day: the
    // texts' own dates, end exclusive. Timed: the civil days of start and end in
    // the zone, an end at exactly midnight not counting that day unless the start
    // is on it too. FormatError for an endpoint that does not parse.
    static bool occursOn(QStringView start, QStringView end, bool allDay, DateFields date, const QString &zoneName);

    // The same for an event record with `start`, `end` and `allDay` (fields or getters).
    template <typename Event>
    static bool occursOn(const Event &event, DateFields date, const QString &zoneName)
    {
        return occursOn(field(event, &Event::start), field(event, &Event::end), bool(field(event, &Event::allDay)), date,
                        zoneName);
    }

    // The time of day, "HH:mm" with use24Hour, else "h:mm a", with the locale's date
    // symbols ("1:05 PM" in "en"). The locale is a language tag ("ja", "zh-Hant-TW"; "_" also works).
    static QString time(TimeFields value, bool use24Hour, const QString &locale);

    // The same, reading `use24Hour` (field or getter) of the application settings.
    template <typename Settings>
    static QString time(TimeFields value, const Settings &settings, const QString &locale)
    {
        return time(value, bool(field(settings, &Settings::use24Hour)), locale);
    }

private:
    template <typename T, typename M>
    static decltype(auto) field(const T &object, M member)
    {
        if constexpr (std::is_member_function_pointer_v<M>)
            return (object.*member)();
        else
            return (object.*member);
    }
};
