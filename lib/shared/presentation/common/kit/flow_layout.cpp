/*
 * Arranges layout items in wrapping rows and reports the height that takes at a given width. Both
 * jobs run through place: setGeometry calls it with apply on to move the items, heightForWidth
 * with apply off to measure, so the two can't disagree on where rows break. The layout owns the
 * items it holds until takeAt hands one back.
 */
#include "shared/presentation/common/kit/flow_layout.h"

#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, int spacing, int runSpacing)
    : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// takeAt gives null on an empty list, which ends the loop.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { items_.append(item); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // Takes the largest item rather than the sum, since rows can wrap down to one item each.
    for (const QLayoutItem *item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    // Items are gathered a row at a time, then placed once the row is known.
    QList<std::pair<QLayoutItem *, QSize>> row;
    int rowWidth = 0;
    int rowHeight = 0;
    const auto flush = [&] {
        if (row.isEmpty())
            return;
        if (apply) {
            // QRect::right() is x + width - 1, hence the + 1.
            int x = trailing_ ? area.right() + 1 - rowWidth : area.x();
            for (const auto &[item, hint] : row) {
                const int top = centreRuns_ ? y + (rowHeight - hint.height()) / 2 : y;
                item->setGeometry(QRect(QPoint(x, top), hint));
                x += hint.width() + spacing_;
            }
        }
        y += rowHeight + runSpacing_;
        row.clear();
        rowWidth = 0;
        rowHeight = 0;
    };
    bool any = false;
    for (QLayoutItem *item : items_) {
        if (item->isEmpty())
            continue;
        any = true;
        QSize hint = item->sizeHint();
        // An item wider than the line takes the line (and the height it then needs).
        if (hint.width() > area.width()) {
            hint.setWidth(std::max(area.width(), item->minimumSize().width()));
            if (item->hasHeightForWidth())
                hint.setHeight(std::max(hint.height(), item->heightForWidth(hint.width())));
        }
        // At width 100 with spacing 8, three 40-wide items give 88, then 136, so the third wraps.
        if (!row.isEmpty() && rowWidth + spacing_ + hint.width() > area.width())
            flush();
        rowWidth += (row.isEmpty() ? 0 : spacing_) + hint.width();
        rowHeight = qMax(rowHeight, hint.height());
        row.append({item, hint});
    }
    flush();
    // Every flushed row added a gap below itself; the last one has nothing under it.
    if (any)
        y -= runSpacing_;
    return y - rect.y() + contentsMargins().bottom();
}
