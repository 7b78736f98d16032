/*
 * Exercises the day timeline as a widget in a real window: layout, selection, range creation, edge
 * resizing, zooming, scrolling, the now line and drops. The fixture's config wires the timeline's
 * callbacks to recording vectors, show places it on the first route's page, and the input helpers
 * send events through the window so that Qt picks the receiving widget. Time and frames are under
 * the test's control: clock.advance lets timers expire and frame runs a pending rebuild, so a
 * change of config or a rebuild request needs a frame before it can be checked. Most pixel values
 * follow from an hour height of 40, where a minute is two thirds of a pixel.
 */
#include "lib/shared/presentation/calendar/event/event_page_fixture.h"
#include "shared/app/app_lifecycle.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/ticker_mode.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/day/day_timeline.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/utils/iso8601.h"

#include <QPainter>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// A plain card: the event's title on its colour.
class TimelineStandInCard : public QWidget {
public:
    // The object name carries the event id, so a test can find the card with findChild and see
    // which parent it was placed in.
    TimelineStandInCard(const CalendarEvent &event, QWidget *parent) : QWidget(parent), event_(event)
    {
        setObjectName(QStringLiteral("card:") + event.id());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The stored colour is read as ARGB; events without one get the fallback blue.
        const QColor color = QColor::fromRgba(quint32(event_.color().value_or(0xFF3F6FD8)));
        QColor fill = color;
        fill.setAlphaF(0.22f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setBrush(color);
        // A 3 px bar in the full colour over the pale fill. The text below starts at 6 px, clear
        // of the bar.
        p.drawRect(QRectF(0, 0, 3, height()));
        p.setPen(QColor(0x20, 0x20, 0x20));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        p.setFont(font);
        p.drawText(QRectF(rect()).adjusted(6, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   event_.title());
    }

private:
    CalendarEvent event_;
};

// Fixture for the timeline tests. It owns the drop controller and the recorded callbacks, while
// the timeline belongs to the page it is shown on and is followed through a QPointer.
class DayTimelineTest : public event_page_testing::EventPageFixture {
public:
    void SetUp() override
    {
        EventPageFixture::SetUp();
        // The now line's clock runs only while the app is resumed, so the lifecycle is fixed here
        // and does not depend on the state of the real window.
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        // While held, the scheduler runs frames when frame() asks for them, which makes the number
        // of rebuilds exact.
        ui::FrameScheduler::instance().setHeld(true);
    }
    void TearDown() override
    {
        // Done first, while the clock, the drop controller and the simulated lifecycle are still
        // there for the timeline. If a test has already deleted it, the QPointer is null and the
        // delete does nothing.
        delete timeline.data();
        ui::FrameScheduler::instance().setHeld(false);
        ui::AppLifecycle::instance().release();
        EventPageFixture::TearDown();
    }

    // Touch layout (another platform, touch input), or a desktop host with the mouse.
    void useHost(bool desktop)
    {
        // Platform and input mode are separate settings and are changed together here, so that a
        // test never runs a desktop theme with touch input or the reverse.
        ui::ThemeData data = theme->value();
        data.theme.platform = desktop ? TargetPlatform::windows : TargetPlatform::other;
        theme->setValue(data);
        window->findChild<CalendarInteraction *>()->setMode(desktop ? CalendarInputMode::pointer
                                                                     : CalendarInputMode::touch);
        settle();
    }

    // Each callback appends to its own vector, so a test can check the value and the count, and
    // also that nothing was reported. The lambdas capture the fixture, which outlives the timeline
    // because TearDown deletes that first.
    DayTimeline::Config config(CivilDate date, std::vector<CalendarEvent> events = {})
    {
        DayTimeline::Config c;
        c.date = date;
        c.events = std::move(events);
        c.eventBuilder = [](const CalendarEvent &e, bool, QWidget *parent) -> QWidget * {
            return new TimelineStandInCard(e, parent);
        };
        c.onCreateAt = [this](int m) { createdAt.push_back(m); };
        c.onCreateRange = [this](int s, int e) { ranges.push_back({s, e}); };
        c.onResize = [this](const CalendarEvent &e, TimelineEdge edge, int m) {
            resized.push_back({e.id(), edge, m});
        };
        c.onDrop = [this](const CalendarEvent &e, int m) { dropped.push_back({e.id(), m}); };
        c.onDateMenu = [this](QPointF p) { menus.push_back(p); };
        // Shared by the timelines of one test, which is what lets two of them compete for the same
        // date.
        c.dropController = &drops;
        return c;
    }

    // The helpers at, scrollTo, offset and named work on the timeline shown last. The frame at the
    // end is needed because the scheduler is held, and the first build and the initial scroll
    // position would otherwise still be pending.
    DayTimeline *show(DayTimeline::Config c, QRect geometry = QRect(0, 0, 400, 600))
    {
        auto *made = new DayTimeline(std::move(c), nav->routes().first()->content(), clock);
        made->setGeometry(geometry);
        made->show();
        timeline = made;
        frame();
        return made;
    }
    // Events are settled before the frame, so that requests still in the queue are part of it, and
    // again afterwards for the layout and deferred work the frame causes.
    void frame()
    {
        settle();
        ui::FrameScheduler::instance().runFrame();
        settle();
    }

    // The instants are in UTC and are shown nine hours later in Tokyo: 01:00Z appears at 10:00,
    // and 15:00Z is already midnight of the next day.
    static CalendarEvent timed(const QString &id, const char *start, const char *end)
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Event ") + id;
        f.start = QString::fromLatin1(start);
        f.end = QString::fromLatin1(end);
        f.timeZone = QStringLiteral("Asia/Tokyo");
        return CalendarEvent(f);
    }
    // The end date is exclusive: 2026-03-10 to 2026-03-11 covers the 10th alone.
    static CalendarEvent allDay(const QString &id, const char *start, const char *end)
    {
        CalendarEvent::Fields f;
        f.id = id;
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("All day ") + id;
        f.start = QString::fromLatin1(start);
        f.end = QString::fromLatin1(end);
        f.allDay = true;
        return CalendarEvent(f);
    }
    // Saves through the event service as the guest and waits for the result, so the event is in
    // the repository when the timeline is built.
    void store(const CalendarEvent &event)
    {
        testing_support::await(
            MirvoEventService(*repository, account).save(event, MirvoEventService::guestIdentity));
        settle();
    }

    // The window position of a point of the timeline's content.
    QPoint at(double x, double y) const
    {
        // The mapping includes the current scroll offset. A point computed before scrollTo
        // therefore names another minute afterwards, so tests scroll first and map second.
        return timeline->content()->mapTo(window.get(), QPointF(x, y)).toPoint();
    }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        // Sent to the native window and not to a widget, so that Qt's own hit testing and mouse
        // grabbing decide who receives it.
        QTest::mousePress(window->windowHandle(), button, {}, p);
    }
    void release(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(window->windowHandle(), button, {}, p);
    }
    // Does not advance the fake clock. After a click the time for a second one is still open, and
    // a test that wants a single tap lets it run out with clock.advance.
    void click(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        press(p, button);
        release(p, button);
        settle();
    }
    // The scroll bar limits the value to its range, so a number that is too small or too large
    // simply goes to the top or the bottom.
    void scrollTo(int y)
    {
        timeline->scrollView()->verticalScrollBar()->setValue(y);
        settle();
    }
    int offset() const { return timeline->scrollView()->verticalScrollBar()->value(); }
    // Null when no such child exists; a hidden child is still found.
    QWidget *named(const QString &name) const { return timeline->findChild<QWidget *>(name); }

