/*
 * Exercises the settings page that reorders and renames the date colours, checking the page, the
 * store and the stored document against each other. The page shows an edit at once and queues its
 * write, so its order may differ from the store's until the last pending write ends, when it takes
 * over the store's palette. Holding and failing writes exposes the steps in between. The remaining
 * tests cover dragging, damaged stored palettes, an account switch and the opacity preview.
 */
#include "shared/presentation/calendar/decorations/month_date_color_settings.h"

#include "date_colors_fixture.h"
#include "shared/presentation/calendar/decorations/month_date_opacity_controls.h"
#include "shared/presentation/common/kit/slider.h"
#include "shared/presentation/common/kit/text_field.h"

#include <QScrollArea>

using namespace date_colors_testing;

namespace {

class ColorSettingsTest : public DateColorsFixture {
public:
    void show(std::optional<QString> document = std::nullopt)
    {
        // The document must be in place before initialize() reads it; nullopt stands for a user
        // with nothing stored.
        storage->text = std::move(document);
        testing_support::await(store->initialize());
        open(true, QSize(480, 720));
        nav->pushRoute(ui::pageRoute(QStringLiteral("/calendar/date-colors"), [this](QWidget *parent) {
            page = new MonthDateColorSettings(store.get(), parent);
            return page;
        }));
        settle();
    }
    // What the page shows, including edits not yet written. storeOrder() gives the store's view,
    // and the two may differ while saves are pending.
    QList<quint32> shownOrder() const
    {
        QList<quint32> out;
        for (const MonthDateColor &entry : page->colors())
            out.append(entry.color());
        return out;
    }
    QList<quint32> storeOrder() const
    {
        QList<quint32> out;
        for (const MonthDateColor &entry : store->displayPalette())
            out.append(entry.color());
        return out;
    }
    // The colours after moving the built-in order's `color` to before `before` (none: the end).
    static QList<quint32> moved(QList<quint32> order, quint32 color, std::optional<quint32> before)
    {
        // The colour is removed first, so the index of `before` is taken in the shortened list.
        // Blue moved before cyan goes from row 1 to row 3 and cyan stays at row 4. `before` must
        // be another colour in the list, or indexOf() gives -1.
        order.removeAll(color);
        order.insert(before ? order.indexOf(*before) : order.size(), color);
        return order;
    }
    static QList<quint32> builtInOrder()
    {
        QList<quint32> out;
        for (const MonthDateColor &entry : MonthDateColor::builtIns())
            out.append(entry.color());
        return out;
    }
    // Types into the colour's field, over its text unless `append`.
    void type(quint32 color, const QString &text, bool append = false)
    {
        TextField *field = page->nameField(color);
        ASSERT_TRUE(field);
        field->setFocus();
        if (append)
            field->end(false);
        else
            field->selectAll();
        // Typing an empty string would send no key at all, so the selected text is deleted with
        // Backspace.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
        settle();
    }
    bool bannerShown() const
    {
        QWidget *banner = page->findChild<QWidget *>(QStringLiteral("month-date-color-error"));
        // Asks about visibility relative to the page, so the answer does not depend on whether the
        // page's own ancestors are shown.
        return banner && banner->isVisibleTo(page);
    }

    QPointer<MonthDateColorSettings> page;
};

} // namespace

