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

void PaintTransformEffect::setAnchor(Qt::Alignment anchor)
{
    anchor_ = anchor;
    update();
}

QRectF PaintTransformEffect::boundingRectFor(const QRectF &sourceRect) const
{
    // A masked widget draws nothing outside its mask, so neither does its effect:
    // its repaints and its showing leave the rest of the window alone.
    QRectF drawn = sourceRect;
    if (const auto *widget = qobject_cast<const QWidget *>(parent()); widget && !widget->mask().isEmpty()) {
        drawn &= QRectF(widget->mask().boundingRect());
        if (drawn.isEmpty())
            return {};
    }
    const double grown = std::max(scale_, 1.0);
    QRectF rect(QPointF(0, 0), drawn.size() * grown);
    rect.moveCenter(drawn.center());
    return rect.translated(shift_).united(drawn);
}

QPixmap PaintTransformEffect::maskedSource(QPainter *painter, QPoint *offset) const
{
    // Unscaled, a masked widget needs only its mask's box drawn off screen (the
    // whole widget would be the window's size for a panel over it), and it
    // comes out the same where it shows.
    auto *widget = qobject_cast<QWidget *>(parent());
    if (!widget || scale_ != 1.0 || widget->mask().isEmpty())
        return sourcePixmap(Qt::LogicalCoordinates, offset, QGraphicsEffect::NoPad);
    const QRect box = widget->mask().boundingRect() & widget->rect();
    *offset = box.topLeft();
    if (box.isEmpty())
        return {};
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap pixmap(box.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap, QPoint(), QRegion(box), QWidget::DrawChildren);
    return pixmap;
}

void PaintTransformEffect::draw(QPainter *painter)
{
    // At rest the widget paints straight through: no offscreen copy.
    if (opacity_ >= 1 && scale_ == 1.0 && shift_.isNull()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = maskedSource(painter, &offset);
    if (pixmap.isNull())
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * std::min(opacity_, 1.0));
    painter->translate(shift_);
    if (scale_ != 1.0) {
        const QRectF box(offset, pixmap.deviceIndependentSize());
        const QPointF origin(anchor_ & Qt::AlignLeft    ? box.left()
                             : anchor_ & Qt::AlignRight ? box.right()
                                                        : box.center().x(),
                             anchor_ & Qt::AlignTop      ? box.top()
                             : anchor_ & Qt::AlignBottom ? box.bottom()
                                                         : box.center().y());
        painter->translate(origin);
        painter->scale(scale_, scale_);
        painter->translate(-origin);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace ui
