/*
 * Tests easing curves, animations, accessibility features, ticker switching and text measuring.
 * The animation tests run on a fake clock that moves only when a test advances it, so progress can
 * be checked against known elapsed times. Accessibility features have one platform-wide value,
 * which a scope in the widget tree replaces for the widgets under it. Those features and the text
 * settings are looked up for a given widget, so their tests first build a small tree of parents
 * and children.
 */
#include "shared/app/accessibility.h"
#include "shared/app/animation.h"
#include "shared/app/text_measurer.h"
#include "shared/app/theme.h"
#include "shared/app/ticker_mode.h"
#include "shared/app/view.h"
#include "shared/utils/clock.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

using namespace ui;

namespace {

// Makes the fake clock the global one for a test and undoes the global state afterwards. The
// platform features outlive a test, so a reduceMotion left on would make ordinary animations in
// later tests jump to their ends.
class MotionFormsClock : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override
    {
        setPlatformAccessibility({});
        Clock::setInstance(nullptr);
    }
    FakeClock clock;
};

// A view counting its rebuilds.
class CountingMotionView : public View {
public:
    int rebuilds = 0;
    AccessibilityFeatures seen;

protected:
    void rebuild() override
    {
        ++rebuilds;
        // Reading through the scope inside rebuild ties the view to it: a later setValue on the
        // scope is enough for the next rebuildIfNeeded to run this again.
        seen = AccessibilityScope::of(this);
    }
};

} // namespace

TEST(CubicBezierEasing, FollowsItsControlPointsAndKeepsItsEnds)
{
    // The linear curve's control points give the identity; an ease's start is
    // below and its end above the diagonal, and it keeps rising.
    const CubicBezier linear{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3};
    const CubicBezier grow{0.2, 0.9, 0.3, 1.0};
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.8, 1.0})
        EXPECT_NEAR(linear.at(t), t, 1e-9) << t;
    EXPECT_EQ(grow.at(0), 0);
    EXPECT_EQ(grow.at(1), 1);
    // The steep start in numbers: at curve parameter 0.18, x is about 0.102 and y about 0.412, so
    // y is just over 0.4 at x = 0.1.
    EXPECT_GT(grow.at(0.1), 0.4);
    double previous = 0;
    for (int i = 1; i <= 100; ++i) {
        const double y = grow.at(i / 100.0);
        EXPECT_GE(y, previous) << i;
        previous = y;
    }
    // The standard ease (0.25, 0.1, 0.25, 1) at its midpoint, as browsers draw it.
    EXPECT_NEAR((CubicBezier{0.25, 0.1, 0.25, 1.0}.at(0.5)), 0.8024, 1e-3);
    // An overshooting ease-out runs past 1 and lands on it.
    double highest = 0;
    for (int i = 0; i <= 100; ++i)
        highest = std::max(highest, curveAt(Curve::easeOutBack, i / 100.0));
    EXPECT_GT(highest, 1.05);
    EXPECT_NEAR(curveAt(Curve::easeOutBack, 1.0), 1.0, 1e-12);
}

