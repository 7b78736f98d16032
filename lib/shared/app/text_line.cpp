#include "shared/app/text_line.h"

#include <QCache>
#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

namespace ui {

namespace {

constexpr int kKeptFlags = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask | Qt::TextSingleLine | Qt::TextDontClip;

// One line laid out as QPainter::drawText lays a line out.
struct KeptLine {
    QTextLayout layout;
    qreal width = 0;
    qreal height = 0;
    qreal advance = 0;

    KeptLine(const QString &text, const QFont &font, Qt::LayoutDirection direction) : layout(text, font)
    {
        QTextOption option;
        option.setTextDirection(direction);
        option.setAlignment(Qt::AlignLeft);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        // The line's unrounded height (QTextLine::height() rounds it up).
        height = line.ascent() + line.descent();
        width = line.naturalTextWidth();
        advance = line.horizontalAdvance();
        layout.endLayout();
    }
};

QCache<QString, KeptLine> &keptLines()
{
    static QCache<QString, KeptLine> cache(keptTextLinesLimit);
    return cache;
}

bool keepable(const QPainter &painter, int flags, const QString &text)
{
    if ((flags & ~kKeptFlags) || (flags & Qt::AlignJustify))
        return false;
    // Left to right, or decided by the text and left to right by it.
    const Qt::LayoutDirection direction = painter.layoutDirection();
    if (direction == Qt::RightToLeft || (direction == Qt::LayoutDirectionAuto && text.isRightToLeft()))
        return false;
    const QFont &font = painter.font();
    if (font.underline() || font.overline() || font.strikeOut())
        return false;
    for (const QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar(ushort(0x9c)) ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

} // namespace

int keptTextLines() { return int(keptLines().size()); }

void drawTextLine(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen || !painter.isActive())
        return;
    if (!keepable(painter, flags, text)) {
        painter.drawText(rect, flags, text);
        return;
    }
    const QFont &font = painter.font();
    const QPaintDevice *device = painter.device();
    QString key = font.toString();
    key += QChar(0x1F);
    key += font.families().join(QChar(0x1E));
    key += QChar(0x1F);
    key += QString::number(device ? device->logicalDpiY() : 0);
    key += QLatin1Char(painter.layoutDirection() == Qt::LeftToRight ? 'l' : 'a');
    key += QChar(0x1F);
    key += text;
    KeptLine *kept = keptLines().object(key);
    if (!kept) {
        kept = new KeptLine(text, font, painter.layoutDirection());
        keptLines().insert(key, kept);
    }
    qreal yoff = 0;
    qreal xoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = rect.height() - kept->height;
    else if (flags & Qt::AlignVCenter)
        yoff = (rect.height() - kept->height) / 2;
    if (flags & Qt::AlignRight)
        xoff = rect.width() - kept->width;
    else if (flags & Qt::AlignHCenter)
        xoff = (rect.width() - kept->width) / 2;
    const QRectF bounds(rect.x() + xoff, rect.y() + yoff, kept->width, kept->height);
    const bool clip = !(flags & Qt::TextDontClip) && !rect.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    // The line itself is placed by its advance, as drawText places each line.
    if (flags & Qt::AlignRight)
        xoff = rect.width() - kept->advance;
    else if (flags & Qt::AlignHCenter)
        xoff = (rect.width() - kept->advance) / 2;
    kept->layout.lineAt(0).draw(&painter, QPointF(rect.x() + xoff, rect.y() + yoff));
    if (clip)
        painter.restore();
}

} // namespace ui
