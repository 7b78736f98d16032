#include "shared/app/accessibility.h"
#include "shared/app/animation.h"
#include "shared/app/pointer_router.h"
#include "shared/presentation/calendar/agenda/month_agenda_popover.h"
#include "support/test_support.h"

#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using testing_support::drainEvents;

namespace {

using PopoverGeometry = MonthAgendaPopoverGeometry;

void expectRectNear(const QRectF &actual, const QRectF &expected, const char *label)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-9) << label;
    EXPECT_NEAR(actual.top(), expected.top(), 1e-9) << label;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << label;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << label;
}

QRectF popoverLerp(const QRectF &a, const QRectF &b, double t)
{
    return QRectF(a.left() + (b.left() - a.left()) * t, a.top() + (b.top() - a.top()) * t,
                  a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t);
}

double popoverEase(double t) { return ui::curveAt(ui::Curve::easeInOut, t); }

} // namespace

TEST(MonthAgendaPopoverGeometryTest, ChoosesTheSideAndHeightFromTheFreeSpaceAndKeepsInsideTheMargins)
{
    struct Case {
        const char *label;
        QSizeF viewport;
        QRectF anchor;
        double content;
        bool below;
        QRectF rect;
        double arrowX;
    } cases[] = {
        // 120 free above and 60 below: 214 fits neither; below is under the least
        // 80 and smaller than above, so above, shrunk to the 120 there.
        {"crowded bottom", {400, 250}, {100, 130, 50, 50}, 200, false, {10, 10, 300, 120}, 115},
        // Fits above (ties included): above at its wanted height.
        {"fits above", {400, 400}, {100, 200, 50, 50}, 100, false, {10, 86, 300, 114}, 115},
        {"too tall above", {400, 400}, {100, 100, 50, 50}, 100, true, {10, 150, 300, 114}, 115},
        // Content 40: wanted and least are both 54.
        {"content 40", {400, 400}, {100, 200, 50, 50}, 40, false, {10, 146, 300, 54}, 115},
        // With 30 above and 20 below it goes above anyway and keeps 54, pushed down to the margin.
        {"content 40 no room", {400, 90}, {100, 40, 50, 20}, 40, false, {10, 10, 300, 54}, 115},
        // Never taller than the viewport less both margins.
        {"taller than viewport", {400, 100}, {100, 90, 50, 5}, 500, false, {10, 10, 300, 80}, 115},
        // 30 wide: margins 7.5, width 15, the tip in the middle.
        {"30 px viewport", {30, 300}, {0, 100, 30, 20}, 100, true, {7.5, 120, 15, 114}, 7.5},
        // At the far left the card stays at the margin and the tip 22 inside.
        {"far left", {400, 400}, {0, 100, 20, 20}, 100, true, {10, 120, 300, 114}, 22},
        {"far right", {400, 400}, {380, 100, 20, 20}, 100, true, {90, 120, 300, 114}, 278},
        // Negative content counts as none.
        {"negative content", {400, 400}, {100, 100, 50, 50}, -20, false, {10, 86, 300, 14}, 115},
    };
    for (const Case &c : cases) {
        const auto g = PopoverGeometry::resolve(c.anchor, c.viewport, c.content);
        ASSERT_TRUE(g) << c.label;
        EXPECT_EQ(g->below, c.below) << c.label;
        expectRectNear(g->rect, c.rect, c.label);
        EXPECT_NEAR(g->arrowX, c.arrowX, 1e-9) << c.label;
        EXPECT_EQ(g->anchorPoint, QPointF(c.anchor.center().x(), c.below ? c.anchor.bottom() : c.anchor.top()))
            << c.label;
        const QRectF body = g->bodyRect();
        expectRectNear(body, QRectF(c.rect.left(), c.rect.top() + (c.below ? 14 : 0), c.rect.width(),
                                    std::max(c.rect.height() - 14, 0.0)),
                       c.label);
    }
}

