#!/usr/bin/python3
"""Writes lib/shared/utils/lunar_year_table.h: packed lunar years and solar terms.

The months are derived from precise ephemerides (python3-ephem: VSOP87 Sun,
ELP Moon, its own Delta T) under the rules of the Chinese calendar:
  - a month begins on the day of a new moon, reckoned in China Standard Time
    (UTC+8), except in 1912 ... 1928, whose calendars were reckoned in
    Beijing mean time (UTC+7:45:40, longitude 116 deg 25' E); principal terms
    are dated the same way;
  - a few month starts follow the published calendars where they differ
    from the ephemerides (PUBLISHED_MONTH_STARTS);
  - the month holding the winter solstice is month 11;
  - when 13 months lie between two months 11, the first of them without a
    principal solar term (a multiple of 30 degrees of the Sun's apparent
    longitude) is the leap month and repeats the number before it.
The result is compared with python3-lunardate (published tables) and every
difference is printed with the margin that decided it.

The 24 solar terms (multiples of 15 degrees) of each Gregorian year are kept
as 2-bit offsets from the earliest day each term takes in the table's range.

Usage: generate_lunar_table.py [--check] [output.h]
"""
import datetime
import math
import sys

import ephem
from ephem import _libastro

FIRST_YEAR = 1900
LAST_YEAR = 2100
CST = 8 * ephem.hour
# Beijing mean time: 116 deg 25' E, i.e. 7 h 45 min 40 s ahead of UTC.
BEIJING_MEAN_TIME = (7 + 45 / 60.0 + 40 / 3600.0) * ephem.hour
# The calendars of 1912 ... 1928 were reckoned in Beijing mean time, so a new
# moon in the first 14 minutes of a day at UTC+8 fell on the day before
# (1914-11-17, 1916-02-03 - that year's New Year -, 1920-11-10). The Qing
# calendars before 1912 came from older tables that the ephemerides do not
# reproduce to the minute; UTC+8 matches them (the one new moon of 1900 ...
# 1911 in those 14 minutes, 1906-04-24 00:06 UTC+8, began its month that day).
BEIJING_MEAN_TIME_FROM = ephem.Date('1911/12/31 16:14:20')  # 1912-01-01 00:00 there
CST_FROM = ephem.Date('1928/12/31 16:00:00')  # 1929-01-01 00:00 UTC+8

# Month starts of the published calendars that the ephemerides put a day
# later. The calendars of 1933 and 1978, computed with the ephemerides of
# their time, put these new moons before midnight UTC+8; precise ephemerides
# put them minutes after it (1933-07-23 00:03, 1978-09-03 00:08 UTC+8). The
# calendars as published are what people used, so they win.
PUBLISHED_MONTH_STARTS = [
    datetime.date(1933, 7, 22),
    datetime.date(1978, 9, 2),
]


def beijing_mean_time(d):
    return BEIJING_MEAN_TIME_FROM <= d < CST_FROM


def zone_offset(d):
    return BEIJING_MEAN_TIME if beijing_mean_time(d) else CST


def cst_date(d):
    """The civil day of an instant in China: UTC+8, Beijing mean time in 1912 ... 1928."""
    return ephem.Date(d + zone_offset(d)).datetime().date()


def published_month_starts(moons):
    """The day each new moon begins its month, with PUBLISHED_MONTH_STARTS applied."""
    starts = [cst_date(m) for m in moons]
    for published in PUBLISHED_MONTH_STARTS:
        hits = [i for i, s in enumerate(starts) if abs((s - published).days) == 1]
        assert len(hits) == 1, published
        starts[hits[0]] = published
    return starts


def sun_longitude(d):
    sun = ephem.Sun()
    sun.compute(d)
    return math.degrees(_libastro.eq_ecl(d, sun.g_ra, sun.g_dec)[0]) % 360.0


def term_instant(d0, target):
    """The instant after d0 (within a month) at which the Sun reaches target degrees."""
    d = ephem.Date(d0)
    for _ in range(50):
        delta = (target - sun_longitude(d) + 180.0) % 360.0 - 180.0
        if abs(delta) < 1e-7:
            break
        d = ephem.Date(d + delta * 365.2422 / 360.0)
    return d


def principal_terms(start, end):
    """(instant, longitude) of every principal term between two dates."""
    out = []
    d = ephem.Date(start)
    lon = sun_longitude(d)
    target = (math.floor(lon / 30.0) + 1) * 30.0 % 360.0
    while d < end:
        d = term_instant(d + 1, target)
        out.append((d, target))
        target = (target + 30.0) % 360.0
    return out


