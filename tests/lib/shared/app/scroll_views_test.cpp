/*
 * Drives a scroll position and a two-sided scroll view on a fake clock, so wheel pauses and
 * animations move on only when a test advances time. The first fixture records each notice a bare
 * position sends and compares phase, origin, offset and delta. The second shows a view of 300 by
 * 200 whose builder makes items of known height, then checks which indices are built and where
 * they lie. Both fixtures install the clock globally before making the object under test and
 * remove it only after that object is gone. Where a test needs items built or dropped, it calls
 * settle() before reading them.
 */
#include "shared/app/accessibility.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/scroll_position.h"
#include "shared/app/pointer_router.h"
#include "shared/app/two_sided_scroll_view.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

using namespace ui;

namespace {

class ScrollPositionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        position = std::make_unique<ScrollPosition>(clock);
        sub = position->listen([this](const ScrollNotice &n) { notices.push_back(n); });
    }
    void TearDown() override
    {
        // The listener writes into notices, which is declared after sub and so would be destroyed
        // before it. Dropping the subscription here, ahead of the position, keeps a late notice
        // from reaching a dead vector.
        sub.reset();
        position.reset();
        // The setting outlives the fixture. Left in place, the reduced motion of one test would
        // turn the animations of a later one into jumps.
        setPlatformAccessibility({});
        Clock::setInstance(nullptr);
    }
    std::vector<ScrollPhase> phases() const
    {
        std::vector<ScrollPhase> out;
        for (const auto &n : notices)
            out.push_back(n.phase);
        return out;
    }

    // Declared first and therefore destroyed last, since position is handed this clock.
    FakeClock clock;
    std::unique_ptr<ScrollPosition> position;
    Subscription sub;
    std::vector<ScrollNotice> notices;
};

TEST_F(ScrollPositionTest, JumpsAreOneProgramScrollClampedToTheRange)
{
    position->applyRange(-100, 400);
    position->jumpTo(250);
    // The fields run phase, origin, offset, delta. Going from 0 to 250, the start still carries
    // the old offset, the update carries 250 for both offset and delta, and the end repeats the
    // offset with a delta of 0.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], (ScrollNotice{ScrollPhase::start, ScrollOrigin::program, 0, 0}));
    EXPECT_EQ(notices[1], (ScrollNotice{ScrollPhase::update, ScrollOrigin::program, 250, 250}));
    EXPECT_EQ(notices[2], (ScrollNotice{ScrollPhase::end, ScrollOrigin::program, 250, 0}));

    notices.clear();
    position->jumpTo(900);
    EXPECT_EQ(position->offset(), 400);
    position->jumpTo(-900);
    EXPECT_EQ(position->offset(), -100);
    // A jump to where it stands says nothing.
    notices.clear();
    position->jumpTo(-100);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ScrollPositionTest, AnUnknownEndDoesNotBound)
{
    // Only the upper end is known here, so -1e7 is kept as given while 1e7 is cut to 50.
    position->applyRange(-ScrollPosition::unbounded, 50);
    position->jumpTo(-1e7);
    EXPECT_EQ(position->offset(), -1e7);
    position->jumpTo(1e7);
    EXPECT_EQ(position->offset(), 50);
}

TEST_F(ScrollPositionTest, AWheelStreamIsOneUserScrollThatEndsAfterQuiet)
{
    position->wheel(20);
    position->wheel(20);
    // One millisecond short of the quiet time, twice. Each wheel restarts the wait, so the stream
    // stays open although the two pauses together may exceed it.
    clock.advance(ScrollPosition::wheelQuietMs - 1);
    position->wheel(-10);
    clock.advance(ScrollPosition::wheelQuietMs - 1);
    EXPECT_EQ(phases(), (std::vector{ScrollPhase::start, ScrollPhase::update, ScrollPhase::update, ScrollPhase::update}));
    EXPECT_EQ(position->activity(), ScrollOrigin::user);
    // This completes the quiet time counted from the last wheel. The end reports 20 + 20 - 10 =
    // 30.
    clock.advance(1);
    ASSERT_EQ(notices.size(), 5u);
    EXPECT_EQ(notices.back(), (ScrollNotice{ScrollPhase::end, ScrollOrigin::user, 30, 0}));
    EXPECT_FALSE(position->activity());
    for (const auto &n : notices)
        EXPECT_EQ(n.origin, ScrollOrigin::user);
}

