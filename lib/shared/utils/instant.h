#pragma once

#include <QtGlobal>
#include <compare>

// A point on the UTC time line: microseconds since 1970-01-01T00:00:00Z.
// Plain value, no zone; zones and wall clocks live in the date helpers.
class Instant {
public:
    constexpr Instant() = default;
    static constexpr Instant fromMicros(qint64 us) { return Instant(us); }
    static constexpr Instant fromMillis(qint64 ms) { return Instant(ms * 1000); }
    static constexpr Instant fromSeconds(qint64 s) { return Instant(s * 1000000); }

    constexpr qint64 micros() const { return us_; }
    // Floor division, so instants before 1970 keep their whole-millisecond part.
    constexpr qint64 millis() const { return floorDiv(us_, 1000); }
    constexpr qint64 seconds() const { return floorDiv(us_, 1000000); }

    constexpr Instant plusMicros(qint64 us) const { return Instant(us_ + us); }
    constexpr Instant plusMillis(qint64 ms) const { return Instant(us_ + ms * 1000); }
    constexpr Instant plusSeconds(qint64 s) const { return Instant(us_ + s * 1000000); }
    constexpr qint64 microsUntil(Instant later) const { return later.us_ - us_; }

    constexpr auto operator<=>(const Instant &) const = default;

    static constexpr qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

private:
    constexpr explicit Instant(qint64 us) : us_(us) {}
    qint64 us_ = 0;
};
