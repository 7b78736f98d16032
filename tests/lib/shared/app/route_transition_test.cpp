#include "shared/app/animation.h"
#include "shared/app/backdrop.h"
#include "shared/app/navigator.h"
#include "shared/app/view.h"
#include "shared/utils/clock.h"
#include "support/test_support.h"

#include <QGraphicsEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace ui;
using testing_support::drainEvents;

namespace {

// The clock of these tests: animations tick only when a test advances it.
class TransitionClockTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&clock); }
    void TearDown() override
    {
        Animation::setReducedMotion(false);
        Clock::setInstance(nullptr);
    }
    FakeClock clock;
};

// A widget whose preferred height is fixed, as a sheet's content.
class TallContent : public QLabel {
public:
    TallContent(int height, QWidget *parent) : QLabel(QStringLiteral("sheet"), parent), height_(height) {}
    QSize sizeHint() const override { return QSize(300, height_); }

private:
    int height_;
};

// Counts its paints and paints a colour over its whole box.
class CountingPatch : public QWidget {
public:
    CountingPatch(QColor color, QWidget *parent) : QWidget(parent), color_(color) {}
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), color_);
    }

private:
    QColor color_;
};

// A page that draws nothing showing the focus, as the workspace: losing it repaints nothing.
class FocusBlindPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}
};

// Whether the navigator draws the layer through its fade (none once the route is in place).
bool isFaded(const QWidget *layer) { return layer && layer->graphicsEffect(); }

} // namespace

TEST_F(TransitionClockTest, AnAnimationRunsItsDurationOnTheClockAndTheWayBackTakesItsShare)
{
    Animation animation(160, Curve::easeOut);
    QList<double> values;
    int finished = 0;
    animation.setOnChanged([&] { values << animation.value(); });
    animation.setOnFinished([&] { ++finished; });
    animation.forward();
    EXPECT_TRUE(animation.isRunning());
    clock.advance(80);
    EXPECT_NEAR(animation.progress(), 0.5, 0.11);
    // Eased out: past halfway in value at half the time.
    EXPECT_GT(animation.value(), 0.8);
    clock.advance(80);
    EXPECT_EQ(animation.progress(), 1.0);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(animation.isRunning());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));

    // Back from a quarter of the way: a quarter of the duration.
    animation.setProgress(0.25);
    animation.reverse();
    clock.advance(32);
    EXPECT_GT(animation.progress(), 0.0);
    clock.advance(16);
    EXPECT_EQ(animation.progress(), 0.0);
    EXPECT_EQ(finished, 2);
}

// The last tick lands on the end itself, however the ticks before it rounded.
TEST_F(TransitionClockTest, ARunEndsExactlyWhenItsDurationIsUp)
{
    for (const qint64 duration : {150, 160, 200, 250, 300, 1000}) {
        SCOPED_TRACE(duration);
        Animation animation(duration, Curve::linear);
        animation.forward();
        clock.advance(duration / 2);
        clock.advance(duration - duration / 2);
        EXPECT_EQ(animation.progress(), 1.0);
        EXPECT_FALSE(animation.isRunning());
        animation.reverse();
        clock.advance(duration);
        EXPECT_EQ(animation.progress(), 0.0);
    }
}

