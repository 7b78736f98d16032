#!/usr/bin/python3
"""Checks the offset labels of the time-zone lists against Python's zoneinfo.

For every zone of the machine's database (the driver's list: the zones and
links of tzdata.zi) and a few fixed instants (summer and winter of several
years, and just before and after a change of New York's offset), the row label
("GMT+5:30", "GMT+9", minutes only when not 0) and the summary label
("GMT+9:00", minutes always) must be those of zoneinfo's UTC offset truncated
to whole minutes toward zero. A name that is no zone gives empty labels.

Usage: timezone_clock_oracle.py --driver PATH
"""
import argparse
import datetime as dt
import subprocess
import sys
import zoneinfo

INSTANTS = [
    1735689600,   # 2025-01-01T00:00Z
    1751328000,   # 2025-07-01T00:00Z
    1741503540,   # 2025-03-09T06:59Z, New York still on standard time
    1741503600,   # 2025-03-09T07:00Z, New York on summer time
    946684800,    # 2000-01-01T00:00Z
    0,            # 1970-01-01T00:00Z
    -1577923200,  # 1920-01-01T00:00Z (local mean times of the past)
    4102444800,   # 2100-01-01T00:00Z (the zones' rules)
]


def label(seconds, always_minutes):
    minutes = int(seconds / 60)  # toward zero
    sign = "-" if minutes < 0 else "+"
    hours, rest = divmod(abs(minutes), 60)
    text = "GMT%s%d" % (sign, hours)
    if always_minutes or rest:
        text += ":%02d" % rest
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    out = subprocess.run([args.driver] + [str(t) for t in INSTANTS], check=True, capture_output=True, text=True).stdout
    failures = 0
    checked = 0
    zones = set()
    for line in out.splitlines():
        zone, seconds, row, summary = line.split(" ")
        zones.add(zone)
        if zone == "Not/A_Zone":
            want_row = want_summary = "-"
        else:
            offset = dt.datetime.fromtimestamp(int(seconds), zoneinfo.ZoneInfo(zone)).utcoffset().total_seconds()
            want_row, want_summary = label(offset, False), label(offset, True)
        checked += 1
        if (row, summary) != (want_row, want_summary):
            failures += 1
            if failures <= 20:
                print("%s at %s: %s %s, zoneinfo %s %s" % (zone, seconds, row, summary, want_row, want_summary))
    if len(zones) < 400:
        print("only %d zones listed" % len(zones))
        return 1
    print("%d zones, %d labels checked, %d differ" % (len(zones), checked, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