    struct Resized {
        QString id;
        TimelineEdge edge;
        int minute;
    };
    QPointer<DayTimeline> timeline;
    DayTimelineDropController drops;
    std::vector<int> createdAt;
    std::vector<std::pair<int, int>> ranges;
    std::vector<Resized> resized;
    std::vector<std::pair<QString, int>> dropped;
    std::vector<QPointF> menus;
};

// A day other than the fake clock's 1 January, so a timeline for it opens at midnight and has no
// now line unless a test moves the clock.
const CivilDate kDay{2026, 3, 10};

} // namespace

TEST_F(DayTimelineTest, TheStripHoldsTheAllDayEventsAndTheContentTheDayAtTheHourHeight)
{
    useHost(false);
    DayTimeline *t = show(config(kDay, {timed(QStringLiteral("T"), "2026-03-10T01:00:00.000Z",
                                              "2026-03-10T02:00:00.000Z")}));
    EXPECT_FALSE(t->allDayStrip()->isVisible());
    EXPECT_EQ(t->viewport()->geometry(), QRect(0, 0, 400, 600));
    // 24 hours of 40 px.
    EXPECT_EQ(t->content()->height(), 960);
    EXPECT_EQ(t->hourHeight(), 40);
    // The gutter fits the widest hour label, and never less than 44.
    EXPECT_GE(t->gutterWidth(), 44);

    // B runs from the 9th to the 11th and still takes one place in the strip, like the two events
    // of a single day.
    t->setConfig(config(kDay, {allDay(QStringLiteral("A"), "2026-03-10", "2026-03-11"),
                               allDay(QStringLiteral("B"), "2026-03-09", "2026-03-12"),
                               allDay(QStringLiteral("C"), "2026-03-10", "2026-03-11"),
                               timed(QStringLiteral("T"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z")}));
    frame();
    EXPECT_TRUE(t->allDayStrip()->isVisible());
    EXPECT_EQ(t->allDayStrip()->height(), 74);
    // The strip takes its height from the top: 600 - 74 = 526 px are left for the scrolling part.
    EXPECT_EQ(t->viewport()->geometry(), QRect(0, 74, 400, 526));
    // An all-day event has no timed block; the timed one sits at 10:00 Tokyo.
    EXPECT_EQ(t->findChild<QWidget *>(QStringLiteral("card:A"))->parentWidget()->objectName(),
              QStringLiteral("day-timeline-all-day-row"));
    QWidget *block = named(QStringLiteral("day-timeline-event:T::0"));
    ASSERT_NE(block, nullptr);
    // Touch layouts show the scroll bar beside the content.
    EXPECT_LT(t->content()->width(), 400);
    // 10:00 is minute 600, and 600 * 40 / 60 = 400 px. The block keeps 1 px free on each side,
    // which gives a top of 401 and a height of 40 - 2 = 38 for the hour.
    EXPECT_EQ(block->geometry(),
              QRectF(t->gutterWidth() + 1, 401, t->content()->width() - t->gutterWidth() - 2, 38).toRect());
}

TEST_F(DayTimelineTest, TapsSelectTheHalfHourUnderThemAndTheSelectedSlotEndsWithTheDay)
{
    useHost(false);
    DayTimeline *t = show(config(kDay));
    const double gutter = t->gutterWidth();
    // At 40 px an hour, y 615 is minute 922 and falls in the half hour from 900. The slot is an
    // hour long, 38 px with its margins. The one from 1410 starts at 941 px and is cut at the
    // content's end at 960, which leaves 19.
    struct Case {
        double y;
        int minute;
        int height;
    } cases[] = {{615, 900, 38}, {959, 1410, 19}, {10, 0, 38}};
    for (const Case &c : cases) {
        // Brings the point to the middle of the 600 px viewport where the range allows. For y 10
        // the negative value becomes 0, and for 959 the offset stops at 360, with the point just
        // inside the lower edge.
        scrollTo(int(c.y) - 300);
        click(at(gutter + 40, c.y));
        clock.advance(400); // the double tap's time runs out: a single tap
        settle();
        ASSERT_EQ(t->selectionMinute(), c.minute) << c.y;
        QWidget *selection = named(QStringLiteral("day-timeline-selection"));
        EXPECT_TRUE(selection->isVisible());
        EXPECT_EQ(selection->height(), c.height) << c.y;
        EXPECT_EQ(selection->y(), int(c.minute * 2 / 3.0 + 1));
        EXPECT_EQ(selection->findChild<QWidget *>(QStringLiteral("day-timeline-create"))->accessibleName(),
                  QStringLiteral("New event"));
    }
    // Left of the gutter nothing is selected.
    click(at(gutter - 5, 300));
    clock.advance(400);
    settle();
    // Still the 0 of the last case above: a tap in the gutter neither moves the selection nor
    // clears it.
    EXPECT_EQ(t->selectionMinute(), 0);

    // A tap on the selected slot creates there.
    scrollTo(0);
    click(at(gutter + 40, 10));
    clock.advance(400);
    settle();
    EXPECT_EQ(createdAt, std::vector<int>{0});
    // Creating uses the selection up.
    EXPECT_FALSE(t->selectionMinute().has_value());
}

TEST_F(DayTimelineTest, DesktopClicksSelectAndADoubleClickInsideTheSelectedHourCreatesAtItsStart)
{
    useHost(true);
    DayTimeline *t = show(config(kDay));
    const double gutter = t->gutterWidth();
    // Pixels per minute, so that the positions below can be written as minutes of the day. The
    // extra half minute keeps each point clear of a rounding edge.
    const double minute = 40.0 / 60;
    scrollTo(300);
    click(at(gutter + 40, 640.5 * minute)); // 10:40
    EXPECT_EQ(t->selectionMinute(), 630);
    // Closes the double click time, so that the next click starts a new pair and is not taken as
    // the second half of this one.
    clock.advance(400);

    const QPoint eleven10 = at(gutter + 40, 670.5 * minute);
    // 11:10 lies inside the hour selected from 10:30 to 11:30. The pair therefore creates at 630,
    // the start of that selection, and not at 11:00, the half hour under the pointer.
    click(eleven10);
    clock.advance(100);
    click(eleven10);
    EXPECT_EQ(createdAt, std::vector<int>{630});
    EXPECT_FALSE(t->selectionMinute().has_value());
    clock.advance(400);

    const QPoint eleven40 = at(gutter + 40, 700.5 * minute);
    // Nothing is selected by now, so the first click selects the half hour from 11:30 and the
    // second creates there, at minute 690.
    click(eleven40);
    clock.advance(100);
    click(eleven40);
    EXPECT_EQ(createdAt, (std::vector<int>{630, 690}));
    clock.advance(400);

    // Left of the gutter: neither.
    const QPoint left = at(gutter - 4, 700.5 * minute);
    click(left);
    clock.advance(100);
    click(left);
    EXPECT_EQ(createdAt.size(), 2u);
    EXPECT_FALSE(t->selectionMinute().has_value());

    // A secondary click opens the date menu at the pointer.
    clock.advance(400);
    click(at(gutter + 100, 500), Qt::RightButton);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], QPointF(at(gutter + 100, 500)));
}

TEST_F(DayTimelineTest, ADragOverEmptyTimeCreatesTheRangeItCoveredWithAPreviewOnTheWay)
{
    useHost(true);
    DayTimeline *t = show(config(kDay));
    const double gutter = t->gutterWidth();
    scrollTo(300);
    // Minute 600 is at 400 px, which the scroll offset of 300 puts 100 px below the top of the
    // viewport.
    const QPoint from = at(gutter + 60, 600 * 40.0 / 60);
    press(from);
    // Four moves of 10 px come to 40 px, one hour, so the range ends at 660. Moving in steps lets
    // the press turn into a drag before the end point is reached.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window->windowHandle(), from + QPoint(0, 10 * step));
    settle();
    QWidget *preview = named(QStringLiteral("day-timeline-range"));
    ASSERT_TRUE(preview->isVisible());
    // 10:00 to the quarter hour at 11:00.
    EXPECT_EQ(preview->geometry(), QRectF(gutter + 1, 401, 400 - gutter - 2, 38).toRect());
    release(from + QPoint(0, 40));
    settle();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0], std::make_pair(600, 660));
    // Releasing reports the range and takes the preview away.
    EXPECT_FALSE(preview->isVisible());

    // A drag that starts in the gutter creates nothing.
    const QPoint gutterStart = at(gutter - 6, 500);
    press(gutterStart);
    QTest::mouseMove(window->windowHandle(), gutterStart + QPoint(0, 30));
    release(gutterStart + QPoint(0, 30));
    settle();
    EXPECT_EQ(ranges.size(), 1u);
}

TEST_F(DayTimelineTest, EdgesResizeWithThePointerButAnEventFromTheDayBeforeHasNoTopHandle)
{
    useHost(true);
    const CalendarEvent morning = timed(QStringLiteral("M"), "2026-03-10T00:00:00.000Z", "2026-03-10T01:00:00.000Z");
    // 22:00 on the 9th to 01:00 on the 10th in Tokyo. This day shows its last hour, from midnight
    // to 01:00.
    const CalendarEvent overnight =
        timed(QStringLiteral("N"), "2026-03-09T13:00:00.000Z", "2026-03-09T16:00:00.000Z");
    store(morning);
    store(overnight);
    DayTimeline *t = show(config(kDay, {morning, overnight}));
    // The number in the name is not the position in the config: the overnight event starts earlier
    // and has 0 although it is listed second.
    auto *mornings = qobject_cast<TimelineResizableEvent *>(named(QStringLiteral("day-timeline-event:M::1")));
    auto *nights = qobject_cast<TimelineResizableEvent *>(named(QStringLiteral("day-timeline-event:N::0")));
    ASSERT_NE(mornings, nullptr);
    ASSERT_NE(nights, nullptr);
    // Scrolled under a still pointer, an edge takes the press at once.
    const QPoint still = mornings->mapTo(window.get(), QPoint(20, mornings->height() - 3)) - QPoint(0, 100);
    // The pointer rests 100 px above the edge, and scrolling by 100 then brings the edge to it. No
    // move follows before the press, so the timeline has to notice by itself what is now under the
    // pointer.
    QTest::mouseMove(window->windowHandle(), still);
    QCursor::setPos(window->mapToGlobal(still));
    scrollTo(100);
    press(still);
    QTest::mouseMove(window->windowHandle(), still + QPoint(0, 20));
    release(still + QPoint(0, 20));
    settle();
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].edge, TimelineEdge::end);
    // Emptied so that the count below belongs to the second drag alone.
    resized.clear();

    // Under the mouse, an edge that may move shows the resize cursor.
    auto resizesAt = [this](QWidget *block, int y) {
        // The topmost widget at the point must be an edge handle and must carry the vertical
        // resize cursor; a handle with another cursor counts as no.
        const QPoint p = block->mapTo(window.get(), QPoint(20, y));
        QTest::mouseMove(window->windowHandle(), p);
        QWidget *under = window->childAt(p);
        return qobject_cast<TimelineEdgeHandle *>(under) && under->cursor().shape() == Qt::SizeVerCursor;
    };
    scrollTo(0);
    // The block's top is midnight and not the event's own start, so there is nothing to drag
    // there. Its lower edge is the real end at 01:00.
    EXPECT_FALSE(resizesAt(nights, 2));
    EXPECT_TRUE(resizesAt(nights, nights->height() - 3));

    // The morning's end dragged from 10:00 to 10:30.
    scrollTo(200);
    EXPECT_TRUE(resizesAt(mornings, 2));
    EXPECT_FALSE(resizesAt(mornings, mornings->height() / 2));
    const QPoint grab = mornings->mapTo(window.get(), QPoint(20, mornings->height() - 3));
    press(grab);
    // Four steps of 5 px come to 20 px, or 30 minutes, which moves the end from 600 to 630.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window->windowHandle(), grab + QPoint(0, 5 * step));
    settle();
    // The block already follows the pointer before the release: 90 minutes are 60 px, less the 2
    // px margin.
    EXPECT_EQ(mornings->height(), int(90 * 40.0 / 60 - 2));
    release(grab + QPoint(0, 20));
    settle();
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].id, QStringLiteral("M"));
    EXPECT_EQ(resized[0].edge, TimelineEdge::end);
    EXPECT_EQ(resized[0].minute, 630);

    // Touch input offers no handles at all.
    useHost(false);
    t->markNeedsRebuild();
    frame();
    // The cast is what matters. It gives null when the block is a plain widget as well as when it
    // is missing, so the check says that no resizable block is left under this name.
    EXPECT_EQ(qobject_cast<TimelineResizableEvent *>(named(QStringLiteral("day-timeline-event:M::1"))), nullptr);
}

