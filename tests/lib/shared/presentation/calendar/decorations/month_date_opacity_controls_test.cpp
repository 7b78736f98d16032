/*
 * Drives the opacity row, a slider between a minus and a plus button, with real mouse events and
 * checks what reaches the store and what is persisted. A test calls show, which loads the store,
 * builds the row over it and starts listening; drags then go through dragThrough and
 * releaseSlider. Opacity changes announced by the store collect in seen while storage->writes
 * counts saves, so previews and saves are checked apart.
 */
#include "shared/presentation/calendar/decorations/month_date_opacity_controls.h"

#include "date_colors_fixture.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/slider.h"

using namespace date_colors_testing;

namespace {

class OpacityControlsTest : public DateColorsFixture {
public:
    // Without a document the storage is empty and the opacity is the default. The listener is
    // added last, so seen holds nothing from loading the store or building the row.
    void show(std::optional<QString> document = std::nullopt)
    {
        storage->text = std::move(document);
        testing_support::await(store->initialize());
        open(true);
        row = new MonthDateOpacityControls(store.get(), home);
        row->setGeometry(0, 0, 400, 80);
        row->show();
        previews = store->listen([this] { seen.append(store->opacity()); });
        settle();
    }
    // Where on the slider a whole percent lies.
    QPoint at(int percent) const
    {
        Slider *slider = row->slider();
        // The thumb's centre travels between thumbRadius and width minus thumbRadius, not over the
        // full width. With a range of 0.1 to 0.8, 45 percent gives t = 0.35 / 0.7 = 0.5, the
        // middle of the track.
        const double t = (percent / 100.0 - slider->minimum()) / (slider->maximum() - slider->minimum());
        const double left = Slider::thumbRadius;
        const double right = slider->width() - Slider::thumbRadius;
        return QPoint(int(std::lround(left + (right - left) * t)), slider->height() / 2);
    }
    // A drag of the thumb from where it stands through the given whole percents.
    void dragThrough(std::initializer_list<int> percents, bool release = true)
    {
        Slider *slider = row->slider();
        // Pressing exactly where the thumb stands keeps the press itself from changing the value,
        // so only the moves can cause previews.
        QTest::mousePress(slider, Qt::LeftButton, {}, at(int(std::lround(row->opacity() * 100))));
        for (int p : percents)
            QTest::mouseMove(slider, at(p));
        // Kept so that a later releaseSlider lets go where the last move ended; a release
        // elsewhere could change the value once more.
        last_ = percents.size() ? *(percents.end() - 1) : int(std::lround(row->opacity() * 100));
        if (release)
            releaseSlider();
        settle();
    }
    void releaseSlider()
    {
        QTest::mouseRelease(row->slider(), Qt::LeftButton, {}, at(last_));
        settle();
    }
    // Matches the opacity of a store that has none configured, 0.35.
    int last_ = 35;

    // Becomes null when a test deletes the row or the row goes with its window, so a new one can
    // be assigned afterwards.
    QPointer<MonthDateOpacityControls> row;
    Subscription previews;
    QList<double> seen;
};

constexpr const char *kConfigured = R"({"version":1,"opacity":%1,"opacityConfigured":true})";

QString configuredAt(double opacity) { return QString::fromLatin1(kConfigured).arg(opacity); }

} // namespace

