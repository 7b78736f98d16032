/*
 * Checks the bar for choosing a date colour: its first selection, what it reports to its host and
 * when, how it seeds the store's opacity, and its strip, compact, menu and overlay forms. Inputs
 * built by the fixture record each callback in calls, showBar lays the bar out on the home page,
 * and frame runs the held frame scheduler by hand, which makes reports that wait for a frame
 * visible. The store's loading state matters: most cases finish initialize before the bar is
 * shown, while others hold the reads to look at the bar during loading or an account switch.
 */
#include "shared/presentation/calendar/decorations/month_date_paint_bar.h"

#include "date_colors_fixture.h"
#include "shared/app/overlay.h"
#include "shared/presentation/common/dialogs/hint_bubble.h"
#include "shared/presentation/common/kit/elided_label.h"

#include <QPainter>

using namespace date_colors_testing;

namespace {

// The two colour lists alone can't tell which callback came first, so order records both kinds in
// one sequence.
struct PaintBarCalls {
    QList<quint32> changed;
    QList<quint32> picked;
    QStringList order;
    int done = 0;
};

class PaintBarTest : public DateColorsFixture {
public:
    void SetUp() override
    {
        DateColorsFixture::SetUp();
        // With the scheduler held, frame callbacks wait until frame() runs them, so a test can
        // look at the state before and after a frame without depending on timing.
        ui::FrameScheduler::instance().setHeld(true);
    }

    // The callbacks write to the fixture's calls through this, so clearing calls between steps
    // also works for a bar that is already shown. The store is passed as a plain pointer and must
    // outlive the bar.
    MonthDatePaintBar::Inputs inputs(std::optional<quint32> host, bool report = true,
                                     std::optional<CivilDate> date = std::nullopt)
    {
        MonthDatePaintBar::Inputs in;
        in.store = store.get();
        in.selectedColor = host;
        in.onColorChanged = [this](quint32 c) {
            calls.changed.append(c);
            calls.order.append(QStringLiteral("changed"));
        };
        in.onColorPicked = [this](quint32 c) {
            calls.picked.append(c);
            calls.order.append(QStringLiteral("picked"));
        };
        in.onDone = [this] { ++calls.done; };
        in.reportDefault = report;
        in.date = date;
        return in;
    }
    // The bar at the bottom of the home page, as wide as the window.
    MonthDatePaintBar *showBar(MonthDatePaintBar::Inputs in)
    {
        // The bar is a child of the page and goes with it. The first height is only a guess, since
        // the wanted height depends on the width the bar gets.
        bar = new MonthDatePaintBar(std::move(in), home);
        bar->setGeometry(0, 0, home->width(), bar->sizeHint().height());
        bar->show();
        settle();
        // Placed again once it knows its width.
        const int height = std::min(bar->sizeHint().height(), home->height());
        // Capping the height at the page's keeps the top from going negative: on a page 700 high,
        // a bar of 180 starts at 520, and one of 800 starts at 0 and is 700 high.
        bar->setGeometry(0, home->height() - height, home->width(), height);
        settle();
        return bar;
    }
    void frame()
    {
        ui::FrameScheduler::instance().runFrame();
        settle();
    }
    // Reads the selection from the checked buttons and not from selectedColor(), so that a test
    // can compare what is drawn with what the bar holds. Empty when no button is checked.
    std::optional<quint32> shownSelected() const
    {
        std::optional<quint32> out;
        for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
            if (b->objectName().startsWith(QStringLiteral("month-paint-color-")) && b->isChecked())
                out = b->objectName().mid(18).toUInt();
        return out;
    }

    PaintBarCalls calls;
    QPointer<MonthDatePaintBar> bar;
};

} // namespace