TEST_F(DayTimelineTest, TodayOpensOnTheCurrentTimeOtherDaysAtMidnightAndAGivenMinuteAtTheTop)
{
    useHost(true);
    // The fake clock stands at 09:00 in Tokyo on 2026-01-01.
    DayTimeline *t = show(config(CivilDate{2026, 1, 1}));
    // 09:00 is minute 540, at 540 * 40 / 60 = 360 px. Taking off half the viewport's 600 px puts
    // the line in the middle.
    EXPECT_EQ(offset(), 360 - 300);
    EXPECT_TRUE(named(QStringLiteral("day-timeline-now"))->isVisible());
    EXPECT_EQ(named(QStringLiteral("day-timeline-now"))->y(), 360);

    // Another date, positioned again; a rebuild of the same date keeps the place.
    t->setConfig(config(kDay));
    frame();
    EXPECT_EQ(offset(), 0);
    EXPECT_FALSE(named(QStringLiteral("day-timeline-now"))->isVisible());
    // An offset that neither the opening rule nor a given minute would produce, so finding it
    // again after the rebuild shows that the position was kept.
    scrollTo(123);
    t->markNeedsRebuild();
    frame();
    EXPECT_EQ(offset(), 123);

    std::vector<double> reported;
    DayTimeline::Config given = config(CivilDate{2026, 1, 1});
    given.initialMinute = 300;
    // Reports the minute at the upper edge of the viewport. An offset of 200 px is 200 * 60 / 40 =
    // 300, the minute that was asked for.
    given.onVisibleMinuteChanged = [&](double m) { reported.push_back(m); };
    t->setConfig(given);
    frame();
    EXPECT_EQ(offset(), 200);
    ASSERT_FALSE(reported.empty());
    EXPECT_DOUBLE_EQ(reported.back(), 300);
    // Never beyond the end of the content.
    given.date = CivilDate{2026, 3, 12};
    given.initialMinute = 1200;
    t->setConfig(given);
    frame();
    // Minute 1200 would be 800 px, but with 960 px of content in a 600 px viewport the offset ends
    // at 360.
    EXPECT_EQ(offset(), 960 - 600);
}

