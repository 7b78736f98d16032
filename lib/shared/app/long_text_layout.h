#pragma once

#include <QFont>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextOption>
#include <limits>
#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace ui {

// A long plain text wrapped at one width, laid out a piece at a time: a text
// of many thousand characters costs its shaping in steps the caller spreads
// over turns, and drawing it touches only the lines in the clip. The lines are
// those QPainter::drawText(rect, Qt::TextWordWrap, text) gives (line breaks
// for "\n", the font's leading between lines, each line on a whole pixel), but
// a word longer than the width is broken where it reaches the edge.
//
// A piece is a stretch of the text from a line's start; its last line, cut
// where the stretch ends, is laid out again as the first of the next piece, so
// every line is the one a whole layout would give.
class LongTextLayout {
public:
    LongTextLayout(const QString &text, const QFont &font, qreal width,
                   Qt::LayoutDirection direction = Qt::LeftToRight);
    ~LongTextLayout();
    LongTextLayout(const LongTextLayout &) = delete;
    LongTextLayout &operator=(const LongTextLayout &) = delete;

    // Characters a piece lays out at most.
    static constexpr int pieceLength = 1500;

    const QString &text() const { return text_; }
    qreal width() const { return width_; }
    bool complete() const { return laidTo_ >= text_.size(); }

    // Lays out pieces until the lines reach down to `bottom` or the text ends,
    // `atMost` of them; answers whether the lines reach it.
    bool layOutTo(qreal bottom, int atMost = std::numeric_limits<int>::max());
    // Lays out pieces for about `ms` milliseconds, one at least and `atMost`
    // at most; answers whether any text is left.
    bool layOutFor(qint64 ms, int atMost = std::numeric_limits<int>::max());
    // The pieces laid out so far.
    int pieceCount() const { return int(pieces_.size()); }

    // The bottom of the lines laid out so far.
    qreal laidHeight() const { return laidHeight_; }
    // The whole text's height: exact once complete, before that the lines so
    // far and the rest at the first piece's characters per pixel.
    qreal height() const;
    // The widest line laid out so far.
    qreal laidWidth() const { return laidWidth_; }

    // Draws the lines laid out that cross `clip` (both in the layout's
    // coordinates, drawn at `origin`), in the painter's font and pen, with the
    // characters [selectionStart, selectionEnd) in the palette's highlight.
    void draw(QPainter &painter, QPointF origin, const QRectF &clip, int selectionStart = 0, int selectionEnd = 0,
              const QPalette &palette = {}) const;
    // The position in the text nearest to `point` (layout coordinates) among
    // the lines laid out.
    int positionAt(QPointF point) const;

private:
    struct Piece;
    void layOutPiece();

    QString text_;
    QFont font_;
    qreal width_;
    QTextOption option_;
    qreal leading_ = 0;
    std::vector<std::unique_ptr<Piece>> pieces_;
    int laidTo_ = 0;
    qreal laidHeight_ = 0;
    qreal laidWidth_ = 0;
    // Pixels per character of the first piece, for the height of the rest.
    qreal density_ = 0;
};

} // namespace ui
