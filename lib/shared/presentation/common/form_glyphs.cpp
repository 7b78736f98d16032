/*
 * Paints line icons from coordinates on a 24-unit grid and wraps them in a passive view and a
 * clickable button. Both widgets read the theme while painting and hand a box and a colour to
 * paintFormGlyph, which restores the painter afterwards. The button first lays down its hover or
 * press layer, then the focus ring, so the glyph ends up on top.
 */
#include "shared/presentation/common/form_glyphs.h"

#include <QPainter>
#include <QPainterPath>

void paintFormGlyph(QPainter &p, FormGlyph glyph, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets one scale for both axes and the square is centred, so a 48 by 24 box
    // shows an undistorted glyph 24 across, starting 12 from the left.
    const double side = qMin(box.width(), box.height());
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case FormGlyph::minus:
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case FormGlyph::plus:
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        p.drawLine(QPointF(12, 6), QPointF(12, 18));
        break;
    case FormGlyph::bell: {
        QPainterPath bell;
        bell.moveTo(5, 17);
        bell.lineTo(19, 17);
        bell.lineTo(17.5, 15);
        bell.lineTo(17.5, 10.5);
        bell.cubicTo(17.5, 7, 15, 4.5, 12, 4.5);
        bell.cubicTo(9, 4.5, 6.5, 7, 6.5, 10.5);
        bell.lineTo(6.5, 15);
        bell.closeSubpath();
        p.drawPath(bell);
        // Qt arc angles are sixteenths of a degree, counter-clockwise from three o'clock: starting
        // at 180 and sweeping 180 draws the lower half.
        p.drawArc(QRectF(10, 18, 4, 3), 180 * 16, 180 * 16);
        break;
    }
    case FormGlyph::people:
        p.drawEllipse(QPointF(9, 8.5), 3, 3);
        p.drawArc(QRectF(3, 14, 12, 10), 0, 180 * 16);
        // From the bottom, 270 degrees counter-clockwise, leaving the lower left quarter open
        // towards the figure in front.
        p.drawArc(QRectF(14, 6, 5, 5), 270 * 16, 270 * 16);
        p.drawArc(QRectF(14, 14, 8, 10), 0, 90 * 16);
        break;
    case FormGlyph::lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 8.5), QPointF(16, 10.5));
        // The round cap of the 2-wide pen turns this point into a visible dot.
        p.drawPoint(QPointF(12, 15.5));
        break;
    }
    p.restore();
}

FormGlyphView::FormGlyphView(FormGlyph glyph, int size, QWidget *parent) : Themed(parent), glyph_(glyph), size_(size)
{
    setFixedSize(size, size);
}

void FormGlyphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintFormGlyph(p, glyph_, rect(), ui::roleColor(ui::Theme::read(this).scheme().onSurfaceVariant));
}

FormGlyphButton::FormGlyphButton(FormGlyph glyph, const QString &tooltip, QWidget *parent)
    : Themed(parent), glyph_(glyph)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // Repaints on enter and leave; paintEvent reads underMouse(), so without it the hover layer
    // could appear or vanish late.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QColor FormGlyphButton::glyphColor() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QColor c = ui::roleColor(isEnabled() ? s.onSurfaceVariant : s.onSurface);
    if (!isEnabled())
        c.setAlphaF(0.38f);
    return c;
}

QSize FormGlyphButton::sizeHint() const
{
    const int icon = qRound(ui::Theme::read(this).theme.components.iconButtonSize);
    // Leaves 8 on each side of the icon: an icon size of 24 gives a 40 by 40 button.
    return {icon + 16, icon + 16};
}

void FormGlyphButton::applyTheme(const ui::ThemeData &)
{
    // The icon size comes from the theme, so a new theme can change the size hint as well as the
    // colours.
    updateGeometry();
    update();
}

void FormGlyphButton::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // Pressed wins over hovered when both hold: 10 % against 8 %. A disabled button shows neither.
    if (isEnabled() && (isDown() || underMouse())) {
        QColor layer = ui::roleColor(theme.scheme().onSurfaceVariant);
        layer.setAlphaF(isDown() ? 0.10f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(layer);
        p.drawEllipse(area.adjusted(1, 1, -1, -1));
    }
    // Qt sets this window attribute once focus has moved by keyboard, so a mere click draws no
    // ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(theme.scheme().secondary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(area.adjusted(1, 1, -1, -1));
    }
    const double icon = theme.theme.components.iconButtonSize;
    paintFormGlyph(p, glyph_, QRectF(area.center().x() - icon / 2, area.center().y() - icon / 2, icon, icon),
                   glyphColor());
}
