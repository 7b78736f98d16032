/*
 * Drives the tap, double tap, long press and drag recognisers, and the pointer router behind them,
 * with Qt input events, and checks the order in which their callbacks run. The fixture puts a
 * widget in a shown window; a test attaches detectors or listeners to it, sends presses, moves a
 * fake clock forward by hand and compares a log of short words with the expected line. The router
 * is one instance shared by the tests, so a test has to finish the presses it begins, which the
 * teardown checks.
 */
#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"
#include "shared/utils/clock.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using ui::PointerEvent;
using ui::PointerPhase;

namespace {

// A shown window on a fake clock; presses go in through the window system, as
// Qt delivers them.
class GestureKitTest : public ::testing::Test {
protected:
    // The fake clock goes in before any recogniser exists, so that a hold or a double tap waits
    // for clock.advance() and not for real time. The area is made before the window is shown and
    // appears with it; widgets a test adds later need a show() of their own.
    void SetUp() override
    {
        Clock::setInstance(&clock);
        window.resize(400, 300);
        area = new QWidget(&window);
        area->setGeometry(50, 40, 200, 120);
        window.show();
        // Events go to windowHandle(), which a window has only once it is created natively, so
        // without a shown window the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Runs while the window and the detectors in it still exist, since the fixture's members are
    // destroyed later: a gesture that a test left open shows up here.
    void TearDown() override
    {
        // No timer outlives its gesture.
        EXPECT_EQ(clock.pendingTimers(), 0);
        EXPECT_EQ(ui::PointerRouter::instance().arena().arenaCount(), 0);
        EXPECT_TRUE(ui::PointerRouter::instance().downPointers().empty());
        // The clock is a member of the fixture, so the global pointer to it is dropped before it
        // dies.
        Clock::setInstance(nullptr);
    }

    // Events for the window take window coordinates, while the tests speak in those of a widget:
    // {20, 20} in the area, which sits at (50, 40), becomes (70, 60). The widget only supplies the
    // offset. Qt picks the receiver by what lies at that point, so a press given in the area's
    // terms can land on a child over it.
    QPoint at(QWidget *w, QPoint p) const { return w->mapTo(&window, p); }
    void press(QWidget *w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(window.windowHandle(), b, {}, at(w, p));
    }
    void release(QWidget *w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(window.windowHandle(), b, {}, at(w, p));
    }
    void moveTo(QWidget *w, QPoint p) { QTest::mouseMove(window.windowHandle(), at(w, p)); }
    void click(QWidget *w, QPoint p)
    {
        press(w, p);
        release(w, p);
    }

    FakeClock clock;
    QWidget window;
    QWidget *area = nullptr;
};

// What one recogniser of each kind reported, in order.
struct GestureLog {
    std::vector<QString> lines;
    void add(const QString &line) { lines.push_back(line); }
    // Returns a std::string so that EXPECT_EQ can compare it with a plain literal and print both;
    // with nothing logged it is empty.
    std::string joined() const
    {
        QStringList all;
        for (const QString &l : lines)
            all << l;
        return all.join(QLatin1Char(' ')).toStdString();
    }
};

// The detector takes over the recogniser, and the returned pointer is good only while the detector
// keeps it. The log is captured by reference and must outlive the gestures; the name is captured
// by value because the callbacks run after this function has returned.
ui::TapRecognizer *loggedTap(ui::GestureDetector *detector, GestureLog &log,
                             const QString &name = QStringLiteral("tap"))
{
    auto *tap = detector->add(std::make_unique<ui::TapRecognizer>());
    tap->onTapDown = [&log, name](const ui::TapDetails &) { log.add(name + QStringLiteral("-down")); };
    tap->onTap = [&log, name] { log.add(name); };
    tap->onTapCancel = [&log, name] { log.add(name + QStringLiteral("-cancel")); };
    return tap;
}

// The move line carries the horizontal distance from where the press began, not the step since the
// last move. End and cancel have words of their own, since a press released before its time logs
// hold-cancel with no hold before it.
ui::LongPressRecognizer *loggedLongPress(ui::GestureDetector *detector, GestureLog &log, qint64 ms = 500)
{
    auto *press = detector->add(std::make_unique<ui::LongPressRecognizer>(ms));
    press->onLongPressStart = [&log](const ui::LongPressDetails &) { log.add(QStringLiteral("hold")); };
    press->onLongPressMoveUpdate = [&log](const ui::LongPressDetails &d) {
        log.add(QStringLiteral("hold-move(%1)").arg(d.offsetFromOrigin.x()));
    };
    press->onLongPressEnd = [&log](const ui::LongPressDetails &) { log.add(QStringLiteral("hold-end")); };
    press->onLongPressCancel = [&log] { log.add(QStringLiteral("hold-cancel")); };
    return press;
}

} // namespace

TEST_F(GestureKitTest, ATapMayTravelEighteenPixels)
{
    const struct {
        int travel;
        const char *expected;
    } cases[] = {
        {0, "tap-down tap"},
        {18, "tap-down tap"},
        // Alone in its arena it has won at once, told its down, and is cancelled.
        {19, "tap-down tap-cancel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.travel);
        auto *detector = new ui::GestureDetector(area);
        GestureLog log;
        loggedTap(detector, log);
        press(area, {20, 20});
        // The limit is inclusive: 18 pixels still make a tap and 19 do not, and the release that
        // follows adds nothing after the cancel.
        moveTo(area, {20 + c.travel, 20});
        release(area, {20 + c.travel, 20});
        EXPECT_EQ(log.joined(), c.expected);
        // Each case has a detector of its own, so that no tap left from an earlier case competes
        // in the arena. It goes before the log its callbacks refer to.
        delete detector;
    }
}

TEST_F(GestureKitTest, TapAndLongPressCompeteForOnePress)
{
    auto *detector = new ui::GestureDetector(area);
    GestureLog log;
    loggedTap(detector, log);
    loggedLongPress(detector, log);

    // Released early: the long press gives up and the tap wins.
    press(area, {30, 30});
    // After 50 ms the tap has not told its down yet, which is why tap-down comes only at the
    // release, once the long press has given up.
    clock.advance(50);
    release(area, {30, 30});
    EXPECT_EQ(log.joined(), "hold-cancel tap-down tap");

    // Held: the tap told its down after 100 ms and is cancelled when the long press wins.
    log.lines.clear();
    press(area, {30, 30});
    clock.advance(499);
    EXPECT_EQ(log.joined(), "tap-down");
    // The 500th millisecond decides. The move that follows is 60 pixels, far over the tap's 18,
    // yet it ends nothing and only moves the hold, because the long press has already won.
    clock.advance(1);
    moveTo(area, {90, 30});
    release(area, {90, 30});
    EXPECT_EQ(log.joined(), "tap-down tap-cancel hold hold-move(60) hold-end");

    // Moving beyond the slop before the time is up ends both.
    log.lines.clear();
    press(area, {30, 30});
    // 30 pixels down with no time passed: the tap had not told its down, so it ends without a word
    // and only the long press logs a cancel. The 600 ms after it show that no hold starts late.
    moveTo(area, {30, 60});
    clock.advance(600);
    release(area, {30, 60});
    EXPECT_EQ(log.joined(), "hold-cancel");
}

TEST_F(GestureKitTest, TheInnermostTapWinsAndASecondaryTapIsItsOwn)
{
    auto *inner = new QWidget(area);
    inner->setGeometry(10, 10, 60, 60);
    inner->show();
    GestureLog log;
    // Both taps write to one log, so the expected line also shows that the losing outer tap says
    // nothing, not even a cancel, as it never told a down.
    auto *outerTap = loggedTap(new ui::GestureDetector(area), log, QStringLiteral("outer"));
    loggedTap(new ui::GestureDetector(inner), log, QStringLiteral("inner"));
    QPointF secondaryAt;
    outerTap->onSecondaryTapUp = [&](const ui::TapDetails &d) {
        secondaryAt = d.position;
        log.add(QStringLiteral("outer-secondary"));
    };

    click(inner, {5, 5});
    EXPECT_EQ(log.joined(), "inner-down inner");

    // The inner recogniser has nothing for the secondary button; the outer one does.
    log.lines.clear();
    press(inner, {5, 5}, Qt::RightButton);
    release(inner, {5, 5}, Qt::RightButton);
    EXPECT_EQ(log.joined(), "outer-secondary");
    // The position is the window's, wherever the recogniser sits: (5, 5) in the inner widget is
    // (15, 15) in the area and (65, 55) here.
    EXPECT_EQ(secondaryAt, QPointF(at(inner, {5, 5})));
}

TEST_F(GestureKitTest, ADoubleTapHoldsTheFirstTapUntilItsTimeIsUp)
{
    auto *detector = new ui::GestureDetector(area);
    GestureLog log;
    loggedTap(detector, log);
    auto *doubleTap = detector->add(std::make_unique<ui::DoubleTapRecognizer>());
    doubleTap->onDoubleTap = [&log] { log.add(QStringLiteral("double")); };

    // The gap runs from the first release to the second press, and a negative one means there is
    // no second press. secondX is in the area's coordinates; the first press is at 20, so 150 puts
    // the second 130 pixels away.
    const struct {
        const char *name;
        qint64 gapMs;
        int secondX;
        const char *expected;
    } cases[] = {
        // The single tap is told only once the double tap gives up.
        {"alone", -1, 0, "tap-down tap"},
        {"in time", 150, 20, "double"},
        // A second press too soon (a touch seen twice) or too far away starts
        // afresh; the first tap, still undecided, gives way to it.
        {"too soon", 10, 20, "tap-down tap"},
        {"too far", 150, 150, "tap-down tap"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        press(area, {20, 20});
        release(area, {20, 20});
        // Without the double tap this release would have told the tap. While a second press may
        // still come, nothing is reported.
        EXPECT_EQ(log.joined(), "");
        if (c.gapMs >= 0) {
            clock.advance(c.gapMs);
            click(area, {c.secondX, 20});
        }
        // Long enough for a double tap that is still waiting to give up, which lets the tap be
        // told. It also leaves the shared detector idle for the next case. Where the second press
        // starts afresh, the one "tap-down tap" shows that the two clicks are not both reported.
        clock.advance(400);
        EXPECT_EQ(log.joined(), c.expected);
    }
}

TEST_F(GestureKitTest, ADragStartsWhereThePressWentDownAndBeatsTheTap)
{
    auto *detector = new ui::GestureDetector(area);
    GestureLog log;
    loggedTap(detector, log);
    auto *drag = detector->add(std::make_unique<ui::DragRecognizer>());
    // Positions come in window coordinates; taking off the area's origin gives 70 - 50 = 20, the x
    // of the press and not of the move that started the drag.
    drag->onStart = [&](const ui::DragDetails &d) {
        log.add(QStringLiteral("start(%1)").arg(d.position.x() - at(area, {0, 0}).x()));
        EXPECT_EQ(drag->activePointer(), ui::PointerRouter::instance().downPointers().front());
    };
    drag->onUpdate = [&](const ui::DragDetails &d) { log.add(QStringLiteral("by(%1)").arg(d.delta.x())); };
    drag->onEnd = [&](const ui::DragDetails &) { log.add(QStringLiteral("end")); };
    drag->onCancel = [&] { log.add(QStringLiteral("drag-cancel")); };

    // A mouse drag starts after two pixels.
    press(area, {20, 20});
    // Exactly two pixels are not enough yet; the travel has to exceed them.
    moveTo(area, {22, 20});
    EXPECT_EQ(log.joined(), "");
    // At five pixels the drag wins and reports twice: a start at 20, then an update by the whole 5
    // since the press. The deltas so add up to the full travel, 5 + 10 = 15, from 20 to 35. The
    // tap had told no down and logs no cancel.
    moveTo(area, {25, 20});
    moveTo(area, {35, 20});
    release(area, {35, 20});
    EXPECT_EQ(log.joined(), "start(20) by(5) by(10) end");
    EXPECT_FALSE(drag->activePointer());

    // Cancelling the pointer cancels the drag.
    log.lines.clear();
    press(area, {20, 20});
    moveTo(area, {40, 20});
    // activePointer() may be dereferenced only while a drag is on; after the end it is empty, as
    // checked above. The release below belongs to a cancelled pointer and brings no end.
    ui::PointerRouter::instance().cancelPointer(*drag->activePointer());
    release(area, {40, 20});
    EXPECT_EQ(log.joined(), "start(20) by(20) drag-cancel");
}

TEST_F(GestureKitTest, AxisDragsShareAPressByTheWayItFirstTravels)
{
    // A sideways row inside a vertical list: the inner one is offered the press first.
    auto *inner = new QWidget(area);
    // Covers the whole area, so presses given in the area's coordinates land on this widget and
    // are offered to both detectors.
    inner->setGeometry(0, 0, 200, 120);
    inner->show();
    GestureLog log;
    auto *outer = new ui::GestureDetector(area);
    auto *vertical = outer->add(std::make_unique<ui::DragRecognizer>());
    vertical->axis = Qt::Vertical;
    vertical->slop = 10;
    vertical->onStart = [&](const ui::DragDetails &) { log.add(QStringLiteral("vertical")); };
    auto *row = new ui::GestureDetector(inner);
    auto *horizontal = row->add(std::make_unique<ui::DragRecognizer>());
    horizontal->axis = Qt::Horizontal;
    horizontal->slop = 10;
    horizontal->onStart = [&](const ui::DragDetails &) { log.add(QStringLiteral("horizontal")); };
    // Measured from the press at (25, 60): (20, 75) is 5 across and 15 down, past the slop of 10
    // on the vertical axis alone; (40, 62) is 15 across and 2 down; (30, 35) goes 25 up; (-5, 60)
    // goes 30 left and out of the area. Either direction along an axis counts, and only the winner
    // reports a start.
    const struct {
        QPoint to;
        const char *expected;
    } cases[] = {{{20, 75}, "vertical"}, {{40, 62}, "horizontal"}, {{30, 35}, "vertical"}, {{-5, 60}, "horizontal"}};
    for (const auto &c : cases) {
        log.lines.clear();
        press(area, {25, 60});
        // A short wobble under both slops decides nothing.
        moveTo(area, {28, 63});
        moveTo(area, c.to);
        release(area, c.to);
        EXPECT_EQ(log.joined(), c.expected) << c.to.x() << "," << c.to.y();
    }
}

TEST_F(GestureKitTest, EveryPressIsAPointerOfItsOwnAndButtonChangesAreMoves)
{
    std::vector<PointerEvent> seen;
    const Subscription route
        = ui::PointerRouter::instance().addGlobalRoute([&](const PointerEvent &e) { seen.push_back(e); });

    // The first button down begins the pointer and the last one up ends it: left down is the down,
    // right joining and left leaving are moves, right leaving is the up. The click afterwards adds
    // a down and an up, which makes six events.
    press(area, {10, 20});
    press(area, {10, 20}, Qt::RightButton);
    release(area, {10, 20});
    release(area, {10, 20}, Qt::RightButton);
    click(area, {30, 20});

    ASSERT_EQ(seen.size(), 6u);
    const PointerPhase phases[] = {PointerPhase::down, PointerPhase::move, PointerPhase::move,
                                   PointerPhase::up,   PointerPhase::down, PointerPhase::up};
    // These are the buttons still held after each event, hence none at an up.
    const Qt::MouseButtons buttons[] = {
        Qt::LeftButton, Qt::LeftButton | Qt::RightButton, Qt::RightButton, Qt::NoButton, Qt::LeftButton, Qt::NoButton};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].phase, phases[i]);
        EXPECT_EQ(seen[i].buttons, buttons[i]);
        EXPECT_EQ(seen[i].view, &window);
    }
    EXPECT_EQ(seen[0].pointer, seen[3].pointer);
    // A later press gets a higher number, so the number of a finished press does not match the new
    // one.
    EXPECT_GT(seen[4].pointer, seen[0].pointer);
    // Positions are the view's: the widget's offset is added.
    EXPECT_EQ(seen[0].position, QPointF(60, 60));
    EXPECT_EQ(seen[0].hit, area);
}