TEST_F(TransitionClockTest, ReducedMotionJumpsToTheEndAndAListenerMayDeleteTheAnimation)
{
    Animation::setReducedMotion(true);
    Animation jumping(300);
    int changes = 0;
    int finished = 0;
    jumping.setOnChanged([&] { ++changes; });
    jumping.setOnFinished([&] { ++finished; });
    jumping.forward();
    EXPECT_EQ(jumping.value(), 1.0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
    Animation::setReducedMotion(false);

    auto *doomed = new Animation(50);
    doomed->setOnChanged([&doomed] {
        if (doomed->progress() > 0.5) {
            delete doomed;
            doomed = nullptr;
        }
    });
    doomed->forward();
    clock.advance(200);
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(TransitionClockTest, AFadedRouteComesInOnTheClockAndPlaysItsExitWhilePoppedButNotWhileRemoved)
{
    Navigator nav;
    nav.resize(400, 300);
    nav.pushRoute(pageRoute(QStringLiteral("/"), [](QWidget *p) { return new QLabel(QStringLiteral("home"), p); }));
    nav.show();

    auto *dialog = dialogRoute<int>(QStringLiteral("fading"), [](QWidget *p) { return new QPushButton("OK", p); });
    dialog->setTransition({RouteTransition::Style::fade, 100});
    auto answer = nav.push(dialog);
    ASSERT_NE(dialog->transitionValue(), nullptr);
    EXPECT_EQ(dialog->transitionValue()->value(), 0.0);
    QPointer<QWidget> layer = dialog->layer();
    EXPECT_TRUE(isFaded(layer));
    clock.advance(48);
    const double midway = dialog->transitionValue()->value();
    EXPECT_GT(midway, 0.0);
    EXPECT_LT(midway, 1.0);
    clock.advance(60);
    EXPECT_EQ(dialog->transitionValue()->value(), 1.0);
    EXPECT_FALSE(isFaded(layer)); // drawn directly once in place

    // Popped: answered and gone from the interface at once, still drawn while it fades.
    QPointer<RouteTransitionValue> value = dialog->transitionValue();
    EXPECT_TRUE(dialog->pop(4));
    EXPECT_EQ(testing_support::await(std::move(answer)), std::optional<int>(4));
    drainEvents();
    ASSERT_TRUE(layer);
    EXPECT_FALSE(isMounted(layer));
    EXPECT_TRUE(layer->isVisible());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    clock.advance(50);
    EXPECT_LT(value->value(), 1.0);
    clock.advance(60);
    drainEvents();
    EXPECT_TRUE(!layer || layer->isHidden()); // and deleted on a later turn

    // Removed: at once, with the answer given.
    auto *removed = dialogRoute<int>(QStringLiteral("removed"), [](QWidget *p) { return new QLabel("x", p); });
    removed->setTransition({RouteTransition::Style::fadeScale, 160, -1, 0.97});
    auto removedAnswer = nav.push(removed);
    clock.advance(200);
    QPointer<QWidget> removedLayer = removed->layer();
    nav.removeRoute(removed, 9);
    EXPECT_FALSE(removedLayer->isVisible());
    EXPECT_EQ(testing_support::await(std::move(removedAnswer)), std::optional<int>(9));

    // With reduced motion a pop takes the layer away at once too.
    Animation::setReducedMotion(true);
    auto *quick = dialogRoute(QStringLiteral("quick"), [](QWidget *p) { return new QLabel("x", p); });
    quick->setTransition({RouteTransition::Style::fade, 100});
    nav.pushRoute(quick);
    EXPECT_EQ(quick->transitionValue()->value(), 1.0);
    QPointer<QWidget> quickLayer = quick->layer();
    nav.pop();
    EXPECT_FALSE(quickLayer->isVisible());
}

TEST_F(TransitionClockTest, AnOverlayRouteLetsThePointerThroughWhereItsContentDoesNotTakeIt)
{
    Navigator nav;
    nav.resize(400, 300);
    QPushButton *below = nullptr;
    nav.pushRoute(pageRoute(QStringLiteral("/"), [&below](QWidget *p) {
        auto *page = new QWidget(p);
        below = new QPushButton(QStringLiteral("below"), page);
        below->setGeometry(10, 10, 100, 30);
        return page;
    }));
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    int clicks = 0;
    QObject::connect(below, &QPushButton::clicked, [&clicks] { ++clicks; });

    QPushButton *panelButton = nullptr;
    auto *overlay = overlayRoute(QStringLiteral("panel"), [&panelButton](QWidget *p) {
        auto *content = new QWidget(p);
        panelButton = new QPushButton(QStringLiteral("panel"), content);
        panelButton->setGeometry(200, 100, 120, 40);
        return content;
    });
    nav.pushRoute(overlay);
    EXPECT_EQ(overlay->content()->geometry(), nav.rect());
    EXPECT_TRUE(below->isVisible()); // not covered

    // Unmasked the overlay takes every press; masked to its panel the page below works again.
    QTest::mouseClick(nav.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 0);
    setPointerRegion(overlay->content(), QRegion(panelButton->geometry()));
    QTest::mouseClick(nav.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(nav.childAt(QPoint(220, 110)), panelButton);
    // Nowhere: everything below takes the pointer, the content's children included.
    setPointerRegion(overlay->content(), QRegion());
    EXPECT_EQ(nav.childAt(QPoint(220, 110)), nav.routes().first()->content());
    setPointerRegion(overlay->content(), std::nullopt);
    EXPECT_EQ(nav.childAt(QPoint(20, 20)), overlay->content());

    // The navigator leaves the overlay's keys to it: Escape does not pop it.
    QTest::keyClick(overlay->content(), Qt::Key_Escape);
    EXPECT_TRUE(overlay->isCurrent());
}

TEST_F(TransitionClockTest, AFadingMaskedOverlayAndItsBackdropDrawNothingElseOfTheWindowAgain)
{
    Navigator nav;
    nav.resize(400, 300);
    CountingPatch *near = nullptr;
    CountingPatch *far = nullptr;
    nav.pushRoute(pageRoute(QStringLiteral("/"), [&](QWidget *p) {
        auto *page = new FocusBlindPage(p);
        near = new CountingPatch(Qt::white, page);
        near->setGeometry(180, 60, 120, 120);
        far = new CountingPatch(Qt::blue, page);
        far->setGeometry(0, 200, 100, 100);
        return page;
    }));
    nav.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
    drainEvents();

    // A panel in the middle, and a shadow the backdrop draws a little around it.
    const QRect panelBox(200, 80, 80, 80);
    const QRect shadowBox = panelBox.adjusted(-10, -10, 10, 10);
    auto *panel = overlayRoute(QStringLiteral("panel"), [&](QWidget *p) {
        auto *content = new QWidget(p);
        auto *box = new CountingPatch(Qt::red, content);
        box->setGeometry(panelBox);
        setPointerRegion(content, QRegion(panelBox));
        auto *backdrop =
            new Backdrop(content, [shadowBox](QPainter &painter) { painter.fillRect(shadowBox, QColor(0, 0, 0, 60)); });
        backdrop->setPaintedArea(QRegion(shadowBox));
        return content;
    });
    panel->setTransition({RouteTransition::Style::fade, 100});
    panel->setPaintedArea([panelBox] { return std::optional<QRect>(panelBox); });
    const int farBefore = far->paints;
    const int nearBefore = near->paints;
    nav.pushRoute(panel);
    for (int frame = 0; frame < 4; ++frame) {
        clock.advance(20);
        drainEvents();
    }
    ASSERT_TRUE(isFaded(panel->layer()));
    // What lies under the shadow is drawn again as the panel fades in; nothing else is.
    EXPECT_GT(near->paints, nearBefore);
    EXPECT_EQ(far->paints, farBefore);

    // Midway the panel shows over the page at its opacity, within its box only.
    const QImage midway = nav.grab().toImage();
    const QColor inPanel = midway.pixelColor(240, 120);
    EXPECT_GT(inPanel.red(), inPanel.green());
    EXPECT_GT(inPanel.green(), 0);
    EXPECT_EQ(midway.pixelColor(20, 250), QColor(Qt::blue));
    EXPECT_EQ(midway.pixelColor(185, 65), QColor(Qt::white));
}

// A fade's first frame, at opacity 0: the content is painted, and the window
// shows exactly what it showed before the route came, the panel's box included.
TEST_F(TransitionClockTest, AFadesFirstFramePaintsTheContentAndLeavesTheWindowAsItWas)
{
    for (const bool bare : {true, false}) {
        SCOPED_TRACE(bare ? "drawn only where it draws" : "drawn as a whole");
        Navigator nav;
        nav.resize(400, 300);
        nav.pushRoute(pageRoute(QStringLiteral("/"), [&](QWidget *p) {
            auto *page = new FocusBlindPage(p);
            (new CountingPatch(QColor(30, 140, 200), page))->setGeometry(150, 50, 200, 200);
            return page;
        }));
        nav.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
        drainEvents();
        const QImage before = nav.grab().toImage();

        const QRect panelBox(180, 70, 100, 100);
        CountingPatch *box = nullptr;
        auto *panel = overlayRoute(QStringLiteral("panel"), [&](QWidget *p) {
            auto *content = new QWidget(p);
            box = new CountingPatch(QColor(200, 40, 40, 230), content);
            box->setGeometry(panelBox);
            return content;
        });
        panel->setTransition({RouteTransition::Style::fade, 100});
        if (bare)
            panel->setPaintedArea([panelBox] { return std::optional<QRect>(panelBox); });
        nav.pushRoute(panel);
        drainEvents();
        ASSERT_TRUE(isFaded(panel->layer()));
        ASSERT_GT(box->paints, 0) << "the content is painted in the first frame";
        const int painted = box->paints;
        EXPECT_EQ(nav.grab().toImage(), before);
        EXPECT_GT(box->paints, painted);

        // One step on, it shows.
        clock.advance(20);
        drainEvents();
        EXPECT_NE(nav.grab().toImage().pixelColor(230, 120), before.pixelColor(230, 120));
    }
}

TEST_F(TransitionClockTest, ABackdropPaintsBelowItsMaskedOwnerAndFollowsIt)
{
    QWidget parent;
    parent.resize(300, 200);
    auto *under = new QWidget(&parent);
    under->setGeometry(parent.rect());
    auto *owner = new QWidget(&parent);
    owner->setGeometry(40, 30, 200, 120);
    int paints = 0;
    auto *backdrop = new Backdrop(owner, [&paints](QPainter &painter) {
        ++paints;
        painter.fillRect(QRect(0, 0, 200, 120), Qt::black);
    });
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    setPointerRegion(owner, QRegion(60, 40, 50, 30));
    EXPECT_EQ(backdrop->geometry(), owner->geometry());
    EXPECT_EQ(backdrop->parentWidget(), &parent);
    // Below its owner, never hit: outside the mask the pointer goes to what lies beneath.
    EXPECT_EQ(parent.childAt(QPoint(50, 35)), under);
    EXPECT_EQ(parent.childAt(QPoint(110, 80)), owner);
    const QImage image = parent.grab().toImage();
    EXPECT_EQ(image.pixelColor(50, 35), QColor(Qt::black));
    EXPECT_GT(paints, 0);

    owner->move(10, 10);
    owner->raise();
    EXPECT_EQ(backdrop->geometry(), owner->geometry());
    owner->hide();
    EXPECT_FALSE(backdrop->isVisible());
    owner->show();
    EXPECT_TRUE(backdrop->isVisible());
    QPointer<Backdrop> held(backdrop);
    delete owner;
    drainEvents();
    EXPECT_FALSE(held);
}

namespace {

// What lies beneath a panel: a view drawn in a tone, with text and curves
// whose edges blend, counting its paints.
class CoveredScene : public View {
public:
    explicit CoveredScene(QWidget *parent) : View(parent) {}
    QColor tone = QColor(40, 120, 200);
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(250, 248, 240));
        p.setBrush(tone);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.drawEllipse(QRectF(12.5, 10.25, 140, 90));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        p.drawText(QRect(20, 120, 280, 30), Qt::AlignLeft, QStringLiteral("Wednesday 15 January"));
    }
};

// A panel over the scene: a dimmed barrier on its backdrop, its card opaque.
struct CoveredWindow {
    QWidget window;
    CoveredScene *scene;
    QWidget *owner;
    QLabel *card;
    Backdrop *backdrop;

    CoveredWindow()
    {
        window.resize(320, 200);
        scene = new CoveredScene(&window);
        scene->setGeometry(window.rect());
        owner = new QWidget(&window);
        owner->setGeometry(window.rect());
        card = new QLabel(QStringLiteral("Settings"), owner);
        card->setAutoFillBackground(true);
        card->setGeometry(150, 40, 140, 100);
        backdrop = new Backdrop(owner, [this](QPainter &painter) {
            painter.fillRect(QRect(QPoint(0, 0), owner->size()), QColor(0, 0, 0, 46));
        });
        window.show();
    }
    QImage drawn() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            drainEvents();
    }
};

} // namespace