TEST_F(MotionFormsClock, ARepeatRunsLapAfterLapEvenWithReducedMotionUntilSentElsewhere)
{
    Animation wave(1000, CubicBezier{0.2, 0.9, 0.3, 1.0});
    std::vector<double> seen;
    int finished = 0;
    wave.setOnChanged([&] { seen.push_back(wave.progress()); });
    wave.setOnFinished([&] { ++finished; });
    setPlatformAccessibility({.reduceMotion = true});
    EXPECT_TRUE(Animation::reducedMotion());

    wave.repeat();
    clock.advance(400);
    EXPECT_NEAR(wave.progress(), 0.4, 0.02);
    EXPECT_NEAR(wave.value(), CubicBezier({0.2, 0.9, 0.3, 1.0}).at(wave.progress()), 1e-12);
    // Past the end it starts again from 0 and never reports an end.
    clock.advance(800);
    // 1200 ms have passed in laps of 1000, which leaves 200 ms of the second lap, or 0.2. The
    // tolerance allows for ticks that do not fall exactly on that time.
    EXPECT_NEAR(wave.progress(), 0.2, 0.02);
    EXPECT_TRUE(wave.isRepeating());
    EXPECT_EQ(finished, 0);
    bool wrapped = false;
    // Progress rises within a lap, so a value lower than the one before it marks the start of a
    // new lap.
    for (size_t i = 1; i < seen.size(); ++i)
        wrapped = wrapped || seen[i] < seen[i - 1];
    EXPECT_TRUE(wrapped);

    // An ordinary run afterwards still jumps to its end with reduced motion.
    wave.forward();
    EXPECT_FALSE(wave.isRepeating());
    EXPECT_EQ(wave.progress(), 1.0);
    // The laps reported no end, so this one comes from forward alone.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);

    setPlatformAccessibility({});
    wave.repeat();
    wave.stop();
    EXPECT_FALSE(wave.isRunning());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(MotionFormsClock, TheAccessibilityScopeAnswersForItsSubtreeAndThePlatformElsewhere)
{
    QWidget root;
    auto *sheet = new QWidget(&root);
    auto *inside = new CountingMotionView;
    inside->setParent(sheet);
    auto *outside = new CountingMotionView;
    outside->setParent(&root);

    EXPECT_EQ(AccessibilityScope::read(inside), AccessibilityFeatures{});
    int heard = 0;
    Subscription listener = platformAccessibilityChanges().listen([&] { ++heard; });
    setPlatformAccessibility({.boldText = true});
    setPlatformAccessibility({.boldText = true});
    // The second call sets an equal value, which is not announced.
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(AccessibilityScope::read(outside).boldText);
    EXPECT_FALSE(Animation::reducedMotion());
    // Changes one field of the shared platform value; boldText, set above, has to survive it.
    Animation::setReducedMotion(true);
    EXPECT_TRUE(platformAccessibility().reduceMotion);
    EXPECT_TRUE(platformAccessibility().boldText);

    // A sheet publishes its own value: elevated, whatever the platform says.
    auto *scope = new AccessibilityScope(sheet, {.elevated = true});
    inside->rebuildIfNeeded();
    inside->markNeedsRebuild();
    inside->rebuildIfNeeded();
    EXPECT_TRUE(inside->seen.elevated);
    // The scope's value replaces the platform's as a whole, not field by field: reduceMotion is on
    // in the platform but unset in the scope, so the view sees false.
    EXPECT_FALSE(inside->seen.reduceMotion);
    const int before = inside->rebuilds;
    scope->setValue({.highContrast = true, .elevated = true});
    inside->rebuildIfNeeded();
    EXPECT_EQ(inside->rebuilds, before + 1);
    EXPECT_TRUE(inside->seen.highContrast);
    EXPECT_TRUE(AccessibilityScope::read(outside).reduceMotion);
}

TEST(TickerModeChanges, SwitchingASubtreeOffAndOnAgainIsHeardOnceEach)
{
    QWidget page;
    int heard = 0;
    Subscription listener = tickerModeChanges().listen([&] { ++heard; });
    setTickersEnabled(&page, false);
    setTickersEnabled(&page, false);
    // Setting the state a subtree already has is no change, so only the first call of each pair is
    // heard.
    EXPECT_EQ(heard, 1);
    setTickersEnabled(&page, true);
    setTickersEnabled(&page, true);
    EXPECT_EQ(heard, 2);
}

TEST(TextMeasurerForms, ScalesAndBoldensTheFontsAndFollowsTheThemeAndTheScope)
{
    QFont pixel(QStringLiteral("DejaVu Sans"));
    pixel.setPixelSize(20);
    QFont points(QStringLiteral("DejaVu Sans"));
    points.setPointSizeF(10);

    const TextMeasurer large(1.15, true);
    // 20 px times 1.15 is 23, and 10 pt becomes 11.5: a font keeps the unit its size was given in.
    EXPECT_EQ(large.resolve(pixel).pixelSize(), 23);
    EXPECT_DOUBLE_EQ(large.resolve(points).pointSizeF(), 11.5);
    EXPECT_EQ(large.resolve(pixel).weight(), QFont::Bold);
    QFont black = pixel;
    black.setWeight(QFont::Black);
    // Bold text sets a minimum weight: Black is already heavier than Bold and must not be made
    // lighter.
    EXPECT_EQ(large.resolve(black).weight(), QFont::Black);
    EXPECT_EQ(TextMeasurer().resolve(pixel), pixel);

    // A larger font measures wider and higher, with the baseline inside the line.
    const TextMetrics small = TextMeasurer().measure(QStringLiteral("28"), pixel);
    const TextMetrics big = large.measure(QStringLiteral("28"), large.resolve(pixel));
    EXPECT_GT(big.width, small.width);
    EXPECT_GT(big.height, small.height);
    EXPECT_GT(small.ascent, 0);
    EXPECT_LT(small.ascent, small.height);

    QWidget root;
    ThemeData data = Theme::fallback();
    data.textScale = 1.15;
    new Theme(&root, data);
    auto *child = new QWidget(&root);
    new AccessibilityScope(child, {.boldText = true});
    const TextMeasurer of = TextMeasurer::of(child);
    EXPECT_DOUBLE_EQ(of.textScale(), 1.15);
    EXPECT_TRUE(of.boldText());
    // A scope does not reach upwards, so the child's bold text leaves the root alone. The root
    // gets the platform's value, which must be at its default here.
    EXPECT_FALSE(TextMeasurer::of(&root).boldText());
}
