#!/usr/bin/python3
"""Compares our lunar date of every day 1901-01-01 ... 2099-12-31 with
python3-lunardate (a table after the published calendars).

Our table follows the published calendars (see
scripts/generate_lunar_table.py --check); where python3-lunardate differs from
them, the difference is listed below with the new moon that decides it (times
from precise ephemerides). The check fails on any other difference, and on a
listed one that no longer differs.
"""
import datetime
import subprocess
import sys

import lunardate

# (first day, last day, why)
EXPECTED_DIFFERENCES = [
    # Errors of lunardate's table by a whole day, the new moon being hours
    # from midnight.
    ('1954-11-25', '1954-12-24', 'new moon 1954-11-25 20:30:22 UTC+8'),
    ('1956-12-02', '1956-12-31', 'new moon 1956-12-02 16:12:30 UTC+8'),
]


def main(driver):
    out = subprocess.run([driver, 'lunar', '1901-01-01', '2099-12-31'], check=True,
                         capture_output=True, text=True).stdout.split('\n')
    ranges = [(datetime.date.fromisoformat(a), datetime.date.fromisoformat(b), why)
              for a, b, why in EXPECTED_DIFFERENCES]
    seen = {why: 0 for _, _, why in ranges}
    failures = 0
    days = 0
    for line in out:
        if not line:
            continue
        text, y, m, leap, d = line.split()
        day = datetime.date.fromisoformat(text)
        ours = (int(y), int(m), leap == '1', int(d))
        ld = lunardate.LunarDate.fromSolarDate(day.year, day.month, day.day)
        theirs = (ld.year, ld.month, bool(ld.isLeapMonth), ld.day)
        days += 1
        if ours == theirs:
            continue
        why = next((w for a, b, w in ranges if a <= day <= b), None)
        if why is not None:
            seen[why] += 1
            continue
        failures += 1
        if failures <= 20:
            print('%s: ours %s, lunardate %s' % (text, ours, theirs))
    for why, count in seen.items():
        if count == 0:
            failures += 1
            print('listed difference no longer differs: %s' % why)
    print('%d days compared, %d listed differences, %d failures' % (days, sum(seen.values()), failures))
    expected_days = (datetime.date(2099, 12, 31) - datetime.date(1901, 1, 1)).days + 1
    return 1 if failures or days != expected_days else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