TEST_F(PaintBarTest, TheDefaultSelectionIsTheHostsColourElseTheSecondAndIsReportedOnceAfterTheFrame)
{
    testing_support::await(store->initialize());
    // The palette starts with clear, which makes blue the second colour. A host colour that the
    // palette lacks is treated like no host colour at all.
    const struct {
        const char *what;
        std::optional<quint32> host;
        quint32 selected;
    } cases[] = {
        {"no host colour: blue, after clear", std::nullopt, kBlue},
        {"the host's colour in the palette", kRed, kRed},
        {"a colour outside the palette", 0xFF123456u, kBlue},
    };
    open(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        calls = {};
        showBar(inputs(c.host));
        EXPECT_EQ(bar->selectedColor(), c.selected);
        EXPECT_EQ(shownSelected(), c.selected);
        EXPECT_TRUE(calls.changed.isEmpty()) << "not before the frame";
        frame();
        EXPECT_EQ(calls.changed, QList<quint32>{c.selected});
        // A second frame would show a report that schedules itself again.
        frame();
        EXPECT_EQ(calls.changed.size(), 1) << "once";
        EXPECT_TRUE(calls.picked.isEmpty());
        delete bar.data();
    }

    // Without reportDefault (the picker) nothing is reported; a bar gone before the frame reports nothing.
    showBar(inputs(std::nullopt, false));
    frame();
    showBar(inputs(std::nullopt, true));
    delete bar.data();
    calls = {};
    frame();
    EXPECT_TRUE(calls.changed.isEmpty());
}

TEST_F(PaintBarTest, ABarShownWhileTheStoreLoadsSelectsTheSecondColourOnceLoaded)
{
    // Keeps initialize unfinished, so the bar is built over a store that has no palette yet and
    // must neither select nor report anything.
    storage->holdReads = true;
    auto loading = store->initialize();
    open(false);
    showBar(inputs(kRed));
    EXPECT_FALSE(bar->isReady());
    EXPECT_EQ(bar->selectedColor(), std::nullopt);
    EXPECT_EQ(shownSelected(), std::nullopt);
    frame();
    EXPECT_TRUE(calls.changed.isEmpty());

    storage->releaseReads();
    testing_support::await(std::move(loading));
    settle();
    EXPECT_TRUE(bar->isReady());
    EXPECT_EQ(bar->selectedColor(), kBlue) << "the second colour, even though the host's is in the palette";
    // The report waits for a frame here too, counted from the end of loading and not from when the
    // bar was shown; the frame run earlier must not have used it up.
    frame();
    EXPECT_EQ(calls.changed, QList<quint32>{kBlue});

    // Later host colours are taken over without a call.
    bar->setInputs(inputs(kGray));
    settle();
    EXPECT_EQ(bar->selectedColor(), kGray);
    // Neither new host colour may be echoed back through onColorChanged: the count checked at the
    // end is still the one from the default selection.
    bar->setInputs(inputs(0xFF123456u));
    settle();
    EXPECT_EQ(bar->selectedColor(), kGray) << "a colour outside the palette is not taken";
    frame();
    EXPECT_EQ(calls.changed.size(), 1);
}

TEST_F(PaintBarTest, ATapReportsTheColourThenPicksItEveryTime)
{
    testing_support::await(store->initialize());
    open(false);
    showBar(inputs(std::nullopt, false));
    // The second tap hits the colour that is already selected. It must report and pick again, and
    // must not uncheck the button.
    for (int i = 0; i < 2; ++i)
        bar->colorButton(kRed)->click();
    EXPECT_EQ(calls.changed, (QList<quint32>{kRed, kRed}));
    EXPECT_EQ(calls.picked, (QList<quint32>{kRed, kRed}));
    EXPECT_EQ(calls.order, (QStringList{"changed", "picked", "changed", "picked"}));
    EXPECT_EQ(haptics.clicks(), 2);
    EXPECT_EQ(shownSelected(), kRed);

    // "Clear" is a colour like any other, labelled "None".
    QAbstractButton *clear = bar->colorButton(kClear);
    EXPECT_EQ(clear->accessibleName(), english("common.none"));
    EXPECT_EQ(clear->toolTip(), english("common.none"));
    clear->click();
    EXPECT_EQ(calls.changed.last(), kClear);
    EXPECT_EQ(bar->selectedColor(), kClear);

    bar->findChild<QAbstractButton *>(QStringLiteral("month-date-paint-done"))->click();
    EXPECT_EQ(calls.done, 1);
    EXPECT_EQ(store->dates().size(), 0) << "the bar paints nothing itself";
    EXPECT_EQ(storage->writes, 1) << "only the opacity seeding";
}

