#pragma once

#include "shared/app/theme.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <optional>

// The lines a text wraps into at a width, at most `maxLines`, the last one
// ending in an ellipsis when the text goes on. Lines break between words where
// they can (anywhere in a word too long for a line).
QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines);

class QPainter;

// A text as an ElidedLabel draws it, for views that paint many of them
// rather than making a label each.
struct ElidedText {
    QString text;
    QFont font;
    QColor color;
    int maxLines = 1;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // One line that shrinks to fit instead of eliding.
    bool shrinkToFit = false;
    // Lines this many times the font's size apart; none: the font's own spacing.
    std::optional<double> lineHeight;
};
// Draws `text` into `box` exactly as an ElidedLabel with that geometry would.
void paintElidedText(QPainter &painter, const QRect &box, const ElidedText &text);

// A label for any text from outside the code, drawn as plain text in at most
// `maxLines` lines with an ellipsis (QLabel wraps but never elides). With a
// text style it draws in that style of the theme; its colour is a scheme role's
// unless one is set.
class ElidedLabel : public ui::Themed<QWidget> {
public:
    explicit ElidedLabel(const QString &text = {}, int maxLines = 1, QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    void setText(const QString &text);
    int maxLines() const { return maxLines_; }
    void setTextStyle(std::optional<ui::TextTheme::Style> style);
    // A font of its own (over the style's).
    void setTextFont(std::optional<QFont> font);
    void setAlignment(Qt::Alignment alignment);
    // The colour: the on-surface role unless set.
    void setColor(std::optional<QColor> color);
    QColor color() const;
    // One line that shrinks to fit instead of eliding (times, dates).
    void setShrinkToFit(bool on);
    // Lines this many times the font's size apart; none: the font's own spacing.
    void setLineHeight(std::optional<double> factor);
    // The distance from one line's top to the next one's.
    int linePitch() const;

    // The lines drawn at the current width.
    QStringList lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !shrink_; }
    int heightForWidth(int width) const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

public:
    // The font the text is drawn in.
    QFont drawnFont() const;

private:

    QString text_;
    int maxLines_;
    std::optional<ui::TextTheme::Style> style_;
    std::optional<QFont> font_;
    std::optional<QColor> color_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool shrink_ = false;
    std::optional<double> lineHeight_;
};

// A named style's font (family, fallbacks, letter spacing) at another size, at
// the theme's text scale: for the few texts whose size the layout fixes.
QFont styledFont(const ui::ThemeData &theme, ui::TextTheme::Style style, double size,
                 std::optional<QFont::Weight> weight = std::nullopt);
