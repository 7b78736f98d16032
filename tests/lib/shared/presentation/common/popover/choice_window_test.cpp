#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_choice_layout.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"
#include "shared/presentation/common/popover/native_choice_window.h"
#include "shared/presentation/common/popover/popover_surface.h"
#include "shared/presentation/common/popover/windows_native_popover_host.h"
#include "sheets_harness.h"

#include <gtest/gtest.h>

using sheets_testing::SheetsForm;
using sheets_testing::SheetsHarness;
using testing_support::drainEvents;

namespace {

// A context menu of five 36-high rows with 4 above and below.
constexpr QSizeF kFiveRowMenu(240, 5 * 36 + 8);

struct ChoiceCase {
    const char *name;
    QRectF anchor;
    std::optional<double> rowHeight;
    std::optional<QSizeF> menuSize;
    double arrow;
    double naturalHeight;
    QRectF expected;
    bool below;
};

} // namespace

TEST(DesktopChoiceLayout, PlacesMenusAndFormsBesideTheirAnchor)
{
    const QRectF bounds(16, 16, 968, 668); // a 1000 x 700 window less the margin of 16
    const ChoiceCase cases[] = {
        // Near the top the menu has no room above the pointer: below it.
        {"menu near the top", QRectF(500, 40, 0, 0), {}, kFiveRowMenu, 0, 188, QRectF(500, 40, 240, 188), true},
        // It opens above the pointer whenever it fits there.
        {"menu near the bottom", QRectF(500, 650, 0, 0), {}, kFiveRowMenu, 0, 188, QRectF(500, 462, 240, 188), false},
        {"menu in the middle", QRectF(500, 350, 0, 0), {}, kFiveRowMenu, 0, 188, QRectF(500, 162, 240, 188), false},
        // Near the right edge its left edge is the pointer less its width.
        {"menu near the right edge", QRectF(900, 350, 0, 0), {}, kFiveRowMenu, 0, 188, QRectF(660, 162, 240, 188), false},
        // A pointer beyond the bounds is clamped in first.
        {"pointer outside", QRectF(1200, 350, 0, 0), {}, kFiveRowMenu, 0, 188, QRectF(744, 162, 240, 188), false},
        // Forms: below when 240 fit there, centred on the anchor, cut to the room.
        {"form with room below", QRectF(400, 300, 100, 30), {}, {}, 18, 400, QRectF(270, 330, 360, 354), true},
        {"form near the bottom", QRectF(400, 600, 100, 30), {}, {}, 18, 400, QRectF(270, 200, 360, 400), false},
        {"form at the left edge", QRectF(0, 100, 40, 30), {}, {}, 18, 200, QRectF(16, 130, 360, 200), true},
        // A bottom row lined up with the anchor: never below, as high as the bounds allow.
        {"bottom row", QRectF(400, 300, 100, 30), 36.0, {}, 0, 300, QRectF(270, 33, 360, 300), false},
        {"bottom row, tall content", QRectF(400, 300, 100, 30), 36.0, {}, 0, 900, QRectF(270, 16, 360, 578), false},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopChoiceLayout layout = DesktopChoiceLayout::make(bounds, c.anchor, c.rowHeight, c.menuSize, c.arrow);
        const DesktopChoiceLayout::Placement placed = layout.place(c.naturalHeight);
        EXPECT_EQ(placed.rect, c.expected);
        EXPECT_EQ(placed.below, c.below);
        EXPECT_EQ(placed.arrowOffset, layout.anchor.center().x() - placed.rect.left());
        EXPECT_EQ(layout.position(placed.rect.height()), placed.rect.topLeft());
    }
    // The bottom row's centre lies on the anchor's centre (the content is cut at the bounds' top otherwise).
    const DesktopChoiceLayout row = DesktopChoiceLayout::make(bounds, QRectF(400, 300, 100, 30), 36.0, {}, 0);
    const QRectF placed = row.place(300).rect;
    EXPECT_EQ(placed.bottom() - 18, 315);
    EXPECT_EQ(row.maxHeight(), 578);
}

class ChoiceWindowTest : public ::testing::Test {
protected:
    SheetsHarness h;
    QPointer<SheetsForm> form;

    ui::Route::Builder formOf(int height)
    {
        return [this, height](QWidget *parent) -> QWidget * {
            auto *made = new SheetsForm(height, parent);
            form = made;
            return made;
        };
    }
    Task<std::optional<int>> open(ui::Route::Builder builder, AdaptiveFormSheetOptions options, QWidget *context = nullptr)
    {
        return showAdaptiveFormSheet<int>(std::move(builder), context ? context : h.date.data(), std::move(options));
    }
    NativeChoiceWindow *window() const
    {
        ui::Route *top = h.nav->currentRoute();
        return top && top->content() ? top->content()->findChild<NativeChoiceWindow *>() : nullptr;
    }
    // The host's view of the one choice popover.
    const testing_support::FakePopoverHost::Popover *popover() const
    {
        return h.host.popovers.empty() ? nullptr : &h.host.popovers.rbegin()->second;
    }
};

