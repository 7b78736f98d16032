/*
 * Reads a POSIX TZ rule with a small cursor and answers whether summer time holds at a given
 * second. Parsing goes strictly left to right: standard name and offset, then optionally the
 * summer name, its offset and two dates, and a failing step rejects the whole text. Look-ups keep
 * no state: they turn the two dates into UTC seconds for the years around the question and let the
 * latest change decide.
 */
#include "shared/utils/posix_tz_rule.h"

#include "shared/utils/civil_date.h"
#include "shared/utils/instant.h"

#include <algorithm>

namespace {

// Beyond about ±300,000 years days no longer fit the calendar helpers; rules are
// evaluated with the second clamped into that range.
constexpr qint64 kRuleClamp = 9000000000000LL;

struct RuleCursor {
    QByteArrayView t;
    qsizetype i = 0;
    bool atEnd() const { return i >= t.size(); }
    // The end reads as '\0', which is no digit, letter or separator of the rule, so the parsers
    // below need no bounds checks of their own.
    char peek() const { return atEnd() ? '\0' : t[i]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++i;
        return true;
    }
    bool digit() const { return peek() >= '0' && peek() <= '9'; }
    // Up to `maxDigits` digits, at least one.
    bool number(int maxDigits, int &out)
    {
        out = 0;
        int n = 0;
        while (digit() && n < maxDigits) {
            out = out * 10 + (peek() - '0');
            ++i;
            ++n;
        }
        // A digit left over means the number is too long: "1234" with three digits allowed fails
        // instead of leaving "4" for the next step.
        return n > 0 && !digit();
    }
};

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool parseAbbreviation(RuleCursor &c, QString &out)
{
    const qsizetype start = c.i;
    if (c.take('<')) {
        while (!c.atEnd() && c.peek() != '>') {
            const char ch = c.peek();
            if (!(isAlpha(ch) || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-'))
                return false;
            ++c.i;
        }
        // Leaves out the opening bracket: for "<+03>" at position 0 the cursor stands at 4, so len
        // is 4 - 0 - 1 = 3.
        const qsizetype len = c.i - start - 1;
        if (!c.take('>') || len < 3)
            return false;
        out = QString::fromLatin1(c.t.sliced(start + 1, len));
        return true;
    }
    while (isAlpha(c.peek()))
        ++c.i;
    if (c.i - start < 3)
        return false;
    out = QString::fromLatin1(c.t.sliced(start, c.i - start));
    return true;
}

// [+-]hh[:mm[:ss]] with hours up to `maxHours`; the value as written (sign kept).
bool parseClock(RuleCursor &c, int maxHours, qint32 &out)
{
    int sign = 1;
    if (c.take('-'))
        sign = -1;
    else
        c.take('+');
    int h = 0, m = 0, s = 0;
    if (!c.number(3, h) || h > maxHours)
        return false;
    if (c.take(':')) {
        if (!c.number(2, m) || m > 59)
            return false;
        if (c.take(':') && (!c.number(2, s) || s > 59))
            return false;
    }
    out = sign * (h * 3600 + m * 60 + s);
    return true;
}

bool parseRuleDate(RuleCursor &c, PosixTzRule::Date &d)
{
    using Kind = PosixTzRule::DateKind;
    if (c.take('J')) {
        d.kind = Kind::julianNoLeap;
        if (!c.number(3, d.day) || d.day < 1 || d.day > 365)
            return false;
    } else if (c.take('M')) {
        d.kind = Kind::monthWeekDay;
        if (!c.number(2, d.month) || d.month < 1 || d.month > 12 || !c.take('.'))
            return false;
        if (!c.number(1, d.week) || d.week < 1 || d.week > 5 || !c.take('.'))
            return false;
        if (!c.number(1, d.day) || d.day > 6)
            return false;
    } else {
        d.kind = Kind::zeroBasedDay;
        if (!c.number(3, d.day) || d.day > 365)
            return false;
    }
    // Without a "/time" part the change happens at 02:00 local time.
    d.timeSeconds = 7200;
    if (c.take('/') && !parseClock(c, 167, d.timeSeconds))
        return false;
    return true;
}

} // namespace

std::optional<PosixTzRule> PosixTzRule::parse(QByteArrayView text)
{
    RuleCursor c{text};
    PosixTzRule r;
    qint32 west = 0;
    if (!parseAbbreviation(c, r.stdAbbreviation) || !parseClock(c, 24, west))
        return std::nullopt;
    // The text counts west as positive: "EST5" gives west = 18000 and so an offset of -18000.
    r.stdOffsetSeconds = -west;
    if (!c.atEnd()) {
        r.hasDst = true;
        if (!parseAbbreviation(c, r.dstAbbreviation))
            return std::nullopt;
        // Summer time is one hour ahead unless the text gives its own offset: "EST5EDT" gets
        // -18000 + 3600 = -14400.
        r.dstOffsetSeconds = r.stdOffsetSeconds + 3600;
        if (!c.atEnd() && c.peek() != ',') {
            if (!parseClock(c, 24, west))
                return std::nullopt;
            r.dstOffsetSeconds = -west;
        }
        if (c.take(',')) {
            if (!parseRuleDate(c, r.dstStart) || !c.take(',') || !parseRuleDate(c, r.dstEnd))
                return std::nullopt;
        } else {
            // No dates given: the customary United States rule, as C libraries assume.
            r.dstStart = Date{DateKind::monthWeekDay, 0, 3, 2, 7200};
            r.dstEnd = Date{DateKind::monthWeekDay, 0, 11, 1, 7200};
        }
    }
    // Trailing characters make the whole rule invalid, so a misspelt rule is not half applied.
    if (!c.atEnd())
        return std::nullopt;
    return r;
}

qint64 PosixTzRule::transitionAt(const Date &date, int year, qint32 offsetBefore)
{
    const qint64 jan1 = CivilDate{year, 1, 1}.dayNumber();
    qint64 dayNumber = 0;
    switch (date.kind) {
    case DateKind::julianNoLeap:
        // Day 60 is 1 March in every year, as this form does not count 29 February. In a leap year
        // J60 gives jan1 + 60 - 1 + 1, the 61st day, which is again 1 March.
        dayNumber = jan1 + date.day - 1 + (CivilDate::isLeapYear(year) && date.day >= 60 ? 1 : 0);
        break;
    case DateKind::zeroBasedDay:
        dayNumber = jan1 + date.day;
        break;
    case DateKind::monthWeekDay: {
        const CivilDate first{year, date.month, 1};
        const int firstWeekday = first.weekday() % 7; // Sunday 0
        // First the first such weekday of the month, then whole weeks on. For M3.2.0 in 2024, 1
        // March is a Friday (5), so d = 1 + (0 - 5 + 7) % 7 + 7 = 10, the second Sunday.
        int d = 1 + (date.day - firstWeekday + 7) % 7 + (date.week - 1) * 7;
        const int length = CivilDate::daysInMonth(year, date.month);
        // Week 5 may run past the month and steps back to the last such weekday: M10.5.0 in 2024
        // first gives 34, then 27.
        while (d > length)
            d -= 7;
        dayNumber = first.dayNumber() + d - 1;
        break;
    }
    }
    // Wall time minus offset is UTC: 02:00 at -18000 becomes 7200 + 18000 = 25200, or 07:00 UTC.
    return dayNumber * 86400 + date.timeSeconds - offsetBefore;
}

bool PosixTzRule::isDstAt(qint64 seconds) const
{
    if (!hasDst)
        return false;
    seconds = std::clamp(seconds, -kRuleClamp, kRuleClamp);
    const int year = CivilDate::fromDayNumber(Instant::floorDiv(seconds, 86400)).year;
    // The latest change at or before the second decides. Changes of the
    // neighbouring years count too, since a rule time may lie days outside its
    // year; on a tie the start wins, which keeps year-round summer time in force.
    bool found = false, dst = false;
    qint64 best = 0;
    auto consider = [&](qint64 at, bool toDst) {
        if (at <= seconds && (!found || at > best || (at == best && toDst))) {
            found = true;
            best = at;
            dst = toDst;
        }
    };
    for (int y = year - 1; y <= year + 1; ++y) {
        // Each change is timed by the clock in force before it: the start by standard time, the
        // end by summer time. Swapping the offsets would shift both changes by the difference.
        consider(transitionAt(dstStart, y, stdOffsetSeconds), true);
        consider(transitionAt(dstEnd, y, dstOffsetSeconds), false);
    }
    return dst;
}