TEST_F(ColorSettingsTest, QuickReordersAreReplayedByNeighbourAndTheStoresPaletteIsAdoptedAfterTheLast)
{
    show();
    storage->holdWrites = true;
    // Lets the write held now finish; the next one is held again.
    const auto nextWrite = [this] {
        // Holding again before settle() runs means that the write which starts next is caught, so
        // the queue advances one write at a time.
        storage->releaseWrites();
        storage->holdWrites = true;
        settle();
    };
    // Another view moves gray to the front first; the page has not seen it yet.
    auto elsewhere = store->updateDisplayPalette([](QList<MonthDateColor> p) {
        // Gray is the last of the fourteen built-in colours, so this moves it from index 13 to 0.
        p.move(p.size() - 1, 0);
        return p;
    });
    // Blue goes after indigo (so before cyan), then red to the end.
    page->reorder(1, 3);
    // Red's row is looked up afresh from what the page shows now, and 13 is the last row.
    page->reorder(int(shownOrder().indexOf(kRed)), 13);
    // Built on the built-in order with gray still last, since the page has not taken in the other
    // view's change.
    QList<quint32> expectedPage = moved(moved(builtInOrder(), kBlue, kCyan), kRed, std::nullopt);
    EXPECT_EQ(shownOrder(), expectedPage);

    nextWrite();
    testing_support::await(std::move(elsewhere));
    // Only the page's own two saves count here; the other view's write has just finished.
    EXPECT_EQ(page->pendingSaves(), 2);
    EXPECT_EQ(shownOrder(), expectedPage) << "the store's notifications wait while writes are pending";
    nextWrite();
    EXPECT_EQ(page->pendingSaves(), 1);
    EXPECT_EQ(shownOrder(), expectedPage) << "not adopted before the last write";
    storage->releaseWrites();
    settle();
    EXPECT_EQ(page->pendingSaves(), 0);

    // By neighbour, against the store's order: gray stays in front.
    QList<quint32> grayFirst = builtInOrder();
    // With gray in front, row 1 holds clear and blue sits at row 2. Replaying the first move by
    // its row numbers, 1 to 3, would therefore move clear, which is why the neighbour decides.
    grayFirst.move(13, 0);
    const QList<quint32> expected = moved(moved(grayFirst, kBlue, kCyan), kRed, std::nullopt);
    EXPECT_EQ(storeOrder(), expected);
    EXPECT_EQ(storedOrder(), expected);
    EXPECT_EQ(shownOrder(), expected) << "adopted once the last write finished";
    // One write for the other view's move and one for each of the page's two.
    EXPECT_EQ(storage->writes, 3);
}

TEST_F(ColorSettingsTest, ARowMovesByDraggingItsHandle)
{
    show();
    QWidget *handle = page->dragHandle(kBlue);
    ASSERT_TRUE(handle);
    const int rowHeight = page->row(kBlue)->height();
    EXPECT_EQ(handle->size(), QSize(48, 48));
    const QPoint down = handle->mapTo(window.get(), handle->rect().center());
    // The events go to the native window in window coordinates, so Qt picks the widget under the
    // pointer just as it does for a user.
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, down);
    // Small steps give the handle a continuous drag instead of one jump, and the extra move after
    // the loop ends exactly two rows down.
    for (int dy = 4; dy <= 2 * rowHeight; dy += 8)
        QTest::mouseMove(window->windowHandle(), down + QPoint(0, dy));
    QTest::mouseMove(window->windowHandle(), down + QPoint(0, 2 * rowHeight));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, down + QPoint(0, 2 * rowHeight));
    settle();
    EXPECT_EQ(storeOrder(), moved(builtInOrder(), kBlue, kCyan));
    EXPECT_EQ(shownOrder(), storeOrder());
    EXPECT_EQ(page->row(kBlue)->y(), 3 * rowHeight) << "laid out at its new place";

    // A press on the name field drags nothing.
    const QPoint name = page->nameField(kRed)->mapTo(window.get(), QPoint(10, 10));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, name);
    QTest::mouseMove(window->windowHandle(), name + QPoint(0, 3 * rowHeight));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, name + QPoint(0, 3 * rowHeight));
    settle();
    // Still the single write from the first drag, so the gesture on the name field stored nothing.
    EXPECT_EQ(storage->writes, 1);
}