def new_moons(start, end):
    out = []
    d = ephem.previous_new_moon(start)
    while d < end:
        out.append(d)
        d = ephem.next_new_moon(d + 1)
    return out


class Sky:
    def __init__(self, first, last):
        start = ephem.Date('%d/10/1' % (first - 2))
        end = ephem.Date('%d/3/1' % (last + 2))
        self.moons = new_moons(start, end)
        self.month_starts = published_month_starts(self.moons)
        self.terms = principal_terms(start, end)
        self.term_dates = [(cst_date(t), lon) for t, lon in self.terms]

    def solstice_month(self, year):
        sol = cst_date(ephem.next_winter_solstice('%d/12/1' % year))
        i = max(i for i, s in enumerate(self.month_starts) if s <= sol)
        return i

    def has_term(self, i):
        a, b = self.month_starts[i], self.month_starts[i + 1]
        return any(a <= t < b and lon % 30.0 == 0 for t, lon in self.term_dates)

    def numbered(self, year):
        """Months from month 11 of `year` to the month before month 11 of year+1."""
        a, b = self.solstice_month(year), self.solstice_month(year + 1)
        leap_index = None
        if b - a == 13:
            leap_index = next(i for i in range(a + 1, b) if not self.has_term(i))
        out, number = [], 10
        for i in range(a, b):
            if i == leap_index:
                out.append((i, number, True))
            else:
                number = number % 12 + 1
                out.append((i, number, False))
        return out

    def lunar_year(self, year):
        """(new year date, [(start, length, number, leap)]) of lunar year `year`."""
        months = self.numbered(year - 1) + self.numbered(year)
        first = next(k for k, m in enumerate(months) if m[1] == 1 and not m[2])
        last = next(k for k, m in enumerate(months) if k > first and m[1] == 1 and not m[2]) \
            if any(k > first and m[1] == 1 and not m[2] for k, m in enumerate(months)) else None
        if last is None:
            months = months + self.numbered(year + 1)
            last = next(k for k, m in enumerate(months) if k > first and m[1] == 1 and not m[2])
        rows = []
        for i, number, leap in months[first:last]:
            start = self.month_starts[i]
            rows.append((start, (self.month_starts[i + 1] - start).days, number, leap))
        return rows


def pack(year, rows):
    bits = 0
    leap = 0
    for k, (_, length, number, is_leap) in enumerate(rows):
        if length == 30:
            bits |= 1 << k
        elif length != 29:
            raise ValueError('month of %d days in %d' % (length, year))
        if is_leap:
            leap = number
    offset = (rows[0][0] - datetime.date(year, 1, 1)).days
    assert 0 <= offset < 64
    return bits | leap << 13 | offset << 17


def lunardate_rows(year):
    """The same rows read from python3-lunardate, or None outside its range."""
    import lunardate
    try:
        start = lunardate.LunarDate(year, 1, 1).toSolarDate()
        nxt = lunardate.LunarDate(year + 1, 1, 1).toSolarDate()
    except ValueError:
        return None
    rows = []
    d = start
    while d < nxt:
        ld = lunardate.LunarDate.fromSolarDate(d.year, d.month, d.day)
        assert ld.day == 1
        length = 30 if (d + datetime.timedelta(days=29)) < nxt and \
            lunardate.LunarDate.fromSolarDate(*(d + datetime.timedelta(days=29)).timetuple()[:3]).day == 30 else 29
        rows.append((d, length, ld.month, bool(ld.isLeapMonth)))
        d += datetime.timedelta(days=length)
    return rows


def zone_name(d):
    return 'Beijing mean time' if beijing_mean_time(d) else 'UTC+8'


def explain(sky, year, ours, theirs):
    """Prints the new moons and terms near the first differing month."""
    for a, b in zip(ours + [None] * 13, theirs + [None] * 13):
        if a != b:
            near = a[0] if a else b[0]
            break
    print('  %d ours   %s' % (year, [(str(r[0]), r[1], r[2], r[3]) for r in ours]), file=sys.stderr)
    print('  %d tables %s' % (year, [(str(r[0]), r[1], r[2], r[3]) for r in theirs]), file=sys.stderr)
    for m in sky.moons:
        if abs((cst_date(m) - near).days) < 70:
            local = ephem.Date(m + zone_offset(m)).datetime()
            print('    new moon %s %s' % (local.strftime('%Y-%m-%d %H:%M:%S'), zone_name(m)), file=sys.stderr)
    for t, lon in sky.terms:
        if lon % 30.0 == 0 and abs((cst_date(t) - near).days) < 70:
            local = ephem.Date(t + zone_offset(t)).datetime()
            print('    term %3d  %s %s' % (lon, local.strftime('%Y-%m-%d %H:%M:%S'), zone_name(t)), file=sys.stderr)


