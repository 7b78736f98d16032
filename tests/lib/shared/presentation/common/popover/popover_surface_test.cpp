#include "shared/presentation/common/popover/popover_surface.h"

#include <QScopeGuard>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

// The blur as its contract reads, pixel by pixel: across the rows, then down
// the columns of that result.
QImage plainBoxBlur(const QImage &source, int radius)
{
    const int w = source.width();
    const int h = source.height();
    const int window = 2 * radius + 1;
    QImage across = source.copy();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int i = x - radius; i <= x + radius; ++i)
                sum += source.constScanLine(y)[std::clamp(i, 0, w - 1)];
            across.scanLine(y)[x] = uchar(sum / window);
        }
    QImage down = across.copy();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int i = y - radius; i <= y + radius; ++i)
                sum += across.constScanLine(std::clamp(i, 0, h - 1))[x];
            down.scanLine(y)[x] = uchar(sum / window);
        }
    return down;
}

QImage alphaImage(int w, int h)
{
    QImage image(w, h, QImage::Format_Alpha8);
    image.fill(0);
    return image;
}

// A panel's outline with its arrow on the left, as the shadows blur it: long
// runs of equal rows and columns, broken where the arrow and the corners are.
QImage panelShape()
{
    QImage image = alphaImage(160, 220);
    QPainterPath path;
    path.addRoundedRect(QRectF(30, 25, 100, 170), 12, 12);
    QPolygonF arrow;
    arrow << QPointF(31, 90) << QPointF(18, 102) << QPointF(31, 114);
    path.addPolygon(arrow);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path.simplified(), Qt::black);
    return image;
}

QImage noise(int w, int h, unsigned seed)
{
    QImage image = alphaImage(w, h);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.scanLine(y)[x] = uchar(random() % 256);
    return image;
}

// Equal rows with a single differing one, and the rows equal again after it:
// what a blur that reuses a row's result must not carry past.
QImage oneOddRow()
{
    QImage image = alphaImage(40, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 10; x < 30; ++x)
            image.scanLine(y)[x] = 255;
    image.scanLine(31)[20] = 0;
    image.scanLine(31)[3] = 255;
    return image;
}

TEST(BoxBlurAlpha, EveryPixelIsTheMeanOfItsWindowAcrossThenDown)
{
    struct Case {
        const char *name;
        QImage image;
        int radius;
    };
    const Case cases[] = {
        {"a panel's outline", panelShape(), 19},
        {"a panel's outline, small radius", panelShape(), 3},
        {"noise", noise(37, 23, 7), 4},
        {"one odd row among equal ones", oneOddRow(), 5},
        {"narrower and lower than the window", noise(5, 3, 11), 9},
        {"one row", noise(50, 1, 13), 6},
        {"one column", noise(1, 50, 17), 6},
        {"saturated",
         [] {
             QImage i = alphaImage(30, 30);
             i.fill(255);
             return i;
         }(),
         12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage blurred = c.image.copy();
        boxBlurAlpha(blurred, c.radius);
        const QImage expected = plainBoxBlur(c.image, c.radius);
        ASSERT_EQ(blurred.size(), expected.size());
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                ASSERT_EQ(blurred.constScanLine(y)[x], expected.constScanLine(y)[x]) << "at " << x << "," << y;
    }
}

TEST(PaintSurfaceShadows, PaintsTheSameAgainFromWhatItKept)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(40, 40, 120, 90), 10, 10);
    const QList<SurfaceShadow> shadows{{QColor(0, 0, 0, 60), QPointF(0, 10), 32},
                                       {QColor(0, 0, 0, 40), QPointF(0, 2), 8}};
    const auto paint = [&](const QList<SurfaceShadow> &list) {
        QImage image(240, 220, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        paintSurfaceShadows(p, shape, list);
        return image;
    };
    const QImage first = paint(shadows);
    EXPECT_EQ(paint(shadows), first);
    // Another colour on the same shape is painted in that colour, not the kept one.
    QList<SurfaceShadow> red = shadows;
    red[0].color = QColor(200, 0, 0, 60);
    const QImage tinted = paint(red);
    EXPECT_NE(tinted, first);
    EXPECT_GT(qRed(tinted.pixel(100, 150)), qGreen(tinted.pixel(100, 150)));
    EXPECT_EQ(paint(shadows), first);

    // At no opacity every pixel stays as it was, and a later paint puts the
    // shadow where the shape now is.
    QPainterPath fresh;
    fresh.addRoundedRect(QRectF(50, 45, 110, 70), 10, 10);
    const auto paintAt = [&](QPointF shift, double opacity) {
        QImage image(240, 220, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setOpacity(opacity);
        paintSurfaceShadows(p, fresh.translated(shift), shadows);
        return image;
    };
    QImage white(240, 220, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    EXPECT_EQ(paintAt({}, 0), white);
    const QImage shown = paintAt({}, 1);
    EXPECT_NE(shown, white);
    EXPECT_EQ(paintAt({4, 6}, 1).copy(4, 6, 230, 210), shown.copy(0, 0, 230, 210));
}

TEST(PaintSurfaceShadows, DrawsNothingAtOpacityZeroAndThenWhatItPrepared)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(30.5, 20, 70, 130), 10, 10);
    // The same area through one more element: its images are made apart.
    QPainterPath twin = shape;
    twin.moveTo(60, 80);
    const QList<SurfaceShadow> shadows{{QColor(0, 0, 0, 61), QPointF(0, 10), 32},
                                       {QColor(20, 0, 60, 41), QPointF(0, 2), 8}};
    const auto paint = [&](const QPainterPath &path, double opacity) {
        QImage image(200, 260, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(240, 250, 255));
        QPainter p(&image);
        p.setOpacity(opacity);
        paintSurfaceShadows(p, path, shadows);
        return image;
    };
    QImage blank(200, 260, QImage::Format_ARGB32_Premultiplied);
    blank.fill(QColor(240, 250, 255));
    EXPECT_EQ(paint(shape, 0), blank);
    // Prepared ahead, the shadows paint what ones made at the paint give.
    prepareSurfaceShadows(shape, shadows);
    const QImage prepared = paint(shape, 0.5);
    EXPECT_NE(prepared, blank);
    EXPECT_EQ(prepared, paint(twin, 0.5));
    EXPECT_EQ(paint(shape, 1), paint(twin, 1));
}

