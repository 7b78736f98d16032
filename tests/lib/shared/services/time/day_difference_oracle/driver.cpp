// Reads requests on stdin and answers one line each, for day_difference_oracle.py:
//   "Z <zone>"                      selects the zone for the lines that follow (no answer)
//   "D <y1> <m1> <d1> <y2> <m2> <d2>" -> the zone days from the first day's start to the second's
#include "shared/services/time/date_calculation.h"
#include "shared/utils/errors.h"

#include <cstdio>
#include <cstring>
#include <string>

int main()
{
    ZonedCalculationCalendar calendar = ZonedCalculationCalendar::forLocation(TimeZone::utc());
    char line[512];
    std::string out;
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (line[0] == 'Z') {
            calendar = ZonedCalculationCalendar::forLocation(CalendarDates::zone(QString::fromUtf8(line + 2)));
            continue;
        }
        int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
        if (line[0] != 'D' || std::sscanf(line + 2, "%d %d %d %d %d %d", &y1, &m1, &d1, &y2, &m2, &d2) != 6)
            return 2;
        try {
            const qint64 days = calendar.differenceDays(calendar.startOfDay(CalculatorDate(y1, m1, d1)),
                                                        calendar.startOfDay(CalculatorDate(y2, m2, d2)));
            out += std::to_string(days) + '\n';
        } catch (const FormatError &e) {
            out += std::string("ERR ") + e.what() + '\n';
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
