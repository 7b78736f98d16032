/*
 * Exercises editing in the week timeline: selecting and creating by tap, double click or drag,
 * resizing a block, and dropping events dragged from elsewhere. Each test shows a timeline whose
 * config comes from editing(), which turns every callback into an entry in a list, and then
 * compares those lists with what was expected. Gestures are sent as window points worked out from
 * a day and a minute, with the fake clock advanced between them to separate single from double
 * taps. The drag tests mostly skip the pointer and set the three shared notifiers directly: first
 * the grab offset, then the dragged event, then the pointer position.
 */
#include "week_timeline_fixture.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/pointer_router.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/calendar/dates/timeline_feedback.h"

#include <QAbstractButton>

using namespace week_timeline_testing;

namespace {

// Monday 9 March 2026: a week without today, so it opens at midnight.
const CivilDate kEditWeek{2026, 3, 9};

// The end stays empty when creation was asked for at a single minute and is filled when a range
// was dragged, so one list tells the two callbacks apart.
struct Created {
    CivilDate date;
    int start = 0;
    std::optional<int> end;
    bool operator==(const Created &) const = default;
};
// An empty minute means the event was dropped on a date without a time, which differs from minute
// 0, midnight.
struct Dropped {
    QString id;
    CivilDate date;
    std::optional<int> minute;
    bool operator==(const Dropped &) const = default;
};
struct Resized {
    QString id;
    CivilDate date;
    TimelineEdge edge;
    int minute;
    bool operator==(const Resized &) const = default;
};

// The timeline with every editing callback recorded and the screen's drag
// observables held by the test.
class WeekTimelineEditingTest : public WeekTimelineTest {
protected:
    // The notifiers are disposed after the base teardown because the timeline's config holds raw
    // pointers to them.
    void TearDown() override
    {
        WeekTimelineTest::TearDown();
        dragged.dispose();
        pointer.dispose();
        grab.dispose();
    }

    // With painting set, onAddDate is left unset, while the create, resize and drop callbacks stay
    // connected. A test can therefore show that painting itself keeps them silent.
    WeekTimeline::Config editing(std::vector<CalendarEvent> events = {}, bool painting = false)
    {
        WeekTimeline::Config c = config(kEditWeek, std::move(events));
        c.painting = painting;
        c.onDateTap = [this](const CivilDate &d) { taps << d; };
        c.onShowDay = [this](const CivilDate &d) { days << d; };
        if (!painting)
            c.onAddDate = [this](const CivilDate &d) { added << d; };
        c.onCreateAt = [this](const CivilDate &d, int minute) { created.push_back({d, minute, std::nullopt}); };
        c.onCreateRange = [this](const CivilDate &d, int start, int end) { created.push_back({d, start, end}); };
        c.onResize = [this](const CalendarEvent &e, const CivilDate &d, TimelineEdge edge, int minute) {
            resized.push_back({e.id(), d, edge, minute});
        };
        c.onDrop = [this](const CalendarEvent &e, const CivilDate &d, std::optional<int> minute) {
            dropped.push_back({e.id(), d, minute});
        };
        c.draggedEvent = &dragged;
        c.dragPointer = &pointer;
        c.dragGrabOffset = &grab;
        // Only the vertical part of the shift is kept, since the snapping tests compare nothing
        // else.
        c.onDragFeedbackOffset = [this](QPointF shift) { shifts.push_back(shift.y()); };
        return c;
    }

