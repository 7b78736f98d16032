/*
 * Draws a card's element list with a QPainter. Items are painted in list order, so a later one
 * covers an earlier one, and child and region items draw nothing. Text is clipped to its rect,
 * shrunk or broken into lines, and then placed line by line from computed baselines; glyph runs
 * are centred on their rect.
 */
#include "shared/presentation/calendar/cards/day_card_paint.h"

#include "shared/app/text_line.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/pixel_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

// The first item with the key wins. The pointer goes into the items vector, so adding an item
// afterwards can leave it dangling.
const DayCardItem *DayCardModel::item(const QString &key) const
{
    for (const DayCardItem &i : items)
        if (i.key == key)
            return &i;
    return nullptr;
}

// Three glyphs of 14 with spacing 4 take 3 * 14 + 2 * 4 = 50; the zero case keeps an empty run
// from getting a negative length.
double dayCardGlyphRunLength(int count, double size, double spacing)
{
    return count <= 0 ? 0 : count * size + (count - 1) * spacing;
}

namespace {

void paintText(QPainter &painter, const DayCardItem &item)
{
    if (item.text.isEmpty() || item.rect.width() <= 0 || item.rect.height() <= 0)
        return;
    painter.save();
    painter.setClipRect(item.rect);
    painter.setPen(item.color);
    QFont font = item.font;
    // A font set in points reports a pixel size of -1, so its point size is used instead.
    const double pixel = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    const double line = std::max(1.0, item.lineHeight * pixel);
    const int width = int(std::floor(item.rect.width()));
    if (item.scaleDown && item.maxLines == 1) {
        const double natural = ui::textAdvance(item.text, font);
        // A text 200 wide in a rect of 150 at 12 pixels becomes 12 * 150 / 200 = 9 pixels. Line
        // height was taken from the size before shrinking, so the baseline stays centred in the
        // same line box.
        if (natural > item.rect.width() && natural > 0 && font.pixelSize() > 0)
            font = pixelFont(font, std::floor(font.pixelSize() * item.rect.width() / natural));
    }
    // A clipped single line is never wrapped or elided: the clip cuts it.
    const bool clipOnly = !item.ellipsis && item.maxLines <= 1;
    const QStringList lines = elidedLines(item.text, font, clipOnly ? (1 << 20) : width, std::max(1, item.maxLines));
    // Counts the lines actually made, not maxLines, so a short text is still centred or
    // bottom-aligned as a block.
    const double total = line * lines.size();
    double top = item.rect.top();
    if (item.alignment & Qt::AlignVCenter)
        top += (item.rect.height() - total) / 2;
    else if (item.alignment & Qt::AlignBottom)
        top += item.rect.height() - total;
    const QFontMetricsF metrics(font);
    for (const QString &text : lines) {
        // Splits the difference between line height and font height evenly above and below the
        // glyphs.
        const double baseline = top + (line - metrics.height()) / 2 + metrics.ascent();
        double advance = ui::textAdvance(text, font);
        // A day-period marker inside the text is drawn at its smaller size.
        const qsizetype at = item.smallPart.isEmpty() ? -1 : text.indexOf(item.smallPart, 0, Qt::CaseInsensitive);
        // The line is measured in its three pieces, since the smaller part would otherwise push
        // right-aligned and centred text out of place.
        if (at >= 0) {
            advance = ui::textAdvance(text.left(at), font)
                      + ui::textAdvance(text.mid(at, item.smallPart.size()), item.smallFont)
                      + ui::textAdvance(text.mid(at + item.smallPart.size()), font);
        }
        double x = item.rect.left();
        if (item.alignment & Qt::AlignRight)
            x = item.rect.right() - advance;
        else if (item.alignment & Qt::AlignHCenter)
            x = item.rect.center().x() - advance / 2;
        if (at < 0) {
            painter.setFont(font);
            ui::drawTextAt(painter, QPointF(x, baseline), text);
        } else {
            const QString parts[] = {text.left(at), text.mid(at, item.smallPart.size()),
                                     text.mid(at + item.smallPart.size())};
            for (int i = 0; i < 3; ++i) {
                const QFont &f = i == 1 ? item.smallFont : font;
                painter.setFont(f);
                ui::drawTextAt(painter, QPointF(x, baseline), parts[i]);
                x += ui::textAdvance(parts[i], f);
            }
        }
        top += line;
    }
    painter.restore();
}

void paintGlyphs(QPainter &painter, const DayCardItem &item)
{
    const int n = int(item.glyphs.size());
    if (n == 0)
        return;
    const double run = dayCardGlyphRunLength(n, item.glyphSize, item.spacing);
    // A run longer than its rect sticks out equally at both ends, as nothing clips it here.
    QPointF at = item.vertical
                     ? QPointF(item.rect.center().x() - item.glyphSize / 2, item.rect.center().y() - run / 2)
                     : QPointF(item.rect.center().x() - run / 2, item.rect.center().y() - item.glyphSize / 2);
    for (const Glyph glyph : item.glyphs) {
        paintGlyph(painter, glyph, QRectF(at, QSizeF(item.glyphSize, item.glyphSize)), item.color);
        if (item.vertical)
            at.ry() += item.glyphSize + item.spacing;
        else
            at.rx() += item.glyphSize + item.spacing;
    }
}

} // namespace

void paintDayCardModel(QPainter &painter, const DayCardModel &model)
{
    for (const DayCardItem &item : model.items) {
        switch (item.kind) {
        case DayCardItem::Kind::text: paintText(painter, item); break;
        case DayCardItem::Kind::box:
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(item.color);
            if (item.radius > 0)
                painter.drawRoundedRect(item.rect, item.radius, item.radius);
            else
                painter.drawRect(item.rect);
            painter.restore();
            break;
        case DayCardItem::Kind::glyphs: paintGlyphs(painter, item); break;
        case DayCardItem::Kind::child:
        case DayCardItem::Kind::region: break;
        }
    }
}