TEST(BackdropCovering, WhatLiesBeneathIsDrawnFromAPictureThatMatchesItPixelForPixel)
{
    CoveredWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    w.settle();
    const QImage live = w.drawn();
    w.backdrop->setCovering(true);
    w.settle();
    EXPECT_EQ(w.drawn(), live);
    EXPECT_EQ(w.backdrop->pictureCount(), 1);

    // A view beneath that rebuilds is pictured again, as it now draws.
    w.scene->tone = QColor(200, 60, 40);
    w.scene->markNeedsRebuild();
    w.settle();
    const QImage retoned = w.drawn();
    EXPECT_GT(w.backdrop->pictureCount(), 1);
    EXPECT_NE(retoned, live);
    w.backdrop->setCovering(false);
    w.settle();
    EXPECT_EQ(w.drawn(), retoned);
}

TEST(BackdropCovering, TheOwnersRepaintsDrawNothingOfWhatLiesBeneath)
{
    for (const bool covering : {false, true}) {
        SCOPED_TRACE(covering ? "covering" : "see-through");
        CoveredWindow w;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
        w.backdrop->setCovering(covering);
        w.settle();
        const int before = w.scene->paints;
        w.card->setText(QStringLiteral("General"));
        w.owner->update();
        w.settle();
        EXPECT_EQ(w.scene->paints > before, !covering);
    }
}

