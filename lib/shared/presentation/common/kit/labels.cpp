#include "shared/presentation/common/kit/labels.h"

#include <QEvent>
#include <QPainter>

namespace {

// The text colour of a label on its own container (not the role it would take inside a button).
void setTextColor(QLabel *label, quint32 argb)
{
    label->setForegroundRole(QPalette::WindowText);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ui::roleColor(argb));
    label->setPalette(p);
}

void paintContainer(QWidget *widget, quint32 argb, int radius)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::roleColor(argb));
    p.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

} // namespace

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : Themed(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

void PlainLabel::setTextStyle(std::optional<ui::TextTheme::Style> style)
{
    style_ = style;
    applyTheme(ui::Theme::read(this));
}

void PlainLabel::applyTheme(const ui::ThemeData &theme)
{
    if (style_)
        setFont(theme.font(*style_));
}

SelectableLabel::SelectableLabel(const QString &text, QWidget *parent) : PlainLabel(text, parent) {}

bool SelectableLabel::event(QEvent *event)
{
    // Before the press is handled, so that it starts a selection.
    if (!textInteractionFlags().testFlag(Qt::TextSelectableByMouse)
        && (event->type() == QEvent::Enter || event->type() == QEvent::MouseButtonPress))
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    return PlainLabel::event(event);
}

SelectableLabel::Inputs SelectableLabel::inputs() const
{
    const QString shown = text();
    Inputs now;
    now.text = shown.constData();
    now.length = shown.size();
    now.wordWrap = wordWrap();
    now.alignment = alignment();
    now.indent = indent();
    now.margin = margin();
    now.contents = contentsMargins();
    now.minimum = minimumSize();
    now.maximum = maximumSize();
    now.policy = sizePolicy();
    now.flags = textInteractionFlags();
    return now;
}

void SelectableLabel::forgetIfChanged() const
{
    const Inputs now = inputs();
    if (now == answeredFor_)
        return;
    answeredFor_ = now;
    answeredText_ = text();
    sizeHint_.reset();
    minimumSizeHint_.reset();
    heights_.clear();
}

int SelectableLabel::heightForWidth(int width) const
{
    forgetIfChanged();
    for (const auto &[w, h] : heights_)
        if (w == width)
            return h;
    const int height = PlainLabel::heightForWidth(width);
    // Layouts ask for a few widths (with and without a scroll bar, say).
    if (heights_.size() >= 8)
        heights_.removeFirst();
    heights_.append({width, height});
    return height;
}

QSize SelectableLabel::sizeHint() const
{
    forgetIfChanged();
    if (!sizeHint_)
        sizeHint_ = PlainLabel::sizeHint();
    return *sizeHint_;
}

QSize SelectableLabel::minimumSizeHint() const
{
    forgetIfChanged();
    if (!minimumSizeHint_)
        minimumSizeHint_ = PlainLabel::minimumSizeHint();
    return *minimumSizeHint_;
}

void SelectableLabel::changeEvent(QEvent *event)
{
    // A font, style, direction or margin change resizes the text.
    answeredFor_ = {};
    answeredText_.clear();
    sizeHint_.reset();
    minimumSizeHint_.reset();
    heights_.clear();
    PlainLabel::changeEvent(event);
}

Heading::Heading(ui::TextTheme::Style style, const QString &text, QWidget *parent) : PlainLabel(text, parent)
{
    setTextStyle(style);
}

Badge::Badge(const QString &text, int radius, QWidget *parent) : PlainLabel(text, parent), radius_(radius)
{
    setAlignment(Qt::AlignCenter);
    setTextStyle(ui::TextTheme::labelLarge);
}

void Badge::applyTheme(const ui::ThemeData &theme)
{
    PlainLabel::applyTheme(theme);
    setTextColor(this, theme.scheme().onSecondaryContainer);
}

void Badge::paintEvent(QPaintEvent *event)
{
    paintContainer(this, ui::Theme::read(this).scheme().secondaryContainer, radius_);
    PlainLabel::paintEvent(event);
}

MessageBar::MessageBar(QWidget *parent) : PlainLabel(parent)
{
    setWordWrap(true);
    setContentsMargins(16, 12, 16, 12);
    applyTheme(ui::Theme::read(this));
}

void MessageBar::applyTheme(const ui::ThemeData &theme)
{
    PlainLabel::applyTheme(theme);
    setTextColor(this, theme.scheme().onInverseSurface);
}

void MessageBar::paintEvent(QPaintEvent *event)
{
    paintContainer(this, ui::Theme::read(this).scheme().inverseSurface, 4);
    PlainLabel::paintEvent(event);
}
