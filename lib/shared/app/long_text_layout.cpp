/*
 * Lays a long text out in pieces and then draws or hit-tests only the pieces concerned. `layOutTo`
 * and `layOutFor` differ in when they stop; both call `layOutPiece`, which continues from
 * `laidTo_` and `laidHeight_` and moves both on. Line positions are kept in the coordinates of the
 * whole text, while character positions count from the piece's start, so `draw` and `positionAt`
 * convert only the latter.
 */
#include "shared/app/long_text_layout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace ui {

// Pieces join without gaps: each starts at the character and the height where the one before
// ended. The layout may hold one line more than `lines`, which is neither drawn nor hit.
struct LongTextLayout::Piece {
    int start = 0;
    // The end of the lines kept, and their count.
    int end = 0;
    int lines = 0;
    qreal top = 0;
    qreal bottom = 0;
    QTextLayout layout;
};

namespace {

// A stretch of the text as QPainter::drawText wraps it: "\n" breaks the line,
// "\r" stands for a space.
QString asLines(QStringView part)
{
    QString out = part.toString();
    // One character replaces one, so positions in the layout still match the text. QTextLayout
    // breaks at a line separator, not at "\n".
    for (QChar &c : out) {
        if (c == u'\r')
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }
    return out;
}

} // namespace

LongTextLayout::LongTextLayout(const QString &text, const QFont &font, qreal width, Qt::LayoutDirection direction)
    : text_(text), font_(font), width_(std::max<qreal>(width, 0)), leading_(QFontMetricsF(font).leading())
{
    option_.setTextDirection(direction);
    option_.setAlignment(Qt::AlignLeft);
    option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

LongTextLayout::~LongTextLayout() = default;

void LongTextLayout::layOutPiece()
{
    if (complete())
        return;
    qsizetype end = std::min<qsizetype>(text_.size(), laidTo_ + pieceLength);
    // Keeps a surrogate pair together by leaving its first half to the next piece.
    if (end < text_.size() && text_[end - 1].isHighSurrogate())
        --end;
    const bool last = end >= text_.size();
    auto piece = std::make_unique<Piece>();
    piece->start = laidTo_;
    piece->top = laidHeight_;
    QTextLayout &layout = piece->layout;
    layout.setText(asLines(QStringView(text_).mid(laidTo_, end - laidTo_)));
    layout.setFont(font_);
    layout.setTextOption(option_);
    layout.setCacheEnabled(true);

    // As drawText places them: the leading above each line, each line on a
    // whole pixel, the line's unrounded height below it.
    qreal height = laidHeight_;
    qreal before = laidHeight_;
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width_);
        before = height;
        height = std::ceil(height + leading_);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        ++count;
    }
    layout.endLayout();

    // Giving up the only line would leave `laidTo_` where it was, and the loops that call this
    // would not end.
    if (last || count == 1) {
        // A single line longer than a piece is kept as the piece cut it.
        piece->lines = count;
        piece->end = int(end);
        piece->bottom = height;
    } else {
        // The last line, cut where the piece ends, starts the next piece.
        piece->lines = count - 1;
        // `textStart` counts within the piece: a piece from 1460 whose last line starts at 1470
        // ends at 2930, where the next begins. `before` is the bottom of the line above the cut
        // one.
        piece->end = piece->start + layout.lineAt(count - 1).textStart();
        piece->bottom = before;
    }
    for (int i = 0; i < piece->lines; ++i)
        laidWidth_ = std::max(laidWidth_, layout.lineAt(i).naturalTextWidth());
    laidTo_ = piece->end;
    laidHeight_ = piece->bottom;
    // Set once, from the first piece: 300 pixels for 1500 characters give 0.2, so 4500 characters
    // left add 900 to `height`.
    if (pieces_.empty() && laidTo_ > 0)
        density_ = laidHeight_ / laidTo_;
    pieces_.push_back(std::move(piece));
}

bool LongTextLayout::layOutTo(qreal bottom, int atMost)
{
    for (int laid = 0; !complete() && laidHeight_ < bottom && laid < atMost; ++laid)
        layOutPiece();
    return complete() || laidHeight_ >= bottom;
}

bool LongTextLayout::layOutFor(qint64 ms, int atMost)
{
    QElapsedTimer spent;
    spent.start();
    int laid = 0;
    // The clock is read only between pieces, so a call can run over `ms` by the time one piece
    // takes.
    do
        layOutPiece();
    while (!complete() && ++laid < atMost && spent.elapsed() < ms);
    return !complete();
}

qreal LongTextLayout::height() const
{
    if (complete())
        return laidHeight_;
    return laidHeight_ + (text_.size() - laidTo_) * density_;
}

void LongTextLayout::draw(QPainter &painter, QPointF origin, const QRectF &clip, int selectionStart, int selectionEnd,
                          const QPalette &palette) const
{
    // Bottoms grow from piece to piece, so a binary search finds the first one that ends below the
    // clip's top.
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), clip.top(),
                                  [](qreal y, const std::unique_ptr<Piece> &p) { return y < p->bottom; });
    for (; piece != pieces_.end() && (*piece)->top < clip.bottom(); ++piece) {
        const Piece &p = **piece;
        QList<QTextLayout::FormatRange> selections;
        // The selection is cut to the piece and then counted from its start: 1400 to 1500 in a
        // piece from 1460 becomes start 0, length 40.
        const int from = std::max(selectionStart, p.start);
        const int to = std::min(selectionEnd, p.end);
        if (from < to) {
            QTextLayout::FormatRange range;
            range.start = from - p.start;
            range.length = to - from;
            range.format.setBackground(palette.brush(QPalette::Highlight));
            range.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections << range;
        }
        // Above the piece's bottom only: the line cut there is the next piece's.
        const qreal top = std::max(clip.top(), p.top);
        const qreal bottom = std::min(clip.bottom(), p.bottom - 1.0 / 128);
        // QTextLayout takes an empty rectangle for no clip and would draw the cut line too.
        if (bottom <= top)
            continue;
        p.layout.draw(&painter, origin, selections, QRectF(clip.left(), top, clip.width(), bottom - top));
    }
}

int LongTextLayout::positionAt(QPointF point) const
{
    if (pieces_.empty())
        return 0;
    auto found = std::upper_bound(pieces_.begin(), pieces_.end(), point.y(),
                                  [](qreal y, const std::unique_ptr<Piece> &p) { return y < p->bottom; });
    // Below all lines laid out, the answer is the end of the text they cover.
    if (found == pieces_.end())
        return laidTo_;
    const Piece &p = **found;
    for (int i = 0; i < p.lines; ++i) {
        const QTextLine line = p.layout.lineAt(i);
        // The last kept line takes whatever the lines above it did not, so the cut line is never
        // hit.
        if (i + 1 == p.lines || point.y() < line.y() + line.height())
            return p.start + line.xToCursor(point.x());
    }
    return p.start;
}

} // namespace ui
