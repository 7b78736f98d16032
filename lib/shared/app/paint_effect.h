#pragma once

#include <QGraphicsEffect>

namespace ui {

// A widget drawn faded, scaled about its centre (or a corner) and shifted, in
// paint only: its geometry and hit testing stay as laid out (a route's fade, a
// pop, a hop, a bubble growing out of its arrow). Made by `on`, it belongs to
// the widget; a masked widget's effect draws within the mask.
class PaintTransformEffect : public QGraphicsEffect {
public:
    explicit PaintTransformEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    // The effect of a widget, made and set on first use.
    static PaintTransformEffect *on(QWidget *widget);

    void set(double opacity, double scale, QPointF shift = {});
    // The point scaling keeps in place: the centre unless told a side or corner.
    void setAnchor(Qt::Alignment anchor);
    double opacity() const { return opacity_; }
    double scale() const { return scale_; }
    QPointF shift() const { return shift_; }

    QRectF boundingRectFor(const QRectF &sourceRect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    // The widget drawn off screen for a frame, and where that picture lies.
    QPixmap maskedSource(QPainter *painter, QPoint *offset) const;

    double opacity_ = 1;
    double scale_ = 1;
    QPointF shift_;
    Qt::Alignment anchor_ = Qt::AlignCenter;
};

} // namespace ui
