/*
 * Draws the source widget from a pixmap with opacity and scale applied to the painter, repainting
 * only when one of the two changes.
 */
#include "shared/app/fade_scale_effect.h"

#include <QPainter>
#include <QPixmap>

namespace ui {

FadeScaleEffect::FadeScaleEffect(QObject *parent, Qt::Alignment anchor) : QGraphicsEffect(parent), anchor_(anchor) {}

void FadeScaleEffect::set(double opacity, double scale)
{
    if (opacity == opacity_ && scale == scale_)
        return;
    opacity_ = opacity;
    scale_ = scale;
    update();
}

void FadeScaleEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    painter->save();
    // Multiplied so that an opacity already on the painter still counts: 0.5 there and 0.5 here
    // give 0.25.
    painter->setOpacity(painter->opacity() * opacity_);
    if (scale_ != 1.0) {
        const QRectF bounds = boundingRect();
        const double x = anchor_ & Qt::AlignLeft ? bounds.left() : anchor_ & Qt::AlignRight ? bounds.right() : bounds.center().x();
        const double y = anchor_ & Qt::AlignTop ? bounds.top() : anchor_ & Qt::AlignBottom ? bounds.bottom() : bounds.center().y();
        // Scaling about the anchor needs the shift there and back: with x at 100 and a scale of
        // 0.5, a point at 120 lands at 110 while 100 stays put.
        painter->translate(x, y);
        painter->scale(scale_, scale_);
        painter->translate(-x, -y);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace ui
