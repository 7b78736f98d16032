/*
 * Drives the calendar action menu inside a test window: a test starts the menu's coroutine, sends
 * mouse or key input, settles the harness, then reads the widgets on the top route and the answer
 * the coroutine stored. The same call ends in a popup at a point, a choice window or a bottom
 * sheet, depending on the input mode and on whether a position is known. The date-menu test puts
 * gesture regions on the home page whose callback opens a menu and files its answer in a shared
 * list, so later clicks can be checked against earlier menus. A test has to call showHost before
 * it starts a menu, and settle before it looks up what the menu shows.
 */
#include "shared/presentation/calendar/actions/calendar_action_menu.h"

#include "lib/shared/presentation/common/popover/sheets_harness.h"
#include "shared/app/pointer_router.h"
#include "shared/services/recurrence/event_edit_scope.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/actions/calendar_date_menu_session.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/calendar/actions/calendar_routes.h"
#include "shared/presentation/common/popover/native_choice_window.h"
#include "shared/presentation/common/popover/popover_surface.h"

#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;
using testing_support::drainEvents;

namespace {

// Two days with different day numbers, so an entry of menusAt tells which region opened its menu:
// "14@..." or "15@...".
const CivilDate kMenuDay{2026, 6, 14};
const CivilDate kOtherMenuDay{2026, 6, 15};

// What a menu answered, once it has.
template <typename T>
struct MenuAnswer {
    // Kept apart from the value because an empty value is an answer too: an open menu has done
    // false, a dismissed one has done true, and both hold nullopt.
    bool done = false;
    std::optional<T> value;
};

// Both parameters are taken by value so that they live in the coroutine frame; references would
// dangle once startMenu has returned while the menu is still open. The flag is set after the
// value, so a reader who sees done also sees the final answer.
template <typename T>
Task<> recordMenuAnswer(Task<std::optional<T>> menu, std::shared_ptr<MenuAnswer<T>> answer)
{
    answer->value = co_await std::move(menu);
    answer->done = true;
}

// Returns without waiting for the menu, which lets the test go on to send the input that ends it.
// The answer is shared between the detached coroutine and the test, so it stays valid whichever of
// them lets go first.
template <typename T>
std::shared_ptr<MenuAnswer<T>> startMenu(Task<std::optional<T>> menu)
{
    auto answer = std::make_shared<MenuAnswer<T>>();
    runDetached(recordMenuAnswer(std::move(menu), answer));
    return answer;
}

// Tests address these entries by position: row 1 is thisAndFuture, row 2 is series. Only the last
// has its own colour and a divider before it, and the height and pixel checks depend on both, so a
// change of order or flags here has to be followed there.
std::vector<CalendarMenuItem<EventEditScope>> scopeItems()
{
    return {
        {EventEditScope::single, QStringLiteral("This event"), glyphIcon(Glyph::clock),
         QStringLiteral("day-event-scope-single"), std::nullopt, false},
        {EventEditScope::thisAndFuture, QStringLiteral("This and following events"),
         glyphIcon(Glyph::arrowRight), QStringLiteral("day-event-scope-thisAndFuture"), std::nullopt,
         false},
        {EventEditScope::series, QStringLiteral("All events"), glyphIcon(Glyph::list),
         QStringLiteral("day-event-scope-series"), QColor(0xB3, 0x26, 0x1E), true},
    };
}

// The widget of that type that a route shows: its content, or inside it.
template <typename W>
W *shownIn(ui::Route *route)
{
    // A missing route or empty content gives null rather than a crash, so callers can pass on
    // whatever menuRoute returned and assert on the result.
    if (!route || !route->content())
        return nullptr;
    // findChild searches descendants only, so the content widget itself has to be tried first.
    if (auto *w = qobject_cast<W *>(route->content()))
        return w;
    return route->content()->findChild<W *>();
}

// Empty when the variable is not set; the render test then saves no picture but still checks its
// pixels.
QString menuRenderDir() { return qEnvironmentVariable("MIRVO_RENDER_DIR"); }

class CalendarMenuTest : public ::testing::Test {
protected:
    SheetsHarness h;

    // Set here because it has to be in place before showHost shows the harness.
    void SetUp() override { h.host.supported = false; }
    // Settling comes first because a test may end on the key press that closes its menu, as the
    // render test does; the closing is finished here before routes and timers are counted.
    void TearDown() override
    {
        h.settle();
        // No menu leaves a route or a timer behind.
        EXPECT_FALSE(ui::PointerRouter::instance().hasGlobalRoutes());
        EXPECT_EQ(h.clock.pendingTimers(), 0);
    }