TEST_F(ColorSettingsTest, RenamingStoresEveryKeystrokeAndAnEmptyNameFallsBackToTheLabel)
{
    show();
    TextField *blue = page->nameField(kBlue);
    // A colour nobody has renamed has an empty field, with its translated label as the
    // placeholder.
    EXPECT_EQ(blue->text(), QString());
    EXPECT_EQ(blue->placeholderText(), english("color.blue"));
    EXPECT_EQ(page->nameField(kClear)->placeholderText(), english("common.none"));

    type(kBlue, QStringLiteral("W"));
    // Blue is at index 1 of the palette, right after clear.
    MonthDateColor stored = store->displayPalette()[1];
    EXPECT_EQ(stored.name(), "W");
    EXPECT_EQ(stored.explicitDisplayName(), "W");
    type(kBlue, QStringLiteral("ork"), true);
    EXPECT_EQ(store->displayPalette()[1].displayName(), std::optional<QString>(QStringLiteral("Work")));
    // One key for "W" and three for "ork".
    EXPECT_EQ(storage->writes, 4) << "one write per keystroke";

    type(kBlue, QString());
    stored = store->displayPalette()[1];
    EXPECT_EQ(stored.name(), QString());
    // Clearing the name is remembered as the user's explicit choice, yet displayName() gives
    // nothing, so the label shows again.
    EXPECT_TRUE(stored.hasExplicitDisplayName());
    EXPECT_EQ(stored.displayName(), std::nullopt);
    EXPECT_EQ(blue->text(), QString());
    EXPECT_EQ(blue->placeholderText(), english("color.blue"));
}

TEST_F(ColorSettingsTest, AFailedWriteShowsTheBannerAndReturnsToTheStoresPaletteTheNextSuccessClearsIt)
{
    show();
    storage->failNextWrites = 1;
    type(kRed, QStringLiteral("X"));
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(page->errorText(), english("common.save.failed.retained"));
    EXPECT_EQ(page->nameField(kRed)->text(), QString()) << "the name that failed to save is not kept";
    EXPECT_EQ(shownOrder(), builtInOrder());

    // Clear goes from the first row to the last. The banner's text is checked before settle(), so
    // it must vanish when the write starts, not when it succeeds.
    page->reorder(0, 13);
    EXPECT_EQ(page->errorText(), std::nullopt) << "a new write clears the banner at once";
    settle();
    EXPECT_FALSE(bannerShown());
    EXPECT_EQ(shownOrder(), moved(builtInOrder(), kClear, std::nullopt));

    // Of two failing writes in a row the banner appears once, for the latest.
    storage->holdWrites = true;
    storage->failNextWrites = 2;
    // With writes held, both saves are queued before either can fail.
    page->reorder(0, 1);
    page->reorder(0, 1);
    storage->releaseWrites();
    settle();
    EXPECT_TRUE(bannerShown());
    // The order goes back to what the last successful write stored, with clear at the end, and not
    // to the built-in order.
    EXPECT_EQ(shownOrder(), moved(builtInOrder(), kClear, std::nullopt));
}

TEST_F(ColorSettingsTest, AStoredPaletteWithUnknownOrRepeatedColoursShowsTheFourteenBuiltIns)
{
    // The numbers are the colours in decimal: 4279383126 is 0xFF123456, which is no built-in,
    // 4294916912 is kRed, given twice, and 4287532691 is kGray.
    show(QStringLiteral(R"({"version":1,"palette":[{"name":"mine","color":4279383126},)"
                        R"({"name":"Red","color":4294916912},{"name":"again","color":4294916912},)"
                        R"({"name":"Gray","color":4287532691,"displayName":"Later"}]})"));
    QList<quint32> expected = builtInOrder();
    expected.removeAll(kRed);
    expected.removeAll(kGray);
    // Known colours from the document lead in their stored order, red then gray, and the other
    // built-ins follow in their usual order. Gray is prepended first so that red ends up in front
    // of it.
    expected.prepend(kGray);
    expected.prepend(kRed);
    EXPECT_EQ(shownOrder(), expected);
    EXPECT_EQ(page->nameField(kGray)->text(), "Later");
    EXPECT_EQ(page->nameField(kRed)->text(), QString()) << "its built-in name is no label";
    EXPECT_FALSE(page->row(0xFF123456u));
    auto *list = page->findChild<QWidget *>(QStringLiteral("month-date-color-list"));
    ASSERT_TRUE(list);
    // The unknown colour is dropped, the repeated one appears once and the missing built-ins are
    // filled in, which always makes fourteen.
    EXPECT_EQ(list->findChildren<TextField *>().size(), 14);
}

