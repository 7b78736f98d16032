/*
 * Paints a rounded, outlined card surface and a divider one pixel high, both reading the theme's
 * scheme at each paint. The card's half-pixel inset keeps its 1 px outline sharp and inside the
 * widget.
 */
#include "shared/presentation/common/card.h"

#include <QPainter>

Card::Card(QWidget *parent) : Themed(parent) {}

void Card::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ui::roleColor(s.outlineVariant), 1));
    p.setBrush(ui::roleColor(s.surfaceContainerLow));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

Divider::Divider(QWidget *parent) : Themed(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::roleColor(ui::Theme::read(this).scheme().outlineVariant));
}
