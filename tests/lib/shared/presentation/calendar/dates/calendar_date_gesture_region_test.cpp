/*
 * Feeds mouse input to date regions and checks which callbacks they run, in pointer and in touch
 * mode: taps, double clicks, holds, the date menu and adding. A region gets its callbacks from a
 * set of flags, and each callback writes a word to a shared log. The tests compare the whole log
 * with an expected line, so a wrong order or an extra call fails as well. Time moves only when a
 * test advances the fake clock, which makes gaps and hold times exact. Regions have to be gone,
 * with no timer running and no pointer down, when a test ends.
 */
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"

#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/app/pointer_router.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/utils/clock.h"
#include "support/fake_popover_host.h"
#include "support/test_support.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const CivilDate kRegionDay{2026, 5, 20};
const CivilDate kNextRegionDay{2026, 5, 21};

// What the date's callbacks were asked, in order.
struct DateActionLog {
    // Joined with spaces for comparison, so two taps and an add read "tap tap add".
    QStringList lines;
    std::string joined() const { return lines.join(QLatin1Char(' ')).toStdString(); }
};

// Which callbacks a region gets: each logs its name.
enum DateActions : unsigned {
    // The values are single bits, so a test combines them with |. A callback whose bit is missing
    // stays empty, and the region chooses its recognisers by what is set.
    tapAction = 1,
    doubleTapAction = 2,
    menuActions = 4, // onDateMenu, move, end, cancel
    addAction = 8,
};

// The members are public because one test hands the fixture by reference to lambdas in its table.
// Protected members could not be reached through a base reference from the test's own class.
class DateRegionTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        // The last pointer is remembered outside the fixture, so one left by an earlier test is
        // cleared here and again in TearDown.
        CalendarInteraction::forgetPointer_();
        window.resize(500, 300);
        // Scope, theme and interaction belong to the window and are made before the first region,
        // which depends on them.
        scope = new CalendarEditorAnchorScope(&window);
        theme = new ui::Theme(&window);
        interaction = new CalendarInteraction(&window, CalendarInputMode::pointer);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Tests that delete a region themselves also set the member to null, so nothing is deleted
        // twice here. Regions go before the checks below, because they must stop their own timers.
        delete region;
        delete second;
        // No timer outlives its gesture.
        EXPECT_EQ(clock.pendingTimers(), 0);
        EXPECT_TRUE(ui::PointerRouter::instance().downPointers().empty());
        CalendarInteraction::forgetPointer_();
        Clock::setInstance(nullptr);
    }

    // A desktop host in pointer mode, or a touch host in touch mode.
    void useTouch()
    {
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = TargetPlatform::other;
        theme->setValue(data);
        interaction->setMode(CalendarInputMode::touch);
    }

    // The callbacks capture the fixture, so a region must not outlive it.
    CalendarDateGestureRegion::Config configFor(unsigned actions, CivilDate date = kRegionDay)
    {
        CalendarDateGestureRegion::Config c;
        c.date = date;
        if (actions & tapAction)
            c.onTap = [this] { log.lines << QStringLiteral("tap"); };
        if (actions & doubleTapAction)
            c.onDoubleTap = [this] { log.lines << QStringLiteral("double"); };
        if (actions & menuActions) {
            c.onDateMenu = [this](CivilDate d, QPointF at) {
                // The day comes first, then the position in the window. With the default geometry
                // a press at (30, 30) in the region is logged as menu(20,70,70).
                log.lines << QStringLiteral("menu(%1,%2,%3)").arg(d.day).arg(at.x()).arg(at.y());
            };
            c.onDateMenuMove = [this](QPointF at) { log.lines << QStringLiteral("move(%1)").arg(at.x()); };
            c.onDateMenuEnd = [this] { log.lines << QStringLiteral("end"); };
            c.onDateMenuCancel = [this] { log.lines << QStringLiteral("cancel"); };
        }
        if (actions & addAction)
            c.onTimedAdd = [this] { log.lines << QStringLiteral("add"); };
        return c;
    }
    // The default corner is (40, 40), so a window position is the region's own position plus 40 in
    // both directions.
    CalendarDateGestureRegion *makeRegion(CalendarDateGestureRegion::Config c, QRect geometry = {40, 40, 300, 120})
    {
        auto *label = new QLabel(QString::number(c.date.day)); // before the move: arguments are unsequenced
        auto *r = new CalendarDateGestureRegion(label, std::move(c), &window);
        r->setGeometry(geometry);
        r->show();
        return r;
    }

    QPoint at(QWidget *w, QPoint p) const { return w->mapTo(&window, p); }
    void press(QWidget *w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(window.windowHandle(), b, {}, at(w, p));
    }
    void release(QWidget *w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(window.windowHandle(), b, {}, at(w, p));
        // Runs what the release put off to a microtask, so the log is complete when the test reads
        // it.
        ui::Microtasks::drain();
    }
    void click(QWidget *w, QPoint p)
    {
        press(w, p);
        release(w, p);
    }
    void moveTo(QWidget *w, QPoint p) { QTest::mouseMove(window.windowHandle(), at(w, p)); }

    FakeClock clock;
    QWidget window;
    CalendarEditorAnchorScope *scope = nullptr;
    ui::Theme *theme = nullptr;
    CalendarInteraction *interaction = nullptr;
    CalendarDateGestureRegion *region = nullptr;
    CalendarDateGestureRegion *second = nullptr;
    DateActionLog log;
};

} // namespace

