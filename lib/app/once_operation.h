#pragma once

#include "shared/utils/async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace app {

// An operation that runs once; every caller awaits the same run and sees its
// outcome. Waiters resume on a later event-loop turn.
class OnceOperation {
public:
    bool started() const { return state_->started; }
    bool finished() const { return state_->done; }

    // Starts `run` on the first call; every call waits for that run's end.
    Task<> run(std::function<Task<>()> body)
    {
        auto state = state_;
        if (!state->started) {
            state->started = true;
            runDetached(drive(state, std::move(body)));
        }
        if (!state->done) {
            // A named awaiter: GCC 12 destroys temporaries of a co_await expression twice.
            Awaiter waiting{state.get()};
            co_await waiting;
        }
        if (state->error)
            std::rethrow_exception(state->error);
    }

private:
    struct State {
        bool started = false;
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        State *state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    static Task<> drive(std::shared_ptr<State> state, std::function<Task<>()> body)
    {
        try {
            auto running = body();
            co_await std::move(running);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        auto waiters = std::exchange(state->waiters, {});
        for (auto h : waiters)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace app