TEST_F(PaintBarTest, WhileTheStoreSwitchesTheBuiltInOrderShowsAndTheSelectionSurvives)
{
    // The custom name "Urgent" makes the source of the labels visible: the loaded palette shows
    // it, the built-in one shows the translated name of red.
    storage->text = QStringLiteral(R"({"version":1,"palette":[{"name":"Red","color":4294916912,"displayName":"Urgent"}]})");
    testing_support::await(store->initialize());
    open(false);
    showBar(inputs(kRed));
    EXPECT_EQ(bar->colorButton(kRed)->accessibleName(), "Urgent");
    auto account = std::make_shared<MemoryStorage>();
    // The store stays between the guest's and the account's data until releaseReads, and the
    // checks below look at just that state.
    account->holdReads = true;
    auto switching = store->activate(account, QStringLiteral("user-1"));
    settle();
    EXPECT_EQ(bar->selectedColor(), kRed);
    EXPECT_EQ(bar->colorButton(kRed)->accessibleName(), english("color.red"));
    account->releaseReads();
    testing_support::await(std::move(switching));
}

TEST_F(PaintBarTest, TheOpacityIsSeededOnceIntoAGuestStoreThatHasNone)
{
    // The preference differs from the default of 0.35, so a seeded value can't be mistaken for the
    // default.
    testing_support::await(repository->updateSettings(Json{{"japan", {{"weekdayBgColorOpacity", 0.2}}}}));
    const struct {
        const char *what;
        std::optional<QString> document;
        bool account;
        std::optional<double> stored;
    } cases[] = {
        {"a guest store without an opacity takes the preference", std::nullopt, false, 0.2},
        {"a configured opacity is kept", QStringLiteral(R"({"version":1,"opacity":0.6,"opacityConfigured":true})"),
         false, 0.6},
        {"an account's store is never written", std::nullopt, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own storage and store, since seeding depends on whether the document
        // already has an opacity and on whether an account is active.
        storage = std::make_shared<MemoryStorage>(c.document);
        store = std::make_unique<MonthCalendarDecorationStore>(storage);
        auto accountStorage = std::make_shared<MemoryStorage>();
        if (c.account)
            testing_support::await(store->activate(accountStorage, QStringLiteral("user-1")));
        open(false);
        showBar(inputs(std::nullopt));
        settle();
        EXPECT_EQ(storedOpacity(), c.stored);
        // One write is expected only where a value ends up stored that no document supplied: the
        // first case writes 0.2, the second already holds 0.6, and the account case stores
        // nothing.
        EXPECT_EQ(storage->writes, c.stored && !c.document ? 1 : 0);
        EXPECT_EQ(accountStorage->writes, 0);

        // Another rebuild with the same store seeds nothing again.
        bar->setInputs(inputs(kRed));
        settle();
        EXPECT_EQ(storage->writes, c.stored && !c.document ? 1 : 0);
        // The bar holds a plain pointer to the store, so its window goes before the next pass
        // replaces that store.
        window.reset();
    }
}

TEST_F(PaintBarTest, AFailedSeedingSaysSo)
{
    // Seeding is the first write, so it is the one that fails. The store must then still count as
    // unconfigured.
    storage->failNextWrites = 1;
    open(false);
    showBar(inputs(std::nullopt));
    settle();
    EXPECT_EQ(shownMessage(), english("common.save.failed.retained"));
    EXPECT_FALSE(store->opacityConfigured());
}

TEST(MonthDatePaintBarText, ExceedsTwoLinesCountsTheLinesOfTheLayout)
{
    QFont font;
    font.setPixelSize(17);
    const QString heading = QStringLiteral("Date background colour");
    // The 4 extra pixels keep rounding in the text layout from wrapping a heading that just fits.
    const double oneLine = QFontMetricsF(font).horizontalAdvance(heading) + 4;
    EXPECT_FALSE(MonthDatePaintBar::exceedsTwoLines(heading, font, oneLine));
    EXPECT_FALSE(MonthDatePaintBar::exceedsTwoLines(heading, font, oneLine * 0.8)) << "two lines";
    // At 0.3 of the full width two lines hold at most 0.6 of the text, so a third is needed.
    EXPECT_TRUE(MonthDatePaintBar::exceedsTwoLines(heading, font, oneLine * 0.3));
    EXPECT_TRUE(MonthDatePaintBar::exceedsTwoLines(heading, font, 1));
}

TEST_F(PaintBarTest, TheBarIsCompactForLargeTextOrANarrowHeadingButNeverOnADesktop)
{
    testing_support::await(store->initialize());
    // Either cause is enough on touch: 17 scaled by 1.5 is 25.5, above 24, or a width of 190 that
    // wraps the heading onto a third line at normal size. The desktop case uses the same large
    // text to show that it has no effect there.
    const struct {
        const char *what;
        bool desktop;
        double textScale;
        int width;
        bool compact;
    } cases[] = {
        {"touch, normal text", false, 1.0, 420, false},
        {"touch, 17 scaled above 24", false, 1.5, 420, true},
        {"touch, a heading that needs three lines", false, 1.0, 190, true},
        {"desktop, large text", true, 1.5, 600, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(c.desktop, QSize(c.width, 700), Brightness::light, c.textScale);
        showBar(inputs(std::nullopt, false));
        EXPECT_EQ(bar->isCompact(), c.compact);
        // The scroll area for the information exists only in the compact form, so its presence
        // must agree with isCompact().
        EXPECT_EQ(bool(bar->findChild<QWidget *>(QStringLiteral("month-date-paint-information-scroll"))), c.compact);
        if (c.compact)
            EXPECT_LE(bar->findChild<QWidget *>(QStringLiteral("month-date-paint-bar"))->maximumHeight(),
                      int(0.75 * 700));
        window.reset();
    }
}

// Renders the strip (touch host) and the desktop date menu, light and dark.
// With MIRVO_RENDER_DIR set the images are written there.
TEST_F(PaintBarTest, TheStripShows32PixelSwatchesPreviewingTheOpacity)
{
    // A half opacity makes the blended colours easy to work out, and because it is marked as
    // configured, the bar leaves it alone instead of seeding another.
    storage->text = QStringLiteral(R"({"version":1,"opacity":0.5,"opacityConfigured":true})");
    testing_support::await(store->initialize());
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        open(false, QSize(420, 300), brightness);
        showBar(inputs(kBlue, false));
        saveRender(brightness == Brightness::dark ? QStringLiteral("month-date-paint-bar-strip-dark")
                                                  : QStringLiteral("month-date-paint-bar-strip"));
        auto *hint = bar->findChild<HintBubble *>();
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->hintId(), QStringLiteral("date.background.color.instruction.hint"));
        EXPECT_EQ(hint->message(), english("settings.date.background.color.instruction"));
        EXPECT_EQ(hint->maxWidth(), 320);
        // The panel's top is mapped into the bar's coordinates first, because its own geometry is
        // relative to its direct parent.
        EXPECT_LT(hint->geometry().bottom(), bar->findChild<QWidget *>(QStringLiteral("month-date-paint-bar"))->mapTo(bar, QPoint(0, 0)).y())
            << "above the panel";
        QAbstractButton *blue = bar->colorButton(kBlue);
        ASSERT_TRUE(blue);
        EXPECT_EQ(blue->width(), 48);
        // The pixel positions below are in widget units, which match the image when the device
        // pixel ratio is 1.
        const QImage image = blue->grab().toImage();
        // 50 % blue over white or black, at the swatch's centre (left of the check).
        const QColor expected = brightness == Brightness::dark ? QColor(0, 61, 128) : QColor(128, 189, 255);
        // The button is 48 wide and the swatch starts 3 from the top, so the centre is at (24,
        // 19). Ten to the left is still inside the radius of 16 but clear of the check mark.
        const QColor fill = image.pixelColor(24 - 10, 3 + 16);
        EXPECT_NEAR(fill.red(), expected.red(), 2);
        EXPECT_NEAR(fill.green(), expected.green(), 2);
        EXPECT_NEAR(fill.blue(), expected.blue(), 2);
        // The swatch is 32 across: its edge at 16 from the centre, clear outside.
        EXPECT_NE(image.pixelColor(24 - 13, 19), image.pixelColor(24 - 19, 19));

        const QImage clear = bar->colorButton(kClear)->grab().toImage();
        const QColor square = clear.pixelColor(24 - 6, 3 + 14);
        // The clear swatch is drawn in white and grey squares, and either colour is accepted at
        // the sampled point.
        EXPECT_TRUE(square == QColor(Qt::white) || square == QColor::fromRgba(0xFFBDBDBDu)) << square.name().toStdString();
        auto *strip = bar->findChild<QWidget *>(QStringLiteral("month-date-paint-colors"));
        EXPECT_EQ(strip->height(), 72);
        window.reset();
    }
}