TEST_F(DateRegionTest, EachModeRunsItsOwnRecognisers)
{
    CalendarDateTapController shared;
    // The last three columns are the recognisers expected. A shared controller takes the place of
    // the double tap recogniser, and so does adding on a desktop. In pointer mode the menu alone
    // still needs the tap recogniser, for its secondary click.
    const struct {
        const char *name;
        bool touch;
        unsigned actions;
        bool withController;
        bool tap, doubleTap, longPress;
    } cases[] = {
        {"touch: tap and double tap", true, tapAction | doubleTapAction, false, true, true, false},
        {"touch: a shared controller tells double taps", true, tapAction | doubleTapAction, true, true, false, false},
        {"touch: the date menu on a long press", true, menuActions, false, false, false, true},
        {"pointer: the date menu on a secondary click", false, menuActions, false, true, false, false},
        {"desktop add: clicks and a hold", false, tapAction | doubleTapAction | addAction, false, true, false, true},
        {"nothing to do", false, 0, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.touch)
            useTouch();
        CalendarDateGestureRegion::Config config = configFor(c.actions);
        if (c.withController)
            config.tapController = &shared;
        region = makeRegion(std::move(config));
        EXPECT_EQ(region->hasTapRecognizer(), c.tap);
        EXPECT_EQ(region->hasDoubleTapRecognizer(), c.doubleTap);
        EXPECT_EQ(region->hasLongPressRecognizer(), c.longPress);
        // A region without recognisers must not count as tappable, while one recogniser of the
        // three is enough.
        EXPECT_EQ(desktop_input_target::isTappableArea(region), c.tap || c.doubleTap || c.longPress);
        // Every region is its date's anchor.
        ASSERT_TRUE(scope->registry()->resolveSource(kRegionDay));
        EXPECT_EQ(scope->registry()->resolveSource(kRegionDay)->rect(), QRectF(40, 40, 300, 120));
        delete std::exchange(region, nullptr);
        // Undoes useTouch, since the next case may be a pointer one and shares the same window.
        theme->setValue(ui::Theme::fallback());
        interaction->setMode(CalendarInputMode::pointer);
    }
}

TEST_F(DateRegionTest, ASharedControllerTellsASecondTapOnTheDateByItsDelay)
{
    useTouch();
    // Outlives the regions of each round and carries the last tap from one to the other.
    CalendarDateTapController shared;
    const struct {
        qint64 gapMs;
        const char *expected;
    } cases[] = {
        {50, "tap tap"},
        {200, "tap double"},
        {600, "tap tap"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gapMs);
        log.lines.clear();
        // Two regions of one date (a header and a cell) make one double tap.
        CalendarDateGestureRegion::Config header = configFor(tapAction | doubleTapAction);
        header.tapController = &shared;
        // Copied before header is moved into its region; afterwards header could no longer be
        // relied on.
        CalendarDateGestureRegion::Config cell = header;
        region = makeRegion(std::move(header), {40, 20, 300, 40});
        second = makeRegion(std::move(cell), {40, 100, 300, 120});
        click(region, {20, 20});
        clock.advance(c.gapMs);
        click(second, {20, 20});
        EXPECT_EQ(log.joined(), c.expected);
        // Longer than the 600 ms that already fail to pair, so the first tap of the next round is
        // not taken as the second of this one.
        clock.advance(1000);
        delete std::exchange(region, nullptr);
        delete std::exchange(second, nullptr);
    }
}

