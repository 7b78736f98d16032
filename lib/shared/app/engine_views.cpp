/*
 * Maps view ids to weakly held widgets and tells listeners when an entry is added, removed or lost
 * through the widget's destruction.
 */
#include "shared/app/engine_views.h"

#include <QObject>

namespace ui {

EngineViews &EngineViews::instance()
{
    // Allocated once and not deleted, so a view destroyed late in shutdown can still reach the
    // registry.
    static auto *views = new EngineViews;
    return *views;
}

void EngineViews::add(int id, QWidget *view)
{
    views_.insert(id, view);
    if (view) {
        QObject::connect(view, &QObject::destroyed, view, [this, id, view] {
            const auto it = views_.constFind(id);
            // The id may belong to another view by now, and that entry must stay. A null pointer
            // counts as a match because QPointer is cleared before `destroyed` is emitted.
            if (it != views_.constEnd() && (it.value().isNull() || it.value().data() == view)) {
                views_.remove(id);
                notifyListeners();
            }
        });
    }
    notifyListeners();
}

void EngineViews::remove(int id)
{
    if (views_.remove(id) > 0)
        notifyListeners();
}

QWidget *EngineViews::viewFor(int id) const
{
    const auto it = views_.constFind(id);
    return it == views_.constEnd() ? nullptr : it.value().data();
}

std::optional<int> EngineViews::idOf(const QWidget *widget) const
{
    if (!widget)
        return std::nullopt;
    const QWidget *window = widget->window();
    for (auto it = views_.constBegin(); it != views_.constEnd(); ++it) {
        const QWidget *view = it.value().data();
        if (view && (view == widget || view == window || view->isAncestorOf(widget)))
            return it.key();
    }
    return std::nullopt;
}

} // namespace ui
