#include "shared/app/text_line.h"

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <optional>
#include <utility>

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

QCache<QString, qreal> &keptAdvances()
{
    static QCache<QString, qreal> cache(keptTextLinesLimit);
    return cache;
}

QString fontKey(const QFont &font)
{
    // A painted view draws many texts in a few fonts: the last font's key is
    // kept, as writing a font out costs more than comparing two.
    thread_local std::optional<std::pair<QFont, QString>> last;
    if (last && last->first == font && last->first.resolveMask() == font.resolveMask())
        return last->second;
    QString key = font.toString();
    key += QChar(0x1F);
    key += font.families().join(QChar(0x1E));
    key += QChar(0x1F);
    last.emplace(font, key);
    return key;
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

// The painter's font and direction laid out for `text`, kept.
const KeptLine *keptLine(const QPainter &painter, const QString &text)
{
    const QFont &font = painter.font();
    const QPaintDevice *device = painter.device();
    QString key = fontKey(font);
    key += QString::number(device ? device->logicalDpiY() : 0);
    key += QLatin1Char(painter.layoutDirection() == Qt::LeftToRight ? 'l' : 'a');
    key += QChar(0x1F);
    key += text;
    KeptLine *kept = keptLines().object(key);
    if (!kept) {
        kept = new KeptLine(text, font, painter.layoutDirection());
        keptLines().insert(key, kept);
    }
    return kept;
}

} // namespace

qreal textAdvance(const QString &text, const QFont &font)
{
    const QString key = fontKey(font) + text;
    if (const qreal *kept = keptAdvances().object(key))
        return *kept;
    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    keptAdvances().insert(key, new qreal(advance));
    return advance;
}

void drawTextAt(QPainter &painter, QPointF baseline, const QString &text)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen || !painter.isActive())
        return;
    // Both cut positions down to 1/64 pixel steps: a line its top before it is
    // mapped to the device, drawText the baseline after. They agree where the
    // device is only shifted by whole steps and nothing lies left of or above
    // its origin (cutting goes towards zero).
    const QTransform &transform = painter.transform();
    const auto onStep = [](qreal v) { return v * 64 == std::floor(v * 64); };
    if (!keepable(painter, Qt::AlignLeft, text) || transform.type() > QTransform::TxTranslate ||
        !onStep(transform.dx()) || !onStep(transform.dy()) || baseline.x() < 0 || baseline.y() < 0 ||
        transform.dx() < 0 || transform.dy() < 0) {
        painter.drawText(baseline, text);
        return;
    }
    const KeptLine *kept = keptLine(painter, text);
    const QTextLine line = kept->layout.lineAt(0);
    // The line draws its glyphs at its top plus its ascent (a whole number of
    // steps): its top is placed so that they come to the baseline's step.
    const qreal ascent = line.ascent();
    const qreal top = std::trunc(baseline.y() * 64) / 64 - ascent;
    line.draw(&painter, QPointF(baseline.x(), top));
}

int keptTextLines() { return int(keptLines().size()); }

void drawTextLine(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen || !painter.isActive())
        return;
    if (!keepable(painter, flags, text)) {
        painter.drawText(rect, flags, text);
        return;
    }
    const KeptLine *kept = keptLine(painter, text);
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
