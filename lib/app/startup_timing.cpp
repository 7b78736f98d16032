#include "app/startup_timing.h"

#include "shared/presentation/calendar/month/month_calendar_screen.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace app {

bool StartupTiming::requested() { return !qEnvironmentVariableIsEmpty(environmentVariable); }

std::optional<double> StartupTiming::sinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces: fields count from the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the whole line (starttime) is the 20th after the name.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields[19].toULongLong(&ok);
    const long hz = sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return std::nullopt;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - double(ticks) * 1000.0 / double(hz);
}

void StartupTiming::install()
{
    if (!requested())
        return;
    MonthCalendarScreen::setFirstPaintHook([] {
        const auto ms = sinceProcessStart();
        std::printf("startup-ms %.1f\n", ms.value_or(-1));
        std::fflush(stdout);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                                  Qt::QueuedConnection);
    });
}

} // namespace app
