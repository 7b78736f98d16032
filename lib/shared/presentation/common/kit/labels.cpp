#include "shared/presentation/common/kit/labels.h"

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
