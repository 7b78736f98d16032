/*
 * Breaks text into a limited number of lines, elides the last, and paints the result, either for a
 * label widget or directly for views that draw many texts. Both routes meet in paintElidedText,
 * and the label's height comes from the same elidedLines that painting uses, so measured and drawn
 * lines agree. Broken lines are kept in a cache shared by all callers. Shrink-to-fit bypasses the
 * breaking when drawing and scales the font of a single line instead.
 */
#include "shared/presentation/common/kit/elided_label.h"

#include "shared/app/text_line.h"

#include <QCache>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace {

int pitchOf(const QFont &font, std::optional<double> lineHeight)
{
    if (!lineHeight)
        return QFontMetrics(font).height();
    // QFontInfo gives a pixel size even for a font set in points. A 16 pixel font with a factor of
    // 1.5 has a pitch of 24.
    return qMax(1, qRound(QFontInfo(font).pixelSize() * *lineHeight));
}

// The lines of texts broken before, by font, width, line count and text: rows
// painted again break nothing again.
QCache<QString, QStringList> &brokenLines()
{
    // Each entry is inserted at the default cost of 1, so this holds up to 2048 texts and then
    // drops the least recently used. QCache does no locking, so calls must not overlap from
    // several threads.
    static QCache<QString, QStringList> cache(2048);
    return cache;
}

QStringList breakLines(const QString &text, const QFont &font, int width, int maxLines);

} // namespace

QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // breakLines relies on maxLines being at least 1: its test against maxLines - 1 would never
    // match for 0, and the lines would go on without limit.
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return {};
    // The separators keep neighbouring fields apart: width 12 with 1 line and width 1 with 21
    // lines would otherwise both read 121. The text goes last, as it may hold any character.
    QString key = font.toString();
    key += QChar(0x1F);
    key += font.families().join(QChar(0x1E));
    key += QChar(0x1F);
    key += QString::number(width);
    key += QChar(0x1F);
    key += QString::number(maxLines);
    key += QChar(0x1F);
    key += text;
    // The cache owns this list and may delete it on a later insert, so callers get a copy, not the
    // pointer.
    if (const QStringList *kept = brokenLines().object(key))
        return *kept;
    QStringList out = breakLines(text, font, width, maxLines);
    brokenLines().insert(key, new QStringList(out));
    return out;
}

namespace {

QStringList breakLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList out;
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
        // The width decides where this line ends, so it must be set before textLength() is read or
        // the next line is created.
        line.setLineWidth(width);
        // With maxLines 2 the first line is appended at size 0; the second finds size 1 and takes
        // everything left. A rest that fits comes back without an ellipsis.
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

} // namespace

ElidedLabel::ElidedLabel(const QString &text, int maxLines, QWidget *parent)
    : Themed(parent), text_(text), maxLines_(qMax(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets layouts ask heightForWidth(), since the number of lines depends on the width.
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
    if (font == font_)
        return;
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
    if (color == color_)
        return;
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

int ElidedLabel::linePitch() const { return pitchOf(drawnFont(), lineHeight_); }

QFont ElidedLabel::drawnFont() const { return font_.value_or(font()); }

void ElidedLabel::applyTheme(const ui::ThemeData &theme)
{
    // Without a style the widget keeps the font it already has.
    if (style_)
        setFont(theme.font(*style_));
    updateGeometry();
    update();
}

QStringList ElidedLabel::lines() const
{
    if (shrink_)
        return text_.isEmpty() ? QStringList() : QStringList{text_};
    // A font set through setTextFont wins over the style's, as drawnFont() resolves it here and
    // for painting.
    return elidedLines(text_, drawnFont(), width(), maxLines_);
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(drawnFont());
    const int w = metrics.horizontalAdvance(text_) + 1;
    // The hint is the unwrapped text on one line; a narrower label gets its height from
    // heightForWidth().
    return {w, shrink_ ? metrics.height() : linePitch()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(drawnFont());
    // An eliding label can narrow to just the ellipsis, a shrinking one to nothing.
    return {shrink_ ? 0 : metrics.horizontalAdvance(QStringLiteral("…")) + 1, metrics.height()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(drawnFont());
    // Empty text breaks into no lines but still counts as one, so the label keeps its height.
    const qsizetype count = qMax<qsizetype>(1, elidedLines(text_, drawnFont(), width, maxLines_).size());
    return shrink_ ? int(count) * metrics.height() : int(count) * linePitch();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintElidedText(p, rect(),
                    ElidedText{text_, drawnFont(), color(), maxLines_, alignment_, shrink_, lineHeight_});
}

void paintElidedText(QPainter &p, const QRect &box, const ElidedText &text)
{
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.setPen(text.color);
    QFont f = text.font;
    if (text.shrinkToFit && !text.text.isEmpty()) {
        // Scale the font down until the one line fits.
        const int natural = QFontMetrics(f).horizontalAdvance(text.text);
        // Text 200 wide in a box of 150 gives a factor of 0.75, so 16 pixels become 12. Truncating
        // rounds towards the smaller size. A font set in points reports a pixel size of -1 and is
        // scaled by points instead.
        if (natural > box.width() && box.width() > 0) {
            const double factor = double(box.width()) / natural;
            if (f.pixelSize() > 0)
                f.setPixelSize(qMax(1, int(f.pixelSize() * factor)));
            else
                f.setPointSizeF(qMax(1.0, f.pointSizeF() * factor));
        }
    }
    p.setFont(f);
    const QFontMetrics metrics(f);
    const QStringList drawn = text.shrinkToFit ? (text.text.isEmpty() ? QStringList() : QStringList{text.text})
                                               : elidedLines(text.text, f, box.width(), text.maxLines);
    const int pitch = text.shrinkToFit ? metrics.height() : pitchOf(text.font, text.lineHeight);
    const int total = int(drawn.size()) * pitch;
    int y = box.top();
    // Two lines of pitch 20 in a box 60 high start 10 down. Lines taller than the box start above
    // it, and the clip cuts them at both ends.
    if (text.alignment & Qt::AlignVCenter)
        y += (box.height() - total) / 2;
    else if (text.alignment & Qt::AlignBottom)
        y += box.height() - total;
    for (const QString &line : drawn) {
        // The block is already placed vertically, so only the horizontal alignment is passed on
        // and each line is centred within its own pitch.
        ui::drawTextLine(p, QRect(box.left(), y, box.width(), pitch),
                         int(text.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        y += pitch;
    }
    p.restore();
}

QFont styledFont(const ui::ThemeData &theme, ui::TextTheme::Style style, double size, std::optional<QFont::Weight> weight)
{
    QFont f = theme.font(style);
    // A size of 15 at a text scale of 1.2 gives 18 pixels; the floor of 1 is there because
    // setPixelSize needs a positive size.
    f.setPixelSize(qMax(1, qRound(size * theme.textScale)));
    if (weight)
        f.setWeight(*weight);
    return f;
}
