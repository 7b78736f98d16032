#pragma once

// Conventions for asynchronous steps (docs/ARCHITECTURE.md):
// - Every asynchronous step is a QCoro::Task<T> coroutine on the UI thread.
// - A task started from a signal is called and dropped: QCoro keeps a discarded
//   task running to its end. Use `runDetached` so an escaping error is logged
//   instead of lost.
// - After each co_await, check that the owner is still there (a QPointer, or the
//   view guard of the UI toolkit) and that the request is still current
//   (`Generation`) before touching state.
// - Writes that must not overlap go through one `SerialChain`.

#include <QCoro/QCoroTask>
#include <QString>
#include <coroutine>
#include <deque>
#include <functional>

template <typename T = void>
using Task = QCoro::Task<T>;

// Awaits a task to its end, reporting an escaping error through `onError`
// (by default a warning on the log).
void runDetached(Task<> task, std::function<void(const QString &)> onError = {});

// `co_await nextTurn();` resumes on a later turn of the event loop, once the
// events queued before it (input, paints, timers due) were handled: long work on
// the UI thread goes on in slices with it. Resumes at once without an application.
class NextTurn {
public:
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
inline NextTurn nextTurn() { return {}; }

// "Is this answer still the one we are waiting for?": bump on every new request,
// compare after each co_await.
class Generation {
public:
    quint64 next() { return ++value_; }
    quint64 current() const { return value_; }
    bool isCurrent(quint64 g) const { return g == value_; }

private:
    quint64 value_ = 0;
};

// A FIFO chain of turns. `auto turn = co_await chain.acquire();` waits until
// every earlier holder has released its turn (the Turn's destruction, also on
// an exception). Waiters resume on a later event-loop turn, never inside the
// releasing coroutine.
class SerialChain {
public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(SerialChain *chain) : chain_(chain) {}
        Turn(Turn &&o) noexcept : chain_(std::exchange(o.chain_, nullptr)) {}
        Turn &operator=(Turn &&o) noexcept
        {
            if (this != &o) {
                release();
                chain_ = std::exchange(o.chain_, nullptr);
            }
            return *this;
        }
        ~Turn() { release(); }
        void release()
        {
            if (auto *c = std::exchange(chain_, nullptr))
                c->releaseTurn();
        }

    private:
        SerialChain *chain_ = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(SerialChain &c) : chain_(c) {}
        bool await_ready() noexcept
        {
            if (chain_.busy_)
                return false;
            chain_.busy_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { chain_.waiters_.push_back(h); }
        Turn await_resume() noexcept { return Turn(&chain_); }

    private:
        SerialChain &chain_;
    };

    Awaiter acquire() { return Awaiter(*this); }
    bool isBusy() const { return busy_; }
    int waiting() const { return int(waiters_.size()); }

private:
    void releaseTurn();

    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};