TEST_F(GestureKitTest, CancellingAPointerEndsEverythingTrackingItAndDropsTheRestOfThePress)
{
    auto *detector = new ui::GestureDetector(area);
    GestureLog log;
    loggedTap(detector, log);
    loggedLongPress(detector, log);
    auto *listener = new ui::PointerListener(area);
    listener->onCancel = [&](const PointerEvent &) { log.add(QStringLiteral("listener-cancel")); };
    listener->onUp = [&](const PointerEvent &) { log.add(QStringLiteral("listener-up")); };
    std::vector<PointerPhase> routed;
    const Subscription route
        = ui::PointerRouter::instance().addGlobalRoute([&](const PointerEvent &e) { routed.push_back(e.phase); });

    press(area, {30, 30});
    // By 600 ms the tap has told its down and lost to the hold at 500, so the cancel below meets a
    // long press that has already won.
    clock.advance(600);
    ASSERT_EQ(ui::PointerRouter::instance().downPointers().size(), 1u);
    // A hold cancelled after its start logs hold-cancel in place of hold-end. The move and the
    // release after it are dropped: there is no listener-up, and the route sees just a down and a
    // cancel.
    ui::PointerRouter::instance().cancelPointer(ui::PointerRouter::instance().downPointers().front());
    moveTo(area, {40, 30});
    release(area, {40, 30});
    EXPECT_EQ(log.joined(), "tap-down tap-cancel hold listener-cancel hold-cancel");
    EXPECT_EQ(routed, (std::vector<PointerPhase>{PointerPhase::down, PointerPhase::cancel}));

    // The next press is a new pointer again.
    log.lines.clear();
    // The listener hears the up before the tap is settled, which is why listener-up leads the
    // line.
    click(area, {30, 30});
    EXPECT_EQ(log.joined(), "listener-up hold-cancel tap-down tap");
}

