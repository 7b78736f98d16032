#!/usr/bin/python3
"""Compares our Japanese holidays of 2000 ... 2099 with a reading of the
National Holidays Act (国民の祝日に関する法律) and its special measures.

The law, as amended over the period:
  Art. 2: the national holidays (dates and their changes are listed below).
    春分日 and 秋分日 are the days of the equinoxes in Japan Standard Time;
    here they come from the ephemerides of python3-ephem, not from a formula.
  Art. 3(2): until 2006 a holiday on a Sunday makes the next day a holiday;
    from 2007 the nearest following day that is not a national holiday.
  Art. 3(3): a day between two national holidays is a holiday (until 2006
    not when it is a Sunday or already a substitute holiday).
  2019: the enthronement day (May 1) and the enthronement ceremony
    (October 22) count as national holidays; 天皇誕生日 moves from
    December 23 (until 2018) to February 23 (from 2020).
  2020, 2021: the Olympic special measures move 海の日, スポーツの日 and 山の日.
"""
import datetime
import subprocess
import sys

import ephem

JST = 9 * ephem.hour


def nth_monday(year, month, n):
    first = datetime.date(year, month, 1)
    return first + datetime.timedelta(days=(7 - first.weekday()) % 7 + 7 * (n - 1))


def equinox(year, finder):
    d = finder('%d/1/1' % year)
    return ephem.Date(d + JST).datetime().date()


def national_holidays(year):
    """{date: name} of the days of Art. 2 (and the 2019 measures)."""
    h = {}
    d = datetime.date
    h[d(year, 1, 1)] = '元日'
    h[nth_monday(year, 1, 2)] = '成人の日'
    h[d(year, 2, 11)] = '建国記念の日'
    if year <= 2018:
        h[d(year, 12, 23)] = '天皇誕生日'
    if year >= 2020:
        h[d(year, 2, 23)] = '天皇誕生日'
    h[equinox(year, ephem.next_vernal_equinox)] = '春分の日'
    h[d(year, 4, 29)] = '昭和の日' if year >= 2007 else 'みどりの日'
    h[d(year, 5, 3)] = '憲法記念日'
    if year >= 2007:
        h[d(year, 5, 4)] = 'みどりの日'
    h[d(year, 5, 5)] = 'こどもの日'
    if year == 2020:
        h[d(2020, 7, 23)] = '海の日'
        h[d(2020, 7, 24)] = 'スポーツの日'
        h[d(2020, 8, 10)] = '山の日'
    elif year == 2021:
        h[d(2021, 7, 22)] = '海の日'
        h[d(2021, 7, 23)] = 'スポーツの日'
        h[d(2021, 8, 8)] = '山の日'
    else:
        h[d(year, 7, 20) if year <= 2002 else nth_monday(year, 7, 3)] = '海の日'
        if year >= 2016:
            h[d(year, 8, 11)] = '山の日'
        h[nth_monday(year, 10, 2)] = 'スポーツの日' if year >= 2020 else '体育の日'
    h[d(year, 9, 15) if year <= 2002 else nth_monday(year, 9, 3)] = '敬老の日'
    h[equinox(year, ephem.next_autumnal_equinox)] = '秋分の日'
    h[d(year, 11, 3)] = '文化の日'
    h[d(year, 11, 23)] = '勤労感謝の日'
    if year == 2019:
        h[d(2019, 5, 1)] = '天皇の即位の日'
        h[d(2019, 10, 22)] = '即位礼正殿の儀'
    return h


def all_holidays(first, last):
    national = {}
    for year in range(first - 1, last + 2):
        national.update(national_holidays(year))
    days = dict(national)
    one = datetime.timedelta(days=1)
    for day, _ in sorted(national.items()):
        if day.weekday() != 6:
            continue
        if day.year <= 2006:
            days.setdefault(day + one, '振替休日')
        else:
            sub = day + one
            while sub in national:
                sub += one
            days.setdefault(sub, '振替休日')
    for day in sorted(national):
        between = day + one
        if between in national or (between + one) not in national:
            continue
        if between.year <= 2006 and (between.weekday() == 6 or between in days):
            continue
        days.setdefault(between, '国民の休日')
    return {k: v for k, v in days.items() if first <= k.year <= last}


def main(driver):
    out = subprocess.run([driver, 'holidays', '1999-01-01', '2100-12-31'], check=True,
                         capture_output=True, text=True).stdout.split('\n')
    ours = {}
    for line in out:
        if line:
            text, name = line.split(' ', 1)
            ours[datetime.date.fromisoformat(text)] = name
    law = all_holidays(2000, 2099)
    failures = 0
    for day in sorted(set(ours) | set(law)):
        if ours.get(day) != law.get(day):
            failures += 1
            print('%s: ours %s, law %s' % (day, ours.get(day), law.get(day)))
    print('%d holidays by law, %d failures' % (len(law), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
