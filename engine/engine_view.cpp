#include "engine/engine_view.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>

namespace engine {

EngineView::EngineView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("engine-view"));
}

EngineView::~EngineView()
{
    if (watching_)
        qApp->removeEventFilter(this);
}

void EngineView::requestNextFrame(std::function<void()> callback)
{
    if (!callback)
        return;
    pending_.push_back(std::move(callback));
    if (watching_ || runQueued_)
        return;
    // Paint events of children do not pass the view, so watch them all while a
    // frame is awaited.
    watching_ = true;
    qApp->installEventFilter(this);
    // A paint already on its way (a widget marked for repainting this turn)
    // serves the request; the view is drawn again only if none comes first.
    // Delivered after the window's own update request.
    QCoreApplication::postEvent(this, new QEvent(frameCheckEvent()), Qt::LowEventPriority - 1);
}

QEvent::Type EngineView::frameCheckEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool EngineView::event(QEvent *event)
{
    if (event->type() != frameCheckEvent())
        return QWidget::event(event);
    if (watching_ && !runQueued_) {
        update();
        // An opaque child covering the view would hide the view's own repaint.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->update();
    }
    return true;
}

bool EngineView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watching_ && !runQueued_ && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == this || isAncestorOf(widget)) {
            // Run once the whole paint pass (and its flush) is over.
            runQueued_ = true;
            QMetaObject::invokeMethod(this, &EngineView::runFrameCallbacks, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EngineView::runFrameCallbacks()
{
    runQueued_ = false;
    if (watching_) {
        watching_ = false;
        qApp->removeEventFilter(this);
    }
    auto callbacks = std::move(pending_);
    pending_.clear();
    for (auto &callback : callbacks)
        callback(); // a new request from here waits for the next frame
}

} // namespace engine