TEST_F(GestureKitTest, APressEndsWhenTheWidgetItWentDownOnGoes)
{
    auto *inner = new QWidget(area);
    inner->setGeometry(10, 10, 60, 60);
    inner->show();
    GestureLog log;
    loggedLongPress(new ui::GestureDetector(area), log);
    auto *listener = new ui::PointerListener(area);
    listener->onUp = [&](const PointerEvent &) { log.add(QStringLiteral("up")); };

    press(inner, {5, 5});
    // Worked out before the delete, because the mapping needs the widget.
    const QPoint where = at(inner, {5, 5});
    delete inner;
    // Qt finds no widget for the release: the window's own ends the press.
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, where);
    // The hold would have been due at 500 ms; going past that shows that its wait ended with the
    // press.
    clock.advance(600);
    EXPECT_EQ(log.joined(), "up hold-cancel");

    // Had the release gone unseen altogether, the next press of that button ends it.
    log.lines.clear();
    press(area, {5, 5});
    const int first = ui::PointerRouter::instance().downPointers().front();
    const QPointF lost = QPointF(at(area, {5, 5}));
    // A second left press with no release in between, built by hand and sent straight to the area.
    // The old press has to end first, so one pointer stays down and has a higher number. The log
    // gets a hold-cancel but no up: the listener is not told of a release that never arrived.
    QMouseEvent again(QEvent::MouseButtonPress, lost, window.mapToGlobal(lost), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    again.setTimestamp(999999);
    QApplication::sendEvent(area, &again);
    ASSERT_EQ(ui::PointerRouter::instance().downPointers().size(), 1u);
    EXPECT_GT(ui::PointerRouter::instance().downPointers().front(), first);
    EXPECT_EQ(log.joined(), "hold-cancel");
    // Ends the second press, which the teardown would otherwise find still down.
    release(area, {5, 5});
}

