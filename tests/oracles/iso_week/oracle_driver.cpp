// Prints the ISO week number of every day of a range, one line per day, for the
// oracle script beside this file:  oracle_driver FROM TO   (dates as yyyy-MM-dd)
//   yyyy-MM-dd 52
#include "shared/utils/calendar_dates.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const auto from = CivilDate::parse(QString::fromLatin1(argv[1]));
    const auto to = CivilDate::parse(QString::fromLatin1(argv[2]));
    if (!from || !to)
        return 2;
    for (CivilDate d = *from; d <= *to; d = d.addDays(1))
        std::printf("%s %d\n", d.toString().toLatin1().constData(), CalendarDates::isoWeek(d));
    return 0;
}
