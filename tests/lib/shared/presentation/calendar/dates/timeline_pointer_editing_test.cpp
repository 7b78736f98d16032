#include "shared/presentation/calendar/dates/timeline_pointer_editing.h"

#include "shared/app/theme.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A bare host: a 300 x 400 scroll view over a day of 1440 px (one pixel a
// minute), in a window whose coordinates are the kit's global positions.
class PointerEditorHost : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        window = std::make_unique<QWidget>();
        window->resize(320, 440);
        new ui::Theme(window.get(), ui::Theme::fallback());
        scroll = new QScrollArea(window.get());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setGeometry(10, 20, 300, 400);
        content = new QWidget;
        content->setFixedSize(300, 1440);
        scroll->setWidget(content);
        window->show();
        editor = std::make_unique<TimelinePointerEditor>(
            scroll, scroll,
            [this](QPointF global) -> std::optional<double> {
                ++minuteQueries;
                if (!contentLaidOut)
                    return std::nullopt;
                return content->mapFrom(window.get(), global).y();
            },
            clock);
        notices = editor->listen([this] { ++notified; });
    }
    void TearDown() override
    {
        notices.reset();
        editor.reset();
        window.reset();
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    // The global position of a minute of the content, at the current scroll.
    QPointF atMinute(double minute) const { return QPointF(content->mapTo(window.get(), QPointF(50, minute))); }
    // The global position `y` px below the scroll box's top.
    QPointF inBox(double y) const { return QPointF(scroll->mapTo(window.get(), QPointF(50, y))); }
    int offset() const { return scroll->verticalScrollBar()->value(); }
    void scrollTo(int y) { scroll->verticalScrollBar()->setValue(y); }

    FakeClock clock;
    std::unique_ptr<QWidget> window;
    QScrollArea *scroll = nullptr;
    QWidget *content = nullptr;
    std::unique_ptr<TimelinePointerEditor> editor;
    Subscription notices;
    int notified = 0;
    int minuteQueries = 0;
    bool contentLaidOut = true;
};

TimelineResizeTarget blockTarget(const QString &key, double start, double end)
{
    CalendarEvent::Fields f;
    f.id = key;
    f.start = QStringLiteral("2026-03-10T00:00:00.000Z");
    f.end = QStringLiteral("2026-03-10T01:00:00.000Z");
    return TimelineResizeTarget{key, CalendarEvent(f), 0, TimelineEdge::end, start, end};
}

} // namespace

TEST(TimelinePointerEditingTest, QuarterHoursRangesAndResizedEdgesKeepAQuarterHourInsideTheDay)
{
    struct Snap {
        double minute;
        int expected;
    } snaps[] = {{7.4, 0}, {7.5, 15}, {-7.5, 0}, {1432.5, 1440}, {1500, 1440}, {-40, 0}};
    for (const Snap &s : snaps)
        EXPECT_EQ(TimelinePointerEditing::snap(s.minute), s.expected) << s.minute;

    struct Range {
        double anchor, pointer;
        TimelineMinuteRange expected;
    } ranges[] = {
        {1435, 1435, {1425, 1440}}, // the day's last quarter hour
        {600, 540, {540, 600}},     // above the anchor: from the pointer to the anchor
        {600, 595, {600, 615}},     // never shorter than a quarter hour
        {600, 2000, {600, 1440}},   // below the content
        {600, -300, {0, 600}},      // above it
        {1440, 1440, {1425, 1440}},
    };
    for (const Range &r : ranges)
        EXPECT_EQ(TimelinePointerEditing::range(r.anchor, r.pointer), r.expected) << r.anchor << " " << r.pointer;

    struct Resize {
        TimelineEdge edge;
        double start, end, pointer;
        TimelineMinuteRange expected;
    } resizes[] = {
        {TimelineEdge::end, 607, 700, 540, {607, 615}},   // the first boundary after the start
        {TimelineEdge::end, 600, 660, 1600, {600, 1440}}, // the day's end
        {TimelineEdge::end, 600.4, 660, 700, {600, 705}},
        {TimelineEdge::start, 600, 660, 690, {645, 660}}, // the last boundary before the end
        {TimelineEdge::start, 600, 652, 700, {645, 652}},
        {TimelineEdge::start, 600, 660, -50, {0, 660}},
    };
    for (const Resize &r : resizes) {
        TimelineResizeTarget target = blockTarget(QStringLiteral("k"), r.start, r.end).withEdge(r.edge);
        EXPECT_EQ(target.resizedTo(r.pointer), r.expected) << toString(r.edge).toStdString() << " " << r.pointer;
    }
    EXPECT_EQ(toString(TimelineEdge::start), QStringLiteral("TimelineEdge.start"));
}

