#pragma once

#include "shared/utils/instant.h"

#include <QHash>
#include <QString>
#include <optional>

// What a zone's row shows at one instant: its local time and its offset ("GMT+5:30").
struct TimezoneClockValue {
    QString time;
    QString offset;

    bool operator==(const TimezoneClockValue &) const = default;
};

// The clock of a time-zone list: one instant for every row, formatted in one
// locale and hour cycle. Values are worked out on first use and kept, so a list
// of several hundred zones formats each zone once per clock (about 3 µs each).
// UI thread only.
class TimezoneClock {
public:
    // `locale` is the date locale ("ja", "zh_TW"); times read "HH:mm" with
    // `use24Hour`, else "h:mm a".
    TimezoneClock(Instant instant, QString locale, bool use24Hour);

    Instant instant() const { return instant_; }
    const QString &locale() const { return locale_; }
    bool use24Hour() const { return use24Hour_; }

    // Two empty texts for a zone the time-zone database does not know.
    const TimezoneClockValue &value(const QString &zoneId) const;

    // "GMT", the sign ("-" west of Greenwich, else "+"), the whole hours and,
    // when `alwaysMinutes` or the minutes are not 0, ":" and two digits:
    // GMT+9, GMT-3:30, GMT+0 (rows); GMT+9:00, GMT+0:00 (with alwaysMinutes).
    static QString offsetLabel(int offsetMinutes, bool alwaysMinutes = false);
    // The offset of a zone at an instant in whole minutes, truncated toward zero;
    // none for an unknown zone.
    static std::optional<int> offsetMinutes(const QString &zoneId, Instant instant);

private:
    Instant instant_;
    QString locale_;
    bool use24Hour_;
    QString pattern_;
    mutable QHash<QString, TimezoneClockValue> values_;
};
