#!/usr/bin/python3
"""Checks the endpoint a guest import makes of a start text against zoneinfo.

A start (an ISO-8601 date-time with an offset or "Z", maybe with fractions of a
second) becomes an instant cut to whole seconds and the wall-clock time that
instant shows in the guest's zone. For zones of the machine, instants on both
sides of every change of offset from 1970 to 2040 are written in several
offsets and with fractions; zoneinfo gives the expected wall time.

Usage: guest_endpoint_oracle.py --driver PATH [--root /usr/share/zoneinfo]
"""
import argparse
import datetime as dt
import random
import subprocess
import sys
import zoneinfo

UTC = dt.timezone.utc
START = dt.datetime(1970, 1, 2, tzinfo=UTC)
END = dt.datetime(2040, 1, 1, tzinfo=UTC)


def changes(zone):
    """Instants where the zone's offset changes, found by stepping and bisecting."""
    out = []
    step = dt.timedelta(days=7)
    at = START
    before = at.astimezone(zone).utcoffset()
    while at < END:
        nxt = at + step
        offset = nxt.astimezone(zone).utcoffset()
        if offset != before:
            lo, hi = at, nxt
            while hi - lo > dt.timedelta(seconds=1):
                mid = lo + (hi - lo) / 2
                if mid.astimezone(zone).utcoffset() == before:
                    lo = mid
                else:
                    hi = mid
            out.append(hi.replace(microsecond=0))
            before = offset
        at = nxt
    return out


def text(instant, offset_minutes, fraction):
    shown = instant.astimezone(dt.timezone(dt.timedelta(minutes=offset_minutes)))
    base = shown.strftime("%Y-%m-%dT%H:%M:%S")
    if fraction:
        base += ".%03d" % fraction
    if offset_minutes == 0 and fraction % 2:
        return base + "Z"
    sign = "+" if offset_minutes >= 0 else "-"
    return base + "%s%02d:%02d" % (sign, abs(offset_minutes) // 60, abs(offset_minutes) % 60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--zones", type=int, default=60)
    args = parser.parse_args()
    rng = random.Random(20261217)
    names = sorted(zoneinfo.available_timezones())
    chosen = ["Asia/Tokyo", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Pacific/Chatham",
              "America/St_Johns", "Asia/Kathmandu", "Europe/Dublin"]
    chosen += rng.sample(names, min(args.zones, len(names)))
    cases = []
    for name in dict.fromkeys(chosen):
        try:
            zone = zoneinfo.ZoneInfo(name)
        except Exception:
            continue
        for change in changes(zone):
            for delta in (-3601, -1, 0, 1, 1799, 3600):
                instant = change + dt.timedelta(seconds=delta)
                offset = rng.choice([0, 540, -300, 345, -570])
                fraction = rng.randrange(1000)
                cases.append((text(instant, offset, fraction), name, instant))
    lines = "".join("%s\t%s\n" % (t, z) for t, z, _ in cases)
    answer = subprocess.run([args.driver], input=lines.encode(), capture_output=True, check=True).stdout.decode()
    got = answer.splitlines()
    if len(got) != len(cases):
        print("driver answered %d lines for %d cases" % (len(got), len(cases)))
        return 1
    failures = 0
    for (t, name, instant), line in zip(cases, got):
        wall = instant.astimezone(zoneinfo.ZoneInfo(name)).strftime("%Y-%m-%dT%H:%M:%S")
        expected = "%s\t%s" % (instant.strftime("%Y-%m-%dT%H:%M:%S"), wall)
        parts = line.split("\t")
        shown = parts[0][:19] + "\t" + (parts[1] if len(parts) > 1 else "")
        if shown != expected:
            failures += 1
            if failures <= 20:
                print("%s in %s: expected %r, got %r" % (t, name, expected, line))
    print("%d starts checked, %d wrong" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