TEST(PaintSurfaceShadows, PreparedOnThePoolPaintsWhatMadeInPlaceGives)
{
    // Each case a shape of its own, so that nothing is kept from another; its
    // twin (one more element, the same area) has its images made in place.
    struct Case {
        const char *name;
        Qt::FillRule rule;
        bool waitForPool;
    };
    const Case cases[] = {
        {"painted while the pool may still make it", Qt::OddEvenFill, false},
        {"painted once the pool made it", Qt::OddEvenFill, true},
        {"overlapping parts filled by winding", Qt::WindingFill, true},
        {"overlapping parts filled by winding, painted at once", Qt::WindingFill, false},
    };
    const QList<SurfaceShadow> shadows{{QColor(0, 0, 0, 61), QPointF(0, 10), 32},
                                       {QColor(20, 0, 60, 41), QPointF(0, 2), 8}};
    // As many pool threads as shadows, as on a two-core machine: a paint that
    // waited for the pool's jobs would wait on its own fills behind them.
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(int(shadows.size()));
    const auto restore = qScopeGuard([&] {
        pool.waitForDone();
        pool.setMaxThreadCount(threads);
    });
    const auto paint = [&](const QPainterPath &path) {
        QImage image(260, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(240, 250, 255));
        QPainter p(&image);
        paintSurfaceShadows(p, path, shadows);
        return image;
    };
    double width = 90;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPainterPath shape;
        shape.setFillRule(c.rule);
        shape.addRoundedRect(QRectF(40.5, 30, width, 150), 10, 10);
        shape.addRoundedRect(QRectF(70, 90, width, 60), 8, 8);
        width += 3;
        QPainterPath twin = shape;
        twin.moveTo(80, 100);
        prepareSurfaceShadowsAhead(shape, shadows);
        // A second call while the first is on its way adds nothing.
        prepareSurfaceShadowsAhead(shape, shadows);
        if (c.waitForPool)
            QThreadPool::globalInstance()->waitForDone();
        const QImage prepared = paint(shape);
        EXPECT_EQ(prepared, paint(twin));
        EXPECT_EQ(paint(shape), prepared);
    }
}

// The colour filled and cut by the alpha with a painter, as the tint's contract reads.
QImage paintedTint(const QImage &alpha, const QColor &color)
{
    QImage image(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, alpha);
    return image;
}

TEST(TintAlpha, GivesTheBytesAPainterGives)
{
    // Widths on both sides of what a painter handles in blocks, and every alpha.
    const QImage ramp = [] {
        QImage i = alphaImage(256, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 256; ++x)
                i.scanLine(y)[x] = uchar((x + 85 * y) % 256);
        return i;
    }();
    const QImage images[] = {ramp,           noise(1, 9, 3), noise(7, 5, 5), noise(33, 17, 9), noise(546, 40, 21),
                             panelShape(),   oneOddRow()};
    const QColor colors[] = {QColor(0, 0, 0, 61), QColor(0, 0, 0, 255), QColor(200, 30, 90, 153),
                             QColor(255, 255, 255, 1), QColor(0, 0, 0, 0)};
    for (const QImage &image : images)
        for (const QColor &color : colors) {
            SCOPED_TRACE(testing::Message()
                         << image.width() << "x" << image.height() << " " << color.name(QColor::HexArgb).toStdString());
            EXPECT_EQ(tintAlpha(image, color), paintedTint(image, color));
        }
}

TEST(PaintSurfaceShadows, PaintsNothingOutsideTheBoundsItGives)
{
    struct Case {
        const char *name;
        QRectF box;
        QList<SurfaceShadow> shadows;
    };
    const Case cases[] = {
        {"an anchored panel's",
         QRectF(100.5, 90.25, 120, 90),
         {{QColor(0, 0, 0, 61), QPointF(0, 10), 32}, {QColor(0, 0, 0, 41), QPointF(0, 2), 8}}},
        {"an offset one to the left", QRectF(80, 60, 50, 40), {{QColor(0, 0, 0, 255), QPointF(-12, 3.5), 4}}},
        {"one without blur", QRectF(60, 60, 30, 30), {{QColor(0, 0, 0, 255), QPointF(2, 2), 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPainterPath shape;
        shape.addRoundedRect(c.box, 10, 10);
        QImage image(400, 360, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            paintSurfaceShadows(p, shape, c.shadows);
        }
        const QRect bounds = surfaceShadowBounds(shape.boundingRect(), c.shadows).toAlignedRect();
        ASSERT_TRUE(QRect(0, 0, 400, 360).contains(bounds));
        int inside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0)
                    continue;
                ASSERT_TRUE(bounds.contains(x, y)) << "painted at " << x << "," << y;
                ++inside;
            }
        EXPECT_GT(inside, 0);
    }
    EXPECT_TRUE(surfaceShadowBounds(QRectF(0, 0, 10, 10), {{QColor(0, 0, 0, 0), QPointF(), 8}}).isEmpty());
}

} // namespace