TEST_F(ChoiceWindowTest, AWindowFollowsItsMeasuredHeightUpToTheRootHeightAndIgnoresWobble)
{
    h.show();
    const struct {
        const char *name;
        int height;
        double expected;
    } rows[] = {{"short", 200, 200}, {"taller than the root", 800, 560}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto answer = open(formOf(row.height), {});
        drainEvents();
        NativeChoiceWindow *w = window();
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->host(), nullptr);
        // Not ready until measured: the host is never told to show it.
        EXPECT_FALSE(w->isReady());
        EXPECT_EQ(w->host()->config().kind, QStringLiteral("selection"));
        h.settle();
        EXPECT_TRUE(w->isMeasured());
        EXPECT_EQ(w->windowSize(), QSizeF(360, row.expected));
        ASSERT_NE(popover(), nullptr);
        EXPECT_EQ(popover()->size, QSizeF(360, row.expected));
        EXPECT_TRUE(popover()->visible);

        // Wobbles under half a pixel redo nothing; a real change follows.
        const int builds = w->builds();
        const qsizetype updates = h.host.callsTo("update").size();
        w->rootMeasured_(QSizeF(360, row.expected + 0.4));
        w->rootMeasured_(QSizeF(360, row.expected - 0.4));
        h.settle(2);
        EXPECT_EQ(w->builds(), builds);
        EXPECT_EQ(h.host.callsTo("update").size(), updates);
        form->setHeight(120);
        h.settle();
        EXPECT_EQ(w->windowSize(), QSizeF(360, 120));
        // Nothing measured is still a window a pixel high.
        w->rootMeasured_(QSizeF(360, 0));
        h.settle();
        EXPECT_EQ(w->windowSize(), QSizeF(360, 1));

        // The content answers by popping its navigator: the root page closes the window with it.
        EXPECT_TRUE(ui::popRouteOf(form, 7));
        EXPECT_EQ(testing_support::await(std::move(answer)), std::optional<int>(7));
        h.settle();
        EXPECT_EQ(h.nav->routes().size(), 1);
    }
}

TEST_F(ChoiceWindowTest, TheSizeReporterReportsChangesOnlyAfterTheFrame)
{
    QList<QSizeF> reports;
    ChoiceSizeReporter reporter([&reports](QSizeF size) { reports << size; });
    reporter.sizeChanged_(QSizeF(360, 200));
    EXPECT_TRUE(reports.isEmpty());
    h.frame();
    reporter.sizeChanged_(QSizeF(360, 200));
    h.frame();
    reporter.sizeChanged_(QSizeF(360, 210));
    reporter.sizeChanged_(QSizeF(360, 220));
    h.frame();
    // The size it has then, once per frame it changed in.
    EXPECT_EQ(reports, (QList<QSizeF>{QSizeF(360, 200), QSizeF(360, 220), QSizeF(360, 220)}));
}

TEST_F(ChoiceWindowTest, ADateMenuIsASelectionOverASubPageAndADateMenuAgainAfterThePop)
{
    h.show();
    auto answer = open(formOf(150), {.dateContextMenu = true, .pointerMenuSize = kFiveRowMenu});
    drainEvents();
    // A pointer menu outside panels on Windows is the in-window menu; from inside a panel a choice window.
    EXPECT_EQ(window(), nullptr);
    h.nav->pop();
    drainEvents();

    auto *panelPlace = new QWidget(h.home);
    new DesktopPanelScope(panelPlace, {TargetPlatform::windows, true});
    auto *context = new QWidget(panelPlace);
    context->setGeometry(300, 200, 80, 40);
    panelPlace->show();
    auto menu = open(formOf(150), {.dateContextMenu = true, .pointerMenuSize = kFiveRowMenu}, context);
    drainEvents();
    NativeChoiceWindow *w = window();
    ASSERT_NE(w, nullptr);
    h.settle();
    EXPECT_EQ(w->kind(), QStringLiteral("dateMenu"));
    EXPECT_EQ(popover()->kind, QStringLiteral("dateMenu"));
    EXPECT_EQ(w->windowSize(), QSizeF(240, 150));
    // Opened from the editor's panel, the choice still counts as the editor's; the date-menu
    // session finds the dialog route that shows it.
    EXPECT_TRUE(DesktopPanelRoute::isEventEditor(form));
    EXPECT_EQ(CalendarDateMenuRouteScope::maybeOf(form), h.nav->currentRoute());

    // A sub-page stays inside the window, which takes the page size.
    auto sub = pushAdaptivePage<int>(form, [](QWidget *parent) { return new QLabel(QStringLiteral("sub"), parent); });
    h.settle();
    ASSERT_NE(w->nestedNavigator(), nullptr);
    EXPECT_EQ(w->nestedNavigator()->routes().size(), 2);
    EXPECT_EQ(w->kind(), QStringLiteral("selection"));
    EXPECT_EQ(popover()->kind, QStringLiteral("selection"));
    EXPECT_EQ(popover()->size, QSizeF(480, 720));
    EXPECT_EQ(w->host()->config().anchorBottomRowHeight, std::nullopt);

    w->nestedNavigator()->pop();
    h.settle();
    EXPECT_EQ(w->kind(), QStringLiteral("dateMenu"));
    EXPECT_EQ(popover()->kind, QStringLiteral("dateMenu"));
    EXPECT_EQ(popover()->size, QSizeF(240, 150));
    EXPECT_EQ(testing_support::await(std::move(sub)), std::nullopt);

    // The host's dismiss request pops the root page: the window closes, with none.
    const int id = popover()->id;
    QPointer<NativeChoiceWindow> held(w);
    EXPECT_TRUE(testing_support::await(h.host.requestDismiss(id)).isSuccess());
    EXPECT_TRUE(!held || held->isClosed());
    EXPECT_EQ(testing_support::await(std::move(menu)), std::nullopt);
}