TEST(TimelinePointerEditingTest, TheLabelJoinsBothTimesWithAnEnDashAndReadsTheDaysEndAsMidnight)
{
    EXPECT_EQ(TimelinePointerEditing::label(1425, 1440, true, QStringLiteral("en")), QStringLiteral("23:45 – 00:00"));
    EXPECT_EQ(TimelinePointerEditing::label(540, 615, false, QStringLiteral("en")),
              QStringLiteral("9:00 AM – 10:15 AM"));
    // Without an app scope a view reads the default settings (the 24-hour clock).
    QWidget bare;
    EXPECT_EQ(TimelinePointerEditing::label(&bare, 0, 90), QStringLiteral("00:00 – 01:30"));
}

TEST_F(PointerEditorHost, ADragCreateFollowsThePointerAndNotifiesOnlyWhenItsRangeChanges)
{
    scrollTo(300);
    editor->startCreate(0, atMinute(600));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(editor->createDay(), 0);
    EXPECT_EQ(editor->createRange(), (TimelineMinuteRange{600, 615}));
    EXPECT_EQ(editor->anchorMinute(), 600);
    // No timer before the first move.
    EXPECT_FALSE(editor->isAutoScrolling());
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Moves within one quarter hour change nothing and tell nobody.
    editor->move(atMinute(596));
    editor->move(atMinute(603));
    editor->move(atMinute(607));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(editor->isAutoScrolling());
    editor->move(atMinute(540));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(editor->createRange(), (TimelineMinuteRange{540, 600}));

    const auto result = editor->finishCreate();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (TimelinePointerEditor::CreateResult{0, 540, 600}));
    EXPECT_EQ(notified, 3);
    EXPECT_FALSE(editor->createRange().has_value());
    EXPECT_FALSE(editor->anchorMinute().has_value());
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Ending a gesture that is not running gives nothing and tells nobody.
    EXPECT_FALSE(editor->finishCreate().has_value());
    EXPECT_FALSE(editor->finishResize().has_value());
    editor->cancel();
    EXPECT_EQ(notified, 3);

    // After a cancel, finishing gives nothing.
    editor->startCreate(2, atMinute(700));
    editor->cancel();
    EXPECT_FALSE(editor->finishCreate().has_value());
}

TEST_F(PointerEditorHost, APositionWithoutAMinuteStartsNothingAndLaterMovesAreIgnored)
{
    contentLaidOut = false;
    editor->startCreate(0, atMinute(600));
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(editor->createRange().has_value());
    contentLaidOut = true;
    editor->move(atMinute(700));
    EXPECT_FALSE(editor->pointerPosition().has_value());
    EXPECT_FALSE(editor->isAutoScrolling());
    EXPECT_EQ(notified, 0);

    // A running drag whose content goes away keeps its range.
    editor->startCreate(0, atMinute(600));
    contentLaidOut = false;
    editor->move(atMinute(700));
    EXPECT_EQ(editor->createRange(), (TimelineMinuteRange{600, 615}));
    EXPECT_EQ(notified, 1);
}

