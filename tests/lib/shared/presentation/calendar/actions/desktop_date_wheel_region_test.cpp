/*
 * Sends synthetic wheel events to a widget inside a DesktopDateWheelRegion and checks three
 * things: the steps the region reports, the state of its controller, and how many events still
 * reached the widget. An event the region takes never gets to the content, so a scroll count of
 * zero means it was consumed. Time passes only when a test advances the fake clock, which decides
 * when a stream of wheels ends. A test has to build its region before sending wheels, because that
 * also creates the content they are aimed at.
 */
#include "shared/presentation/calendar/actions/desktop_date_wheel_region.h"

#include "shared/app/pointer_router.h"
#include "shared/app/theme.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// The content under a wheel region: it counts the wheel events Qt hands it (it scrolls).
class WheelContent : public QWidget {
public:
    using QWidget::QWidget;
    int scrolled = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        ++scrolled;
        event->accept();
    }
};

struct Wheel {
    QPointF delta; // logical pixels, positive down
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::MouseButtons buttons = Qt::NoButton;
    bool trackpad = false;
};

class WheelRegionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock goes in before any region exists, so that stream timers run on it.
        Clock::setInstance(&clock);
        window.resize(600, 400);
        theme = new ui::Theme(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Deleting null is harmless, but a test that destroys a region itself, or leaves it to a
        // parent, must null the pointer or it is deleted twice here.
        delete outer;
        delete region;
        // A second is longer than the 250 ms a stream lasts, so a timer still pending after this
        // is a leftover.
        clock.advance(1000);
        EXPECT_EQ(clock.pendingTimers(), 0);
        // The clock is a member of the fixture, so it is uninstalled before it is destroyed.
        Clock::setInstance(nullptr);
    }

    DesktopDateWheelRegion *makeRegion(bool mouseWheelOnly, QWidget *parent, DesktopDateWheelController *shared = nullptr)
    {
        // Replaced on each call, so wheel() and notch() aim at the newest region's content and its
        // count starts at zero.
        content = new WheelContent;
        DesktopDateWheelRegion::Config config;
        config.onStep = [this](int step) { steps.push_back(step); };
        // Reads the fixture's field when called, so a test can switch a live region off.
        config.enabled = [this] { return enabled; };
        config.controller = shared;
        config.mouseWheelOnly = mouseWheelOnly;
        auto *r = new DesktopDateWheelRegion(content, config, parent);
        r->setGeometry(20, 20, 400, 300);
        r->show();
        return r;
    }

    // A wheel event over the content, as the window system sends it.
    void wheel(const Wheel &w)
    {
        const QPointF local(50, 50);
        // Qt's deltas point away from the user. A precise device (a trackpad, a
        // smooth-scrolling mouse) sends pixels, which count as they are.
        const QPoint pixels = (-w.delta).toPoint();
        // Six angle units per pixel make a delta of 20 down an angle of -120, one full notch.
        const QPoint angle = (-w.delta * 6).toPoint();
        // Only the scroll phase sets a trackpad apart here; pixels and angle are the same as for a
        // mouse.
        QWheelEvent event(local, content->mapToGlobal(local), pixels, angle, w.buttons, w.modifiers,
                          w.trackpad ? Qt::ScrollUpdate : Qt::NoScrollPhase, false);
        event.setTimestamp(++timestamp);
        QApplication::sendEvent(content, &event);
    }
    // Notches of a plain mouse wheel, as its driver sends them: 120 eighths of a degree each, no pixels.
    void notch(int notches)
    {
        const QPointF local(50, 50);
        // A positive count turns down: notch(1) carries an angle of -120 and is expected to step
        // by 1.
        QWheelEvent event(local, content->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setTimestamp(++timestamp);
        QApplication::sendEvent(content, &event);
    }
    void wheelY(double dy) { wheel({QPointF(0, dy)}); }

    FakeClock clock;
    QWidget window;
    ui::Theme *theme = nullptr;
    DesktopDateWheelRegion *region = nullptr;
    DesktopDateWheelRegion *outer = nullptr;
    WheelContent *content = nullptr;
    std::vector<int> steps;
    bool enabled = true;
    quint64 timestamp = 5000;
};

} // namespace

TEST_F(WheelRegionTest, AStreamStepsOnceWhenItsTravelReachesThirtySixAndEndsAfterAQuarterSecond)
{
    region = makeRegion(false, &window);
    wheelY(20);
    EXPECT_TRUE(steps.empty());
    clock.advance(200);
    // 20 + 20 = 40 passes 36, and the 200 ms pause is short enough to keep the first 20.
    wheelY(20);
    EXPECT_EQ(steps, std::vector<int>{1});
    clock.advance(200);
    wheelY(20);
    EXPECT_EQ(steps.size(), 1u);
    // Every counted wheel was taken: the content never scrolled.
    EXPECT_EQ(content->scrolled, 0);

    // The quarter second runs from the latest wheel: 400 ms after the first one, the stream still
    // lives another 249.
    clock.advance(249);
    EXPECT_TRUE(region->controller().hasStepped());
    clock.advance(1);
    EXPECT_TRUE(region->controller().isIdle());
    wheelY(-20);
    wheelY(-20);
    EXPECT_EQ(steps, (std::vector<int>{1, -1}));
}

// One notch of a plain mouse wheel is one gesture: it travels the platform's
// scroll distance, past the 36 a step needs, while a precise device's small
// deltas still add up to it.
TEST_F(WheelRegionTest, OneNotchOfAPlainMouseWheelStepsAtOnce)
{
    region = makeRegion(false, &window);
    notch(1);
    EXPECT_EQ(steps, std::vector<int>{1});
    EXPECT_GE(region->controller().accumulated(), 36.0);
    clock.advance(100);
    notch(1);
    EXPECT_EQ(steps, std::vector<int>{1}) << "the stream steps once";
    clock.advance(250);
    notch(-1);
    EXPECT_EQ(steps, (std::vector<int>{1, -1}));
    EXPECT_EQ(content->scrolled, 0);
}

