#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The line glyphs of the calendar's menus and the directional guide, drawn on a
// 24-unit grid and scaled to whatever box they are given.
enum class CalendarGlyph { plus, clock, brush, share, list, touch, arrowLeft, arrowRight, arrowUp, arrowDown };

// Draws the glyph filling `box` (its 24-unit grid scaled to the box's smaller side, centred) in `color`.
void paintCalendarGlyph(QPainter &painter, CalendarGlyph glyph, const QRectF &box, const QColor &color);

// The glyph as an icon, drawn in black at any size: a shape that menus tint.
QIcon calendarGlyphIcon(CalendarGlyph glyph);

// Draws an icon as a mask in one colour: the icon's own colours are dropped
// and its coverage is filled with `color`, as icons in menus and buttons are.
void paintTintedIcon(QPainter &painter, const QIcon &icon, const QRectF &box, const QColor &color);