TEST_F(ChoiceWindowTest, TheInWindowChoiceIsCentredWithoutAnAnchorAndBesideItWithOne)
{
    h.show();
    QWidget area;
    area.resize(1000, 700);
    new ui::Theme(&area, ui::Theme::read(h.appView));
    auto *centred = inWindowChoice_(&area, {}, formOf(900), {}, [] { return std::optional<QRectF>(); });
    centred->setGeometry(area.rect());
    area.show();
    drainEvents();
    EXPECT_EQ(centred->surface()->geometry(), QRect(320, 70, 360, 560));
    EXPECT_FALSE(centred->placement().has_value());

    // With a bottom row and no pointer size: no margin, never below, the bottom row on the anchor.
    const QRectF anchor(QPointF(area.mapToGlobal(QPoint(400, 300))), QSizeF(100, 30));
    auto *rowChoice = inWindowChoice_(&area, 36.0, formOf(300), {}, [anchor] { return std::optional<QRectF>(anchor); });
    rowChoice->setGeometry(area.rect());
    rowChoice->show();
    drainEvents();
    EXPECT_EQ(rowChoice->bounds(), QRectF(0, 0, 1000, 700));
    ASSERT_TRUE(rowChoice->placement().has_value());
    EXPECT_FALSE(rowChoice->placement()->below);
    // The arrow zone lies under the content: the bottom row's centre is the anchor's.
    EXPECT_EQ(rowChoice->surface()->geometry().bottom() + 1 - 18 - 18, 315);
    EXPECT_TRUE(std::holds_alternative<DesktopPopoverBorder>(rowChoice->surface()->shape()));
    EXPECT_EQ(std::get<DesktopPopoverBorder>(rowChoice->surface()->shape()).direction(), AxisDirection::down);
}

TEST_F(ChoiceWindowTest, WithoutNativePopoversTheChoiceIsDrawnInTheWindowWithItsArrow)
{
    h.host.supported = false;
    h.show();
    auto *panelPlace = new QWidget(h.home);
    new DesktopPanelScope(panelPlace, {TargetPlatform::windows, false});
    auto *context = new QWidget(panelPlace);
    context->setGeometry(300, 200, 80, 40);
    panelPlace->show();
    auto answer = open(formOf(200), {}, context);
    h.settle();
    NativeChoiceWindow *w = window();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->host(), nullptr);
    EXPECT_TRUE(w->host()->isFallback());
    auto *choice = w->findChild<InWindowChoice *>();
    ASSERT_NE(choice, nullptr);
    // Anchored at the context's own box (no pointer went down, and it is low enough).
    ASSERT_TRUE(choice->placement().has_value());
    EXPECT_TRUE(choice->placement()->below);
    EXPECT_EQ(choice->surface()->geometry().top(), 240);
    EXPECT_EQ(choice->surface()->insets(), QMarginsF(0, 18, 0, 0));
    EXPECT_EQ(choice->surface()->objectName(), QStringLiteral("desktop-form-selection"));

    // A tap beside it closes with none.
    h.click(QPoint(900, 650));
    EXPECT_EQ(testing_support::await(std::move(answer)), std::nullopt);
    h.settle();
    EXPECT_EQ(h.nav->routes().size(), 1);

    // Only the first close counts.
    auto again = open(formOf(200), {}, context);
    h.settle();
    NativeChoiceWindow *second = window();
    ASSERT_NE(second, nullptr);
    second->close_(std::any(), nullptr);
    EXPECT_TRUE(second->isClosed());
    second->close_(5, nullptr);
    EXPECT_EQ(testing_support::await(std::move(again)), std::nullopt);
}
