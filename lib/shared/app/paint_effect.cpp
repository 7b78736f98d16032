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
    auto *widget = qobject_cast<QWidget *>(parent());
    const std::optional<QRect> area = paintedArea();
    if (!widget || !area) {
        lastDrawn_.reset();
        update();
        return;
    }
    // What it drew last time and what it draws now, apart: the box around both may cover the window.
    const QRect drawn = *area;
    if (lastDrawn_ && *lastDrawn_ != drawn)
        widget->update(*lastDrawn_);
    widget->update(drawn);
    // Nothing is drawn while it is hidden.
    lastDrawn_ = widget->isVisible() ? std::optional<QRect>(drawn) : std::nullopt;
}

std::optional<QRect> PaintTransformEffect::paintedArea() const
{
    // Only a plain fade: a part scaled on its own would not sample its edges exactly as the whole does.
    if (!area_ || scale_ != 1.0 || !shift_.isNull())
        return std::nullopt;
    auto *widget = qobject_cast<QWidget *>(parent());
    const std::optional<QRect> area = area_();
    if (!widget || !area)
        return std::nullopt;
    return *area & widget->rect();
}

void PaintTransformEffect::setAnchor(Qt::Alignment anchor)
{
    anchor_ = anchor;
    update();
}

QRectF PaintTransformEffect::boundingRectFor(const QRectF &sourceRect) const
{
    // Asked for each repaint of the widget, its showing too: while it fades,
    // nothing outside where it draws (and drew at its last frame) is drawn again.
    if (const std::optional<QRect> area = opacity_ < 1 ? paintedArea() : std::nullopt)
        return sourceRect & QRectF(lastDrawn_ ? *area | *lastDrawn_ : *area);
    const double grown = std::max(scale_, 1.0);
    QRectF rect(QPointF(0, 0), sourceRect.size() * grown);
    rect.moveCenter(sourceRect.center());
    return rect.translated(shift_).united(sourceRect);
}

void PaintTransformEffect::draw(QPainter *painter)
{
    // At rest the widget paints straight through: no offscreen copy.
    if (opacity_ >= 1 && scale_ == 1.0 && shift_.isNull()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    QPixmap pixmap;
    auto *widget = qobject_cast<QWidget *>(parent());
    const std::optional<QRect> area = paintedArea();
    if (widget && area) {
        // Only the part it draws, as the whole widget pictures it there.
        if (area->isEmpty())
            return;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        pixmap = QPixmap(area->size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        widget->render(&pixmap, QPoint(), QRegion(*area), QWidget::DrawChildren);
        offset = area->topLeft();
    } else {
        pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    }
    // Fully transparent (a fade's first frame): its content is painted all the
    // same, so that its first paint is not added to the next frame's, but
    // composed it would change no pixel.
    if (pixmap.isNull() || painter->opacity() * std::min(opacity_, 1.0) <= 0)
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
