/*
 * Checks the four-way guide for date actions from its geometry to the picked action. With touch
 * input the controller puts a guide in the root overlay, turns finger positions into at most one
 * pick and takes the guide down again; with pointer input the same show call opens the action menu
 * popup instead. Callbacks collect picks and haptic signals in the fixture, so the tests compare
 * whole sequences. The layout is tested on its own, as a computation from overlay size, insets and
 * finger position, and the label map that show receives also decides which actions the popup
 * offers.
 */
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"

#include "lib/shared/presentation/common/popover/sheets_harness.h"
#include "shared/app/overlay.h"
#include "shared/presentation/calendar/actions/calendar_action_menu.h"
#include "shared/presentation/calendar/actions/calendar_routes.h"
#include "shared/services/text/app_strings.h"

#include <QDir>
#include <gtest/gtest.h>

using sheets_testing::SheetsHarness;

namespace {

// The map is a filter as well as a set of texts: the popup test erases one action from a copy and
// that action is no longer listed.
const CalendarDirectionalLabels kGuideLabels{
    {CalendarDirectionalAction::background, QStringLiteral("Date background colour")},
    {CalendarDirectionalAction::share, QStringLiteral("Share day")},
    {CalendarDirectionalAction::templates, QStringLiteral("Time templates")},
    {CalendarDirectionalAction::add, QStringLiteral("Add event")},
};

QString guideRenderDir() { return qEnvironmentVariable("MIRVO_RENDER_DIR"); }

class DirectionalGuideTest : public ::testing::Test {
protected:
    SheetsHarness h;
    // Declared after the harness and therefore destroyed before it, while the harness still
    // exists.
    CalendarDirectionalMenuController controller;
    std::vector<CalendarDirectionalAction> picked;
    std::vector<bool> haptics;

    void SetUp() override
    {
        h.host.supported = false;
        // One signal comes when the guide appears (false) and one when an action is picked (true),
        // so a full gesture reads {false, true}.
        controller.onHaptic = [this](bool strong) { haptics.push_back(strong); };
    }
    void showTouch() { h.show(TargetPlatform::other, Brightness::light, CalendarInputMode::touch); }
    void showAt(QPointF at)
    {
        controller.show(h.home, at, kGuideLabels, [this](CalendarDirectionalAction a) { picked.push_back(a); });
    }
    QRect inRoot(const QWidget *w) const { return QRect(w->mapTo(h.root.get(), QPoint(0, 0)), w->size()); }
};

} // namespace

// Each case is the finger's offset from where the guide was opened. 27 is just short of a pick and
// 28 just enough; {30, 30} is a tie and goes to the vertical action, while {40, 39} is longer
// sideways and picks share.
TEST_F(DirectionalGuideTest, TwentyEightPixelsAlongTheLongerAxisPickOnceTheVerticalWinningTies)
{
    showTouch();
    const QPointF origin(500, 400);
    const struct {
        QPointF drag;
        std::optional<CalendarDirectionalAction> expected;
    } cases[] = {
        {{27, 0}, std::nullopt},
        {{28, 0}, CalendarDirectionalAction::share},
        {{-28, 0}, CalendarDirectionalAction::background},
        {{0, -28}, CalendarDirectionalAction::templates},
        {{0, 28}, CalendarDirectionalAction::add},
        {{30, 30}, CalendarDirectionalAction::add},
        {{40, 39}, CalendarDirectionalAction::share},
        {{39, 40}, CalendarDirectionalAction::add},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.drag.x() << "," << c.drag.y());
        // One controller serves all the cases, so both logs are emptied before each one.
        picked.clear();
        haptics.clear();
        showAt(origin);
        ASSERT_TRUE(controller.isShown());
        // update takes the finger's position, not its offset, hence the origin is added.
        controller.update(origin + c.drag);
        if (!c.expected) {
            EXPECT_TRUE(picked.empty());
            EXPECT_TRUE(controller.isShown());
            EXPECT_EQ(haptics, std::vector<bool>{false});
            // Nothing was picked, so the guide is still up and has to be taken down before the
            // next case shows its own.
            controller.dismiss();
            continue;
        }
        EXPECT_EQ(picked, std::vector<CalendarDirectionalAction>{*c.expected});
        EXPECT_FALSE(controller.isShown());
        EXPECT_TRUE(controller.labels().empty());
        EXPECT_EQ(haptics, (std::vector<bool>{false, true}));
        // One pick: later moves do nothing.
        controller.update(origin + c.drag * 3);
        EXPECT_EQ(picked.size(), 1u);
    }
    h.settle();
    // The single entry left is not a guide: every guide shown in the loop has been removed from
    // the overlay.
    EXPECT_TRUE(PopoverRoot::rootOverlayOf(h.home)->entries().size() == 1);
}