TEST_F(GestureKitTest, AButtonUnderAPressWinsItsClickAndLosesToALongPress)
{
    auto *button = new QPushButton(QStringLiteral("+"), area);
    button->setGeometry(10, 10, 60, 30);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    auto *detector = new ui::GestureDetector(area);
    GestureLog log;
    loggedTap(detector, log);
    loggedLongPress(detector, log);

    // On a quick click the button wins the press. The detector's tap loses before it has told its
    // down and logs nothing; the long press logs its cancel.
    click(button, {20, 10});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(log.joined(), "hold-cancel");

    log.lines.clear();
    press(button, {20, 10});
    // At 500 ms the long press wins and the button has to let go: the release over it adds no
    // click, so the count stays at 1. The move from 20 to 22 gives hold-move(2).
    clock.advance(500);
    moveTo(button, {22, 10});
    release(button, {22, 10});
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(log.joined(), "tap-down tap-cancel hold hold-move(2) hold-end");
}

namespace {

// A button in the area that counts its clicks.
QPushButton *countedButton(QWidget *area, int &clicks)
{
    auto *button = new QPushButton(QStringLiteral("+"), area);
    // Covers x 10 to 70 and y 10 to 40 of the area, which leaves a point such as (150, 80) to the
    // area itself.
    button->setGeometry(10, 10, 60, 30);
    button->show();
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    return button;
}

} // namespace