TEST_F(PaintBarTest, TheDesktopDateMenuHasOneRowPerColourWith20PixelSwatches)
{
    testing_support::await(store->initialize());
    open(true, QSize(360, 620));
    // A date together with a desktop host gives the menu form, where the date takes the place of
    // the instruction text.
    showBar(inputs(kRed, false, CivilDate{2026, 3, 14}));
    bar->resize(320, bar->sizeHint().height());
    settle();
    saveRender(QStringLiteral("month-date-paint-bar-desktop-menu"), bar);
    EXPECT_TRUE(bar->isMenuForm());
    auto *menu = bar->findChild<QWidget *>(QStringLiteral("month-date-paint-bar"));
    ASSERT_TRUE(menu);
    auto *date = bar->findChild<ElidedLabel *>(QStringLiteral("month-date-paint-instruction"));
    ASSERT_TRUE(date);
    EXPECT_EQ(date->text(), QStringLiteral("Sat, Mar 14, 2026"));
    EXPECT_TRUE(bar->findChild<QAbstractButton *>(QStringLiteral("month-date-color-settings")));
    EXPECT_TRUE(bar->findChild<QAbstractButton *>(QStringLiteral("month-date-paint-done")));
    int rows = 0;
    // Walking the store's palette, not a fixed list, proves that no entry is left without a row.
    for (const MonthDateColor &entry : store->displayPalette()) {
        QAbstractButton *row = bar->colorButton(entry.color());
        ASSERT_TRUE(row);
        EXPECT_GE(row->height(), 32);
        ++rows;
    }
    EXPECT_EQ(rows, 14);
    EXPECT_EQ(shownSelected(), kRed);
    EXPECT_FALSE(bar->findChild<HintBubble *>()) << "no hint over the one-date menu";
    // The red swatch, 20 across, left of its label.
    const QImage image = bar->colorButton(kRed)->grab().toImage();
    const int mid = bar->colorButton(kRed)->height() / 2;
    // The swatch runs from x = 12 to 32, with its centre at 22. The first sample at 15 is inside
    // it, the second at 36 lies in the gap beyond its edge.
    EXPECT_NE(image.pixelColor(12 + 3, mid), image.pixelColor(12 + 10 + 14, mid));
}

