/*
 * Supplies the process clock and two implementations: one on system time and Qt timers, one whose
 * time moves only when told to. The system clock files callbacks by id and compares the time with
 * the due time at every timer wake, re-arming if it came early. The fake clock orders callbacks by
 * due time, then id, and runs them inside advanceTo. ClockTimer works on either and holds at most
 * one pending id, 0 meaning idle.
 */
#include "shared/utils/clock.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <unordered_map>

namespace {
// Not owned: a clock set here must outlive its use as the override.
Clock *g_override = nullptr;
}

Clock &Clock::instance()
{
    if (g_override)
        return *g_override;
    static SystemClock system;
    return system;
}

void Clock::setInstance(Clock *clock) { g_override = clock; }

namespace {
constexpr qint64 kMaxStepMs = 86400000; // QTimer takes an int: long waits re-arm daily
}

struct SystemClock::Private {
    struct Entry {
        std::unique_ptr<QTimer> timer;
        Instant due;
        std::function<void()> fn;
    };
    const SystemClock *clock = nullptr;
    QObject context;
    TimerId nextId = 1;
    std::unordered_map<TimerId, Entry> timers;

    void arm(Entry &e) const
    {
        // Rounds down to whole milliseconds and never below 0; a wake that comes too early is
        // caught in fire().
        const qint64 left = qMax<qint64>(0, clock->now().microsUntil(e.due) / 1000);
        e.timer->start(int(qMin(left, kMaxStepMs)));
    }

    void fire(TimerId id)
    {
        auto it = timers.find(id);
        if (it == timers.end())
            return;
        if (clock->now() < it->second.due) {
            arm(it->second);
            return;
        }
        // The entry leaves the map before its callback runs, so the callback may schedule or
        // cancel freely, even its own id.
        Entry e = std::move(it->second);
        timers.erase(it);
        e.timer.release()->deleteLater(); // we are inside its timeout signal
        e.fn();
    }

    void drop(TimerId id)
    {
        auto it = timers.find(id);
        if (it == timers.end())
            return;
        it->second.timer->stop();
        it->second.timer.release()->deleteLater();
        timers.erase(it);
    }
};

SystemClock::SystemClock() : d(std::make_unique<Private>()) { d->clock = this; }
SystemClock::~SystemClock() = default;

Instant SystemClock::now() const
{
    return Instant::fromMillis(QDateTime::currentMSecsSinceEpoch());
}

Clock::TimerId SystemClock::schedule(Instant due, std::function<void()> fn)
{
    const TimerId id = d->nextId++;
    Private::Entry e{std::make_unique<QTimer>(), due, std::move(fn)};
    e.timer->setSingleShot(true);
    e.timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(e.timer.get(), &QTimer::timeout, &d->context, [p = d.get(), id] { p->fire(id); });
    auto &stored = d->timers.emplace(id, std::move(e)).first->second;
    d->arm(stored);
    return id;
}

void SystemClock::cancel(TimerId id) { d->drop(id); }

FakeClock::FakeClock(Instant start) : now_(start) {}

Clock::TimerId FakeClock::schedule(Instant due, std::function<void()> fn)
{
    const TimerId id = nextId_++;
    // A due time already past is filed under now, behind earlier timers of the same instant
    // because ids grow.
    timers_.emplace(std::make_pair(qMax(due, now_), id), std::move(fn));
    return id;
}

void FakeClock::cancel(TimerId id)
{
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->first.second == id) {
            timers_.erase(it);
            return;
        }
    }
}

void FakeClock::advance(qint64 ms) { advanceTo(now_.plusMillis(ms)); }

void FakeClock::advanceTo(Instant target)
{
    // The first entry is looked up anew each turn, so a timer that a callback adds at or before
    // the target still runs in this call.
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        auto node = timers_.extract(timers_.begin());
        now_ = node.key().first;
        node.mapped()();
    }
    if (target > now_)
        now_ = target;
}

void ClockTimer::start(qint64 ms, std::function<void()> fn) { startAt(clock_->now().plusMillis(ms), std::move(fn)); }

void ClockTimer::startAt(Instant due, std::function<void()> fn)
{
    stop();
    id_ = clock_->schedule(due, [this, fn = std::move(fn)] {
        // Cleared before the call, so fn can restart this timer without its new id being wiped.
        id_ = 0;
        fn();
    });
}

void ClockTimer::stop()
{
    if (id_) {
        clock_->cancel(id_);
        id_ = 0;
    }
}
