/*
 * Draws the card surface and the list divider in the theme's component styles, with scheme roles
 * for colours the style leaves unset. The card looks everything up while painting, whereas the
 * divider also turns the theme into a fixed height, so it must apply the theme once at
 * construction and again at each change.
 */
#include "shared/presentation/common/kit/card.h"

#include <QPainter>

Card::Card(QWidget *parent) : Themed(parent) {}

void Card::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &s = theme.scheme();
    const ui::SurfaceStyle &style = theme.theme.components.card;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so half its width keeps it inside the widget.
    const double inset = style.outlineWidth / 2;
    p.setPen(style.outlineWidth > 0 ? QPen(ui::roleColor(style.outline.value_or(s.outlineVariant)), style.outlineWidth)
                                    : QPen(Qt::NoPen));
    p.setBrush(ui::roleColor(style.color.value_or(s.surfaceContainerLow)));
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), style.radius, style.radius);
}

Divider::Divider(QWidget *parent) : Themed(parent) { applyTheme(ui::Theme::read(this)); }

void Divider::applyTheme(const ui::ThemeData &theme)
{
    // It takes the room the theme gives it, and draws its line in the middle of it.
    const ui::ComponentThemes &c = theme.theme.components;
    // Rounding up gives a fractional line whole pixels to lie in: no room and a thickness of 1.5
    // make a height of 2.
    setFixedHeight(qMax(1, qCeil(qMax(c.dividerSpace, c.dividerThickness))));
    update();
}

void Divider::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ui::ComponentThemes &c = theme.theme.components;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing); // a line thinner than a pixel draws faint, not missing
    const double thickness = c.dividerThickness;
    p.fillRect(QRectF(0, (height() - thickness) / 2, width(), thickness),
               ui::roleColor(c.dividerColor.value_or(theme.scheme().outlineVariant)));
}
