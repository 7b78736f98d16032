// Prints the old-calendar month/day and the rokuyō of every day of a range as
// the Japanese calendar cells show them, one line per day, for the oracle script
// beside this file:  oracle_driver FROM TO   (dates as yyyy-MM-dd)
//   yyyy-MM-dd M/D 友引
#include "shared/models/app_settings.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/json.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const auto from = CivilDate::parse(QString::fromLatin1(argv[1]));
    const auto to = CivilDate::parse(QString::fromLatin1(argv[2]));
    if (!from || !to)
        return 2;
    const AppSettings settings = AppSettings::defaults().copyWith(
        Json{{"showLunar", true}, {"showRokuyou", true}, {"showHolidays", false}, {"timezone", "Asia/Tokyo"}});
    MonthCalendarMetadata::DayOptions options;
    options.today = ZonedDateTime();
    const QString ja = QStringLiteral("ja");
    for (CivilDate d = *from; d <= *to; d = d.addDays(1)) {
        const MonthDayInfo info = MonthCalendarMetadata::day(d, ja, d, settings, options);
        std::printf("%s %s %s\n", d.toString().toLatin1().constData(),
                    info.lunar.value_or(QStringLiteral("-")).toUtf8().constData(),
                    info.rokuyou.value_or(QStringLiteral("-")).toUtf8().constData());
    }
    return 0;
}