TEST(MonthDateOpacity, ClampOpacityKeepsToTheStoresBounds)
{
    // Finite values go to the nearer bound, but NaN and infinity have no meaningful neighbour in
    // the range and yield the default 0.35, not 0.8.
    const struct {
        double in;
        double out;
    } cases[] = {{0.05, 0.1}, {0.1, 0.1}, {0.35, 0.35}, {0.8, 0.8}, {1.5, 0.8}, {-1, 0.1},
                 {std::nan(""), 0.35}, {std::numeric_limits<double>::infinity(), 0.35}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(MonthDateOpacityControls::clampOpacity(c.in), c.out) << c.in;
}

TEST_F(OpacityControlsTest, ADragPreviewsEveryPercentAndStoresOnceOnRelease)
{
    show();
    EXPECT_DOUBLE_EQ(row->slider()->minimum(), 0.1);
    EXPECT_DOUBLE_EQ(row->slider()->maximum(), 0.8);
    EXPECT_DOUBLE_EQ(row->slider()->doubleValue(), 0.35);

    // Fifteen moves from 36 to 50, one percent each; the press at 35 adds no preview, hence
    // exactly 15 entries.
    dragThrough({36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50}, false);
    ASSERT_EQ(seen.size(), 15) << "one preview per percent";
    EXPECT_DOUBLE_EQ(seen.first(), 0.36);
    EXPECT_DOUBLE_EQ(seen.last(), 0.5);
    EXPECT_EQ(storage->writes, 0) << "nothing is stored while dragging";

    releaseSlider();
    EXPECT_EQ(storage->writes, 1);
    EXPECT_EQ(storedOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(store->opacity(), 0.5);
    EXPECT_DOUBLE_EQ(row->opacity(), 0.5);
}

TEST_F(OpacityControlsTest, AReleaseWhereTheDragStartedStoresNothing)
{
    show();
    dragThrough({35});
    EXPECT_EQ(storage->writes, 0);
    EXPECT_TRUE(seen.isEmpty());

    // Out and back again: the preview differed, so the value is stored.
    dragThrough({40, 35});
    EXPECT_EQ(storage->writes, 1);
    EXPECT_EQ(storedOpacity(), 0.35);
}

TEST_F(OpacityControlsTest, APreviewIsStoredOnceWhenTheAppLeavesTheForegroundOrTheRowGoes)
{
    show();
    dragThrough({42}, false);
    // Going to the background saves the preview although the mouse button is still down. The later
    // pause, release and deletion are further occasions to save and must find nothing left to
    // store.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::hidden);
    settle();
    EXPECT_EQ(storage->writes, 1);
    EXPECT_EQ(storedOpacity(), 0.42);
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::paused);
    releaseSlider();
    delete row.data();
    settle();
    EXPECT_EQ(storage->writes, 1) << "saved once, whichever comes first";

    // A preview still pending when the row goes is stored then, without a message.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    row = new MonthDateOpacityControls(store.get(), home);
    row->setGeometry(0, 0, 400, 80);
    row->show();
    settle();
    dragThrough({60}, false);
    delete row.data();
    settle();
    EXPECT_EQ(storage->writes, 2);
    EXPECT_EQ(storedOpacity(), 0.6);
    EXPECT_EQ(shownMessage(), QString());
}

TEST_F(OpacityControlsTest, OnlyTheLatestOfOverlappingSavesReportsItsFailure)
{
    show(configuredAt(0.4));
    // Holding the writes lets both clicks start a save before either ends: 0.40 goes to 0.41, then
    // 0.42. On release the first write fails and the second succeeds.
    storage->holdWrites = true;
    storage->failNextWrites = 1;
    row->plusButton()->click();
    row->plusButton()->click();
    EXPECT_DOUBLE_EQ(row->opacity(), 0.42);
    EXPECT_EQ(row->pendingSaves(), 2);
    storage->releaseWrites();
    settle();
    EXPECT_EQ(shownMessage(), QString()) << "the first failed, but a newer save had started";
    EXPECT_DOUBLE_EQ(row->opacity(), 0.42);
    EXPECT_EQ(storedOpacity(), 0.42);
    EXPECT_EQ(haptics.clicks(), 2);

    // A failure of the latest save restores the stored opacity and says so.
    storage->failNextWrites = 1;
    // This click goes to 0.41; its write fails with no newer save behind it, so the row returns to
    // the stored 0.42.
    row->minusButton()->click();
    settle();
    EXPECT_EQ(shownMessage(), english("common.save.failed.retained"));
    EXPECT_DOUBLE_EQ(row->opacity(), 0.42);
    EXPECT_DOUBLE_EQ(row->slider()->doubleValue(), 0.42);
}

TEST_F(OpacityControlsTest, TheButtonsStopAtTheBounds)
{
    // Each start is one percent inside a bound, so a single click reaches the bound and must
    // disable its own button only.
    const struct {
        double start;
        bool plus;
        double end;
    } cases[] = {{0.11, false, 0.1}, {0.79, true, 0.8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        show(configuredAt(c.start));
        IconButton *button = c.plus ? row->plusButton() : row->minusButton();
        IconButton *other = c.plus ? row->minusButton() : row->plusButton();
        EXPECT_TRUE(button->isEnabled());
        button->click();
        settle();
        EXPECT_DOUBLE_EQ(row->opacity(), c.end);
        EXPECT_EQ(storedOpacity(), c.end);
        EXPECT_FALSE(button->isEnabled()) << "no step beyond the range";
        EXPECT_TRUE(other->isEnabled());
        // The row and the window go before the store is replaced, because the row was given a
        // plain pointer to that store.
        delete row.data();
        window.reset();
        store = std::make_unique<MonthCalendarDecorationStore>(storage);
    }
}

TEST_F(OpacityControlsTest, AnAccountSwitchDuringADragDisablesTheRowAndDropsThePreview)
{
    show();
    dragThrough({50}, false);
    auto account = std::make_shared<MemoryStorage>(QStringLiteral(R"({"version":1,"opacity":0.2,"opacityConfigured":true})"));
    // Held reads keep the switch unfinished, so the disabled state in between can be observed.
    account->holdReads = true;
    auto switching = store->activate(account, QStringLiteral("user-1"));
    settle();
    EXPECT_FALSE(row->currentScope());
    EXPECT_FALSE(row->slider()->isEnabled());
    EXPECT_FALSE(row->plusButton()->isEnabled());
    EXPECT_FALSE(row->minusButton()->isEnabled());

    account->releaseReads();
    testing_support::await(std::move(switching));
    settle();
    EXPECT_TRUE(row->slider()->isEnabled());
    EXPECT_FALSE(row->slider()->isSliderDown()) << "the drag went with the old store's controls";
    releaseSlider();
    EXPECT_DOUBLE_EQ(row->opacity(), 0.2);
    // Deleting the row is the last occasion on which a leftover preview could be stored, so the
    // write counts are checked only after it.
    delete row.data();
    settle();
    EXPECT_EQ(account->writes, 0) << "the preview never reaches the new account";
    EXPECT_EQ(storage->writes, 0);
}
