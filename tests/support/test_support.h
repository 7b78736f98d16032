#pragma once

#include "shared/utils/async.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <optional>

namespace testing_support {

// Runs the event loop until the task ends; returns its value or rethrows its
// error. (QCoro::waitFor alone never returns when the task throws.)
template <typename T>
T await(Task<T> &&task)
{
    std::exception_ptr error;
    std::optional<T> value;
    auto run = [](Task<T> t, std::exception_ptr &e, std::optional<T> &v) -> Task<> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), error, value));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(Task<> &&task)
{
    std::exception_ptr error;
    auto run = [](Task<> t, std::exception_ptr &e) -> Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
    };
    QCoro::waitFor(run(std::move(task), error));
    if (error)
        std::rethrow_exception(error);
}

// Runs queued events (posted calls, zero-length timers) until none is left.
void drainEvents();

// A fresh empty folder under the system's temporary folder, removed at exit.
QString tempDir();

// Absolute path of a file in the source tree.
QString sourcePath(const QString &relative);

} // namespace testing_support