TEST_F(WheelRegionTest, AReversalStartsTheSumOverAndASidewaysWheelNeitherStepsNorExtends)
{
    region = makeRegion(false, &window);
    wheelY(30);
    // The sum becomes -10, not 20, because the change of sign drops the earlier 30.
    wheelY(-10);
    EXPECT_TRUE(steps.empty());
    EXPECT_DOUBLE_EQ(region->controller().accumulated(), -10);
    // Ends the stream, so the -10 does not count against the next wheel.
    clock.advance(300);

    // A stream that stepped, then a mostly sideways wheel: the stream still ends on time.
    wheelY(40);
    EXPECT_EQ(steps, std::vector<int>{1});
    clock.advance(200);
    wheel({QPointF(30, 20)});
    // The same movement reported straight to the controller must not restart the wait either.
    region->controller().trackScrollStream([] {
        ui::PointerEvent e;
        e.phase = ui::PointerPhase::scroll;
        e.scrollDelta = QPointF(30, 20);
        return e;
    }());
    EXPECT_EQ(content->scrolled, 1);
    // 200 + 50 ms since the step: had either sideways event counted, the stream would still be
    // alive.
    clock.advance(50);
    EXPECT_TRUE(region->controller().isIdle());
    wheelY(40);
    EXPECT_EQ(steps, (std::vector<int>{1, 1}));
}

TEST_F(WheelRegionTest, AnOuterListenerKeepsASteppedStreamAlive)
{
    // Declared in the test, so it must outlive the region that uses it.
    DesktopDateWheelController shared;
    region = makeRegion(false, &window, &shared);
    wheelY(40);
    ui::PointerEvent pager;
    pager.phase = ui::PointerPhase::scroll;
    pager.scrollDelta = QPointF(0, 20);
    // 600 ms pass in all, but no gap reaches 250 because each vertical scroll restarts the wait.
    for (int i = 0; i < 3; ++i) {
        clock.advance(200);
        shared.trackScrollStream(pager);
    }
    EXPECT_TRUE(shared.hasStepped());
    wheelY(40);
    EXPECT_EQ(steps, std::vector<int>{1});
    // A region leaves a shared controller to its owner.
    delete std::exchange(region, nullptr);
    EXPECT_TRUE(shared.hasStepped());
    // The stream is still live, so it is ended before the controller goes out of scope.
    shared.reset_();
}

TEST_F(WheelRegionTest, OverlayModeStepsOnThePlainMouseWheelsFirstNotchAndLeavesTheRestToTheContent)
{
    // The travel of 36 does not apply in this mode: a turn of 5 is enough to step.
    const struct {
        const char *name;
        Wheel wheel;
        bool steps;
    } cases[] = {
        {"a plain notch down", {QPointF(0, 20)}, true},
        {"a small plain turn up", {QPointF(0, -5)}, true},
        {"with Shift", {QPointF(0, 20), Qt::ShiftModifier}, false},
        {"with Alt", {QPointF(0, 20), Qt::AltModifier}, false},
        {"a button held", {QPointF(0, 20), Qt::NoModifier, Qt::LeftButton}, false},
        {"a touchpad", {QPointF(0, 20), Qt::NoModifier, Qt::NoButton, true}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        // A new region for each case, so a stream that has stepped cannot block the next one.
        region = makeRegion(true, &window);
        wheel(c.wheel);
        EXPECT_EQ(steps.size(), c.steps ? 1u : 0u);
        if (c.steps)
            EXPECT_EQ(steps[0], c.wheel.delta.y() > 0 ? 1 : -1);
        // Each event does exactly one thing: it steps or it scrolls the content.
        EXPECT_EQ(content->scrolled, c.steps ? 0 : 1);
        delete std::exchange(region, nullptr);
    }
}

TEST_F(WheelRegionTest, ARegionSwitchedOffOrOffADesktopHostEndsItsStreamAndNeverSteps)
{
    region = makeRegion(false, &window);
    wheelY(20);
    enabled = false;
    wheelY(20);
    EXPECT_TRUE(region->controller().isIdle());
    EXPECT_EQ(content->scrolled, 1);
    enabled = true;
    // Had the 20 from before the switch-off been kept, this one would make 40 and step.
    wheelY(20);
    EXPECT_TRUE(steps.empty());

    ui::ThemeData touch = ui::Theme::fallback();
    // Changes the platform under a live region; the 40 that follows would step on a desktop.
    touch.theme.platform = TargetPlatform::other;
    theme->setValue(touch);
    wheelY(40);
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(region->controller().isIdle());
}

TEST_F(WheelRegionTest, OfNestedRegionsOnlyTheInnerOneSteps)
{
    std::vector<int> outerSteps;
    DesktopDateWheelRegion::Config config;
    config.onStep = [&outerSteps](int step) { outerSteps.push_back(step); };
    auto *frame = new QWidget;
    outer = new DesktopDateWheelRegion(frame, config, &window);
    outer->setGeometry(0, 0, 600, 400);
    outer->show();
    // The inner region sits inside the outer one's content, so a wheel it did not take could
    // travel up to the outer region.
    region = makeRegion(false, frame);
    wheelY(40);
    EXPECT_EQ(steps, std::vector<int>{1});
    EXPECT_TRUE(outerSteps.empty());
    // Idle shows that the outer region did not even begin to count the wheel.
    EXPECT_TRUE(outer->controller().isIdle());
    region = nullptr; // goes with the outer region
}
