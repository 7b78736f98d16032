/*
 * Lets a coroutine wait until a route has left its navigator. An observer notes the pop, the
 * removal or the navigator's end, and an awaiter hands it the coroutine to wake. The coroutine's
 * frame owns the observer, so the observer lives exactly as long as the wait.
 */
#include "shared/presentation/route_watch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <coroutine>
#include <memory>

namespace {

class RouteWatch final : public QObject, public ui::NavigatorObserver {
public:
    RouteWatch(ui::Navigator *navigator, ui::Route *route) : navigator_(navigator), route_(route)
    {
        // A route that is not active in this navigator has nothing left to wait for, so the
        // coroutine goes on without suspending.
        if (!navigator || !route || !route->isActive() || route->navigator() != navigator) {
            done_ = true;
            return;
        }
        navigator->addObserver(this);
        connect(navigator, &QObject::destroyed, this, [this] { finish(); });
    }
    ~RouteWatch() override
    {
        if (navigator_)
            navigator_->removeObserver(this);
    }

    void didPop(ui::Route *route, ui::Route *) override
    {
        if (route == route_)
            finish();
    }
    void didRemove(ui::Route *route, ui::Route *) override
    {
        if (route == route_)
            finish();
    }

    bool done() const { return done_; }
    void setWaiter(std::coroutine_handle<> h) { waiter_ = h; }

private:
    // Called inside the navigator's notification: the observer stays registered
    // until the watch goes (removing it here would change the list being walked).
    void finish()
    {
        if (done_)
            return;
        done_ = true;
        // Queued, because resuming here would destroy this observer inside the navigator's
        // notification. Taking the handle out makes a second resume impossible.
        if (auto h = std::exchange(waiter_, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

    QPointer<ui::Navigator> navigator_;
    ui::Route *route_;
    bool done_ = false;
    std::coroutine_handle<> waiter_;
};

struct Closed {
    RouteWatch *watch;
    bool await_ready() const noexcept { return watch->done(); }
    void await_suspend(std::coroutine_handle<> h) { watch->setWaiter(h); }
    void await_resume() const noexcept {}
};

} // namespace

Task<> routeClosed(ui::Navigator *navigator, ui::Route *route)
{
    auto watch = std::make_unique<RouteWatch>(navigator, route);
    Closed closed{watch.get()};
    co_await closed;
}
