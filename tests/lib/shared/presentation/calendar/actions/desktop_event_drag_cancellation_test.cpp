#include "shared/presentation/calendar/actions/desktop_event_drag_cancellation.h"

#include "shared/app/gesture_recognizers.h"
#include "shared/app/pointer_router.h"
#include "shared/presentation/calendar/cards/day_event_drag_feedback.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A panel that closes on Escape: it counts the Escape presses and releases that reach it.
class EscapePanel : public QWidget {
public:
    explicit EscapePanel(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    int presses = 0;
    int releases = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++presses;
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && !event->isAutoRepeat())
            ++releases;
    }
};

// An event card of one solid colour with its title and time at the top left.
class DraggedCard : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x3F, 0x6F, 0xD8));
        p.setPen(Qt::white);
        QFont title = font();
        title.setPixelSize(14);
        title.setBold(true);
        p.setFont(title);
        p.drawText(QRect(12, 8, 150, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Team meeting"));
        title.setBold(false);
        title.setPixelSize(12);
        p.setFont(title);
        p.drawText(QRect(12, 28, 150, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("10:00 – 11:00"));
    }
};

class DragCancellationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        window.resize(500, 400);
        area = new QWidget(&window);
        area->setGeometry(0, 0, 500, 300);
        panel = new EscapePanel(&window);
        panel->setGeometry(0, 300, 500, 100);
        auto *detector = new ui::GestureDetector(area);
        drag = detector->add(std::make_unique<ui::DragRecognizer>());
        drag->onStart = [this](const ui::DragDetails &) { log << QStringLiteral("start"); };
        drag->onEnd = [this](const ui::DragDetails &) { log << QStringLiteral("end"); };
        drag->onCancel = [this] { log << QStringLiteral("cancelled"); };
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        panel->setFocus();
    }
    void TearDown() override
    {
        cancellation.reset();
        // Nothing is left listening once the view has ended.
        EXPECT_FALSE(ui::PointerRouter::instance().hasGlobalRoutes());
        EXPECT_FALSE(ui::PointerRouter::instance().hasEarlyKeyHandlers());
        EXPECT_TRUE(ui::PointerRouter::instance().downPointers().empty());
        EXPECT_EQ(clock.pendingTimers(), 0);
        Clock::setInstance(nullptr);
    }

    // The owner knows its drag's pointer unless `knowsPointer` is off.
    void listen()
    {
        DesktopEventDragCancellation::Config config;
        config.isActive = [this] { return active || drag->activePointer().has_value(); };
        config.onCancel = [this] { ++cancels; };
        config.pointerId = [this]() -> std::optional<int> {
            return knowsPointer ? drag->activePointer() : std::nullopt;
        };
        config.viewId = [this] { return ui::viewIdOf(&window); };
        config.onPositionChanged = [this](QPointF at) { moves.push_back(at); };
        cancellation = std::make_unique<DesktopEventDragCancellation>(config);
    }

    void press(QPoint at) { QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at); }
    void moveTo(QPoint at) { QTest::mouseMove(window.windowHandle(), at); }
    void release(QPoint at) { QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at); }
    void escape(QEvent::Type type, bool autoRepeat = false)
    {
        QKeyEvent key(type, Qt::Key_Escape, Qt::NoModifier, QString(), autoRepeat);
        key.setTimestamp(++keyTime);
        // Qt asks about shortcuts before it delivers a press.
        QApplication::sendEvent(panel, &key);
    }

    FakeClock clock;
    QWidget window;
    QWidget *area = nullptr;
    EscapePanel *panel = nullptr;
    ui::DragRecognizer *drag = nullptr;
    std::unique_ptr<DesktopEventDragCancellation> cancellation;
    QStringList log;
    std::vector<QPointF> moves;
    int cancels = 0;
    bool active = false;
    bool knowsPointer = true;
    quint64 keyTime = 100;
};

} // namespace

