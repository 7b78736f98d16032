#pragma once

#include "shared/utils/observable.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace ui {

// The engine views the application draws into, by view id: the main view (0)
// and, on hosts that present popovers as views of their own, one per popover.
// The host makes those views; whoever stands for it registers them here. A
// change (a view comes or goes) notifies listeners, as the engine's metric
// changes would.
class EngineViews : public Observable {
public:
    static constexpr int mainViewId = 0;

    static EngineViews &instance();

    // Registers `view` under `id`, replacing what was there; the entry goes
    // when the view is destroyed.
    void add(int id, QWidget *view);
    void remove(int id);
    // The view registered under `id`; none when unknown or gone.
    QWidget *viewFor(int id) const;
    // The id of the registered view holding `widget` (its window); none when none is registered.
    std::optional<int> idOf(const QWidget *widget) const;

private:
    QHash<int, QPointer<QWidget>> views_;
};

} // namespace ui
