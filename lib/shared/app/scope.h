#pragma once

#include "shared/app/view.h"
#include "shared/utils/errors.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QWidget>
#include <concepts>
#include <functional>

namespace ui {

// A widget drawn away from its place in the interface (a native popover's
// content, which lives in the root overlay) takes its scopes from that place:
// lookups that reach `widget` continue at `from` instead of its parent widget,
// as long as `from` exists. None: the parent widget again.
void setScopeParent(QWidget *widget, QWidget *from);
// Where a lookup goes after `widget`: its scope parent, else its parent widget.
QWidget *scopeParent(const QWidget *widget);

// A value published by a widget to every widget below it (its descendants,
// dialogs and other windows parented to it included). Attached as a child of
// its host widget, so it lives as long as the host unless deleted first.
//
// A scope kind is named by a tag type, usually the scope's own class
// (`class MediaScope : public ui::Scope<MediaScope, Media>`), so two scopes of
// one value type never answer for each other.
//
// Readers look it up from any widget below the host:
// - `of`: the nearest scope, and the nearest View at or above the reader is
//   rebuilt whenever the scope notifies;
// - `read`: the nearest scope, without any dependency.
// A View depends on what its latest rebuild read: a rebuild that no longer
// reads a scope drops the dependency. What it read outside a rebuild (while
// being made, in a handler) holds until the view goes.
class ScopeBase : public QObject {
    Q_OBJECT

public:
    explicit ScopeBase(QWidget *host);
    ~ScopeBase() override;

    QWidget *host() const { return host_; }

    // Marks every dependent for a rebuild.
    void notifyDependents();
    int dependentCount() const { return int(dependents_.size()); }

    // Also notify whenever this observable notifies (a scope over a service).
    // The observable must outlive the scope or be replaced first; replacing it
    // by another one notifies the dependents.
    void setNotifier(Observable *notifier);
    Observable *notifier() const { return notifier_; }

protected:
    // The scope of that class attached to the widget itself or its nearest ancestor.
    template <typename S>
    static S *findNearest(const QWidget *from)
    {
        for (const QWidget *w = from; w; w = scopeParent(w)) {
            const QList<ScopeBase *> scopes = attachedTo(w);
            for (auto it = scopes.crbegin(); it != scopes.crend(); ++it)
                if (auto *s = dynamic_cast<S *>(*it))
                    return s;
        }
        return nullptr;
    }
    void addDependent(QWidget *reader);

private:
    friend class View;
    static QList<ScopeBase *> attachedTo(const QWidget *host);

    QWidget *host_;
    // Each dependent, and whether it holds until the view goes (read outside a rebuild).
    QHash<View *, bool> dependents_;
    Observable *notifier_ = nullptr;
    Subscription notifierSubscription_;
};

template <typename Tag, typename T>
class Scope : public ScopeBase {
public:
    using Value = T;
    // Whether a new value should rebuild the dependents. Without one: when the
    // values differ (for values that compare), else on every change.
    using ShouldNotify = std::function<bool(const T &oldValue, const T &newValue)>;

    Scope(QWidget *host, T value, ShouldNotify shouldNotify = {})
        : ScopeBase(host), value_(std::move(value)), shouldNotify_(std::move(shouldNotify))
    {
    }

    const T &value() const { return value_; }

    void setValue(T value)
    {
        bool notify = true;
        if (shouldNotify_)
            notify = shouldNotify_(value_, value);
        else if constexpr (std::equality_comparable<T>)
            notify = !(value_ == value);
        value_ = std::move(value);
        if (notify)
            notifyDependents();
    }

    static Scope *nearest(const QWidget *from) { return findNearest<Scope>(from); }

    static const T *maybeOf(QWidget *from)
    {
        auto *scope = nearest(from);
        if (!scope)
            return nullptr;
        scope->addDependent(from);
        return &scope->value_;
    }
    static const T &of(QWidget *from)
    {
        if (auto *v = maybeOf(from))
            return *v;
        throw StateError(QStringLiteral("No scope of this kind above the widget"));
    }
    static const T *maybeRead(const QWidget *from)
    {
        auto *scope = nearest(from);
        return scope ? &scope->value_ : nullptr;
    }
    static const T &read(const QWidget *from)
    {
        if (auto *v = maybeRead(from))
            return *v;
        throw StateError(QStringLiteral("No scope of this kind above the widget"));
    }

private:
    T value_;
    ShouldNotify shouldNotify_;
};

} // namespace ui