TEST(MonthAgendaPopoverGeometryTest, GivesNoneWithoutAnAnchorOverlappingAFiniteViewport)
{
    const double nan = std::nan("");
    struct Case {
        const char *label;
        std::optional<QRectF> anchor;
        QSizeF viewport;
    } cases[] = {
        {"no anchor", std::nullopt, {400, 400}},
        {"left of the viewport", QRectF(-50, 100, 50, 40), {400, 400}},
        {"right of the viewport", QRectF(400, 100, 50, 40), {400, 400}},
        {"above the viewport", QRectF(100, -40, 50, 40), {400, 400}},
        {"below the viewport", QRectF(100, 400, 50, 40), {400, 400}},
        {"empty anchor", QRectF(100, 100, 0, 40), {400, 400}},
        {"flipped anchor", QRectF(100, 100, 50, -40), {400, 400}},
        {"not finite", QRectF(nan, 100, 50, 40), {400, 400}},
        {"no width", QRectF(100, 100, 50, 40), {0, 400}},
        {"no height", QRectF(100, 100, 50, 40), {400, 0}},
        {"infinite viewport", QRectF(100, 100, 50, 40), {INFINITY, 400}},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(PopoverGeometry::resolve(c.anchor, c.viewport, 100)) << c.label;
    // A sliver inside still counts.
    EXPECT_TRUE(PopoverGeometry::resolve(QRectF(-49, 100, 50, 40), {400, 400}, 100));
}

TEST(MonthAgendaPopoverGeometryTest, TheOutlineHoldsTheRoundedBodyAndTheArrowOnItsSide)
{
    // Below: the arrow on the top edge, its tip at arrowX, half width 10.
    const auto below = PopoverGeometry::resolve(QRectF(100, 100, 50, 50), {400, 400}, 100);
    ASSERT_TRUE(below && below->below);
    const QPainterPath path = below->path();
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 300, 114));
    EXPECT_TRUE(path.contains(QPointF(115, 2)));   // near the tip
    EXPECT_TRUE(path.contains(QPointF(106, 13.5))); // near the base's end
    EXPECT_FALSE(path.contains(QPointF(104, 13.5)));
    EXPECT_FALSE(path.contains(QPointF(60, 7)));  // beside the arrow
    EXPECT_FALSE(path.contains(QPointF(1, 15)));  // the rounded corner (radius 12)
    EXPECT_TRUE(path.contains(QPointF(12, 26)));

    // Above: the arrow on the bottom edge.
    const auto above = PopoverGeometry::resolve(QRectF(100, 200, 50, 50), {400, 400}, 100);
    ASSERT_TRUE(above && !above->below);
    EXPECT_TRUE(above->path().contains(QPointF(115, 112)));
    EXPECT_FALSE(above->path().contains(QPointF(60, 107)));

    // 30 wide: the arrow's half width is 7.5, so it spans the whole width and no further.
    const auto narrow = PopoverGeometry::resolve(QRectF(0, 100, 30, 20), {30, 300}, 100);
    ASSERT_TRUE(narrow);
    EXPECT_TRUE(narrow->path().contains(QPointF(0.7, 13.9)));
    EXPECT_TRUE(narrow->path().contains(QPointF(14.3, 13.9)));
    EXPECT_EQ(narrow->path().boundingRect().width(), 15);

    // A small body: the radius is half the shorter side.
    PopoverGeometry small;
    small.rect = QRectF(0, 0, 100, 24);
    small.below = true;
    small.arrowX = 50;
    EXPECT_FALSE(small.path().contains(QPointF(1, 15)));
    EXPECT_TRUE(small.path().contains(QPointF(5, 19)));
}

TEST(MonthAgendaPopoverGeometryTest, AMoveInterpolatesAndStaysInsideTheMargins)
{
    PopoverGeometry from;
    from.rect = QRectF(10, 20, 200, 100);
    from.below = true;
    from.arrowX = 30;
    from.anchorPoint = QPointF(40, 20);
    PopoverGeometry to;
    to.rect = QRectF(90, 200, 300, 150);
    to.below = false;
    to.arrowX = 150;
    to.anchorPoint = QPointF(240, 350);

    const PopoverGeometry half = to.movedFrom(from, {400, 400}, 0.5);
    expectRectNear(half.rect, QRectF(50, 110, 250, 125), "half");
    EXPECT_DOUBLE_EQ(half.arrowX, 90);
    EXPECT_EQ(half.anchorPoint, QPointF(140, 185));
    EXPECT_FALSE(half.below);
    expectRectNear(to.movedFrom(from, {400, 400}, 1).rect, to.rect, "end");
    expectRectNear(to.movedFrom(from, {400, 400}, 0).rect, from.rect, "start");
    // A viewport that shrank meanwhile: the interpolated card is cut to its margins.
    const PopoverGeometry cut = to.movedFrom(from, {200, 120}, 0.5);
    expectRectNear(cut.rect, QRectF(10, 10, 180, 100), "cut");
    // The tip stays 22 inside the cut width.
    EXPECT_DOUBLE_EQ(cut.arrowX, 90);
    PopoverGeometry farTip = to;
    farTip.arrowX = 290;
    EXPECT_DOUBLE_EQ(farTip.movedFrom(from, {200, 120}, 1).arrowX, 180 - 22);
}

