/*
 * Drives the colour picker for a single date from a touch-style window, over a decoration store
 * kept in memory. pick() starts the picker as a detached task and `done` records its completion,
 * tap() presses a colour in the bar on screen, and dayColor() reads the result back from the
 * store. Together the tests tie the sheet's lifetime to the write: it closes after a successful
 * paint and stays open after a failed or ignored one.
 */
#include "shared/presentation/calendar/decorations/date_background_picker.h"

#include "date_colors_fixture.h"
#include "shared/presentation/calendar/decorations/month_date_paint_bar.h"
#include "shared/presentation/common/dialogs/hint_bubble.h"

using namespace date_colors_testing;

namespace {

constexpr CivilDate kPickedDay{2026, 3, 14};

class PickerTest : public DateColorsFixture {
public:
    // Opens the picker for the day from the home page; `done` is set when it completes.
    void pick(QWidget *from = nullptr)
    {
        done = false;
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // copies parameters into its frame while captures would die with the temporary lambda. The
        // QPointer turns null if the calling widget is deleted meanwhile.
        runDetached([](PickerTest *self, QPointer<QWidget> from) -> Task<> {
            auto picking = showDateBackgroundPicker(from, kPickedDay);
            co_await std::move(picking);
            self->done = true;
        }(this, from ? from : home.data()));
        settle();
    }
    // Null when no sheet is up; settle() has to run after a close so that the deferred deletion is
    // carried out.
    MonthDatePaintBar *shownBar() const { return window->findChild<MonthDatePaintBar *>(); }
    void tap(quint32 color)
    {
        MonthDatePaintBar *bar = shownBar();
        ASSERT_TRUE(bar);
        QAbstractButton *button = bar->colorButton(color);
        ASSERT_TRUE(button);
        button->click();
        settle();
    }
    // Keeps a date without an entry (nullopt) apart from one painted with kClear, whose stored
    // value is 0.
    std::optional<quint32> dayColor() const
    {
        const auto &dates = store->dates();
        return dates.contains(kPickedDay.toString()) ? std::optional<quint32>(dates.value(kPickedDay.toString()))
                                                     : std::nullopt;
    }

    bool done = false;
};

} // namespace

TEST_F(PickerTest, OpeningPaintsNothingAndMarksTheSecondColour)
{
    open(false);
    pick();
    MonthDatePaintBar *bar = shownBar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(done);
    // Blue is only marked as the selection here; the checks below show that the date itself has no
    // colour yet.
    EXPECT_EQ(bar->selectedColor(), kBlue);
    EXPECT_FALSE(bar->isMenuForm()) << "the bar form off the desktop";
    EXPECT_FALSE(bar->inputs().date) << "the date goes to the desktop menu only";
    EXPECT_TRUE(bar->findChild<HintBubble *>()) << "the bar form off the desktop keeps its hint";
    EXPECT_EQ(dayColor(), std::nullopt);
    EXPECT_EQ(store->dates().size(), 0);

    tap(kRed);
    EXPECT_EQ(dayColor(), kRed);
    EXPECT_TRUE(done) << "closed once painted";
    EXPECT_FALSE(shownBar());
}

TEST_F(PickerTest, TappingTheDatesColourRemovesItAndClearIsStoredAsZero)
{
    testing_support::await(store->paint(kPickedDay, kRed));
    open(false);
    pick();
    EXPECT_EQ(shownBar()->selectedColor(), kRed) << "the date's colour is marked";
    tap(kRed);
    EXPECT_EQ(dayColor(), std::nullopt);
    EXPECT_TRUE(done);

    testing_support::await(store->paint(kPickedDay, kGray));
    pick();
    tap(kClear);
    EXPECT_EQ(dayColor(), kClear) << "\"Clear\" is stored like any colour";
    EXPECT_TRUE(done);
    pick();
    tap(kClear);
    EXPECT_EQ(dayColor(), std::nullopt) << "and cleared by a second tap";
}

TEST_F(PickerTest, AFailedPaintKeepsTheSheetOpenWithTheMessage)
{
    testing_support::await(store->paint(kPickedDay, kGray));
    open(false);
    pick();
    // Only one write fails, so the retry further down can succeed from the same open sheet.
    storage->failNextWrites = 1;
    tap(kRed);
    EXPECT_EQ(dayColor(), kGray);
    EXPECT_FALSE(done);
    ASSERT_TRUE(shownBar());
    EXPECT_EQ(shownMessage(), english("common.save.failed.retained"));

    // One paint at a time: a second tap during a paint does nothing.
    storage->holdWrites = true;
    shownBar()->colorButton(kRed)->click();
    // The red write is still held when blue is clicked, with no settle() between, so blue arrives
    // during the paint and must be dropped.
    shownBar()->colorButton(kBlue)->click();
    storage->releaseWrites();
    settle();
    EXPECT_EQ(dayColor(), kRed);
    EXPECT_TRUE(done);
}

TEST_F(PickerTest, ACallerGoneWhileTheStoreLoadsOpensNothing)
{
    storage->holdReads = true;
    open(false);
    // A child of the home page, so it can be deleted on its own while the navigator and the page
    // live on.
    auto *caller = new QWidget(home);
    pick(caller);
    EXPECT_FALSE(shownBar());
    delete caller;
    storage->releaseReads();
    settle();
    // The picker's task must still finish when its caller is gone, or whoever awaits it would
    // hang.
    EXPECT_TRUE(done);
    EXPECT_FALSE(shownBar());
    EXPECT_EQ(nav->currentRoute()->name(), QStringLiteral("/"));
    EXPECT_EQ(shownMessage(), QString());
}

TEST_F(PickerTest, ASignInWhileTheSheetIsOpenIgnoresTaps)
{
    open(false);
    pick();
    account.signIn(QVariant(42));
    settle();
    tap(kRed);
    EXPECT_EQ(dayColor(), std::nullopt);
    EXPECT_FALSE(done) << "the sheet stays until the user closes it";
    // The bar's own button still closes the sheet, although colour taps no longer have an effect.
    shownBar()->findChild<QAbstractButton *>(QStringLiteral("month-date-paint-done"))->click();
    settle();
    EXPECT_TRUE(done);
}
