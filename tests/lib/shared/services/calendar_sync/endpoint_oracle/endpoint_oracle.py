#!/usr/bin/python3
"""Checks the account engine's timed endpoints against Python's zoneinfo.

An endpoint is valid when its instant, seen in its zone, shows the same date
and time (to the second) as its local time. For every zone on this machine and
every change of offset from 1970 to 2100, instants around the change are paired
with their own local time and with the local time the other offset would give;
in a gap (spring forward) a wall time has no instant, in a fold (fall back) it
has two. zoneinfo decides which pairs agree. Zones whose files are
byte-identical are checked in full once and at the change itself for every
other name. A few refusals of the endpoint's shape close the run.

Usage: endpoint_oracle.py --driver PATH [--root /usr/share/zoneinfo]
"""
import argparse
import datetime as dt
import os
import subprocess
import sys
import zoneinfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../utils/tz_oracle"))
import tz_oracle  # noqa: E402  (the transitions of a zone file)

MISMATCH = "ERR UTC instant does not match the event local time."
AROUND = (-7200, -3600, -1801, -1, 0, 1, 1799, 3600, 7200)


def wall_text(seconds):
    return (dt.datetime(1970, 1, 1) + dt.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S")


def instant_text(seconds, style):
    base = wall_text(seconds)
    return (base + ".000Z", base + "Z", base + ".5Z")[style % 3]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--root", default="/usr/share/zoneinfo")
    args = parser.parse_args()

    zoneinfo.reset_tzpath([args.root])
    names = sorted(zoneinfo.available_timezones())
    requests, expected, labels = [], [], []
    seen_files = set()
    folds = gaps = 0

    def check(name, zone, instant, local, style):
        truth = wall_text(instant + tz_oracle.offset(zone, instant))
        requests.append("%s\t%s\t%s" % (instant_text(instant, style), wall_text(local), name))
        expected.append("OK %d" % instant if truth == wall_text(local) else MISMATCH)
        labels.append("%s %s at %s" % (name, wall_text(local), instant_text(instant, style)))

    for name in names:
        with open(os.path.join(args.root, name), "rb") as f:
            data = f.read()
        zone = zoneinfo.ZoneInfo(name)
        full = data not in seen_files
        seen_files.add(data)
        for n, t in enumerate(tz_oracle.transitions(zone, data)):
            before, after = tz_oracle.offset(zone, t - 1), tz_oracle.offset(zone, t)
            steps = AROUND if full else (0,)
            for step in steps:
                i = t + step
                check(name, zone, i, i + tz_oracle.offset(zone, i), n + step)
                # The same instant under the other side's offset: an hour (or so) off.
                other = after if tz_oracle.offset(zone, i) == before else before
                if other != tz_oracle.offset(zone, i):
                    check(name, zone, i, i + other, n)
            if not full or before == after:
                continue
            # A wall time inside the gap or the fold, read with each offset.
            low, high = sorted((t + before, t + after))
            wall = (low + high) // 2
            for offset in (before, after):
                check(name, zone, wall - offset, wall, n)
            if after > before:
                gaps += 1
            else:
                folds += 1

    fixed = [
        ("2026-05-01T00:00:00.000Z\t2026-05-01T09:00:00\tMars/Olympus_Mons", "ERR Unknown event time zone."),
        ("2026-05-01T00:00:00.000Z\t2026-05-01T09:00:00\tasia/tokyo", "ERR Unknown event time zone."),
        ("2026-05-01T00:00:00.000\t2026-05-01T09:00:00\tAsia/Tokyo", "ERR Timed events require UTC instants."),
        ("2026-05-01T09:00:00+09:00\t2026-05-01T09:00:00\tAsia/Tokyo", "ERR Timed events require UTC instants."),
        ("2026-05-01T00:00:00.000Z\t2026-05-01 09:00:00\tAsia/Tokyo", "ERR Invalid event date."),
        ("2026-05-01T00:00:00.000Z\t2026-05-01T09:00:00\tUTC", MISMATCH),
        ("2026-05-01T09:00:00.000Z\t2026-05-01T09:00:00\tUTC", "OK 1777626000"),
    ]
    for line, answer in fixed:
        requests.append(line)
        expected.append(answer)
        labels.append(line.replace("\t", " "))

    out = subprocess.run([args.driver], input="\n".join(requests) + "\n", capture_output=True, text=True, check=True)
    got = out.stdout.split("\n")[:-1]
    if len(got) != len(expected):
        print("driver gave %d answers for %d requests" % (len(got), len(expected)))
        return 1
    bad = [(l, e, g) for l, e, g in zip(labels, expected, got) if e != g]
    for label, e, g in bad[:30]:
        print("MISMATCH %s: zoneinfo %s, ours %s" % (label, e, g))
    accepted = sum(1 for e in expected if e.startswith("OK"))
    print("%d zones, %d endpoints (%d valid), %d gaps, %d folds, %d mismatches"
          % (len(names), len(expected), accepted, gaps, folds, len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