    // Pixels per minute: 1 at an hour height of 60, two thirds at 40. Read from the timeline each
    // time, so it follows the hour height of the config being shown.
    double mh() const { return timeline->minuteHeight(); }
    // The window point over a minute of a day's column, a third of the way in.
    QPoint over(int day, double minute) const
    {
        // There is one more edge than there are days, so edges[day + 1] is valid for the last
        // column too.
        const QList<double> &edges = timeline->columnEdges();
        return gridPoint(edges[day] + (edges[day + 1] - edges[day]) / 3, minute * mh());
    }
    // The expected place of a block in grid coordinates, one pixel in from each column edge.
    // Callers take the matching pixel off the top and bottom themselves.
    QRect columnBox(int day, double top, double height) const
    {
        const QList<double> &edges = timeline->columnEdges();
        return QRectF(edges[day] + 1, top, edges[day + 1] - edges[day] - 2, height).toRect();
    }
    // No time passes here, so the caller's next advance decides whether a following click makes a
    // pair: 60 or 120 ms does, 400 ms or more leaves it single.
    void click(QPoint p)
    {
        press(p);
        release(p);
    }
    void scrollTo(int offset)
    {
        timeline->scrollView()->verticalScrollBar()->setValue(offset);
        settle();
    }
    // Moves in even steps of 16 ms and ends exactly on the target, since the last step multiplies
    // and divides by the same number. It neither presses nor releases, so a test can look at the
    // state in mid-drag.
    void glide(QPoint from, QPoint to, int steps = 6)
    {
        for (int i = 1; i <= steps; ++i) {
            clock.advance(16);
            moveTo(from + (to - from) * i / steps);
            settle();
        }
    }

    ui::ValueNotifier<std::optional<CalendarEvent>> dragged;
    ui::ValueNotifier<std::optional<QPointF>> pointer;
    ui::ValueNotifier<std::optional<QPointF>> grab;
    QList<CivilDate> taps, days, added;
    std::vector<Created> created;
    std::vector<Resized> resized;
    std::vector<Dropped> dropped;
    std::vector<double> shifts;
};

// A drag source beside the timeline carrying `data`, as another view's card.
QWidget *dragSourceIn(QWidget *parent, ui::DragData data, QRect at)
{
    auto *source = new QWidget(parent);
    source->setGeometry(at);
    ui::DragSource::Config c;
    // The data is captured by copy, as the source calls this later, when a drag begins.
    c.data = [data] { return data; };
    new ui::DragSource(source, c);
    // Raised above its siblings so the press reaches the source and not the timeline beneath it.
    source->raise();
    source->show();
    return source;
}

} // namespace

// ---- taps, the selection and creating at a minute

TEST_F(WeekTimelineEditingTest, OnTouchATapSelectsItsHalfHourCutAtMidnightWhosePlusCreatesThereAndTwoTapsOpenTheDay)
{
    showTimeline(false, editing());
    const CivilDate wednesday = kEditWeek.addDays(2);
    TimelineSelectionBlock *block = timeline->selectionBlock();
    EXPECT_FALSE(block->isVisible());

    // Minutes round down to the half hour: 640 gives 630 and 1430 gives 1410. At 40 pixels an hour
    // the first block is 40 - 2 = 38 high; the second starts at 940 of 960, so only 20 - 2 = 18
    // remain.
    struct Case {
        double minute;
        int slot;
        double height;
    } cases[] = {{640, 630, 40 - 2}, {1430, 1410, 24 * 40 - 1410 * 40.0 / 60 - 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minute);
        // Brings the minute about 200 pixels below the top of the view so the click lands on
        // something visible. Late in the day the scroll bar clamps the value to its maximum.
        scrollTo(int(c.minute * mh()) - 200);
        click(over(2, c.minute));
        // Long enough for the tap to count as a single one, which a second tap within 120 ms would
        // prevent.
        advance(400);
        EXPECT_EQ(taps.value(taps.size() - 1), wednesday);
        ASSERT_EQ(timeline->selection(), (WeekTimeline::Slot{2, c.slot}));
        ASSERT_TRUE(block->isVisible());
        EXPECT_EQ(block->geometry(), columnBox(2, c.slot * mh() + 1, c.height));
    }
    // One hour tall above, half an hour at the day's end; announced as a button.
    EXPECT_EQ(block->button()->accessibleName(),
              MirvoContext::strings(timeline).t(QStringLiteral("ui.week.timeline.new_event")));
    EXPECT_EQ(block->anchor()->config().priority, CalendarEditorAnchor::headerPriority);
    EXPECT_EQ(block->anchor()->config().date, wednesday);
    EXPECT_FALSE(block->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The "+" creates at its slot.
    scrollTo(int(630 * mh()) - 200);
    // The loop left 1410 selected, so 630 has to be selected again before its block can be
    // pressed.
    click(over(2, 640));
    advance(400);
    click(block->mapTo(window.get(), block->rect().center()));
    advance(400);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], (Created{wednesday, 630, std::nullopt}));
    EXPECT_FALSE(timeline->selection().has_value());
    EXPECT_FALSE(block->isVisible());

    // Two taps on an empty column open its day; on the block too.
    click(over(4, 700));
    // Short enough for the two taps to be taken as a pair.
    advance(120);
    click(over(4, 700));
    advance(400);
    EXPECT_EQ(days, (QList<CivilDate>{kEditWeek.addDays(4)}));
    click(over(2, 640));
    advance(400);
    // Worked out once beforehand, so both taps hit the same point even if the first one changes
    // the block.
    const QPoint onBlock = block->mapTo(window.get(), block->rect().center());
    click(onBlock);
    advance(120);
    click(onBlock);
    advance(400);
    EXPECT_EQ(days, (QList<CivilDate>{kEditWeek.addDays(4), wednesday}));
    // Still the one from before: the first tap of the pair on the block must not create an event
    // on its own.
    EXPECT_EQ(created.size(), 1u);
}