TEST_F(DragCancellationTest, EscapeDuringADragCancelsItOnceAndNeverReachesThePanel)
{
    listen();
    press({100, 100});
    moveTo({130, 110});
    ASSERT_EQ(log, QStringList{QStringLiteral("start")});
    moveTo({160, 120});

    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(log, (QStringList{QStringLiteral("start"), QStringLiteral("cancelled")}));
    EXPECT_EQ(panel->presses, 0);
    EXPECT_EQ(panel->releases, 0);
    // The rest of the press is dropped.
    moveTo({200, 150});
    release({200, 150});
    EXPECT_EQ(log.size(), 2);
    EXPECT_EQ(moves, (std::vector<QPointF>{QPointF(130, 110), QPointF(160, 120)}));

    // After the drag, Escape is the panel's.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(panel->presses, 1);
    EXPECT_EQ(panel->releases, 1);
}

TEST_F(DragCancellationTest, TheRepeatsAndReleaseOfTheCancellingEscapeAreSwallowedAndALostReleaseSwallowsNothingMore)
{
    listen();
    press({100, 100});
    moveTo({140, 100});
    escape(QEvent::KeyPress);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(cancellation->swallowsEscape());
    // Held: the window system repeats it (some release it before each repeat).
    escape(QEvent::KeyRelease, true);
    escape(QEvent::KeyPress, true);
    escape(QEvent::KeyPress, true);
    EXPECT_EQ(panel->presses, 0);
    EXPECT_TRUE(cancellation->swallowsEscape());
    release({140, 100});

    // The focus left the window before the key was let go: its release never
    // came. The next Escape is a press of its own and reaches the panel.
    escape(QEvent::KeyPress);
    escape(QEvent::KeyRelease);
    EXPECT_EQ(panel->presses, 1);
    EXPECT_EQ(panel->releases, 1);
    EXPECT_FALSE(cancellation->swallowsEscape());

    // And a fresh Escape during another drag still cancels it.
    press({100, 100});
    moveTo({140, 100});
    escape(QEvent::KeyPress);
    EXPECT_EQ(cancels, 2);
    escape(QEvent::KeyRelease);
    EXPECT_EQ(panel->presses, 1);
    EXPECT_EQ(panel->releases, 1);
    EXPECT_FALSE(cancellation->swallowsEscape());
    release({140, 100});
}

TEST_F(DragCancellationTest, MovesOfOtherViewsAreIgnoredAndAnUnknownPointerIsTheFirstToMove)
{
    knowsPointer = false;
    listen();
    ui::PointerRouter &router = ui::PointerRouter::instance();
    QWidget other;
    const auto moveOf = [](int pointer, ui::ViewId view, QPointF at) {
        ui::PointerEvent e;
        e.phase = ui::PointerPhase::move;
        e.pointer = pointer;
        e.view = view;
        e.position = at;
        e.buttons = Qt::LeftButton;
        return e;
    };

    // Not active: nothing is tracked.
    router.dispatch(moveOf(9001, ui::viewIdOf(&window), {1, 1}));
    EXPECT_EQ(cancellation->trackedPointer(), std::nullopt);

    active = true;
    router.dispatch(moveOf(9002, ui::viewIdOf(&other), {5, 5}));
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(cancellation->trackedPointer(), std::nullopt);

    press({100, 100});
    moveTo({110, 100});
    ASSERT_TRUE(cancellation->trackedPointer());
    const int pointer = *cancellation->trackedPointer();
    // Another pointer's moves are not the drag's.
    router.dispatch(moveOf(9003, ui::viewIdOf(&window), {7, 7}));
    moveTo({120, 100});
    EXPECT_EQ(moves, (std::vector<QPointF>{QPointF(110, 100), QPointF(120, 100)}));
    EXPECT_EQ(cancellation->trackedPointer(), pointer);

    // Escape cancels the tracked pointer: its recogniser ends as cancelled.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("cancelled")));
    EXPECT_FALSE(router.isDown(pointer));
    EXPECT_EQ(cancellation->trackedPointer(), std::nullopt);
    release({120, 100});

    // Released, a tracked pointer is forgotten; with none known Escape passes on.
    press({100, 100});
    moveTo({105, 100});
    release({105, 100});
    EXPECT_EQ(cancellation->trackedPointer(), std::nullopt);
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(panel->presses, 1);

    cancellation->dispose();
    EXPECT_FALSE(cancellation->isListening());
}

