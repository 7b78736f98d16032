/*
 * Runs detached tasks with their errors reported, and resumes waiting coroutines through
 * zero-delay timers on the Qt event loop, so that they continue from a timer callback and not
 * inside the code that wakes them.
 */
#include "shared/utils/async.h"

#include "shared/utils/errors.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace {

Task<> awaitLogged(Task<> task, std::function<void(const QString &)> onError)
{
    try {
        co_await std::move(task);
    } catch (const MirvoError &e) {
        if (onError)
            onError(e.message());
        else
            qWarning().noquote() << "Background task failed:" << e.message();
    } catch (const std::exception &e) {
        if (onError)
            onError(QString::fromUtf8(e.what()));
        else
            qWarning().noquote() << "Background task failed:" << e.what();
    }
}

} // namespace

void runDetached(Task<> task, std::function<void(const QString &)> onError)
{
    awaitLogged(std::move(task), std::move(onError));
}

bool NextTurn::await_suspend(std::coroutine_handle<> h) const
{
    auto *app = QCoreApplication::instance();
    // Returning false resumes the coroutine at once, since no event loop would run the timer.
    if (!app)
        return false;
    QTimer::singleShot(0, app, [h] { h.resume(); });
    return true;
}

void SerialChain::releaseTurn()
{
    if (waiters_.empty()) {
        busy_ = false;
        return;
    }
    // The chain stays busy; the next waiter owns the turn from here on.
    auto next = waiters_.front();
    // Removed before the timer fires, so waiting() no longer counts it and the next release finds
    // the waiter after it.
    waiters_.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}
