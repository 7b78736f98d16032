#include "runner/mirvo_popover_host.h"

#include "popover_host_bench.h"

#include "engine/method_channel.h"
#include "protocol/channel_names.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>
#include <gtest/gtest.h>

using engine::EncodableValue;
using engine::makeMap;
using runner::MirvoPopoverHost;
using testing_runner::FakeWindowSystem;
using testing_runner::PopoverHostBench;

namespace {

using Input = FakeWindowSystem::DesktopInput;

// The main window lies at 10,10 (1280 x 720) on the one screen at s = 1; the
// surface covers the work area from 0,0, so view and screen points agree.
const QRectF kCaption(10, 10, 1280, 28);
// A desktop icon under the empty calendar, and one under its caption.
const QRect kIcon(40, 100, 64, 72), kCaptionIcon(600, 20, 64, 72);
const QPoint kEmpty(400, 400), kControl(300, 300), kText(500, 300), kOnCaption(100, 20);

// Pinned with the surface over a desktop with the two icons, the caption as
// the drag region. The application's end of the desktop-window channel keeps
// each question about a point until the test answers it.
class PinnedInput {
public:
    explicit PinnedInput(std::function<void(FakeWindowSystem &)> setUp = {})
        : bench(true,
                [setUp](FakeWindowSystem &w) {
                    w.iconList = 77;
                    w.listItems = {kIcon, kCaptionIcon};
                    w.iconDesktop->set({kIcon, kCaptionIcon});
                    if (setUp)
                        setUp(w);
                }),
          desktopWindow(bench.hub.application(), channels::desktopWindow::name)
    {
        desktopWindow.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResult result) {
            if (call.method != channels::desktopWindow::desktopInputTargetAt) {
                result.notImplemented();
                return;
            }
            questions.push_back({call.arguments, std::move(result)});
        });
        bench.host->setDragRegion(kCaption);
        EXPECT_TRUE(bench.host->setDesktopPinned(true, false));
        waitForIcons();
    }

    // The watcher's reading after a start, then its notice (the worker may
    // rest first after a stop just before).
    void waitForIcons()
    {
        while (!bench.host->desktopIconsValid()) {
            rests_ = bench.windows.iconDesktop->waitRest(rests_);
            ASSERT_GT(rests_, 0) << "the watcher never read the icons";
            QCoreApplication::processEvents();
        }
    }

    MirvoPopoverHost &host() const { return *bench.host; }
    QWindow *viewWindow() const { return bench.surface().widget()->windowHandle(); }
    FakeWindowSystem &windows() { return bench.windows; }

    // What a pointer does over the surface, at a point of the screen.
    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint at)
    {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : (type == QEvent::MouseMove ? held_ : button);
        if (type == QEvent::MouseButtonPress)
            held_ = button;
        if (type == QEvent::MouseButtonRelease)
            held_ = Qt::NoButton;
        QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewWindow(), &event);
        // Questions reach the application from the loop.
        QCoreApplication::processEvents();
    }
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { mouse(QEvent::MouseButtonPress, button, at); }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton) { mouse(QEvent::MouseButtonRelease, button, at); }
    void move(QPoint at) { mouse(QEvent::MouseMove, Qt::NoButton, at); }
    void doubleClick(QPoint at) { mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, at); }
    // The hover poll with the pointer resting there.
    void hover(QPoint at)
    {
        bench.windows.cursor = at;
        bench.host->updateDesktopInput();
        QCoreApplication::processEvents();
    }
    void answer(size_t question, EncodableValue target)
    {
        ASSERT_LT(question, questions.size());
        questions[question].second.success(target);
        QCoreApplication::processEvents();
    }
    // What reached the view, and what the desktop's list was handed.
    std::string view() const { return bench.surface().received.events.join("; ").toStdString(); }
    std::string list() const
    {
        QStringList out;
        for (const auto &[input, at] : bench.windows.listInput) {
            const char *kind = input == Input::primaryPress ? "press"
                : input == Input::pointerMove               ? "move"
                : input == Input::primaryRelease            ? "release"
                                                            : "menu";
            out << QString("%1 %2,%3").arg(kind).arg(at.x()).arg(at.y());
        }
        return out.join("; ").toStdString();
    }
    bool surfaceClickThrough() const { return bench.windows.clickThrough(bench.surface().widget()); }

    PopoverHostBench bench;
    engine::MethodChannel desktopWindow;
    std::vector<std::pair<EncodableValue, engine::MethodResult>> questions;

