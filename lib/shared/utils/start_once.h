#pragma once

#include "shared/utils/async.h"
#include "shared/utils/completion.h"
#include "shared/utils/lifetime.h"

#include <functional>

// The start of an object that many callers may ask for: the first call runs
// the start, and every call (the first included) waits until it has finished,
// failing with its error. Later calls after the end answer at once. An owner
// whose lifetime ended before anyone asked is never started.
class StartOnce {
public:
    bool started() const { return started_; }
    bool finished() const { return done_.isCompleted(); }

    // `start` runs once, on the first call; it must not capture what may be
    // gone by the time it resumes without checking (see Lifetime).
    Task<> run(const Lifetime &owner, std::function<Task<>()> start)
    {
        if (!started_ && owner.ended())
            co_return;
        if (!started_) {
            started_ = true;
            runDetached(begin(std::move(start), done_));
        }
        auto finished = done_.wait();
        co_await std::move(finished);
    }

private:
    static Task<> begin(std::function<Task<>()> start, Completion<> done)
    {
        try {
            auto running = start();
            co_await std::move(running);
            done.complete();
        } catch (...) {
            done.fail(std::current_exception());
        }
    }

    bool started_ = false;
    Completion<> done_;
};
