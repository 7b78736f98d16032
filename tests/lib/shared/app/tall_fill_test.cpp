#include "shared/app/tall_fill.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// A tall fill drawn in bands must put down what one fill puts down, at every
// scale and offset: no seam where two bands meet, no row left out or covered twice.
TEST(FillTallRect, DrawsWhatOneFillDrawsAtEveryScaleAndOffset)
{
    // A hairline down a pane, just over one band, off the pixel grid, at twice the scale, at 1.25 with the
    // seams on device pixels and between them (filled whole), at 1.5, and wide as well as tall.
    const struct {
        double dpr;
        QPointF offset;
        QRectF rect;
    } cases[] = {
        {1.0, {0, 0}, {0, 0, 0.5, 636}},   {1.0, {940, 84}, {0, 0, 1, 97}},  {1.0, {3, 5}, {287.5, 0.5, 0.5, 300.25}},
        {2.0, {85, 85}, {0, 0, 0.5, 636}}, {1.25, {0, 84}, {0, 0, 1, 719}},  {1.25, {0, 85}, {0, 0, 1, 719}},
        {1.5, {1, 1}, {2, 3, 0.75, 400}},  {1.0, {0, 0}, {0, 0, 120, 1080}},
    };
    QColor color(90, 100, 110);
    color.setAlphaF(0.55);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "dpr " << c.dpr << " offset " << c.offset.x() << "," << c.offset.y()
                                        << " height " << c.rect.height());
        QImage expected(QSize(1200, 1200) * c.dpr, QImage::Format_ARGB32_Premultiplied);
        expected.setDevicePixelRatio(c.dpr);
        expected.fill(QColor(250, 249, 248));
        QImage drawn = expected;
        for (QImage *image : {&expected, &drawn}) {
            QPainter p(image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c.offset);
            if (image == &expected)
                p.fillRect(c.rect, color);
            else
                ui::fillTallRect(p, c.rect, color);
        }
        EXPECT_TRUE(drawn == expected);
    }
}

} // namespace