private:
    Qt::MouseButton held_ = Qt::NoButton;
    int rests_ = 0;
};

} // namespace

// Where the presses of the pinned calendar go: to the desktop's list on
// nothing (a click as press and release, a drag as the press and the first
// move beyond the drag distance, a right click as its menu at the release),
// to the calendar's controls whole at the release, to text at once; a press
// waits for the application's answer when nothing is known of its point.
TEST(MirvoPopoverHostInput, PressesGoWhereTheApplicationSays)
{
    const struct {
        const char *what;
        std::function<void(PinnedInput &)> steps;
        std::string view, list;
    } cases[] = {
        {"a click on nothing reaches the desktop as press and release",
         [](PinnedInput &in) {
             in.press(kEmpty);
             in.release(kEmpty);
             EXPECT_EQ(in.questions.size(), 1u);
             in.answer(0, "background");
         },
         "", "press 400,400; release 400,400"},
        {"the same with the answer before the release",
         [](PinnedInput &in) {
             in.press(kEmpty);
             in.answer(0, "background");
             in.release(QPoint(401, 400));
         },
         "", "press 400,400; release 401,400"},
        {"a drag from nothing is the desktop's from its first move beyond the drag distance",
         [](PinnedInput &in) {
             in.press(kEmpty);
             in.answer(0, "background");
             in.move(QPoint(403, 403));
             EXPECT_EQ(in.list(), "") << "within the drag distance";
             in.move(QPoint(410, 400));
             in.move(QPoint(430, 400));
             in.release(QPoint(430, 400));
         },
         "", "press 400,400; move 410,400; move 430,400; release 430,400"},
        {"a right click on nothing asks the desktop for its menu at the release",
         [](PinnedInput &in) {
             in.press(kEmpty, Qt::RightButton);
             in.move(QPoint(405, 400));
             in.release(QPoint(405, 402), Qt::RightButton);
             in.answer(0, "background");
         },
         "", "menu 405,402"},
        {"a click on nothing where the list has an item is dropped",
         [](PinnedInput &in) {
             in.windows().listItems.push_back(QRect(390, 390, 20, 20));
             in.press(kEmpty);
             in.answer(0, "background");
             in.release(kEmpty);
         },
         "", ""},
        {"the first click on a control is held until the answer, then delivered whole",
         [](PinnedInput &in) {
             in.press(kControl);
             in.release(kControl);
             EXPECT_EQ(in.view(), "");
             in.answer(0, "control");
         },
         "press L 300,300; release L 300,300", ""},
        {"a control known from hovering gets its click at the release",
         [](PinnedInput &in) {
             in.hover(kControl);
             in.answer(0, "control");
             in.press(kControl);
             EXPECT_EQ(in.view(), "");
             EXPECT_EQ(in.questions.size(), 1u) << "the hover's answer serves";
             in.release(kControl);
         },
         "press L 300,300; release L 300,300", ""},
        {"a text field gets its press at once",
         [](PinnedInput &in) {
             in.hover(kText);
             in.answer(0, "text");
             in.press(kText);
             EXPECT_EQ(in.view(), "press L 500,300");
             in.release(kText);
         },
         "press L 500,300; release L 500,300", ""},
        {"a double click on a control arrives as two presses",
         [](PinnedInput &in) {
             in.hover(kControl);
             in.answer(0, "control");
             in.press(kControl);
             in.release(kControl);
             in.press(kControl);
             in.doubleClick(kControl);
             in.release(kControl);
         },
         "press L 300,300; release L 300,300; press L 300,300; double L 300,300; release L 300,300", ""},
        {"a left press in the caption goes on at once, for the window's move",
         [](PinnedInput &in) {
             in.press(kOnCaption);
             EXPECT_TRUE(in.questions.empty());
         },
         "press L 100,20", ""},
        {"a held press is cancelled when its window is blocked",
         [](PinnedInput &in) {
             in.hover(kControl);
             in.answer(0, "control");
             in.press(kControl);
             QEvent blocked(QEvent::WindowBlocked);
             QCoreApplication::sendEvent(in.viewWindow(), &blocked);
             in.release(kControl);
         },
         "release L 300,300", ""},
        {"an answer to a press that was cancelled is not taken for the next one",
         [](PinnedInput &in) {
             in.press(kEmpty);
             QEvent hidden(QEvent::Hide);
             QCoreApplication::sendEvent(in.viewWindow(), &hidden);
             in.press(kEmpty);
             in.answer(0, "control");
             in.answer(1, "background");
             in.release(kEmpty);
         },
         "", "press 400,400; release 400,400"},
        {"a held press whose release went to another window is dropped after two looks",
         [](PinnedInput &in) {
             in.hover(kControl);
             in.answer(0, "control");
             in.windows().buttons = Qt::LeftButton;
             in.press(kControl);
             in.host().pollDesktop();
             in.windows().buttons = Qt::NoButton;
             in.host().pollDesktop();
             in.host().pollDesktop();
             in.release(kControl);
         },
         "release L 300,300", ""},
        {"one look with the button up leaves a press whose release is on its way",
         [](PinnedInput &in) {
             in.hover(kControl);
             in.answer(0, "control");
             in.press(kControl);
             in.host().pollDesktop();
             in.release(kControl);
         },
         "press L 300,300; release L 300,300", ""},
        {"queued presses and their answer are dropped when the window goes",
         [](PinnedInput &in) {
             in.press(kControl);
             in.release(kControl);
             QEvent hidden(QEvent::Hide);
             QCoreApplication::sendEvent(in.viewWindow(), &hidden);
             in.answer(0, "control");
         },
         "", ""},
    };
    for (const auto &c : cases) {
        PinnedInput in;
        c.steps(in);
        EXPECT_EQ(in.view(), c.view) << c.what;
        EXPECT_EQ(in.list(), c.list) << c.what;
    }
}

