#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

class QFont;
class QPainter;

namespace ui {

// Draws one line of text exactly as `painter.drawText(rect, flags, text)` does
// (the painter's font, pen and state; the same pixels), from a layout kept per
// text and font: painting the same text again shapes nothing. QPainter::drawText
// lays its text out at every call, and Qt's font engine reads a colour glyph's
// metrics (an emoji's PNG) anew at every layout, so titles drawn at each frame
// cost their shaping every frame.
//
// Kept: single lines (no line breaks or tabs) with flags among the horizontal
// and vertical alignments, Qt::TextSingleLine and Qt::TextDontClip, laid out
// left to right (by the painter, or by the text under Qt::LayoutDirectionAuto),
// in fonts without underline, overline or strike-out.
// Anything else is handed to drawText as it is. The layouts live in one
// least-recently-used cache of the UI thread.
void drawTextLine(QPainter &painter, const QRectF &rect, int flags, const QString &text);

// Draws one line of text with its baseline starting at `baseline`, exactly as
// `painter.drawText(baseline, text)` does, from the same kept layouts (same
// texts kept, under shifts by whole 1/64 pixel steps; anything else goes to
// drawText).
void drawTextAt(QPainter &painter, QPointF baseline, const QString &text);

// QFontMetricsF(font).horizontalAdvance(text), worked out once per text and font.
qreal textAdvance(const QString &text, const QFont &font);

// Layouts kept, and the cache's size (tests).
int keptTextLines();
constexpr int keptTextLinesLimit = 4096;

} // namespace ui