TEST_F(WeekTimelineEditingTest, OnTheDesktopAClickSelectsAndADoubleClickInsideTheBlockCreatesAtItsSlot)
{
    showTimeline(true, editing());
    const CivilDate tuesday = kEditWeek.addDays(1);
    TimelineSelectionBlock *block = timeline->selectionBlock();
    click(over(1, 640));
    advance(1000);
    ASSERT_EQ(timeline->selection(), (WeekTimeline::Slot{1, 630}));
    // Clicks go through the block to the column beneath.
    EXPECT_TRUE(block->testAttribute(Qt::WA_TransparentForMouseEvents));

    // 670 lies inside the selected hour from 630 to 690, so the slot stays 630 and is not recut to
    // 660. Creating clears the selection, so at 700 the first click selects 690 and the second
    // creates there.
    struct Case {
        double at;
        int expected;
    } cases[] = {{670, 630}, {700, 690}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at);
        // Emptied for each case so that the size check counts this double click alone.
        created.clear();
        click(over(1, c.at));
        advance(60);
        click(over(1, c.at));
        advance(1000);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0], (Created{tuesday, c.expected, std::nullopt}));
        EXPECT_FALSE(timeline->selection().has_value());
    }
    // A double click on a header cell adds on its date at the default time.
    WeekTimelineDateCell *header = cell(kEditWeek.addDays(5));
    // The cell's centre is mapped to the window because clicks are sent in window coordinates.
    const QPoint h = header->mapTo(window.get(), header->rect().center());
    click(h);
    advance(60);
    click(h);
    advance(1000);
    EXPECT_EQ(added, (QList<CivilDate>{kEditWeek.addDays(5)}));
}

TEST_F(WeekTimelineEditingTest, WhilePaintingATapOnlyPaintsItsDate)
{
    for (bool desktop : {false, true}) {
        SCOPED_TRACE(desktop);
        // Both input modes share the same list, so the first mode's tap must not count towards the
        // second.
        taps.clear();
        showTimeline(desktop, editing({}, true));
        click(over(3, 600));
        advance(400);
        EXPECT_EQ(taps, (QList<CivilDate>{kEditWeek.addDays(3)}));
        EXPECT_FALSE(timeline->selection().has_value());
        EXPECT_FALSE(timeline->selectionBlock()->isVisible());
        // The column and the header are both checked, since either one could otherwise open or add
        // a day while the user is painting.
        for (CalendarDateGestureRegion *region : {timeline->columnRegion(3), timeline->headerRegion(3)}) {
            EXPECT_FALSE(region->config().onDoubleTap);
            EXPECT_FALSE(region->config().onTimedAdd);
        }
        // No drag-to-create either.
        const QPoint from = over(3, 600);
        // The drag covers 60 pixels, far enough that it would show a range preview if creating
        // were still active.
        press(from);
        glide(from, from + QPoint(0, 60));
        release(from + QPoint(0, 60));
        EXPECT_FALSE(timeline->rangePreview()->isVisible());
        EXPECT_TRUE(created.empty());
    }
}

