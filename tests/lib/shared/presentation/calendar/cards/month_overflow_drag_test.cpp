/*
 * Drags an event row out of the overflow popover onto a day of the month grid, first steered by
 * the window's own mouse events, then by a native drag of the macOS host. The source on the row
 * hands the press to the drag host on the grid, which waits one frame, starts the drag session and
 * reports start, moves and end through callbacks that the fixture records. Frames are held, so a
 * test steps by hand through pick-up, first frame, movement and release. The native fixture builds
 * on the first, moves the row into a separate view and plays the macOS side with a fake.
 */
#include "shared/app/drag_and_drop.h"
#include "shared/app/engine_views.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/app/overlay.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"
#include "shared/presentation/calendar/cards/month_overflow_drag.h"
#include "shared/presentation/common/popover/macos_popover_host_service.h"
#include "shared/utils/json.h"
#include "support/fake_macos_popover_host.h"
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
    // Presses and releases go into one count, so 0 means that neither got through.
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void keyReleaseEvent(QKeyEvent *) override { ++keys; }
};

// The id doubles as the title, and the start matches the date the rows are given as their origin.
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
        // Covers x 300 to 400 and y 200 to 280 of the window. The tests rely on it: (340, 240) and
        // (345, 245) are over the day, (200, 150) is not.
        day->setGeometry(300, 200, 100, 80);
        ui::DropTarget::Config d;
        d.onAccept = [this](const ui::DragData &data, QPointF) {
            // Drag data of another type gives null and is ignored.
            if (const CalendarEvent *e = data.as<CalendarEvent>())
                dropped << e->id();
        };
        new ui::DropTarget(day, d);
        MonthOverflowDragHost::Config c;
        // Reads refused at the time of the call, so a test can withdraw permission between the
        // pick-up and the frame.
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
        // The window goes while the clock is still installed and frames are still held. Draining
        // and running one more frame then uses up what the widgets left queued, so it does not run
        // in the next test.
        window.reset();
        testing_support::drainEvents();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        Clock::setInstance(nullptr);
    }
    void settle() { testing_support::drainEvents(); }
    // Events are drained before the frame so that pending work can ask for it, and after it so
    // that what the frame posted is done when the test looks.
    void frame()
    {
        settle();
        ui::FrameScheduler::instance().runFrame();
        settle();
    }
    // Sent to the native window and not to a widget, so delivery goes by position as with a real
    // mouse. This also lets a drag go on after its row has been deleted.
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
        // The row's corner is at (20, 20), so this grabs it at (20, 10), the offset expected of
        // the feedback.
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
    // Runs the frame in which a drag would have started, so a start that was merely waiting would
    // show up here.
    frame();
    EXPECT_FALSE(host->isActive());
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(ui::DragSession::current(), nullptr);
}

TEST_F(OverflowDragTest, TheDragRunsFromTheHostOutlivesItsRowAndDropsWhereItIsReleased)
{
    pickUp();
    // The host knows two stages: active from the pick-up on, dragging from the frame on. Between
    // them there is no start report yet.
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
    // Crosses free space first and enters the day with the second move, so the drop target is
    // found during the drag and not at its start.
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
    // This point is over the day, so the missing drop is due to the missing frame and not to the
    // position.
    release(QPoint(340, 240));
    frame();
    EXPECT_FALSE(host->isActive());
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(dropped.isEmpty());
    // An event the host may no longer drag when the frame comes.
    pickUp();
    // The pick-up itself was allowed. The drag must still not start, so permission has to be asked
    // again when the frame comes.
    refused = "E1";
    frame();
    EXPECT_FALSE(host->isActive());
    EXPECT_TRUE(started.isEmpty());
    // Lets go of the button, so that no press is left open when the window is torn down.
    release(QPoint(46, 31));
}

