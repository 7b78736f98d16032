/*
 * Tests the two month viewports, the continuous vertical list and the horizontal pager, against a
 * real controller with time and frames under the test's control. A test opens a viewport in a
 * shown window, then moves it through the controller, its inputs or direct scrolling. Calling
 * frame() delivers pending events and runs one scheduler frame, and advancing the fake clock plays
 * animations and timers. The results are read from scroll position, anchor or page, the built
 * widgets and the controller or recorded reports. The clock instance and the frame scheduler's
 * hold are process-wide, so each fixture sets them before a test and undoes them after it.
 */
#include "shared/app/frame_scheduler.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_continuous_viewport.h"
#include "shared/presentation/calendar/month/month_horizontal_viewport.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <gtest/gtest.h>

namespace {

using Viewport = MonthContinuousViewport;

// A viewport of plain blocks in a window, frames pumped by hand, on a fake clock.
class ContinuousViewportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global clock now points at a member of this fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        Clock::setInstance(&clock);
        ui::FrameScheduler::instance().setHeld(true);
    }
    void TearDown() override
    {
        // The window goes first and takes the viewport with it. One last frame and an event drain
        // then finish queued work while the fake clock is still installed. The hold must be
        // released, or the next user of the scheduler singleton would get no frames of its own.
        window.reset();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    Viewport *open(Viewport::Inputs inputs, bool desktop = true, QSize size = QSize(700, 600))
    {
        // May be called again within a test: the new window replaces the old one, while the
        // controller keeps its selection and `reports` its entries.
        window = std::make_unique<QWidget>();
        window->resize(size);
        ui::ThemeData data = ui::Theme::fallback();
        // The `desktop` flag sets both the theme's platform and the input mode below, so the two
        // cannot disagree within a test.
        data.theme.platform = desktop ? TargetPlatform::windows : TargetPlatform::other;
        new ui::Theme(window.get(), data);
        new CalendarInteraction(window.get(), desktop ? CalendarInputMode::pointer : CalendarInputMode::touch);
        viewport = new Viewport(
            controller, inputs,
            [](const CivilDate &m, QWidget *parent) {
                auto *w = new QWidget(parent);
                w->setObjectName(QStringLiteral("month-page-%1-%2").arg(m.year).arg(m.month));
                return w;
            },
            [this](const CivilDate &m, bool commit) { reports.push_back({m, commit}); }, window.get(), clock);
        // The window has no layout, so the viewport needs its size set by hand; tests compare
        // against this height, 600 by default.
        viewport->setGeometry(QRect(QPoint(), size));
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // With the scheduler held, this is the frame that lets the viewport finish its first build
        // before the test looks at it.
        frame();
        return viewport;
    }
    void frame()
    {
        // Events are drained before the frame so that work they request is part of it, and again
        // afterwards so that events the frame posts are delivered before the test reads any state.
        testing_support::drainEvents();
        ui::FrameScheduler::instance().runFrame();
        testing_support::drainEvents();
    }
    // The row of the selected date, in the viewport's coordinates (actual offsets).
    double selectedRowTop() const
    {
        // Adds up the month's top, 26 and the rows above the selected week, converts the sum with
        // actual() and subtracts the scroll offset. With 90 px rows, a week index of 2 puts the
        // row 26 + 180 = 206 below its month's top. For a week across two months, ownerMonth()
        // decides which block's row is measured.
        const MonthCalendarGeometry g = viewport->geometry();
        const CivilDate d = controller.selectedDate();
        const CivilDate owner = g.ownerMonth(d);
        return viewport->actual(g.monthTop(viewport->anchor(), owner) + 26 +
                                double(g.weekIndex(d, owner)) * g.weekRowHeight()) -
               viewport->position().offset();
    }
    double monthTopOnScreen(const CivilDate &m) const
    {
        // Negative once the top of the month has scrolled above the view.
        return viewport->actual(viewport->geometry().monthTop(viewport->anchor(), m)) - viewport->position().offset();
    }

    // Members are destroyed in reverse order, so the window, and the viewport in it, goes before
    // the controller and clock that the viewport was given.
    FakeClock clock;
    MonthCalendarController controller{CivilDate{2025, 3, 12}};
    std::unique_ptr<QWidget> window;
    Viewport *viewport = nullptr;
    // The month and commit flag of each report, in order. Nothing clears it between calls of
    // open(), so tests clear it themselves where older entries would mislead.
    std::vector<std::pair<CivilDate, bool>> reports;
};

} // namespace