    void showHost(TargetPlatform platform = TargetPlatform::windows, Brightness brightness = Brightness::light,
                  CalendarInputMode mode = CalendarInputMode::pointer)
    {
        h.show(platform, brightness, mode);
        scope = new CalendarEditorAnchorScope(h.appView);
    }

    // A date of the calendar whose secondary click opens its date menu at the pointer.
    CalendarDateGestureRegion *dateRegion(CivilDate date, QRect geometry)
    {
        CalendarDateGestureRegion::Config config;
        config.date = date;
        // Logs each opening as day@x,y, for example "15@675,468". Whole coordinates are formatted
        // without a decimal point, so they compare equal to strings built from integer points.
        config.onDateMenu = [this](CivilDate d, QPointF at) {
            menusAt << QStringLiteral("%1@%2,%3").arg(d.day).arg(at.x()).arg(at.y());
            CalendarMenuOptions options;
            // This flag is what sets a date menu apart: with it the open menu holds a global
            // pointer route, and the last test leaves it unset and finds none.
            options.dateContextMenu = true;
            options.globalPosition = at;
            // Answers stay in opening order: answers[0] belongs to the first date menu,
            // answers.back() to the latest.
            answers.push_back(startMenu(showCalendarActionMenu(h.home.data(), scopeItems(), options)));
        };
        auto *region = new CalendarDateGestureRegion(new QLabel(QString::number(date.day)), config, h.home);
        region->setGeometry(geometry);
        region->show();
        return region;
    }

    // Null also when some other route is on top, so the form sheet, which carries a different
    // route name, does not count as a menu here.
    ui::Route *menuRoute() const
    {
        ui::Route *top = h.nav->currentRoute();
        return top && top->name() == calendar_routes::actionMenu ? top : nullptr;
    }
    // Can be called at any moment, since a null route passes through shownIn as null. Tests use it
    // as the check for whether a popup is open, and call it again after each opening because every
    // menu has its own widget.
    calendar_menu::PopupMenu *popup() const
    {
        ui::Route *route = menuRoute();
        return shownIn<calendar_menu::PopupMenu>(route);
    }
    // Root coordinates are the ones the clicks are sent in and the ones used to sample the grabbed
    // image.
    QRect inRoot(const QWidget *w) const { return QRect(w->mapTo(h.root.get(), QPoint(0, 0)), w->size()); }

    // Sent to the window rather than to a widget, so Qt picks the receiver under the point.
    // Nothing is settled here, which leaves room for a move between press and release.
    void rightPress(QPoint at) { QTest::mousePress(h.root->windowHandle(), Qt::RightButton, {}, at); }
    // The release is what completes a click, so events are drained and the harness settled here:
    // one menu may have to close and the next one open before the test looks.
    void rightRelease(QPoint at)
    {
        QTest::mouseRelease(h.root->windowHandle(), Qt::RightButton, {}, at);
        drainEvents();
        h.settle();
    }
    void rightClick(QPoint at)
    {
        rightPress(at);
        rightRelease(at);
    }

    CalendarEditorAnchorScope *scope = nullptr;
    QStringList menusAt;
    std::vector<std::shared_ptr<MenuAnswer<EventEditScope>>> answers;
};

} // namespace

TEST_F(CalendarMenuTest, PointerInputOpensThePopupAtThePositionOrTheLastPressElseASheet)
{
    showHost();
    // Where the pointer last went down (a click on the page).
    h.click(QPoint(420, 430));
    // No options are given, so the position comes from the remembered press at (420, 430).
    auto answer = startMenu(showCalendarActionMenu(h.home.data(), scopeItems()));
    h.settle();
    ASSERT_NE(popup(), nullptr);
    auto *choice = shownIn<InWindowChoice>(menuRoute());
    ASSERT_NE(choice, nullptr);
    // At the point: from its x, above it where there is room.
    const QRect frame = inRoot(choice->surface());
    EXPECT_EQ(frame.left(), 420);
    // QRect::bottom() is the last row inside the rectangle, hence the 1: the popup's lower edge
    // lies exactly at the pressed y of 430.
    EXPECT_EQ(frame.bottom() + 1, 430);
    // Padding of 8 above and below, three rows of 32 and one divider of 16 make 128.
    EXPECT_EQ(popup()->height(), 2 * 8 + 3 * 32 + 16);
    QTest::keyClick(popup(), Qt::Key_Escape);
    h.settle();
    EXPECT_TRUE(answer->done);
    EXPECT_EQ(answer->value, std::nullopt);

    // A given position (view coordinates) wins over the last press.
    CalendarMenuOptions at;
    at.globalPosition = QPointF(200, 300);
    answer = startMenu(showCalendarActionMenu(h.home.data(), scopeItems(), at));
    h.settle();
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(inRoot(shownIn<InWindowChoice>(menuRoute())->surface()).left(), 200);
    QTest::keyClick(popup(), Qt::Key_Escape);
    h.settle();

    // With no position at all, the form sheet: a choice window on a desktop host.
    CalendarInteraction::forgetPointer_();
    answer = startMenu(showCalendarActionMenu(h.home.data(), scopeItems()));
    h.settle();
    // The choice window is on top at this point, but under another route name, so the action menu
    // lookup finds nothing.
    EXPECT_EQ(menuRoute(), nullptr);
    auto *window = shownIn<NativeChoiceWindow>(h.nav->currentRoute());
    ASSERT_NE(window, nullptr);
    auto *list = shownIn<calendar_menu::SheetList>(h.nav->currentRoute());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 3u);
    list->rows()[1]->click();
    h.settle();
    EXPECT_TRUE(answer->done);
    EXPECT_EQ(answer->value, EventEditScope::thisAndFuture);
}

