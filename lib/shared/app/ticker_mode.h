#pragma once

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

} // namespace ui