// Starting from 40, a factor of 5 would give 200 and is held at 160, and 0.5 would give 20 and is
// held at 30. The factor 2 reaches 80 on the way, but its write fails and the height returns to
// 40.
TEST_F(DayTimelineTest, TwoFingersZoomWithinTheLimitsStoreTheHeightOnceAndRollBackAFailedWrite)
{
    useHost(false);
    const QPointingDevice *touchscreen = QTest::createTouchDevice();
    struct Case {
        double factor;
        double expected;
        bool failing;
        double after;
    } cases[] = {{5, 160, false, 160}, {0.5, 30, false, 30}, {2, 80, true, 40}};
    for (const Case &c : cases) {
        // Puts the preference back to 40, since the case before may have stored another height.
        settings(Json::parse(R"({"japan": {"weekViewHourHeight": 40.0}})"));
        DayTimeline *t = show(config(kDay));
        ASSERT_EQ(t->hourHeight(), 40);
        // Set after the preference has been written, so that the failure hits the write at the end
        // of the pinch and not the preparation.
        storage->failNextWrites = c.failing ? 1 : 0;
        const int writes = storage->writes;
        const QPoint centre = t->viewport()->mapTo(window.get(), QPoint(200, 300));
        QTest::touchEvent(window->windowHandle(), const_cast<QPointingDevice *>(touchscreen))
            .press(0, centre - QPoint(0, 40))
            .press(1, centre + QPoint(0, 40));
        // The fingers start 80 px apart and half the distance grows evenly to 40 * factor. For 5
        // it goes through 80, 120, 160 and 200, which still fits in the viewport around its
        // centre.
        for (int step = 1; step <= 4; ++step) {
            const int half = int(40 * (1 + (c.factor - 1) * step / 4.0));
            QTest::touchEvent(window->windowHandle(), const_cast<QPointingDevice *>(touchscreen))
                .move(0, centre - QPoint(0, half))
                .move(1, centre + QPoint(0, half));
        }
        settle();
        // Checked with both fingers still down: the height follows the pinch before anything has
        // been stored, also in the case whose write will fail.
        EXPECT_NEAR(t->hourHeight(), c.expected, 0.5) << c.factor;
        // Both fingers are lifted at the centre. The height checked afterwards shows that these
        // positions are not taken as one more pinch step.
        QTest::touchEvent(window->windowHandle(), const_cast<QPointingDevice *>(touchscreen))
            .release(0, centre)
            .release(1, centre);
        settle();
        // Lets the write finish, and with it the return to the old height when it fails.
        testing_support::drainEvents();
        settle();
        EXPECT_NEAR(t->hourHeight(), c.after, 0.5) << c.factor;
        // Stored once, at the end of the pinch.
        if (!c.failing)
            EXPECT_EQ(storage->writes - writes, 1) << c.factor;
        const double stored = repository->workspace().settings().japan().value<double>(
            QStringLiteral("weekViewHourHeight"));
        EXPECT_NEAR(stored, c.failing ? 40 : c.expected, 0.5);
        // The next case shows a fresh timeline on the same page. The fixture's QPointer becomes
        // null here, so TearDown does not delete this one again.
        delete t;
    }
}