TEST_F(ContinuousViewportTest, FarNavigationReanchorsAndJumpsNearNavigationAnimates)
{
    // Small rows: a year of months lies within three view heights.
    open({.rowHeight = 20}, true, QSize(700, 800));
    // The generation is compared as well as the anchor, since it shows that the re-anchoring was
    // counted as a new one.
    const int generation = viewport->anchorGeneration();
    controller.jumpToDate(CivilDate{2026, 4, 15}); // 13 months on
    frame();
    EXPECT_EQ(viewport->anchor(), (CivilDate{2026, 4, 1}));
    EXPECT_GT(viewport->anchorGeneration(), generation);
    frame();
    EXPECT_FALSE(viewport->position().isAnimating());
    EXPECT_GE(selectedRowTop(), 0);
    // Adding the row height of 20 requires the whole row, not just its top, to lie within the 800
    // px view.
    EXPECT_LE(selectedRowTop() + 20, 800);

    // One month less than the jump before: the anchor stays at April 2026 and the move is
    // animated. The pair fixes the limit between 12 and 13 months.
    controller.jumpToDate(CivilDate{2027, 4, 15}); // 12 months on
    frame();
    EXPECT_EQ(viewport->anchor(), (CivilDate{2026, 4, 1}));
    EXPECT_TRUE(viewport->position().isAnimating());
    clock.advance(Viewport::navigationMs);
    EXPECT_FALSE(viewport->position().isAnimating());
    EXPECT_FALSE(viewport->isNavigating());
    EXPECT_GE(selectedRowTop(), 0);
    EXPECT_LE(selectedRowTop() + 20, 800);
}

// Only the blocks that show the old or the new selected week are built again
// (a week across two months has a row in both); the others are kept and moved.
TEST_F(ContinuousViewportTest, ANewSelectionRebuildsOnlyTheBlocksShowingEitherWeek)
{
    open({.rowHeight = 20}, true, QSize(700, 800));
    // Each list joins the blocks of the old week and of the new one. From 12 March to 14 May that
    // is 3 and 5. The week of 31 May has rows in May and June, so arriving there and leaving it
    // both rebuild 5 and 6. The last step keeps the date and only changes the agenda height, which
    // touches June alone.
    const struct {
        const char *select;
        std::optional<double> inlineAgendaHeight;
        std::vector<int> rebuilt; // months of 2025
    } steps[] = {
        {"2025-05-14", std::nullopt, {3, 5}},
        // Mon 26 May to Sun 1 June.
        {"2025-05-31", std::nullopt, {5, 6}},
        {"2025-06-04", std::nullopt, {5, 6}},
        // A taller agenda under the same week.
        {"2025-06-04", 120, {6}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.select);
        // These pointers are only compared, never followed, as a rebuilt block's old widget may be
        // gone by then.
        std::map<int, QWidget *> before;
        for (const CivilDate &m : viewport->builtMonths())
            if (m.year == 2025)
                before[m.month] = viewport->monthWidget(m);
        controller.selectDate(*CivilDate::parse(QString::fromLatin1(step.select)));
        if (step.inlineAgendaHeight) {
            // Starts from the current inputs so that the row height of 20 is kept and the agenda
            // height is the only change.
            Viewport::Inputs in = viewport->inputs();
            in.inlineAgendaHeight = *step.inlineAgendaHeight;
            viewport->setInputs(in);
        }
        frame();
        for (int month = 2; month <= 8; ++month) {
            SCOPED_TRACE(month);
            // February to August must have been built before every step, otherwise there is no old
            // widget to compare with.
            const CivilDate m{2025, month, 1};
            const auto old = before.find(month);
            ASSERT_NE(old, before.end());
            ASSERT_TRUE(viewport->monthWidget(m));
            const bool rebuilt = std::find(step.rebuilt.begin(), step.rebuilt.end(), month) != step.rebuilt.end();
            EXPECT_EQ(viewport->monthWidget(m) != old->second, rebuilt);
            // Rounds down also above the view: a top of -12.5 must give y = -13, where a plain
            // cast to int would give -12.
            EXPECT_EQ(viewport->monthWidget(m)->y(), int(std::floor(monthTopOnScreen(m))));
        }
    }
}