// ---- drag-to-create and resizing

TEST_F(WeekTimelineEditingTest, AMouseDragOverEmptyTimeAsksForTheSnappedRangeAndACancelledOneForNothing)
{
    // An hour 60 high: a minute a pixel.
    WeekTimeline::Config conf = editing();
    conf.hourHeight = 60;
    showTimeline(true, std::move(conf));
    scrollTo(300);
    // 9:07 is minute 547 and snaps to 540; 10:52 is minute 652 and snaps to 645. The preview
    // therefore spans 105 minutes, drawn 103 pixels high after one pixel is taken off at each end.
    const QPoint from = over(2, 9 * 60 + 7);
    const QPoint to = over(2, 10 * 60 + 52);
    press(from);
    glide(from, to);
    TimelineRangePreview *preview = timeline->rangePreview();
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->startMinute(), 540);
    EXPECT_EQ(preview->endMinute(), 645);
    EXPECT_EQ(preview->geometry(), columnBox(2, 540 * mh() + 1, 105 * mh() - 2));
    release(to);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], (Created{kEditWeek.addDays(2), 540, 645}));
    EXPECT_FALSE(preview->isVisible());

    // Cancelled (the pointer is taken away): nothing asked.
    press(from);
    glide(from, to);
    ASSERT_TRUE(preview->isVisible());
    // Cancels the pointer that is down, as the system would when it takes a gesture over. The
    // release that follows then has no drag to finish, so the count stays at the one range created
    // above.
    ui::PointerRouter::instance().cancelPointer(ui::PointerRouter::instance().downPointers().front());
    release(to);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(created.size(), 1u);
}

