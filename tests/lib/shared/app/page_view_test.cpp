#include "shared/app/page_view.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace ui;

namespace {

// A window holding one page view of labelled pages over [first, last].
class PageViewTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override
    {
        window.reset();
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    PageView *open(qint64 first, qint64 last, qint64 initial)
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        pages = new PageView(
            [this](qint64 index, QWidget *parent) {
                asked.push_back(index);
                return new QLabel(QString::number(index), parent);
            },
            first, last, initial, window.get(), clock);
        pages->setGeometry(0, 0, 400, 300);
        heard = pages->listenPage([this](const qint64 &page) { changes.push_back(page); });
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        return pages;
    }

    void swipe(int dx)
    {
        // What the page view's drag recogniser does with a finger's moves.
        ScrollPosition &position = pages->position();
        position.beginDrag();
        for (int step = 1; step <= 4; ++step)
            position.dragBy(-double(dx) / 4 / pages->width());
        position.endDrag();
        testing_support::drainEvents();
        clock.advance(PageView::settleMs + 50);
        testing_support::drainEvents();
    }

    FakeClock clock;
    std::unique_ptr<QWidget> window;
    PageView *pages = nullptr;
    std::vector<qint64> asked;
    std::vector<qint64> changes;
    Subscription heard;
};

TEST_F(PageViewTest, BuildsOnlyThePagesOnScreenAndNeverLeavesItsRange)
{
    open(0, 9, 4);
    EXPECT_EQ(pages->builtPages(), std::vector<qint64>{4});

    // Jumps are clamped to the ends, and each shows just its page.
    for (auto [target, expected] : {std::pair<qint64, qint64>{-5, 0}, {3, 3}, {42, 9}}) {
        pages->jumpToPage(target);
        EXPECT_EQ(pages->currentPage(), expected);
        EXPECT_EQ(pages->builtPages(), std::vector<qint64>{expected});
        ASSERT_NE(pages->pageWidget(expected), nullptr);
        EXPECT_EQ(pages->pageWidget(expected)->geometry(), QRect(0, 0, 400, 300));
    }
    EXPECT_EQ(changes, (std::vector<qint64>{0, 3, 9}));

    // Half way through an animation the two pages on screen are built, side by side.
    pages->jumpToPage(5);
    pages->animateToPage(6);
    clock.advance(PageView::settleMs / 2);
    EXPECT_EQ(pages->builtPages(), (std::vector<qint64>{5, 6}));
    EXPECT_EQ(pages->pageWidget(6)->x() - pages->pageWidget(5)->x(), 400);
    clock.advance(PageView::settleMs);
    EXPECT_EQ(pages->currentPage(), 6);
    EXPECT_EQ(pages->builtPages(), std::vector<qint64>{6});
    for (qint64 index : asked) {
        EXPECT_GE(index, 0);
        EXPECT_LE(index, 9);
    }
}

TEST_F(PageViewTest, DragsTurnOnePageFromAQuarterAndStopAtTheEnds)
{
    open(0, 2, 1);
    struct Case {
        int dx;
        qint64 expected;
    } cases[] = {
        {-40, 1},  // a tenth of a page springs back
        {-160, 2}, // forty per cent turns to the next page
        {-300, 2}, // the last page has nothing after it
        {160, 1},
        {300, 0},
        {300, 0}, // nor the first before it
    };
    for (const Case &c : cases) {
        swipe(c.dx);
        EXPECT_EQ(pages->currentPage(), c.expected) << c.dx;
        EXPECT_DOUBLE_EQ(pages->pageOffset(), double(c.expected)) << c.dx;
    }
    EXPECT_EQ(changes, (std::vector<qint64>{2, 1, 0}));
}

TEST_F(PageViewTest, InvalidateBuildsThePageOnScreenAgain)
{
    open(-3, 3, 0);
    QPointer<QWidget> before = pages->pageWidget(0);
    pages->invalidate();
    ASSERT_NE(pages->pageWidget(0), nullptr);
    EXPECT_NE(pages->pageWidget(0), before);
    EXPECT_EQ(pages->buildCount(), 2);
    // Until it goes, the old page is not drawn under the new one.
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->isVisible());
}

} // namespace