TEST_F(ScrollPositionTest, AnimationRunsOnTheClockAndGivesWayToTheUser)
{
    // Linear over 160 ms for 160 pixels is one pixel per millisecond, hence 80 after 80 ms.
    position->animateTo(160, 160, Curve::linear);
    EXPECT_TRUE(position->isAnimating());
    clock.advance(80);
    EXPECT_NEAR(position->offset(), 80, 1e-6);
    // A wheel ends the program scroll first.
    position->wheel(5);
    EXPECT_FALSE(position->isAnimating());
    // The wheel adds three notices: the program's end, the user's start at 80 and the user's
    // update. Counting from the back leaves open how many updates the animation sent before.
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[notices.size() - 3].phase, ScrollPhase::end);
    EXPECT_EQ(notices[notices.size() - 3].origin, ScrollOrigin::program);
    EXPECT_EQ(notices[notices.size() - 2], (ScrollNotice{ScrollPhase::start, ScrollOrigin::user, 80, 0}));
    // Long enough for the animation to have reached 160 had it gone on. The offset stays at 80 +
    // 5.
    clock.advance(1000);
    EXPECT_NEAR(position->offset(), 85, 1e-6);

    notices.clear();
    position->animateTo(0, 100, Curve::easeInOut);
    // Advancing by the whole duration must land exactly on the target, so the offset is compared
    // without a tolerance.
    clock.advance(100);
    EXPECT_EQ(position->offset(), 0);
    EXPECT_EQ(notices.back(), (ScrollNotice{ScrollPhase::end, ScrollOrigin::program, 0, 0}));
    EXPECT_FALSE(position->isAnimating());
}

TEST_F(ScrollPositionTest, ReducedMotionJumps)
{
    AccessibilityFeatures reduced;
    reduced.reduceMotion = true;
    setPlatformAccessibility(reduced);
    position->animateTo(300, 200);
    // The clock has not moved since animateTo, so the offset can only have got here at once.
    EXPECT_EQ(position->offset(), 300);
    EXPECT_FALSE(position->isAnimating());
}

TEST_F(ScrollPositionTest, CorrectionsAndShrinkingRangesMoveSilently)
{
    position->applyRange(0, 1000);
    position->jumpTo(900);
    notices.clear();
    int offsetChanges = 0;
    auto offsets = position->listenOffset([&] { ++offsetChanges; });
    // The offset goes 900, 940, then 500 as the new range cuts it. Offset listeners hear both
    // moves, but scroll listeners hear neither, because nobody scrolled.
    position->correctBy(40);
    position->applyRange(0, 500);
    EXPECT_EQ(position->offset(), 500);
    EXPECT_EQ(offsetChanges, 2);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ScrollPositionTest, DragsAreUserScrollsAndDisposalSendsNothingMore)
{
    position->beginDrag();
    position->dragBy(12);
    position->wheel(40); // a wheel during a drag is the drag's
    position->endDrag();
    // The 40 from the wheel is swallowed: the offset is 12, not 52, and no second start appears.
    EXPECT_EQ(position->offset(), 12);
    EXPECT_EQ(phases(), (std::vector{ScrollPhase::start, ScrollPhase::update, ScrollPhase::end}));
    notices.clear();
    position->wheel(10);
    // The wheel's quiet time has not passed, so the end notice comes from dispose() closing the
    // open scroll.
    position->dispose();
    EXPECT_EQ(phases(), (std::vector{ScrollPhase::start, ScrollPhase::update, ScrollPhase::end}));
    position->jumpTo(500);
    EXPECT_EQ(notices.size(), 3u);
}

// ---- the two-sided view