TEST_F(DateRegionTest, ADesktopDoubleClickSelectsAtOnceAndAddsOnTheSecondClick)
{
    const struct {
        const char *name;
        // After the first press: the release, then the second press.
        qint64 releaseMs, secondPressMs;
        // The first press is at x 20, so 25 is 5 pixels away and 140 is 120 pixels away.
        int secondX;
        bool rightClickBetween;
        const char *expected;
    } cases[] = {
        {"within the rules", 20, 100, 25, false, "tap tap add"},
        {"30 ms after the first press", 10, 30, 20, false, "tap tap"},
        {"350 ms after the first release", 20, 370, 20, false, "tap tap"},
        {"120 px away", 20, 100, 140, false, "tap tap"},
        {"a right click between", 20, 100, 20, true, "tap tap"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        region = makeRegion(configFor(tapAction | addAction));
        press(region, {20, 20});
        clock.advance(c.releaseMs);
        release(region, {20, 20});
        // The tap is reported with the first release and does not wait to see whether a second
        // click follows.
        EXPECT_EQ(log.joined(), "tap");
        if (c.rightClickBetween) {
            // No time passes and the place is the same, so the other button is the one thing that
            // breaks the pair.
            press(region, {20, 20}, Qt::RightButton);
            release(region, {20, 20}, Qt::RightButton);
        }
        // Advances only the rest of the gap, as the clock has already moved by the release time:
        // 100 - 20 = 80 ms in the first case.
        clock.advance(c.secondPressMs - c.releaseMs);
        press(region, {c.secondX, 20});
        clock.advance(10);
        release(region, {c.secondX, 20});
        EXPECT_EQ(log.joined(), c.expected);
        clock.advance(1000);
        delete std::exchange(region, nullptr);
    }
}

TEST_F(DateRegionTest, TheDesktopDoubleClickMeasuresFromTheMainRectangle)
{
    app::HostCalls calls;
    testing_support::FakePopoverHost host(calls);
    host.main = QRectF(100, 80, 1280, 720);
    WindowsPopoverService service;
    // The instances point to locals of this test, so they are cleared at its end, before those
    // locals are destroyed and before TearDown deletes the region.
    app::HostCalls::setInstance(&calls);
    MethodChannelClient::setInstance(&host);
    WindowsPopoverService::setInstance(&service);
    ASSERT_TRUE(testing_support::await(service.initialize()));

    region = makeRegion(configFor(tapAction | addAction));
    click(region, {20, 20});
    // The main window moved 200 to the right: the date moved with it on the surface.
    host.moveMainWindow(QPointF(200, 0));
    // The move has to reach the service before the second click, or the click would be measured
    // from the old rectangle.
    testing_support::drainEvents();
    ASSERT_EQ(service.mainRect(), QRectF(300, 80, 1280, 720));
    clock.advance(100);
    // The clicks land at window x 60 and 260, 200 pixels apart. Measured from the main rectangle,
    // whose left edge moved from 100 to 300, they are in the same place and make a double click.
    click(region, {220, 20});
    EXPECT_EQ(log.joined(), "tap tap add");

    WindowsPopoverService::setInstance(nullptr);
    MethodChannelClient::setInstance(nullptr);
    app::HostCalls::setInstance(nullptr);
}

TEST_F(DateRegionTest, ATouchLongPressOpensTheDateMenuFollowsTheFingerAndEnds)
{
    useTouch();
    region = makeRegion(configFor(tapAction | menuActions));
    press(region, {30, 30});
    // One millisecond short of the hold time, so the menu must not have opened yet. The next
    // millisecond completes 500.
    clock.advance(499);
    EXPECT_EQ(log.joined(), "");
    clock.advance(1);
    moveTo(region, {90, 30});
    release(region, {90, 30});
    // At the press, in the view's coordinates.
    EXPECT_EQ(log.joined(), "menu(20,70,70) move(130) end");

    log.lines.clear();
    press(region, {30, 30});
    clock.advance(500);
    ui::PointerRouter::instance().cancelPointer(ui::PointerRouter::instance().downPointers().front());
    // The cancelled pointer is still pressed for the window. Its release must not add an end after
    // the cancel.
    release(region, {30, 30});
    EXPECT_EQ(log.joined(), "menu(20,70,70) cancel");
}

TEST_F(DateRegionTest, WithPointerInputAndNoAddTheMenuOpensOnARightClickOnly)
{
    region = makeRegion(configFor(menuActions));
    press(region, {30, 30});
    // Well past the 500 ms that open the menu by touch, so the empty log shows that a hold does
    // nothing here.
    clock.advance(800);
    release(region, {30, 30});
    EXPECT_EQ(log.joined(), "");

    press(region, {50, 40}, Qt::RightButton);
    release(region, {50, 40}, Qt::RightButton);
    // The press at (50, 40) plus the corner (40, 40) gives (90, 80). The end follows with the
    // release of the same click.
    EXPECT_EQ(log.joined(), "menu(20,90,80) end");

    // The same menu is the anchor's context menu.
    log.lines.clear();
    // The position is in the window and lies inside the region. The result is a function that
    // opens the menu, and it is empty where there is none, hence the check before the call.
    const auto open = scope->registry()->contextMenuAt(QPointF(100, 60), &window);
    ASSERT_TRUE(open);
    // No button is held in this case, so the menu reports its end at once.
    open(QPointF(100, 60));
    EXPECT_EQ(log.joined(), "menu(20,100,60) end");
}

TEST_F(DateRegionTest, HoldingTheButtonOnADesktopAddsAndNothingElse)
{
    region = makeRegion(configFor(tapAction | menuActions | addAction));
    press(region, {30, 30});
    // The hold adds as soon as the time is up, with the button still down. The menu callbacks are
    // set as well but must stay silent, and the release must not count as a tap.
    clock.advance(500);
    EXPECT_EQ(log.joined(), "add");
    release(region, {30, 30});
    EXPECT_EQ(log.joined(), "add");
}

TEST_F(DateRegionTest, AHoldEndsAsCancelledWhenItsRegionChangesDateOrGoes)
{
    useTouch();
    const struct {
        const char *name;
        // Runs while the button is down and the menu is open, and gets the fixture so that it can
        // change or delete the region.
        std::function<void(DateRegionTest &)> during;
        const char *expected;
    } cases[] = {
        {"another date",
         [](DateRegionTest &t) { t.region->setConfig(t.configFor(tapAction | menuActions, kNextRegionDay)); },
         "menu(20,70,70) cancel"},
        {"another hold time",
         [](DateRegionTest &t) {
             CalendarDateGestureRegion::Config c = t.configFor(tapAction | menuActions);
             // The hold has already fired at 500 ms, so the new time cannot matter to it. Changing
             // it still ends the running gesture.
             c.longPressDurationMs = 350;
             t.region->setConfig(std::move(c));
         },
         "menu(20,70,70) cancel"},
        {"disposed", [](DateRegionTest &t) { delete std::exchange(t.region, nullptr); }, "menu(20,70,70) cancel"},
        // Selecting the date it holds keeps the hold.
        {"now selected",
         [](DateRegionTest &t) {
             CalendarDateGestureRegion::Config c = t.configFor(tapAction | menuActions);
             c.selected = true;
             t.region->setConfig(std::move(c));
         },
         "menu(20,70,70) end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        region = makeRegion(configFor(tapAction | menuActions));
        press(region, {30, 30});
        clock.advance(500);
        c.during(*this);
        // Given in window coordinates, (30, 30) plus 40, because the region may have been deleted
        // and cannot map the point. After a cancel this release must add nothing.
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(70, 70));
        ui::Microtasks::drain();
        EXPECT_EQ(log.joined(), c.expected);
        delete std::exchange(region, nullptr);
    }
}

TEST_F(DateRegionTest, AViewMayDropTheRegionFromItsOwnCallbacks)
{
    // Selecting a date rebuilds the view, which may make its regions anew.
    for (unsigned actions : {unsigned(tapAction), unsigned(tapAction | addAction)}) {
        SCOPED_TRACE(actions);
        CalendarDateGestureRegion::Config config = configFor(actions);
        config.onTap = [this] {
            log.lines << QStringLiteral("tap");
            // Deletes the region while its own callback is running, so the region must not touch
            // its members after calling onTap. The member is set to null before the deletion.
            delete std::exchange(region, nullptr);
        };
        region = makeRegion(std::move(config));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 60));
        ui::Microtasks::drain();
        // Lands on the same spot at once, where a region with adding would have seen a double
        // click. The region is gone, so the log keeps its single tap.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 60));
        ui::Microtasks::drain();
        EXPECT_EQ(region, nullptr);
        EXPECT_EQ(log.joined(), "tap");
        log.lines.clear();
        // Lets the double click time run out, so the first click of the next round stands alone.
        clock.advance(1000);
    }
}