// The hover poll asks the application about the point under the resting
// pointer, at most one question at a time and not again within 300 ms; the
// surface takes the pointer over controls, text and the caption, and lets it
// through over nothing. Answers for a point the pointer left, or of another
// generation, change nothing.
TEST(MirvoPopoverHostInput, HoveringAsksAndRemembersForAWhile)
{
    PinnedInput in;
    EXPECT_TRUE(in.surfaceClickThrough());
    in.hover(kControl);
    ASSERT_EQ(in.questions.size(), 1u);
    EXPECT_EQ(in.questions[0].first, EncodableValue(makeMap({{"x", 300.0}, {"y", 300.0}})));
    in.hover(kControl);
    EXPECT_EQ(in.questions.size(), 1u) << "one question at a time";
    in.answer(0, "control");
    EXPECT_FALSE(in.surfaceClickThrough());

    in.windows().tick += runner::kInputTargetMemoryMs - 1;
    in.hover(kControl);
    EXPECT_EQ(in.questions.size(), 1u) << "remembered";
    in.windows().tick += 1;
    in.hover(kControl);
    ASSERT_EQ(in.questions.size(), 2u);
    // The pointer moved on before the answer.
    in.windows().cursor = kEmpty;
    in.answer(1, "background");
    EXPECT_FALSE(in.surfaceClickThrough()) << "an answer for a point the pointer left";
    in.hover(kEmpty);
    ASSERT_EQ(in.questions.size(), 3u);
    in.answer(2, "background");
    EXPECT_TRUE(in.surfaceClickThrough());

    // The caption takes the pointer without a question; so does nothing
    // while a button is held.
    in.hover(kOnCaption);
    EXPECT_FALSE(in.surfaceClickThrough());
    EXPECT_EQ(in.questions.size(), 3u);
    in.windows().buttons = Qt::LeftButton;
    in.hover(kEmpty);
    EXPECT_EQ(in.questions.size(), 3u);
    EXPECT_FALSE(in.surfaceClickThrough());
    in.windows().buttons = Qt::NoButton;

    // Asked before the mode changed, an answer is dropped, even with the
    // pointer still there.
    in.hover(kText);
    ASSERT_EQ(in.questions.size(), 4u);
    ASSERT_TRUE(in.host().setDesktopPinned(false, false));
    ASSERT_TRUE(in.host().setDesktopPinned(true, false));
    in.waitForIcons();
    in.answer(3, "text");
    EXPECT_TRUE(in.surfaceClickThrough());
}

