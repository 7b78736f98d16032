#include "app/startup_timing.h"

#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_blocks.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_view.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace app {

namespace {

double g_workspaceLoadMs = -1;

// The resident set of this process in MB, from /proc/self/status.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// The CPU time of all threads of this process so far.
double processCpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6;
}

} // namespace

void StartupTiming::noteWorkspaceLoad(double ms) { g_workspaceLoadMs = ms; }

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

std::function<void(MonthCalendarScreen &)> StartupTiming::monthFirstPaint()
{
    if (!requested())
        return {};
    return [](MonthCalendarScreen &screen) {
        const auto ms = sinceProcessStart();
        const double rss = residentMb();
        // What the painted month holds: its grid's occurrences.
        qsizetype events = -1;
        qint64 first = 0;
        qsizetype days = 0;
        if (MonthCalendarView *view = screen.view(); view && screen.inputs().controller) {
            const MonthCalendarProjection month =
                view->blockBuilder().projection(screen.inputs().controller->visibleMonth());
            events = qsizetype(month.events().size());
            days = qsizetype(month.days().size());
            if (days > 0)
                first = month.days().front().date.dayNumber();
        }
        // After the paint pass and its flush, as a frame reaches the screen.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [ms, rss, events, first, days] {
                const double cpu = processCpuMs();
                std::printf("startup-ms %.1f cpu-ms=%.1f rss-mb=%.1f month-events=%lld grid-first=%lld grid-days=%lld "
                            "load-ms=%.1f\n",
                            ms.value_or(-1), cpu, rss, qlonglong(events), qlonglong(first), qlonglong(days),
                            g_workspaceLoadMs);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    };
}

} // namespace app
