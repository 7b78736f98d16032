#!/usr/bin/python3
"""Compares our recurrence expansion with python3-dateutil's rrule, an
independent implementation of the same rule semantics.

A few thousand rules are drawn at random (fixed seed) within our grammar, each
with a start that the rule itself produces and a window somewhere after it.
The driver prints the scheduled wall-clock starts ours gives in the window;
dateutil's are computed here; both lists must be equal. The only cases left out
are those where our rules mean something else on purpose; see `excluded`.
"""
import datetime
import json
import random
import subprocess
import sys

from dateutil import rrule

SEED = 20250301
RULES = 2000
DAYS = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU']
ZONES = ['UTC', 'Europe/Berlin', 'America/New_York', 'Australia/Sydney', 'Asia/Tokyo', 'America/Sao_Paulo']
FREQUENCIES = {'DAILY': rrule.DAILY, 'WEEKLY': rrule.WEEKLY, 'MONTHLY': rrule.MONTHLY, 'YEARLY': rrule.YEARLY}
WEEKDAYS = [rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA, rrule.SU]


def some(r, values, most):
    return sorted(r.sample(values, r.randint(1, most)))


def draw_rule(r):
    """A rule map that our validation accepts."""
    frequency = r.choice(list(FREQUENCIES))
    rule = {'specVersion': 1, 'frequency': frequency, 'interval': r.choice([1, 1, 1, 2, 3, 5]),
            'weekStart': r.choice(['MO', 'MO', 'SU', 'WE'])}
    yearly = frequency == 'YEARLY'
    ordinals = frequency in ('MONTHLY', 'YEARLY')
    if r.random() < 0.2:
        rule['byMonths'] = some(r, range(1, 13), 4)
    if frequency != 'WEEKLY' and r.random() < 0.2:
        rule['byMonthDays'] = some(r, [d for d in range(-31, 32) if d != 0], 3)
    if yearly and r.random() < 0.15:
        rule['byYearDays'] = some(r, [d for d in range(-366, 367) if d != 0], 3)
    if yearly and r.random() < 0.15:
        rule['byWeekNumbers'] = some(r, [w for w in range(-53, 54) if w != 0], 3)
    if r.random() < 0.5:
        selectors = []
        for code in some(r, DAYS, 4):
            entry = {'weekday': code}
            if ordinals and 'byWeekNumbers' not in rule and r.random() < 0.4:
                entry['ordinal'] = r.choice([1, 2, 3, 4, -1, -2, 5, -5] + ([20, -20, 53] if yearly else []))
            selectors.append(entry)
        rule['byWeekdays'] = selectors
    day_selector = any(k in rule for k in ('byWeekdays', 'byMonthDays', 'byYearDays', 'byWeekNumbers'))
    if (day_selector or 'byMonths' in rule) and r.random() < 0.25:
        # Positions a period of the frequency can hold (dateutil searches to the year
        # 9999 for a rule that never produces a day).
        width = {'DAILY': 1, 'WEEKLY': len(rule.get('byWeekdays', [1])), 'MONTHLY': 3, 'YEARLY': 5}[frequency]
        choices = [p for p in range(-width, width + 1) if p != 0]
        rule['bySetPositions'] = some(r, choices, 2)
    end = r.random()
    if end < 0.35:
        rule['end'] = {'type': 'COUNT', 'count': r.choice([1, 2, 5, 10, 50, 200])}
    elif end < 0.6:
        rule['end'] = {'type': 'UNTIL'}  # filled in once the start is known
    else:
        rule['end'] = {'type': 'NEVER'}
    return rule


def to_rrule(rule, dtstart, all_day):
    kwargs = {'dtstart': dtstart, 'interval': rule['interval'], 'wkst': DAYS.index(rule['weekStart'])}
    for ours, theirs in (('byMonths', 'bymonth'), ('byMonthDays', 'bymonthday'), ('byYearDays', 'byyearday'),
                         ('byWeekNumbers', 'byweekno'), ('bySetPositions', 'bysetpos')):
        if rule.get(ours):
            kwargs[theirs] = rule[ours]
    if rule.get('byWeekdays'):
        kwargs['byweekday'] = [WEEKDAYS[DAYS.index(e['weekday'])](e['ordinal']) if e.get('ordinal')
                               else WEEKDAYS[DAYS.index(e['weekday'])] for e in rule['byWeekdays']]
    end = rule['end']
    if end['type'] == 'COUNT':
        kwargs['count'] = end['count']
    elif end['type'] == 'UNTIL':
        text = end['untilLocal']
        kwargs['until'] = datetime.datetime.fromisoformat(text if len(text) > 10 else text + 'T00:00:00')
    return rrule.rrule(FREQUENCIES[rule['frequency']], **kwargs)


