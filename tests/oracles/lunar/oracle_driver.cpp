// Prints our lunar dates or Japanese holidays for a range of days, one line
// per day, for the oracle scripts beside this file to compare.
//   oracle_driver lunar|computed|holidays FROM TO   (dates as yyyy-MM-dd)
#include "shared/services/time/holiday_service.h"
#include "shared/utils/lunar_calendar.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const auto from = CivilDate::parse(QString::fromLatin1(argv[2]));
    const auto to = CivilDate::parse(QString::fromLatin1(argv[3]));
    if (!from || !to)
        return 2;
    const bool holidays = std::strcmp(argv[1], "holidays") == 0;
    const bool computed = std::strcmp(argv[1], "computed") == 0;
    for (CivilDate d = *from; d <= *to; d = d.addDays(1)) {
        const QByteArray day = d.toString().toLatin1();
        if (holidays) {
            if (const auto name = HolidayService::japanese(d))
                std::printf("%s %s\n", day.constData(), name->toUtf8().constData());
            continue;
        }
        const LunarDate l = computed ? LunarCalendar::fromCivilComputed(d) : HolidayService::lunar(d);
        std::printf("%s %d %d %d %d\n", day.constData(), l.year, l.month, l.isLeapMonth ? 1 : 0, l.day);
    }
    return 0;
}
