/*
 * Checks with a fake clock that the busy indicator holds a timer only while it is visible, through
 * its own hide and show, its window's, and its destruction.
 */
#include "shared/presentation/common/busy_indicator.h"

#include <gtest/gtest.h>

TEST(BusyIndicator, RunsItsClockTimerOnlyWhileShown)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    {
        // The window lives in an inner scope so that it takes the indicator with it while the fake
        // clock is still installed, and the count after it covers destruction.
        QWidget window;
        auto *indicator = new BusyIndicator(36, &window);
        EXPECT_EQ(indicator->size(), QSize(36, 36));
        EXPECT_FALSE(indicator->isRunning());
        EXPECT_EQ(clock.pendingTimers(), 0);

        window.show();
        EXPECT_TRUE(indicator->isRunning());
        clock.advance(1000); // it keeps turning, one timer at a time
        EXPECT_TRUE(indicator->isRunning());
        EXPECT_EQ(clock.pendingTimers(), 1);

        indicator->hide();
        EXPECT_EQ(clock.pendingTimers(), 0);
        indicator->show();
        EXPECT_TRUE(indicator->isRunning());

        // Hiding the window hides it too.
        window.hide();
        EXPECT_FALSE(indicator->isRunning());
        EXPECT_EQ(clock.pendingTimers(), 0);
        window.show();
        EXPECT_TRUE(indicator->isRunning());
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
    Clock::setInstance(nullptr);
}