// Only "text" and "control" name something that takes input: any other
// answer, an error or no handler at all is the empty background; and an
// answer that comes after the host is gone is dropped.
TEST(MirvoPopoverHostInput, AnyOtherAnswerIsTheBackground)
{
    const struct {
        const char *what;
        std::function<void(engine::MethodResult &)> answer;
        bool takesInput;
    } cases[] = {
        {"text", [](engine::MethodResult &r) { r.success("text"); }, true},
        {"control", [](engine::MethodResult &r) { r.success("control"); }, true},
        {"background", [](engine::MethodResult &r) { r.success("background"); }, false},
        {"another case", [](engine::MethodResult &r) { r.success("Control"); }, false},
        {"a number", [](engine::MethodResult &r) { r.success(1); }, false},
        {"null", [](engine::MethodResult &r) { r.success(); }, false},
        {"an error", [](engine::MethodResult &r) { r.error("failed", "no view"); }, false},
        {"not implemented", [](engine::MethodResult &r) { r.notImplemented(); }, false},
    };
    for (const auto &c : cases) {
        PinnedInput in;
        // Interactive first, so that the answer must change it back.
        in.hover(kOnCaption);
        in.hover(kControl);
        ASSERT_EQ(in.questions.size(), 1u) << c.what;
        c.answer(in.questions[0].second);
        QCoreApplication::processEvents();
        EXPECT_EQ(!in.surfaceClickThrough(), c.takesInput) << c.what;
    }

    PinnedInput in;
    in.press(kControl);
    ASSERT_EQ(in.questions.size(), 1u);
    engine::MethodResult late = in.questions[0].second;
    in.bench.host.reset();
    late.success("control");
    QCoreApplication::processEvents();
    EXPECT_EQ(in.view(), "");
}

// Over a desktop icon the pointer goes through: the surface lets it through
// at the first move there, and the main window's share (the caption without
// the icons) leaves the icon out. Outside the main window, or where another
// program's window lies, the calendar is not there to take it.
TEST(MirvoPopoverHostInput, IconsAndOtherWindowsTakeThePointerThrough)
{
    PinnedInput in;
    in.hover(kOnCaption);
    ASSERT_FALSE(in.surfaceClickThrough());
    in.move(kIcon.center());
    EXPECT_TRUE(in.surfaceClickThrough());
    EXPECT_EQ(in.view(), "");
    EXPECT_TRUE(in.host().passThroughHitTest(kIcon.center()));
    EXPECT_FALSE(in.host().passThroughHitTest(kEmpty));

    const QRegion caption = QRegion(QRect(0, 0, 1280, 28)) - kCaptionIcon.translated(-10, -10);
    EXPECT_EQ(in.windows().inputRegion(&in.bench.main), caption);

    // The pointer over an icon, beside the window or over another program's
    // window asks nothing and lets the pointer through.
    in.windows().windowAt = [](QPoint p) { return QRect(700, 200, 300, 300).contains(p) ? 1001 : 1; };
    for (const QPoint p : {kIcon.center(), QPoint(1500, 400), QPoint(800, 300)}) {
        in.hover(kOnCaption);
        in.hover(p);
        EXPECT_TRUE(in.questions.empty()) << p.x();
        EXPECT_TRUE(in.surfaceClickThrough()) << p.x();
    }
}

