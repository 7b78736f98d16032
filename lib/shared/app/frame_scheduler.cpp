#include "shared/app/frame_scheduler.h"

#include "shared/utils/completion.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <deque>

namespace ui {

// Lets the paint watcher reach the scheduler's frame count.
class FrameWatch {
public:
    static bool awaited() { return FrameScheduler::instance().riders_; }
    static quint64 frame() { return FrameScheduler::instance().frame_; }
    static void painted(quint64 frame) { FrameScheduler::instance().painted(frame); }
};

namespace {

// Sees paints of widgets (for the default frame source) and window-system
// events (for the microtask queue). Installed on the application at first use.
class AppWatcher : public QObject {
public:
    static AppWatcher &instance()
    {
        static QPointer<AppWatcher> watcher;
        if (!watcher) {
            watcher = new AppWatcher;
            if (auto *app = QCoreApplication::instance()) {
                watcher->setParent(app);
                app->installEventFilter(watcher);
            }
        }
        return *watcher;
    }

    std::vector<std::function<void()>> paintWaiters;
    std::deque<std::function<void()>> microtasks;
    bool drainPosted = false;
    // A frame for callbacks that wait for any drawn frame is posted for this paint pass.
    bool paintPosted = false;
    static constexpr QEvent::Type kDrainEvent = QEvent::Type(QEvent::User + 731);

    void postDrain()
    {
        if (drainPosted || !QCoreApplication::instance())
            return;
        drainPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kDrainEvent), Qt::HighEventPriority);
    }

    void drainMicrotasks()
    {
        while (!microtasks.empty()) {
            auto task = std::move(microtasks.front());
            microtasks.pop_front();
            task();
        }
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == kDrainEvent) {
            drainPosted = false;
            drainMicrotasks();
            return true;
        }
        return QObject::event(e);
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // A window-system event delivered to a window starts a new input step.
        if (!microtasks.empty() && e->spontaneous() && watched->isWindowType())
            drainMicrotasks();
        if (e->type() == QEvent::Paint && !paintPosted && FrameWatch::awaited())
            postPainted();
        if (e->type() == QEvent::Paint && !paintWaiters.empty()) {
            // The frame is drawn once this paint returns.
            auto waiters = std::move(paintWaiters);
            paintWaiters.clear();
            QMetaObject::invokeMethod(
                this,
                [waiters] {
                    for (const auto &w : waiters)
                        w();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

    void postPainted()
    {
        // One frame for the whole paint pass, run once it is over.
        paintPosted = true;
        const quint64 frame = FrameWatch::frame();
        QMetaObject::invokeMethod(
            this,
            [this, frame] {
                paintPosted = false;
                FrameWatch::painted(frame);
            },
            Qt::QueuedConnection);
    }
};

} // namespace

FrameScheduler &FrameScheduler::instance()
{
    static FrameScheduler scheduler;
    return scheduler;
}

void FrameScheduler::setFrameSource(FrameSource source) { source_ = std::move(source); }

void FrameScheduler::setHeld(bool held)
{
    held_ = held;
    requested_ = false;
    if (!held_ && demanded_)
        requestFrame();
}

void FrameScheduler::addPostFrameCallback(std::function<void()> callback, Demand demand)
{
    pending_.push_back(std::move(callback));
    if (demand == Demand::frame) {
        demanded_ = true;
        requestFrame();
    } else {
        riders_ = true;
        if (QCoreApplication::instance())
            AppWatcher::instance(); // watches the paints from now on
    }
}

void FrameScheduler::painted(quint64 frame)
{
    // A requested frame that ran since the paint has served it already.
    if (held_ || frame != frame_ || pending_.empty())
        return;
    runFrame();
}

Task<> FrameScheduler::endOfFrame()
{
    Completion<> drawn;
    addPostFrameCallback([drawn]() mutable { drawn.complete(); });
    auto waiting = drawn.wait();
    co_await std::move(waiting);
}

void FrameScheduler::runFrame()
{
    ++frame_;
    requested_ = false;
    demanded_ = false;
    riders_ = false;
    auto callbacks = std::move(pending_);
    pending_.clear();
    for (auto &cb : callbacks)
        cb();
    if (demanded_)
        requestFrame();
}

void FrameScheduler::requestFrame()
{
    if (requested_ || held_)
        return;
    requested_ = true;
    const quint64 frame = frame_;
    auto done = [this, frame] {
        // A frame run by hand in between already served this request.
        if (frame_ == frame && !held_)
            runFrame();
    };
    if (source_)
        source_(done);
    else
        defaultSource(done);
}

void FrameScheduler::defaultSource(std::function<void()> frameDone)
{
    QList<QWidget *> visible;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Through the windows: listing top-level widgets walks every widget there is.
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || !window->handle())
                continue;
            QWidget *w = QWidget::find(window->winId());
            if (w && w->isWindow() && w->isVisible() && !w->isMinimized())
                visible.append(w);
        }
    }
    if (visible.isEmpty()) {
        if (auto *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, frameDone, Qt::QueuedConnection);
        return;
    }
    AppWatcher::instance().paintWaiters.push_back(std::move(frameDone));
    for (QWidget *w : visible)
        w->update();
}

FrameRequest::FrameRequest(std::function<void()> callback) : callback_(std::move(callback)) {}

FrameRequest::~FrameRequest()
{
    *pending_ = false;
}

void FrameRequest::request()
{
    if (*pending_)
        return;
    *pending_ = true;
    FrameScheduler::instance().addPostFrameCallback([this, pending = pending_, alive = lifetime_.watch()] {
        if (!alive || !*pending)
            return;
        *pending = false;
        callback_();
    });
}

void FrameRequest::cancel() { *pending_ = false; }

void Microtasks::schedule(std::function<void()> task)
{
    auto &w = AppWatcher::instance();
    w.microtasks.push_back(std::move(task));
    w.postDrain();
}

void Microtasks::drain() { AppWatcher::instance().drainMicrotasks(); }

int Microtasks::pending() { return int(AppWatcher::instance().microtasks.size()); }

} // namespace ui