TEST(BackdropCovering, ThePictureIsTakenAgainWhenWhatItShowsMovesOrResizes)
{
    CoveredWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    w.backdrop->setCovering(true);
    w.settle();
    ASSERT_EQ(w.backdrop->pictureCount(), 1);
    // A view above it (the panel's own) rebuilding leaves the picture as it is.
    auto *inside = new View(w.owner);
    inside->markNeedsRebuild();
    w.settle();
    EXPECT_EQ(w.backdrop->pictureCount(), 1);

    // Each change is pictured again (and again at the frames after it, until they are quiet).
    const auto picturedAgain = [&w](const std::function<void()> &change) {
        for (int i = 0; i < 20; ++i)
            w.settle();
        const int before = w.backdrop->pictureCount();
        change();
        w.settle();
        return w.backdrop->pictureCount() > before;
    };
    EXPECT_TRUE(picturedAgain([&w] { w.scene->move(10, 0); }));
    // A new palette reaches a widget without a rebuild: it is pictured again too.
    EXPECT_TRUE(picturedAgain([&w] {
        QPalette palette = w.scene->palette();
        palette.setColor(QPalette::Window, Qt::darkGray);
        w.scene->setPalette(palette);
    }));
    EXPECT_TRUE(picturedAgain([&w] {
        w.window.resize(360, 220);
        w.owner->setGeometry(w.window.rect());
        w.scene->resize(w.window.size());
    }));
    // Quiet, the owner's repaints take no picture.
    EXPECT_FALSE(picturedAgain([&w] { w.owner->update(); }));
    const QImage covered = w.drawn();
    w.backdrop->setCovering(false);
    w.settle();
    EXPECT_EQ(w.drawn(), covered);
}

