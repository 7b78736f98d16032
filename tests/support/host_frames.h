#pragma once

// Frame requests served as the application's host view serves them (for
// tests and benchmarks that draw windows of their own).

#include "shared/app/frame_scheduler.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace testing_support {

// Frame requests served as the application's host view serves them: a paint
// already on its way serves the request, and only when none comes is the
// whole window drawn again. A part that changed without asking to be repainted
// then stays as it was, where a window drawn again at every request hides it.
class HostFrames : public QObject {
public:
    explicit HostFrames(QWidget *view) : view_(view)
    {
        ui::FrameScheduler::instance().setFrameSource([this](std::function<void()> done) { request(std::move(done)); });
    }
    ~HostFrames() override
    {
        ui::FrameScheduler::instance().setFrameSource({});
        if (watching_)
            qApp->removeEventFilter(this);
    }

    // The frames served so far.
    int served() const { return served_; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != checkEvent())
            return QObject::event(e);
        if (watching_ && !queued_ && view_) {
            view_->update();
            for (QWidget *child : view_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                child->update();
        }
        return true;
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && watching_ && !queued_ && watched->isWidgetType() && view_
            && (watched == view_ || view_->isAncestorOf(static_cast<QWidget *>(watched)))) {
            queued_ = true;
            QMetaObject::invokeMethod(
                this, [this] { run(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static QEvent::Type checkEvent()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    void request(std::function<void()> done)
    {
        pending_.push_back(std::move(done));
        if (watching_ || queued_)
            return;
        watching_ = true;
        qApp->installEventFilter(this);
        // After the window's own update request of this turn.
        QCoreApplication::postEvent(this, new QEvent(checkEvent()), Qt::LowEventPriority - 1);
    }
    void run()
    {
        ++served_;
        queued_ = false;
        if (std::exchange(watching_, false))
            qApp->removeEventFilter(this);
        auto callbacks = std::move(pending_);
        pending_.clear();
        for (auto &callback : callbacks)
            callback();
    }

    QPointer<QWidget> view_;
    int served_ = 0;
    std::vector<std::function<void()>> pending_;
    bool watching_ = false;
    bool queued_ = false;
};

} // namespace testing_support
