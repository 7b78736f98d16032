#pragma once

#include <QGraphicsEffect>
#include <QRect>
#include <functional>
#include <optional>

namespace ui {

// A widget drawn faded, scaled about its centre (or a corner) and shifted, in
// paint only: its geometry and hit testing stay as laid out (a route's fade, a
// pop, a hop, a bubble growing out of its arrow). Made by `on`, it belongs to
// the widget.
class PaintTransformEffect : public QGraphicsEffect {
public:
    explicit PaintTransformEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    // The effect of a widget, made and set on first use.
    static PaintTransformEffect *on(QWidget *widget);

    void set(double opacity, double scale, QPointF shift = {});
    // Where the widget draws, in its own coordinates, asked at each change and
    // paint (none: anywhere). A widget that fills a large area but draws little
    // of it (a popup's layer) is then pictured and repainted, and what lies
    // beneath it drawn again, only there while it fades (not while scaled).
    using Area = std::function<std::optional<QRect>()>;
    void setPaintedArea(Area area) { area_ = std::move(area); }
    // The point scaling keeps in place: the centre unless told a side or corner.
    void setAnchor(Qt::Alignment anchor);
    double opacity() const { return opacity_; }
    double scale() const { return scale_; }
    QPointF shift() const { return shift_; }

    QRectF boundingRectFor(const QRectF &sourceRect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    // The painted area while it only fades: none while it is scaled or shifted.
    std::optional<QRect> paintedArea() const;

    Area area_;
    std::optional<QRect> lastDrawn_;
    double opacity_ = 1;
    double scale_ = 1;
    QPointF shift_;
    Qt::Alignment anchor_ = Qt::AlignCenter;
};

} // namespace ui
