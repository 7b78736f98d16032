#pragma once

#include "shared/utils/instant.h"

#include <QtGlobal>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

// Every "now" and every timer of the application goes through a Clock, so tests
// run time-driven code on a FakeClock and never sleep.
class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    // Runs `fn` once on the UI thread at `due` (at once, on the next turn, when due has passed).
    virtual TimerId schedule(Instant due, std::function<void()> fn) = 0;
    // Cancelling an unknown or fired id does nothing.
    virtual void cancel(TimerId id) = 0;

    // The process clock, unless a test replaced it.
    static Clock &instance();
    static void setInstance(Clock *clock); // nullptr restores the system clock
};

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    Instant now() const override;
    TimerId schedule(Instant due, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Time stands still until a test advances it; due timers fire in due order, each
// seeing `now()` equal to its due time.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = Instant::fromMillis(1767225600000)); // 2026-01-01T00:00:00Z
    Instant now() const override { return now_; }
    TimerId schedule(Instant due, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(qint64 ms);
    void advanceTo(Instant target);
    void setNow(Instant t) { now_ = t; }
    int pendingTimers() const { return int(timers_.size()); }

private:
    Instant now_;
    TimerId nextId_ = 1;
    std::multimap<std::pair<Instant, TimerId>, std::function<void()>> timers_;
};

// A restartable single-shot timer on a clock (the clock-aware stand-in for QTimer).
class ClockTimer {
public:
    explicit ClockTimer(Clock &clock = Clock::instance()) : clock_(&clock) {}
    ~ClockTimer() { stop(); }
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    void start(qint64 ms, std::function<void()> fn);
    void startAt(Instant due, std::function<void()> fn);
    void stop();
    bool isActive() const { return id_ != 0; }

private:
    Clock *clock_;
    Clock::TimerId id_ = 0;
};

// `co_await delay(ms)`: resumes after `ms` on the given clock.
class DelayAwaiter {
public:
    DelayAwaiter(Clock &clock, qint64 ms) : clock_(clock), ms_(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        clock_.schedule(clock_.now().plusMillis(qMax<qint64>(ms_, 0)), [h] { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock &clock_;
    qint64 ms_;
};

inline DelayAwaiter delay(qint64 ms, Clock &clock = Clock::instance()) { return DelayAwaiter(clock, ms); }
