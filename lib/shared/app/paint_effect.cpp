#include "shared/app/paint_effect.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace ui {

PaintTransformEffect *PaintTransformEffect::on(QWidget *widget)
{
    auto *effect = dynamic_cast<PaintTransformEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new PaintTransformEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

void PaintTransformEffect::set(double opacity, double scale, QPointF shift)
{
    // Repaints even when nothing changed: a route's fade asks for its frames this way.
    const bool grows = std::max(scale, scale_) > 1 || !shift.isNull() || !shift_.isNull();
    opacity_ = opacity;
    scale_ = scale;
    shift_ = shift;
    if (grows)
        updateBoundingRect();
    update();
}

QRectF PaintTransformEffect::boundingRectFor(const QRectF &sourceRect) const
{
    const double grown = std::max(scale_, 1.0);
    QRectF rect(QPointF(0, 0), sourceRect.size() * grown);
    rect.moveCenter(sourceRect.center());
    return rect.translated(shift_).united(sourceRect);
}

void PaintTransformEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * std::min(opacity_, 1.0));
    painter->translate(shift_);
    if (scale_ != 1.0) {
        const QPointF centre = QRectF(offset, pixmap.deviceIndependentSize()).center();
        painter->translate(centre);
        painter->scale(scale_, scale_);
        painter->translate(-centre);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace ui
