#pragma once

#include "shared/utils/async.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace testing_support {

// Runs the event loop until the task ends; returns its value or rethrows its error.
template <typename T>
T await(Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}
inline void await(Task<> &&task) { QCoro::waitFor(std::move(task)); }

// Runs queued events (posted calls, zero-length timers) until none is left.
void drainEvents();

// A fresh empty folder under the system's temporary folder, removed at exit.
QString tempDir();

// Absolute path of a file in the source tree.
QString sourcePath(const QString &relative);

} // namespace testing_support
