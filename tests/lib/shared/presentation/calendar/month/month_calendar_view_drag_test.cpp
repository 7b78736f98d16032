#include "month_screen_fixture.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/scroll_position.h"
#include "shared/presentation/calendar/actions/calendar_drag_controls.h"
#include "shared/presentation/calendar/agenda/month_agenda_event_row.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_view.h"
#include "shared/presentation/calendar/month/month_continuous_viewport.h"
#include "shared/presentation/calendar/month/month_week_row.h"
#include "shared/services/events/mirvo_event_service.h"
#include "support/calendar_drag_support.h"

#include <QApplication>

namespace {

using month_screen_testing::MonthScreenFixture;

// The times are UTC: 01:00 to 02:00 is 10:00 to 11:00 in Tokyo, so the event falls on 12 March
// 2026 in either zone. Building it stores nothing; a test that needs it in the repository passes
// it to addEvents.
CalendarEvent plan(const char *id, const char *calendar = "mirvo:LOCAL")
{
    return CalendarEvent::fromJson(Json{{"id", id},
                                        {"calendarId", calendar},
                                        {"title", std::string("Plan ") + id},
                                        {"start", "2026-03-12T01:00:00.000Z"},
                                        {"end", "2026-03-12T02:00:00.000Z"},
                                        {"allDay", false},
                                        {"timeZone", "Asia/Tokyo"}});
}

class MonthViewDragTest : public MonthScreenFixture {
public:
    // The continuous list unless a test asks for the pager.
    void openMonth(bool desktop = true, QSize size = QSize(1280, 720))
    {
        // Writes the list's direction before the base class opens the screen. With paged set
        // nothing is written, so the caller must already have chosen the horizontal direction
        // itself.
        if (!paged)
            settings(Json{{"scrollDirection", "vertical"}});
        MonthScreenFixture::openMonth(desktop, size);
    }
    bool paged = false;
    MonthCalendarView *view() const { return month->view(); }
    // Reads through a new service on each call, so the result reflects the repository at that
    // moment and not what a view holds. The lookup is dereferenced unchecked: the id must have
    // been added first.
    CalendarEvent storedEvent(const char *id) { return *MirvoEventService(*repository, account).getById(QString::fromLatin1(id)); }
    // A window point at a place of the calendar area.
    QPoint inArea(double x, double y) const { return view()->calendarArea()->mapTo(window.get(), QPointF(x, y).toPoint()); }
    // Goes through the continuous viewport, so tests call it in the vertical layout and leave it
    // out when the pager is shown.
    double offset() const { return view()->continuousViewport()->position().offset(); }
    // Another view's drag over the grid: pressed at its source and glided to `to`.
    testing_support::SharedCalendarDragSource *sharedDrag(const CalendarEvent &event, QPoint to)
    {
        auto *source = new testing_support::SharedCalendarDragSource(window.get(), controller.get(), event,
                                                                     CivilDate{2026, 3, 12}, QStringLiteral("guest"));
        const QPoint from = source->mapTo(window.get(), source->rect().center());
        press(from);
        // Six moves 16 ms apart, since a single jump would not look like a glide. Multiplying
        // before dividing makes the last step land exactly on the target: a distance of 100 gives
        // 17, 33, 50, 67, 83 and 100.
        for (int i = 1; i <= 6; ++i) {
            clock.advance(16);
            moveTo(from + (to - from) * i / 6);
            settle();
        }
        return source;
    }
    // Escape, then the release: the drag ends without a drop.
    void cancelDrag(QPoint at)
    {
        QTest::keyPress(window->windowHandle(), Qt::Key_Escape);
        QTest::keyRelease(window->windowHandle(), Qt::Key_Escape);
        // The button is still down after Escape; without this release the next press of the same
        // test would start from a pressed pointer.
        release(at);
        frames();
    }
    // The month in that layout, E1 dragged from the grid to the edge that pages
    // back (the list's top) or on (the pager's right); the point held there.
    QPoint dragToEdge(const char *direction)
    {
        settings(Json{{"scrollDirection", direction}});
        // Must be set before openMonth, which would otherwise write the vertical direction over
        // the horizontal one just chosen.
        paged = QLatin1String(direction) == QLatin1String("horizontal");
        openMonth();
        sharedDrag(storedEvent("E1"), inArea(600, 300));
        // Both points lie well inside their edge zones: 10 pixels from the right side for the
        // pager, 20 below the top for the list, whose zone reaches 43.
        const QPoint edge = paged ? inArea(view()->calendarArea()->width() - 10, 300) : inArea(600, 20);
        moveTo(edge);
        settle();
        return edge;
    }
    // Adds up the counters of the rows that exist now. A destroyed row takes its count with it, so
    // two sums can be compared as long as the same rows stay.
    int rowModelBuilds() const
    {
        int builds = 0;
        for (MonthWeekRowView *row : view()->findChildren<MonthWeekRowView *>())
            builds += row->modelBuilds();
        return builds;
    }
    // Looks through the widgets of the whole application, because the sheet need not be a child of
    // the month view. A sheet that exists but is hidden does not count.
    bool dropSheetShown() const
    {
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String("month-drop-action") && w->isVisible())
                return true;
        return false;
    }
};

} // namespace