TEST_F(DayTimelineTest, ThePreferenceSetsTheHourHeightAndScrollingRecomputesOnlyTheMarkers)
{
    useHost(true);
    settings(Json::parse(R"({"japan": {"weekViewHourHeight": 160.0}})"));
    // One half hour event every three hours from 00:00 to 21:00 in Tokyo. The UTC hour is (h + 15)
    // % 24, so 00:00 becomes 15:00Z on the 9th.
    std::vector<CalendarEvent> events;
    for (int h = 0; h < 24; h += 3)
        events.push_back(timed(QStringLiteral("E%1").arg(h), qPrintable(QStringLiteral("2026-03-09T%1:00:00.000Z")
                                                                          .arg((h + 15) % 24, 2, 10, QLatin1Char('0'))),
                               qPrintable(QStringLiteral("2026-03-09T%1:30:00.000Z")
                                              .arg((h + 15) % 24, 2, 10, QLatin1Char('0')))));
    // From 09:00 on, the UTC hour has wrapped to 0 or later, so these events belong to the 10th in
    // UTC too. Without the new date they would land on the day before.
    for (CalendarEvent &e : events)
        if (e.id().mid(1).toInt() >= 9)
            e = e.copyWith({.start = QString(e.start()).replace(QStringLiteral("2026-03-09"), QStringLiteral("2026-03-10")),
                            .end = QString(e.end()).replace(QStringLiteral("2026-03-09"), QStringLiteral("2026-03-10"))});
    DayTimeline *t = show(config(kDay, events));
    EXPECT_EQ(t->hourHeight(), 160);
    EXPECT_EQ(t->content()->height(), 24 * 160);
    // Taken before scrolling; the same number at the end shows that the markers changed without a
    // rebuild of the content.
    const int builds = t->contentBuilds();
    auto *above = named(QStringLiteral("day-timeline-overflow-above"));
    auto *below = named(QStringLiteral("day-timeline-overflow-below"));
    EXPECT_FALSE(above->isVisible());
    EXPECT_TRUE(below->isVisible());
    scrollTo(12 * 160);
    EXPECT_TRUE(above->isVisible());
    EXPECT_TRUE(below->isVisible());
    // Beyond the range, so the offset stops at 3840 - 600 = 3240 px, which is 20:15. The last
    // event starts at 21:00 and is in view, so nothing is left below.
    scrollTo(24 * 160);
    EXPECT_FALSE(below->isVisible());
    settle();
    EXPECT_EQ(t->contentBuilds(), builds);
}

