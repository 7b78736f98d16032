#pragma once

#include "shared/utils/observable.h"

class QWidget;

namespace ui {

// Animation tickers switched off for a subtree: a page or route kept alive
// while it is not shown (the keep-alive surface sets it). What animates below
// stops, and what asks whether it is on screen (the editor anchors) counts it
// as hidden. The flag goes with the widget.
void setTickersEnabled(QWidget *subtree, bool enabled);
// Whether tickers run at the widget: neither it nor anything above it (scope
// parents followed, as for scopes) switched them off.
bool tickersEnabled(const QWidget *widget);
// Notifies whenever a subtree is switched off or on again, so what animates
// can stop or go on (a view asks `tickersEnabled` for itself).
Observable &tickerModeChanges();

} // namespace ui
