/*
 * Paints a check box whose state, clicks and keyboard handling come from QAbstractButton. Each
 * paint picks colours from the current scheme by enabled and checked state, over a round halo
 * while hovered or focused.
 */
#include "shared/presentation/common/kit/check_box.h"

#include "shared/presentation/common/kit/glyphs.h"

#include <QPainter>

CheckBox::CheckBox(QWidget *parent) : Themed(parent)
{
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CheckBox::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double opacity = isEnabled() ? 1.0 : 0.38;
    if (isEnabled() && (underMouse() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(s.onSurface, 0.08));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    // The box stays 18 wide and centred whatever the widget's size; at the hinted 40 it starts at
    // 11.
    const QRectF box(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? ui::roleColor(s.primary) : ui::roleColor(s.onSurface, opacity));
        p.drawRoundedRect(box, 2, 2);
        paintGlyph(p, Glyph::check, box.adjusted(1, 1, -1, -1), ui::roleColor(isEnabled() ? s.onPrimary : s.surface));
    } else {
        p.setPen(QPen(ui::roleColor(isEnabled() ? s.onSurfaceVariant : s.onSurface, opacity), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 2-wide pen, the outline's outer edge matches the filled box, so
        // toggling does not change its size.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
}
