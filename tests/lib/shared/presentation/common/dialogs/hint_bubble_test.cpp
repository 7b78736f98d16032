// The one-time hint bubble over its store: when it shows, fades and closes for
// good; drawn light and dark (MIRVO_RENDER_DIR set: the images are written there).
#include "app/theme.h"
#include "shared/app/paint_effect.h"
#include "shared/presentation/common/dialogs/hint_bubble.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/services/storage/hint_bubble_store.h"
#include "support/held_preferences_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testing_support::drainEvents;
using testing_support::HeldReadPreferences;

namespace {

// The id ends up in the frame's object name, "hint-bubble-" plus the id, and in the storage key,
// so the tests find both through it.
const QString kBubbleHint = QStringLiteral("date.background.color.instruction.hint");
const QString kBubbleText = QStringLiteral("Choose a colour, then tap the dates to paint them.");

class HintBubbleTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the store, which is still there after TearDown,
    // goes before the preferences and the clock declared above it.
    FakeClock clock;
    // Shared by the stores that makeStore() builds, which is what lets a test play a restart: the
    // store is new, the stored values stay.
    std::shared_ptr<HeldReadPreferences> prefs = std::make_shared<HeldReadPreferences>();
    std::unique_ptr<HintBubbleStore> store;
    std::unique_ptr<QWidget> window;
    ui::Theme *theme = nullptr;
    QWidget *page = nullptr;

    void SetUp() override
    {
        // The fake clock goes in before the store and the widgets are made, so that fades run only
        // when a test advances it.
        Clock::setInstance(&clock);
        store = makeStore();
        window = std::make_unique<QWidget>();
        window->resize(420, 200);
        // The window owns the theme, so the pointer is good until TearDown resets the window.
        theme = new ui::Theme(window.get(), ui::ThemeData{app::appTheme(Brightness::light, {})});
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        // A page of its own grey, so the card and the arrow stand out from it.
        page = new QWidget(window.get());
        QPalette grey = page->palette();
        grey.setColor(QPalette::Window, QColor(128, 128, 128));
        page->setPalette(grey);
        page->setAutoFillBackground(true);
        outer->addWidget(page);
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch comes first, so a bubble added later is pushed to the bottom of the page;
        // the drawing test counts on that.
        column->addStretch(1);
        window->show();
    }
    void TearDown() override
    {
        // The window goes while the fake clock is still installed, and what it posted is drained
        // next. Only then is the clock taken out, since it dies with the fixture.
        window.reset();
        drainEvents();
        Clock::setInstance(nullptr);
    }

    // A store over the same preferences, as the next run of the app makes one.
    std::unique_ptr<HintBubbleStore> makeStore()
    {
        // The lambda holds its own share of the preferences instead of a pointer to the fixture.
        auto held = prefs;
        return std::make_unique<HintBubbleStore>([held] { return held; });
    }

    // Puts a bubble at the end of the page's column and drains events, so work posted by its
    // making has run on return. A null `over` means the fixture's store. The read may still be
    // held by the gate, in which case the bubble comes back undecided.
    HintBubble *add(const QString &id, HintBubbleStore *over = nullptr)
    {
        auto *bubble = new HintBubble(id, kBubbleText, HintBubble::defaultMaxWidth, page, over ? over : store.get());
        static_cast<QVBoxLayout *>(page->layout())->addWidget(bubble);
        drainEvents();
        return bubble;
    }

    // Opens the gate the reads wait at, then drains so the waiting bubbles take their answer.
    void answerReads()
    {
        prefs->gate.complete();
        drainEvents();
    }

    // Reads the scale from the effect on the frame. It needs a frame carrying that effect: once a
    // fade out has ended there is no frame to find, and the cast checks nothing.
    static double effectScale(HintBubble *bubble)
    {
        return static_cast<ui::PaintTransformEffect *>(
                   bubble->findChild<QWidget *>(QStringLiteral("hint-bubble-") + bubble->hintId())->graphicsEffect())
            ->scale();
    }
};

