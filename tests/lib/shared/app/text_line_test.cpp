// A kept text line draws the pixels QPainter::drawText draws: compared byte
// for byte over a table of texts (Latin, CJK, emoji, a line too long for its
// box), alignments, boxes at fractional positions and painter transforms.

#include "shared/app/text_line.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The background is opaque and the same each time, so translucent and antialiased edges blend
// alike and whole images can be compared with ==.
QImage canvas()
{
    QImage image(220, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFFF4F1EC);
    return image;
}

// `draw` run on a fresh canvas in the painter state the rows paint in.
QImage paintedWith(const QFont &font, const QTransform &transform, double opacity,
                   const std::function<void(QPainter &)> &draw)
{
    // Expected and drawn images both pass through here, so a difference between them comes from
    // the draw call and not from the painter's state.
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setTransform(transform);
    p.setOpacity(opacity);
    p.setPen(QColor(0x20, 0x30, 0x80));
    p.setFont(font);
    draw(p);
    return image;
}

// Sizes are in pixels, not points, so they do not depend on the screen's resolution. If a family
// is not installed, Qt puts another in its place, and the comparison still holds because both
// sides use the same font.
QFont pixelFont(const char *family, int size, bool bold = false)
{
    QFont f{QString::fromLatin1(family)};
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

TEST(TextLine, DrawsWhatDrawTextDraws)
{
    const QStringList texts{
        QStringLiteral("Team meeting"),
        QStringLiteral("第3四半期の予算見直しと来年度の採用計画についての打ち合わせ"),
        QStringLiteral("🎂 Mum's birthday 🎉🎁"),
        QStringLiteral("👨‍👩‍👧‍👦 Family day 🏖️☀️ and a title that runs far past the end of its box"),
        QStringLiteral("  spaced  "),
        QStringLiteral("+12"),
    };
    // Every text meets every font, which brings in font fallback as well: DejaVu Sans has no
    // glyphs for the Japanese title, so they come from another font.
    const QList<QFont> fonts{pixelFont("DejaVu Sans", 12), pixelFont("DejaVu Sans", 11, true),
                             pixelFont("WenQuanYi Micro Hei", 13)};
    const QList<int> flags{int(Qt::AlignLeft | Qt::AlignVCenter), int(Qt::AlignCenter),
                           int(Qt::AlignRight | Qt::AlignTop), int(Qt::AlignLeft | Qt::AlignBottom),
                           int(Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip),
                           int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine)};
    // The last box is 9 high, lower than text of 11 to 13 pixels, so overflowing lines are
    // compared both with Qt::TextDontClip and without it. The second box puts the text at
    // fractional positions.
    const QList<QRectF> boxes{QRectF(4, 6, 200, 18), QRectF(10.4, 7.3, 95.5, 15.2), QRectF(2, 2, 40, 9)};
    const QList<QTransform> transforms{QTransform(), QTransform::fromTranslate(3.25, 1.5),
                                       QTransform::fromScale(1.5, 1.5), QTransform().rotate(3)};
    int cases = 0;
    for (const QString &text : texts)
        for (const QFont &font : fonts)
            for (int f : flags)
                for (const QRectF &box : boxes)
                    for (const QTransform &transform : transforms) {
                        // Every third case is translucent. Three boxes by four transforms make 12
                        // cases, in which numbers 0, 3, 6 and 9 fall on transforms 0, 3, 2 and 1,
                        // so each transform is drawn at 0.6 once for every text, font and flag
                        // set.
                        const double opacity = cases % 3 == 0 ? 0.6 : 1.0;
                        const QImage expected =
                            paintedWith(font, transform, opacity, [&](QPainter &p) { p.drawText(box, f, text); });
                        // Twice: the first lays the line out, the second draws it from the cache.
                        for (int round = 0; round < 2; ++round) {
                            const QImage drawn = paintedWith(font, transform, opacity,
                                                             [&](QPainter &p) { ui::drawTextLine(p, box, f, text); });
                            ASSERT_EQ(drawn, expected) << text.toStdString() << " in " << font.family().toStdString()
                                                       << " flags " << f << " box " << box.x() << "," << box.y()
                                                       << " " << box.width() << "x" << box.height() << " transform "
                                                       << int(transform.type()) << " round " << round;
                        }
                        // Counted after both rounds, so the laid out and the cached drawing are
                        // compared at the same opacity.
                        ++cases;
                    }
    // Equal pixels alone would also come from passing every line on to drawText. This makes sure
    // that some lines were really kept.
    EXPECT_GT(ui::keptTextLines(), 0);
}

