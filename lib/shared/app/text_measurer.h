#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace ui {

// One line of text as a layout sees it, in logical pixels.
struct TextMetrics {
    double width = 0;
    double height = 0;
    // From the top of the line box down to the alphabetic baseline.
    double ascent = 0;

    bool operator==(const TextMetrics &) const = default;
};

// How layouts size text: the fonts at the text scale (the theme's, which the
// root view takes from the media settings), made bold when the platform asks
// for bold text. Layout models take one, so tests hand them fixed metrics
// (a subclass overriding `measure`) in place of the fonts of the machine.
class TextMeasurer {
public:
    explicit TextMeasurer(double textScale = 1.0, bool boldText = false) : textScale_(textScale), boldText_(boldText)
    {
    }
    virtual ~TextMeasurer() = default;
    TextMeasurer(const TextMeasurer &) = default;
    TextMeasurer &operator=(const TextMeasurer &) = default;

    // The theme's text scale and the bold-text flag of the accessibility
    // features at the widget; the nearest view rebuilds when either changes.
    static TextMeasurer of(QWidget *from);

    double textScale() const { return textScale_; }
    bool boldText() const { return boldText_; }

    // The font text of `unscaled` is drawn in: its size times the text scale,
    // weight 700 (at least) with bold text.
    QFont resolve(const QFont &unscaled) const;
    // One line of `text` in `font` (a resolved font).
    virtual TextMetrics measure(const QString &text, const QFont &font) const;

private:
    double textScale_;
    bool boldText_;
};

} // namespace ui