TEST_F(DayTimelineTest, TheNowLineClockRunsOnlyWhileShownAndResumed)
{
    useHost(true);
    DayTimeline *t = show(config(CivilDate{2026, 1, 1}));
    EXPECT_TRUE(t->clockRunning());
    const int builds = t->contentBuilds();
    // One interval takes the clock from 09:00 to 09:01 and causes a single rebuild.
    clock.advance(DayTimeline::clockIntervalMs);
    frame();
    EXPECT_EQ(t->contentBuilds(), builds + 1);
    // Minute 541 is at 360.67 px, which rounds to 361.
    EXPECT_EQ(named(QStringLiteral("day-timeline-now"))->y(), qRound(541 * 40.0 / 60));

    // Losing the active state is enough to stop the clock; the timeline itself is still shown.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::inactive);
    EXPECT_FALSE(t->clockRunning());
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    EXPECT_TRUE(t->clockRunning());
    // Coming back rebuilds at once.
    frame();
    // The fake clock has not moved since the last count, so this build comes from the return alone
    // and not from a tick.
    EXPECT_EQ(t->contentBuilds(), builds + 2);

    // Switched off on the page and not on the timeline, which shows that the state of an ancestor
    // counts.
    ui::setTickersEnabled(nav->routes().first()->content(), false);
    EXPECT_FALSE(t->clockRunning());
    ui::setTickersEnabled(nav->routes().first()->content(), true);
    EXPECT_TRUE(t->clockRunning());
}

TEST_F(DayTimelineTest, TheLaterTimelineOfADateAnswersMinuteAtAndOutlivesTheEarlierOne)
{
    useHost(true);
    // Built directly and not through show, so that the fixture's pointer ends up on the later
    // timeline. Both register the same date with the same drop controller.
    auto *earlier = new DayTimeline(config(kDay), nav->routes().first()->content(), clock);
    earlier->setGeometry(0, 0, 200, 600);
    earlier->show();
    DayTimeline *later = show(config(kDay), QRect(200, 0, 200, 600));
    frame();
    // 410 px down the content is minute 410 * 60 / 40 = 615, already a full quarter hour.
    const QPoint onLater = later->content()->mapTo(window.get(), QPoint(100, 410));
    EXPECT_EQ(drops.minuteAt(kDay, onLater), 615);
    EXPECT_FALSE(drops.minuteAt(CivilDate{2026, 3, 11}, onLater).has_value());
    // The earlier timeline must take away no more than its own registration, although both were
    // made for the same date.
    delete earlier;
    EXPECT_EQ(drops.minuteAt(kDay, onLater), 615);
    later->hide();
    // A hidden timeline gives no answer even though it still exists.
    EXPECT_FALSE(drops.minuteAt(kDay, onLater).has_value());
    later->show();
    // Moving to another date takes its registration along.
    later->setConfig(config(CivilDate{2026, 3, 11}));
    frame();
    EXPECT_FALSE(drops.minuteAt(kDay, onLater).has_value());
    EXPECT_EQ(drops.minuteAt(CivilDate{2026, 3, 11}, onLater), 615);
}

TEST_F(DayTimelineTest, ABusyDayRenders)
{
    useHost(true);
    settings(Json::parse(R"({"workStart": 540, "workEnd": 1080})"));
    // In Tokyo time the day has three events overlapping between 10:30 and 11:00, one of just 15
    // minutes at 09:00, and one from 23:00 that runs past midnight.
    std::vector<CalendarEvent> events = {
        allDay(QStringLiteral("Holiday"), "2026-03-10", "2026-03-11"),
        timed(QStringLiteral("Standup"), "2026-03-10T00:00:00.000Z", "2026-03-10T00:15:00.000Z"),
        timed(QStringLiteral("Design"), "2026-03-10T00:30:00.000Z", "2026-03-10T02:00:00.000Z"),
        timed(QStringLiteral("Review"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:30:00.000Z"),
        timed(QStringLiteral("Call"), "2026-03-10T01:30:00.000Z", "2026-03-10T02:00:00.000Z"),
        timed(QStringLiteral("Lunch"), "2026-03-10T03:00:00.000Z", "2026-03-10T04:00:00.000Z"),
        timed(QStringLiteral("Focus"), "2026-03-10T05:00:00.000Z", "2026-03-10T07:30:00.000Z"),
        timed(QStringLiteral("Late"), "2026-03-10T14:00:00.000Z", "2026-03-10T16:00:00.000Z"),
    };
    // The indexes count the holiday as 0, so these two are Design and Lunch.
    events[2] = events[2].copyWith({.color = 0xFFE5533D});
    events[5] = events[5].copyWith({.color = 0xFF2E9D5B});
    for (const CalendarEvent &e : events)
        store(e);
    // Today, at 13:20.
    clock.setNow(*iso8601::parseInstant(QStringLiteral("2026-03-10T04:20:00.000Z")));
    DayTimeline::Config c = config(kDay, events);
    // The cards the day screen builds.
    c.eventBuilder = [](const CalendarEvent &e, bool, QWidget *parent) -> QWidget * {
        DayEventCard::Config card;
        card.event = e;
        card.day = kDay;
        card.presentation = DayEventPresentation::timeline;
        return new DayEventCard(card, parent);
    };
    c.initialMinute = 5 * 60;
    DayTimeline *t = show(c, QRect(0, 0, 420, 760));
    // 730 px is 18:15, in a free part of the day, so the click reaches the empty timeline and
    // selects from 18:00. With the mouse the selection is there without waiting for a double click
    // to time out.
    click(at(t->gutterWidth() + 80, 18 * 40 + 10));
    EXPECT_EQ(t->selectionMinute(), 18 * 60);
    saveRender(QStringLiteral("day-timeline-busy"));
}

TEST_F(DayTimelineTest, ADraggedCardLandsOnTheQuarterHourUnderItsTopAndAllDayEventsAreRefused)
{
    useHost(true);
    const CalendarEvent mine = timed(QStringLiteral("M"), "2026-03-10T00:00:00.000Z", "2026-03-10T01:00:00.000Z");
    const CalendarEvent elsewhere =
        timed(QStringLiteral("X"), "2026-03-12T00:00:00.000Z", "2026-03-12T03:00:00.000Z");
    DayTimeline *t = show(config(kDay, {mine}));
    scrollTo(300);
    const double gutter = t->gutterWidth();
    auto *bubble = named(QStringLiteral("day-timeline-drop-time"));

    // Asked on the class, without a timeline: the answer depends on the event alone.
    EXPECT_FALSE(DayTimeline::willAcceptDrop(allDay(QStringLiteral("A"), "2026-03-10", "2026-03-11")));
    EXPECT_TRUE(DayTimeline::willAcceptDrop(mine));

    // The card's top decides the time. 610 px is exactly minute 915, while 604 px is 906 and goes
    // to the nearest quarter, 900. An event of this day previews at its own length, one hour or 38
    // px; the other one takes 20 - 2 = 18 px despite its three hours.
    struct Case {
        CalendarEvent event;
        double top;
        int minute;
        double previewHeight;
    } cases[] = {
        {mine, 610, 915, 38},
        {mine, 604, 900, 38},
        // Not on this day: half an hour's height.
        {elsewhere, 604, 900, 18},
    };
    for (const Case &c : cases) {
        // No pointer is given here, so the position of the card is the sole input.
        t->moveDrag(at(gutter + 20, c.top), c.event, std::nullopt);
        EXPECT_EQ(t->dragMinute(), c.minute) << c.top;
        EXPECT_DOUBLE_EQ(t->dragPreviewHeight(), c.previewHeight);
        EXPECT_TRUE(bubble->isVisible());
    }
    EXPECT_TRUE(t->dragScrolling());

    // Released: the minute under the card's top goes to the screen, and the feedback goes.
    t->acceptDrag(at(gutter + 20, 610), mine);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], std::make_pair(QStringLiteral("M"), 915));
    EXPECT_FALSE(bubble->isVisible());
    EXPECT_FALSE(t->dragScrolling());
    EXPECT_FALSE(t->dragMinute().has_value());
}

