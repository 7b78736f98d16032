#pragma once

#include "shared/utils/async.h"
#include "shared/utils/completion.h"

#include <functional>
#include <memory>

// The one load of a store that every caller shares: the first call starts it,
// later calls join it and get its outcome. A failed load is forgotten, so the
// call after it starts a new one; a finished one answers at once from then on.
class SharedLoad {
public:
    // `load` runs only when no load is running or done; it is called at once,
    // in the caller's turn.
    Task<> run(std::function<Task<>()> load)
    {
        std::shared_ptr<Completion<>> current = state_->current;
        if (!current) {
            current = std::make_shared<Completion<>>();
            state_->current = current;
            // A load that fails at once has already forgotten itself when this returns.
            runDetached(drive(std::move(load), current, state_));
        }
        auto finished = current->wait();
        co_await std::move(finished);
    }

    // Forgets the present load, done or not: the next call starts again. A caller
    // already waiting still gets the outcome of the load it joined.
    void reset() { state_->current.reset(); }

    bool isRunning() const { return state_->current && !state_->current->isCompleted(); }
    bool isDone() const { return state_->current && state_->current->isCompleted(); }

private:
    struct State {
        std::shared_ptr<Completion<>> current;
    };

    static Task<> drive(std::function<Task<>()> load, std::shared_ptr<Completion<>> done, std::shared_ptr<State> state)
    {
        try {
            auto loading = load();
            co_await std::move(loading);
            done->complete();
        } catch (...) {
            if (state->current == done)
                state->current.reset();
            done->fail(std::current_exception());
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};
