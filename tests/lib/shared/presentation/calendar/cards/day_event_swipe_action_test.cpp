#include "shared/app/pointer_router.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/cards/day_event_swipe_action.h"
#include "shared/utils/clock.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A 300 x 60 card in a window, slid by presses through the window system on a fake clock.
class SwipeActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        window.resize(320, 80);
        swipe = new DayEventSwipeAction(new QWidget, {QStringLiteral("day-swipe-delete-E|"), QStringLiteral("Delete"),
                                                      [this] { deletedAt.push_back(swipe->revealOffset()); }, false},
                                        &window, clock);
        swipe->setGeometry(10, 10, 300, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        clock.advance(1000);
        EXPECT_TRUE(ui::PointerRouter::instance().downPointers().empty());
        Clock::setInstance(nullptr);
    }
    // A drag from the card's middle by `dx` in `steps` moves, `msPerStep` apart.
    void drag(double dx, int steps, qint64 msPerStep)
    {
        const QPoint from = swipe->mapTo(&window, QPoint(150, 30));
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i) {
            clock.advance(msPerStep);
            QTest::mouseMove(window.windowHandle(), from + QPoint(int(std::lround(dx * i / steps)), 0));
        }
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, from + QPoint(int(std::lround(dx)), 0));
    }

    FakeClock clock;
    QWidget window;
    DayEventSwipeAction *swipe = nullptr;
    std::vector<double> deletedAt;
};

} // namespace

TEST_F(SwipeActionTest, SlowDragsSnapByHalfTheWidthAndFlingsWinWhateverTheTravel)
{
    const struct Case {
        const char *name;
        double start; // 0 closed, 76 open
        double dx;
        int steps;
        qint64 msPerStep;
        double expected;
    } cases[] = {
        {"slow 40 to the start opens", 0, -40, 10, 100, 76},
        {"slow 30 to the start closes again", 0, -30, 10, 100, 0},
        {"a quick short fling to the start opens", 0, -24, 3, 10, 76},
        {"a quick fling to the end closes from open", 76, 24, 3, 10, 0},
        {"slow 30 back from open stays open", 76, 30, 10, 100, 76},
        {"beyond the pane goes no further", 0, -200, 20, 100, 76},
        {"toward the end from closed goes nowhere", 0, 60, 10, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.start > 0)
            drag(-80, 10, 100);
        ASSERT_EQ(swipe->revealOffset(), c.start);
        drag(c.dx, c.steps, c.msPerStep);
        EXPECT_EQ(swipe->revealOffset(), c.expected);
        EXPECT_FALSE(swipe->isDragging());
        clock.advance(200);
        EXPECT_EQ(swipe->shownOffset(), c.expected);
        EXPECT_EQ(swipe->child()->x(), -int(c.expected));
        drag(120, 10, 100); // closed for the next case
    }
}

TEST_F(SwipeActionTest, RightToLeftMirrorsTheSlideAndThePane)
{
    swipe->setLayoutDirection(Qt::RightToLeft);
    drag(40, 10, 100);
    EXPECT_EQ(swipe->revealOffset(), 76);
    clock.advance(200);
    EXPECT_EQ(swipe->child()->x(), 76);
    EXPECT_EQ(swipe->pane()->mapTo(swipe, QPoint(0, 0)).x(), 0);
    drag(-40, 10, 100);
    EXPECT_EQ(swipe->revealOffset(), 0);
}

TEST_F(SwipeActionTest, ATapOnThePaneClosesItBeforeTheDeleteRuns)
{
    drag(-60, 10, 100);
    clock.advance(200);
    ASSERT_TRUE(swipe->pane()->isVisible());
    EXPECT_EQ(swipe->pane()->mapTo(swipe, QPoint(0, 0)).x(), 300 - 76);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, swipe->pane()->mapTo(&window, QPoint(38, 30)));
    EXPECT_EQ(deletedAt, std::vector<double>{0});
    clock.advance(200);
    EXPECT_FALSE(swipe->pane()->isVisible());
}
