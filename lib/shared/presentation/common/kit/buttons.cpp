/*
 * Draws the theme's push buttons in three emphases. One helper picks the button style for an
 * emphasis; size, fill and label colour all derive from it, with the colour scheme filling in what
 * the style leaves unset. Font, minimum height and palette are stored on the widget when a theme
 * is applied, while fill, outline and state colours are looked up again at each paint. Painting
 * goes from fill through state layer, outline and focus ring to the label, so each lies over the
 * ones before it.
 */
#include "shared/presentation/common/kit/buttons.h"

#include <QLayout>
#include <QPainter>

namespace {

// The state layer over a hovered or pressed button, and the disabled tones (of on-surface).
constexpr double kHoverOpacity = 0.08;
constexpr double kPressOpacity = 0.10;
constexpr double kDisabledFillOpacity = 0.12;
constexpr double kDisabledContentOpacity = 0.38;

ui::ButtonStyle styleOf(const ui::ComponentThemes &components, KitButton::Emphasis emphasis)
{
    switch (emphasis) {
    case KitButton::Emphasis::filled:
        return components.filledButton;
    case KitButton::Emphasis::outlined:
        return components.outlinedButton;
    case KitButton::Emphasis::text:
        break;
    }
    return components.textButton;
}

quint32 enabledContent(const ui::ButtonStyle &style, const ColorScheme &s, KitButton::Emphasis emphasis)
{
    return style.foreground.value_or(emphasis == KitButton::Emphasis::filled ? s.onPrimary : s.primary);
}

} // namespace

KitButton::KitButton(Emphasis emphasis, const QString &text, QWidget *parent)
    : Themed(text, parent), emphasis_(emphasis)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // A virtual call in a constructor stops at this class, so a subclass's override would not run
    // here. It reads emphasis_, which the initialiser list has already set.
    applyTheme(ui::Theme::read(this));
}

ui::ButtonStyle KitButton::style() const { return styleOf(ui::Theme::read(this).theme.components, emphasis_); }

QColor KitButton::contentColor() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    if (!isEnabled())
        return ui::roleColor(s.onSurface, kDisabledContentOpacity);
    return ui::roleColor(enabledContent(style(), s, emphasis_));
}

QColor KitButton::fillColor() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    const ui::ButtonStyle st = style();
    // Only the filled emphasis falls back to primary and fades when disabled; the other two stay
    // transparent unless their style names a background.
    if (emphasis_ != Emphasis::filled)
        return st.background ? ui::roleColor(*st.background) : QColor(Qt::transparent);
    return isEnabled() ? ui::roleColor(st.background.value_or(s.primary)) : ui::roleColor(s.onSurface, kDisabledFillOpacity);
}

int KitButton::styledHeight() const
{
    const ui::ButtonStyle st = style();
    const QFontMetrics metrics(font());
    // The minimum holds until the font outgrows it: with a minimum of 40 and a padding of 10, a
    // font 20 high gives 40 and one 28 high gives 48.
    return qMax(qRound(st.minHeight), metrics.height() + 2 * qRound(st.verticalPadding));
}

QSize KitButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    QSize hint(text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + 2 * padding(), styledHeight());
    // Widgets laid out inside can widen the button beyond its text, which may be empty.
    if (layout())
        hint = hint.expandedTo(layout()->sizeHint());
    return hint.expandedTo(QSize(2 * padding(), styledHeight()));
}

void KitButton::applyTheme(const ui::ThemeData &theme)
{
    const ui::ButtonStyle st = styleOf(theme.theme.components, emphasis_);
    setFont(theme.font(st.textStyle));
    // styledHeight() measures font(), so the font has to be set first.
    setMinimumHeight(styledHeight());
    // Labels inside a button draw in its button text role.
    QPalette p = palette();
    const ColorScheme &s = theme.scheme();
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText}) {
        // Without a group, setColor writes every colour group, so the disabled tone must follow it
        // or be overwritten.
        p.setColor(role, ui::roleColor(enabledContent(st, s, emphasis_)));
        p.setColor(QPalette::Disabled, role, ui::roleColor(s.onSurface, kDisabledContentOpacity));
    }
    setPalette(p);
    updateGeometry();
    update();
}

void KitButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    const QColor content = contentColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const ui::ButtonStyle st = style();
    // A negative radius means fully rounded ends; others are capped at half the height. A button
    // 40 high has a box of 39, so at most 19.5.
    const qreal radius = st.radius < 0 ? box.height() / 2 : qMin(st.radius, box.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawRoundedRect(box, radius, radius);
    if (isEnabled() && (isDown() || underMouse())) {
        QColor layer = content;
        layer.setAlphaF(float(isDown() ? kPressOpacity : kHoverOpacity));
        p.setBrush(layer);
        p.drawRoundedRect(box, radius, radius);
    }
    if (emphasis_ == Emphasis::outlined) {
        p.setPen(QPen(isEnabled() ? ui::roleColor(st.outline.value_or(s.outline)) : ui::roleColor(s.onSurface, kDisabledFillOpacity), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, radius, radius);
    }
    // The focus ring once the keyboard has moved the focus, as the platform styles do.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        // The further inset keeps the ring's 2-wide stroke within the widget, and the radius
        // shrinks by the same 1 so the curves stay concentric.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), qMax(0.0, radius - 1), qMax(0.0, radius - 1));
    }
    if (!text().isEmpty()) {
        p.setPen(content);
        p.setFont(font());
        p.drawText(rect().adjusted(padding(), 0, -padding(), 0), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
}