// The layout pass: growth, reversal, reduced motion, the anchor going away.

namespace {

class MonthAgendaPopoverLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layout.setAnchorProvider([this] { return anchor; });
        layout.setHasChild(true);
        layout.setContentHeight(100);
        layout.setSelection(CivilDate{2026, 3, 10});
    }
    const PopoverGeometry &resolved()
    {
        static std::optional<PopoverGeometry> g;
        g = PopoverGeometry::resolve(anchor, viewport, 100);
        return *g;
    }
    void progress(double p)
    {
        layout.setProgress(p);
        layout.layout(viewport);
    }

    const QSizeF viewport{400, 400};
    std::optional<QRectF> anchor = QRectF(100, 100, 50, 50);
    MonthAgendaPopoverLayout layout;
};

} // namespace

TEST_F(MonthAgendaPopoverLayoutTest, GrowsOutOfTheCellOrTheToggleAndShrinksIntoTheToggle)
{
    const PopoverGeometry g = resolved();
    layout.layout(viewport);
    EXPECT_FALSE(layout.paints());

    progress(0.25);
    QRectF cellStart(0, 0, g.rect.width() * 0.3, g.rect.height() * 0.3);
    cellStart.moveCenter(g.anchorPoint);
    expectRectNear(layout.animatedRect(), popoverLerp(cellStart, g.rect, popoverEase(0.25)), "from the cell");
    EXPECT_EQ(layout.alpha(), 64);
    // The outer transform maps the geometry's own box onto the animated rectangle.
    expectRectNear(layout.outerTransform().mapRect(QRectF(QPointF(), g.rect.size())), layout.animatedRect(), "outer");

    progress(1);
    expectRectNear(layout.animatedRect(), g.rect, "open");
    EXPECT_EQ(layout.alpha(), 255);

    // Closing always shrinks into the toggle, from where the card is.
    const QRectF preview = MonthAgendaPopoverLayout::previewRect(viewport);
    EXPECT_EQ(preview, QRectF(300, 348, 88, 40));
    progress(0.5);
    expectRectNear(layout.animatedRect(), popoverLerp(g.rect, preview, popoverEase(0.5)), "closing");
    // Reopened half way: it grows again from its current rectangle over the remaining progress.
    const QRectF turned = layout.animatedRect();
    progress(0.75);
    expectRectNear(layout.animatedRect(), popoverLerp(turned, g.rect, popoverEase(0.5)), "reopening");
    progress(1);
    expectRectNear(layout.animatedRect(), g.rect, "reopened");
    progress(0);
    EXPECT_FALSE(layout.paints());

    // From the toggle: the next opening starts there.
    layout.setFromPreview(true);
    progress(0.5);
    expectRectNear(layout.animatedRect(), popoverLerp(preview, g.rect, popoverEase(0.5)), "from the toggle");
}

TEST_F(MonthAgendaPopoverLayoutTest, ReducedMotionShowsTheFullCardOpaqueAtAnyProgress)
{
    layout.setReduceMotion(true);
    for (double p : {0.1, 0.5, 0.9}) {
        progress(p);
        expectRectNear(layout.animatedRect(), resolved().rect, "reduced");
        EXPECT_EQ(layout.alpha(), 255) << p;
        EXPECT_TRUE(layout.outerTransform().type() <= QTransform::TxTranslate) << p;
    }
    progress(0);
    EXPECT_FALSE(layout.paints());
}

TEST_F(MonthAgendaPopoverLayoutTest, AnAnchorScrolledAwayHidesAnOpenCardButAClosingOneEndsInPlace)
{
    progress(1);
    const PopoverGeometry last = resolved();
    anchor = QRectF(100, 500, 50, 50);
    layout.layout(viewport);
    EXPECT_FALSE(layout.geometry());
    EXPECT_FALSE(layout.paints());
    EXPECT_FALSE(layout.childPointAt(last.rect.center()));

    anchor = QRectF(100, 100, 50, 50);
    layout.layout(viewport);
    anchor = std::nullopt;
    // Closing: the card keeps its last resolved place and shrinks from there.
    for (double p : {0.8, 0.3, 0.05}) {
        progress(p);
        ASSERT_TRUE(layout.geometry()) << p;
        EXPECT_EQ(*layout.geometry(), last) << p;
        EXPECT_TRUE(layout.paints()) << p;
    }
    progress(0);
    EXPECT_FALSE(layout.paints());
    // Opening again without an anchor shows nothing.
    progress(0.5);
    EXPECT_FALSE(layout.geometry());
}