// The gate holds the read after add(), which gives the test a stretch of time in which the bubble
// knows nothing yet.
TEST_F(HintBubbleTest, TheFirstDisplayFadesInOnceTheStoreAnswers)
{
    HintBubble *bubble = add(kBubbleHint);
    // Not known yet: no room taken, the placeholder in its place.
    EXPECT_FALSE(bubble->isShowing());
    EXPECT_EQ(bubble->sizeHint(), QSize(0, 0));
    EXPECT_EQ(bubble->bubble(), nullptr);
    EXPECT_TRUE(bubble->findChild<QWidget *>(QStringLiteral("hidden"))->isVisible());

    answerReads();
    ASSERT_TRUE(bubble->isShowing());
    ASSERT_NE(bubble->bubble(), nullptr);
    EXPECT_EQ(bubble->bubble()->objectName(), QStringLiteral("hint-bubble-") + kBubbleHint);
    EXPECT_FALSE(bubble->findChild<QWidget *>(QStringLiteral("hidden"))->isVisible());
    EXPECT_GT(bubble->sizeHint().height(), 0);
    EXPECT_TRUE(bubble->isSwitching());
    // The fade has begun but the fake clock has not moved, so its value is exactly 0.
    EXPECT_DOUBLE_EQ(bubble->switchValue(), 0);

    // Two integer halves have to add up to the whole duration, so this relies on an even switchMs;
    // an odd one would leave the fade a millisecond short at the second check.
    clock.advance(HintBubble::switchMs / 2);
    EXPECT_NEAR(bubble->switchValue(), 0.5, 0.1);
    EXPECT_NEAR(effectScale(bubble), 0.98, 0.005);
    clock.advance(HintBubble::switchMs / 2);
    EXPECT_FALSE(bubble->isSwitching());
    EXPECT_DOUBLE_EQ(bubble->switchValue(), 1);
    EXPECT_DOUBLE_EQ(effectScale(bubble), 1);

    // Another bubble of the hint in the same run shows at once, without a fade.
    HintBubble *again = add(kBubbleHint);
    EXPECT_TRUE(again->isShowing());
    EXPECT_FALSE(again->isSwitching());
    // Still one read: the second bubble got its answer from what the store remembers, which is why
    // it could show without waiting.
    EXPECT_EQ(prefs->reads, 1);
}

TEST_F(HintBubbleTest, AClosedHintFadesOutAndStaysClosedAfterARestart)
{
    HintBubble *bubble = add(kBubbleHint);
    answerReads();
    clock.advance(HintBubble::switchMs);
    // Taken at full display, to compare with the height halfway through the fade out.
    const int height = bubble->sizeHint().height();

    bubble->closeButton()->click();
    drainEvents();
    // isShowing() gives the decision, not what is on screen: it turns false at the click while the
    // frame is still fading.
    EXPECT_FALSE(bubble->isShowing());
    // The close is stored, as the text "true", before the fade has moved at all, so leaving the
    // app in the middle of it loses nothing.
    EXPECT_EQ(prefs->inner.values().value(HintBubbleStore::storageKey(kBubbleHint)), QStringLiteral("true"));
    // It keeps its room while it fades, then gives it up.
    clock.advance(HintBubble::switchMs / 2);
    EXPECT_EQ(bubble->sizeHint().height(), height);
    EXPECT_NEAR(effectScale(bubble), 0.98, 0.005);
    clock.advance(HintBubble::switchMs / 2);
    EXPECT_EQ(bubble->sizeHint(), QSize(0, 0));
    EXPECT_EQ(bubble->bubble(), nullptr);

    // The new store remembers nothing, so the closed answer can come only from the preferences.
    store = makeStore();
    HintBubble *next = add(kBubbleHint);
    drainEvents();
    EXPECT_FALSE(next->isShowing());
    EXPECT_EQ(next->sizeHint(), QSize(0, 0));
    EXPECT_EQ(store->cached(kBubbleHint), true);
}

// Both bubbles wait on a single held read when the hint is dismissed. The late answer must not
// bring the hint back in either of them.
TEST_F(HintBubbleTest, ACloseDuringTheReadIsNotUndoneByIt)
{
    HintBubble *first = add(kBubbleHint);
    HintBubble *second = add(kBubbleHint);
    EXPECT_EQ(prefs->reads, 1);
    // The hint closed elsewhere (another bubble's close button) while both wait.
    runDetached(store->dismiss(kBubbleHint));
    answerReads();
    // A whole fade passes, so a bubble wrongly shown by the answer would have its full size by
    // now.
    clock.advance(HintBubble::switchMs);
    EXPECT_FALSE(first->isShowing());
    EXPECT_FALSE(second->isShowing());
    EXPECT_EQ(second->sizeHint(), QSize(0, 0));
}

// The store's preferences are null here, so nothing can be read or kept. The bubble shows without
// waiting, and the close lives only in that store object: a second bubble over it stays closed,
// one over a new store shows.
TEST_F(HintBubbleTest, WithoutTheStoreItShowsAndClosesForTheRun)
{
    HintBubbleStore unavailable([] { return std::shared_ptr<PreferencesStore>(); });
    HintBubble *bubble = add(kBubbleHint, &unavailable);
    EXPECT_TRUE(bubble->isShowing());
    bubble->closeButton()->click();
    drainEvents();
    clock.advance(HintBubble::switchMs);
    EXPECT_EQ(bubble->sizeHint(), QSize(0, 0));
    EXPECT_FALSE(add(kBubbleHint, &unavailable)->isShowing());
    // The next run knows nothing of it.
    HintBubbleStore nextRun([] { return std::shared_ptr<PreferencesStore>(); });
    EXPECT_TRUE(add(kBubbleHint, &nextRun)->isShowing());
}

