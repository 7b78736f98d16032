#include "shared/app/view.h"

#include <QMetaObject>

namespace ui {

namespace {
constexpr const char *kUnmounted = "mirvo.unmounted";
}

View::View(QWidget *parent) : QWidget(parent) {}

void View::markNeedsRebuild()
{
    if (dirty_)
        return;
    dirty_ = true;
    QMetaObject::invokeMethod(this, &View::rebuildIfNeeded, Qt::QueuedConnection);
}

void View::rebuildIfNeeded()
{
    if (!dirty_)
        return;
    dirty_ = false;
    if (isMounted(this))
        rebuild();
}

void View::rebuild() { update(); }

bool isMounted(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->property(kUnmounted).toBool())
            return false;
    return widget != nullptr;
}

void markUnmounted(QWidget *widget)
{
    if (widget)
        widget->setProperty(kUnmounted, true);
}

} // namespace ui