TEST_F(PointerEditorHost, AResizeReportsOnlyItsMovedEdgeAndNothingWhenReleasedOnItsOldMinute)
{
    scrollTo(400);
    const TimelineResizeTarget target = blockTarget(QStringLiteral("a:"), 607, 660);

    // Starting over the block's own end applies the same range: no notice.
    editor->startResize(target, atMinute(660));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(editor->resizeRange(), (TimelineMinuteRange{607, 660}));
    EXPECT_EQ(editor->resizedRange(QStringLiteral("a:")), (TimelineMinuteRange{607, 660}));
    EXPECT_FALSE(editor->resizedRange(QStringLiteral("b:")).has_value());
    editor->move(atMinute(540));
    EXPECT_EQ(editor->resizedRange(QStringLiteral("a:")), (TimelineMinuteRange{607, 615}));
    EXPECT_EQ(notified, 1);
    auto moved = editor->finishResize();
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->minute, 615);
    EXPECT_EQ(moved->target.eventKey, QStringLiteral("a:"));
    EXPECT_EQ(moved->target.edge, TimelineEdge::end);

    // Dragged away and back: nothing to report.
    editor->startResize(target, atMinute(700));
    editor->move(atMinute(662));
    EXPECT_FALSE(editor->finishResize().has_value());

    // The start edge of a block ending at 660, dragged past its end.
    editor->startResize(blockTarget(QStringLiteral("c:"), 600, 660).withEdge(TimelineEdge::start), atMinute(690));
    moved = editor->finishResize();
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->minute, 645);
    EXPECT_EQ(moved->target.edge, TimelineEdge::start);

    // A new gesture ends the old one first.
    editor->startCreate(0, atMinute(600));
    editor->startResize(target, atMinute(700));
    EXPECT_FALSE(editor->createRange().has_value());
    EXPECT_FALSE(editor->anchorMinute().has_value());
    EXPECT_TRUE(editor->resizeTarget().has_value());
}

