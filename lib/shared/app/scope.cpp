#include "shared/app/scope.h"

#include <QHash>

namespace ui {

namespace {
QHash<const QWidget *, QList<ScopeBase *>> &registry()
{
    static QHash<const QWidget *, QList<ScopeBase *>> scopes;
    return scopes;
}
} // namespace

ScopeBase::ScopeBase(QWidget *host) : QObject(host), host_(host) { registry()[host].append(this); }

ScopeBase::~ScopeBase()
{
    setNotifier(nullptr);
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
    for (QWidget *w = reader; w && !view; w = w->parentWidget())
        view = qobject_cast<View *>(w);
    if (!view)
        return;
    dependents_.removeIf([](const QPointer<View> &p) { return p.isNull(); });
    for (const auto &p : dependents_)
        if (p == view)
            return;
    dependents_.append(view);
}

void ScopeBase::notifyDependents()
{
    const auto dependents = dependents_;
    for (const auto &p : dependents)
        if (p)
            p->markNeedsRebuild();
}

int ScopeBase::dependentCount() const
{
    int n = 0;
    for (const auto &p : dependents_)
        n += p ? 1 : 0;
    return n;
}

void ScopeBase::setNotifier(Observable *notifier)
{
    if (notifier == notifier_)
        return;
    const bool replaced = notifier_ != nullptr && notifier != nullptr;
    if (notifier_)
        notifier_->removeListener(listener_);
    notifier_ = notifier;
    listener_ = notifier_ ? notifier_->addListener([this] { notifyDependents(); }) : 0;
    if (replaced)
        notifyDependents();
}

} // namespace ui
