#pragma once

#include "shared/utils/errors.h"
#include "shared/utils/instant.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <chrono>
#include <compare>
#include <optional>

// "Invalid calculator date", with the text that failed.
class CalculatorDateFormatError : public FormatError {
public:
    explicit CalculatorDateFormatError(QString source)
        : FormatError(QStringLiteral("Invalid calculator date")), source_(std::move(source)) {}
    const QString &source() const { return source_; }

private:
    QString source_;
};

// A UTC date-time labelled on the historical calendar: Julian before
// 1582-10-15, Gregorian from that day on (1582-10-04 is followed by
// 1582-10-15). Ordering, equality and arithmetic use only the instant.
//
// The instant is 64-bit microseconds, about ±292,000 years around 1970. Six-digit
// years parse, so values beyond that are refused rather than wrapped: every
// constructor and every step of arithmetic fails with the FormatError
// "Invalid calculation date" when its result leaves [minMicroseconds, maxMicroseconds].
class CalculatorDate {
public:
    // Three days inside what 64 bits hold, so that a step of a day or two around
    // a valid value (time-zone look-ups) stays representable.
    static constexpr qint64 microsPerDay = 86400000000LL;
    static constexpr qint64 maxMicroseconds = 106751988LL * microsPerDay - 1;
    static constexpr qint64 minMicroseconds = -106751988LL * microsPerDay;

    // Out-of-range months, days and time fields roll over. Fields before the
    // reform are read on the Julian calendar, so 1582-10-05 ... 14 give the
    // instants of 1582-10-15 ... 24.
    CalculatorDate(int year, int month, int day = 1, int hour = 0, int minute = 0, int second = 0, int millisecond = 0,
                   int microsecond = 0);
    static CalculatorDate fromMicrosecondsSinceEpoch(qint64 microseconds);
    static bool inRange(qint64 microseconds) { return microseconds >= minMicroseconds && microseconds <= maxMicroseconds; }
    static CalculatorDate fromInstant(Instant instant) { return fromMicrosecondsSinceEpoch(instant.micros()); }

    // "yyyy-MM-dd" or "yyyy-MM-ddTHH:mm:ss[.ffffff]Z", years of 4 to 6 digits
    // with an optional sign; FormatError "Invalid calculator date" otherwise.
    static CalculatorDate parse(QStringView text);
    static std::optional<CalculatorDate> tryParse(QStringView text);

    // 28 ... 31 on the historical calendar (October 1582 counts 31).
    static int daysInMonth(int year, int month);
    // Every day of the month in order (October 1582 has 21).
    static QList<CalculatorDate> monthDates(int year, int month);

    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int hour() const;
    int minute() const;
    int second() const;
    int millisecond() const;
    int microsecond() const;
    int weekday() const; // 1 = Monday ... 7 = Sunday

    qint64 microsecondsSinceEpoch() const { return us_; }
    qint64 millisecondsSinceEpoch() const { return Instant::floorDiv(us_, 1000); }
    Instant instant() const { return Instant::fromMicros(us_); }
    bool isUtc() const { return true; }
    std::chrono::microseconds timeZoneOffset() const { return std::chrono::microseconds(0); }
    QDateTime toLocal() const;

    CalculatorDate add(std::chrono::microseconds d) const;
    CalculatorDate subtract(std::chrono::microseconds d) const;
    std::chrono::microseconds difference(const CalculatorDate &other) const { return std::chrono::microseconds(us_ - other.us_); }
    std::chrono::microseconds difference(Instant other) const { return std::chrono::microseconds(us_ - other.micros()); }
    bool isBefore(const CalculatorDate &o) const { return us_ < o.us_; }
    bool isAfter(const CalculatorDate &o) const { return us_ > o.us_; }
    bool isAtSameMomentAs(const CalculatorDate &o) const { return us_ == o.us_; }
    int compareTo(const CalculatorDate &o) const { return us_ < o.us_ ? -1 : us_ > o.us_ ? 1 : 0; }

    bool operator==(const CalculatorDate &o) const { return us_ == o.us_; }
    bool operator==(Instant o) const { return us_ == o.micros(); }
    std::strong_ordering operator<=>(const CalculatorDate &o) const { return us_ <=> o.us_; }
    // The hash of ordinary date-times: (v ^ (v >> 30)) & 0x3FFFFFFF of the microseconds.
    int hashCode() const { return int((us_ ^ (us_ >> 30)) & 0x3FFFFFFF); }

    // civilIso + "T" + HH:mm:ss.mmm (+ microseconds when not zero) + "Z".
    QString toIso8601String() const;
    QString toString() const { return toIso8601String(); }
    // "-0044-03-15", "1582-10-04", "+012345-01-01".
    QString civilIso() const;

private:
    explicit CalculatorDate(qint64 us, int) : us_(us) { decode(); }
    void decode();

    qint64 us_ = 0;
    int year_ = 1970, month_ = 1, day_ = 1;
};

inline size_t qHash(const CalculatorDate &d, size_t seed = 0) { return ::qHash(d.microsecondsSinceEpoch(), seed); }