TEST_F(DayTimelineTest, TheTopZoneScrollsNearTheCentreLineAndTheArrowsAndBubbleStayInside)
{
    useHost(true);
    const CalendarEvent mine = timed(QStringLiteral("M"), "2026-03-10T00:00:00.000Z", "2026-03-10T01:00:00.000Z");
    DayTimeline *t = show(config(kDay, {mine}));
    QWidget *viewport = t->viewport();
    // Viewport coordinates stay put while the content scrolls, which is why the pointer is placed
    // with these and not with at().
    auto inViewport = [&](double x, double y) { return QPointF(viewport->mapTo(window.get(), QPointF(x, y))); };
    auto *up = named(QStringLiteral("day-timeline-scroll-up"));
    auto *down = named(QStringLiteral("day-timeline-scroll-down"));

    // Distance of the pointer from the viewport's vertical centre line, and the scroll per tick.
    // At 60 px to either side the zone still works; at 70 px it does not.
    struct Case {
        double fromCentre;
        int step;
    } cases[] = {{0, -4}, {60, -4}, {-60, -4}, {70, 0}};
    for (const Case &c : cases) {
        scrollTo(100);
        const QPointF pointer = inViewport(200 + c.fromCentre, 10);
        // The card's corner lies 10 px above and to the left of the pointer. The pointer decides
        // about scrolling, the card about the time.
        t->moveDrag(pointer - QPointF(10, 10), mine, pointer);
        clock.advance(DayTimeline::dragScrollIntervalMs);
        EXPECT_EQ(offset(), 100 + c.step) << c.fromCentre;
        clock.advance(DayTimeline::dragScrollIntervalMs);
        EXPECT_EQ(offset(), 100 + 2 * c.step) << c.fromCentre;
        // Ends the scrolling, so that the next case starts from rest at its own offset.
        t->finishDrag();
    }
    // Until the top, where the upper arrow goes.
    scrollTo(8);
    const QPointF nearTop = inViewport(200, 10);
    t->moveDrag(nearTop - QPointF(10, 10), mine, nearTop);
    EXPECT_TRUE(up->isVisible());
    EXPECT_TRUE(down->isVisible());
    // From 8 px two ticks of 4 reach the top, and the third must not go past it.
    clock.advance(DayTimeline::dragScrollIntervalMs * 3);
    EXPECT_EQ(offset(), 0);
    EXPECT_FALSE(up->isVisible());
    EXPECT_TRUE(down->isVisible());
    // Near the start of the day the bubble stays 2 px below the top.
    auto *bubble = named(QStringLiteral("day-timeline-drop-time"));
    EXPECT_EQ(bubble->y(), 2);
    t->finishDrag();
    EXPECT_FALSE(up->isVisible());
    EXPECT_FALSE(down->isVisible());
    EXPECT_FALSE(bubble->isVisible());

    // At the end of the content only the upper arrow shows; at the right edge the bubble keeps 2 px inside.
    scrollTo(960 - 600);
    // With the offset at 360, the card's top is at 360 + 290 = 650 px, or minute 975, which is the
    // 16:15 read from the bubble below.
    const QPointF right = inViewport(398, 300);
    t->moveDrag(right - QPointF(10, 10), mine, right);
    EXPECT_TRUE(up->isVisible());
    EXPECT_FALSE(down->isVisible());
    // QRect::right() is one less than x + width, hence the + 1.
    EXPECT_EQ(bubble->geometry().right() + 1, t->content()->width() - 2);
    // The bubble reads the day and the time.
    EXPECT_EQ(bubble->accessibleName(), QStringLiteral("Mar 10 16:15"));
    t->finishDrag();
    EXPECT_FALSE(t->dragScrolling());
}

