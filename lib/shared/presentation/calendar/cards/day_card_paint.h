#pragma once

#include "shared/presentation/common/kit/glyphs.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

// One drawn element of a painted event card: a text, a filled box (the colour
// bar, a wash, a line), a row or column of marker glyphs, or the place of a
// child widget (the completion tick, the thumbnail). Its key is the element's
// view key ("day-event-title-" and the event key, ...), so tests and the
// accessibility tree find the element the model laid out.
struct DayCardItem {
    // A region is an area of the card with a name and nothing drawn.
    enum class Kind { text, box, glyphs, child, region };

    QString key;
    Kind kind = Kind::text;
    QRectF rect;
    QColor color;
    // Text.
    QString text;
    QFont font;
    int maxLines = 1;
    // Elide the last line; otherwise clip it.
    bool ellipsis = true;
    // Shrink a one-line text until it fits (never grows).
    bool scaleDown = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    double lineHeight = 1.2;
    // A smaller part of a text (a day-period marker) drawn at its own font.
    QString smallPart;
    QFont smallFont;
    // Box.
    double radius = 0;
    // Glyphs.
    std::vector<Glyph> glyphs;
    double glyphSize = 14;
    double spacing = 4;
    bool vertical = false;
};

// The elements of one card, painted in order.
struct DayCardModel {
    std::vector<DayCardItem> items;

    const DayCardItem *item(const QString &key) const;
    bool has(const QString &key) const { return item(key) != nullptr; }
    DayCardItem &add(DayCardItem item)
    {
        items.push_back(std::move(item));
        return items.back();
    }
};

// The glyph run's own size: `count` glyphs of `size` with `spacing` between.
double dayCardGlyphRunLength(int count, double size, double spacing);

// Paints every element but the children.
void paintDayCardModel(QPainter &painter, const DayCardModel &model);