// The main window catches presses on the caption where the surface lets the
// pointer through and hands them to the view; it lets everything through
// without a drag region, without the icons known, while the desktop holds
// the pointer and under a modal popover; let go, all of it is its own again.
TEST(MirvoPopoverHostInput, TheMainWindowTakesTheCaption)
{
    PinnedInput in;
    // Each made just before it is sent: Qt's events of one pointer share their point.
    const auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, local, local + QPointF(10, 10), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&in.bench.main, &event);
    };
    send(QEvent::MouseButtonPress, QPointF(90, 10), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(95, 10), Qt::NoButton);
    EXPECT_EQ(in.view(), "press L 100,20; release L 105,20");
    EXPECT_FALSE(in.surfaceClickThrough());

    const auto mainInput = [&] { return in.windows().inputRegion(&in.bench.main); };
    ASSERT_TRUE(mainInput() && !mainInput()->isEmpty());
    in.windows().heldElsewhere = true;
    in.windows().buttons = Qt::LeftButton;
    in.hover(kEmpty);
    EXPECT_EQ(mainInput(), QRegion()) << "while the desktop drags its icons";
    in.windows().heldElsewhere = false;
    in.windows().buttons = Qt::NoButton;
    in.hover(kEmpty);
    EXPECT_NE(mainInput(), QRegion());

    in.bench.open(1, "settings");
    EXPECT_EQ(mainInput(), QRegion()) << "under a modal popover";
    EXPECT_FALSE(in.surfaceClickThrough());
    EXPECT_EQ(in.windows().state[in.bench.surface().widget()].alpha, 255);
    in.bench.call(channels::windowsPopover::close, makeMap({{"id", 1}}));
    EXPECT_EQ(in.windows().state[in.bench.surface().widget()].alpha, runner::kPinnedAlpha);

    in.host().setDragRegion(std::nullopt);
    EXPECT_EQ(mainInput(), QRegion());
    in.host().setDragRegion(kCaption);
    ASSERT_TRUE(in.host().setDesktopPinned(false, false));
    EXPECT_EQ(mainInput(), std::nullopt);
    EXPECT_FALSE(in.surfaceClickThrough());
    EXPECT_FALSE(in.host().desktopIconsValid());
}

// The wheel over the calendar, where the surface lets the pointer through,
// is posted to the view (another program may be active); over an icon, with
// a button held, or where the surface takes the pointer itself it goes on.
TEST(MirvoPopoverHostInput, TheWheelScrollsTheCalendarWhereItLetsThePointerThrough)
{
    PinnedInput in;
    ASSERT_TRUE(in.windows().wheelHook);
    const auto turn = [&](QPoint at) {
        const bool taken = in.windows().wheelHook(at, QPoint(0, 120), Qt::ControlModifier | Qt::AltModifier);
        QCoreApplication::processEvents();
        return taken;
    };
    EXPECT_TRUE(turn(kEmpty));
    EXPECT_EQ(in.view(), "wheel 120 400,400");
    EXPECT_FALSE(turn(kIcon.center()));
    in.windows().buttons = Qt::LeftButton;
    EXPECT_FALSE(turn(kEmpty));
    in.windows().buttons = Qt::NoButton;
    in.hover(kOnCaption);
    EXPECT_FALSE(turn(kEmpty)) << "the surface takes it itself";
    EXPECT_EQ(in.view(), "wheel 120 400,400");

    ASSERT_TRUE(in.host().setDesktopPinned(false, false));
    EXPECT_FALSE(in.windows().wheelHook);
}
