/*
 * Steps a fake clock through the pop of a selected date and the fade and breath of the agenda
 * preview, and checks scale and opacity at chosen moments. Each test builds one motion or more
 * under a window, changes it through setConfig(), then moves time with advance(), which also
 * delivers the events that follow. Expected values come from the pop curve at the motion's own
 * progress, and the paint effect on the child has to agree with them. Lifecycle, accessibility and
 * ticker switches are flipped midway to prove that motion stops.
 */
#include "shared/app/accessibility.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/paint_effect.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/calendar/month/month_motion.h"
#include "support/test_support.h"

#include <QLabel>
#include <gtest/gtest.h>

using testing_support::drainEvents;

namespace {

class MonthMotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    }
    void TearDown() override
    {
        // Accessibility, lifecycle and clock are shared by the whole process, so a test that stops
        // at a failed ASSERT would otherwise pass its settings on to the next one.
        ui::setPlatformAccessibility({});
        ui::AppLifecycle::instance().release();
        Clock::setInstance(nullptr);
    }
    void advance(qint64 ms)
    {
        clock.advance(ms);
        drainEvents();
    }

    // Declared before the window, so it is destroyed after the window and its motions.
    FakeClock clock;
    QWidget window;
    const CivilDate first{2026, 1, 28};
    const CivilDate second{2026, 1, 29};
};

} // namespace

TEST_F(MonthMotionTest, ASelectedDatePopsOnceFromThirtyToOneHundredTwentyPercentAndSettles)
{
    // The first half rises in a line, 0.3 + 1.8v, so 0.25 gives 0.75 and 0.5 gives 1.2. The second
    // half falls by 0.2 along a sine: at 0.75 that is 1.2 - 0.1414, about 1.059, and at 1 it is
    // 1.0.
    struct Case {
        double v;
        double scale;
    } cases[] = {{0, 0.3}, {0.25, 0.75}, {0.5, 1.2}, {0.75, 1.2 - 0.2 * std::sin(M_PI / 4)}, {1, 1.0}};
    for (const Case &c : cases)
        EXPECT_NEAR(MonthDateSelectionMotion::popScale(c.v), c.scale, 1e-12) << c.v;

    auto *motion = new MonthDateSelectionMotion(first, true, new QLabel(QStringLiteral("28")), &window);
    window.show();
    drainEvents();
    // Selected when first shown: it pops.
    EXPECT_TRUE(motion->entrance().isRunning());
    const auto *effect = motion->child()->findChild<ui::PaintTransformEffect *>(QStringLiteral("month-date-selection-scale"));
    ASSERT_TRUE(effect);
    // Ticks come every 16 ms: a quarter of the way is within one tick of 75 ms.
    advance(80);
    // The pop lasts 300 ms, so one 16 ms tick is worth about 0.053 of progress, which the
    // tolerance of 0.06 covers.
    EXPECT_NEAR(motion->entrance().progress(), 0.25, 0.06);
    EXPECT_NEAR(motion->scale(), 0.3 + 1.8 * motion->entrance().progress(), 1e-12);
    EXPECT_NEAR(effect->scale(), motion->scale(), 1e-12);
    // Halfway it stands at its largest.
    advance(80);
    EXPECT_NEAR(motion->entrance().progress(), 0.5, 0.06);
    EXPECT_NEAR(motion->scale(), MonthDateSelectionMotion::popScale(motion->entrance().progress()), 1e-12);
    EXPECT_GT(motion->scale(), 1.15);
    // This makes 310 ms in all, just past the end, so the scale must be exactly 1.0.
    advance(150);
    EXPECT_EQ(motion->scale(), 1.0);
    // Hit testing stays with the laid-out box.
    EXPECT_EQ(motion->child()->geometry(), motion->rect());

    // Rebuilt with the same date and flag: no second pop; deselected and selected again: one.
    motion->setConfig(first, true);
    EXPECT_FALSE(motion->entrance().isRunning());
    motion->setConfig(first, false);
    motion->setConfig(first, true);
    EXPECT_TRUE(motion->entrance().isRunning());
    // Gives the repeated pop its 300 ms, so that the running entrance below speaks for the new
    // date.
    advance(300);
    // Another date that is selected pops too.
    motion->setConfig(second, true);
    EXPECT_TRUE(motion->entrance().isRunning());
}

