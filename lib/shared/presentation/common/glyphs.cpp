/*
 * Builds icon outlines as painter paths on a 24-unit grid and draws them filled or stroked in one
 * colour. pathOf chooses both geometry and drawing style, and paintGlyph maps the grid onto the
 * box it is given. GlyphView and IconButton keep only the glyph's identity and rebuild the path at
 * each paint, so changing a glyph or colour needs just a repaint. The button takes its colours and
 * icon size from the theme, while the view falls back on its palette.
 */
#include "shared/presentation/common/glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The outline of a glyph on the 24-unit grid; `filled` for shapes, else strokes 2 wide.
struct GlyphPath {
    QPainterPath path;
    // Decides between brush and pen in paintGlyph; a stroked path must leave it false, or its open
    // lines would be filled as areas.
    bool filled = false;
};

GlyphPath pathOf(Glyph glyph)
{
    GlyphPath g;
    QPainterPath &p = g.path;
    switch (glyph) {
    case Glyph::chevronLeft:
        p.moveTo(15, 6);
        p.lineTo(9, 12);
        p.lineTo(15, 18);
        break;
    case Glyph::chevronRight:
        p.moveTo(9, 6);
        p.lineTo(15, 12);
        p.lineTo(9, 18);
        break;
    case Glyph::arrowBack:
        // The shaft stops half a unit short of the tip at x 4, so its round cap does not poke out
        // past the arrowhead.
        p.moveTo(20, 12);
        p.lineTo(4.5, 12);
        p.moveTo(11, 5);
        p.lineTo(4, 12);
        p.lineTo(11, 19);
        break;
    case Glyph::check:
        p.moveTo(4.5, 12.5);
        p.lineTo(9.5, 17.5);
        p.lineTo(19.5, 7);
        break;
    case Glyph::checkCircle: {
        // A filled disc with the check cut out of it.
        g.filled = true;
        p.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath check;
        check.moveTo(6.6, 12.4);
        check.lineTo(10.2, 16);
        check.lineTo(17.6, 8.6);
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The stroker turns the open check line into an area 2.2 wide, which can then be
        // subtracted. What lies behind the glyph shows through the gap, so no second colour is
        // needed.
        p = p.subtracted(stroker.createStroke(check));
        break;
    }
    case Glyph::edit:
        p.moveTo(4, 20);
        p.lineTo(4, 16.5);
        p.lineTo(15.5, 5);
        p.lineTo(19, 8.5);
        p.lineTo(7.5, 20);
        p.closeSubpath();
        p.moveTo(13, 7.5);
        p.lineTo(16.5, 11);
        break;
    case Glyph::calendar:
        p.addRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.moveTo(3.5, 10);
        p.lineTo(20.5, 10);
        p.moveTo(8, 3);
        p.lineTo(8, 7);
        p.moveTo(16, 3);
        p.lineTo(16, 7);
        break;
    case Glyph::dropDown:
        g.filled = true;
        p.moveTo(7, 10);
        p.lineTo(17, 10);
        p.lineTo(12, 15);
        p.closeSubpath();
        break;
    case Glyph::dropUp:
        g.filled = true;
        p.moveTo(7, 14);
        p.lineTo(17, 14);
        p.lineTo(12, 9);
        p.closeSubpath();
        break;
    case Glyph::info:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(12, 11);
        p.lineTo(12, 16.5);
        // A stroke only 0.2 long: with round caps on a 2-wide pen it shows as the dot of the i.
        p.moveTo(12, 7.4);
        p.lineTo(12, 7.6);
        break;
    }
    return g;
}

} // namespace

void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color)
{
    const GlyphPath g = pathOf(glyph);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Each axis scales on its own, so a box that is not square stretches the glyph; both widgets
    // here pass a square one at their intended size.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    if (g.filled) {
        // With a pen as well, the shape would grow by half the pen's width all round and the
        // cut-out check would narrow.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
    } else {
        QPen pen(color, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(g.path);
    painter.restore();
}

GlyphView::GlyphView(Glyph glyph, int size, QWidget *parent) : QWidget(parent), glyph_(glyph), size_(size)
{
    setFixedSize(size, size);
    // Lets clicks and hover pass to the widget underneath, so a view placed inside a button does
    // not swallow its presses.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setGlyph(Glyph glyph)
{
    glyph_ = glyph;
    update();
}

void GlyphView::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

void GlyphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Looked up at paint time, so a view without its own colour follows later palette changes.
    paintGlyph(p, glyph_, QRectF(rect()), color_.value_or(palette().color(foregroundRole())));
}

IconButton::IconButton(Glyph glyph, const QString &tooltip, QWidget *parent) : Themed(parent), glyph_(glyph)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Within a constructor this virtual call resolves to IconButton's own version, whatever class
    // derives from it.
    applyTheme(ui::Theme::read(this));
}

void IconButton::setGlyph(Glyph glyph)
{
    glyph_ = glyph;
    update();
}

QSize IconButton::sizeHint() const
{
    const int icon = qRound(ui::Theme::read(this).theme.components.iconButtonSize);
    // 8 of padding on each side of the icon, so a size of 24 gives 40.
    const int side = icon + 16;
    return QSize(side, side);
}

void IconButton::applyTheme(const ui::ThemeData &) { updateGeometry(); }

void IconButton::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &s = theme.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // The layer is drawn before the glyph so that it tints only the background; a press takes 10 %
    // even while the pointer also hovers.
    if (isEnabled() && (underMouse() || isDown())) {
        QColor layer = ui::roleColor(s.onSurfaceVariant);
        layer.setAlphaF(isDown() ? 0.10f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(layer);
        p.drawEllipse(area.adjusted(1, 1, -1, -1));
    }
    QColor color = ui::roleColor(s.onSurfaceVariant);
    if (!isEnabled()) {
        // Disabled switches the role as well as the opacity: on-surface at 38 %.
        color = ui::roleColor(s.onSurface);
        color.setAlphaF(0.38f);
    }
    const double icon = theme.theme.components.iconButtonSize;
    // Centred by hand because a parent layout may give the button more room than its size hint.
    const QRectF box(area.center().x() - icon / 2, area.center().y() - icon / 2, icon, icon);
    paintGlyph(p, glyph_, box, color);
}