TEST_F(ContinuousViewportTest, ThreeViewHeightsAwayJumpsEvenWhenAnimated)
{
    // The default window is 600 px high, so three view heights are the 1,800 px named below. Both
    // moves are shorter than the 12 months that still animate with small rows, which leaves
    // distance as the deciding factor.
    open({.rowHeight = 90});
    controller.jumpToDate(CivilDate{2025, 5, 14}); // two months: under 1,800 px
    frame();
    EXPECT_TRUE(viewport->position().isAnimating());
    // Lets the first animation end, so the second jump starts from rest at May.
    clock.advance(Viewport::navigationMs);
    controller.jumpToDate(CivilDate{2025, 10, 15}); // five months more: over 1,800 px
    frame();
    EXPECT_FALSE(viewport->position().isAnimating());
    EXPECT_GE(selectedRowTop(), 0);
}

TEST_F(ContinuousViewportTest, ARowFourPixelsClearStaysAndOneInTheBandScrolls)
{
    open({.rowHeight = 90});
    for (const double clearance : {4.0, 3.0}) {
        SCOPED_TRACE(clearance);
        // Places the top of the selected row exactly `clearance` below the top of the view. With
        // offset 1000 and the row at 206, a clearance of 4 gives offset 1202 and the row at 4.
        viewport->position().jumpTo(viewport->position().offset() + selectedRowTop() - clearance);
        const double before = viewport->position().offset();
        viewport->revealSelectedDate();
        // Any scroll that was started has time to move the offset before it is compared.
        clock.advance(1000);
        // The bound is inclusive: a row exactly `visibilityBand` from the edge counts as visible
        // and must not scroll.
        if (clearance >= Viewport::visibilityBand)
            EXPECT_DOUBLE_EQ(viewport->position().offset(), before);
        else
            EXPECT_NE(viewport->position().offset(), before);
    }
}

TEST_F(ContinuousViewportTest, OpeningTheAgendaAboveTheViewKeepsTheContentStill)
{
    Viewport::Inputs inputs{.rowHeight = 90};
    open(inputs);
    viewport->position().jumpTo(viewport->position().offset() + 2000);
    // Picks the month found 150 px below the top of the view as the content that has to stay
    // still.
    const CivilDate visible = viewport->geometry().monthAtOffset(viewport->anchor(), viewport->position().offset() + 150);
    const double before = monthTopOnScreen(visible);
    // The selected week lies above the view.
    controller.selectDate(CivilDate{2025, 3, 5});
    inputs.inlineAgendaHeight = 200;
    // An agenda opening above the view pushes later months down by its height, so the offset has
    // to grow by as much. The checks follow without a frame() or clock step: setInputs() itself
    // must correct the offset and place the widgets.
    viewport->setInputs(inputs);
    EXPECT_NEAR(monthTopOnScreen(visible), before, 0.01);
    ASSERT_TRUE(viewport->monthWidget(visible));
    // Widget positions are whole pixels while the computed top is fractional, hence the wider
    // tolerance.
    EXPECT_NEAR(viewport->monthWidget(visible)->y(), before, 1.0);
}

TEST_F(ContinuousViewportTest, ARowHeightChangeKeepsTheFractionOfTheVisibleMonth)
{
    Viewport::Inputs inputs{.rowHeight = 90};
    open(inputs);
    const CivilDate march{2025, 3, 1};
    const double height = viewport->geometry().monthHeight(march);
    // Scrolls until 40% of March lies above the view, which makes its top on screen -0.4 times its
    // height.
    viewport->position().jumpTo(viewport->position().offset() + monthTopOnScreen(march) + 0.4 * height);
    controller.browseMonth(march);
    inputs.rowHeight = 120;
    viewport->setInputs(inputs);
    frame();
    // Measured against the new height, so a fixed pixel distance would fail: a month growing from
    // 500 to 650 px must go from 200 to 260 px scrolled.
    const double fraction = -monthTopOnScreen(march) / viewport->geometry().monthHeight(march);
    EXPECT_NEAR(fraction, 0.4, 1e-9);
    EXPECT_EQ(viewport->anchor(), march);
}

TEST_F(ContinuousViewportTest, ADesktopWheelStreamCommitsTheSelectionAfterItSettles)
{
    for (const bool desktop : {true, false}) {
        SCOPED_TRACE(desktop);
        reports.clear();
        open({.rowHeight = 90}, desktop);
        // Ten wheel steps, 16 ms apart, act as one continuous stream.
        for (int i = 0; i < 10; ++i) {
            viewport->position().wheel(120);
            clock.advance(16);
        }
        // The end of the wheel stream alone must not commit; the settle time has to pass as well.
        // Only then does a desktop viewport report with the commit flag, while a touch one reports
        // the month without it.
        clock.advance(ui::ScrollPosition::wheelQuietMs);
        EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [](const auto &r) { return r.second; }));
        clock.advance(Viewport::settleMs);
        const bool committed = std::any_of(reports.begin(), reports.end(), [](const auto &r) { return r.second; });
        EXPECT_EQ(committed, desktop);
        EXPECT_FALSE(reports.empty());
    }
}