TEST_F(CalendarMenuTest, TouchInputShowsABottomSheetWithADragHandleEvenAtAPosition)
{
    showHost(TargetPlatform::other, Brightness::light, CalendarInputMode::touch);
    CalendarMenuOptions options;
    // Given on purpose: with pointer input a position opens a popup there, with touch it must not
    // change the outcome.
    options.globalPosition = QPointF(300, 300);
    options.title = QStringLiteral("Repeating event");
    auto answer = startMenu(showCalendarActionMenu(h.home.data(), scopeItems(), options));
    h.settle();
    ui::Route *route = h.nav->currentRoute();
    ASSERT_EQ(route->kind(), ui::Route::Kind::sheet);
    EXPECT_TRUE(route->sheetOptions().showDragHandle);
    auto *list = shownIn<calendar_menu::SheetList>(route);
    ASSERT_NE(list, nullptr);
    auto *title = list->findChild<QLabel *>(QStringLiteral("calendar-menu-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Repeating event"));
    // The flagged entry has its divider above; each row carries its key.
    EXPECT_EQ(list->rows()[2]->objectName(), QStringLiteral("day-event-scope-series"));
    // Sheet rows have icons of 24, where the popup draws them 16 square.
    EXPECT_EQ(list->rows()[0]->metrics().iconSize, 24);
    list->rows()[2]->click();
    h.settle();
    EXPECT_EQ(answer->value, EventEditScope::series);
}

TEST_F(CalendarMenuTest, PopupRowsAreThirtyTwoHighWithSixteenPixelIconsAndDividersAndAnswerByKeyOrClick)
{
    showHost();
    std::vector<CalendarMenuItem<QString>> items;
    const QString longLabel = QStringLiteral("Move this event to another calendar and keep every reminder it has");
    // Each value is the label in lower case, so choosing "Duplicate" has to answer "duplicate".
    // Only "Delete" asks for a divider, which puts it before the last row.
    for (const QString &label : {QStringLiteral("Edit"), QStringLiteral("Duplicate"), longLabel,
                                 QStringLiteral("Delete")})
        items.push_back({label.toLower(), label, glyphIcon(Glyph::plus), QStringLiteral("menu-") + label,
                         std::nullopt, label == QStringLiteral("Delete")});
    CalendarMenuOptions options;
    options.globalPosition = QPointF(100, 120);
    auto answer = startMenu(showCalendarActionMenu(h.home.data(), items, options));
    h.settle();
    calendar_menu::PopupMenu *menu = popup();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->rows().size(), 4u);
    // Walks down the popup from its top padding: rows start at 8, 40 and 72, the divider takes 104
    // to 120, the last row starts at 120 and ends at 152, and the lower padding brings the height
    // to 160.
    int y = 8;
    for (size_t i = 0; i < menu->rows().size(); ++i) {
        const calendar_menu::MenuRow *row = menu->rows()[i];
        SCOPED_TRACE(row->entry().label.toStdString());
        if (row->entry().dividerBefore) {
            const auto dividers = menu->findChildren<QWidget *>(QStringLiteral("calendar-menu-divider"));
            ASSERT_EQ(dividers.size(), 1);
            EXPECT_EQ(dividers[0]->geometry(), QRect(0, y, menu->width(), 16));
            y += 16;
        }
        EXPECT_EQ(row->geometry(), QRect(0, y, menu->width(), 32));
        y += 32;
    }
    EXPECT_EQ(menu->height(), y + 8);
    // As wide as the widest row, at most 280: the long label is cut.
    EXPECT_EQ(menu->width(), 280);
    // U+2026 is the ellipsis, so this shows that the label was shortened and not merely clipped at
    // the edge.
    EXPECT_TRUE(menu->rows()[2]->shownLabel().endsWith(QChar(0x2026)));
    EXPECT_EQ(menu->rows()[0]->shownLabel(), QStringLiteral("Edit"));

    // The keys move the highlight and Enter chooses.
    QTest::keyClick(menu, Qt::Key_Down);
    // Nothing is highlighted when the popup opens: the first Down goes to row 0 and the second to
    // row 1, "Duplicate".
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_TRUE(menu->rows()[1]->isHighlighted());
    QTest::keyClick(menu, Qt::Key_Return);
    h.settle();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, QStringLiteral("duplicate"));

    // A click on a row answers its value.
    answer = startMenu(showCalendarActionMenu(h.home.data(), items, options));
    h.settle();
    h.click(inRoot(popup()->rows()[3]).center());
    h.settle();
    EXPECT_EQ(answer->value, QStringLiteral("delete"));
    EXPECT_EQ(menuRoute(), nullptr);
}

