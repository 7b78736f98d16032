// A long text laid out a piece at a time has the lines QPainter::drawText
// gives the whole text at once: the same pixels, the same height, whatever
// the steps it was laid out in; a word longer than the line breaks at the edge.

#include "shared/app/long_text_layout.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QFont longTextFont(const char *family)
{
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(14);
    return font;
}

// Words of varied length, with line breaks, empty lines and a "\r" among them.
QString longTextOfWords(const QString &word, int length)
{
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += word.left(1 + i % word.size());
        text += i % 97 == 0 ? QStringLiteral("\n")
            : i % 211 == 0  ? QStringLiteral("\n\n")
            : i % 53 == 0   ? QStringLiteral("\r")
                            : QStringLiteral(" ");
    }
    return text;
}

QImage longTextCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFFF4F1EC);
    return image;
}

TEST(LongTextLayout, DrawsAndMeasuresAsDrawTextDoesWhateverItsSteps)
{
    const struct {
        const char *name;
        const char *family;
        QString text;
    } texts[] = {
        {"latin", "DejaVu Sans", longTextOfWords(QStringLiteral("conflicting"), 9000)},
        {"cjk", "WenQuanYi Micro Hei", longTextOfWords(QStringLiteral("歯医者の予約、午後三時から。"), 6000)},
    };
    for (const auto &[name, family, text] : texts) {
        SCOPED_TRACE(name);
        const QFont font = longTextFont(family);
        for (const int width : {180, 520}) {
            SCOPED_TRACE(width);
            const QRect whole = QFontMetrics(font).boundingRect(QRect(0, 0, width, 2000), Qt::TextWordWrap, text);
            QImage expected = longTextCanvas(width, whole.height());
            {
                QPainter p(&expected);
                p.setFont(font);
                p.setPen(QColor(0x20, 0x30, 0x80));
                p.drawText(QRect(0, 0, width, whole.height()), Qt::TextWordWrap, text);
            }
            // Laid out at once, down to a line in the middle first, and one piece a step.
            for (const int steps : {0, 1, 2}) {
                SCOPED_TRACE(steps);
                ui::LongTextLayout layout(text, font, width);
                EXPECT_FALSE(layout.complete());
                if (steps == 0)
                    layout.layOutTo(1e9);
                if (steps == 1) {
                    layout.layOutTo(whole.height() / 2.0);
                    EXPECT_GE(layout.laidHeight(), whole.height() / 2.0);
                    EXPECT_FALSE(layout.complete());
                }
                int pieces = 0;
                while (layout.layOutFor(0))
                    ++pieces;
                if (steps == 2)
                    EXPECT_GT(pieces, 1);
                ASSERT_TRUE(layout.complete());
                EXPECT_EQ(int(std::ceil(layout.height())), whole.height());
                EXPECT_LE(layout.laidWidth(), width);

                QImage drawn = longTextCanvas(width, whole.height());
                QPainter p(&drawn);
                p.setPen(QColor(0x20, 0x30, 0x80));
                // In bands, as repaints of a scrolled view come.
                for (int top = 0; top < whole.height(); top += 97) {
                    p.setClipRect(QRect(0, top, width, 97));
                    layout.draw(p, QPointF(0, 0), QRectF(0, top, width, 97));
                }
                p.end();
                EXPECT_EQ(drawn, expected);
            }
        }
    }
}

TEST(LongTextLayout, BreaksAWordLongerThanTheLineAndFindsPositionsInIt)
{
    const QFont font = longTextFont("DejaVu Sans");
    const QString text(20000, u'x');
    ui::LongTextLayout layout(text, font, 300);
    // Before the rest is laid out its height is the first piece's share of the text.
    layout.layOutTo(1);
    const qreal guess = layout.height();
    EXPECT_GT(guess, layout.laidHeight() * 10);
    while (layout.layOutFor(0)) {}
    EXPECT_LE(layout.laidWidth(), 300);
    const qreal advance = QFontMetricsF(font).horizontalAdvance(u'x');
    const int perLine = int(300 / advance);
    const qreal lineHeight = layout.height() / std::ceil(20000.0 / perLine);
    EXPECT_NEAR(layout.height(), guess, lineHeight * 2);

    // The positions of a line's start and of its middle, far down the text.
    const int line = 40;
    EXPECT_EQ(layout.positionAt(QPointF(0, (line + 0.5) * lineHeight)), line * perLine);
    EXPECT_EQ(layout.positionAt(QPointF(advance * 10, (line + 0.5) * lineHeight)), line * perLine + 10);
    EXPECT_EQ(layout.positionAt(QPointF(0, layout.height() + 50)), text.size());
}

} // namespace