def solar_term_table(sky):
    """Per Gregorian year, the day in China (see cst_date) of each of the 24 terms.

    Term k (0 = 小寒 at 285 degrees) always falls in month k / 2 + 1."""
    days = {}
    for year in range(FIRST_YEAR, LAST_YEAR + 1):
        for k in range(24):
            lon = (285 + 15 * k) % 360
            guess = ephem.Date('%d/%d/%d' % (year, k // 2 + 1, 6 if k % 2 == 0 else 20))
            d = cst_date(term_instant(guess - 10, lon))
            assert d.year == year and d.month == k // 2 + 1, (year, k, d)
            days[year, k] = d.day
    base = [min(days[y, k] for y in range(FIRST_YEAR, LAST_YEAR + 1)) for k in range(24)]
    words = []
    for year in range(FIRST_YEAR, LAST_YEAR + 1):
        w = 0
        for k in range(24):
            delta = days[year, k] - base[k]
            assert 0 <= delta < 4, (year, k, delta)
            w |= delta << (2 * k)
        words.append(w)
    return words, base


HEADER = '''#pragma once
// Generated by scripts/generate_lunar_table.py; edit the script, not this file.

#include <QtGlobal>

// Chinese lunar years %(first)d ... %(last)d, one word each (bit 0 first): 13 bits of
// month lengths in calendar order, the leap month in its place (set = 30
// days, clear = 29); 4 bits of the leap month's number (0 = no leap month);
// 6 bits of the day of the Gregorian year on which the lunar year begins
// (0 = 1 January).
// Solar terms of the Gregorian years %(first)d ... %(last)d: term k (0 = 小寒, at 285
// degrees, then every 15 degrees) falls in month k / 2 + 1 on day
// termBaseDay[k] plus the 2-bit value at bit 2k of the year's word.
namespace lunar_table {

inline constexpr int firstYear = %(first)d;
inline constexpr int yearCount = %(count)d;

inline constexpr quint32 years[yearCount] = {
%(years)s
};

inline constexpr quint8 termBaseDay[24] = {%(base)s};

inline constexpr quint64 terms[yearCount] = {
%(terms)s
};

constexpr int leapMonth(quint32 word) { return int(word >> 13 & 0xF); }
constexpr int monthCount(quint32 word) { return leapMonth(word) ? 13 : 12; }
constexpr int newYearOffset(quint32 word) { return int(word >> 17 & 0x3F); }
constexpr int monthLength(quint32 word, int index) { return (word >> index & 1) ? 30 : 29; }
constexpr int termDay(int year, int k) { return termBaseDay[k] + int(terms[year - firstYear] >> (2 * k) & 3); }

} // namespace lunar_table
'''


def main(argv):
    check = '--check' in argv
    paths = [a for a in argv if not a.startswith('--')]
    sky = Sky(FIRST_YEAR, LAST_YEAR)
    words = []
    differences = 0
    for year in range(FIRST_YEAR, LAST_YEAR + 1):
        rows = sky.lunar_year(year)
        words.append(pack(year, rows))
        theirs = lunardate_rows(year) if check else None
        if theirs is not None and theirs != rows:
            differences += 1
            print('lunar year %d differs from python3-lunardate' % year, file=sys.stderr)
            explain(sky, year, rows, theirs)
    if check:
        print('%d lunar years differ' % differences, file=sys.stderr)
    if not paths:
        return 0
    term_words, term_base = solar_term_table(sky)
    lines = []
    for i in range(0, len(words), 6):
        lines.append('    ' + ' '.join('0x%06x,' % w for w in words[i:i + 6]))
    term_lines = []
    for i in range(0, len(term_words), 4):
        term_lines.append('    ' + ' '.join('0x%012xull,' % w for w in term_words[i:i + 4]))
    with open(paths[0], 'w', encoding='utf-8') as f:
        f.write(HEADER % {
            'first': FIRST_YEAR, 'count': LAST_YEAR - FIRST_YEAR + 1, 'last': LAST_YEAR,
            'years': '\n'.join(lines), 'terms': '\n'.join(term_lines),
            'base': ', '.join(str(b) for b in term_base)})
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