TEST_F(MonthAgendaPopoverLayoutTest, TheChildKeepsItsLeastSizeAndIsScaledIntoASmallerBody)
{
    struct Case {
        const char *label;
        double content;
        QSizeF childSize;
        double scaleX;
        double scaleY;
    } cases[] = {
        {"roomy", 120, {300, 120}, 1, 1},
        {"short", 40, {300, 66}, 1, 40.0 / 66},
    };
    for (const Case &c : cases) {
        layout.setContentHeight(c.content);
        progress(1);
        EXPECT_EQ(layout.childSize(), c.childSize) << c.label;
        EXPECT_NEAR(layout.childTransform().m11(), c.scaleX, 1e-12) << c.label;
        EXPECT_NEAR(layout.childTransform().m22(), c.scaleY, 1e-12) << c.label;
        // The child's box lands exactly on the body.
        const auto g = layout.geometry();
        ASSERT_TRUE(g) << c.label;
        expectRectNear(layout.productTransform().mapRect(QRectF(QPointF(), c.childSize)), g->bodyRect(), c.label);
    }
    // A 30-wide viewport: the body is 15 wide, the child 144, scaled by 15/144.
    MonthAgendaPopoverLayout narrow;
    narrow.setAnchorProvider([] { return QRectF(0, 100, 30, 20); });
    narrow.setHasChild(true);
    narrow.setContentHeight(100);
    narrow.setProgress(1);
    narrow.layout({30, 300});
    EXPECT_EQ(narrow.childSize(), QSizeF(144, 100));
    EXPECT_NEAR(narrow.childTransform().m11(), 15.0 / 144, 1e-12);
}

TEST_F(MonthAgendaPopoverLayoutTest, AnotherDateSlidesFromThePreviousPlace)
{
    progress(1);
    const PopoverGeometry first = resolved();
    EXPECT_FALSE(layout.setSelection(CivilDate{2026, 3, 10}));
    EXPECT_TRUE(layout.setSelection(CivilDate{2026, 3, 11}));
    EXPECT_EQ(layout.previousGeometry(), first);
    anchor = QRectF(250, 300, 50, 50);
    const PopoverGeometry second = resolved();
    layout.setMovement(0.5);
    layout.layout(viewport);
    EXPECT_EQ(*layout.geometry(), second.movedFrom(first, viewport, 0.5));
    layout.setMovement(1);
    layout.layout(viewport);
    EXPECT_EQ(*layout.geometry(), second);
}

// The widget: painting, hit testing and the move on the clock.

namespace {

class PopoverPressRecorder : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

class MonthAgendaPopoverWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        window.resize(400, 300);
        grid = new PopoverPressRecorder(&window);
        grid->setGeometry(0, 0, 400, 300);
        popover = new MonthAgendaPopover(&window, clock);
        popover->setGeometry(0, 0, 400, 300);
        content = new PopoverPressRecorder;
        button = new QPushButton(QStringLiteral("Add"), content);
        button->setGeometry(20, 10, 60, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        popover->setContent(content);
        popover->setAnchorRectProvider([this] { return anchor; });
        popover->setContentHeight(120);
        popover->setSelection(CivilDate{2026, 3, 10});
        popover->setProgress(1);
        window.show();
        drainEvents();
    }
    void TearDown() override
    {
        ui::setPlatformAccessibility({});
        Clock::setInstance(nullptr);
    }
    void click(QPoint at)
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        drainEvents();
    }

    FakeClock clock;
    QWidget window;
    PopoverPressRecorder *grid = nullptr;
    MonthAgendaPopover *popover = nullptr;
    PopoverPressRecorder *content = nullptr;
    QPushButton *button = nullptr;
    int clicks = 0;
    std::optional<QRectF> anchor = QRectF(150, 100, 50, 40);
};

} // namespace