TEST(TextLine, DrawsAtABaselineWhatDrawTextDraws)
{
    const QStringList texts{QStringLiteral("9:30"), QStringLiteral("第3四半期の予算見直し"),
                            QStringLiteral("🎂 Mum's birthday 🎉🎁"), QStringLiteral("  spaced  ")};
    // Medium lies between the normal and bold weights that pixelFont can give, so it is set by
    // hand.
    QFont medium = pixelFont("DejaVu Sans", 15);
    medium.setWeight(QFont::Medium);
    const QList<QFont> fonts{pixelFont("DejaVu Sans", 12), medium, pixelFont("WenQuanYi Micro Hei", 13, true)};
    // The fractions lie at a half, close to it on either side (30.49, 12.5078125) and just below a
    // whole pixel (7.99, 0.999). There a small difference in rounding would move the glyphs by a
    // pixel.
    const QList<QPointF> baselines{QPointF(4, 20),          QPointF(10.4, 17.3),  QPointF(3.71, 30.49),
                                   QPointF(0.5, 12.5078125), QPointF(123, 30.495313), QPointF(7.99, 0.999)};
    // The shift by -20 takes a start at x = 4 to -16, so text cut by the left edge is compared
    // too. The two scales, one above and one below 1, change the glyph size as well as the
    // position.
    const QList<QTransform> transforms{QTransform(), QTransform::fromTranslate(3.25, 1.5),
                                       QTransform::fromTranslate(8, 108), QTransform::fromTranslate(0.3, 7.77),
                                       QTransform::fromTranslate(-20, -4), QTransform::fromScale(1.5, 1.5),
                                       QTransform::fromScale(0.97, 0.97), QTransform().rotate(3)};
    for (const QString &text : texts)
        for (const QFont &font : fonts)
            for (const QPointF &at : baselines)
                for (const QTransform &transform : transforms) {
                    const QImage expected = paintedWith(font, transform, 1, [&](QPainter &p) { p.drawText(at, text); });
                    // The same call is made twice on fresh canvases, so a line drawn again must
                    // match as exactly as one drawn for the first time.
                    for (int round = 0; round < 2; ++round) {
                        const QImage drawn =
                            paintedWith(font, transform, 1, [&](QPainter &p) { ui::drawTextAt(p, at, text); });
                        ASSERT_EQ(drawn, expected) << text.toStdString() << " at " << at.x() << "," << at.y()
                                                   << " transform " << int(transform.type());
                    }
                }
    // The advance is compared for exact equality, without a tolerance, so that layout worked out
    // from either function agrees to the last fraction.
    for (const QString &text : texts)
        for (const QFont &font : fonts)
            EXPECT_EQ(ui::textAdvance(text, font), QFontMetricsF(font).horizontalAdvance(text)) << text.toStdString();
}

// What the cache does not keep goes to drawText as it is, and the cache stays bounded.
TEST(TextLine, HandsOtherTextsToDrawTextAndStaysBounded)
{
    const QFont font = pixelFont("DejaVu Sans", 12);
    QFont underlined = font;
    underlined.setUnderline(true);
    struct Case {
        QString text;
        int flags;
        QFont font;
    };
    // Each row departs from a plain single line in one way: a line break, a tab, wrapping, a
    // mnemonic, and a font with an underline. In the last row the text and flags are ordinary and
    // only the font differs.
    const QList<Case> cases{{QStringLiteral("two\nlines"), int(Qt::AlignLeft), font},
                            {QStringLiteral("tab\there"), int(Qt::AlignLeft), font},
                            {QStringLiteral("wrapped words in a narrow box"), int(Qt::AlignLeft | Qt::TextWordWrap), font},
                            {QStringLiteral("&Mnemonic"), int(Qt::AlignLeft | Qt::TextShowMnemonic), font},
                            {QStringLiteral("underlined"), int(Qt::AlignLeft), underlined}};
    const QRectF box(4, 4, 60, 40);
    for (const Case &c : cases) {
        const QImage expected = paintedWith(c.font, {}, 1, [&](QPainter &p) { p.drawText(box, c.flags, c.text); });
        const QImage drawn = paintedWith(c.font, {}, 1, [&](QPainter &p) { ui::drawTextLine(p, box, c.flags, c.text); });
        EXPECT_EQ(drawn, expected) << c.text.toStdString();
    }
    // Every number is a different text, so this offers 50 more lines than the limit. Without
    // eviction the count would end above it.
    for (int i = 0; i < ui::keptTextLinesLimit + 50; ++i)
        paintedWith(font, {}, 1, [&](QPainter &p) { ui::drawTextLine(p, box, Qt::AlignLeft, QString::number(i)); });
    // The count may also include lines kept by earlier tests in the same process, so only the
    // upper bound is checked and not an exact number.
    EXPECT_LE(ui::keptTextLines(), ui::keptTextLinesLimit);
}

} // namespace
