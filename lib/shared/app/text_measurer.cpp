/*
 * Turns a widget's theme and accessibility settings into scaled fonts, and measures single lines
 * of text with them.
 */
#include "shared/app/text_measurer.h"

#include "shared/app/accessibility.h"
#include "shared/app/text_line.h"
#include "shared/app/theme.h"

#include <QFontMetricsF>

namespace ui {

TextMeasurer TextMeasurer::of(QWidget *from)
{
    return TextMeasurer(Theme::of(from).textScale, AccessibilityScope::of(from).boldText);
}

QFont TextMeasurer::resolve(const QFont &unscaled) const
{
    QFont font = unscaled;
    // A font carries a pixel or a point size and reads -1 for the other, so only the one set is
    // scaled: 13 pixels at 1.25 become 16.
    if (textScale_ != 1.0) {
        if (font.pixelSize() > 0)
            font.setPixelSize(qMax(1, qRound(font.pixelSize() * textScale_)));
        else if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * textScale_);
    }
    if (boldText_ && font.weight() < QFont::Bold)
        font.setWeight(QFont::Bold);
    return font;
}

TextMetrics TextMeasurer::measure(const QString &text, const QFont &font) const
{
    const QFontMetricsF metrics(font);
    return TextMetrics{textAdvance(text, font), metrics.height(), metrics.ascent()};
}

} // namespace ui
