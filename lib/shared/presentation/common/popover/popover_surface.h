#pragma once

#include "shared/presentation/common/popover/desktop_popover_geometry.h"

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QImage;
class QPainter;
class QPainterPath;

// One shadow under a surface: a colour, an offset and a blur radius (the
// standard deviation of the blur is 0.58 of it plus half a pixel).
struct SurfaceShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    bool operator==(const SurfaceShadow &) const = default;
};

// Paints the shadows of a shape (its outline-less path) in the painter's
// coordinates. The blurred images are kept for the last few shapes, so a
// surface that fades, or is painted again where it was, costs one image each.
// At opacity 0 it draws nothing and makes nothing.
void paintSurfaceShadows(QPainter &painter, const QPainterPath &shape, const QList<SurfaceShadow> &shadows);
// Makes and keeps the images a paint of these shadows draws, so that the paint
// only draws them: for idle time before the shadows show (a fade's first frames).
void prepareSurfaceShadows(const QPainterPath &shape, const QList<SurfaceShadow> &shadows);
// The same on the shared thread pool, for a shape about to show: a paint that
// needs an image not made yet makes it itself, never waiting for the pool
// (whose threads the raster engine's own fills may need).
void prepareSurfaceShadowsAhead(const QPainterPath &shape, const QList<SurfaceShadow> &shadows);

// The box the shadows of a shape whose path has these bounds paint in, in the
// same coordinates (empty without shadows).
QRectF surfaceShadowBounds(const QRectF &shapeBounds, const QList<SurfaceShadow> &shadows);

// An 8-bit alpha image in a colour, premultiplied: the colour filled and then
// cut by the alpha (composed "destination in"), the same bytes as a painter gives.
QImage tintAlpha(const QImage &alpha, const QColor &color);

// One box blur of an 8-bit alpha image in place, across the rows and then down
// the columns: each pixel becomes the mean, rounded down, of the 2 * radius + 1
// pixels centred on it, the edge pixels standing for those beyond the image.
void boxBlurAlpha(QImage &image, int radius);

// The box of a popover, panel or choice: filled and outlined in its shape,
// holding its content inside the insets (the arrow zone), clipped to the shape.
// It is exactly the frame it is placed at; its shadows lie outside it and are
// painted by whoever holds it (`paintShadows`). Presses outside the shape
// (beside the arrow) go on to the widget below.
class PopoverSurface : public QWidget {
    Q_OBJECT

public:
    explicit PopoverSurface(QWidget *parent = nullptr);

    void setShape(const PopoverShape &shape);
    const PopoverShape &shape() const { return shape_; }
    void setInsets(const QMarginsF &insets);
    QMarginsF insets() const { return insets_; }
    void setFill(QColor fill);
    QColor fill() const { return fill_; }
    void setShadows(QList<SurfaceShadow> shadows);
    const QList<SurfaceShadow> &shadows() const { return shadows_; }

    // Where the content goes: inside the insets, clipped to the shape.
    QWidget *holder() const { return holder_; }
    // Puts the content into the holder, filling it.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

    // The shape's outline-less path in the surface's own coordinates.
    QPainterPath path() const;
    // Paints the shadows, into a painter whose origin lies at `origin` relative to the surface.
    void paintShadows(QPainter &painter, QPointF origin = {}) const;
    // Starts making the images its shadows' next paint draws (`prepareSurfaceShadowsAhead`).
    void prepareShadows() const;
    // The surface with its shadows, in its own coordinates: nothing of it is painted outside.
    QRect paintedBounds() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void placeHolder();

    PopoverShape shape_ = RoundedRectangleBorder(12);
    QMarginsF insets_;
    QColor fill_;
    QList<SurfaceShadow> shadows_;
    QWidget *holder_;
    QPointer<QWidget> content_;
};
