#pragma once

#include "shared/utils/async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// A value that arrives later, awaited by any number of tasks (`co_await c.wait()`).
// Completing twice keeps the first outcome. Waiters resume on a later event-loop
// turn, never inside the completing call, so the code that completes finishes
// its own step first.
template <typename T = void>
class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

public:
    Completion() = default;

    bool isCompleted() const { return state_->done; }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    void complete(U value)
    {
        if (state_->done)
            return;
        state_->value.emplace(std::move(value));
        finish();
    }

    template <typename U = T>
        requires std::is_void_v<U>
    void complete()
    {
        if (state_->done)
            return;
        state_->value.emplace(true);
        finish();
    }

    void fail(std::exception_ptr error)
    {
        if (state_->done)
            return;
        state_->error = std::move(error);
        finish();
    }

    Task<T> wait() const
    {
        auto state = state_;
        Awaiter awaiter{state};
        co_await awaiter;
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            // A copy for each waiter: QCoro's promise moves from what it is given.
            T value = *state->value;
            co_return value;
        }
    }

private:
    void finish()
    {
        state_->done = true;
        auto waiters = std::move(state_->waiters);
        state_->waiters.clear();
        for (auto h : waiters)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

