#include "chrome_fixture.h"

#include "platforms/windows/windows_caption_buttons.h"
#include "platforms/windows/windows_fallback_frame.h"
#include "platforms/windows/windows_titlebar_drag_region.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/pointer_router.h"
#include "shared/utils/clock.h"

#include <QPointingDevice>
#include <QTest>

using app::CaptionButtonKind;
using app::WindowsWindowChrome;
using chrome_test::ChromeTest;

namespace {

// A shown window whose content is a fallback frame under the chrome's scope,
// on a fake clock; the chrome knows the window's state.
class DragRegionTest : public ChromeTest {
protected:
    void SetUp() override
    {
        ChromeTest::SetUp();
        Clock::setInstance(&clock);
        testing_support::await(chrome.initialize());
        ASSERT_TRUE(chrome.stateKnown());
        new app::WindowsWindowChromeScope(&window, &chrome);
        auto *page = new QWidget;
        frame = new app::WindowsFallbackFrame(QStringLiteral("Mirvo Calendar"), {}, page, &window);
        frame->setGeometry(0, 0, 600, 300);
        window.resize(600, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        testing_support::drainEvents();
        ASSERT_TRUE(frame->showsTitleBar());
    }
    void TearDown() override
    {
        EXPECT_TRUE(ui::PointerRouter::instance().downPointers().empty());
        EXPECT_EQ(ui::PointerRouter::instance().arena().arenaCount(), 0);
        EXPECT_EQ(clock.pendingTimers(), 0);
        delete frame;
        chrome.dispose();
        Clock::setInstance(nullptr);
        ChromeTest::TearDown();
    }

    // The window actions sent, in order (the caption's own reports left out).
    QStringList actions() const
    {
        QStringList out;
        for (const auto &c : host.calls)
            if (c.method != QLatin1String("getChromeState") && c.method != QLatin1String("getDesktopPinned")
                && c.method != QLatin1String("setWindowDragRegion"))
                out << c.method;
        return out;
    }
    QPoint onTitle() const { return frame->titleBar()->mapTo(&window, QPoint(100, 14)); }
    QPoint onButton(CaptionButtonKind kind) const
    {
        QWidget *b = frame->captionButtons()->button(kind);
        return b->mapTo(&window, b->rect().center());
    }

    FakeClock clock;
    WindowsWindowChrome chrome;
    QWidget window;
    app::WindowsFallbackFrame *frame = nullptr;
};

} // namespace

// A mouse press moves the window once it has travelled 4 (measured straight),
// also from a caption button, which then does nothing; other buttons never
// move it; clicks where the child takes no press give the window menu and the
// maximise toggle.
TEST_F(DragRegionTest, APressMovesTheWindowAfterFourPixels)
{
    QWindow *w = window.windowHandle();
    const struct {
        const char *what;
        QPoint at;
        Qt::MouseButton button;
        QPoint travel;
        QStringList expected;
    } cases[] = {
        {"title (3, 1)", onTitle(), Qt::LeftButton, {3, 1}, {}},
        {"title (4, 0)", onTitle(), Qt::LeftButton, {4, 0}, {"beginWindowDrag"}},
        {"title (-3, -3)", onTitle(), Qt::LeftButton, {-3, -3}, {"beginWindowDrag"}},
        {"minimise (4, 0)", onButton(CaptionButtonKind::minimize), Qt::LeftButton, {4, 0}, {"beginWindowDrag"}},
        {"close (0, 4)", onButton(CaptionButtonKind::close), Qt::LeftButton, {0, 4}, {"beginWindowDrag"}},
        {"minimise (3, 1): a click", onButton(CaptionButtonKind::minimize), Qt::LeftButton, {3, 1}, {"minimize"}},
        {"secondary drag", onTitle(), Qt::RightButton, {40, 0}, {}},
        {"secondary click", onTitle(), Qt::RightButton, {1, 0}, {"showSystemMenu"}},
        {"secondary click on a button", onButton(CaptionButtonKind::maximize), Qt::RightButton, {0, 0}, {}},
        {"middle drag", onTitle(), Qt::MiddleButton, {40, 0}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        host.calls.clear();
        QTest::mousePress(w, c.button, {}, c.at);
        QTest::mouseMove(w, c.at + c.travel);
        testing_support::drainEvents();
        // Once moving, further travel starts nothing more.
        const QPoint end = c.expected.contains("beginWindowDrag") ? c.at + c.travel * 3 : c.at + c.travel;
        QTest::mouseMove(w, end);
        QTest::mouseRelease(w, c.button, {}, end);
        testing_support::drainEvents();
        EXPECT_EQ(actions(), c.expected);
        for (CaptionButtonKind kind : {CaptionButtonKind::minimize, CaptionButtonKind::maximize, CaptionButtonKind::close})
            EXPECT_FALSE(frame->captionButtons()->button(kind)->isDown());
        clock.advance(1000); // no double click with the next case
    }
}

TEST_F(DragRegionTest, ADoubleClickOnTheTitleTogglesMaximise)
{
    QWindow *w = window.windowHandle();
    QTest::mouseClick(w, Qt::LeftButton, {}, onTitle());
    clock.advance(120);
    QTest::mouseClick(w, Qt::LeftButton, {}, onTitle());
    testing_support::drainEvents();
    EXPECT_EQ(actions(), QStringList{"toggleMaximize"});

    // On a caption button the button takes both clicks itself.
    host.calls.clear();
    clock.advance(1000);
    QTest::mouseClick(w, Qt::LeftButton, {}, onButton(CaptionButtonKind::maximize));
    clock.advance(120);
    QTest::mouseClick(w, Qt::LeftButton, {}, onButton(CaptionButtonKind::maximize));
    testing_support::drainEvents();
    EXPECT_EQ(actions(), (QStringList{"toggleMaximize", "toggleMaximize"}));
    clock.advance(1000);
}

// A touch pan moves the window as soon as it is a pan, without waiting for the mouse's distance.
TEST_F(DragRegionTest, ATouchPanMovesTheWindowAtOnce)
{
    auto *touchscreen = const_cast<QPointingDevice *>(QTest::createTouchDevice());
    const QPoint at = onTitle();
    QTest::touchEvent(window.windowHandle(), touchscreen).press(0, at);
    QTest::touchEvent(window.windowHandle(), touchscreen).move(0, at + QPoint(10, 0));
    testing_support::drainEvents();
    EXPECT_TRUE(actions().isEmpty()) << "within the touch slop";
    QTest::touchEvent(window.windowHandle(), touchscreen).move(0, at + QPoint(30, 0));
    testing_support::drainEvents();
    EXPECT_EQ(actions(), QStringList{"beginWindowDrag"});
    QTest::touchEvent(window.windowHandle(), touchscreen).release(0, at + QPoint(30, 0));
    testing_support::drainEvents();
    EXPECT_EQ(actions(), QStringList{"beginWindowDrag"});
    clock.advance(1000);
}

namespace {

// A bare region, its reports recorded, over frames the test draws.
class RegionReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::FrameScheduler::instance().setHeld(true);
        window.resize(500, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { ui::FrameScheduler::instance().setHeld(false); }

    app::DesktopTitlebarDragRegion *make(bool reporting)
    {
        app::DesktopTitlebarDragRegion::Callbacks callbacks;
        callbacks.onDragStart = [] {};
        if (reporting)
            callbacks.onRegionChanged = [this](std::optional<QRectF> r) { reports.push_back(r); };
        auto *region = new app::DesktopTitlebarDragRegion(new QWidget, std::move(callbacks), &window);
        region->setGeometry(10, 0, 300, 28);
        region->show();
        return region;
    }
    void frame()
    {
        testing_support::drainEvents();
        ui::FrameScheduler::instance().runFrame();
    }

    QWidget window;
    std::vector<std::optional<QRectF>> reports;
};

} // namespace

// After each frame in which the rectangle changed, one report in the window's
// coordinates; none once it goes or hides; never without a callback.
TEST_F(RegionReportTest, OneReportPerChangeAndNoneWhenItGoes)
{
    using Reports = std::vector<std::optional<QRectF>>;
    app::DesktopTitlebarDragRegion *region = make(true);
    frame();
    frame();
    EXPECT_EQ(reports, Reports{QRectF(10, 0, 300, 28)});

    reports.clear();
    region->move(20, 5);
    region->move(30, 5);
    frame();
    region->resize(280, 28);
    frame();
    frame();
    EXPECT_EQ(reports, (Reports{QRectF(30, 5, 300, 28), QRectF(30, 5, 280, 28)}));

    reports.clear();
    region->hide();
    frame();
    region->show();
    frame();
    EXPECT_EQ(reports, (Reports{std::nullopt, QRectF(30, 5, 280, 28)}));

    reports.clear();
    delete region;
    frame();
    EXPECT_EQ(reports, Reports{std::nullopt});

    // Without a callback at creation it never reports, even when given one later.
    reports.clear();
    app::DesktopTitlebarDragRegion *silent = make(false);
    frame();
    app::DesktopTitlebarDragRegion::Callbacks later;
    later.onRegionChanged = [this](std::optional<QRectF> r) { reports.push_back(r); };
    silent->setCallbacks(later);
    silent->move(40, 0);
    frame();
    delete silent;
    EXPECT_TRUE(reports.empty());

    // Once its callback is taken away it stops for good.
    app::DesktopTitlebarDragRegion *stopped = make(true);
    frame();
    reports.clear();
    stopped->setCallbacks({});
    frame();
    stopped->setCallbacks(later);
    stopped->move(50, 0);
    frame();
    frame();
    EXPECT_TRUE(reports.empty());
    delete stopped;
}

// The Windows binding tells the host where the caption lies, as doubles, and
// that it is gone.
TEST_F(ChromeTest, TheFallbackCaptionReportsItselfToTheHost)
{
    ui::FrameScheduler::instance().setHeld(true);
    WindowsWindowChrome chrome;
    testing_support::await(chrome.initialize());
    QWidget window;
    window.resize(640, 200);
    new app::WindowsWindowChromeScope(&window, &chrome);
    auto *frame = new app::WindowsFallbackFrame(QStringLiteral("Mirvo Calendar"), {}, new QWidget, &window);
    frame->setGeometry(0, 0, 640, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    testing_support::drainEvents();
    ui::FrameScheduler::instance().runFrame();
    testing_support::drainEvents();
    delete frame;
    testing_support::drainEvents();
    const auto sent = host.callsTo("setWindowDragRegion");
    ASSERT_EQ(sent.size(), 2);
    const QVariantMap region = sent[0].arguments.toMap();
    EXPECT_EQ(region, (QVariantMap{{"left", 0.0}, {"top", 0.0}, {"width", 640.0}, {"height", 28.0}}));
    EXPECT_EQ(region.value("width").typeId(), QMetaType::Double);
    EXPECT_FALSE(sent[1].arguments.isValid());
    ui::FrameScheduler::instance().setHeld(false);
    chrome.dispose();
}