TEST_F(MonthViewDragTest, AtTheTopEdgeTheListScrollsAfter600MsWithin43PixelsAndNotAt44)
{
    addEvents({plan("E1")});
    openMonth();
    const double height = view()->calendarArea()->height();
    struct Case {
        const char *name;
        double y;
        int direction;
    };
    // The bottom cases are measured from the area's real height, so the same 43 and 44 pixel
    // limits are checked whatever the window leaves for the grid.
    const Case cases[] = {{"43 below the top", 43, -1}, {"44 below the top", 44, 0},
                          {"43 above the bottom", height - 43, 1}, {"44 above the bottom", height - 44, 0}};
    // The month stays open across the cases and the list keeps the offset the last case left. That
    // is why movement is measured from a fresh starting offset and not from a fixed number.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sharedDrag(storedEvent("E1"), inArea(400, 300));
        ASSERT_TRUE(view()->draggedEvent().has_value());
        moveTo(inArea(400, c.y));
        settle();
        EXPECT_EQ(view()->edgeDirection(), c.direction);
        const double before = offset();
        // Stops 10 ms short of the delay; the next run then crosses it and leaves about 190 ms for
        // scrolling.
        run(590);
        EXPECT_EQ(offset(), before) << "nothing before 600 ms";
        // At 8 pixels every 16 ms, 190 ms hold 11 or 12 steps, about 88 to 96 pixels. The expected
        // 104 with a tolerance of 24 accepts 80 to 128, so the exact frame of the first step does
        // not matter. The sign follows the direction.
        run(200);
        if (c.direction == 0)
            EXPECT_EQ(offset(), before);
        else
            EXPECT_NEAR(offset() - before, c.direction * 8.0 * 13, 8.0 * 3) << "8 pixels every 16 ms";
        cancelDrag(inArea(400, c.y));
        EXPECT_FALSE(view()->draggedEvent());
        EXPECT_FALSE(view()->edgeTimerRunning());
    }
}

TEST_F(MonthViewDragTest, LeavingTheEdgeEarlyCancelsAndMovesDoNotRebuildTheRows)
{
    addEvents({plan("E1")});
    openMonth();
    sharedDrag(storedEvent("E1"), inArea(400, 300));
    frames();
    // Taken once the drag is under way, so rows built by its start are not charged to the moves
    // that follow.
    const int builds = rowModelBuilds();
    moveTo(inArea(400, 20));
    settle();
    run(300);
    moveTo(inArea(400, 300));
    settle();
    const double before = offset();
    // The pointer spent 300 ms at the edge and now 1000 ms away from it. A timer that outlived the
    // move would pass 600 ms here and shift the offset.
    run(1000);
    EXPECT_EQ(offset(), before);
    // Ten moves, from x 300 to 660, cross several day columns, so the highlighted date changes
    // while the row models must not be built again.
    for (int x = 300; x < 700; x += 40) {
        moveTo(inArea(x, 280));
        settle();
    }
    frames();
    EXPECT_EQ(rowModelBuilds(), builds) << "a move of the drag builds no row";
    cancelDrag(inArea(700, 280));
}

TEST_F(MonthViewDragTest, EscapeEndsTheDragWithoutADrop)
{
    addEvents({plan("E1")});
    openMonth();
    sharedDrag(storedEvent("E1"), inArea(600, 300));
    ASSERT_TRUE(view()->draggedEvent());
    // Escape is sent by hand and not through cancelDrag, because the state has to be checked
    // between the key and the release.
    QTest::keyPress(window->windowHandle(), Qt::Key_Escape);
    QTest::keyRelease(window->windowHandle(), Qt::Key_Escape);
    frames();
    EXPECT_FALSE(view()->draggedEvent());
    EXPECT_FALSE(controller->dragHolder().value());
    // A release over a day would normally bring up the drop sheet. After Escape it must neither do
    // that nor change the stored start.
    release(inArea(600, 300));
    frames();
    EXPECT_FALSE(dropSheetShown());
    EXPECT_EQ(storedEvent("E1").start(), QStringLiteral("2026-03-12T01:00:00.000Z"));
}

