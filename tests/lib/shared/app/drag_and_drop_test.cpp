/*
 * Drives drags with mouse events sent to a real window while time runs on a fake clock. A press on
 * the card arms its source, movement or a hold opens the one current session, and the session asks
 * the targets under the pointer until a release or a cancellation ends it. Source and target
 * callbacks write to a shared log, and the tests compare its entries in order, so a missing, extra
 * or misplaced call fails. Coordinates are given relative to a widget and mapped to the window
 * before they are sent.
 */
#include "shared/app/drag_and_drop.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/overlay.h"
#include "shared/app/pointer_router.h"
#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"
#include "shared/utils/clock.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What a dragged event card carries in these tests.
struct DndCard {
    QString id;
};

// A window whose content is an overlay over a base: a source card, a day cell
// holding an hour slot, and a second day cell; presses go in through the
// window system, on a fake clock.
class DragAndDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before any widget is built, so code that asks for the global clock gets the
        // fake one.
        Clock::setInstance(&clock);
        window.resize(400, 300);
        overlay = new ui::Overlay(&window);
        overlay->setGeometry(0, 0, 400, 300);
        auto *base = new QWidget;
        overlay->setBase(base);
        card = new QWidget(base);
        card->setGeometry(20, 20, 100, 40);
        day = new QWidget(base);
        day->setGeometry(150, 20, 200, 120);
        slot = new QWidget(day);
        // The slot lies 60 pixels down inside the day, so slot point (20,10) is day point (20,70).
        // The expected logs below rely on this.
        slot->setGeometry(0, 60, 200, 30);
        otherDay = new QWidget(base);
        otherDay->setGeometry(150, 160, 200, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        // Presses go through windowHandle(), which exists only once the native window has been
        // created, so the window must be up before a test body runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Session, router and clock are reached through global access and survive a single test. Each
    // test must therefore end with no drag, no pending timer and no pressed pointer, or the next
    // one would start from leftover state.
    void TearDown() override
    {
        // Released first, so that the checks below also cover whatever it held on the clock or the
        // router.
        cancellation.reset();
        EXPECT_EQ(ui::DragSession::current(), nullptr);
        EXPECT_EQ(clock.pendingTimers(), 0);
        EXPECT_TRUE(ui::PointerRouter::instance().downPointers().empty());
        // The fake clock is a member of the fixture and is about to be destroyed, so the global
        // pointer has to let go of it first.
        Clock::setInstance(nullptr);
    }

    // The card as a source of `DndCard{"A"}` with a 100 x 40 feedback.
    ui::DragSource *makeSource(bool touch = false)
    {
        ui::DragSource::Config config;
        config.data = [] { return ui::DragData::of(DndCard{QStringLiteral("A")}); };
        config.feedback = [] {
            auto *w = new QWidget;
            w->resize(100, 40);
            return w;
        };
        // Touch is imitated with the mouse: refusing to start on movement leaves the hold as the
        // only way into a drag.
        if (touch)
            config.startsOnMove = [](const ui::PointerEvent &) { return false; };
        config.onStarted = [this](const ui::DragStartDetails &d) {
            log << QStringLiteral("started(%1,%2 grab %3,%4)")
                       .arg(d.position.x())
                       .arg(d.position.y())
                       .arg(d.grabPoint.x())
                       .arg(d.grabPoint.y());
        };
        config.onEnd = [this](const ui::DragEndDetails &d) {
            // Indexed by the numeric value of the outcome, so the names must keep the order of the
            // enum.
            static const char *names[] = {"accepted", "rejected", "cancelled"};
            log << QStringLiteral("end(%1)").arg(QLatin1String(names[int(d.outcome)]));
        };
        // The source belongs to the card: deleting the card removes it, as the tests that delete
        // the card during a drag rely on.
        return new ui::DragSource(card, config, clock);
    }

    // A target that logs under `name` and takes cards unless `accepts` is off.
    ui::DropTarget *makeTarget(QWidget *host, const QString &name, bool accepts = true)
    {
        ui::DropTarget::For<DndCard> typed;
        // Each question is logged before it is answered, so the log also shows how often a
        // refusing target was asked.
        typed.willAccept = [this, name, accepts](const DndCard &c, QPointF) {
            log << name + QStringLiteral("?") + c.id;
            return accepts;
        };
        typed.onMove = [this, name, host](const DndCard &, QPointF p) {
            // The session reports window coordinates, while the log holds coordinates of the host.
            // With the day at (150,20), window point (160,30) is logged as 10,10.
            const QPointF local = host->mapFrom(host->window(), p);
            log << QStringLiteral("%1@%2,%3").arg(name).arg(local.x()).arg(local.y());
        };
        typed.onLeave = [this, name](const DndCard &) { log << name + QStringLiteral("-leave"); };
        typed.onAccept = [this, name](const DndCard &c, QPointF) { log << name + QStringLiteral("!") + c.id; };
        return new ui::DropTarget(host, typed);
    }

    // Works for points outside the widget too, which lets a test name a window position relative
    // to any widget that still exists.
    QPoint at(QWidget *w, QPoint p) const { return w->mapTo(&window, p); }
    void press(QWidget *w, QPoint p) { QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at(w, p)); }
    void moveTo(QWidget *w, QPoint p) { QTest::mouseMove(window.windowHandle(), at(w, p)); }
    void release(QWidget *w, QPoint p) { QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at(w, p)); }
    // Empties the log as it returns it, so each comparison covers only what happened since the
    // previous one.
    QStringList take() { return std::exchange(log, {}); }

    FakeClock clock;
    QWidget window;
    ui::Overlay *overlay = nullptr;
    QWidget *card = nullptr;
    QWidget *day = nullptr;
    QWidget *slot = nullptr;
    QWidget *otherDay = nullptr;
    std::unique_ptr<DesktopEventDragCancellation> cancellation;
    QStringList log;
};

} // namespace