// Items whose heights come from a table by index (default 50), each named by
// its index and counted as built.
class TwoSidedViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        // The scheduler is a shared instance, so TearDown has to release this hold again.
        FrameScheduler::instance().setHeld(true);
        window.resize(300, 200);
        view = new TwoSidedScrollView(&window, clock);
        view->setGeometry(0, 0, 300, 200);
        view->setCacheExtent(100);
        view->setBuilder([this](qint64 index, QWidget *parent) {
            auto *w = new QWidget(parent);
            w->setObjectName(QStringLiteral("item-%1").arg(index));
            w->setFixedHeight(heightOf(index));
            built.push_back(index);
            return w;
        });
        view->setItemCounts(1000, 1000);
        window.show();
        settle();
    }
    void TearDown() override
    {
        // The window owns the view but lives until after TearDown. Deleting the view here makes it
        // go while the clock is still installed.
        delete view;
        settle();
        FrameScheduler::instance().runFrame();
        FrameScheduler::instance().setHeld(false);
        Clock::setInstance(nullptr);
    }
    int heightOf(qint64 index) const { return heights.count(index) ? heights.at(index) : 50; }
    void settle()
    {
        testing_support::drainEvents();
        // Plain event processing leaves deferred deletes pending, so they are sent by hand.
        // Otherwise a widget given to deleteLater() could still be found by findChild.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void setHeight(qint64 index, int h)
    {
        // The table is changed as well as the widget, so an item that is dropped and built again
        // comes back with the same height.
        heights[index] = h;
        if (QWidget *w = view->itemWidget(index))
            w->setFixedHeight(h);
    }

    FakeClock clock;
    QWidget window;
    TwoSidedScrollView *view = nullptr;
    std::map<qint64, int> heights;
    std::vector<qint64> built;
};

TEST_F(TwoSidedViewTest, BuildsOnlyTheViewAndTheCacheExtentOnBothSides)
{
    // The view shows 0..200; the cache reaches -100..300.
    EXPECT_EQ(view->builtIndices(), (QList<qint64>{-2, -1, 0, 1, 2, 3, 4, 5}));
    // Rectangles are in view coordinates. With items of 50, the reach of -100 to 300 holds -2 to
    // 5; item 5 starts at 250, below the view but within the cache.
    EXPECT_EQ(view->itemRect(0), QRectF(0, 0, 300, 50));
    EXPECT_EQ(view->itemRect(-1), QRectF(0, -50, 300, 50));
    EXPECT_EQ(view->itemRect(5), QRectF(0, 250, 300, 50));

    // Scrolling up builds before the anchor and drops what left the extent.
    view->position().jumpTo(-400);
    // The view now covers -400 to -200 and the cache -500 to -100, which is items -10 to -3.
    settle();
    EXPECT_EQ(view->builtIndices(), (QList<qint64>{-10, -9, -8, -7, -6, -5, -4, -3}));
    EXPECT_EQ(view->itemRect(-8), QRectF(0, 0, 300, 50));
    // This name belongs to index 3, which was built at the start. Index -3 is named "item--3" and
    // is still there.
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("item-3")), nullptr);
}

TEST_F(TwoSidedViewTest, TheInsetLiesAboveTheAnchorOnly)
{
    view->setLeadingInset(4);
    EXPECT_EQ(view->itemRect(0), QRectF(0, 4, 300, 50));
    EXPECT_EQ(view->itemRect(-1), QRectF(0, -50, 300, 50));
}

TEST_F(TwoSidedViewTest, BothEndsBoundTheOffsetOnceReached)
{
    view->setItemCounts(3, 2);
    settle();
    // The first count runs down from item 0 and the second up from item -1, so two items above
    // give 2 * 50 = 100.
    EXPECT_EQ(view->position().minOffset(), -100);
    // Three items (150) in a view of 200: nothing to scroll down to.
    EXPECT_EQ(view->position().maxOffset(), 0);
    view->position().jumpTo(-5000);
    EXPECT_EQ(view->position().offset(), -100);

    view->setItemCounts(6, 1000);
    settle();
    // Only a few of the 1000 items above are built, so the distance to their end is not known yet.
    EXPECT_EQ(view->position().minOffset(), -ScrollPosition::unbounded);
    view->position().jumpTo(5000);
    // Six items are 300 high in a view of 200, which leaves 100 to scroll. The last item then ends
    // at the bottom edge.
    EXPECT_EQ(view->position().offset(), 100);
    EXPECT_EQ(view->itemRect(5), QRectF(0, 150, 300, 50));
}