TEST_F(ColorSettingsTest, AnAccountSwitchClearsTheBannerAndShowsTheNewStoresPalette)
{
    show();
    storage->failNextWrites = 1;
    page->reorder(0, 5);
    settle();
    ASSERT_TRUE(bannerShown());

    auto account = std::make_shared<MemoryStorage>(QStringLiteral(
        R"({"version":1,"palette":[{"name":"Red","color":4294916912,"displayName":"Urgent"}]})"));
    // Held reads keep the switch half done, so the page can be checked between the two accounts.
    // The task is awaited only after they are released.
    account->holdReads = true;
    auto switching = store->activate(account, QStringLiteral("user-1"));
    settle();
    EXPECT_FALSE(bannerShown());
    EXPECT_EQ(shownOrder(), builtInOrder()) << "the built-in order while switching";
    // Both edits arrive while no palette is loaded. They must leave no pending save, and the typed
    // letter must not stay in the field.
    page->reorder(0, 5);
    type(kBlue, QStringLiteral("Z"));
    EXPECT_EQ(page->pendingSaves(), 0) << "nothing is written while switching";
    EXPECT_EQ(page->nameField(kBlue)->text(), QString());

    account->releaseReads();
    testing_support::await(std::move(switching));
    settle();
    // The new account's document lists only red, so red leads and carries its stored label.
    EXPECT_EQ(shownOrder().first(), kRed);
    EXPECT_EQ(page->nameField(kRed)->text(), "Urgent");
    // Filling in the missing colours is done for display only and does not write back to the
    // account.
    EXPECT_EQ(account->writes, 0);
}

TEST_F(ColorSettingsTest, TheColourCirclesFollowTheOpacityPreview)
{
    show();
    // Each circle's object name ends with its colour as a decimal number, so the one for clear
    // ends in 0.
    auto *circle = page->findChild<QWidget *>(QStringLiteral("month-date-color-preview-") + QString::number(kBlue));
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->size(), QSize(24, 24));
    const QColor before = circle->grab().toImage().pixelColor(12, 12);
    Slider *slider = page->opacityControls()->slider();
    // The thumb's centre stops one radius short of the edge, so this point is the slider's upper
    // end.
    const QPoint end(slider->width() - Slider::thumbRadius, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, end);
    settle();
    // The mouse button is still down, so the store already reports the previewed opacity in the
    // middle of the drag.
    EXPECT_DOUBLE_EQ(store->opacity(), 0.8) << "previewed";
    const QColor during = circle->grab().toImage().pixelColor(12, 12);
    // kBlue has no red in it, so painting it more strongly over the light surface lowers the
    // pixel's red value.
    EXPECT_LT(during.red(), before.red()) << "a stronger blue over the surface";
    // Clear shows the bare surface.
    auto *clear = page->findChild<QWidget *>(QStringLiteral("month-date-color-preview-0"));
    const QColor surface = ui::roleColor(ui::Theme::read(page).scheme().surface);
    EXPECT_EQ(clear->grab().toImage().pixelColor(12, 12), surface);
    // Ends the drag that began with the press above, so the image below is taken with no preview
    // in progress.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, end);
    settle();
    saveRender(QStringLiteral("month-date-color-settings"));
    EXPECT_EQ(page->size(), QSize(480, 720));
}
