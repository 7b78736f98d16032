/*
 * Splits a text into lines for a given width, cutting what is left with an ellipsis in the last
 * line allowed, and draws the result. Outside shrink mode, heightForWidth() and painting both use
 * elidedLines() with the same font and line limit, so the height asked for matches what is drawn.
 * In shrink mode the text stays on one line and its font is made smaller instead. Setters that
 * change the measure call for a new layout; those for colour and alignment only repaint.
 */
#include "shared/presentation/common/elided_label.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

// Gives no lines for an empty text, or for a width or line limit of 0 or less.
QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList out;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return out;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (out.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, elided.
            const QString rest = text.mid(line.textStart()).simplified();
            out.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : Themed(parent), text_(text), maxLines_(qMax(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setTextStyle(std::optional<ui::TextTheme::Style> style)
{
    style_ = style;
    applyTheme(ui::Theme::read(this));
}

void ElidedLabel::setTextFont(std::optional<QFont> font)
{
    font_ = std::move(font);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void ElidedLabel::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

QColor ElidedLabel::color() const
{
    return color_.value_or(ui::roleColor(ui::Theme::read(this).scheme().onSurface));
}

void ElidedLabel::setShrinkToFit(bool on)
{
    shrink_ = on;
    QSizePolicy policy = sizePolicy();
    // A single line has the same height at each width, so height-for-width is off in shrink mode.
    policy.setHeightForWidth(!on);
    setSizePolicy(policy);
    updateGeometry();
}

void ElidedLabel::setLineHeight(std::optional<double> factor)
{
    lineHeight_ = factor;
    updateGeometry();
    update();
}

int ElidedLabel::linePitch() const
{
    const QFont f = drawnFont();
    if (!lineHeight_)
        return QFontMetrics(f).height();
    // QFontInfo reports pixels even for a font set in points, where QFont::pixelSize() is -1. A 14
    // pixel font with a factor of 1.35 gives 18.9, rounded to 19.
    return qMax(1, qRound(QFontInfo(f).pixelSize() * *lineHeight_));
}

// A font given by setTextFont() wins over the widget's own, which is where a text style ends up.
QFont ElidedLabel::drawnFont() const { return font_.value_or(font()); }

void ElidedLabel::applyTheme(const ui::ThemeData &theme)
{
    if (style_)
        setFont(theme.font(*style_));
    updateGeometry();
    update();
}

QStringList ElidedLabel::lines() const
{
    if (shrink_)
        return text_.isEmpty() ? QStringList() : QStringList{text_};
    return elidedLines(text_, drawnFont(), width(), maxLines_);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(drawnFont());
    const int w = metrics.horizontalAdvance(text_) + 1;
    return {w, shrink_ ? metrics.height() : linePitch()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(drawnFont());
    return {shrink_ ? 0 : metrics.horizontalAdvance(QStringLiteral("…")) + 1, metrics.height()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(drawnFont());
    // An empty text still takes the height of one line.
    const qsizetype count = qMax<qsizetype>(1, elidedLines(text_, drawnFont(), width, maxLines_).size());
    return shrink_ ? int(count) * metrics.height() : int(count) * linePitch();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(color());
    QFont f = drawnFont();
    if (shrink_ && !text_.isEmpty()) {
        // Scale the font down until the one line fits.
        const int natural = QFontMetrics(f).horizontalAdvance(text_);
        if (natural > width() && width() > 0) {
            // A text of 200 pixels in a width of 150 gives 0.75, so a 16 pixel font becomes 12.
            // Pixel sizes are cut to whole numbers and stay at least 1.
            const double factor = double(width()) / natural;
            if (f.pixelSize() > 0)
                f.setPixelSize(qMax(1, int(f.pixelSize() * factor)));
            else
                f.setPointSizeF(qMax(1.0, f.pointSizeF() * factor));
        }
    }
    p.setFont(f);
    const QFontMetrics metrics(f);
    const QStringList drawn = shrink_ ? lines() : elidedLines(text_, f, width(), maxLines_);
    const int pitch = shrink_ ? metrics.height() : linePitch();
    const int total = int(drawn.size()) * pitch;
    int y = 0;
    // Two lines of 19 in a height of 60 start at 11 when centred and at 22 at the bottom; without
    // either flag they start at the top.
    if (alignment_ & Qt::AlignVCenter)
        y = (height() - total) / 2;
    else if (alignment_ & Qt::AlignBottom)
        y = height() - total;
    for (const QString &line : drawn) {
        // The vertical placement is already in y, so only the horizontal flags are passed on.
        // Centring within the pitch spreads extra line height above and below the text.
        p.drawText(QRect(0, y, width(), pitch), int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += pitch;
    }
}

QFont styledFont(const ui::ThemeData &theme, ui::TextTheme::Style style, double size, std::optional<QFont::Weight> weight)
{
    QFont f = theme.font(style);
    // The theme's text scale applies to the given size: 14 at a scale of 1.5 gives 21 pixels.
    f.setPixelSize(qMax(1, qRound(size * theme.textScale)));
    if (weight)
        f.setWeight(*weight);
    return f;
}