TEST_F(ContinuousViewportTest, ANewerNavigationWins)
{
    open({.rowHeight = 90});
    controller.jumpToDate(CivilDate{2025, 5, 14});
    frame();
    clock.advance(100);
    // Cleared while the move to May is still under way, before the new jump, so a late report from
    // the older navigation would be caught in the loop below.
    reports.clear();
    controller.jumpToDate(CivilDate{2025, 1, 15});
    frame();
    clock.advance(1000);
    ASSERT_FALSE(reports.empty());
    for (const auto &r : reports)
        EXPECT_NE(r.first, (CivilDate{2025, 5, 1})) << "the older navigation reported";
    EXPECT_GE(selectedRowTop(), 0);
    EXPECT_LE(selectedRowTop() + 90, 600);
}

TEST_F(ContinuousViewportTest, TheListEndsWithYearOneAndYear9999)
{
    const struct {
        CivilDate date;
        double wheel;
    } edges[] = {{{1, 1, 3}, -100000}, {{9999, 12, 28}, 100000}};
    for (const auto &e : edges) {
        SCOPED_TRACE(e.date.toString().toStdString());
        // Runs before open(), so the new viewport starts at the edge month instead of travelling
        // there.
        controller.jumpToDate(e.date, {.animated = false});
        open({.rowHeight = 90});
        // Far more than the distance left, so the offset has to be clamped. It is compared exactly
        // with the limit, and a second push must leave it unchanged.
        viewport->position().wheel(e.wheel);
        clock.advance(1000);
        const double offset = viewport->position().offset();
        EXPECT_EQ(offset, e.wheel < 0 ? viewport->position().minOffset() : viewport->position().maxOffset());
        viewport->position().wheel(e.wheel);
        clock.advance(1000);
        EXPECT_EQ(viewport->position().offset(), offset) << "a scroll rests at the edge";
        for (const CivilDate &m : viewport->builtMonths()) {
            EXPECT_GE(m, (CivilDate{1, 1, 1}));
            EXPECT_LE(m, (CivilDate{9999, 12, 1}));
        }
        // The edge month itself must still be built; the loop above would also pass with no blocks
        // at all.
        EXPECT_TRUE(viewport->monthWidget(CivilDate{e.date.year, e.date.month, 1}));
    }
}

// Pager ---------------------------------------------------------------------

namespace {

// Opens a pager in a 700 px wide window with touch input, so a drag of 700 is one page. Each
// open() makes a new controller for the given date, whose month becomes `middlePage`; other pages
// count months from there.
class PagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ui::FrameScheduler::instance().setHeld(true);
    }
    void TearDown() override
    {
        // Destroys the pager while its controller and clock still exist, then flushes the
        // remaining work before the real clock returns.
        window.reset();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }
    MonthHorizontalViewport *open(CivilDate selected)
    {
        controller = std::make_unique<MonthCalendarController>(selected);
        window = std::make_unique<QWidget>();
        window->resize(700, 500);
        new CalendarInteraction(window.get(), CalendarInputMode::touch);
        pager = new MonthHorizontalViewport(
            *controller,
            [this](const CivilDate &m, const CivilDate &d, QWidget *parent) {
                ++built;
                auto *w = new QWidget(parent);
                // The name holds both the month and the date the page was built for.
                w->setObjectName(QStringLiteral("page-%1-%2 %3").arg(m.year).arg(m.month).arg(d.toString()));
                return w;
            },
            window.get(), clock);
        pager->setGeometry(0, 0, 700, 500);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        frame();
        return pager;
    }
    void frame()
    {
        testing_support::drainEvents();
        ui::FrameScheduler::instance().runFrame();
        testing_support::drainEvents();
    }

    FakeClock clock;
    std::unique_ptr<MonthCalendarController> controller;
    std::unique_ptr<QWidget> window;
    MonthHorizontalViewport *pager = nullptr;
    int built = 0;
};

} // namespace

