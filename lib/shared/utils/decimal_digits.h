#pragma once

// Decimal digits written two at a time from a table, for texts written in bulk
// (UTC texts and occurrence keys of every occurrence shown).
namespace decimal_digits {

struct Pairs {
    char16_t digits[200];
    constexpr Pairs() : digits()
    {
        for (int v = 0; v < 100; ++v) {
            digits[2 * v] = char16_t(u'0' + v / 10);
            digits[2 * v + 1] = char16_t(u'0' + v % 10);
        }
    }
};
inline constexpr Pairs kPairs;

// v in 0..99 as two digits; returns the position after them.
inline char16_t *put2(char16_t *p, int v)
{
    p[0] = kPairs.digits[2 * v];
    p[1] = kPairs.digits[2 * v + 1];
    return p + 2;
}

// v in 0..999 as three digits.
inline char16_t *put3(char16_t *p, int v)
{
    *p++ = char16_t(u'0' + v / 100);
    return put2(p, v % 100);
}

// y in 0..9999 as four digits.
inline char16_t *put4(char16_t *p, int y) { return put2(put2(p, y / 100), y % 100); }

} // namespace decimal_digits
