#!/usr/bin/python3
"""Checks our wall-clock resolution against Python's zoneinfo (fold=0).

For every zone on this machine and every change of offset from 1970 to 2100,
wall times from three hours before to three hours after the change (seen under
the offset before it and under the offset after it) are resolved by the driver
(CalendarDates::fromCivil) and by zoneinfo; zoneinfo's fold=0 takes the earlier
instant of a repeated time and moves a skipped time forward by the gap, which
is our rule too. The driver's offsets on both sides of each change are checked
as well. Zones whose files are byte-identical are checked in full once and by
the offsets of their changes for every other name.

Usage: tz_oracle.py --driver PATH [--root /usr/share/zoneinfo]
"""
import argparse
import datetime as dt
import os
import struct
import subprocess
import sys
import zoneinfo

START = 0                # 1970-01-01T00:00:00Z
END = 4102444800         # 2100-01-01T00:00:00Z
WEEK = 7 * 86400
EPOCH = dt.datetime(1970, 1, 1)
STEPS = sorted(set(range(-180, 181, 15)) | {-1, 1})  # minutes around each edge


def listed_transitions(data):
    """Transition seconds of a TZif file (the 64-bit block when there is one)."""
    def counts(off):
        return struct.unpack(">6l", data[off + 20:off + 44])
    isut, isstd, leap, timecnt, typecnt, charcnt = counts(0)
    if data[4:5] < b"2":
        return list(struct.unpack(">%dl" % timecnt, data[44:44 + 4 * timecnt]))
    off = 44 + timecnt * 5 + typecnt * 6 + charcnt + leap * 8 + isstd + isut
    timecnt = counts(off)[3]
    return list(struct.unpack(">%dq" % timecnt, data[off + 44:off + 44 + 8 * timecnt]))


def offset(zone, t):
    return int(dt.datetime.fromtimestamp(t, zone).utcoffset().total_seconds())


def transitions(zone, data):
    """Every change of offset in [START, END): the listed ones, then those of the rule."""
    listed = [t for t in listed_transitions(data) if START <= t < END]
    found = set(listed)
    t = max(listed[-1] if listed else START, START)
    before = offset(zone, t)
    while t < END:
        nxt = min(t + WEEK, END)
        after = offset(zone, nxt)
        if after != before:
            lo, hi = t, nxt  # offset(lo) == before, offset(hi) != before
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if offset(zone, mid) == before:
                    lo = mid
                else:
                    hi = mid
            found.add(hi)
        t, before = nxt, after
    return sorted(found)


def expected_instant(zone, wall):
    local = EPOCH + dt.timedelta(seconds=wall)
    return int(local.replace(tzinfo=zone, fold=0).timestamp()), local


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--root", default="/usr/share/zoneinfo")
    args = parser.parse_args()

    zoneinfo.reset_tzpath([args.root])
    names = sorted(zoneinfo.available_timezones())
    requests, expected, labels = [], [], []
    seen_files = set()
    checked_walls = 0
    for name in names:
        with open(os.path.join(args.root, name), "rb") as f:
            data = f.read()
        zone = zoneinfo.ZoneInfo(name)
        full = data not in seen_files
        seen_files.add(data)
        requests.append("Z " + name)
        for t in transitions(zone, data):
            before, after = offset(zone, t - 1), offset(zone, t)
            for s, o in ((t - 1, before), (t, after)):
                requests.append("O %d" % s)
                expected.append(str(o))
                labels.append("%s offset at %d" % (name, s))
            if not full:
                continue
            walls = {base + step * 60 for base in (t + before, t + after) for step in STEPS}
            for wall in sorted(walls):
                instant, local = expected_instant(zone, wall)
                requests.append("C %d %d %d %d %d" % (local.year, local.month, local.day, local.hour * 60 + local.minute,
                                                      local.second))
                expected.append(str(instant))
                labels.append("%s %s" % (name, local.isoformat()))
                checked_walls += 1

    out = subprocess.run([args.driver], input="\n".join(requests) + "\n", capture_output=True, text=True, check=True)
    got = out.stdout.split("\n")[:-1]
    if len(got) != len(expected):
        print("driver gave %d answers for %d requests" % (len(got), len(expected)))
        return 1
    bad = [(l, e, g) for l, e, g in zip(labels, expected, got) if e != g]
    for label, e, g in bad[:30]:
        print("MISMATCH %s: zoneinfo %s, ours %s" % (label, e, g))
    print("%d zones, %d wall times, %d checks, %d mismatches" % (len(names), checked_walls, len(expected), len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
