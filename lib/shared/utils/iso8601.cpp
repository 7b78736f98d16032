/*
 * Reads ISO 8601 dates and times, and writes instants as UTC text. parseInstant() tries a
 * fixed-position reader for the stored form first and leaves everything else to parse(), whose
 * result still carries its offset apart from the wall time. Writing splits an instant into a day
 * number and the microseconds within that day. Reading reports malformed text as nullopt and
 * accepts no leftover characters.
 */
#include "shared/utils/iso8601.h"

namespace iso8601 {
namespace {

constexpr qint64 kMicrosPerDay = 86400LL * 1000000;

// A position in the text. peek() gives 0 at the end, so the tests built on it need no bounds check
// of their own. A failed take() does not move, but a failed number() may have used up digits, so
// its callers give up at once.
struct Cursor {
    QStringView t;
    qsizetype i = 0;
    bool atEnd() const { return i >= t.size(); }
    char16_t peek() const { return atEnd() ? 0 : t[i].unicode(); }
    bool digit() const { return peek() >= u'0' && peek() <= u'9'; }
    bool take(char16_t c)
    {
        if (peek() != c)
            return false;
        ++i;
        return true;
    }
    bool number(int count, int &out)
    {
        out = 0;
        for (int k = 0; k < count; ++k) {
            if (!digit())
                return false;
            out = out * 10 + (peek() - u'0');
            ++i;
        }
        return true;
    }
};

} // namespace

// The offset is left out; parseInstant() subtracts it.
qint64 DateTimeParts::wallMicros() const
{
    const qint64 secs = date.dayNumber() * 86400 + hour * 3600 + minute * 60 + second;
    return secs * 1000000 + microsecond;
}

std::optional<DateTimeParts> parse(QStringView text)
{
    Cursor c{text.trimmed()};
    DateTimeParts p;
    int sign = 1;
    bool signedYear = true;
    if (c.take(u'-'))
        sign = -1;
    else if (!c.take(u'+'))
        signedYear = false;
    // Four-digit years; a signed year may have up to six digits.
    const int maxDigits = signedYear ? 6 : 4;
    // The digit limit is what lets compact dates work: "20240305" stops after 2024 and leaves 03
    // and 05 for month and day.
    int y = 0, digits = 0;
    while (c.digit() && digits < maxDigits) {
        y = y * 10 + (c.peek() - u'0');
        ++c.i;
        ++digits;
    }
    if (digits < 4)
        return std::nullopt;
    int m = 0, d = 0;
    // The dashes come as a pair or not at all, so "2024-0305" is refused.
    const bool dashed = c.take(u'-');
    if (!c.number(2, m))
        return std::nullopt;
    if (dashed && !c.take(u'-'))
        return std::nullopt;
    if (!c.number(2, d))
        return std::nullopt;
    y *= sign;
    if (!CivilDate::isValid(y, m, d))
        return std::nullopt;
    p.date = CivilDate{y, m, d};

    if (c.take(u'T') || c.take(u't') || c.take(u' ')) {
        p.hasTime = true;
        if (!c.number(2, p.hour))
            return std::nullopt;
        const bool colon = c.take(u':');
        if (c.digit()) {
            if (!c.number(2, p.minute))
                return std::nullopt;
            // Seconds follow the style of the minutes. "123045" needs no colons, but "12:3045"
            // leaves 45 unread and fails the check at the end.
            if ((colon ? c.take(u':') : true) && c.digit()) {
                if (!c.number(2, p.second))
                    return std::nullopt;
                if (c.take(u'.') || c.take(u',')) {
                    if (!c.digit())
                        return std::nullopt;
                    // The first digit counts 100000 microseconds, so ".5" is 500000. From the
                    // seventh digit on the scale is 0, so further digits are read but dropped.
                    int scale = 100000;
                    while (c.digit()) {
                        p.microsecond += (c.peek() - u'0') * scale;
                        scale /= 10;
                        ++c.i;
                    }
                }
            }
        } else if (colon) {
            return std::nullopt;
        }
        // Hour 24 and the leap second 60 are refused too.
        if (p.hour > 23 || p.minute > 59 || p.second > 59)
            return std::nullopt;
        // A time without any suffix leaves the offset unset, so it can be told apart from one
        // marked as UTC.
        if (c.take(u'Z') || c.take(u'z')) {
            p.offsetSeconds = 0;
        } else if (c.peek() == u'+' || c.peek() == u'-') {
            const int s = c.peek() == u'-' ? -1 : 1;
            ++c.i;
            int oh = 0, om = 0;
            if (!c.number(2, oh))
                return std::nullopt;
            const bool ocolon = c.take(u':');
            bool hadMinutes = false;
            if (c.digit()) {
                if (!c.number(2, om))
                    return std::nullopt;
                hadMinutes = true;
            }
            if (ocolon && !hadMinutes)
                return std::nullopt;
            if (oh > 23 || om > 59)
                return std::nullopt;
            // The sign covers hours and minutes alike: "-05:30" is -19800 seconds.
            p.offsetSeconds = s * (oh * 3600 + om * 60);
        }
    }
    if (!c.atEnd())
        return std::nullopt;
    return p;
}

namespace {

// The form every stored instant takes, "yyyy-MM-ddTHH:mm:ss.mmmZ", read without
// the general reader: events are read by the thousand on every view rebuild.
std::optional<Instant> parseStoredUtc(QStringView t)
{
    // Has to come first, since the fixed positions below are read without further checks.
    if (t.size() != kUtcTextLength)
        return std::nullopt;
    const char16_t *c = t.utf16();
    if (c[4] != u'-' || c[7] != u'-' || c[10] != u'T' || c[13] != u':' || c[16] != u':' || c[19] != u'.' ||
        c[23] != u'Z')
        return std::nullopt;
    bool digits = true;
    const auto two = [c, &digits](int i) {
        // Characters below '0' wrap round to huge unsigned values, so one comparison rejects both
        // sides of the digit range. Failures collect in the flag, which is tested before any
        // number is used.
        const unsigned hi = unsigned(c[i]) - u'0', lo = unsigned(c[i + 1]) - u'0';
        digits &= hi < 10 && lo < 10;
        return int(hi * 10 + lo);
    };
    const int year = two(0) * 100 + two(2), month = two(5), day = two(8);
    const int hour = two(11), minute = two(14), second = two(17);
    const unsigned lastDigit = unsigned(c[22]) - u'0';
    const int millis = two(20) * 10 + int(lastDigit);
    if (!digits || lastDigit >= 10 || !CivilDate::isValid(year, month, day) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    const qint64 secs = CivilDate{year, month, day}.dayNumber() * 86400 + hour * 3600 + minute * 60 + second;
    return Instant::fromMicros(secs * 1000000 + millis * 1000);
}

} // namespace

// A miss in the quick reader only means another form, so the general reader decides. The offset is
// subtracted to reach UTC: 12:00+02:00 is 10:00Z. Text without an offset is taken as UTC.
std::optional<Instant> parseInstant(QStringView text)
{
    if (auto stored = parseStoredUtc(text))
        return stored;
    auto p = parse(text);
    if (!p)
        return std::nullopt;
    return Instant::fromMicros(p->wallMicros() - qint64(p->offsetSeconds.value_or(0)) * 1000000);
}

QString formatUtcTime(qint64 microsOfDay)
{
    const int micros = int(microsOfDay % 1000);
    // 14 units hold the time to the millisecond with its Z, and 17 add three more digits. The
    // string starts uninitialized, so the writes below have to fill it exactly.
    QString out(micros != 0 ? 17 : 14, Qt::Uninitialized);
    char16_t *p = putUtcTime(reinterpret_cast<char16_t *>(out.data()), microsOfDay);
    if (micros != 0)
        p = decimal_digits::put3(p, micros);
    *p = u'Z';
    return out;
}

QString formatUtc(Instant instant)
{
    const qint64 us = instant.micros();
    // Rounding down keeps the rest within the day for instants before 1970: -1 microsecond is day
    // -1 with 86399999999 left over.
    const qint64 days = Instant::floorDiv(us, kMicrosPerDay);
    const qint64 rest = us - days * kMicrosPerDay;
    const CivilDate date = CivilDate::fromDayNumber(days);
    QString out(kUtcTextLength, Qt::Uninitialized);
    if (writeUtc(reinterpret_cast<char16_t *>(out.data()), date, rest))
        return out;
    // Used when writeUtc() declines the date. Dropping the part below a millisecond makes
    // formatUtcTime() choose its short form.
    return date.toString() + formatUtcTime(rest - rest % 1000);
}

QString formatUtcMicros(Instant instant)
{
    const qint64 us = instant.micros();
    const qint64 days = Instant::floorDiv(us, kMicrosPerDay);
    // Whole milliseconds keep the shorter stored form, which the quick reader accepts. Others get
    // six decimals, so 1500 microseconds end in ".001500Z".
    if (us % 1000 == 0)
        return formatUtc(instant);
    return CivilDate::fromDayNumber(days).toString() + formatUtcTime(us - days * kMicrosPerDay);
}

} // namespace iso8601