TEST_F(PointerEditorHost, TheEdgeZonesScrollFasterBeyondTheEdgeAndStopAtTheExtentWithoutReapplying)
{
    struct Case {
        double y;
        int step;
    } cases[] = {{10, -10}, {35, -2}, {-20, -20}, {40, 0}, {200, 0}, {390, 10}, {365, 2}, {420, 20}};
    for (const Case &c : cases) {
        editor->cancel();
        scrollTo(500);
        editor->startCreate(0, inBox(200));
        editor->move(inBox(c.y));
        clock.advance(TimelinePointerEditor::autoScrollIntervalMs);
        EXPECT_EQ(offset(), 500 + c.step) << c.y;
        clock.advance(TimelinePointerEditor::autoScrollIntervalMs);
        EXPECT_EQ(offset(), 500 + 2 * c.step) << c.y;
    }

    // The range follows the content under a still pointer.
    editor->cancel();
    scrollTo(500);
    editor->startCreate(0, inBox(200)); // minute 700
    editor->move(inBox(10));            // minute 510: 510..700
    EXPECT_EQ(editor->createRange(), (TimelineMinuteRange{510, 705}));
    for (int i = 0; i < 3; ++i)
        clock.advance(TimelinePointerEditor::autoScrollIntervalMs);
    EXPECT_EQ(offset(), 470);
    EXPECT_EQ(editor->createRange(), (TimelineMinuteRange{480, 705}));

    // At the extent a tick neither scrolls nor applies again.
    scrollTo(5);
    clock.advance(TimelinePointerEditor::autoScrollIntervalMs);
    EXPECT_EQ(offset(), 0);
    const int queries = minuteQueries;
    for (int i = 0; i < 5; ++i)
        clock.advance(TimelinePointerEditor::autoScrollIntervalMs);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(minuteQueries, queries);
    EXPECT_TRUE(editor->isAutoScrolling());
    editor->cancel();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PointerEditorHost, OneTimerRunsPerGestureOnItsOwnBeatWhateverThePointerDoes)
{
    scrollTo(500);
    editor->startCreate(0, inBox(200));
    editor->move(inBox(10));
    clock.advance(10);
    // A later move does not restart the timer: the first tick still comes at 16 ms.
    editor->move(inBox(10));
    EXPECT_EQ(clock.pendingTimers(), 1);
    clock.advance(6);
    EXPECT_EQ(offset(), 490);
    clock.advance(15);
    EXPECT_EQ(offset(), 490);
    clock.advance(1);
    EXPECT_EQ(offset(), 480);
    EXPECT_EQ(clock.pendingTimers(), 1);

    // Without a scroll view or box the ticks do nothing, and the timer goes with the editor.
    delete scroll;
    clock.advance(TimelinePointerEditor::autoScrollIntervalMs * 3);
    editor.reset();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PointerEditorHost, ABlocksHandlesFollowItsHeightAndOnlyTheResizedBlockPreviews)
{
    struct Made {
        TimelineResizableEvent *block;
        int resizes = 0;
        int minute = -1;
    };
    std::vector<std::unique_ptr<Made>> made;
    auto makeBlock = [&](const QString &key, double start, double end, bool top, bool bottom) {
        auto m = std::make_unique<Made>();
        Made *raw = m.get();
        TimelineResizableEvent::Config config{blockTarget(key, start, end), end - start, top, bottom,
                                              [raw](const TimelineResizeTarget &, int minute) {
                                                  ++raw->resizes;
                                                  raw->minute = minute;
                                              }};
        raw->block = new TimelineResizableEvent(editor.get(), config, new QWidget, content);
        raw->block->setGeometry(0, int(start), 200, int(end - start));
        raw->block->show();
        made.push_back(std::move(m));
        return raw;
    };
    Made *tall = makeBlock(QStringLiteral("tall:"), 600, 660, true, true);
    Made *low = makeBlock(QStringLiteral("low:"), 700, 720, true, true);
    Made *continued = makeBlock(QStringLiteral("cont:"), 800, 860, false, true);
    // The pointer over each block's edges, the card's middle left alone: a
    // resize cursor and a handle exactly where an edge may move.
    scrollTo(500);
    QWidget *w = window.get();
    auto blockPoint = [w](Made *m, int y) { return m->block->mapTo(w, QPoint(100, y)); };
    // The pointer comes into the window first, as the window system has it.
    QTest::mouseMove(w->windowHandle(), QPoint(2, 2));
    auto resizesAt = [w](QPoint p) {
        QTest::mouseMove(w->windowHandle(), p);
        QWidget *under = w->childAt(p);
        return qobject_cast<TimelineEdgeHandle *>(under) && under->cursor().shape() == Qt::SizeVerCursor;
    };
    EXPECT_TRUE(resizesAt(blockPoint(tall, 2)));
    EXPECT_TRUE(resizesAt(blockPoint(tall, 57)));
    EXPECT_FALSE(resizesAt(blockPoint(tall, 30)));
    EXPECT_FALSE(resizesAt(blockPoint(tall, 53)));
    EXPECT_FALSE(resizesAt(blockPoint(low, 2)));
    EXPECT_TRUE(resizesAt(blockPoint(low, 17)));
    EXPECT_FALSE(resizesAt(blockPoint(continued, 2)));
    EXPECT_TRUE(resizesAt(blockPoint(continued, 57)));

    // A mouse drag of the tall block's bottom edge: only it previews, and its end moves.
    const QPoint grab = blockPoint(tall, 57);
    QTest::mousePress(w->windowHandle(), Qt::LeftButton, {}, grab);
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(w->windowHandle(), grab + QPoint(0, 9 * step));
    EXPECT_TRUE(tall->block->preview()->isVisibleTo(tall->block));
    // The other block made no preview.
    EXPECT_TRUE(!low->block->preview() || !low->block->preview()->isVisibleTo(low->block));
    EXPECT_EQ(tall->block->preview()->startMinute(), 600);
    EXPECT_EQ(tall->block->preview()->endMinute(), 705);
    EXPECT_EQ(tall->block->preview()->text(), QStringLiteral("10:00 – 11:45"));
    QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, grab + QPoint(0, 45));
    EXPECT_EQ(tall->resizes, 1);
    EXPECT_EQ(tall->minute, 705);
    EXPECT_FALSE(tall->block->preview()->isVisibleTo(tall->block));

    // Dragged and brought back to its own minute: no resize.
    const QPoint top = blockPoint(tall, 2);
    QTest::mousePress(w->windowHandle(), Qt::LeftButton, {}, top);
    QTest::mouseMove(w->windowHandle(), top + QPoint(0, 30));
    QTest::mouseMove(w->windowHandle(), top + QPoint(0, 3));
    QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, top + QPoint(0, 3));
    EXPECT_EQ(tall->resizes, 1);
    EXPECT_FALSE(editor->resizeTarget().has_value());
}