TEST_F(OverflowDragTest, EscapeCancelsWithoutADropAndItsReleaseIsConsumed)
{
    pickUp();
    frame();
    moveTo(QPoint(340, 240));
    ASSERT_TRUE(host->isDragging());
    // Holds the focus during the drag, so it would receive Escape if the host did not take the key
    // first.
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
    // The button is still down after Escape. Letting go over the day must not bring the cancelled
    // drag back as a drop.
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
    // Unlike Escape, which reports one end, removal reports none: the callbacks belong to the grid
    // that is going away.
    EXPECT_EQ(ended, 0);
    release(QPoint(340, 240));
    EXPECT_TRUE(dropped.isEmpty());
}

namespace {

// The same grid, its popover row in a view of its own as the macOS host shows
// popovers (registered under id 101), and the fake macOS host behind the
// popover host service.
class NativeOverflowDragTest : public OverflowDragTest {
protected:
    void SetUp() override
    {
        // These are installed before the base setup builds the drag host, so what it creates sees
        // the fakes from the start.
        app::HostCalls::setInstance(&hostCalls);
        MethodChannelClient::setInstance(&macHost);
        MacOSPopoverHostService::setInstance(service.get());
        OverflowDragTest::SetUp();
        // The base row sits in the grid's own window and would give an ordinary drag. The native
        // path needs a row in another view.
        delete row;
        popoverView = std::make_unique<QWidget>();
        popoverView->setGeometry(700, 100, 200, 120);
        // The popover view is a window without a widget parent, so this link is what ties its row
        // to the grid and the drag host there.
        ui::setScopeParent(popoverView.get(), grid);
        ui::EngineViews::instance().add(101, popoverView.get());
        row = new QWidget(popoverView.get());
        row->setGeometry(10, 10, 160, 30);
        new MonthOverflowDragSource(row, event("E1"), {2026, 3, 12});
        popoverView->show();
        (void)QTest::qWaitForWindowExposed(popoverView.get());
        answerBegin(true, QPointF(60, 40));
    }
    void TearDown() override
    {
        // Undoes the setup backwards: the view is unregistered before it is deleted, and it goes
        // before the grid it is linked to. The fakes stay installed until the base teardown is
        // done, since destroying the drag host may still call them.
        ui::EngineViews::instance().remove(101);
        popoverView.reset();
        OverflowDragTest::TearDown();
        MacOSPopoverHostService::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
    }
    // How the host answers "beginPointerDrag": started or not, with a first position or none.
    void answerBegin(bool started, std::optional<QPointF> first)
    {
        macHost.replaceReply["beginPointerDrag"] = [started, first](const QVariant &) {
            QVariantMap reply{{"started", started}};
            if (first) {
                reply.insert("x", first->x());
                reply.insert("y", first->y());
            }
            return ChannelReply::success(reply);
        };
    }
    void pickUpInPopover()
    {
        // The same grab as in pickUp: (30, 20) less the row's corner (10, 10) is (20, 10),
        // followed by a move of 6 pixels right and 1 down.
        QTest::mousePress(popoverView->windowHandle(), Qt::LeftButton, {}, QPoint(30, 20));
        QTest::mouseMove(popoverView->windowHandle(), QPoint(36, 21));
        settle();
    }
    // Plays a call from the host into the app and waits until it has been handled, so a test can
    // check its effect on the next line.
    void hostSends(const char *method, QVariantMap arguments)
    {
        (void)testing_support::await(macHost.send(QString::fromLatin1(method), arguments));
        settle();
    }

    app::HostCalls hostCalls;
    testing_support::FakeMacOSPopoverHost macHost{hostCalls};
    std::unique_ptr<MacOSPopoverHostService> service = std::make_unique<MacOSPopoverHostService>();
    std::unique_ptr<QWidget> popoverView;
};

} // namespace

