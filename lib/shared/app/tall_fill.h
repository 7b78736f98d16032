#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace ui {

// Fills `rect` with `color` exactly as one QPainter::fillRect does. Qt hands a
// fill of more than 95 rows to its thread pool, and for a narrow edge (a
// separator, a hairline) the hand-over costs more than the fill: a tall rect is
// filled in bands of 64 rows wherever their seams fall between device pixels
// (elsewhere a seam would show, and it is filled whole).
void fillTallRect(QPainter &painter, const QRectF &rect, const QColor &color);

} // namespace ui
