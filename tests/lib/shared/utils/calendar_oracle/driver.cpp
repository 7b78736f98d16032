// Reads "<year> <month>" lines on stdin and answers each with the month's days
// on the calculator's calendar, "day:weekday" separated by spaces (weekday 1 =
// Monday ... 7 = Sunday), for ncal_oracle.py.
#include "shared/utils/calculator_date.h"

#include <cstdio>
#include <string>

int main()
{
    int year = 0, month = 0;
    std::string out;
    while (std::scanf("%d %d", &year, &month) == 2) {
        const QList<CalculatorDate> days = CalculatorDate::monthDates(year, month);
        for (qsizetype i = 0; i < days.size(); ++i) {
            if (i)
                out += ' ';
            out += std::to_string(days[i].day()) + ':' + std::to_string(days[i].weekday());
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