TEST_F(WeekTimelineEditingTest, ACreateDragDrawsTheGridAgainOnlyInItsOwnColumn)
{
    // What the grid is asked to draw again, from the press on.
    struct PaintedArea : QObject {
        QRegion painted;
        // Adds up the region of each paint event and returns false, so the grid still receives the
        // event and draws as usual.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } area;
    // An event in another column gives the grid something outside the dragged day that a full
    // redraw would include.
    const CalendarEvent other = timedOn(QStringLiteral("other"), kEditWeek.addDays(4), 9, 0, 60);
    WeekTimeline::Config conf = editing({other});
    conf.hourHeight = 60;
    showTimeline(true, std::move(conf));
    scrollTo(300);
    auto *grid = timeline->findChild<QWidget *>(QStringLiteral("week-timeline-grid"));
    ASSERT_NE(grid, nullptr);
    const QPoint from = over(2, 9 * 60 + 7);
    const QPoint to = over(2, 10 * 60 + 52);
    press(from);
    frames();
    // Installed after the frames that follow the press, so paints still pending from opening and
    // scrolling are not counted against the drag.
    grid->installEventFilter(&area);
    glide(from, to);
    frames();
    release(to);
    frames();
    ASSERT_EQ(created.size(), 1u);
    // With nothing painted, the bounds below would say nothing about the column.
    ASSERT_FALSE(area.painted.isEmpty());
    const QRect column = columnBox(2, 0, grid->height());
    // columnBox is already one pixel inside the column edges, so the extra pixel on each side
    // allows painting up to the edges themselves.
    EXPECT_GE(area.painted.boundingRect().left(), column.left() - 1);
    EXPECT_LE(area.painted.boundingRect().right(), column.right() + 1);
}

TEST_F(WeekTimelineEditingTest, OnlyEditableTimedBlocksGetHandlesAndNoneWhereTheyContinue)
{
    const CivilDate tuesday = kEditWeek.addDays(1);
    const CalendarEvent plain = timedOn(QStringLiteral("plain"), tuesday, 10, 0, 60);
    // Starting at 22:00 and lasting 240 minutes, it runs until 2:00 on Wednesday and so appears as
    // two blocks. The first has no handle at midnight where it continues, and the second none
    // where it came from.
    const CalendarEvent night = timedOn(QStringLiteral("night"), tuesday, 22, 0, 240);
    // Not in the workspace: the service lets nobody edit it.
    const CalendarEvent foreign = timedOn(QStringLiteral("foreign"), kEditWeek.addDays(4), 10, 0, 60);
    addEvents({plain, night});
    showTimeline(true, editing({plain, night, foreign}));
    // Looks up a block by its key and brings the grid to its centre before asking for the live
    // widget. Gives null when there is no such block.
    const auto live = [this](int day, const CalendarEvent &e, int index) {
        const QString key = week_timeline::blockKey(day, e, index);
        const WeekTimeline::Block *b = timeline->block(key);
        if (!b)
            return static_cast<QWidget *>(nullptr);
        timeline->reachGrid(b->rect.center());
        return timeline->liveBlock(key);
    };
    struct Case {
        const char *name;
        int day;
        CalendarEvent event;
        bool resizable;
        bool start;
        bool end;
    } cases[] = {{"plain", 1, plain, true, true, true},
                 {"night, first day", 1, night, true, true, false},
                 {"night, second day", 2, night, true, false, true},
                 {"read-only", 4, foreign, false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The index is part of the block's key, so it is read from the laid-out blocks instead of
        // being assumed.
        int index = 0;
        for (const WeekTimeline::Block &b : timeline->blocks())
            if (b.day == c.day && b.entry.event.id() == c.event.id())
                index = b.index;
        // The cast gives null for a widget of another type, which is how a read-only block is told
        // from a resizable one.
        auto *block = qobject_cast<TimelineResizableEvent *>(live(c.day, c.event, index));
        EXPECT_EQ(block != nullptr, c.resizable);
        if (!block)
            continue;
        EXPECT_EQ(block->config().showStartHandle, c.start);
        EXPECT_EQ(block->config().showEndHandle, c.end);
    }

    // The plain block's end dragged from 11:00 to 11:30, growing under the pointer.
    auto *block = qobject_cast<TimelineResizableEvent *>(live(1, plain, 0));
    ASSERT_NE(block, nullptr);
    // Three pixels above the bottom edge, where the end handle takes the press.
    const QPoint end = block->mapTo(window.get(), QPoint(20, block->height() - 3));
    moveTo(end);
    settle();
    press(end);
    glide(end, end + QPoint(0, int(30 * mh())));
    // Checked before the release: the 60-minute block already stands 90 minutes high, less the
    // two-pixel gap. The release then reports minute 690, which is 11:30.
    EXPECT_EQ(block->height(), int(90 * mh() - 2));
    release(end + QPoint(0, int(30 * mh())));
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0], (Resized{QStringLiteral("plain"), tuesday, TimelineEdge::end, 690}));
}

// ---- events dragged over the timeline

TEST_F(WeekTimelineEditingTest, TheHeldCardSnapsAlwaysAt40AnHourButAt160OnlyWithin8Pixels)
{
    const CalendarEvent held = timedOn(QStringLiteral("held"), kEditWeek, 9, 0, 60);
    // A quarter hour is 10 pixels at 40 an hour, so a line is never more than 5 away: 5 below
    // moves down 5 and 6 below moves down 4. At 160 it is 40 pixels, so 7 below snaps back by 7
    // and 33 below goes on by 7, while 8 and 20 stay where they are. A distance of exactly 8 does
    // not snap.
    struct Case {
        double hourHeight;
        double offBy; // pixels below a quarter-hour line
        double shift;
    } cases[] = {{40, 3, -3}, {40, 5, 5}, {40, 6, 4}, {160, 7, -7}, {160, 8, 0}, {160, 20, 0}, {160, 33, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.hourHeight).arg(c.offBy).toStdString());
        WeekTimeline::Config conf = editing({held});
        conf.hourHeight = c.hourHeight;
        showTimeline(true, std::move(conf));
        grab.setValue(QPointF(50, 20));
        dragged.setValue(held);
        // The card's top 10:00 plus the offset.
        scrollTo(int(600 * mh()) - 200);
        // Drops the shifts caused by setting up and scrolling, so the last entry comes from the
        // pointer move below.
        shifts.clear();
        // The 20 is the grab offset's height: the pointer sits that far below the card's top, and
        // it is the top that snaps.
        pointer.setValue(QPointF(over(3, 0).x(), gridPoint(0, 600 * mh() + c.offBy + 20).y()));
        ASSERT_FALSE(shifts.empty());
        EXPECT_NEAR(shifts.back(), c.shift, 0.01);
        // Ends the drag before the next case shows a new timeline on the same notifiers.
        dragged.setValue(std::nullopt);
        pointer.setValue(std::nullopt);
        grab.setValue(std::nullopt);
    }
}

