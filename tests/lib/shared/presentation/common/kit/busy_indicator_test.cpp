/*
 * Checks that the busy indicators hold a timer only while they are visible and have something to
 * animate. A fake clock counts the pending timers and moves the time, and showing, hiding or
 * setting a value starts and stops the run. The windows live in an inner block, so they are gone
 * before the clock is taken out.
 */
#include "shared/presentation/common/kit/busy_indicator.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

TEST(BusyIndicator, RunsItsClockTimerOnlyWhileShown)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    {
        QWidget window;
        auto *indicator = new BusyIndicator(36, &window);
        EXPECT_EQ(indicator->size(), QSize(36, 36));
        EXPECT_FALSE(indicator->isRunning());
        EXPECT_EQ(clock.pendingTimers(), 0);

        window.show();
        EXPECT_TRUE(indicator->isRunning());
        clock.advance(1000); // it keeps turning, one timer at a time
        EXPECT_TRUE(indicator->isRunning());
        // Exactly one after a second of turning, so ticks do not pile up timers.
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
    // Destroying a running indicator must take its timer along.
    EXPECT_EQ(clock.pendingTimers(), 0);
    Clock::setInstance(nullptr);
}

// With a value the bar stands still, filled up to it; without, it sweeps again.
TEST(BusyIndicator, LinearBarShowsAValueWithoutRunning)
{
    FakeClock clock;
    Clock::setInstance(&clock);
    {
        QWidget window;
        window.resize(200, 20);
        auto *bar = new LinearBusyIndicator(&window);
        bar->setGeometry(0, 0, 200, LinearBusyIndicator::kHeight);
        window.show();
        EXPECT_TRUE(bar->isRunning());

        bar->setValue(0.25);
        EXPECT_FALSE(bar->isRunning());
        EXPECT_EQ(clock.pendingTimers(), 0);
        const QImage image = bar->grab().toImage();
        const ColorScheme &s = ui::Theme::read(bar).scheme();
        // A quarter of 200 pixels is 50, so x = 10 lies in the filled part and x = 60 beyond it.
        EXPECT_EQ(image.pixelColor(10, 2), ui::roleColor(s.primary));
        EXPECT_EQ(image.pixelColor(60, 2), ui::roleColor(s.primaryContainer));

        // Values above 1 are clamped to a full bar.
        bar->setValue(7.0);
        EXPECT_EQ(bar->value(), 1.0);
        bar->hide();
        // Having no value asks for the sweep, but a hidden bar waits for show() to start it.
        bar->setValue(std::nullopt);
        EXPECT_FALSE(bar->isRunning()); // hidden: still
        bar->show();
        EXPECT_TRUE(bar->isRunning());
    }
    Clock::setInstance(nullptr);
}