TEST_F(NativeOverflowDragTest, APressInAPopoversOwnViewRunsAsTheHostsNativeDragAndDropsWhereItEnds)
{
    pickUpInPopover();
    ASSERT_TRUE(host->isActive());
    EXPECT_TRUE(host->isNative());
    ASSERT_EQ(macHost.callsTo("beginPointerDrag").size(), 1);
    EXPECT_EQ(macHost.callsTo("beginPointerDrag").first().arguments.toMap().value("viewId"), QVariant(101));
    EXPECT_FALSE(host->isDragging()) << "the hidden source starts after its frame";
    frame();
    ASSERT_TRUE(host->isDragging());
    EXPECT_EQ(started, QStringList{"E1"});
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.first(), QPointF(60, 40)) << "the host's first position, in the grid's view";
    // The popover's own pointer events no longer steer the drag.
    QTest::mouseMove(popoverView->windowHandle(), QPoint(80, 60));
    // A release here would end an ordinary drag. The native one must go on until the host reports
    // its end.
    QTest::mouseRelease(popoverView->windowHandle(), Qt::LeftButton, {}, QPoint(80, 60));
    settle();
    ASSERT_TRUE(host->isDragging());
    // The session is 1 because this is the first native drag of a service made anew for the test.
    hostSends("pointerDragUpdate", {{"session", 1}, {"x", 340.0}, {"y", 240.0}});
    EXPECT_EQ(moves.last(), QPointF(340, 240));
    EXPECT_EQ(ui::DragSession::current()->position(), QPointF(340, 240));
    hostSends("pointerDragEnd", {{"session", 1}, {"x", 345.0}, {"y", 245.0}, {"cancelled", false}});
    EXPECT_EQ(dropped, QStringList{"E1"});
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(host->isActive());
    EXPECT_FALSE(host->isNative());
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    EXPECT_TRUE(macHost.callsTo("cancelPointerDrag").isEmpty()) << "the host ended it itself";
}

TEST_F(NativeOverflowDragTest, ANativeDragTheHostRefusesOrStartsWithoutAPositionIsCancelled)
{
    // The refused case carries a position on purpose: a position alone must not start a drag.
    const struct {
        const char *name;
        bool started;
        std::optional<QPointF> first;
    } cases[] = {
        {"refused", false, QPointF(60, 40)},
        {"started without a position", true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answerBegin(c.started, c.first);
        pickUpInPopover();
        frame();
        EXPECT_FALSE(host->isActive());
        EXPECT_FALSE(host->isNative());
        EXPECT_EQ(ui::DragSession::current(), nullptr);
        EXPECT_TRUE(started.isEmpty());
        // Ends the press in the popover so that the next case starts with the button up.
        QTest::mouseRelease(popoverView->windowHandle(), Qt::LeftButton, {}, QPoint(36, 21));
        settle();
    }
    EXPECT_EQ(ended, 0);
}

TEST_F(NativeOverflowDragTest, EscapeOrRemovingTheGridCancelsTheNativeDragAtTheHost)
{
    // Escape has to come first, because the removal round deletes the host that both rounds need.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "removal");
        pickUpInPopover();
        frame();
        hostSends("pointerDragUpdate",
                  {{"session", macHost.callsTo("beginPointerDrag").size()}, {"x", 340.0}, {"y", 240.0}});
        ASSERT_TRUE(host->isDragging());
        const int session = service->lastDragSession();
        if (escape) {
            QTest::keyPress(window.get(), Qt::Key_Escape);
            QTest::keyRelease(window.get(), Qt::Key_Escape);
            settle();
            EXPECT_EQ(ended, 1);
        } else {
            delete host;
            host = nullptr;
            // The 1 is left from the Escape round; an end reported by the removal would make it 2.
            EXPECT_EQ(ended, 1) << "no end reported after removal";
        }
        ASSERT_FALSE(macHost.callsTo("cancelPointerDrag").isEmpty());
        EXPECT_EQ(macHost.callsTo("cancelPointerDrag").last().arguments.toMap().value("session"), QVariant(session));
        EXPECT_FALSE(service->dragSession());
        EXPECT_EQ(ui::DragSession::current(), nullptr);
        // The host's late end of that session drops nothing.
        hostSends("pointerDragEnd", {{"session", session}, {"x", 345.0}, {"y", 245.0}, {"cancelled", false}});
        EXPECT_TRUE(dropped.isEmpty());
        QTest::mouseRelease(popoverView->windowHandle(), Qt::LeftButton, {}, QPoint(36, 21));
        settle();
    }
}
