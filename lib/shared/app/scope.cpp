/*
 * Keeps two process-wide tables, one listing the scopes attached to each host widget and one
 * redirecting a widget's lookups to another place. Registering a reader links scope and view in
 * both directions, so that a notification can mark the view and a dying scope can unlink itself.
 * The tables have no lock, so calls belong on the GUI thread.
 */
#include "shared/app/scope.h"

#include <QPointer>

namespace ui {

namespace {
QHash<const QWidget *, QList<ScopeBase *>> &registry()
{
    static QHash<const QWidget *, QList<ScopeBase *>> scopes;
    return scopes;
}

QHash<const QWidget *, QPointer<QWidget>> &scopeParents()
{
    static QHash<const QWidget *, QPointer<QWidget>> parents;
    return parents;
}
} // namespace

void setScopeParent(QWidget *widget, QWidget *from)
{
    if (!widget)
        return;
    auto &parents = scopeParents();
    if (!from) {
        parents.remove(widget);
        return;
    }
    // While an entry exists its cleanup is already connected, so pointing the widget elsewhere
    // adds no second handler. The cleanup matters because keys are bare addresses, which a later
    // widget could reuse.
    if (!parents.contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget] { scopeParents().remove(widget); });
    parents.insert(widget, from);
}

QWidget *scopeParent(const QWidget *widget)
{
    const auto &parents = scopeParents();
    if (!parents.isEmpty()) {
        const auto it = parents.constFind(widget);
        if (it != parents.constEnd() && it.value())
            return it.value();
    }
    return widget->parentWidget();
}

ScopeBase::ScopeBase(QWidget *host) : QObject(host), host_(host) { registry()[host].append(this); }

ScopeBase::~ScopeBase()
{
    for (auto it = dependents_.cbegin(); it != dependents_.cend(); ++it)
        it.key()->dependencies_.remove(this);
    // `host_` serves only as a key here, which holds even when the host is itself being destroyed
    // and is deleting its children.
    auto it = registry().find(host_);
    if (it != registry().end()) {
        it->removeAll(this);
        if (it->isEmpty())
            registry().erase(it);
    }
}

QList<ScopeBase *> ScopeBase::attachedTo(const QWidget *host) { return registry().value(host); }

void ScopeBase::addDependent(QWidget *reader)
{
    View *view = nullptr;
    for (QWidget *w = reader; w && !view; w = scopeParent(w))
        view = qobject_cast<View *>(w);
    if (!view)
        return;
    // A new entry starts as false, and true sticks: a read in a handler followed by one during a
    // rebuild still holds.
    bool &holds = dependents_[view];
    holds = holds || !view->building_;
    view->dependencies_.insert(this);
}

void ScopeBase::notifyDependents()
{
    // Marking only queues a rebuild, so the set cannot change under the loop.
    for (auto it = dependents_.cbegin(); it != dependents_.cend(); ++it)
        it.key()->markNeedsRebuild();
}

void ScopeBase::setNotifier(Observable *notifier)
{
    if (notifier == notifier_)
        return;
    const bool replaced = notifier_ != nullptr && notifier != nullptr;
    notifier_ = notifier;
    notifierSubscription_ = notifier_ ? notifier_->listen([this] { notifyDependents(); }) : Subscription();
    if (replaced)
        notifyDependents();
}

} // namespace ui
