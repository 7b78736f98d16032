// Reads requests on stdin and answers one line each, for tz_oracle.py:
//   "Z <zone>"                 selects the zone for the lines that follow (no answer)
//   "C <y> <m> <d> <minute> <second>" -> UTC seconds of that wall time (CalendarDates::fromCivil), or "ERR"
//   "O <seconds>"              -> the zone's offset in seconds at that instant
#include "shared/utils/calendar_dates.h"
#include "shared/utils/errors.h"

#include <cstdio>
#include <cstring>
#include <string>

int main()
{
    QString zoneName = QStringLiteral("UTC");
    const TimeZone *zone = &CalendarDates::zone(zoneName);
    char line[512];
    std::string out;
    out.reserve(1 << 20);
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == 'Z') {
            zoneName = QString::fromUtf8(line + 2);
            zone = &CalendarDates::zone(zoneName);
            continue;
        }
        char answer[64];
        if (line[0] == 'C') {
            int y = 0, m = 0, d = 0, minute = 0, second = 0;
            if (std::sscanf(line + 2, "%d %d %d %d %d", &y, &m, &d, &minute, &second) != 5)
                return 2;
            try {
                // The named form, so each request also goes through the name lookup.
                const Instant i = CalendarDates::fromCivil(CivilDate{y, m, d}, minute, zoneName, second);
                std::snprintf(answer, sizeof answer, "%lld\n", static_cast<long long>(i.seconds()));
            } catch (const FormatError &) {
                std::snprintf(answer, sizeof answer, "ERR\n");
            }
        } else if (line[0] == 'O') {
            long long s = 0;
            if (std::sscanf(line + 2, "%lld", &s) != 1)
                return 2;
            std::snprintf(answer, sizeof answer, "%d\n", zone->offsetAtSeconds(s));
        } else {
            return 2;
        }
        out += answer;
        if (out.size() > (1 << 20) - 128) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