TEST_F(MonthViewDragTest, TheDeleteTargetShowsOnlyWhenTheEventMayBeDeletedAndADropThereDeletes)
{
    addEvents({plan("E1")});
    openMonth();
    // An event the guest does not hold may not be deleted: no target.
    sharedDrag(plan("X1"), inArea(400, 300));
    ASSERT_TRUE(view()->draggedEvent());
    // The target exists even when deleting is not allowed, so the check is on its visibility and
    // not on a null pointer.
    ASSERT_NE(view()->deleteTarget(), nullptr);
    EXPECT_FALSE(view()->deleteTarget()->isVisible());
    EXPECT_TRUE(view()->previousIndicator()->isVisible());
    cancelDrag(inArea(400, 300));

    sharedDrag(storedEvent("E1"), inArea(400, 300));
    CalendarDragDeleteTarget *target = view()->deleteTarget();
    ASSERT_TRUE(target->isVisible());
    EXPECT_EQ(target->size(), QSize(48, 48));
    // QRect's bottom is its last pixel row, one less than top plus height. In an area 600 high the
    // square starts at 544 and its bottom is 591, which is 600 - 9 and leaves a margin of 8.
    EXPECT_EQ(target->geometry().bottomLeft(), QPoint(8, view()->calendarArea()->height() - 9));
    // The square covers x 8 to 55 and ends 8 pixels above the area's bottom, so a point 30 in from
    // both sides lies inside it.
    moveTo(inArea(30, view()->calendarArea()->height() - 30));
    settle();
    // Used only in the failure message, to name the widget that really lies under the pointer.
    QWidget *hit = window->childAt(inArea(30, view()->calendarArea()->height() - 30));
    EXPECT_TRUE(target->hovered()) << (hit ? hit->objectName().toStdString() + " " + hit->metaObject()->className() : "none");
    release(inArea(30, view()->calendarArea()->height() - 30));
    frames();
    EXPECT_FALSE(view()->draggedEvent());
    // The release adds a route to the navigator, the question to the user. What happens after an
    // answer is not checked here.
    EXPECT_TRUE(nav->routes().size() > 1) << "the screen asks before deleting";
}

TEST_F(MonthViewDragTest, AnAgendaRowsDragPagesTheGridLikeARowsDrag)
{
    addEvents({plan("E1")});
    settings(Json{{"scrollDirection", "vertical"}, {"japan", Json{{"monthEventListOpen", true}, {"eventListDisplayMode", "bottom"}}}});
    openMonth();
    // Selecting the event's date fills the agenda with that day, which is what makes a row for E1
    // appear.
    controller->selectDate(CivilDate{2026, 3, 12});
    frames();
    MonthAgendaEventRow *row = nullptr;
    for (MonthAgendaEventRow *r : view()->findChildren<MonthAgendaEventRow *>())
        if (r->isVisible() && r->config().event.id() == QLatin1String("E1"))
            row = r;
    ASSERT_NE(row, nullptr);
    const QPoint from = row->mapTo(window.get(), row->rect().center());
    press(from);
    // The row has to be held before it can be dragged. The 50 ms on top put the small move that
    // follows clearly after the hold.
    run(MonthAgendaEventRow::dragHoldMs + 50);
    moveTo(from + QPoint(4, -4));
    settle();
    ASSERT_TRUE(view()->draggedEvent()) << "the agenda's drag reached the view";
    EXPECT_EQ(month->dragOrigin(), (CivilDate{2026, 3, 12}));
    moveTo(inArea(400, 10));
    settle();
    const double before = offset();
    // 800 ms covers the 600 ms delay and leaves 200 for steps. Scrolling back makes the offset
    // smaller.
    run(800);
    EXPECT_LT(offset(), before);
    cancelDrag(inArea(400, 10));
}