TEST_F(WeekTimelineEditingTest, ATimedCardHeldByItsCentreDropsAtTheQuarterHourUnderItsTopAndAboveMidnightNowhere)
{
    const CalendarEvent held = timedOn(QStringLiteral("held"), kEditWeek, 9, 0, 60);
    showTimeline(true, editing({held}));
    const CivilDate thursday = kEditWeek.addDays(3);
    // The screen reports where the card is held: its centre, 20 below its top.
    grab.setValue(QPointF(40, 19));
    dragged.setValue(held);
    scrollTo(int(600 * mh()) - 200);
    // The card's top is at minute 608 with the pointer 19 pixels lower, matching the grab offset.
    // 608 is nearer to 615 than to 600, so the drop goes to 10:15.
    const QPointF top1008 = QPointF(over(3, 608)) + QPointF(0, 19);
    pointer.setValue(top1008);
    EXPECT_EQ(timeline->hoverDay(), 3);
    EXPECT_EQ(timeline->hoverMinute(), 615);
    // The drop is handed to the timeline directly, with the same window point as the hover, so
    // what was previewed and what is reported can be compared.
    timeline->acceptGridDrop(held, top1008);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], (Dropped{QStringLiteral("held"), thursday, 615}));
    EXPECT_FALSE(timeline->hoverMinute().has_value());

    // With its top above midnight nothing is reported.
    scrollTo(0);
    // The pointer is 10 pixels below midnight but the card is held 19 below its top, so the top
    // would be 9 pixels above the grid. The pointer being inside the grid is not enough for a
    // drop.
    const QPointF aboveMidnight = QPointF(over(3, 0)) + QPointF(0, 10);
    pointer.setValue(aboveMidnight);
    timeline->acceptGridDrop(held, aboveMidnight);
    EXPECT_EQ(dropped.size(), 1u);
}

