#!/usr/bin/python3
"""Checks the date calculator's day differences against Python's zoneinfo.

For 1,000 random pairs of days from 1900 to 2100 in 20 zones (with pairs
across Samoa's skipped 30 December 2011 among them), and for pairs from or to
the days that do not last 24 hours (a change of offset, a skipped midnight),
the driver's zone days between the starts of the two days
(ZonedCalculationCalendar.differenceDays) must equal the time between the
days' first instants in zoneinfo, in days, rounded. A day's first instant is
its midnight read with fold=0: the earlier of a repeated midnight, or the end
of the gap when midnight is skipped.

Usage: day_difference_oracle.py --driver PATH
"""
import argparse
import datetime as dt
import random
import subprocess
import sys
import zoneinfo

ZONES = [
    "UTC", "Europe/Berlin", "Europe/London", "Europe/Moscow", "America/New_York", "America/Los_Angeles",
    "America/Sao_Paulo", "America/Havana", "America/St_Johns", "Asia/Tokyo", "Asia/Kolkata", "Asia/Tehran",
    "Asia/Kathmandu", "Australia/Sydney", "Australia/Lord_Howe", "Pacific/Auckland", "Pacific/Chatham",
    "Pacific/Apia", "Pacific/Kiritimati", "Africa/Casablanca",
]
PAIRS = 1000
EDGE_PAIRS = 20  # per zone
FIRST = dt.date(1900, 1, 1).toordinal()
LAST = dt.date(2100, 12, 31).toordinal()
SAMOA_SKIP = dt.date(2011, 12, 30).toordinal()


def first_instant(day, zone):
    return dt.datetime(day.year, day.month, day.day, tzinfo=zone, fold=0).timestamp()


def odd_days(zone):
    """The days from 1900 to 2100 whose start is not 24 hours before the next day's."""
    out = []
    previous = None
    for o in range(FIRST, LAST + 2):
        start = first_instant(dt.date.fromordinal(o), zone)
        if previous is not None and start - previous != 86400:
            out.append(o - 1)
        previous = start
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    rng = random.Random(39)
    per_zone = PAIRS // len(ZONES)
    requests, expected, labels = [], [], []
    for name in ZONES:
        zone = zoneinfo.ZoneInfo(name)
        requests.append("Z " + name)
        pairs = []
        for i in range(per_zone):
            if name == "Pacific/Apia" and i < per_zone // 2:
                # Across the skipped day, and from or to the day itself.
                a = SAMOA_SKIP - rng.randint(0 if i < 4 else 1, 400)
                b = SAMOA_SKIP + rng.randint(0 if i >= 4 else 1, 400)
            else:
                a, b = rng.randint(FIRST, LAST), rng.randint(FIRST, LAST)
            pairs.append((a, b))
        odd = odd_days(zone)
        for day in rng.sample(odd, min(EDGE_PAIRS, len(odd))):
            pairs.append((day + rng.randint(0, 1), rng.choice((day - 1, day + 1, day + 2, rng.randint(FIRST, LAST)))))
        for a, b in pairs:
            if rng.random() < 0.5:
                a, b = b, a
            da, db = dt.date.fromordinal(a), dt.date.fromordinal(b)
            days = round((first_instant(db, zone) - first_instant(da, zone)) / 86400)
            requests.append("D %d %d %d %d %d %d" % (da.year, da.month, da.day, db.year, db.month, db.day))
            expected.append(str(days))
            labels.append("%s %s -> %s" % (name, da.isoformat(), db.isoformat()))

    out = subprocess.run([args.driver], input="\n".join(requests) + "\n", capture_output=True, text=True, check=True)
    got = out.stdout.split("\n")[:-1]
    if len(got) != len(expected):
        print("driver gave %d answers for %d requests" % (len(got), len(expected)))
        return 1
    bad = [(l, e, g) for l, e, g in zip(labels, expected, got) if e != g]
    for label, e, g in bad[:30]:
        print("MISMATCH %s: zoneinfo %s, ours %s" % (label, e, g))
    print("%d zones, %d pairs (%d random), %d mismatches" % (len(ZONES), len(expected), PAIRS, len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
