#!/usr/bin/python3
"""Compares our old Japanese calendar (kyūreki) month/day and rokuyō of every day
1901-01-01 ... 2099-12-31 with months worked out here from python3-ephem
(VSOP87 Sun, ELP Moon, its own Delta T).

The months, by the rule the calendar cells use:
  - days are Japan civil days (UTC+9): a new moon or a term belongs to the day
    on which it falls in Japan;
  - the months of year Y run from the month that holds the winter solstice of
    Y - 1 (month 11: the last new moon on or before the solstice's day) to the
    month that holds the solstice of Y;
  - when 15 new moons are needed to pass the second solstice (13 months between
    the two months 11), the first month without a principal term (the Sun's
    apparent longitude a multiple of 30 degrees, 270 ... 690) is the leap
    month: it keeps the number of the month before it and is not marked;
  - a date is looked up in the months of Y + 1, then Y, then Y - 1, in the
    first list whose first month has begun;
  - rokuyō = (month + day) mod 6 of 大安 赤口 先勝 友引 先負 仏滅.
This rule, not a published table, decides 2033-2034, where the traditional
rules conflict: it makes the month from 2033-12-22 the leap month, an
unmarked second month 11.

Our months come from Meeus' new moons and a low-accuracy solar longitude, so a
new moon or principal term minutes from Japan midnight may fall on the other
day. Each such difference is listed below with the instant that decides it;
the check fails on any other difference, and on a listed one that no longer
differs. None is listed: the closest calls of the range (printed at the end,
for example the new moon of 2097-01-13 23:59:29 and the solstice of
2095-12-21 23:59:58 UTC+9) land on the same day or decide nothing.
"""
import datetime
import math
import subprocess
import sys

import ephem

JST = 9 * ephem.hour
ROKUYOU = ['大安', '赤口', '先勝', '友引', '先負', '仏滅']
FIRST = datetime.date(1901, 1, 1)
LAST = datetime.date(2099, 12, 31)

# (first day, last day, why)
EXPECTED_DIFFERENCES = [
]

# Days the rule itself must give, checked before the comparison.
FIXED = [
    (datetime.date(2023, 5, 19), 3, 30),  # new moon 2023-05-20 00:53 UTC+9 (4/1 in China)
    (datetime.date(2027, 2, 7), 1, 1),
    (datetime.date(2024, 1, 1), 11, 20),
    (datetime.date(2023, 3, 22), 2, 1),   # the leap month opens, numbered as the one before
]


def jst_day(d):
    return ephem.Date(d + JST).datetime().date()


def jst_midnight(day):
    """The instant 00:00 UTC+9 of a day."""
    return ephem.Date(ephem.Date(datetime.datetime(day.year, day.month, day.day)) - JST)


def sun_longitude(d):
    """Apparent geocentric ecliptic longitude of the Sun, of date, degrees."""
    sun = ephem.Sun()
    sun.compute(d)
    ecliptic = ephem.Ecliptic(ephem.Equatorial(sun.g_ra, sun.g_dec, epoch=d), epoch=d)
    return math.degrees(ecliptic.lon) % 360.0


def longitude_instant(target, guess):
    d = ephem.Date(guess)
    for _ in range(60):
        delta = (target - sun_longitude(d) + 180.0) % 360.0 - 180.0
        if abs(delta) < 1e-8:
            break
        d = ephem.Date(d + delta * 365.2422 / 360.0)
    return d


