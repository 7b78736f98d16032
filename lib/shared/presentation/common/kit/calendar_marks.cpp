/*
 * Paints two round colour marks: a plain dot and a checkable swatch. Both keep their colour as a
 * raw ARGB value and convert it while painting, so a theme change needs just a repaint. The swatch
 * takes its checked, pressed and focus handling from QAbstractButton and supplies the drawing
 * alone.
 */
#include "shared/presentation/common/kit/calendar_marks.h"

#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>

ColorDot::ColorDot(quint32 argb, int diameter, QWidget *parent) : Themed(parent), argb_(argb)
{
    setFixedSize(diameter, diameter);
}

void ColorDot::setColor(quint32 argb)
{
    if (argb_ == argb)
        return;
    argb_ = argb;
    update();
}

void ColorDot::paintEvent(QPaintEvent *)
{
    const bool dark = ui::Theme::read(this).theme.brightness == Brightness::dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(dark ? ui::roleColor(ui::tokens::inkOnColor, 0.24) : ui::shade(0.12), 1));
    p.setBrush(ui::roleColor(argb_));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

ColorSwatchButton::ColorSwatchButton(quint32 argb, QWidget *parent) : Themed(parent), argb_(argb)
{
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(diameter, diameter);
}

void ColorSwatchButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ui::roleColor(argb_);
    // setAlphaF replaces the alpha the colour had rather than multiplying it.
    if (!isEnabled())
        fill.setAlphaF(0.38f);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(area);
    if (isChecked()) {
        // The 34 wide button leaves an area of 32, and the inset of 10 on each side a 12 wide
        // check.
        paintGlyph(p, Glyph::check, area.adjusted(10, 10, -10, -10), ui::roleColor(ui::tokens::inkOnColor));
    } else {
        // A factor of 100 returns the colour unchanged and 120 darkens it, which marks the hovered
        // swatch.
        p.setBrush(fill.darker(isEnabled() && underMouse() ? 120 : 100));
        p.drawEllipse(area.center(), 8, 8);
    }
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(area);
    }
}