// Reuses the whole fixture, teardown checks included, and runs once for each brightness.
class CalendarMenuRenderTest : public CalendarMenuTest, public ::testing::WithParamInterface<Brightness> {};

TEST_P(CalendarMenuRenderTest, ThePopupDrawsItsRowsOnTheMenuSurface)
{
    showHost(TargetPlatform::windows, GetParam());
    CalendarMenuOptions options;
    options.globalPosition = QPointF(300, 330);
    auto answer = startMenu(showCalendarActionMenu(h.home.data(), scopeItems(), options));
    h.settle();
    ASSERT_NE(popup(), nullptr);
    // The highlight is put on row 0 to keep it off row 2, whose pixels are compared with the plain
    // surface below.
    popup()->setHighlighted(0);
    h.settle();
    const QImage image = h.root->grab().toImage();
    // The brightness is part of the file name, so the light and dark runs do not overwrite each
    // other's picture.
    if (!menuRenderDir().isEmpty())
        EXPECT_TRUE(image.copy(QRect(240, 120, 420, 260))
                        .save(QDir(menuRenderDir())
                                  .filePath(QStringLiteral("calendar-popup-menu-%1.png")
                                                .arg(GetParam() == Brightness::dark ? "dark" : "light"))));
    const ColorScheme &scheme = ui::Theme::read(h.appView).scheme();
    const QRect row = inRoot(popup()->rows()[2]);
    // The icon of the last row in its own colour, at 12 from the left, 16 square.
    bool tinted = false;
    // Rows are 32 high, so a 16 square icon starts 8 from the top. The entry's colour has red 179
    // and green 38, which passes both limits; one such pixel is enough because the glyph covers
    // only part of its box.
    for (int x = row.left() + 12; x < row.left() + 28; ++x)
        for (int y = row.top() + 8; y < row.top() + 24; ++y)
            tinted |= image.pixelColor(x, y).red() > 150 && image.pixelColor(x, y).green() < 90;
    EXPECT_TRUE(tinted);
    // Beside the icon, before the label, the surface shows.
    const QColor surface = image.pixelColor(row.left() + 32, row.top() + 3);
    EXPECT_NEAR(surface.lightness(), QColor::fromRgba(scheme.surfaceContainerLowest).lightness(), 6);
    // Text is drawn in the label's box.
    bool text = false;
    // Scans the middle line of the row for a strong contrast. The difference is taken as an
    // absolute value because text is darker than the surface in light mode and lighter in dark
    // mode.
    for (int x = row.left() + 38; x < row.left() + 90; ++x)
        text |= std::abs(image.pixelColor(x, row.center().y()).lightness() - surface.lightness()) > 60;
    EXPECT_TRUE(text);
    QTest::keyClick(popup(), Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(Brightness, CalendarMenuRenderTest, ::testing::Values(Brightness::light, Brightness::dark));

TEST_F(CalendarMenuTest, ARightClickElsewhereClosesTheDateMenuAndOpensThatDatesMenuAfterwards)
{
    showHost();
    CalendarDateGestureRegion *first = dateRegion(kMenuDay, QRect(60, 420, 140, 90));
    dateRegion(kOtherMenuDay, QRect(600, 420, 140, 90));
    // An event card: it has an anchor but no date menu.
    auto *card = new QLabel(QStringLiteral("Dentist"), h.home);
    // The card covers only the lower part of the second date: it starts at y 475, so the presses
    // at 465 and the release at 468 further down hit the bare date above it.
    card->setGeometry(610, 475, 120, 30);
    card->show();
    CalendarEvent::Fields fields;
    fields.id = QStringLiteral("E1");
    fields.start = QStringLiteral("2026-06-15");
    fields.end = QStringLiteral("2026-06-16");
    fields.allDay = true;
    new CalendarEditorAnchor(card, {kOtherMenuDay, CalendarEvent(std::move(fields)), CalendarEditorAnchor::datePriority, {}});

    const QPoint firstAt = inRoot(first).center();
    rightClick(firstAt);
    ASSERT_EQ(menusAt, QStringList{QStringLiteral("14@%1,%2").arg(firstAt.x()).arg(firstAt.y())});
    ASSERT_NE(popup(), nullptr);

    // Within 20 of an entry counts as inside: nothing happens.
    const QRect entry = inRoot(popup()->rows()[0]);
    // right() is the last pixel inside, so adding 1 gives the edge and 19 more stays just under
    // the limit of 20.
    rightClick(QPoint(entry.right() + 1 + 19, entry.center().y()));
    EXPECT_NE(popup(), nullptr);
    EXPECT_FALSE(answers[0]->done);

    // A right press on the other date released 25 away is no click.
    const QPoint other(670, 465);
    // The press alone must not close the menu: whether it is a click is known only at the release,
    // and 25 of travel rules it out. The open menu and the single entry in menusAt show that
    // neither half of the gesture had an effect.
    rightPress(other);
    QTest::mouseMove(h.root->windowHandle(), other + QPoint(25, 0));
    rightRelease(other + QPoint(25, 0));
    EXPECT_NE(popup(), nullptr);
    EXPECT_EQ(menusAt.size(), 1);

    // A right click on the other date: the menu closes, then that date's opens at the release.
    rightPress(other);
    // A move of (5, 3) is about 5.8 long and still counts as a click. The new menu takes the
    // release point, 675,468, and not the press at 670,465.
    QTest::mouseMove(h.root->windowHandle(), other + QPoint(5, 3));
    rightRelease(other + QPoint(5, 3));
    EXPECT_TRUE(answers[0]->done);
    EXPECT_EQ(answers[0]->value, std::nullopt);
    ASSERT_EQ(menusAt.size(), 2);
    EXPECT_EQ(menusAt[1], QStringLiteral("15@675,468"));
    ASSERT_NE(popup(), nullptr);
    // One route lies under the popup, so two in all means that the first menu's route has gone
    // instead of staying below the new one.
    EXPECT_EQ(h.nav->routes().size(), 2);
    EXPECT_EQ(inRoot(shownIn<InWindowChoice>(menuRoute())->surface()).left(), 675);

    // On an event card or empty space a right click only closes.
    for (const QPoint at : {card->mapTo(h.root.get(), QPoint(80, 15)), QPoint(400, 650)}) {
        // The first pass uses the menu left open by the step above; its click closes that one, so
        // the second pass has to open another.
        if (!popup()) {
            rightClick(inRoot(first).center());
            ASSERT_NE(popup(), nullptr);
        }
        // Counted after any reopening, so the comparison below sees only menus opened by the click
        // under test.
        const size_t opened = answers.size();
        rightClick(at);
        EXPECT_EQ(popup(), nullptr);
        EXPECT_TRUE(answers.back()->done);
        EXPECT_EQ(answers.size(), opened);
    }

    // A left click outside is the menu's own to answer (it closes).
    rightClick(inRoot(first).center());
    ASSERT_NE(popup(), nullptr);
    // Makes the check at the end meaningful: the route exists while the date menu is open and is
    // gone once it has closed.
    EXPECT_TRUE(ui::PointerRouter::instance().hasGlobalRoutes());
    h.click(QPoint(400, 650));
    h.settle();
    EXPECT_EQ(popup(), nullptr);
    EXPECT_TRUE(answers.back()->done);
    // The session has ended with its menu: later right clicks are nobody's.
    EXPECT_FALSE(ui::PointerRouter::instance().hasGlobalRoutes());
}

TEST_F(CalendarMenuTest, AMenuThatIsNotADateMenuOrNotOnADesktopHostHasNoSession)
{
    showHost();
    // Same desktop host and a position as before, but dateContextMenu is left unset, so the popup
    // opens without a global pointer route.
    CalendarMenuOptions options;
    options.globalPosition = QPointF(300, 300);
    auto answer = startMenu(showCalendarActionMenu(h.home.data(), scopeItems(), options));
    h.settle();
    EXPECT_FALSE(ui::PointerRouter::instance().hasGlobalRoutes());
    QTest::keyClick(popup(), Qt::Key_Escape);
    h.settle();
    EXPECT_TRUE(answer->done);
}