TEST_F(DirectionalGuideTest, TheGuideFloatsAboveTheFingerOrBesideItNearTheTopAndShrinksWhenNarrow)
{
    const QMarginsF none;
    // Room above: 150 above the finger, full size.
    auto layout = CalendarDirectionalGuideLayout::compute({1000, 700}, none, {500, 400});
    ASSERT_TRUE(layout);
    EXPECT_DOUBLE_EQ(layout->scale, 1);
    EXPECT_EQ(layout->centre, QPointF(500, 250));
    EXPECT_EQ(layout->buttonRect(CalendarDirectionalAction::share), QRectF(556, 226, 48, 48));
    EXPECT_EQ(layout->arrowRect(CalendarDirectionalAction::templates), QRectF(488, 250 - 36.8 - 12, 24, 24));

    // Each centre is 80 from the finger on both axes. Sideways it goes right from x 300 and left
    // from x 700; vertically it goes down, except in the last case, where y 250 is past 60 % of
    // the height of 400 (240) and the guide goes up to 170.
    const struct {
        const char *name;
        QSizeF overlay;
        QPointF origin;
        QPointF centre;
    } nearTop[] = {
        // Less than 150 + 104 below the top inset and 8: beside and below the finger.
        {"left half", {1000, 520}, {300, 200}, {380, 280}},
        {"right 40 %", {1000, 520}, {700, 200}, {620, 280}},
        // In the lower 40 %: beside and above, kept inside.
        {"lower 40 %", {1000, 400}, {300, 250}, {380, 170}},
    };
    for (const auto &c : nearTop) {
        SCOPED_TRACE(c.name);
        const auto aside = CalendarDirectionalGuideLayout::compute(c.overlay, none, c.origin);
        ASSERT_TRUE(aside);
        EXPECT_EQ(aside->centre, c.centre);
    }
    // The exact limit: 150 + 104 + 8 = 262 still fits above, giving 262 - 150 = 112. One pixel
    // less moves the guide aside to (500 + 80, 261 + 80).
    EXPECT_EQ(CalendarDirectionalGuideLayout::compute({1000, 700}, none, {500, 262})->centre, QPointF(500, 112));
    EXPECT_EQ(CalendarDirectionalGuideLayout::compute({1000, 700}, none, {500, 261})->centre, QPointF(580, 341));

    // 120 of usable width (136 less 8 each side): everything at 120/208.
    const auto narrow = CalendarDirectionalGuideLayout::compute({136, 700}, none, {60, 400});
    ASSERT_TRUE(narrow);
    EXPECT_DOUBLE_EQ(narrow->scale, 120.0 / 208);
    EXPECT_DOUBLE_EQ(narrow->buttonRect(CalendarDirectionalAction::add).width(), 48 * 120.0 / 208);
    EXPECT_EQ(narrow->bounds(), QRectF(8, 250 - 60, 120, 120));
    // No usable width, or no size at all: nothing.
    EXPECT_FALSE(CalendarDirectionalGuideLayout::compute({16, 700}, none, {8, 400}));
    EXPECT_FALSE(CalendarDirectionalGuideLayout::compute({0, 700}, none, {0, 400}));
}

TEST_F(DirectionalGuideTest, TheGuideIsDrawnInTheRootOverlayAndItsFingerFollows)
{
    showTouch();
    ui::ThemeData data = ui::Theme::read(h.appView);
    // A scheme from a fixed seed gives the pixel checks below a known primary colour; it is set
    // before the guide is shown.
    data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
    h.theme->setValue(data);
    showAt(QPointF(500, 400));
    h.settle();
    CalendarDirectionalGuide *guide = controller.guide();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(PopoverRoot::rootOverlayOf(h.home)->entries().contains(guide));
    // Mouse events pass through the guide to the widgets beneath it, so it cannot take over the
    // gesture that steers it.
    EXPECT_TRUE(guide->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_NE(guide->part(QStringLiteral("calendar-directional-menu")), nullptr);
    QWidget *add = guide->part(QStringLiteral("calendar-directional-add"));
    ASSERT_NE(add, nullptr);
    // The centre is (500, 250) and add lies 80 below it at (500, 330); half of 48 off each gives
    // (476, 306).
    EXPECT_EQ(inRoot(add), QRect(476, 306, 48, 48));
    EXPECT_EQ(add->accessibleName(), QStringLiteral("Add event"));
    QWidget *finger = guide->part(QStringLiteral("calendar-directional-finger"));
    // The finger mark starts at the guide's centre, not under the real finger: 36 square around
    // (500, 250).
    EXPECT_EQ(inRoot(finger), QRect(482, 232, 36, 36));
    // A move of (10, -15) stays under the threshold of 28, so the guide remains and the mark
    // shifts by the same amount.
    controller.update(QPointF(510, 385));
    EXPECT_EQ(inRoot(finger), QRect(492, 217, 36, 36));
    h.settle();

    const QImage image = h.root->grab().toImage();
    if (!guideRenderDir().isEmpty())
        EXPECT_TRUE(image.copy(QRect(350, 100, 300, 320))
                        .save(QDir(guideRenderDir()).filePath(QStringLiteral("calendar-directional-guide.png"))));
    const QColor primary = QColor::fromRgba(ui::Theme::read(h.appView).scheme().primary);
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4
               && std::abs(a.blue() - b.blue()) <= 4;
    };
    // A button's ring in the primary colour (its icon at the centre is on-primary).
    const QRect share = inRoot(guide->part(QStringLiteral("calendar-directional-share")));
    // A button reaches 24 from its centre, so 18 below is still on it and 30 below is past its
    // edge.
    EXPECT_TRUE(near(image.pixelColor(share.center() + QPoint(0, 18)), primary));
    EXPECT_FALSE(near(image.pixelColor(share.center() + QPoint(0, 30)), primary));

    controller.dismiss();
    h.settle();
    EXPECT_EQ(PopoverRoot::rootOverlayOf(h.home)->entries().size(), 1);
    EXPECT_FALSE(controller.isShown());
}

