#pragma once

// What the benchmarks of UI-thread work measure with: the longest stretch the
// UI thread spent between two waits, its CPU time, resident memory, and a task
// run to its end on the event loop.

#include "shared/utils/async.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace bench_ui {

inline long procStatusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

inline double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The longest stretch the UI thread spent between waking up and waiting again
// (one event-loop turn), and the sum of those stretches. The time the caller
// spends in a synchronous call is added by `measureCall`.
class BusyProbe {
public:
    BusyProbe()
    {
        auto *dispatcher = QCoreApplication::eventDispatcher();
        // A turn that does not wait runs on into the next one: one stretch.
        awake_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            if (since_ < 0) {
                since_ = clock_.nsecsElapsed();
                sinceCpu_ = threadCpuMs();
            }
        });
        block_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { close(); });
        clock_.start();
    }
    ~BusyProbe()
    {
        close();
        QObject::disconnect(awake_);
        QObject::disconnect(block_);
    }
    template <typename Fn>
    auto measureCall(Fn fn)
    {
        if (since_ < 0) {
            since_ = clock_.nsecsElapsed();
            sinceCpu_ = threadCpuMs();
        }
        auto result = fn();
        close();
        return result;
    }
    double worstMs() const { return double(worst_) / 1e6; }
    double totalMs() const { return double(total_) / 1e6; }
    // The same stretch counted in CPU time of the thread: without the time the
    // system gave to other processes.
    double worstCpuMs() const { return worstCpu_; }
    // When that stretch ended, in CLOCK_MONOTONIC seconds: with
    // MIRVO_BENCH_STALLS set, printed so that a profile recorded with
    // `perf record -k CLOCK_MONOTONIC` shows what ran in it.
    double worstCpuEnd() const { return worstCpuEnd_; }
    void report(const char *what) const
    {
        if (qEnvironmentVariableIsSet("MIRVO_BENCH_STALLS"))
            std::fprintf(stderr, "%s: longest UI stretch %.2f ms CPU, ended at %.6f\n", what, worstCpu_, worstCpuEnd_);
    }

private:
    void close()
    {
        if (since_ < 0)
            return;
        const qint64 busy = clock_.nsecsElapsed() - since_;
        const double cpu = threadCpuMs() - sinceCpu_;
        if (cpu > worstCpu_) {
            worstCpu_ = cpu;
            worstCpuEnd_ = monotonicSeconds();
        }
        worst_ = std::max(worst_, busy);
        total_ += busy;
        since_ = -1;
    }
    QElapsedTimer clock_;
    QMetaObject::Connection awake_, block_;
    qint64 since_ = -1;
    qint64 worst_ = 0;
    qint64 total_ = 0;
    double sinceCpu_ = 0;
    double worstCpu_ = 0;
    double worstCpuEnd_ = 0;
};

// Runs a task to its end on the event loop. A nested loop that the task's end
// quits, not a poll: a task may end through a posted call, which a poll
// waiting for more events may only see at the next timer, or never when none
// is armed.
inline void runTask(Task<> task)
{
    QEventLoop loop;
    bool done = false;
    QString error;
    auto wrapper = [](Task<> t, QEventLoop &l, bool &d, QString &e) -> Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &ex) {
            e = QString::fromUtf8(ex.what());
        }
        d = true;
        l.quit();
    };
    auto running = wrapper(std::move(task), loop, done, error);
    if (!done)
        loop.exec();
    if (!error.isEmpty())
        qFatal("benchmark step failed: %s", qPrintable(error));
}

// Clears the peak resident size (VmHWM), so that a later reading is the peak
// of what follows; false where the system does not let it.
inline bool clearPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A benchmark program on Qt's plain Unix event loop, as the host runs: its
// dispatcher reports every wake-up and every wait to the probe.
inline int runOnPlainLoop(int argc, char **argv)
{
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_ui
