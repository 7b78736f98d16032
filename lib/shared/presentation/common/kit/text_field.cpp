/*
 * Paints a themed box behind a frameless QLineEdit, which still does the editing and draws the
 * text. applyTheme hands font, margins and palette to Qt, while fill and outline are read from the
 * theme at each paint. The borderless state changes padding, sizes and painting alike, so
 * setBorderless runs applyTheme again.
 */
#include "shared/presentation/common/kit/text_field.h"

#include <QPainter>

namespace {

const ui::FieldStyle &fieldStyle(const QWidget *w) { return ui::Theme::read(w).theme.components.field; }

} // namespace

TextField::TextField(QWidget *parent) : Themed(parent)
{
    // Qt's frame and the macOS focus ring are turned off, since the outline painted here shows
    // both the edge and the focus.
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    applyTheme(ui::Theme::read(this));
}

void TextField::setBorderless(bool borderless)
{
    if (borderless_ == borderless)
        return;
    borderless_ = borderless;
    applyTheme(ui::Theme::read(this));
}

QColor TextField::fillColor() const
{
    if (borderless_)
        return Qt::transparent;
    return ui::roleColor(fieldStyle(this).fill.value_or(ui::Theme::read(this).scheme().surfaceContainerHighest));
}

// Does not look at borderless_; a caller learns from an outlineWidth() of 0 that no outline is
// drawn.
QColor TextField::outlineColor() const
{
    const ui::FieldStyle &style = fieldStyle(this);
    const ColorScheme &s = ui::Theme::read(this).scheme();
    if (hasFocus())
        return ui::roleColor(style.focusedOutline.value_or(s.primary));
    return ui::roleColor(style.outline.value_or(s.outline));
}

double TextField::outlineWidth() const
{
    if (borderless_)
        return 0;
    return hasFocus() ? fieldStyle(this).focusedOutlineWidth : 1.0;
}

// Room for 17 letters x plus the padding. The padding must match the text margins set in
// applyTheme, or the text would not fit the height.
QSize TextField::sizeHint() const
{
    const ui::FieldStyle &style = fieldStyle(this);
    const QFontMetrics metrics(font());
    const int h = borderless_ ? 0 : qRound(style.horizontalPadding);
    const int v = borderless_ ? 4 : qRound(style.verticalPadding);
    return QSize(metrics.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * h, metrics.height() + 2 * v);
}

QSize TextField::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // The field may shrink to its padding plus 16: a padding of 12 gives 40. The qMin keeps the
    // minimum from exceeding the preferred width.
    return QSize(qMin(hint.width(), 2 * qRound(fieldStyle(this).horizontalPadding) + 16), hint.height());
}

void TextField::applyTheme(const ui::ThemeData &theme)
{
    const ui::FieldStyle &style = theme.theme.components.field;
    const ColorScheme &s = theme.scheme();
    setFont(theme.font(ui::TextTheme::bodyLarge));
    const int h = borderless_ ? 0 : qRound(style.horizontalPadding);
    const int v = borderless_ ? 4 : qRound(style.verticalPadding);
    setTextMargins(h, v, h, v);
    // The fill and outline are painted here; Qt's panel stays clear.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, ui::roleColor(s.onSurface));
    p.setColor(QPalette::PlaceholderText, ui::roleColor(style.hintColor.value_or(s.onSurfaceVariant)));
    p.setColor(QPalette::Highlight, ui::roleColor(s.primary));
    p.setColor(QPalette::HighlightedText, ui::roleColor(s.onPrimary));
    setPalette(p);
    // Font and padding both enter the size hint, so the layout has to ask again.
    updateGeometry();
    update();
}

void TextField::paintEvent(QPaintEvent *event)
{
    if (!borderless_) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double width = outlineWidth();
        // The pen is centred on its path, so the path moves in by half the width. With a width of
        // 2 and a radius of 8 the path has radius 7 and the outer edge 8; the qMax keeps a small
        // radius from going negative.
        const double inset = width / 2;
        const double radius = fieldStyle(this).radius;
        p.setPen(QPen(outlineColor(), width));
        p.setBrush(fillColor());
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), qMax(0.0, radius - inset),
                          qMax(0.0, radius - inset));
    }
    // Comes after the box so that the text lies on top. The painter above has ended with its
    // block, as a widget takes one active painter at a time.
    QLineEdit::paintEvent(event);
}

void TextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The outline's colour and width depend on hasFocus().
    update();
}

void TextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    update();
}