TEST_F(DirectionalGuideTest, PointerInputListsOnlyTheLabelledActionsInAPopupAtThePointer)
{
    h.show();
    CalendarDirectionalLabels labels = kGuideLabels;
    labels.erase(CalendarDirectionalAction::share);
    controller.show(h.home, QPointF(300, 320), labels, [this](CalendarDirectionalAction a) { picked.push_back(a); });
    h.settle();
    // isShown speaks of the guide only, so it is false although the popup is open. No haptic
    // signal is given on this path either.
    EXPECT_FALSE(controller.isShown());
    EXPECT_TRUE(haptics.empty());
    ui::Route *route = h.nav->currentRoute();
    ASSERT_EQ(route->name(), calendar_routes::actionMenu);
    auto *menu = route->content()->findChild<calendar_menu::PopupMenu *>();
    ASSERT_NE(menu, nullptr);
    QStringList shown;
    for (auto *row : menu->rows())
        shown << row->entry().label;
    // The popup has an order of its own, not that of the label list above, so row 1, clicked next,
    // is the time templates.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Add event"), QStringLiteral("Time templates"),
                                  QStringLiteral("Date background colour")}));
    menu->rows()[1]->click();
    h.settle();
    EXPECT_EQ(picked, std::vector<CalendarDirectionalAction>{CalendarDirectionalAction::templates});

    // A disposed controller drops the answer.
    controller.show(h.home, QPointF(300, 320), labels, [this](CalendarDirectionalAction a) { picked.push_back(a); });
    h.settle();
    menu = h.nav->currentRoute()->content()->findChild<calendar_menu::PopupMenu *>();
    ASSERT_NE(menu, nullptr);
    // Disposed while the popup is open: the popup stays and its row can be clicked, but the pick
    // is no longer delivered, so the count remains at 1 from before.
    controller.dispose();
    menu->rows()[0]->click();
    h.settle();
    EXPECT_EQ(picked.size(), 1u);
    // After dispose a further show opens nothing, so the top route is not an action menu.
    controller.show(h.home, QPointF(300, 320), labels, [this](CalendarDirectionalAction a) { picked.push_back(a); });
    h.settle();
    EXPECT_NE(h.nav->currentRoute()->name(), calendar_routes::actionMenu);
}

TEST(CalendarDateActionLabels, TheFourDateActionsAreLookedUpInTheLanguageTables)
{
    auto english = std::make_shared<AppStrings::Table>();
    english->insert(QStringLiteral("settings.date.background.color.manage"), QStringLiteral("Background"));
    english->insert(QStringLiteral("calendar.menu.share_day"), QStringLiteral("Share"));
    english->insert(QStringLiteral("ui.month.calendar.time_templates"), QStringLiteral("Templates"));
    english->insert(QStringLiteral("toolbar.add.event"), QStringLiteral("Add"));
    // Holds one of the four keys only; the other three labels have to come from the English table.
    auto japanese = std::make_shared<AppStrings::Table>();
    japanese->insert(QStringLiteral("toolbar.add.event"), QStringLiteral("予定を追加"));
    const CalendarDirectionalLabels labels = calendarDateActionLabels(AppStrings(QStringLiteral("ja"), japanese, english));
    EXPECT_EQ(labels, (CalendarDirectionalLabels{{CalendarDirectionalAction::background, QStringLiteral("Background")},
                                                 {CalendarDirectionalAction::share, QStringLiteral("Share")},
                                                 {CalendarDirectionalAction::templates, QStringLiteral("Templates")},
                                                 {CalendarDirectionalAction::add, QStringLiteral("予定を追加")}}));
}
