#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>

class QPainter;

// The small outline pictures of controls, drawn as strokes in the given colour
// so they follow the theme and any scale (no image files).
enum class LineGlyph { search, clear, restore, check, chevronRight, clock, calendar, unfoldMore, back };

// Draws the glyph centred in `box` (its size is the glyph's size).
void paintLineGlyph(QPainter &painter, const QRectF &box, LineGlyph glyph, const QColor &color);

// A round button holding only a glyph (with a tooltip for its name): the
// on-surface-variant colour, a hover tint, 38 % while disabled.
class GlyphButton : public ui::Themed<QAbstractButton> {
public:
    GlyphButton(LineGlyph glyph, int glyphSize, QWidget *parent = nullptr);

    LineGlyph glyph() const { return glyph_; }
    void setGlyph(LineGlyph glyph);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    LineGlyph glyph_;
    int glyphSize_;
    bool hovered_ = false;
};

// A glyph on its own, in a colour its owner sets (default: on-surface variant).
class GlyphMark : public ui::Themed<QWidget> {
public:
    GlyphMark(LineGlyph glyph, int size, QWidget *parent = nullptr);
    void setColor(std::optional<QColor> color);

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    LineGlyph glyph_;
    std::optional<QColor> color_;
};