def excluded(rule):
    """Rules where dateutil is not a faithful oracle of our meaning."""
    # dateutil requires a day to match the plain weekdays *and* the ordinal ones
    # (FR(3) with TH gives no day at all); the selectors are a union here, as
    # in RFC 5545, so lists that mix both kinds are left out.
    kinds = {bool(e.get('ordinal')) for e in rule.get('byWeekdays', [])}
    if len(kinds) == 2:
        return True
    # Week-numbered yearly rules run over week-years (from the first day of week 1
    # to the next one), where dateutil runs over calendar years. The days each
    # names agree; the periods do not, so intervals above 1 (which count
    # week-years), set positions (which pick within a period) and COUNT (which
    # dateutil applies to days re-sorted by calendar year) are left out.
    if rule.get('byWeekNumbers'):
        return (rule['interval'] > 1 or bool(rule.get('bySetPositions'))
                or rule['end']['type'] == 'COUNT'
                # dateutil leaves days of week-year Y that fall in calendar year Y+1
                # out of negative week numbers (its own "TODO" for -numweeks).
                or any(w < 0 for w in rule['byWeekNumbers']))
    return False


def excluded_start(rule, start):
    # dateutil starts the first week of a weekly rule at the start day itself, so
    # set positions there pick among the remaining days only; here they pick among
    # the whole week's days (as RFC 5545 has it) before earlier ones are dropped.
    # Left out unless the start is on the week's first day.
    return (rule['frequency'] == 'WEEKLY' and bool(rule.get('bySetPositions'))
            and start.weekday() != DAYS.index(rule['weekStart']))


def main(driver):
    r = random.Random(SEED)
    cases = []
    dateutil_failures = 0
    while len(cases) < RULES:
        rule = draw_rule(r)
        if excluded(rule):
            continue
        all_day = r.random() < 0.3
        zone = r.choice(ZONES)
        seed = datetime.datetime(r.randint(1990, 2030), r.randint(1, 12), r.randint(1, 28),
                                 0 if all_day else r.randint(0, 23), 0 if all_day else r.choice([0, 15, 30, 45]))
        # The start is the rule's own first time from the seed on, so it is a time the rule produces.
        probe = dict(rule, end={'type': 'UNTIL', 'untilLocal': seed.replace(year=seed.year + 6).isoformat()})
        try:
            first = to_rrule(probe, seed, all_day).after(seed, inc=True)
        except IndexError:
            # dateutil's own failure for some far ordinals (53rd weekday of a year).
            dateutil_failures += 1
            continue
        if first is None or excluded_start(rule, first):
            continue
        if rule['end']['type'] == 'UNTIL':
            until = first + datetime.timedelta(days=r.randint(0, 3000), hours=r.randint(0, 30))
            rule['end']['untilLocal'] = until.date().isoformat() if all_day else until.isoformat()
        window_from = first + datetime.timedelta(days=r.choice([0, 0, r.randint(0, 400), r.randint(0, 1500)]))
        window_to = window_from + datetime.timedelta(days=r.randint(1, 400))
        cases.append({'id': 'R%d' % len(cases), 'zone': zone, 'allDay': all_day, 'start': first.isoformat(),
                      'rule': rule, 'from': window_from.isoformat(), 'to': window_to.isoformat()})

    text = ''.join(json.dumps(c) + '\n' for c in cases)
    out = subprocess.run([driver], input=text, check=True, capture_output=True, text=True).stdout.splitlines()
    if len(out) != len(cases):
        print('driver gave %d lines for %d cases' % (len(out), len(cases)))
        return 1
    failures = 0
    compared = 0
    skipped = 0
    for case, line in zip(cases, out):
        start = datetime.datetime.fromisoformat(case['start'])
        theirs = [d.isoformat() for d in to_rrule(case['rule'], start, case['allDay']).between(
            datetime.datetime.fromisoformat(case['from']), datetime.datetime.fromisoformat(case['to']), inc=True)]
        if line.startswith('ERR'):
            failures += 1
            if failures <= 20:
                print('ours failed: %s\n  %s' % (line, json.dumps(case)))
            continue
        if line.startswith('SKIP'):
            skipped += 1
            continue
        ours = line.split()[1:]
        compared += 1
        if ours != theirs:
            failures += 1
            if failures <= 20:
                print('differs: %s\n  ours   %s\n  theirs %s' % (json.dumps(case), ours[:8], theirs[:8]))
    print('%d rules compared, %d failures (%d starts in a daylight-saving gap skipped, '
          '%d drawn rules dateutil could not expand)' % (compared, failures, skipped, dateutil_failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
