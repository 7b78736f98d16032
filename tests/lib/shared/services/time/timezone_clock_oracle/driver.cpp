// Prints the offset labels of every zone of the time-zone database at the
// instants given on the command line (seconds since the epoch), one line each:
//   <zone> <seconds> <row label> <summary label>
// for timezone_clock_oracle.py; "-" stands for an empty label.
#include "shared/services/time/timezone_catalog.h"
#include "shared/services/time/timezone_clock.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<qint64> instants;
    for (int i = 1; i < argc; ++i)
        instants.push_back(std::strtoll(argv[i], nullptr, 10));
    TimezoneCatalog catalog([](QString, QStringList) -> Task<QList<QVariantMap>> { co_return {}; });
    QStringList zones = catalog.identifiers();
    zones.append(QStringLiteral("Not/A_Zone"));
    for (qint64 seconds : instants) {
        const TimezoneClock clock(Instant::fromSeconds(seconds), QStringLiteral("en"), true);
        for (const QString &zone : zones) {
            const TimezoneClockValue &value = clock.value(zone);
            const std::optional<int> minutes = TimezoneClock::offsetMinutes(zone, clock.instant());
            const QString summary = minutes ? TimezoneClock::offsetLabel(*minutes, true) : QString();
            std::printf("%s %lld %s %s\n", qPrintable(zone), static_cast<long long>(seconds),
                        value.offset.isEmpty() ? "-" : qPrintable(value.offset),
                        summary.isEmpty() ? "-" : qPrintable(summary));
        }
    }
    return 0;
}
