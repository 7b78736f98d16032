#include "shared/app/drag_and_drop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/overlay.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"
#include "shared/presentation/calendar/cards/month_overflow_drag.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The focused control: what keys reach it.
class KeyRecorder : public QWidget {
public:
    using QWidget::QWidget;
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void keyReleaseEvent(QKeyEvent *) override { ++keys; }
};

CalendarEvent event(const char *id)
{
    return CalendarEvent::fromJson(Json{{"id", id},
                                        {"calendarId", "mirvo:LOCAL"},
                                        {"title", id},
                                        {"start", "2026-03-12"},
                                        {"end", "2026-03-13"},
                                        {"allDay", true}});
}

// A grid with a day that takes dropped events, the host around it, and a
// popover row (in the overlay, as the overflow popover's) that a mouse drags.
class OverflowDragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        // Frames come only when the test draws them.
        ui::FrameScheduler::instance().setHeld(true);
        window = std::make_unique<ui::Overlay>();
        window->resize(600, 400);
        grid = new QWidget;
        window->setBase(grid);
        day = new QWidget(grid);
        day->setGeometry(300, 200, 100, 80);
        ui::DropTarget::Config d;
        d.onAccept = [this](const ui::DragData &data, QPointF) {
            if (const CalendarEvent *e = data.as<CalendarEvent>())
                dropped << e->id();
        };
        new ui::DropTarget(day, d);
        MonthOverflowDragHost::Config c;
        c.mayDrag = [this](const CalendarEvent &e) { return e.id() != QLatin1String(refused); };
        c.onStarted = [this](const CalendarEvent &e, const CivilDate &date) {
            started << e.id();
            origin = date;
        };
        c.onMoved = [this](QPointF p) { moves << p; };
        c.onEnded = [this] { ++ended; };
        host = new MonthOverflowDragHost(grid, c);
        row = new QWidget(grid);
        row->setGeometry(20, 20, 160, 30);
        new MonthOverflowDragSource(row, event("E1"), {2026, 3, 12});
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    void TearDown() override
    {
        window.reset();
        testing_support::drainEvents();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        Clock::setInstance(nullptr);
    }
    void settle() { testing_support::drainEvents(); }
    void frame()
    {
        settle();
        ui::FrameScheduler::instance().runFrame();
        settle();
    }
    void press(QPoint p) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, p); }
    void moveTo(QPoint p)
    {
        QTest::mouseMove(window->windowHandle(), p);
        settle();
    }
    void release(QPoint p)
    {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, p);
        settle();
    }
    // Presses the row and moves past the slop; the host waits for its frame.
    void pickUp()
    {
        press(QPoint(40, 30));
        moveTo(QPoint(46, 31));
    }

    FakeClock clock{Instant::fromMillis(1767225600000)};
    std::unique_ptr<ui::Overlay> window;
    QWidget *grid = nullptr;
    QWidget *day = nullptr;
    QWidget *row = nullptr;
    MonthOverflowDragHost *host = nullptr;
    const char *refused = "none";
    QStringList started, dropped;
    QList<QPointF> moves;
    CivilDate origin;
    int ended = 0;
};

} // namespace

TEST_F(OverflowDragTest, APressAndReleaseStartsNothing)
{
    press(QPoint(40, 30));
    release(QPoint(40, 30));
    frame();
    EXPECT_FALSE(host->isActive());
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(ui::DragSession::current(), nullptr);
}

TEST_F(OverflowDragTest, TheDragRunsFromTheHostOutlivesItsRowAndDropsWhereItIsReleased)
{
    pickUp();
    ASSERT_TRUE(host->isActive());
    EXPECT_FALSE(host->isDragging()) << "the hidden source starts after its frame";
    frame();
    ASSERT_TRUE(host->isDragging());
    EXPECT_EQ(started, QStringList{"E1"});
    EXPECT_EQ(origin, (CivilDate{2026, 3, 12}));
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.first(), QPointF(46, 31)) << "the first move is the last known position";
    // The feedback keeps the grab point under the pointer, at the row's size and 82 %.
    auto *feedback = qobject_cast<DayEventDragFeedback *>(ui::DragSession::current()->feedback());
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->size(), row->size());
    EXPECT_DOUBLE_EQ(feedback->opacity(), MonthOverflowDragSource::feedbackOpacity);
    EXPECT_EQ(ui::DragSession::current()->feedbackOffset(), QPointF(20, 10));
    // The popover closes under the drag.
    delete row;
    moveTo(QPoint(200, 150));
    moveTo(QPoint(340, 240));
    release(QPoint(340, 240));
    EXPECT_EQ(dropped, QStringList{"E1"});
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(host->isActive());
    EXPECT_EQ(ui::DragSession::current(), nullptr);
}

TEST_F(OverflowDragTest, AReleaseInTheFirstFrameOrARefusedEventDropsNothing)
{
    pickUp();
    release(QPoint(340, 240));
    frame();
    EXPECT_FALSE(host->isActive());
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(dropped.isEmpty());
    // An event the host may no longer drag when the frame comes.
    pickUp();
    refused = "E1";
    frame();
    EXPECT_FALSE(host->isActive());
    EXPECT_TRUE(started.isEmpty());
    release(QPoint(46, 31));
}

TEST_F(OverflowDragTest, EscapeCancelsWithoutADropAndItsReleaseIsConsumed)
{
    pickUp();
    frame();
    moveTo(QPoint(340, 240));
    ASSERT_TRUE(host->isDragging());
    auto *focused = new KeyRecorder(grid);
    focused->setFocusPolicy(Qt::StrongFocus);
    focused->show();
    focused->setFocus();
    QTest::keyPress(focused, Qt::Key_Escape);
    QTest::keyRelease(focused, Qt::Key_Escape);
    settle();
    EXPECT_EQ(focused->keys, 0) << "both the press and its release stop at the host";
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    EXPECT_EQ(ended, 1);
    release(QPoint(340, 240));
    EXPECT_TRUE(dropped.isEmpty());
}

TEST_F(OverflowDragTest, RemovingTheGridCancelsTheDragWithoutReportingItsEnd)
{
    pickUp();
    frame();
    ASSERT_TRUE(host->isDragging());
    delete host;
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    EXPECT_EQ(ended, 0);
    release(QPoint(340, 240));
    EXPECT_TRUE(dropped.isEmpty());
}