// A listener around a button that cancels the press (a caption drag taking
// over): the button had won its press alone, and still lets go without a click.
TEST_F(GestureKitTest, CancellingAPressOnAButtonLetsTheButtonGoWithoutAClick)
{
    int clicks = 0;
    QPushButton *button = countedButton(area, clicks);
    auto *listener = new ui::PointerListener(area);
    // Cancels from inside the delivery of the move, so the pointer ends while one of its own
    // events is being handed out.
    listener->onMove = [](const PointerEvent &e) { ui::PointerRouter::instance().cancelPointer(e.pointer); };

    press(button, {20, 10});
    ASSERT_TRUE(button->isDown());
    moveTo(button, {24, 10});
    EXPECT_FALSE(button->isDown());
    moveTo(button, {20, 10}); // back over it: still let go
    release(button, {20, 10});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->isDown());

    // With the callback gone the same button clicks again: the cancel affected that one press and
    // left nothing behind on the button.
    listener->onMove = nullptr;
    click(button, {20, 10});
    EXPECT_EQ(clicks, 1);
}

// A detector's filter keeps it out of the presses it leaves alone: the button
// under them keeps its press, and the recogniser never hears of them.
TEST_F(GestureKitTest, ADetectorOffersOnlyThePressesItsFilterLets)
{
    int clicks = 0;
    QPushButton *button = countedButton(area, clicks);
    auto *detector = new ui::GestureDetector(area);
    // Asked with the down event, it answers for the whole press. It is false when the button was
    // hit, so the first two clicks never make a double tap, although they come 100 ms apart just
    // like the two on the bare area further down.
    detector->pressFilter = [button](const PointerEvent &down) { return down.hit != button; };
    GestureLog log;
    auto *doubleTap = detector->add(std::make_unique<ui::DoubleTapRecognizer>());
    doubleTap->onDoubleTap = [&] { log.add(QStringLiteral("double")); };

    click(button, {20, 10});
    clock.advance(100);
    click(button, {20, 10});
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(log.joined(), "");

    click(area, {150, 80});
    clock.advance(100);
    click(area, {150, 80});
    EXPECT_EQ(log.joined(), "double");
}

