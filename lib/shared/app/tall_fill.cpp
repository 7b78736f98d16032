/*
 * Fills a rectangle whole or in stacked bands, depending on its height and the painter's
 * transform.
 */
#include "shared/app/tall_fill.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kBandRows = 64;

bool integral(double v) { return std::abs(v - std::round(v)) < 1e-9; }

} // namespace

void fillTallRect(QPainter &painter, const QRectF &rect, const QColor &color)
{
    const QTransform t = painter.deviceTransform();
    // A whole first edge and a whole band height put every seam on a pixel boundary: scale 1.25
    // gives 80 device rows, 1.3 gives 83.2.
    if (rect.height() <= kBandRows || t.type() > QTransform::TxScale || !integral(t.m22() * rect.top() + t.dy())
        || !integral(t.m22() * kBandRows)) {
        painter.fillRect(rect, color);
        return;
    }
    for (double y = rect.top(); y < rect.bottom(); y += kBandRows)
        painter.fillRect(QRectF(rect.left(), y, rect.width(), std::min(kBandRows, rect.bottom() - y)), color);
}

} // namespace ui