TEST_F(TwoSidedViewTest, AHeightChangeBetweenAnchorAndViewKeepsWhatShowsStill)
{
    view->position().jumpTo(500); // items 10..13 show; 8 and 9 are in the cache above
    settle();
    ASSERT_EQ(view->itemRect(10), QRectF(0, 0, 300, 50));

    // The cases run in order on one view and their heights add up; the checks after the loop rely
    // on this.
    struct Case {
        qint64 index;
        int height;
        double item10Top;
    };
    // Above the view (wholly): corrected; in it: what follows moves.
    for (const Case c : {Case{8, 80, 0}, Case{9, 20, 0}, Case{10, 70, 0}, Case{11, 90, 0}}) {
        setHeight(c.index, c.height);
        view->invalidate();
        settle();
        // Item 8 growing by 30 moves item 10 from 500 to 530, and the offset must follow by 30 to
        // keep its top at 0. Item 10's own growth leaves its top alone and only pushes item 11 to
        // 70.
        EXPECT_EQ(view->itemRect(10)->top(), c.item10Top) << c.index;
    }
    EXPECT_EQ(view->itemRect(11)->top(), 70);
    EXPECT_EQ(view->itemRect(12)->top(), 160);

    // Before the anchor the view's bottom side is the anchor's.
    view->position().jumpTo(-500);
    settle();
    const double shown = view->itemRect(-10)->top();
    // Item -5 grows by 70 between the anchor and the view. That puts item -10 at -570 instead of
    // -500, so the offset has to go 70 further up.
    setHeight(-5, 120); // wholly below the view, which shows -10 .. -7
    view->invalidate();
    settle();
    EXPECT_EQ(view->itemRect(-10)->top(), shown);
}

TEST_F(TwoSidedViewTest, ANewIdentityIsAFreshViewport)
{
    view->position().jumpTo(-300);
    auto old = view->positionHandle();
    // Counting from here shows reuse: a widget carried over from the old identity would leave
    // built shorter than the list of built indices.
    built.clear();
    view->setIdentity(QStringLiteral("another"));
    settle();
    EXPECT_NE(view->positionHandle(), old);
    EXPECT_TRUE(old->isDisposed());
    EXPECT_EQ(view->position().offset(), 0);
    EXPECT_EQ(view->itemRect(0), QRectF(0, 0, 300, 50));
    // Every item was built afresh.
    EXPECT_EQ(int(built.size()), view->builtIndices().size());
}

TEST_F(TwoSidedViewTest, VerticalWheelsScrollAsOneStream)
{
    std::vector<ScrollNotice> seen;
    auto sub = view->position().listen([&](const ScrollNotice &n) { seen.push_back(n); });
    const QPointF local(100, 100);
    for (int i = 0; i < 3; ++i) {
        // The pixel delta is null, so the distance has to come from the angle: -120 is one notch
        // down.
        QWheelEvent event(local, view->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }
    // Each notch scrolls the platform's distance.
    EXPECT_EQ(view->position().offset(), 3 * ui::wheelNotchPixels());
    // The clock stood still during the three events, so they fall in one stream, and this pause
    // ends it.
    clock.advance(ScrollPosition::wheelQuietMs);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().phase, ScrollPhase::start);
    EXPECT_EQ(seen.back().phase, ScrollPhase::end);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto &n) { return n.phase == ScrollPhase::start; }), 1);
}

TEST_F(TwoSidedViewTest, LayoutRunsAsAFramePhase)
{
    // Starting from false, the test also fails if the new builder is never called.
    bool inFrame = false;
    view->setBuilder([&](qint64, QWidget *parent) {
        inFrame = FrameScheduler::instance().isInFrame();
        return new QWidget(parent);
    });
    settle();
    EXPECT_TRUE(inFrame);
    EXPECT_FALSE(FrameScheduler::instance().isInFrame());
}

} // namespace