TEST_F(GestureKitTest, ARecogniserMayBeDroppedInItsOwnCallback)
{
    auto *detector = new ui::GestureDetector(area);
    int taps = 0;
    auto *tap = detector->add(std::make_unique<ui::TapRecognizer>());
    // onTapUp comes before onTap within one release, so deleting the detector here destroys the
    // recogniser between its two callbacks.
    tap->onTapUp = [&](const ui::TapDetails &) { delete detector; };
    tap->onTap = [&] { ++taps; };
    // With a long press beside it the tap has not won at the down, so the deletion falls while the
    // release is being settled.
    auto *press = detector->add(std::make_unique<ui::LongPressRecognizer>());
    press->onLongPressStart = [](const ui::LongPressDetails &) {};
    click(area, {30, 30});
    // Dropped before its tap was told: a disposed recogniser calls nothing.
    EXPECT_EQ(taps, 0);
    // If the recogniser could still be reached, this click would run onTapUp again and delete the
    // detector a second time.
    click(area, {30, 30});
    EXPECT_EQ(taps, 0);
}

TEST_F(GestureKitTest, TheInnermostScrollOfferIsTakenAndAHandledWheelGoesNoFurther)
{
    struct WheelCounter : QWidget {
        using QWidget::QWidget;
        // Counts just the wheels that no handler kept from the widget.
        int wheels = 0;
        void wheelEvent(QWheelEvent *event) override
        {
            ++wheels;
            event->accept();
        }
    };
    auto *content = new WheelCounter(area);
    content->setGeometry(10, 10, 100, 100);
    content->show();
    auto *outer = new ui::PointerListener(area);
    auto *inner = new ui::PointerListener(content);
    QStringList chosen;
    bool handle = true;
    QPointF delta;
    // A listener does not act on the scroll itself: it registers a handler with the resolver, and
    // the name is logged only when the resolver calls that handler. The name is captured by value
    // because the parameter is gone by then; the other three are locals of the test that outlast
    // the wheels.
    const auto offer = [&](ui::PointerListener *listener, const QString &name) {
        listener->onScroll = [&chosen, &handle, &delta, name](const PointerEvent &e) {
            ui::PointerRouter::instance().signalResolver().registerHandler(
                e, [&chosen, &handle, &delta, name](const PointerEvent &ev) {
                    chosen << name;
                    delta = ev.scrollDelta;
                    return handle;
                });
        };
    };
    offer(outer, QStringLiteral("outer"));
    offer(inner, QStringLiteral("inner"));
    quint64 timestamp = 1000;
    const auto wheel = [&] {
        const QPointF local(50, 50);
        // A notch towards the user.
        QWheelEvent event(local, content->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        event.setTimestamp(++timestamp);
        QApplication::sendEvent(content, &event);
    };

    wheel();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("inner")});
    // Qt's angle of -120 becomes a positive delta of one notch in pixels, so the sign is turned
    // round on the way.
    EXPECT_EQ(delta, QPointF(0, ui::wheelNotchPixels()));
    EXPECT_EQ(content->wheels, 0);

    // A handler that returns false leaves the event to Qt, and the widget counts it. The list
    // grows by one name only, so a declined wheel is not offered to the other listener in turn.
    handle = false;
    wheel();
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_EQ(content->wheels, 1);
}

