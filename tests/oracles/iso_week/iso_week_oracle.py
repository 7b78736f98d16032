#!/usr/bin/python3
"""The calendar's ISO week numbers of every day 1900-01-01 ... 2100-12-31 equal Python's."""

import datetime
import subprocess
import sys


def main():
    first, last = datetime.date(1900, 1, 1), datetime.date(2100, 12, 31)
    out = subprocess.run([sys.argv[1], first.isoformat(), last.isoformat()], check=True,
                         capture_output=True, text=True).stdout.split("\n")
    day, wrong, seen = first, 0, 0
    for line in out:
        if not line:
            continue
        text, week = line.split()
        if text != day.isoformat():
            print("expected %s, got %s" % (day.isoformat(), text))
            return 1
        expected = day.isocalendar()[1]
        if int(week) != expected:
            wrong += 1
            if wrong <= 10:
                print("%s: week %s, expected %d" % (text, week, expected))
        seen += 1
        day += datetime.timedelta(days=1)
    if day != last + datetime.timedelta(days=1):
        print("stopped at %s" % day.isoformat())
        return 1
    print("%d days, %d wrong" % (seen, wrong))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
