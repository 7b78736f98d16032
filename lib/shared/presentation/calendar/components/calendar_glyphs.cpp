/*
 * Turns a CalendarGlyph into vector paths on a 24-unit grid and paints them at the size asked for.
 * shapeOf builds the paths afresh on each call, and paintCalendarGlyph scales and draws them,
 * either straight onto a caller's painter or through GlyphEngine, which calendarGlyphIcon wraps in
 * a QIcon. Those icons come out black; paintTintedIcon keeps only an icon's alpha and puts the
 * wanted colour in its place.
 */
#include "shared/presentation/calendar/components/calendar_glyphs.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {

QPainterPath arrow(QPointF tail, QPointF head, QPointF wingA, QPointF wingB)
{
    QPainterPath p;
    p.moveTo(tail);
    p.lineTo(head);
    p.moveTo(wingA);
    p.lineTo(head);
    p.lineTo(wingB);
    return p;
}

// The strokes of a glyph on the 24-unit grid, and the parts that are filled.
struct GlyphShape {
    QPainterPath strokes;
    QPainterPath fills;
};

GlyphShape shapeOf(CalendarGlyph glyph)
{
    GlyphShape s;
    // Overlapping parts that run the same way round stay solid; the default odd-even rule would
    // leave holes there.
    s.fills.setFillRule(Qt::WindingFill);
    switch (glyph) {
    case CalendarGlyph::plus:
        s.strokes.moveTo(12, 5);
        s.strokes.lineTo(12, 19);
        s.strokes.moveTo(5, 12);
        s.strokes.lineTo(19, 12);
        break;
    case CalendarGlyph::clock:
        s.strokes.addEllipse(QPointF(12, 12), 8.5, 8.5);
        s.strokes.moveTo(12, 7);
        s.strokes.lineTo(12, 12);
        s.strokes.lineTo(15.5, 14);
        break;
    case CalendarGlyph::brush: {
        // A handle leaning right and the brush head at its lower end.
        s.strokes.moveTo(19.5, 4.5);
        s.strokes.lineTo(11.5, 12.5);
        QPainterPath head;
        head.moveTo(10.2, 11.6);
        head.cubicTo(7.6, 11.2, 6.2, 13.2, 6.0, 15.4);
        head.cubicTo(5.8, 17.4, 5.0, 18.6, 3.6, 19.4);
        head.cubicTo(6.6, 20.6, 10.6, 19.8, 12.0, 17.4);
        head.cubicTo(12.8, 16.0, 12.6, 14.0, 12.4, 13.8);
        head.closeSubpath();
        s.fills.addPath(head);
        break;
    }
    case CalendarGlyph::share:
        s.strokes.moveTo(8.6, 10.6);
        s.strokes.lineTo(15.4, 6.8);
        s.strokes.moveTo(8.6, 13.4);
        s.strokes.lineTo(15.4, 17.2);
        s.fills.addEllipse(QPointF(17.5, 5.5), 2.8, 2.8);
        s.fills.addEllipse(QPointF(6.5, 12), 2.8, 2.8);
        s.fills.addEllipse(QPointF(17.5, 18.5), 2.8, 2.8);
        break;
    case CalendarGlyph::list:
        for (double y : {6.5, 12.0, 17.5}) {
            s.strokes.moveTo(9, y);
            s.strokes.lineTo(20, y);
            s.fills.addEllipse(QPointF(4.8, y), 1.5, 1.5);
        }
        break;
    case CalendarGlyph::touch: {
        // A finger pointing up into the ring of the spot it touches.
        s.strokes.arcMoveTo(QRectF(5.0, 1.0, 11.0, 11.0), 15);
        s.strokes.arcTo(QRectF(5.0, 1.0, 11.0, 11.0), 15, 150);
        QPainterPath hand;
        hand.setFillRule(Qt::WindingFill);
        hand.addRoundedRect(QRectF(8.8, 5.0, 3.4, 11.0), 1.7, 1.7);
        hand.addRoundedRect(QRectF(8.8, 11.0, 10.4, 11.0), 3.4, 3.4);
        hand.addRoundedRect(QRectF(5.6, 13.0, 4.4, 6.5), 2.2, 2.2);
        s.fills.addPath(hand.simplified());
        break;
    }
    case CalendarGlyph::arrowLeft: s.strokes = arrow({20, 12}, {4.5, 12}, {11, 5.5}, {11, 18.5}); break;
    case CalendarGlyph::arrowRight: s.strokes = arrow({4, 12}, {19.5, 12}, {13, 5.5}, {13, 18.5}); break;
    case CalendarGlyph::arrowUp: s.strokes = arrow({12, 20}, {12, 4.5}, {5.5, 11}, {18.5, 11}); break;
    case CalendarGlyph::arrowDown: s.strokes = arrow({12, 4}, {12, 19.5}, {5.5, 13}, {18.5, 13}); break;
    }
    return s;
}

// Renders at whatever size QIcon asks for. Mode and state are ignored, so a disabled icon looks
// the same as a normal one.
class GlyphEngine final : public QIconEngine {
public:
    explicit GlyphEngine(CalendarGlyph glyph) : glyph_(glyph) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        paintCalendarGlyph(*painter, glyph_, rect, Qt::black);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        p.end();
        return QPixmap::fromImage(image);
    }
    QIconEngine *clone() const override { return new GlyphEngine(glyph_); }
    QString key() const override { return QStringLiteral("mirvo-calendar-glyph"); }

private:
    CalendarGlyph glyph_;
};

} // namespace

void paintCalendarGlyph(QPainter &painter, CalendarGlyph glyph, const QRectF &box, const QColor &color)
{
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const GlyphShape shape = shapeOf(glyph);
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the square: in a 48 by 24 box side is 24, so the grid starts 12 from the left edge
    // at scale 1.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    // The width is in grid units and grows with the box: 2 at a side of 24, 4 at 48.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // A brush left on the painter would fill the open strokes, and a pen kept for the fills would
    // make them one unit larger all round.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.strokes);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(shape.fills);
    painter.restore();
}

QIcon calendarGlyphIcon(CalendarGlyph glyph) { return QIcon(new GlyphEngine(glyph)); }

void paintTintedIcon(QPainter &painter, const QIcon &icon, const QRectF &box, const QColor &color)
{
    if (icon.isNull() || box.width() <= 0 || box.height() <= 0)
        return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up to whole device pixels: 18.5 wide at a ratio of 1.5 is 27.75, thus 28.
    const QSize pixels(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio)));
    QImage mask = icon.pixmap(pixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull())
        return;
    QPainter tint(&mask);
    // SourceIn multiplies the new colour by the mask's alpha, so soft edges survive and
    // transparent pixels stay transparent.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(mask.rect(), color);
    tint.end();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, mask);
    painter.restore();
}
