/*
 * Checks the button that switches a display mode: where it sits, which of its two faces it wears,
 * and what its menu offers and returns. Each test calls open first, which shows the harness and
 * places the button on the home page. The item builder reads the fixture's current mode whenever
 * it runs, so a test changes that field between openings and looks at the sheet's rows again,
 * while chosen values collect in a list.
 */
#include "shared/presentation/calendar/actions/calendar_display_mode_menu.h"

#include "lib/shared/presentation/common/popover/sheets_harness.h"
#include "shared/presentation/calendar/actions/calendar_routes.h"

#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;

namespace {

// A mode button over texts in a corner of the home page; the builder
// counts its runs and checks the mode held in `current`.
class DisplayModeMenuTest : public ::testing::Test {
protected:
    // The menu pointer is null until this has run. Choosing a value only records it and does not
    // change current, so the tests set the mode themselves.
    void open(TargetPlatform platform, CalendarInputMode mode)
    {
        h.host.supported = false;
        h.show(platform, Brightness::light, mode);
        CalendarDisplayModeMenu<QString>::Config c;
        c.key = QStringLiteral("week-display-mode");
        c.glyph = Glyph::list;
        c.tooltip = QStringLiteral("Display mode");
        c.onSelected = [this](const QString &value) { chosen << value; };
        c.itemBuilder = [this] {
            ++builds;
            std::vector<CalendarDisplayModeItem<QString>> items;
            for (const char *name : {"grid", "list", "rows"})
                items.push_back({QStringLiteral("mode:") + QLatin1String(name), QString::fromLatin1(name),
                                 QStringLiteral("week-mode-") + QLatin1String(name), Glyph::calendar,
                                 current == QLatin1String(name)});
            return items;
        };
        menu = new CalendarDisplayModeMenu<QString>(c, h.home);
        // Needs the home page's size, so it comes after the harness has been shown.
        menu->placeIn(h.home->size());
        menu->show();
        h.settle();
    }
    // Null when no sheet is on top. The list may be the route's content or lie inside it, and
    // findChild alone would miss the first case.
    calendar_menu::SheetList *sheet() const
    {
        ui::Route *route = h.nav->currentRoute();
        if (!route || !route->content())
            return nullptr;
        if (auto *list = qobject_cast<calendar_menu::SheetList *>(route->content()))
            return list;
        return route->content()->findChild<calendar_menu::SheetList *>();
    }

    SheetsHarness h;
    CalendarDisplayModeMenu<QString> *menu = nullptr;
    QString current = QStringLiteral("list");
    int builds = 0;
    QStringList chosen;
};

TEST_F(DisplayModeMenuTest, ThePhoneFaceSitsInA48BoxInTheCornerAndCarriesTheKey)
{
    open(TargetPlatform::other, CalendarInputMode::touch);
    ASSERT_TRUE(menu->phoneFace());
    const QSize home = h.home->size();
    EXPECT_EQ(menu->geometry(), QRect(home.width() - 48, home.height() - 48, 48, 48));
    QWidget *face = menu->keyed();
    EXPECT_EQ(face->objectName(), QStringLiteral("week-display-mode"));
    EXPECT_NE(face, menu);
    // The face of 36 starts at 12 and so ends at 48, flush with the box's right and bottom edges;
    // the strip to its left and above only widens the area that can be tapped.
    EXPECT_EQ(face->geometry(), QRect(12, 12, 36, 36));
    // Presses on the face fall through to the box around it, which handles them.
    EXPECT_TRUE(face->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Display mode"));
}

TEST_F(DisplayModeMenuTest, ElsewhereTheKeyedButtonIsTheFace10FromTheEdges)
{
    open(TargetPlatform::windows, CalendarInputMode::pointer);
    ASSERT_FALSE(menu->phoneFace());
    const QSize home = h.home->size();
    EXPECT_EQ(menu->geometry(), QRect(home.width() - 10 - 36, home.height() - 10 - 36, 36, 36));
    // There is no inner face here: the button carries the key itself, unlike on the phone.
    EXPECT_EQ(menu->keyed(), menu);
    EXPECT_EQ(menu->objectName(), QStringLiteral("week-display-mode"));
    // Drawn, not blank: the face in the surface colour over the page.
    const QImage face = menu->grab().toImage();
    // Compares the middle of the 36 square with its corner pixel.
    EXPECT_NE(face.pixelColor(18, 18), face.pixelColor(0, 0));
}

TEST_F(DisplayModeMenuTest, EveryOpeningBuildsTheEntriesAfreshAndTheChosenValueComesBack)
{
    open(TargetPlatform::other, CalendarInputMode::touch);
    // Creating and placing the button must not run the builder; the entries are made when the menu
    // opens.
    EXPECT_EQ(builds, 0);
    // (30, 30) is the middle of the face, which starts at 12 and is 36 wide.
    h.click(h.inRoot(menu, QPoint(30, 30)));
    h.settle();
    EXPECT_EQ(builds, 1);
    ASSERT_NE(sheet(), nullptr);
    ASSERT_EQ(sheet()->rows().size(), 3u);
    EXPECT_EQ(sheet()->rows()[1]->entry().key, QStringLiteral("week-mode-list"));
    // The checked entry is marked in the primary colour.
    EXPECT_TRUE(sheet()->rows()[1]->entry().color.has_value());
    EXPECT_FALSE(sheet()->rows()[0]->entry().color.has_value());
    sheet()->rows()[2]->click();
    h.settle();
    EXPECT_EQ(chosen, QStringList{QStringLiteral("mode:rows")});

    // Changed while the menu is closed: the mark has to move from row 1 to row 2 without a new
    // button.
    current = QStringLiteral("rows");
    h.click(h.inRoot(menu, QPoint(30, 30)));
    h.settle();
    EXPECT_EQ(builds, 2);
    ASSERT_NE(sheet(), nullptr);
    EXPECT_TRUE(sheet()->rows()[2]->entry().color.has_value());
    EXPECT_FALSE(sheet()->rows()[1]->entry().color.has_value());
    // Dismissed: nothing is chosen.
    ASSERT_TRUE(h.nav->maybePop());
    h.settle();
    EXPECT_EQ(chosen.size(), 1);
}

} // namespace
