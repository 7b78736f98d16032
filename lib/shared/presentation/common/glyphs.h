#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

// The few line icons the common furniture draws, as vector paths on a 24-unit
// grid, so they stay sharp at any size and take any colour.
enum class Glyph { chevronLeft, chevronRight, arrowBack, check, checkCircle, edit, calendar, dropDown, dropUp, info };

// Draws the glyph scaled into `box` in `color`.
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color);

// A glyph of a fixed size. Without a colour of its own it takes its text colour
// (the palette's foreground), so inside a button it takes the button's label colour.
class GlyphView : public QWidget {
public:
    GlyphView(Glyph glyph, int size, QWidget *parent = nullptr);

    Glyph glyph() const { return glyph_; }
    void setGlyph(Glyph glyph);
    const std::optional<QColor> &color() const { return color_; }
    void setColor(std::optional<QColor> color);
    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
    int size_;
    std::optional<QColor> color_;
};

// A round button showing a glyph in the on-surface-variant colour (the theme's
// icon size, 40 across), with a tooltip for what it does.
class IconButton : public ui::Themed<QAbstractButton> {
public:
    IconButton(Glyph glyph, const QString &tooltip, QWidget *parent = nullptr);

    Glyph glyph() const { return glyph_; }
    void setGlyph(Glyph glyph);
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
};
