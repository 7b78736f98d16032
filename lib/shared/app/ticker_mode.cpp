/*
 * Keeps one set of the widgets whose subtrees are switched off, and notifies listeners when a call
 * changes it.
 */
#include "shared/app/ticker_mode.h"

#include "shared/app/scope.h"

#include <QObject>
#include <QSet>
#include <QWidget>

namespace ui {

namespace {

// Few subtrees are ever switched off; most lookups meet an empty set.
QSet<const QWidget *> &switchedOff()
{
    static QSet<const QWidget *> widgets;
    return widgets;
}

class TickerModeSignal : public Observable {
public:
    void changed() { notifyListeners(); }
};

TickerModeSignal &tickerSignal()
{
    static TickerModeSignal signal;
    return signal;
}

} // namespace

Observable &tickerModeChanges() { return tickerSignal(); }

void setTickersEnabled(QWidget *subtree, bool enabled)
{
    if (!subtree)
        return;
    QSet<const QWidget *> &off = switchedOff();
    if (enabled) {
        if (off.remove(subtree))
            tickerSignal().changed();
        return;
    }
    if (off.contains(subtree))
        return;
    off.insert(subtree);
    // Forgets a destroyed widget, or a new one at the same address would start switched off.
    // Listeners are not notified of this removal.
    QObject::connect(subtree, &QObject::destroyed, subtree, [subtree] { switchedOff().remove(subtree); });
    tickerSignal().changed();
}

bool tickersEnabled(const QWidget *widget)
{
    const QSet<const QWidget *> &off = switchedOff();
    if (off.isEmpty())
        return true;
    // The walk starts at the widget itself. Switching an inner subtree on does not help while
    // something above it is off.
    for (const QWidget *w = widget; w; w = scopeParent(w))
        if (off.contains(w))
            return false;
    return true;
}

} // namespace ui
