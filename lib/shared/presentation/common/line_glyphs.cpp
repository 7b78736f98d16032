/*
 * Draws small outline icons as strokes and offers them as a button and as a passive mark. Both
 * widgets pass a box, a glyph and a colour to paintLineGlyph, which scales a 24-unit grid to fit.
 * Colours come from the theme at paint time, so a repaint is enough to follow a change.
 */
#include "shared/presentation/common/line_glyphs.h"

#include <QPainter>
#include <QPainterPath>

void paintLineGlyph(QPainter &painter, const QRectF &box, LineGlyph glyph, const QColor &color)
{
    // Paired with the restore at the end, so the caller's transform, pen and brush come back
    // unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid, as the usual outline icon sets are.
    const double side = qMin(box.width(), box.height());
    // Centres a square of the shorter side in the box: a box of 40 by 24 gets a 24 square moved 8
    // to the right.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    // The width is in grid units and scales with the glyph: 2 at a side of 24, 4 at 48.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
    case LineGlyph::search:
        painter.drawEllipse(QPointF(10, 10), 6, 6);
        painter.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case LineGlyph::clear:
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    // Qt takes arc angles in sixteenths of a degree, with negative spans running clockwise. The
    // arc starts at 150 degrees and sweeps 300, leaving a gap of 60 at the left where the arrow
    // head sits.
    case LineGlyph::restore: {
        // An arrow turning back round a clock face.
        painter.drawArc(QRectF(4, 4, 16, 16), 150 * 16, -300 * 16);
        painter.drawPolyline(QPolygonF({QPointF(2.5, 9), QPointF(5.2, 12.2), QPointF(8.4, 9.6)}));
        painter.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)}));
        break;
    }
    case LineGlyph::check:
        painter.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
        break;
    case LineGlyph::chevronRight:
        painter.drawPolyline(QPolygonF({QPointF(9, 5.5), QPointF(15.5, 12), QPointF(9, 18.5)}));
        break;
    case LineGlyph::clock:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case LineGlyph::calendar:
        painter.drawRoundedRect(QRectF(4, 5.5, 16, 14.5), 2, 2);
        painter.drawLine(QPointF(4, 10), QPointF(20, 10));
        painter.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
        painter.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
        break;
    case LineGlyph::unfoldMore:
        painter.drawPolyline(QPolygonF({QPointF(7.5, 9.5), QPointF(12, 5), QPointF(16.5, 9.5)}));
        painter.drawPolyline(QPolygonF({QPointF(7.5, 14.5), QPointF(12, 19), QPointF(16.5, 14.5)}));
        break;
    case LineGlyph::back:
        painter.drawLine(QPointF(5, 12), QPointF(19, 12));
        painter.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4.5, 12), QPointF(11, 19)}));
        break;
    }
    painter.restore();
}

// ---- GlyphButton ------------------------------------------------------------------

GlyphButton::GlyphButton(LineGlyph glyph, int glyphSize, QWidget *parent)
    : Themed(parent), glyph_(glyph), glyphSize_(glyphSize)
{
    setCursor(Qt::PointingHandCursor);
    // The button is reached with Tab, and a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
}

// The size depends on glyphSize_ alone, so a repaint will do without a new layout.
void GlyphButton::setGlyph(LineGlyph glyph)
{
    glyph_ = glyph;
    update();
}

QSize GlyphButton::sizeHint() const
{
    // Room for a round hover tint around the glyph, as large as a standard tap target.
    const int side = glyphSize_ + 16;
    // A glyph of 24 gives a button of 40.
    return {side, side};
}

void GlyphButton::enterEvent(QEnterEvent *event)
{
    // Hover is tracked by hand for paintEvent, with a repaint on both enter and leave.
    hovered_ = true;
    update();
    Themed::enterEvent(event);
}

void GlyphButton::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    Themed::leaveEvent(event);
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = ui::roleColor(s.onSurfaceVariant);
    // A disabled button shows no tint even under the pointer. While it is held down, the press
    // strength of 0.12 wins over the hover strength of 0.08.
    if ((hovered_ || isDown()) && isEnabled()) {
        QColor tint = color;
        tint.setAlphaF(isDown() ? 0.12f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        // The tint is a circle on the shorter side, centred: a 60 by 40 button gets a circle of 40
        // starting at x = 10.
        const double side = qMin(width(), height());
        p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(side, side)).translated((width() - side) / 2, (height() - side) / 2));
    }
    if (!isEnabled())
        color.setAlphaF(0.38f);
    // The glyph keeps its own size however large the button is laid out; in a 40 square a glyph of
    // 24 starts at 8.
    paintLineGlyph(p, QRectF(QPointF(0, 0), QSizeF(glyphSize_, glyphSize_)).translated((width() - glyphSize_) / 2.0,
                                                                                       (height() - glyphSize_) / 2.0),
                   glyph_, color);
}

// ---- GlyphMark --------------------------------------------------------------------

GlyphMark::GlyphMark(LineGlyph glyph, int size, QWidget *parent) : Themed(parent), glyph_(glyph)
{
    setFixedSize(size, size);
    // Clicks and hovering pass through to the widget beneath, so a mark can sit on a row without
    // blocking it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// An empty colour returns the mark to the theme's on-surface-variant, which paintEvent looks up
// each time.
void GlyphMark::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

void GlyphMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintLineGlyph(p, QRectF(rect()), glyph_, color_.value_or(ui::roleColor(ui::Theme::read(this).scheme().onSurfaceVariant)));
}