// The edge steps of a drag bring new weeks or a new month in: after each frame
// the window shows what a full redraw shows, the pill and the months alike,
// with frames served as the host view serves them.
TEST_F(MonthViewDragTest, EdgeStepsRepaintWhatTheyChanged)
{
    addEvents({plan("E1")});
    for (const char *direction : {"vertical", "horizontal"}) {
        SCOPED_TRACE(direction);
        const QPoint edge = dragToEdge(direction);
        // Starts after the drag has reached the edge, so the checked frames are those of the
        // waiting and the stepping, not those of opening the month.
        serveFramesAsTheHost();
        const CivilDate first = controller->visibleMonth();
        const double start = paged ? 0 : offset();
        // 100 frames of 16 ms make 1600 ms, so there is a full second of edge steps after the
        // delay. Checking after each frame names the first one that left something unpainted.
        for (int frame = 0; frame < 100; ++frame) {
            clock.advance(16);
            settle();
            ui::FrameScheduler::instance().runFrame();
            settle();
            ASSERT_EQ(stale(), QString()) << "after " << (frame + 1) * 16 << " ms";
        }
        if (paged)
            EXPECT_TRUE(controller->visibleMonth() != first) << "a new month came in";
        else
            EXPECT_LT(offset(), start) << "the list scrolled";
        cancelDrag(edge);
        EXPECT_EQ(stale(), QString());
        // Ends the host's way of serving frames before the next direction opens its own month.
        hostFrames.reset();
    }
}

TEST_F(MonthViewDragTest, RowsPaintTheWholeSlotTheyAreGivenSoNoSeamShowsBetweenThem)
{
    // Heights that share out in fractions: the paged grid and the list.
    for (const char *direction : {"horizontal", "vertical"}) {
        SCOPED_TRACE(direction);
        settings(Json{{"scrollDirection", direction}});
        paged = QLatin1String(direction) == QLatin1String("horizontal");
        // A height of 717 in place of 720 leaves a grid height that does not divide evenly among
        // the rows, which is where a rounding gap would show.
        openMonth(true, QSize(1280, 717));
        frames();
        // Counted so that the loop cannot pass by finding no visible row.
        int rows = 0;
        for (MonthWeekRowView *row : view()->findChildren<MonthWeekRowView *>()) {
            if (!row->isVisible())
                continue;
            ++rows;
            // Compared exactly: a model even a fraction shorter than its row would leave a strip
            // at the bottom unpainted.
            EXPECT_EQ(row->model().size.height(), double(row->height())) << "the model fills the row";
            EXPECT_EQ(row->height(), row->parentWidget()->height()) << "the row fills its slot";
        }
        EXPECT_GE(rows, 4);
        shot(QStringLiteral("month-grid-seams-%1").arg(QLatin1String(direction)));
    }
}

TEST_F(MonthViewDragTest, RenderOfTheGridMidDragWithItsPillsAndDeleteTarget)
{
    addEvents({plan("E1")});
    for (const char *direction : {"vertical", "horizontal"}) {
        SCOPED_TRACE(direction);
        dragToEdge(direction);
        const bool v = !paged;
        CalendarDragEdgeIndicator *previous = view()->previousIndicator();
        CalendarDragEdgeIndicator *next = view()->nextIndicator();
        ASSERT_TRUE(previous && next);
        EXPECT_EQ(previous->size(), v ? QSize(60, 24) : QSize(24, 80));
        // dragToEdge holds the list at its top, the way back, and the pager at its right, the way
        // on, so a different pill is the strong one in each layout.
        EXPECT_EQ(v ? previous->hovered() : next->hovered(), true) << "the pill of the zone is the strong one";
        EXPECT_EQ(view()->deleteTarget()->size(), QSize(48, 48));
        shot(QStringLiteral("month-drag-%1").arg(QLatin1String(direction)));
        cancelDrag(inArea(600, 300));
    }
}

TEST_F(MonthViewDragTest, OnAPhoneTheViewFindsTheDateUnderTheReleaseAndShowsItsStripsAndDeleteZone)
{
    addEvents({plan("E1")});
    openMonth(false, QSize(420, 860));
    ASSERT_TRUE(view()->phoneLayout());
    MonthWeekRowView *holder = nullptr;
    for (MonthWeekRowView *row : view()->findChildren<MonthWeekRowView *>())
        if (row->isVisible() && row->input().layout.dates.contains(CivilDate{2026, 3, 12}))
            holder = row;
    ASSERT_NE(holder, nullptr);
    // A drag the agenda starts under a finger that is down: the view follows that finger.
    const QPoint from = holder->mapTo(window.get(), QPoint(holder->width() / 2, holder->height() / 2));
    press(from);
    // Starts the drag at the screen without any source widget. The press above must come first,
    // since the view takes over the finger that is already down.
    month->rememberDragOrigin(storedEvent("E1"), {2026, 3, 12});
    settle();
    ASSERT_TRUE(view()->draggedEvent());
    CalendarDragDeleteTarget *zone = view()->deleteTarget();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->objectName(), QStringLiteral("month-drag-delete-indicator"));
    EXPECT_EQ(zone->size(), QSize(44, 44));
    EXPECT_EQ(view()->previousIndicator()->objectName(), QStringLiteral("month-drag-scroll-previous"));
    // The argument is a direction as in edgeDirection: -1 is the strip that leads back.
    EXPECT_EQ(view()->phoneIndicatorRect(-1).size(), QSizeF(60, 24));
    // Into the top strip: its zone grows to 180 at once.
    moveTo(inArea(view()->calendarArea()->width() / 2.0, 10));
    settle();
    EXPECT_EQ(view()->edgeDirection(), -1);
    EXPECT_EQ(view()->phoneIndicatorRect(-1).width(), 180);
    // Over the delete zone: the square goes strong.
    moveTo(inArea(30, view()->calendarArea()->height() - 30));
    settle();
    EXPECT_TRUE(view()->deleteHover());
    EXPECT_TRUE(zone->hovered());
    // Released over a day: the view asks the rows for its date and the screen asks what to do.
    const QPoint day = holder->mapTo(window.get(), QPoint(holder->width() * 6 / 8, holder->height() / 2));
    // In seven equal columns, 6/8 of the width is 5.25 columns in, the sixth day, while the press
    // at half the width was on the fourth. The release is therefore over another day than the
    // press.
    moveTo(day);
    settle();
    release(day);
    frames();
    EXPECT_FALSE(view()->draggedEvent());
    EXPECT_TRUE(dropSheetShown());
}

