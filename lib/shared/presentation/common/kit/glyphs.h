#pragma once

#include "shared/app/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

// The few line icons the common furniture draws, as vector paths on a 24-unit
// grid, so they stay sharp at any size and take any colour.
enum class Glyph {
    chevronLeft, chevronRight, arrowBack, check, checkCircle, edit, calendar, dropDown, dropUp, info,
    minus, plus, bell, people, lock,
    clock, brush, share, list, touch, arrowLeft, arrowRight, arrowUp, arrowDown,
    search, clear, restore, unfoldMore, lightbulb,
    settings, minusCircle, plusCircle, dragHandle,
    sync, circle, checkCircleOutline, squareFilled, squareCheck, trash,
    copy, camera, photoLibrary, soundWave, mic,
    repeat, globe, place, notes, calendarMonth, dot,
    history, map, pushPin, sliders,
    // A window caption's maximise (one square) and restore (two overlapping squares).
    windowMaximize, windowRestore,
    // Two chevrons: a step of a larger unit (a year, beside a month's single chevron).
    chevronDoubleLeft, chevronDoubleRight,
    // A painter's palette, two sparkles, a bar chart, and a cross cut out of a disc.
    palette, sparkles, barChart, closeCircle,
    // A window with a sidebar along its leading edge.
    sidebar,
    // An eye, open and crossed out; a star, outlined and filled; a person with a
    // plus; a cloud with an arrow going up into it.
    eye, eyeOff, star, starFilled, personAdd, cloudUpload,
    // A robot's head with an antenna (the assistant); a map pin with a plus.
    robot, addLocation,
    // A sun and a crescent moon (the light and the dark look); three dots in a
    // row (more); a circular arrow turning back into its gap (back to today).
    lightMode, darkMode, moreHorizontal, returnArrow,
    // A door frame with an arrow going out of it (leaving a share).
    logout,
    // The push pin with its head filled in (pinned).
    pushPinFilled
};

// Draws the glyph in `color`, its grid scaled to the box's smaller side and centred.
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color);

// The glyph as an icon, drawn in black at any size: a shape that menus tint.
QIcon glyphIcon(Glyph glyph);

// Draws an icon as a mask in one colour: the icon's own colours are dropped
// and its coverage is filled with `color`, as icons in menus and buttons are.
void paintTintedIcon(QPainter &painter, const QIcon &icon, const QRectF &box, const QColor &color);

// A glyph of a fixed size. Without a colour of its own it takes the theme's
// colour of `role` when given one, else its text colour (the palette's
// foreground), so inside a button it takes the button's label colour.
class GlyphView : public ui::Themed<QWidget> {
public:
    using Role = quint32 ColorScheme::*;
    GlyphView(Glyph glyph, int size, QWidget *parent = nullptr);
    GlyphView(Glyph glyph, int size, Role role, QWidget *parent = nullptr);

    Glyph glyph() const { return glyph_; }
    void setGlyph(Glyph glyph);
    const std::optional<QColor> &color() const { return color_; }
    void setColor(std::optional<QColor> color);
    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
    int size_;
    Role role_ = nullptr;
    std::optional<QColor> color_;
};

// A round button showing a glyph in the on-surface-variant colour (the theme's
// icon size unless given one, 16 wider), with a tooltip for what it does.
class IconButton : public ui::Themed<QAbstractButton> {
public:
    IconButton(Glyph glyph, const QString &tooltip, QWidget *parent = nullptr);
    IconButton(Glyph glyph, const QString &tooltip, int glyphSize, QWidget *parent = nullptr);

    Glyph glyph() const { return glyph_; }
    void setGlyph(Glyph glyph);
    void setGlyphSize(int size);
    // The theme role the glyph is drawn in while enabled (on-surface-variant by default).
    void setColorRole(GlyphView::Role role);
    // A colour of its own while enabled, over the role (a mark in a fixed colour).
    void setColor(std::optional<QColor> color);
    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double glyphSize() const;

    Glyph glyph_;
    std::optional<int> glyphSize_;
    GlyphView::Role role_ = &ColorScheme::onSurfaceVariant;
    std::optional<QColor> color_;
};