TEST_F(GestureKitTest, AnEarlyKeyHandlerTakesAKeyBeforeShortcutsAndTheFocusedWidget)
{
    auto *field = new QLineEdit(&window);
    field->show();
    field->setFocus();
    int shortcuts = 0;
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), &window);
    // An application shortcut does not depend on which widget has the focus, so it would fire here
    // if the handler let the key through.
    shortcut->setContext(Qt::ApplicationShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    bool take = true;
    std::vector<ui::EarlyKeyEvent::Phase> heard;
    // Other keys are let through unrecorded. For F5 and A the phase is noted whatever the answer,
    // and the answer decides: true ends the key here, false sends it on to the shortcut or the
    // field.
    const Subscription handler = ui::PointerRouter::instance().addEarlyKeyHandler([&](const ui::EarlyKeyEvent &e) {
        if (e.key != Qt::Key_F5 && e.key != Qt::Key_A)
            return false;
        heard.push_back(e.phase);
        return take;
    });

    QTest::keyClick(field, Qt::Key_F5);
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(field->text(), QString());
    // Each key heard once a press and once a release.
    EXPECT_EQ(heard,
              (std::vector<ui::EarlyKeyEvent::Phase>{ui::EarlyKeyEvent::Phase::down, ui::EarlyKeyEvent::Phase::up,
                                                     ui::EarlyKeyEvent::Phase::down, ui::EarlyKeyEvent::Phase::up}));
    // A window system that releases a held key before each repeat: the key is still down.
    heard.clear();
    // The last argument marks the release as an auto-repeat, which is what makes it a repeat and
    // not an up.
    QKeyEvent heldRelease(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(field, &heldRelease);
    EXPECT_EQ(heard, std::vector<ui::EarlyKeyEvent::Phase>{ui::EarlyKeyEvent::Phase::repeat});

    take = false;
    QTest::keyClick(field, Qt::Key_F5);
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(shortcuts, 1);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
}