TEST_F(DragAndDropTest, APointerDragStartsOnMovementAndItsFeedbackKeepsTheGrabOffset)
{
    ui::DragSource *source = makeSource();
    press(card, {30, 10});
    moveTo(card, {32, 10});
    EXPECT_EQ(ui::DragSession::current(), nullptr) << "two pixels are still a click";
    // Three pixels from the press at x = 30 is the first distance that counts as a drag.
    moveTo(card, {33, 10});
    ASSERT_NE(ui::DragSession::current(), nullptr);
    EXPECT_TRUE(source->isDragging());
    // The card sits at (20,20), so the pointer at card point (33,10) is window point (53,30). The
    // grab point stays where the press was, (30,10), not where the drag began.
    EXPECT_EQ(take(), QStringList{QStringLiteral("started(53,30 grab 30,10)")});

    QWidget *feedback = ui::DragSession::current()->feedback();
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(overlay->entries().contains(feedback));
    // The feedback floats under the pointer, so it must let mouse events through to what lies
    // below.
    EXPECT_TRUE(feedback->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The pointer keeps its place in the floating card.
    EXPECT_EQ(feedback->geometry(), QRect(23, 20, 100, 40));
    moveTo(card, {80, 100});
    // The pointer is now at window point (100,120), so the corner is at (100-30, 120-10) =
    // (70,110).
    EXPECT_EQ(feedback->geometry(), QRect(70, 110, 100, 40));

    release(card, {80, 100});
    // No target was registered, so a plain release counts as rejected, not cancelled.
    EXPECT_EQ(take(), QStringList{QStringLiteral("end(rejected)")});
    EXPECT_FALSE(source->isDragging());
    EXPECT_FALSE(overlay->entries().contains(feedback));
}

TEST_F(DragAndDropTest, TargetsAreAskedOnEntryInnermostFirstAndOnlyTheAcceptingOneHearsMovesAndTheDrop)
{
    makeSource();
    makeTarget(day, QStringLiteral("day"));
    makeTarget(slot, QStringLiteral("slot"), false);
    makeTarget(otherDay, QStringLiteral("other"));

    press(card, {10, 10});
    // One move does two things here: it is far enough to start the drag, and it already lands on
    // the day, which is asked at once.
    moveTo(day, {10, 10});
    moveTo(day, {20, 10});
    // The slot says no: the day around it takes the drag; the slot is not asked
    // again while the pointer stays on it.
    moveTo(slot, {20, 10});
    moveTo(slot, {40, 10});
    moveTo(otherDay, {5, 5});
    moveTo(otherDay, {6, 6});
    release(otherDay, {6, 6});
    // Entering the slot causes no `day-leave` and no second `day?A`, because the day remains the
    // accepting target throughout. The slot, having refused, hears neither moves nor a leave. On
    // changing days the old target is left before the new one is asked, and the drop reaches the
    // target before the source hears the end.
    EXPECT_EQ(take(), (QStringList{
                          QStringLiteral("started(160,30 grab 10,10)"),
                          QStringLiteral("day?A"),
                          QStringLiteral("day@10,10"),
                          QStringLiteral("day@20,10"),
                          QStringLiteral("slot?A"),
                          QStringLiteral("day@20,70"),
                          QStringLiteral("day@40,70"),
                          QStringLiteral("day-leave"),
                          QStringLiteral("other?A"),
                          QStringLiteral("other@5,5"),
                          QStringLiteral("other@6,6"),
                          QStringLiteral("other!A"),
                          QStringLiteral("end(accepted)"),
                      }));
}

TEST_F(DragAndDropTest, ATargetForAnotherTypeLetsThePayloadPassToTheOneAroundIt)
{
    makeSource();
    makeTarget(day, QStringLiteral("day"));
    ui::DropTarget::For<QColor> colours;
    colours.willAccept = [this](const QColor &, QPointF) {
        log << QStringLiteral("colour?");
        // Accepts without condition, so if the slot is passed over it can only be because of the
        // payload's type.
        return true;
    };
    new ui::DropTarget(slot, colours);

    press(card, {10, 10});
    moveTo(slot, {10, 10});
    release(slot, {10, 10});
    // There is no `colour?` entry: a target for another type is skipped without its callback being
    // run. Slot point (10,10) is window point (160,90) and day point (10,70).
    EXPECT_EQ(take(), (QStringList{QStringLiteral("started(160,90 grab 10,10)"), QStringLiteral("day?A"),
                                   QStringLiteral("day@10,70"), QStringLiteral("day!A"),
                                   QStringLiteral("end(accepted)")}));
}

TEST_F(DragAndDropTest, ATouchDragStartsAfterTheHoldAndATapOrAnEarlyMoveNeverStartsOne)
{
    makeSource(true);
    auto *detector = new ui::GestureDetector(card);
    // Tap and drag compete for the same press on the same fake clock, so one advance() moves both
    // along.
    auto *tap = detector->add(std::make_unique<ui::TapRecognizer>(clock));
    tap->onTap = [this] { log << QStringLiteral("tap"); };

    // A quick tap stays a tap.
    press(card, {30, 10});
    // Well short of the 500 ms hold, so the release still counts as a tap.
    clock.advance(200);
    release(card, {30, 10});
    EXPECT_EQ(take(), QStringList{QStringLiteral("tap")});

    // Moving before the hold is up is a swipe or a scroll: no drag, ever.
    press(card, {30, 10});
    moveTo(card, {60, 10});
    // Goes past the hold time to show that the 30 pixel move ended the attempt for good, rather
    // than delaying it.
    clock.advance(600);
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    release(card, {60, 10});
    // The same move also rules out the tap, so this press leaves no trace in the log.
    EXPECT_TRUE(take().isEmpty());

    // Held for 500 ms in place: the drag starts where the finger is, the tap is out.
    press(card, {30, 10});
    // A shift of 4 pixels across and 2 down is small enough to keep the hold alive, unlike the 30
    // pixels above.
    moveTo(card, {34, 12});
    // 499 ms followed by 1 ms pins the boundary: the drag must not exist before the 500th
    // millisecond and must exist on it.
    clock.advance(499);
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    clock.advance(1);
    ASSERT_NE(ui::DragSession::current(), nullptr);
    moveTo(card, {80, 90});
    release(card, {80, 90});
    // The start position is the latest pointer position, (20+34, 20+12) = (54,32), while the grab
    // point is still that of the press.
    EXPECT_EQ(take(), (QStringList{QStringLiteral("started(54,32 grab 30,10)"), QStringLiteral("end(rejected)")}));
}

TEST_F(DragAndDropTest, EscapeCancelsTheDragThroughTheGestureKitAndTheTargetHearsALeave)
{
    makeSource();
    makeTarget(day, QStringLiteral("day"));
    DesktopEventDragCancellation::Config config;
    // The callbacks look up the current session when they are called, so this object can be set up
    // before a drag exists and is not tied to a particular one.
    config.isActive = [] { return ui::DragSession::current() != nullptr; };
    config.pointerId = []() -> std::optional<int> {
        if (auto *session = ui::DragSession::current())
            return session->pointer();
        return std::nullopt;
    };
    config.viewId = [this] { return ui::viewIdOf(&window); };
    cancellation = std::make_unique<DesktopEventDragCancellation>(config);

    press(card, {10, 10});
    moveTo(day, {10, 10});
    // Cancelling may delete the feedback widget; the QPointer then turns null instead of dangling,
    // and the last check accepts either deletion or removal from the overlay.
    QPointer<QWidget> feedback = ui::DragSession::current()->feedback();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    // The rest of the press is dropped: nothing is accepted on release.
    moveTo(day, {30, 30});
    release(day, {30, 30});
    // The target hears its leave before the source hears the end, and no `day!A` follows even
    // though the button is released over the day.
    EXPECT_EQ(take(), (QStringList{QStringLiteral("started(160,30 grab 10,10)"), QStringLiteral("day?A"),
                                   QStringLiteral("day@10,10"), QStringLiteral("day-leave"),
                                   QStringLiteral("end(cancelled)")}));
    EXPECT_FALSE(feedback && overlay->entries().contains(feedback));
}

TEST_F(DragAndDropTest, TheDragOutlivesItsSourceAndRefreshFindsATargetThatMovedUnderAStillPointer)
{
    makeSource();
    makeTarget(otherDay, QStringLiteral("other"));
    press(card, {10, 10});
    // Puts the pointer at window point (30,50) and starts the drag while the card still exists.
    moveTo(card, {10, 30});
    // The list under the drag is rebuilt: the card goes, the drag goes on.
    delete card;
    card = nullptr;
    ASSERT_NE(ui::DragSession::current(), nullptr);
    EXPECT_EQ(ui::DragSession::current()->source(), nullptr);

    // An automatic scroll brings the other day under the pointer (30, 50).
    otherDay->move(0, 40);
    // The pointer does not move, so no mouse event would trigger a new search for targets;
    // refresh() repeats it at the last position. The day now starts at (0,40), which makes (30,50)
    // its local point (30,10).
    ui::DragSession::current()->refresh();
    // The card is gone and cannot map points any more. Relative to the day at (150,20), (-120,30)
    // is again window point (30,50).
    release(day, {-120, 30});
    // The end is still reported although the source no longer exists, so its callbacks must not
    // depend on the card being alive.
    EXPECT_EQ(take(), (QStringList{QStringLiteral("started(30,50 grab 10,10)"), QStringLiteral("other?A"),
                                   QStringLiteral("other@30,10"), QStringLiteral("other!A"),
                                   QStringLiteral("end(accepted)")}));
}

TEST_F(DragAndDropTest, MovesAfterTheSourceWentStillCarryTheDragToATarget)
{
    makeSource();
    makeTarget(otherDay, QStringLiteral("other"));
    press(card, {10, 10});
    moveTo(card, {10, 30});
    // Window point (150+20, 160+20) = (170,180), which is what the session must report as its
    // position after the move.
    const QPoint over = at(otherDay, {20, 20});
    // Qt hands a held button's moves to no widget once the pressed one went.
    delete card;
    card = nullptr;
    QTest::mouseMove(window.windowHandle(), over);
    ASSERT_NE(ui::DragSession::current(), nullptr);
    EXPECT_EQ(ui::DragSession::current()->position(), QPointF(over));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, over);
    EXPECT_EQ(take(), (QStringList{QStringLiteral("started(30,50 grab 10,10)"), QStringLiteral("other?A"),
                                   QStringLiteral("other@20,20"), QStringLiteral("other!A"),
                                   QStringLiteral("end(accepted)")}));
}

TEST_F(DragAndDropTest, NoDragStartsWhileTheSourceIsDisabledOrWithASecondaryButton)
{
    bool enabled = false;
    ui::DragSource *source = makeSource();
    ui::DragSource::Config config = source->config();
    // The flag is captured by reference and read again for later presses, so flipping it below
    // takes effect without another setConfig().
    config.enabled = [&enabled] { return enabled; };
    source->setConfig(config);

    press(card, {10, 10});
    moveTo(card, {60, 10});
    release(card, {60, 10});
    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, at(card, {10, 10}));
    QTest::mouseMove(window.windowHandle(), at(card, {60, 10}));
    QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, at(card, {60, 10}));
    EXPECT_TRUE(take().isEmpty());

    enabled = true;
    press(card, {10, 10});
    moveTo(card, {60, 10});
    release(card, {60, 10});
    // The two entries are the start and the end of the one drag made while enabled.
    EXPECT_EQ(take().size(), 2);
}