TEST_F(HintBubbleTest, ABubbleMadeAgainWithAnotherIdDecidesAgain)
{
    // Opened before anything reads, so in this test no read is held up.
    prefs->gate.complete();
    const QString closedId = QStringLiteral("closed.hint");
    const QString newId = QStringLiteral("new.hint");
    // Dismissed ahead of time, so the store already knows this id and setHint() below can decide
    // at once, without a drain.
    testing_support::await(store->dismiss(closedId));
    HintBubble *bubble = add(kBubbleHint);
    drainEvents();
    clock.advance(HintBubble::switchMs);
    ASSERT_TRUE(bubble->isShowing());

    bubble->setHint(closedId, kBubbleText);
    EXPECT_FALSE(bubble->isShowing());
    // The frame and its close button already carry the new id although they are only fading out.
    EXPECT_TRUE(bubble->findChild<QWidget *>(QStringLiteral("hint-bubble-") + closedId));
    EXPECT_TRUE(bubble->findChild<QWidget *>(QStringLiteral("hint-bubble-close-") + closedId));
    clock.advance(HintBubble::switchMs);
    EXPECT_EQ(bubble->sizeHint(), QSize(0, 0));

    bubble->setHint(newId, QStringLiteral("Pick the days to export."));
    // Nothing is known of this id yet, so its answer has to be read first, unlike that of the
    // closed one.
    drainEvents();
    EXPECT_TRUE(bubble->isShowing());
    EXPECT_EQ(bubble->messageLabel()->text(), QStringLiteral("Pick the days to export."));
    // Closing now closes the new id only.
    bubble->closeButton()->click();
    drainEvents();
    EXPECT_EQ(store->cached(newId), true);
    // False means known and open, so closing the new id left the first one alone.
    EXPECT_EQ(store->cached(kBubbleHint), false);
}

// The card, its row and the arrow, light and dark.
TEST_F(HintBubbleTest, DrawsTheCardWithItsArrowUnderTheLeftEdge)
{
    // With the gate open from the start, add() returns a bubble that is already decided.
    prefs->gate.complete();
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const bool dark = brightness == Brightness::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const ui::ThemeData data{app::appTheme(brightness, {})};
        // The theme changes before the bubble is made, so the bubble is built in the brightness
        // under test.
        theme->setValue(data);
        HintBubble *bubble = add(kBubbleHint);
        // The fade has to be over before the grab, or the card would be blended with the grey page
        // and miss its colour.
        clock.advance(HintBubble::switchMs);
        drainEvents();
        QWidget *frame = bubble->bubble();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->x(), HintBubble::sideInset);
        EXPECT_EQ(frame->width(), HintBubble::defaultMaxWidth);
        EXPECT_EQ(bubble->height(), frame->height() + HintBubble::bottomInset);
        // The close button at the card's top right, inside its padding and edge.
        const QRect close(bubble->closeButton()->mapTo(frame, QPoint(0, 0)), bubble->closeButton()->size());
        EXPECT_EQ(close.size(), QSize(32, 32));
        // QRect::right() is the last column inside, left + width - 1. The frame's last column is
        // width - 1 and the button's is width - 10, which leaves 9 columns between them.
        EXPECT_EQ(close.right(), frame->width() - 1 - 9);
        EXPECT_EQ(close.top(), 13);

        // The pixel positions below are window coordinates, so they match the image at a device
        // pixel ratio of 1.
        const QImage image = window->grab().toImage();
        if (const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR"); !dir.isEmpty())
            image.save(QDir(dir).filePath(QStringLiteral("hint-bubble-%1.png").arg(dark ? "dark" : "light")));
        const QPoint origin = frame->mapTo(window.get(), QPoint(0, 0));
        // The column's stretch holds the bubble against the window's bottom edge, with its own
        // inset below the frame.
        EXPECT_EQ(origin.y() + frame->height() + HintBubble::bottomInset, window->height());
        // The frame's height includes the arrow, so the card itself ends arrowHeight above the
        // frame's bottom. This is the first row under the card.
        const int cardBottom = origin.y() + frame->height() - HintBubble::arrowHeight;
        const QColor card = HintBubble::cardColor(dark);
        // Each channel may differ by 4: 250 against 254 passes, 250 against 255 does not.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4
                   && std::abs(a.blue() - b.blue()) <= 4;
        };
        // Inside the card, and inside the arrow just under the card's edge (the edge does not cross it).
        EXPECT_TRUE(near(image.pixelColor(origin.x() + 200, origin.y() + frame->height() / 2), card));
        const int arrowMiddle = origin.x() + HintBubble::arrowLeft + HintBubble::arrowWidth / 2;
        EXPECT_TRUE(near(image.pixelColor(arrowMiddle, cardBottom), card));
        EXPECT_TRUE(near(image.pixelColor(arrowMiddle, cardBottom + 4), card));
        // Beside the arrow and below its tip lies the page.
        const QColor page = image.pixelColor(origin.x() + HintBubble::arrowLeft + HintBubble::arrowWidth + 6, cardBottom + 5);
        EXPECT_FALSE(near(page, card));
        EXPECT_FALSE(near(image.pixelColor(arrowMiddle, cardBottom + HintBubble::arrowHeight + 1), card));
        // Removed so that the next brightness has the column to itself.
        delete bubble;
    }
}

} // namespace
