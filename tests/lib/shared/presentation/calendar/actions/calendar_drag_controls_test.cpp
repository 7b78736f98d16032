#include "shared/presentation/calendar/actions/calendar_drag_controls.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A plain white ground to read the shadow off.
class Ground final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
    }
};

} // namespace

// The phone's strip stays exactly as thick as its box; the box's soft shadow
// falls below it onto the ground, from a sibling just under the strip that
// takes no pointer and comes and goes with it. The month's pills cast none.
TEST(CalendarDragEdgeIndicator, ThePhoneBoxCastsItsShadowOutsideItsStrip)
{
    Ground area;
    area.resize(400, 300);
    CalendarDragEdgeLook look = CalendarDragEdgeLook::monthPill(Qt::Vertical);
    look.phone = true;
    auto *top = new CalendarDragEdgeIndicator(-1, QStringLiteral("strip"), &area, look);
    auto *other = new QWidget(&area);
    auto *pill =
        new CalendarDragEdgeIndicator(1, QStringLiteral("pill"), &area, CalendarDragEdgeLook::monthPill(Qt::Vertical));
    EXPECT_EQ(pill->shadow(), nullptr);
    top->placeIn(area.size());
    top->show();
    top->raise();
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, CalendarDragEdgeIndicator::phoneThickness));
    QWidget *shadow = top->shadow();
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isVisibleTo(&area));
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QObjectList &order = area.children();
    EXPECT_EQ(order.indexOf(shadow), order.indexOf(top) - 1) << "just under the strip";
    EXPECT_LT(order.indexOf(other), order.indexOf(shadow)) << "over what lay there";

    const QImage image = area.grab().toImage();
    const int below = CalendarDragEdgeIndicator::phoneThickness + 3;
    const QColor under = image.pixelColor(200, below);
    EXPECT_LT(under.lightness(), 250) << "the shadow under the box";
    EXPECT_EQ(image.pixelColor(20, below), QColor(Qt::white)) << "none beside the box";

    top->hide();
    EXPECT_FALSE(shadow->isVisibleTo(&area));
    delete top;
    EXPECT_EQ(area.findChild<QWidget *>(QStringLiteral("strip-shadow")), nullptr);
}
