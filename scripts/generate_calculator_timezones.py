#!/usr/bin/python3
"""Writes lib/shared/utils/calculator_timezones_table.h: for every zone of the
IANA database, the end of its local-mean-time line (the first line of the
zone) as (instant in seconds, LMT offset, offset that follows), with the
identifiers that share each triple on one row.

Source: /usr/share/zoneinfo/tzdata.zi and the compiled zones beside it.
Debian builds that file with the historical "backzone" entries for the zones
of zone.tab; in the main data those are links (Africa/Addis_Ababa to
Africa/Nairobi). They are turned back into links to the zone1970.tab zone
that covers their country, so that links share their target's row.

Usage: generate_calculator_timezones.py [output.h]
"""
import calendar
import datetime
import re
import sys
import zoneinfo

ROOT = '/usr/share/zoneinfo'
MONTHS = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august',
          'september', 'october', 'november', 'december']
DAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday']


def seconds(text):
    sign = -1 if text.startswith('-') else 1
    parts = [float(p) for p in text.lstrip('-').split(':')]
    value = 0.0
    for p, scale in zip(parts, (3600, 60, 1)):
        value += p * scale
    return sign * round(value)


def lookup(names, text):
    hits = [i for i, n in enumerate(names) if n.startswith(text.lower())]
    assert len(hits) == 1, text
    return hits[0]


def day_of(year, month, text):
    if text.startswith('last'):
        weekday = lookup(DAYS, text[4:])
        last = calendar.monthrange(year, month)[1]
        d = datetime.date(year, month, last)
        return last - (d.weekday() - weekday) % 7
    m = re.match(r'([A-Za-z]+)([<>]=)(\d+)$', text)
    if m:
        weekday = lookup(DAYS, m.group(1))
        d = datetime.date(year, month, int(m.group(3)))
        step = (weekday - d.weekday()) % 7 if m.group(2) == '>=' else -((d.weekday() - weekday) % 7)
        return d.day + step
    return int(text)


def until_utc(fields, offset):
    """UTC seconds of an UNTIL written in the local time of a line with `offset`."""
    year = int(fields[0])
    month = lookup(MONTHS, fields[1]) + 1 if len(fields) > 1 else 1
    day = day_of(year, month, fields[2]) if len(fields) > 2 else 1
    time = fields[3] if len(fields) > 3 else '0'
    universal = time[-1] in 'ugz'
    time = time.rstrip('wsugz')
    local = calendar.timegm((year, month, day, 0, 0, 0)) + seconds(time)
    return local if universal else local - offset


def read_zi():
    zones, links, current = {}, {}, None
    for line in open(ROOT + '/tzdata.zi', encoding='utf-8'):
        f = line.split()
        if not f or f[0].startswith('#'):
            continue
        if f[0] == 'Z':
            current = f[1]
            zones[current] = [f[2:]]
        elif f[0] == 'L':
            links[f[2]] = f[1]
            current = None
        elif f[0] == 'R':
            current = None
        elif current:
            zones[current].append(f)
    return zones, links


def read_tab(name, column):
    out = {}
    for line in open('%s/%s' % (ROOT, name), encoding='utf-8'):
        if line.startswith('#') or not line.strip():
            continue
        f = line.rstrip('\n').split('\t')
        out[f[2]] = f[0].split(',')
    return out


def same_since_1970(a, b):
    za, zb = zoneinfo.ZoneInfo(a), zoneinfo.ZoneInfo(b)
    for s in range(0, 2000000000, 86400 * 15):
        when = datetime.datetime.fromtimestamp(s, tz=datetime.timezone.utc)
        if za.utcoffset(when) != zb.utcoffset(when):
            return False
    return True


def main(argv):
    zones, links = read_zi()
    countries = read_tab('zone.tab', 0)
    canonical = read_tab('zone1970.tab', 0)
    # Zones present only through backzone go back to being links, as in the main data.
    for name in list(zones):
        if name in countries and name not in canonical:
            (country,) = countries[name]
            targets = [z for z, cs in canonical.items() if country in cs]
            if len(targets) > 1:  # a country of several zones: the one it agrees with since 1970
                targets = [z for z in targets if same_since_1970(name, z)]
            assert len(targets) == 1, (name, targets)
            links[name] = targets[0]
            del zones[name]
    for name, target in list(links.items()):
        while target not in zones:
            target = links[target]
        links[name] = target

    triples = {}
    for name, lines in zones.items():
        first = lines[0]
        if len(lines) < 2 or len(first) < 4:
            continue  # one line: no local mean time to end
        lmt = seconds(first[0])
        end = until_utc(first[3:], lmt)
        zone = zoneinfo.ZoneInfo(name)
        at = lambda s: int(datetime.datetime.fromtimestamp(s, tz=zone).utcoffset().total_seconds())
        following = at(end)
        before = at(end - 1)
        if before != lmt:
            print('%s: compiled offset before %d is %d, not %d' % (name, end, before, lmt), file=sys.stderr)
        triples[name] = (end, lmt, following)

    rows = {}
    for name, triple in triples.items():
        rows.setdefault(triple, []).append(name)
    for name, target in links.items():
        if target in triples:
            rows[triples[target]].append(name)
    ordered = sorted((sorted(ids), triple) for triple, ids in rows.items())
    print('%d rows, %d identifiers' % (len(ordered), sum(len(i) for i, _ in ordered)), file=sys.stderr)
    if not argv:
        return 0
    body = '\n'.join('    {"%s", %d, %d, %d},' % (' '.join(ids), t, lmt, nxt) for ids, (t, lmt, nxt) in ordered)
    version = open(ROOT + '/tzdata.zi', encoding='utf-8').readline().split()[-1]
    with open(argv[0], 'w', encoding='utf-8') as out:
        out.write('''#pragma once
// Generated by scripts/generate_calculator_timezones.py from tzdata %s; edit the script, not this file.

#include <QtGlobal>

namespace calculator_timezones_table {

// The end of each zone's local mean time: identifiers sharing the triple,
// the instant (seconds since the epoch), the LMT offset and the offset that
// follows (seconds east of UTC).
struct Row {
    const char *identifiers;
    qint64 seconds;
    qint32 lmtOffset;
    qint32 nextOffset;
};

inline constexpr Row rows[] = {
%s
};

} // namespace calculator_timezones_table
''' % (version, body))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