// The overlay lies outside the app's scopes, above the page that opens the
// bar: its heading, swatch names and hint are still the page's language, not
// the table's keys, also once it rebuilds.
TEST_F(PaintBarTest, TheOverlayBarShowsTheLanguagesTexts)
{
    testing_support::await(store->initialize());
    QWidget root;
    root.resize(720, 620);
    auto *overlay = new ui::Overlay(&root);
    overlay->setGeometry(root.rect());
    auto *base = new QWidget;
    overlay->setBase(base);
    AppServices services{repository.get(), &language, &account};
    services.decorations = store.get();
    // The scope is attached to base and not to root, so page is inside it while the overlay's
    // entry is not. The bar's texts therefore have to be resolved by way of page.
    new AppScope(base, services);
    auto *page = new QWidget(base);
    root.show();
    QPointer<QWidget> entry = showDatePaintBarOverlay(page, inputs(std::nullopt), QStringLiteral("paint-overlay"));
    ASSERT_TRUE(entry);
    const auto texts = [&entry] {
        QStringList out;
        // ElidedLabel has no meta-object of its own: found among the widgets by its type.
        for (const QWidget *widget : entry->findChildren<QWidget *>()) {
            if (const auto *label = dynamic_cast<const ElidedLabel *>(widget))
                out << label->text();
            else if (const auto *plain = qobject_cast<const QLabel *>(widget))
                out << plain->text();
        }
        return out;
    };
    // The first pass checks the bar as first shown and marks it for rebuilding at its end; the
    // second pass settles and checks the rebuilt texts.
    for (const bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt);
        settle();
        ASSERT_TRUE(entry) << "the bar stays up";
        const QStringList shown = texts();
        EXPECT_TRUE(shown.contains(english("settings.date.background.color")))
            << shown.join(QStringLiteral(" | ")).toStdString();
        // A text that was not translated would appear as its raw key, such as
        // "settings.date.background.color", which these prefixes catch.
        for (const QString &text : shown)
            EXPECT_FALSE(text.startsWith(QStringLiteral("settings.")) || text.startsWith(QStringLiteral("color.")))
                << text.toStdString();
        if (auto *bar = entry->findChild<MonthDatePaintBar *>())
            bar->markNeedsRebuild();
    }
    // The entry is taken down while root, the overlay and the services on the stack still exist.
    hideDatePaintBarOverlay(entry);
    settle();
}