TEST_F(WeekTimelineEditingTest, TheDropLabelReadsTheDateInTheLanguagesPatternAndStaysInsideTheGrid)
{
    const CalendarEvent held = timedOn(QStringLiteral("held"), {2026, 3, 2}, 9, 0, 60);
    struct Case {
        const char *language;
        QString date;
    } cases[] = {
        {"ja", QStringLiteral("3月3日 ")}, {"zh-Hans", QStringLiteral("3月3日 ")}, {"en", QStringLiteral("Mar 3 ")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the timeline is shown, so the label is built with this language's pattern.
        settings(Json{{"language", c.language}});
        WeekTimeline::Config conf = editing({held});
        conf.dates = weekOf({2026, 3, 2});
        showTimeline(true, std::move(conf));
        grab.setValue(QPointF(40, 19));
        dragged.setValue(held);
        scrollTo(int(585 * mh()) - 200);
        // 9:45 on Tuesday 3 March, the pointer near the grid's right edge.
        const QList<double> &edges = timeline->columnEdges();
        // Two pixels past edges[1], which is inside the second column, the Tuesday of the week
        // starting on 2 March.
        const QPointF right(QPointF(gridPoint(edges[1] + 2, 0)).x(), QPointF(over(1, 585)).y() + 19);
        pointer.setValue(right);
        TimelineDropTimeLabel *label = timeline->dropTimeLabel();
        ASSERT_TRUE(label->isVisible());
        EXPECT_TRUE(label->text().startsWith(c.date)) << label->text().toStdString();
        // The expected time is formatted with the workspace's own 24-hour setting and locale, so
        // the check holds for each language without spelling out the text.
        EXPECT_TRUE(label->text().endsWith(CalendarDates::time(LocalDateTime{{2026, 3, 3}, 9, 45},
                                                               repository->workspace().settings().use24Hour(),
                                                               MirvoContext::strings(timeline).intlLocale())));
        // Above the line where the card's top would land.
        EXPECT_EQ(label->geometry().bottom() + 1, int(585 * mh()) - 18);
        // At the right edge it stays in; at the left it never starts in the gutter.
        pointer.setValue(QPointF(gridPoint(edges.last() - 2, 0).x(), QPointF(over(6, 585)).y() + 19));
        // QRect::right() is the last pixel inside the rectangle, so one is added to compare it
        // with the edge. The edge is rounded up because column edges may be fractional.
        EXPECT_LE(label->geometry().right() + 1, int(std::ceil(edges.last())));
        EXPECT_GE(label->x(), int(timeline->gutterWidth()));
        pointer.setValue(QPointF(gridPoint(edges[0] + 1, 0).x(), QPointF(over(0, 600)).y() + 19));
        // Exact here: centred on a pointer one pixel into the first column the label would overlap
        // the gutter, so it is held at the gutter's width.
        EXPECT_EQ(label->x(), int(timeline->gutterWidth()));
        dragged.setValue(std::nullopt);
        pointer.setValue(std::nullopt);
        EXPECT_FALSE(label->isVisible());
    }
}

TEST_F(WeekTimelineEditingTest, RestingOnTheDownArrowScrollsFourPixelsATickUntilTheEndAndTheHoverFollows)
{
    const CalendarEvent held = timedOn(QStringLiteral("held"), kEditWeek, 9, 0, 60);
    showTimeline(true, editing({held}));
    TimelineScrollArrow *up = timeline->scrollArrow(-1);
    TimelineScrollArrow *down = timeline->scrollArrow(1);
    EXPECT_FALSE(up->isVisible());
    EXPECT_FALSE(down->isVisible());
    grab.setValue(QPointF(40, 19));
    dragged.setValue(held);
    // Only during a drag: no up arrow at the very top.
    EXPECT_FALSE(up->isVisible());
    EXPECT_TRUE(down->isVisible());
    QWidget *box = timeline->scrollBox();
    // Turns a point in the visible scroll box into a window point. It stays the same while the
    // content scrolls, as a resting pointer does.
    const auto inBox = [&](double x, double y) { return QPointF(box->mapTo(window.get(), QPointF(x, y).toPoint())); };

    // 61 px left of the middle nothing scrolls.
    pointer.setValue(inBox(box->width() / 2.0 - 61, box->height() - 16));
    EXPECT_FALSE(down->lit());
    clock.advance(160);
    settle();
    EXPECT_EQ(offset(), 0);

    pointer.setValue(inBox(box->width() / 2.0, box->height() - 16));
    EXPECT_TRUE(down->lit());
    // Remembered before any scrolling, to show later that the hovered minute changed although the
    // pointer did not move.
    const std::optional<int> before = timeline->hoverMinute();
    for (int tick = 1; tick <= 5; ++tick) {
        // Each interval adds exactly 4 pixels, so five of them reach 20.
        clock.advance(timeline_drop::scrollIntervalMs);
        EXPECT_EQ(offset(), 4 * tick);
    }
    clock.advance(timeline_drop::scrollIntervalMs * 40);
    EXPECT_NE(timeline->hoverMinute(), before);
    // The hovered minute comes from the scroll offset plus the pointer's height in the box, less
    // the 19 pixels between the pointer and the card's top, then snapped to the grid.
    EXPECT_EQ(*timeline->hoverMinute(), DayTimelineLayout::snapMinute((offset() + box->height() - 16 - 19) / mh()));
    EXPECT_TRUE(up->isVisible());
    // Until the end, where the down arrow goes.
    clock.advance(timeline_drop::scrollIntervalMs * 400);
    settle();
    EXPECT_EQ(offset(), maxOffset());
    EXPECT_FALSE(down->isVisible());
    dragged.setValue(std::nullopt);
    EXPECT_FALSE(up->isVisible());
    // Ending the drag also has to stop the scrolling, or the timer would go on moving the view.
    EXPECT_FALSE(timeline->dragScrolling());
}

TEST_F(WeekTimelineEditingTest, MovesWithinAQuarterHourBuildNothing)
{
    const CalendarEvent held = timedOn(QStringLiteral("held"), kEditWeek, 9, 0, 60);
    showTimeline(true, editing({held}));
    grab.setValue(QPointF(40, 19));
    dragged.setValue(held);
    frames();
    pointer.setValue(QPointF(over(2, 600)) + QPointF(0, 19));
    // Counted after the first hover has been built, so only what the following moves add is
    // measured. Those moves shift the card's top by at most 3 pixels, 4.5 minutes at 40 an hour,
    // which still snaps to 10:00.
    const int builds = timeline->builds();
    const int hovers = timeline->hoverBuilds();
    // Ten moves inside 10:00's quarter hour, across the column.
    for (int i = 0; i < 10; ++i)
        pointer.setValue(QPointF(over(2, 600)) + QPointF(i * 3, 19 + (i % 4)));
    frames();
    EXPECT_EQ(timeline->builds(), builds);
    EXPECT_EQ(timeline->hoverBuilds(), hovers);
    // The next quarter hour is one hover build.
    pointer.setValue(QPointF(over(2, 615)) + QPointF(0, 19));
    // Only the hover layer is built again when the snapped minute changes; the timeline's own
    // build count must stay as it was.
    EXPECT_EQ(timeline->hoverBuilds(), hovers + 1);
    EXPECT_EQ(timeline->builds(), builds);
}

TEST_F(WeekTimelineEditingTest, OnTheDesktopDatesTakeAnyEventWithoutAMinuteAndOnTouchTheGridOnlyTimedOnes)
{
    const CivilDate friday = kEditWeek.addDays(4);
    const CalendarEvent trip = allDayOn(QStringLiteral("trip"), kEditWeek);
    const CalendarEvent call = timedOn(QStringLiteral("call"), kEditWeek, 9, 0, 60);
    // On the desktop a header takes timed and all-day events alike, and the grid takes an all-day
    // one as a plain date. On touch neither of the two drops is reported, so the expected list is
    // empty.
    struct Case {
        const char *name;
        bool desktop;
        CalendarEvent event;
        bool onHeader;
        std::vector<Dropped> expected;
    } cases[] = {
        {"desktop, all-day on the grid", true, trip, false, {{QStringLiteral("trip"), friday, std::nullopt}}},
        {"desktop, all-day on a header", true, trip, true, {{QStringLiteral("trip"), friday, std::nullopt}}},
        {"desktop, timed on a header", true, call, true, {{QStringLiteral("call"), friday, std::nullopt}}},
        {"touch, all-day on the grid", false, trip, false, {}},
        {"touch, timed on a header", false, call, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dropped.clear();
        showTimeline(c.desktop, editing({trip, call}));
        // The card comes from outside the timeline, so this runs the real drag from press to
        // release instead of setting the notifiers.
        QWidget *source = dragSourceIn(home, ui::DragData::of(MonthBarDrag{c.event, 0}), QRect(200, 400, 60, 30));
        WeekTimelineDateCell *header = cell(friday);
        // Minute 200 is in view without scrolling, because this week opens at midnight.
        const QPoint to = c.onHeader ? header->mapTo(window.get(), header->rect().center()) : over(4, 200);
        const QPoint from = source->mapTo(window.get(), QPoint(10, 10));
        press(from);
        glide(from, to);
        // Looked up in mid-drag by its date. It has to exist in each case, and only its visibility
        // tells whether the header would take the event.
        QWidget *outline =
            timeline->findChild<QWidget *>(QStringLiteral("week-timeline-date-drop-") + friday.toString());
        ASSERT_NE(outline, nullptr);
        EXPECT_EQ(outline->isVisible(), c.desktop && c.onHeader);
        // An all-day event over the grid shows no time.
        if (c.desktop && !c.onHeader)
            EXPECT_FALSE(timeline->dropTimeLabel()->isVisible());
        release(to);
        // The outline must go on release whether or not the drop was accepted.
        EXPECT_FALSE(outline->isVisible());
        EXPECT_EQ(dropped, c.expected);
        // Removed before the next case, so that its drag starts from a new card with the right
        // event.
        delete source;
    }
}