TEST_F(PagerTest, APageRightKeepsTheDayNumberClamped)
{
    open(CivilDate{2024, 3, 31});
    EXPECT_EQ(pager->currentPage(), MonthHorizontalViewport::middlePage);
    pager->beginUserDrag();
    // One page width to the right brings in the previous month. February 2024 has 29 days, so the
    // 31st becomes the 29th. That clamped day is then the selected one: April shows the 29th, not
    // the 30th that clamping the original 31 would give.
    pager->userDragBy(700);
    pager->endUserDrag();
    clock.advance(1000);
    EXPECT_EQ(pager->currentPage(), MonthHorizontalViewport::middlePage - 1);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(controller->visibleMonth(), (CivilDate{2024, 2, 1}));
    EXPECT_EQ(pager->displayedDate(), (CivilDate{2024, 2, 29}));
    // A page never shown shows the selected day number clamped to its month.
    EXPECT_EQ(pager->dateAt(MonthHorizontalViewport::middlePage + 1), (CivilDate{2024, 4, 29}));
}

TEST_F(PagerTest, FourPagesJumpThreeAnimate)
{
    open(CivilDate{2024, 3, 15});
    // March to July is four pages and jumps; July to October is three and animates, ending at 4 +
    // 3 = 7 pages from the middle.
    controller->jumpToDate(CivilDate{2024, 7, 15});
    frame();
    EXPECT_FALSE(pager->position().isAnimating());
    EXPECT_EQ(pager->currentPage(), MonthHorizontalViewport::middlePage + 4);
    controller->jumpToDate(CivilDate{2024, 10, 15});
    frame();
    EXPECT_TRUE(pager->position().isAnimating());
    // Checking 20 ms before the end and again at the end fixes the animation's length, not just
    // that it stops.
    clock.advance(MonthHorizontalViewport::navigationMs - 20);
    EXPECT_TRUE(pager->position().isAnimating());
    clock.advance(20);
    EXPECT_FALSE(pager->position().isAnimating());
    EXPECT_EQ(pager->currentPage(), MonthHorizontalViewport::middlePage + 7);
    EXPECT_EQ(pager->displayedDate(), (CivilDate{2024, 10, 15}));
}

TEST_F(PagerTest, AGrabDuringNavigationWins)
{
    open(CivilDate{2024, 3, 15});
    controller->jumpToDate(CivilDate{2024, 6, 15});
    frame();
    ASSERT_TRUE(pager->position().isAnimating());
    clock.advance(100);
    // The nearest page in mid-flight, read before the grab because that is the page the grab has
    // to settle on.
    const qint64 under = qint64(std::lround(pager->pagePosition()));
    pager->beginUserDrag();
    // Grabbing drops the navigation's target and at once moves the controller to the month under
    // the finger; the checks below run before any frame or clock step.
    EXPECT_FALSE(pager->pendingTarget());
    const CivilDate month = pager->monthAt(under);
    EXPECT_EQ(controller->visibleMonth(), month);
    EXPECT_EQ(controller->selectedDate().month, month.month);
    pager->endUserDrag();
    clock.advance(1000);
    EXPECT_EQ(pager->currentPage(), under) << "the navigation's end does not take over";
    EXPECT_EQ(controller->visibleMonth(), month);
}

TEST_F(PagerTest, ThePagerStopsAtYearOneAndYear9999)
{
    const struct {
        CivilDate date;
        double drag;
    } edges[] = {{{1, 1, 20}, 1400}, {{9999, 12, 20}, -1400}};
    for (const auto &e : edges) {
        SCOPED_TRACE(e.date.toString().toStdString());
        open(e.date);
        // Drags two page widths towards the missing months and releases with a velocity in the
        // same direction, so neither distance nor fling may pass the edge.
        pager->beginUserDrag();
        pager->userDragBy(e.drag);
        pager->endUserDrag(e.drag > 0 ? 2000 : -2000);
        clock.advance(1000);
        EXPECT_EQ(pager->currentPage(), MonthHorizontalViewport::middlePage) << "a drag rests at the edge";
        EXPECT_EQ(controller->visibleMonth(), (CivilDate{e.date.year, e.date.month, 1}));
        // The page beyond the edge, left for a rightward drag and right for a leftward one, must
        // have no widget.
        EXPECT_FALSE(pager->pageWidget(MonthHorizontalViewport::middlePage + (e.drag > 0 ? -1 : 1)));
        // Navigation beyond stays on the last page too.
        controller->jumpToDate(CivilDate{e.date.year, e.date.month, 1}.addDays(e.drag > 0 ? -40 : 40));
        frame();
        clock.advance(1000);
        EXPECT_EQ(pager->currentPage(), MonthHorizontalViewport::middlePage);
    }
}