TEST_F(MonthViewDragTest, OnAPhoneTheStripsFadeInTheirBoxGrowsOver200MsAndTheDeleteSquareTurnsOpaqueOver160Ms)
{
    addEvents({plan("E1")});
    openMonth(false, QSize(420, 860));
    QWidget *area = view()->calendarArea();
    const QPoint middle = inArea(area->width() / 2.0, area->height() / 2.0);
    press(middle);
    month->rememberDragOrigin(storedEvent("E1"), {2026, 3, 12});
    settle();
    CalendarDragEdgeIndicator *top = view()->previousIndicator();
    CalendarDragDeleteTarget *square = view()->deleteTarget();
    ASSERT_TRUE(top && square && top->isVisible());
    EXPECT_EQ(top->geometry(), QRect(0, 0, area->width(), 24)) << "a strip along the whole top";
    EXPECT_EQ(view()->nextIndicator()->geometry(), QRect(0, area->height() - 24, area->width(), 24));
    // The box is centred in the full-width strip: in an area 420 wide it starts at (420 - 60) / 2
    // = 180.
    EXPECT_EQ(top->boxRect(), QRectF((area->width() - 60) / 2.0, 0, 60, 24));
    EXPECT_DOUBLE_EQ(top->opacity(), 0.0);
    // The tolerance of 0.06 is 18 ms of the fade, a little more than one 16 ms frame.
    run(150);
    EXPECT_NEAR(top->opacity(), 0.5, 0.06) << "half of the 300 ms fade";
    run(160);
    EXPECT_DOUBLE_EQ(top->opacity(), 1.0);

    // The zone is long at once; the box follows over 200 ms.
    moveTo(inArea(area->width() / 2.0, 10));
    settle();
    EXPECT_EQ(view()->phoneIndicatorRect(-1).width(), 180);
    EXPECT_EQ(top->boxRect().width(), 60);
    // Close to half of the 200 ms, so the width should be near 120, midway between 60 and 180. The
    // next 112 ms make 208 in all, just past the end.
    run(96);
    EXPECT_NEAR(top->boxRect().width(), 120, 8);
    run(112);
    EXPECT_EQ(top->boxRect().width(), 180);
    EXPECT_EQ(top->boxRect().center(), QRectF(top->rect()).center());
    shot(QStringLiteral("month-drag-phone-strip"));

    // Over the delete zone: the square goes from 0.8 to opaque, the box back to 60.
    moveTo(inArea(30, area->height() - 30));
    settle();
    ASSERT_TRUE(square->hovered());
    EXPECT_DOUBLE_EQ(square->fillOpacity(), 0.8);
    // Half of 160 ms, so the opacity is midway between 0.8 and 1. With the following 128 ms, 208
    // have passed, which also completes the box's 200 ms way back to 60.
    run(80);
    EXPECT_NEAR(square->fillOpacity(), 0.9, 0.025);
    run(128);
    EXPECT_DOUBLE_EQ(square->fillOpacity(), 1.0);
    EXPECT_EQ(top->boxRect().width(), 60);
    shot(QStringLiteral("month-drag-phone-delete"));
    moveTo(middle);
    settle();
    // One frame more than the 160 ms the square needs to fade back after the pointer left it.
    run(176);
    EXPECT_DOUBLE_EQ(square->fillOpacity(), 0.8);
    release(middle);
    frames();
}
