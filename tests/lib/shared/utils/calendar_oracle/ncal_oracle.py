#!/usr/bin/python3
"""Checks the calculator's calendar against ncal's, with Italy's reform of 1582.

For every month from 1500 to 1700 the days the driver lists (CalculatorDate's
monthDates) and their weekdays must equal those ncal prints with `-s IT`:
Julian up to 4 October 1582, then Gregorian from 15 October. ncal's vertical
layout is read (its `-b` layout ignores `-s`): one row per weekday.

Usage: ncal_oracle.py --driver PATH
"""
import argparse
import os
import subprocess
import sys

WEEKDAYS = {"Mo": 1, "Tu": 2, "We": 3, "Th": 4, "Fr": 5, "Sa": 6, "Su": 7}
FIRST, LAST = 1500, 1700


def ncal_year(year, env):
    """The twelve months of a year as the driver writes them."""
    text = subprocess.run(["ncal", "-h", "-s", "IT", str(year)], capture_output=True, text=True, check=True,
                          env=env).stdout
    months = [dict() for _ in range(12)]
    band = -1
    previous = None
    for line in text.splitlines():
        label = line[:2]
        if label not in WEEKDAYS:
            previous = None
            continue
        if previous is None:
            band += 1
        previous = label
        for i in range(4):
            for token in line[2 + 18 * i:2 + 18 * (i + 1)].split():
                months[band * 4 + i][int(token)] = WEEKDAYS[label]
    if band != 2 or any(not m for m in months):
        raise SystemExit("ncal's layout for %d was not understood:\n%s" % (year, text))
    return [" ".join("%d:%d" % (d, m[d]) for d in sorted(m)) for m in months]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    env = dict(os.environ, LC_ALL="C", LANG="C")
    months = [(y, m) for y in range(FIRST, LAST + 1) for m in range(1, 13)]
    requests = "".join("%d %d\n" % ym for ym in months)
    ours = subprocess.run([args.driver], input=requests, capture_output=True, text=True, check=True).stdout.split("\n")
    expected_by_year = {y: ncal_year(y, env) for y in range(FIRST, LAST + 1)}
    bad = 0
    for (year, month), got in zip(months, ours):
        expected = expected_by_year[year][month - 1]
        if got != expected:
            bad += 1
            if bad <= 10:
                print("MISMATCH %04d-%02d\n  ncal %s\n  ours %s" % (year, month, expected, got))
    print("%d months, %d mismatches" % (len(months), bad))
    return 1 if bad or len(ours) < len(months) else 0


if __name__ == "__main__":
    sys.exit(main())