TEST(DayEventDragFeedback, DrawsTheCardAtExactlyItsSizeAndOpacity)
{
    auto *card = new DraggedCard;
    DayEventDragFeedback feedback(QSizeF(200, 64), card, 0.82);
    EXPECT_EQ(feedback.size(), QSize(200, 64));
    EXPECT_EQ(card->geometry(), QRect(0, 0, 200, 64));
    EXPECT_TRUE(feedback.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_DOUBLE_EQ(feedback.opacity(), 0.82);

    QImage image(QSize(240, 100), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // As the overlay draws it over the page: the box itself paints no background.
    feedback.render(&painter, QPoint(20, 18), QRegion(), QWidget::DrawChildren);
    painter.end();
    if (const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR"); !dir.isEmpty())
        EXPECT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("day-event-drag-feedback.png"))));
    // 82 % of the card over the white page, exactly inside the box.
    const auto blended = [](int card) { return qRound(card * 0.82 + 255 * 0.18); };
    for (const QPoint at : {QPoint(20, 18), QPoint(219, 81), QPoint(200, 70)}) {
        const QColor c = image.pixelColor(at);
        EXPECT_NEAR(c.red(), blended(0x3F), 2);
        EXPECT_NEAR(c.green(), blended(0x6F), 2);
        EXPECT_NEAR(c.blue(), blended(0xD8), 2);
    }
    for (const QPoint at : {QPoint(19, 40), QPoint(220, 40), QPoint(100, 17), QPoint(100, 82)})
        EXPECT_EQ(image.pixelColor(at), QColor(Qt::white));
}

TEST(DayEventDragFeedback, ALiftedCopyIsScaledOverAShadowAndFollowsTheSnap)
{
    ui::ValueNotifier<QPointF> shift;
    auto *card = new DraggedCard;
    DayEventDragFeedback feedback(QSizeF(200, 64), card, 0.8, DayEventDragFeedback::Lift{5, &shift});
    const int margin = DayEventDragFeedback::liftMargin(QSizeF(200, 64));
    // Room for the 10 % growth and the shadow on every side; the card itself in the middle.
    EXPECT_GE(margin, 10 + 12);
    EXPECT_EQ(feedback.size(), QSize(200 + 2 * margin, 64 + 2 * margin));
    EXPECT_EQ(feedback.cardRect(), QRect(margin, margin, 200, 64));
    EXPECT_DOUBLE_EQ(feedback.opacity(), 0.8);

    const auto draw = [&] {
        QImage image(feedback.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        feedback.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
        return image;
    };
    const auto isCard = [](const QColor &c) { return c.blue() > c.red() + 60; };
    const auto isShadow = [](const QColor &c) { return c.red() < 250 && std::abs(c.red() - c.blue()) < 8; };
    QImage still = draw();
    if (const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR"); !dir.isEmpty())
        EXPECT_TRUE(still.save(QDir(dir).filePath(QStringLiteral("day-event-drag-feedback-lifted.png"))));
    // Scaled by 1.1 about its centre: 10 px beyond the card's left and right, 3 above and below.
    EXPECT_TRUE(isCard(still.pixelColor(margin - 8, margin + 32)));
    EXPECT_TRUE(isCard(still.pixelColor(margin + 207, margin + 32)));
    EXPECT_TRUE(isCard(still.pixelColor(margin + 100, margin - 2)));
    EXPECT_FALSE(isCard(still.pixelColor(margin - 14, margin + 32)));
    // The shadow falls below it, 4 down and soft: darker below the card than as far above it.
    EXPECT_TRUE(isShadow(still.pixelColor(margin + 100, margin + 72)));
    EXPECT_LT(still.pixelColor(margin + 100, margin + 72).red() + 3, still.pixelColor(margin + 100, margin - 8).red());

    // The timeline's snap moves the image, not the box.
    shift.setValue(QPointF(0, 6));
    const QImage moved = draw();
    EXPECT_EQ(feedback.size(), QSize(200 + 2 * margin, 64 + 2 * margin));
    EXPECT_FALSE(isCard(moved.pixelColor(margin + 100, margin - 2)));
    EXPECT_TRUE(isCard(moved.pixelColor(margin + 100, margin + 64 + 7)));
}
