/*
 * Draws a selectable chip whose height follows the theme's density and whose width follows its
 * label and check mark. Applying a theme stores the font and fixed height; colours are read at
 * each paint. The checked state drives the fill, outline, mark and label position, and changes
 * through setChecked, not through a click.
 */
#include "shared/presentation/common/kit/choice_chip.h"

#include <QPainter>

namespace {

int chipHeight(const QWidget *w)
{
    return ui::Theme::read(w).theme.components.density == ui::VisualDensity::compact ? 26 : 32;
}

constexpr int kPadding = 12;
constexpr int kMarkSize = 20;

} // namespace

ChoiceChip::ChoiceChip(const QString &label, QWidget *parent) : Themed(parent)
{
    setText(label);
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    applyTheme(ui::Theme::read(this));
}

QSize ChoiceChip::sizeHint() const
{
    const QFontMetrics m(font());
    // The mark's room is added only while checked: a label 50 wide asks for 74 unchecked and 94
    // checked.
    return {m.horizontalAdvance(text()) + 2 * kPadding + (isChecked() ? kMarkSize : 0), chipHeight(this)};
}

QColor ChoiceChip::fillColor() const
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    return isChecked() ? ui::roleColor(s.secondaryContainer) : QColor(Qt::transparent);
}

void ChoiceChip::applyTheme(const ui::ThemeData &theme)
{
    // sizeHint() measures this font, so it is set before updateGeometry() asks the layout to
    // measure again.
    setFont(theme.font(theme.theme.components.chipText));
    setFixedHeight(chipHeight(this));
    updateGeometry();
    update();
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    const ui::ThemeData &theme = ui::Theme::read(this);
    const ColorScheme &s = theme.scheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A theme radius beyond half the box is cut to a full round end: 15.5 for a chip 32 high.
    const double radius = qMin(theme.theme.components.chipRadius, box.height() / 2);
    const QColor content = ui::roleColor(isChecked() ? s.onSecondaryContainer : s.onSurfaceVariant);
    p.setPen(isChecked() ? QPen(Qt::NoPen) : QPen(ui::roleColor(s.outline), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(box, radius, radius);
    if (isEnabled() && (isDown() || underMouse())) {
        QColor layer = content;
        layer.setAlphaF(isDown() ? 0.10f : 0.08f);
        p.setPen(Qt::NoPen);
        p.setBrush(layer);
        p.drawRoundedRect(box, radius, radius);
    }
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(ui::roleColor(s.secondary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
    }
    int left = kPadding;
    if (isChecked()) {
        p.setPen(QPen(content, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double cy = height() / 2.0;
        // The tick spans 12 of the 20 set aside for it, from x 12 to 24, which leaves a gap of 8
        // before the label at 32.
        p.drawPolyline(QPolygonF({QPointF(left, cy), QPointF(left + 4, cy + 4), QPointF(left + 12, cy - 4)}));
        left += kMarkSize;
    }
    p.setPen(content);
    p.setFont(font());
    // Without Qt::TextShowMnemonic an ampersand in the label is drawn as it stands.
    p.drawText(QRect(left, 0, width() - left - kPadding, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
