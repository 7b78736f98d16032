/*
 * Paints a pill-shaped button in filled, outlined or plain text form from the theme's colour
 * roles. applyTheme() stores the font and a palette for labels placed inside the button, while
 * paintEvent() reads the scheme afresh and takes its colours from contentColor() and fillColor().
 * Disabled looks are on-surface at reduced opacity in place of the usual roles.
 */
#include "shared/presentation/common/buttons.h"

#include <QLayout>
#include <QPainter>

namespace {

// The state layer over a hovered or pressed button, and the disabled tones (of on-surface).
constexpr double kHoverOpacity = 0.08;
constexpr double kPressOpacity = 0.10;
constexpr double kDisabledFillOpacity = 0.12;
constexpr double kDisabledContentOpacity = 0.38;

// Replaces the colour's alpha rather than scaling it, so the result has exactly the given opacity.
QColor withOpacity(quint32 argb, double opacity)
{
    QColor c = ui::roleColor(argb);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

KitButton::KitButton(Emphasis emphasis, const QString &text, QWidget *parent)
    : Themed(text, parent), emphasis_(emphasis)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kHeight);
    // Applied at once so that sizeHint() measures with the label font from the start.
    applyTheme(ui::Theme::read(this));
}

QColor KitButton::contentColor() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    if (!isEnabled())
        return withOpacity(s.onSurface, kDisabledContentOpacity);
    return ui::roleColor(emphasis_ == Emphasis::filled ? s.onPrimary : s.primary);
}

QColor KitButton::fillColor() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    if (emphasis_ != Emphasis::filled)
        return Qt::transparent;
    return isEnabled() ? ui::roleColor(s.primary) : withOpacity(s.onSurface, kDisabledFillOpacity);
}

QSize KitButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Text and an inner layout are both measured and the larger wins in each direction. A button
    // with neither still gets twice the padding in width and the full height.
    QSize hint(text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + 2 * padding(), kHeight);
    if (layout())
        hint = hint.expandedTo(layout()->sizeHint());
    return hint.expandedTo(QSize(2 * padding(), kHeight));
}

void KitButton::applyTheme(const ui::ThemeData &theme)
{
    setFont(theme.font(ui::TextTheme::labelLarge));
    // Labels inside a button draw in its button text role.
    QPalette p = palette();
    const ColorScheme &s = theme.scheme();
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText}) {
        // The call without a group sets the role for all groups, so the disabled colour has to
        // follow it or it would be overwritten.
        p.setColor(role, ui::roleColor(emphasis_ == Emphasis::filled ? s.onPrimary : s.primary));
        p.setColor(QPalette::Disabled, role, withOpacity(s.onSurface, kDisabledContentOpacity));
    }
    setPalette(p);
    update();
}

void KitButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    const QColor content = contentColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 px outline on whole pixels inside the widget. A
    // button 40 high gets a box of 39 and a radius of 19.5, which makes the ends half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(box, radius, radius);
    // The layer goes over the fill and under the outline and text, tinted with the content colour.
    // A press takes precedence over hover, and a disabled button shows neither.
    if (isEnabled() && (isDown() || underMouse())) {
        QColor layer = content;
        layer.setAlphaF(float(isDown() ? kPressOpacity : kHoverOpacity));
        p.setBrush(layer);
        p.drawRoundedRect(box, radius, radius);
    }
    if (emphasis_ == Emphasis::outlined) {
        p.setPen(QPen(isEnabled() ? ui::roleColor(s.outline) : withOpacity(s.onSurface, kDisabledFillOpacity), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, radius, radius);
    }
    // The focus ring once the keyboard has moved the focus, as the platform styles do.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        // Moved in by 1 because the pen is 2 wide: the ring then covers 0.5 to 2.5 px from the
        // edge and isn't clipped. The radius shrinks by the same 1 to stay parallel to the
        // outline.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    // A button without text leaves its face to the widgets in its layout, which draw with the
    // palette set in applyTheme().
    if (!text().isEmpty()) {
        p.setPen(content);
        p.setFont(font());
        p.drawText(rect().adjusted(padding(), 0, -padding(), 0), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
}
