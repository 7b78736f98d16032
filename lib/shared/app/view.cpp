#include "shared/app/view.h"

#include "shared/app/backdrop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/scope.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <vector>

namespace ui {

namespace {

constexpr const char *kUnmounted = "mirvo.unmounted";

// Views with a rebuild asked for and not run yet, and the rebuilds running.
int g_pendingRebuilds = 0;
int g_runningRebuilds = 0;

std::vector<std::function<void()>> &settleWaiters()
{
    static std::vector<std::function<void()>> waiters;
    return waiters;
}

void runSettleWaiters()
{
    if (g_pendingRebuilds > 0 || g_runningRebuilds > 0 || settleWaiters().empty())
        return;
    auto waiters = std::move(settleWaiters());
    settleWaiters().clear();
    for (auto &waiter : waiters)
        waiter();
}

} // namespace

View::View(QWidget *parent) : QWidget(parent) {}

View::~View()
{
    if (dirty_) {
        --g_pendingRebuilds;
        // Not from inside a destructor: the waiters may touch what is going.
        if (g_pendingRebuilds == 0 && !settleWaiters().empty() && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), &runSettleWaiters, Qt::QueuedConnection);
    }
    for (ScopeBase *scope : std::as_const(dependencies_))
        scope->dependents_.remove(this);
}

void View::markNeedsRebuild()
{
    if (dirty_)
        return;
    dirty_ = true;
    ++g_pendingRebuilds;
    QMetaObject::invokeMethod(this, &View::rebuildIfNeeded, Qt::QueuedConnection);
}

void View::rebuildIfNeeded()
{
    if (!dirty_)
        return;
    dirty_ = false;
    --g_pendingRebuilds;
    ++g_runningRebuilds;
    struct Settle {
        ~Settle()
        {
            --g_runningRebuilds;
            runSettleWaiters();
        }
    } settle;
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

void View::whenRebuildsSettle(std::function<void()> callback)
{
    if (!callback)
        return;
    settleWaiters().push_back(std::move(callback));
    runSettleWaiters();
}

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

void raiseInOrder(std::initializer_list<QWidget *> widgets)
{
    std::vector<QWidget *> order;
    for (QWidget *w : widgets)
        if (w)
            order.push_back(w);
    if (order.empty())
        return;
    if (const QWidget *parent = order.front()->parentWidget()) {
        // The children list is the stacking order, the last child on top.
        const QList<QWidget *> siblings = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        if (siblings.size() >= qsizetype(order.size())
            && std::equal(order.begin(), order.end(), siblings.end() - qsizetype(order.size())))
            return;
    }
    for (QWidget *w : order)
        w->raise();
}

} // namespace ui
