#include "shared/app/view.h"

#include "shared/app/backdrop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/scope.h"

#include <QMetaObject>

namespace ui {

namespace {
constexpr const char *kUnmounted = "mirvo.unmounted";
}

View::View(QWidget *parent) : QWidget(parent) {}

View::~View()
{
    for (ScopeBase *scope : std::as_const(dependencies_))
        scope->dependents_.remove(this);
}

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
    if (!isMounted(this))
        return;
    // The dependencies of the last rebuild are taken again by this one's reads.
    for (auto it = dependencies_.begin(); it != dependencies_.end();) {
        auto found = (*it)->dependents_.find(this);
        if (found != (*it)->dependents_.end() && !found.value()) {
            (*it)->dependents_.erase(found);
            it = dependencies_.erase(it);
        } else {
            ++it;
        }
    }
    building_ = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{building_};
    {
        const FramePhase phase;
        rebuild();
    }
    Backdrop::viewRebuilt(this);
}

void View::rebuild() { update(); }

bool isMounted(const QWidget *widget)
{
    // Content drawn away from its place goes with that place (its scope parent).
    for (const QWidget *w = widget; w; w = scopeParent(w))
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