TEST_F(MonthAgendaPopoverWidgetTest, PressesInsideTheOutlineReachThePanelAndBesideItTheGrid)
{
    // Below the cell: card (25, 140, 300, 134), the tip at (175, 140), the body from y 154.
    const auto g = popover->state().geometry();
    ASSERT_TRUE(g);
    ASSERT_EQ(g->rect, QRectF(25, 140, 300, 134));
    EXPECT_TRUE(popover->contentAtRest());

    click(QPoint(175, 148)); // inside the arrow
    EXPECT_EQ(content->presses, 1);
    EXPECT_EQ(grid->presses, 0);
    click(QPoint(150, 148)); // in the arrow strip beside the arrow
    EXPECT_EQ(grid->presses, 1);
    EXPECT_EQ(content->presses, 1);
    click(QPoint(26, 155)); // the rounded corner
    EXPECT_EQ(grid->presses, 2);
    click(QPoint(70, 180)); // the button at rest
    EXPECT_EQ(clicks, 1);
    click(QPoint(200, 290)); // under the card
    EXPECT_EQ(grid->presses, 3);

    // Content 40: above the cell, the 66-high panel scaled into a 40-high body;
    // the button's (20, 10, 60, 30) lies at y 52.1 to 70.2 on screen.
    popover->setContentHeight(40);
    drainEvents();
    ASSERT_EQ(popover->state().geometry()->rect, QRectF(25, 46, 300, 54));
    EXPECT_FALSE(popover->contentAtRest());
    std::vector<QWidget *> heard;
    auto *listener = new ui::PointerListener(content);
    listener->onDown = [&](const ui::PointerEvent &e) { heard.push_back(e.hit); };
    click(QPoint(75, 60));
    EXPECT_EQ(clicks, 2);
    // The gesture kit hears the press handed on, on the button, and only that one.
    EXPECT_EQ(heard, std::vector<QWidget *>{button});
    EXPECT_EQ(grid->presses, 3);
    // Under the panel's top (y 46 to 52) the press maps above the button.
    click(QPoint(75, 48));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(content->presses, 2);
    // The arrow is at the bottom now; beside it is the grid.
    click(QPoint(175, 95));
    EXPECT_EQ(content->presses, 3);
    click(QPoint(150, 95));
    EXPECT_EQ(grid->presses, 4);
}

TEST_F(MonthAgendaPopoverWidgetTest, ClosedOrHiddenTheCardNeitherPaintsNorTakesThePointer)
{
    struct Case {
        const char *label;
        std::function<void()> apply;
        std::function<void()> undo;
    } cases[] = {
        {"closed", [this] { popover->setProgress(0); }, [this] { popover->setProgress(1); }},
        {"not visible", [this] { popover->setPopoverVisible(false); }, [this] { popover->setPopoverVisible(true); }},
        {"anchor gone", [this] { anchor.reset(); popover->relayout(); },
         [this] { anchor = QRectF(150, 100, 50, 40); popover->relayout(); }},
    };
    for (const Case &c : cases) {
        c.apply();
        drainEvents();
        EXPECT_FALSE(popover->body()->isVisible()) << c.label;
        const int before = grid->presses;
        click(QPoint(70, 180));
        EXPECT_EQ(grid->presses, before + 1) << c.label;
        c.undo();
        drainEvents();
        EXPECT_TRUE(popover->body()->isVisible()) << c.label;
    }
    EXPECT_EQ(clicks, 0);
}

TEST_F(MonthAgendaPopoverWidgetTest, ANewDateSlidesOverTwoHundredMillisecondsUnlessMotionIsReduced)
{
    const QRectF first = popover->state().geometry()->rect;
    anchor = QRectF(50, 20, 50, 40);
    popover->setSelection(CivilDate{2026, 3, 11});
    const QRectF second = PopoverGeometry::resolve(anchor, {400, 300}, 120)->rect;
    ASSERT_NE(first, second);
    EXPECT_EQ(popover->state().geometry()->rect, first);
    clock.advance(96);
    drainEvents();
    const double t = popoverEase(popover->movement().progress());
    EXPECT_GT(t, 0.2);
    EXPECT_LT(t, 0.8);
    expectRectNear(popover->state().geometry()->rect, popoverLerp(first, second, t), "moving");
    // A card of one size slides unscaled: the content moves along and keeps the pointer.
    EXPECT_TRUE(popover->contentAtRest());
    EXPECT_EQ(popover->body()->geometry(), popover->state().geometry()->bodyRect().toRect());
    clock.advance(120);
    drainEvents();
    EXPECT_EQ(popover->state().geometry()->rect, second);
    EXPECT_TRUE(popover->contentAtRest());
    // The content followed: it lies on the new body at rest.
    EXPECT_EQ(QRectF(popover->body()->geometry()), popover->state().geometry()->bodyRect());

    ui::setPlatformAccessibility({.reduceMotion = true});
    drainEvents();
    anchor = QRectF(150, 100, 50, 40);
    popover->setSelection(CivilDate{2026, 3, 12});
    EXPECT_EQ(popover->state().geometry()->rect, first);
    popover->setProgress(0.4);
    EXPECT_EQ(popover->state().alpha(), 255);
    EXPECT_TRUE(popover->contentAtRest());
}