class Year:
    """The months of year Y: [(number, first day)], and the instants that decided them."""

    def __init__(self, year):
        a_instant = ephem.next_winter_solstice('%d/12/1' % (year - 1))
        b_instant = ephem.next_winter_solstice('%d/12/1' % year)
        a, b = jst_day(a_instant), jst_day(b_instant)
        moon = ephem.previous_new_moon(jst_midnight(a + datetime.timedelta(days=1)))
        self.moons = [moon]
        while jst_day(moon) <= b and len(self.moons) < 16:
            moon = ephem.next_new_moon(ephem.Date(moon + 1))
            self.moons.append(moon)
        self.terms = [a_instant] + [longitude_instant((270.0 + 30.0 * i) % 360.0, a_instant + 30.436875 * i)
                                    for i in range(1, 15)]
        starts = [jst_day(m) for m in self.moons]
        term_days = [jst_day(t) for t in self.terms]
        self.months = [(11, starts[0])]
        number, leap_found = 11, False
        for i in range(1, len(starts) - 1):
            has_term = any(starts[i] <= t < starts[i + 1] for t in term_days)
            if len(starts) == 15 and not leap_found and not has_term:
                leap_found = True
            else:
                number = number % 12 + 1
            self.months.append((number, starts[i]))

    def instants(self):
        return [('new moon', m) for m in self.moons] + [('term', t) for t in self.terms]


def old_date(years, day):
    for y in (day.year + 1, day.year, day.year - 1):
        months = years[y].months
        if months and day >= months[0][1]:
            number, start = [m for m in months if m[1] <= day][-1]
            return number, (day - start).days + 1
    raise ValueError(day)


def nearest_deciding_instant(years, day):
    """The new moon or principal term nearest to a Japan midnight within a month of the day."""
    best = None
    for y in (day.year - 1, day.year, day.year + 1):
        for kind, instant in years[y].instants():
            local = ephem.Date(instant + JST).datetime()
            if abs((local.date() - day).days) > 31:
                continue
            seconds = local.hour * 3600 + local.minute * 60 + local.second
            margin = min(seconds, 86400 - seconds)
            if best is None or margin < best[0]:
                best = (margin, '%s %s UTC+9' % (kind, local.strftime('%Y-%m-%d %H:%M:%S')))
    return best[1] if best else '?'


def closest_calls(years, count=3):
    """The deciding instants nearest to a Japan midnight, as text."""
    calls = set()
    for y in range(FIRST.year, LAST.year + 1):
        for kind, instant in years[y].instants():
            local = ephem.Date(instant + JST).datetime()
            seconds = local.hour * 3600 + local.minute * 60 + local.second
            calls.add((min(seconds, 86400 - seconds), kind, local.strftime('%Y-%m-%d %H:%M:%S')))
    return ', '.join('%s %s UTC+9' % (kind, when) for _, kind, when in sorted(calls)[:count])


def main(driver):
    years = {y: Year(y) for y in range(FIRST.year - 1, LAST.year + 2)}
    failures = 0
    for day, month, number in FIXED:
        if old_date(years, day) != (month, number):
            failures += 1
            print('oracle itself: %s is %s, not %d/%d' % (day, old_date(years, day), month, number))

    out = subprocess.run([driver, FIRST.isoformat(), LAST.isoformat()], check=True,
                         capture_output=True, text=True).stdout.split('\n')
    ranges = [(datetime.date.fromisoformat(a), datetime.date.fromisoformat(b), why)
              for a, b, why in EXPECTED_DIFFERENCES]
    seen = {why: 0 for _, _, why in ranges}
    days = 0
    for line in out:
        if not line:
            continue
        text, label, rokuyou = line.split()
        day = datetime.date.fromisoformat(text)
        days += 1
        month, number = old_date(years, day)
        theirs = ('%d/%d' % (month, number), ROKUYOU[(month + number) % 6])
        if (label, rokuyou) == theirs:
            continue
        why = next((w for a, b, w in ranges if a <= day <= b), None)
        if why is not None:
            seen[why] += 1
            continue
        failures += 1
        if failures <= 30:
            print('%s: ours %s %s, ephem %s %s (%s)' % (text, label, rokuyou, theirs[0], theirs[1],
                                                        nearest_deciding_instant(years, day)))
    for why, count in seen.items():
        if count == 0:
            failures += 1
            print('listed difference no longer differs: %s' % why)
    print('closest calls: %s' % closest_calls(years))
    print('%d days compared, %d listed differences, %d failures' % (days, sum(seen.values()), failures))
    return 1 if failures or days != (LAST - FIRST).days + 1 else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