TEST_F(DayTimelineTest, ACardDraggedThroughTheDragFormDropsAtTheMinuteUnderItsTopAndAllDayCardsPassBy)
{
    useHost(true);
    const CalendarEvent mine = timed(QStringLiteral("M"), "2026-03-10T00:00:00.000Z", "2026-03-10T01:00:00.000Z");
    const CalendarEvent wholeDay = allDay(QStringLiteral("A"), "2026-03-10", "2026-03-11");
    // Two cards to drag, beside the timeline.
    QWidget *home = nav->routes().first()->content();
    // The event is captured by value because the drag data is asked for later, after this lambda
    // has returned. The cards sit at x 300, just right of the 300 px wide timeline.
    auto makeSource = [&](const CalendarEvent &event, int y) {
        auto *card = new QWidget(home);
        card->setGeometry(300, y, 100, 30);
        card->show();
        ui::DragSource::Config source;
        source.data = [event] { return ui::DragData::of(DayEventDrag{event, kDay}); };
        new ui::DragSource(card, source, clock);
        return card;
    };
    DayTimeline *t = show(config(kDay, {mine}), QRect(0, 0, 300, 600));
    QWidget *timedCard = makeSource(mine, 100);
    QWidget *dayCard = makeSource(wholeDay, 200);
    scrollTo(300);
    auto *bubble = named(QStringLiteral("day-timeline-drop-time"));

    // Grabbed 10 px below its top: over content y 620 its top is at 610, which is 15:15.
    const QPoint grab = timedCard->mapTo(window.get(), QPoint(20, 10));
    press(grab);
    // A short first move starts the drag while the pointer is still on the card; the jump onto the
    // timeline comes after that.
    QTest::mouseMove(window->windowHandle(), grab + QPoint(-5, 0));
    QTest::mouseMove(window->windowHandle(), at(t->gutterWidth() + 60, 620));
    settle();
    EXPECT_EQ(t->dragMinute(), 915);
    EXPECT_TRUE(bubble->isVisible());
    // Leaving the timeline takes the feedback away at once.
    QTest::mouseMove(window->windowHandle(), timedCard->mapTo(window.get(), QPoint(50, 15)));
    settle();
    EXPECT_FALSE(bubble->isVisible());
    EXPECT_FALSE(t->dragScrolling());
    // Coming back after leaving must take the drag up again, so that the release still counts as a
    // drop on the timeline.
    QTest::mouseMove(window->windowHandle(), at(t->gutterWidth() + 60, 620));
    release(at(t->gutterWidth() + 60, 620));
    settle();
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], std::make_pair(QStringLiteral("M"), 915));

    // An all-day card shows nothing and lands nowhere.
    const QPoint dayGrab = dayCard->mapTo(window.get(), QPoint(20, 10));
    press(dayGrab);
    QTest::mouseMove(window->windowHandle(), dayGrab + QPoint(-5, 0));
    QTest::mouseMove(window->windowHandle(), at(t->gutterWidth() + 60, 620));
    settle();
    // The refusal already holds while the card hovers, so no time is promised that the drop would
    // not keep.
    EXPECT_FALSE(t->dragMinute().has_value());
    EXPECT_FALSE(bubble->isVisible());
    release(at(t->gutterWidth() + 60, 620));
    settle();
    // Still the one drop of the timed card.
    EXPECT_EQ(dropped.size(), 1u);
}

TEST_F(DayTimelineTest, TheEditingPreviewsRender)
{
    useHost(true);
    const CalendarEvent review = timed(QStringLiteral("Review"), "2026-03-10T01:00:00.000Z", "2026-03-10T02:00:00.000Z");
    store(review);
    DayTimeline::Config c = config(kDay, {review});
    c.eventBuilder = [](const CalendarEvent &e, bool, QWidget *parent) -> QWidget * {
        DayEventCard::Config card;
        card.event = e;
        card.day = kDay;
        card.presentation = DayEventPresentation::timeline;
        return new DayEventCard(card, parent);
    };
    // Minute 480 is 320 px, so the 500 px view reaches from 08:00 to 20:30 and holds the times
    // used below.
    c.initialMinute = 8 * 60;
    DayTimeline *t = show(c, QRect(0, 0, 420, 500));
    // A range being dragged out over 13:00..14:30, the review's end being dragged to 11:45,
    // and a card hovering at 16:00 with its bubble.
    t->editor()->startCreate(0, at(t->gutterWidth() + 60, 13 * 40));
    // 14.5 * 40 = 580 px, which is 14:30. The editor is driven directly, without mouse events, so
    // the unfinished state stays put for the picture.
    t->editor()->move(at(t->gutterWidth() + 60, 14.5 * 40));
    settle();
    saveRender(QStringLiteral("day-timeline-creating"));
    // Drops the unfinished range, so that the resize below starts from an idle editor and the
    // second picture does not show both.
    t->editor()->cancel();
    auto *block = qobject_cast<TimelineResizableEvent *>(named(QStringLiteral("day-timeline-event:Review::0")));
    ASSERT_NE(block, nullptr);
    // The resize begins on the review's end at 11:00, 440 px down, and the move to 470 px takes it
    // to 11:45.
    t->editor()->startResize(block->config().target, at(t->gutterWidth() + 60, 11 * 40));
    t->editor()->move(at(t->gutterWidth() + 60, 11.75 * 40));
    // The pointer lies 40 px right of the card's corner and 10 px below it, as if the card had
    // been grabbed there.
    t->moveDrag(at(t->gutterWidth() + 120, 16 * 40), review, QPointF(at(t->gutterWidth() + 160, 16 * 40 + 10)));
    settle();
    ASSERT_NE(block->preview(), nullptr);
    EXPECT_TRUE(block->preview()->isVisible());
    saveRender(QStringLiteral("day-timeline-resizing"));
    // Both gestures are still open and are ended separately: cancel belongs to the editor,
    // finishDrag to the hovering card.
    t->editor()->cancel();
    t->finishDrag();
}