TEST_F(MonthMotionTest, NoPopInTheBackgroundNorOnReturnNorWithReducedMotionNorWhileTickersAreOff)
{
    auto *motion = new MonthDateSelectionMotion(first, false, new QLabel(QStringLiteral("28")), &window);
    window.show();
    drainEvents();

    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::hidden);
    // Selecting while hidden uses up the change: the date stands at full size at once, and
    // resuming has no pop to catch up on.
    motion->setConfig(first, true);
    EXPECT_FALSE(motion->entrance().isRunning());
    EXPECT_EQ(motion->scale(), 1.0);
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    drainEvents();
    EXPECT_FALSE(motion->entrance().isRunning());
    EXPECT_EQ(motion->scale(), 1.0);

    ui::setPlatformAccessibility({.reduceMotion = true});
    drainEvents();
    // The first date is already selected, so a different one is needed for a pop to be due at all.
    motion->setConfig(second, true);
    EXPECT_FALSE(motion->entrance().isRunning());
    EXPECT_EQ(motion->scale(), 1.0);
    ui::setPlatformAccessibility({});
    drainEvents();

    // A pop under way stops at full size when its view's tickers go off.
    motion->setConfig(first, true);
    // 50 of 300 ms puts the scale near 0.3 + 1.8 / 6 = 0.6, well inside the pop.
    advance(50);
    EXPECT_LT(motion->scale(), 1.0);
    ui::setTickersEnabled(&window, false);
    drainEvents();
    EXPECT_EQ(motion->scale(), 1.0);
    EXPECT_FALSE(motion->entrance().isRunning());
    ui::setTickersEnabled(&window, true);
    drainEvents();
    EXPECT_FALSE(motion->entrance().isRunning());
}

TEST_F(MonthMotionTest, ThePreviewBreathesAndANewDateFadesItInWithin220msThenShrinks220msLater)
{
    auto *preview = new MonthAgendaPreviewMotion(first, true, new QLabel(QStringLiteral("Preview")), &window);
    window.show();
    drainEvents();
    EXPECT_EQ(preview->opacity(), 1.0);
    // The breath starts after its rest and grows for 2.2 s.
    advance(220);
    EXPECT_TRUE(preview->breath().isRunning());
    EXPECT_TRUE(preview->breath().isForward());
    advance(1100);
    EXPECT_GT(preview->scale(), 0.98);
    EXPECT_LT(preview->scale(), 1.0);

    // The new date interrupts the breath halfway through its growth and restarts the preview from
    // transparent and 0.97.
    preview->setConfig(second, true);
    EXPECT_EQ(preview->opacity(), 0.0);
    EXPECT_NEAR(preview->scale(), 0.97, 1e-12);
    advance(110);
    EXPECT_GT(preview->opacity(), 0.2);
    EXPECT_LT(preview->opacity(), 0.8);
    advance(110);
    EXPECT_EQ(preview->opacity(), 1.0);
    EXPECT_EQ(preview->scale(), 1.0);
    // It rests at full size for 220 ms, then shrinks.
    advance(200);
    EXPECT_FALSE(preview->breath().isRunning());
    EXPECT_EQ(preview->scale(), 1.0);
    // 240 ms after the entrance is a little over one tick past the 220 ms rest.
    advance(40);
    EXPECT_TRUE(preview->breath().isRunning());
    EXPECT_FALSE(preview->breath().isForward());
    advance(2200);
    EXPECT_NEAR(preview->scale(), 0.98, 1e-3);
    // And grows again after the next rest.
    advance(240);
    EXPECT_TRUE(preview->breath().isForward());
    const auto *effect = preview->child()->findChild<ui::PaintTransformEffect *>(QStringLiteral("month-agenda-preview-scale"));
    ASSERT_TRUE(effect);
    EXPECT_NEAR(effect->scale(), preview->scale(), 1e-12);
    EXPECT_EQ(preview->objectName(), QStringLiteral("month-agenda-preview-layout"));
}

TEST_F(MonthMotionTest, WithoutMotionThePreviewStandsStillFullyShownAtFullSize)
{
    // Each row has one reason to stand still, while its other two settings would allow motion.
    struct Case {
        const char *name;
        bool animate;
        bool reduced;
        ui::AppLifecycleState state;
    } cases[] = {
        {"the caller wants none", false, false, ui::AppLifecycleState::resumed},
        {"reduced motion", true, true, ui::AppLifecycleState::resumed},
        {"background", true, false, ui::AppLifecycleState::inactive},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        auto *preview = new MonthAgendaPreviewMotion(first, true, new QLabel(QStringLiteral("Preview")), &host);
        host.show();
        // Longer than the 220 ms rest, so a breath is already under way and has to be stopped, not
        // merely kept from starting.
        advance(500);
        ui::setPlatformAccessibility({.reduceMotion = c.reduced});
        ui::AppLifecycle::instance().simulate(c.state);
        preview->setConfig(second, c.animate);
        drainEvents();
        EXPECT_EQ(preview->opacity(), 1.0);
        EXPECT_EQ(preview->scale(), 1.0);
        // Outlasts a rest and a whole 2.2 s breath, so one still scheduled would show.
        advance(3000);
        EXPECT_EQ(preview->scale(), 1.0);
        EXPECT_FALSE(preview->breath().isRunning());
        ui::setPlatformAccessibility({});
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        drainEvents();
    }
}
