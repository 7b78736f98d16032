#pragma once

#include <QPointF>

class QWidget;

namespace ui {

// Reaches every painted view (`PointerReach`) on the path from `widget` up to
// `view` at `position`, in `view`'s coordinates, as a hovering mouse would:
// a hit test that asks what lies at a point before any pointer came there
// finds the widgets a press would. True when a view was reached.
bool reachPaintedViewsAt(QWidget *widget, QWidget *view, QPointF position);

} // namespace ui
