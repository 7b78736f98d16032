/*
 * Switches off updates on one widget and makes sure they come back on by whichever comes first:
 * the views settling, the time limit, an explicit release or the destructor. A generation number,
 * raised by each successful hold, ties a pending settle callback to the hold it was asked for.
 */
#include "shared/app/paint_hold.h"

#include "shared/app/view.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace ui {

PaintHold::PaintHold(Clock &clock) : limit_(clock) {}

PaintHold::~PaintHold() { release(); }

bool PaintHold::hold(QWidget *inside, bool onlyShown)
{
    if (!inside)
        return false;
    QWidget *outermost = inside;
    // The climb stops one level below the window, unless the starting widget is itself a window or
    // has no parent.
    while (!outermost->isWindow() && outermost->parentWidget() && !outermost->parentWidget()->isWindow())
        outermost = outermost->parentWidget();
    if (held_ || !outermost->updatesEnabled() || (onlyShown && !outermost->isVisible()))
        return false;
    outermost->setUpdatesEnabled(false);
    held_ = outermost;
    ++*generation_;
    return true;
}

void PaintHold::releaseOnceBuilt(qint64 limitMs)
{
    if (!held_)
        return;
    limit_.start(limitMs, [this] { release(); });
    const std::weak_ptr<quint64> generation = generation_;
    ui::View::whenRebuildsSettle([this, generation, at = *generation_] {
        // A dead weak pointer means this object is gone, so it is tested before anything else is
        // touched; a different number means a later hold has begun.
        if (const auto current = generation.lock(); current && *current == at)
            release();
    });
}

void PaintHold::release()
{
    limit_.stop();
    QWidget *held = std::exchange(held_, nullptr);
    if (!held)
        return;
    held->setUpdatesEnabled(true);
    // A window's own repaint is not asked for again once its updates come back.
    if (held->isWindow())
        QCoreApplication::postEvent(held, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void PaintHold::abandon()
{
    limit_.stop();
    held_ = nullptr;
}

} // namespace ui