// An owner shown over what the window has drawn: its backdrop takes the
// picture from the window's pixels (drawing what waits to be drawn first), or
// draws it as before where those pixels hold something else; either way the
// window looks as a backdrop that draws its picture shows it.
TEST(BackdropCovering, AnOwnerShowingTakesThePictureFromWhatTheWindowDrew)
{
    struct Case {
        const char *name;
        std::function<void(CoveredWindow &)> before;
        // Whether the window's pixels serve: nothing beneath is drawn while it shows.
        bool fromPixels;
    };
    const Case cases[] = {
        {"nothing waits to be drawn", [](CoveredWindow &) {}, true},
        {"a repaint waits beneath",
         [](CoveredWindow &w) {
             w.scene->tone = QColor(200, 60, 40);
             w.scene->update();
         },
         true},
        {"a widget shown above it there",
         [](CoveredWindow &w) {
             auto *above = new QLabel(QStringLiteral("Saved"), &w.window);
             above->setAutoFillBackground(true);
             above->setGeometry(20, 150, 120, 30);
             above->show();
             above->raise();
         },
         false},
        {"the window's painting held while a repaint waits",
         [](CoveredWindow &w) {
             w.window.setUpdatesEnabled(false);
             w.scene->tone = QColor(40, 120, 200);
             w.scene->update();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CoveredWindow taken, drawn;
        for (CoveredWindow *w : {&taken, &drawn}) {
            w->owner->hide();
            w->backdrop->setCovering(true);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w->window));
            w->settle();
        }
        // Changed once both are quiet: what waits stays waiting until the owner shows.
        c.before(taken);
        c.before(drawn);
        const int paints = taken.scene->paints;
        taken.backdrop->ownerShowing();
        EXPECT_EQ(taken.backdrop->pictureCount(), c.fromPixels ? 1 : 0);
        const int flushed = taken.scene->paints;
        taken.owner->show();
        drawn.owner->show();
        // A held paint comes back, as when a hold is released.
        for (CoveredWindow *w : {&taken, &drawn})
            w->window.setUpdatesEnabled(true);
        taken.settle();
        drawn.settle();
        EXPECT_EQ(taken.drawn(), drawn.drawn());
        EXPECT_EQ(taken.backdrop->pictureCount(), 1);
        EXPECT_EQ(taken.scene->paints == flushed, c.fromPixels);
        // What waited is drawn once, by the window, before the picture is taken.
        EXPECT_LE(flushed - paints, 1);
    }
}

TEST_F(TransitionClockTest, ABottomSheetRisesToItsHeightAndTheBarrierOrEscapeClosesIt)
{
    Navigator nav;
    nav.resize(800, 640);
    nav.pushRoute(pageRoute(QStringLiteral("/"), [](QWidget *p) { return new QLabel(QStringLiteral("home"), p); }));
    nav.show();

    const struct {
        const char *name;
        int contentHeight;
        SheetOptions options;
        int expectedHeight;
    } sheets[] = {
        {"short", 200, {}, 200},
        {"capped at 9/16", 600, {}, 360},
        {"scroll controlled", 600, {true, false, false}, 600},
        {"with its handle", 200, {false, true, false}, 248},
    };
    for (const auto &row : sheets) {
        SCOPED_TRACE(row.name);
        const int height = row.contentHeight;
        auto *sheet = bottomSheetRoute<int>(QStringLiteral("sheet"),
                                            [height](QWidget *p) { return new TallContent(height, p); }, row.options);
        auto answer = nav.push(sheet);
        QWidget *frame = sheet->content()->parentWidget();
        EXPECT_EQ(frame->objectName(), QStringLiteral("modal-bottom-sheet"));
        EXPECT_EQ(frame->y(), nav.height()); // below the bottom edge
        clock.advance(300);
        EXPECT_EQ(frame->geometry(), QRect(80, nav.height() - row.expectedHeight, 640, row.expectedHeight));
        EXPECT_EQ(sheet->layer()->accessibleName(), dismissLabel());
        if (row.options.showDragHandle) {
            QTest::keyClick(sheet->content(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(sheet->layer(), Qt::LeftButton, {}, QPoint(10, 10));
        }
        EXPECT_EQ(testing_support::await(std::move(answer)), std::nullopt);
        clock.advance(300);
        drainEvents();
        EXPECT_EQ(nav.routes().size(), 1);
    }
}

TEST_F(TransitionClockTest, ADialogThatFillsTheNavigatorAnswersItsOwnTapsOverATransparentBarrier)
{
    Navigator nav;
    nav.resize(400, 300);
    nav.pushRoute(pageRoute(QStringLiteral("/"), [](QWidget *p) { return new QLabel(QStringLiteral("home"), p); }));
    nav.show();
    QPointer<Route> menu = dialogRoute(QStringLiteral("menu"), [](QWidget *p) { return new QWidget(p); });
    menu->setFillsNavigator(true);
    menu->setBarrierColor(Qt::transparent);
    nav.pushRoute(menu);
    EXPECT_EQ(menu->content()->geometry(), nav.rect());
    // The content covers the barrier: a tap is the content's to answer.
    QTest::mouseClick(menu->content(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(menu->isCurrent());
    const QImage image = nav.grab().toImage();
    EXPECT_NE(image.pixelColor(5, 5), QColor(0, 0, 0, 0x8A));
    QTest::keyClick(menu->content(), Qt::Key_Escape);
    EXPECT_TRUE(!menu || !menu->isActive());
}

// A page's horizontal slide: in from the trailing edge while the covered page
// moves a quarter width aside and stays drawn, back the same way on a pop,
// mirrored right to left.
TEST_F(TransitionClockTest, AHorizontalPageSlidesInOverTheCoveredPageAndBackOut)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        const int sign = direction == Qt::LeftToRight ? 1 : -1;
        Navigator nav;
        nav.setLayoutDirection(direction);
        nav.resize(400, 300);
        nav.show();
        nav.pushRoute(pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QLabel(QStringLiteral("home"), parent); }));
        QWidget *home = nav.currentRoute()->layer();
        Route *page = pageRoute(QStringLiteral("/next"), [](QWidget *parent) { return new QLabel(QStringLiteral("next"), parent); });
        page->setTransition({RouteTransition::Style::horizontal, 300});
        nav.pushRoute(page);
        QWidget *layer = page->layer();
        EXPECT_EQ(layer->x(), sign * 400) << "starts one full width towards the trailing edge";
        EXPECT_EQ(home->x(), 0);
        clock.advance(96);
        EXPECT_GT(sign * layer->x(), 0);
        EXPECT_LT(sign * layer->x(), 200) << "eased out: more than half the way in at a third of the time";
        EXPECT_LT(sign * home->x(), 0);
        EXPECT_GE(sign * home->x(), -100);
        EXPECT_TRUE(home->isVisible()) << "the covered page stays drawn while the new one slides";
        EXPECT_FALSE(layer->graphicsEffect()) << "a slide moves the page, it does not fade it";
        clock.advance(300);
        EXPECT_EQ(layer->x(), 0);
        EXPECT_EQ(home->x(), 0) << "hidden, it waits in its own place";
        EXPECT_FALSE(home->isVisible()) << "covered once the page is in place";

        nav.pop();
        EXPECT_TRUE(home->isVisible());
        clock.advance(16);
        EXPECT_LT(sign * home->x(), 0) << "it comes back from a quarter width aside";
        clock.advance(80);
        EXPECT_GT(sign * layer->x(), 0);
        EXPECT_GT(sign * home->x(), -100);
        clock.advance(300);
        EXPECT_EQ(home->x(), 0) << "the uncovered page is back in its place";
        drainEvents();
    }
}

TEST_F(TransitionClockTest, UnderReducedMotionPagesAppearWithoutSliding)
{
    Animation::setReducedMotion(true);
    Navigator nav;
    nav.resize(400, 300);
    nav.show();
    nav.pushRoute(pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QLabel(parent); }));
    QWidget *home = nav.currentRoute()->layer();
    Route *page = pageRoute(QStringLiteral("/next"), [](QWidget *parent) { return new QLabel(parent); });
    page->setTransition({RouteTransition::Style::horizontal, 300});
    nav.pushRoute(page);
    EXPECT_EQ(page->layer()->x(), 0);
    EXPECT_EQ(home->x(), 0);
    EXPECT_FALSE(home->isVisible());
}
