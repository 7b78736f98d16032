#include "shared/app/backdrop.h"
#include "shared/presentation/common/popover/adaptive_sheet.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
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

// The editor's panel beside the harness's date: clicks on the date pass through to the calendar.
DesktopPanelRouteOf<int> *eventPanelBesideDate(SheetsHarness &h, QPointer<SheetsForm> &form)
{
    DesktopPanelOptions options;
    options.name = DesktopPanelRoute::eventPanelName;
    QPointer<QWidget> date = h.date.data();
    options.anchor = [&h, date]() -> std::optional<QRectF> {
        if (!date)
            return std::nullopt;
        return h.globalRect(date);
    };
    options.outsideCalendarHitTest = [&h, date](QPointF global, int) -> std::optional<bool> {
        return date && h.globalRect(date).contains(global);
    };
    return new DesktopPanelRouteOf<int>(
        [&form](QWidget *parent) -> QWidget * {
            auto *made = new SheetsForm(300, parent);
            form = made;
            return made;
        },
        QSizeF(412, 420), options);
}

DesktopPanelRouteOf<int> *plainPanel(QString name, QPointer<SheetsForm> &form)
{
    DesktopPanelOptions options;
    options.name = std::move(name);
    return new DesktopPanelRouteOf<int>(
        [&form](QWidget *parent) -> QWidget * {
            auto *made = new SheetsForm(300, parent);
            form = made;
            return made;
        },
        QSizeF(480, 400), options);
}

// Whether a route is still on its navigator (a closed one may already be gone).
template <typename R>
bool isOpen(const QPointer<R> &route)
{
    return route && route->isActive();
}

QWidget *surfaceOf(ui::Route *route, const char *key)
{
    return route && route->content() ? route->content()->window()->findChild<QWidget *>(QString::fromLatin1(key)) : nullptr;
}

// Whether the panel's backdrop draws what lies beneath from its picture.
bool coversBeneath(ui::Route *route)
{
    QWidget *layer = route ? route->layer() : nullptr;
    if (!layer || !layer->parentWidget())
        return false;
    for (auto *backdrop : layer->parentWidget()->findChildren<ui::Backdrop *>(QString(), Qt::FindDirectChildrenOnly))
        if (backdrop->owner() == layer)
            return backdrop->isCovering();
    return false;
}

} // namespace

class DesktopPanelRouteTest : public ::testing::Test {
protected:
    SheetsHarness h;
    QPointer<SheetsForm> form;
};

TEST_F(DesktopPanelRouteTest, AdaptivePagesFloatOutsidePanelsStayInsideThemAndAreFullPagesOnTouch)
{
    h.host.supported = false;
    h.show();
    auto panel = pushAdaptivePage<int>(h.date, [this](QWidget *parent) -> QWidget * {
        auto *made = new SheetsForm(300, parent);
        form = made;
        return made;
    });
    h.settle();
    auto *route = dynamic_cast<DesktopPanelRoute *>(h.nav->currentRoute());
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->size(), QSizeF(560, 760));
    EXPECT_TRUE(DesktopPanelRoute::isInside(form));
    EXPECT_FALSE(DesktopPanelRoute::isEventEditor(form));
    // Unanchored and drawn in the window: centred, shrunk to the view less 64.
    QWidget *surface = surfaceOf(route, "desktop-panel");
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->size(), QSize(560, 636));
    EXPECT_EQ(surface->geometry().center(), QRect(0, 0, 1000, 700).center());

    // From inside the panel a page goes on the panel's own navigator.
    auto sub = pushAdaptivePage<int>(form, [](QWidget *parent) { return new QLabel(QStringLiteral("sub"), parent); });
    h.settle();
    EXPECT_EQ(h.nav->routes().size(), 2);
    auto *nested = ui::Navigator::of(form);
    ASSERT_NE(nested, h.nav);
    EXPECT_EQ(nested->routes().size(), 2);
    EXPECT_FALSE(dynamic_cast<DesktopPanelRoute *>(nested->currentRoute()));
    nested->pop();
    EXPECT_EQ(testing_support::await(std::move(sub)), std::nullopt);
    EXPECT_TRUE(ui::popRouteOf(form, 3));
    EXPECT_EQ(testing_support::await(std::move(panel)), std::optional<int>(3));

    // On a touch host the same call pushes a full page.
    h.interaction->setMode(CalendarInputMode::touch);
    auto page = pushAdaptivePage<int>(h.date, [](QWidget *parent) { return new QLabel(QStringLiteral("page"), parent); });
    h.settle();
    EXPECT_EQ(h.nav->currentRoute()->kind(), ui::Route::Kind::page);
    EXPECT_FALSE(dynamic_cast<DesktopPanelRoute *>(h.nav->currentRoute()));
    h.nav->pop();
    EXPECT_EQ(testing_support::await(std::move(page)), std::nullopt);
}

TEST_F(DesktopPanelRouteTest, FormSheetsOpenAsMenusChoiceWindowsOrSheetsByWhereTheyOpen)
{
    h.show();
    const QSizeF menuSize(240, 188);
    // Outside panels on Windows: the in-window menu, in the application theme and no panel scope.
    auto menu = showAdaptiveFormSheet<int>(
        [this](QWidget *parent) -> QWidget * {
            auto *made = new SheetsForm(188, parent);
            form = made;
            return made;
        },
        h.toolbarButton, {.pointerMenuSize = menuSize});
    h.settle();
    ASSERT_TRUE(h.nav->currentRoute()->content());
    auto *inWindow = qobject_cast<InWindowChoice *>(h.nav->currentRoute()->content());
    ASSERT_NE(inWindow, nullptr);
    EXPECT_FALSE(DesktopPanelRoute::isInside(form));
    EXPECT_TRUE(std::holds_alternative<RoundedRectangleBorder>(inWindow->surface()->shape()));
    EXPECT_EQ(h.nav->currentRoute()->barrierColor(), QColor(Qt::transparent));
    // A tap outside dismisses it.
    h.click(QPoint(900, 650));
    EXPECT_EQ(testing_support::await(std::move(menu)), std::nullopt);

    // From inside the event editor's panel: a choice window that still belongs to the editor.
    auto *editor = eventPanelBesideDate(h, form);
    auto editing = h.nav->push(editor);
    h.settle();
    QPointer<SheetsForm> editorForm = form;
    auto choice = showAdaptiveFormSheet<int>(
        [this](QWidget *parent) -> QWidget * {
            auto *made = new SheetsForm(188, parent);
            form = made;
            return made;
        },
        editorForm->field, {.pointerMenuSize = menuSize});
    h.settle();
    auto *window = h.nav->currentRoute()->content()->findChild<NativeChoiceWindow *>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->kind(), QStringLiteral("pointerMenu"));
    EXPECT_TRUE(DesktopPanelRoute::isEventEditor(form));
    EXPECT_EQ(DesktopPanelRoute::hostPlatformOf(form), TargetPlatform::windows);
    EXPECT_TRUE(ui::popRouteOf(form, 11));
    EXPECT_EQ(testing_support::await(std::move(choice)), std::optional<int>(11));
    h.settle();
    EXPECT_TRUE(editor->isCurrent());
    ui::popRouteOf(editorForm, 1);
    EXPECT_EQ(testing_support::await(std::move(editing)), std::optional<int>(1));

    // On a touch host: a modal bottom sheet.
    h.theme->setValue([&] {
        ui::ThemeData data = ui::Theme::read(h.appView);
        data.theme.platform = TargetPlatform::other;
        return data;
    }());
    auto sheet = showAdaptiveFormSheet<int>(
        [](QWidget *parent) -> QWidget * { return new SheetsForm(200, parent); }, h.date,
        {.isScrollControlled = true, .showDragHandle = true});
    h.settle();
    EXPECT_EQ(h.nav->currentRoute()->kind(), ui::Route::Kind::sheet);
    EXPECT_TRUE(h.nav->currentRoute()->sheetOptions().showDragHandle);
    h.nav->pop();
    EXPECT_EQ(testing_support::await(std::move(sheet)), std::nullopt);
}

TEST_F(DesktopPanelRouteTest, TheDefaultAnchorIsTheClickedControlElseALowEnoughOwnBox)
{
    h.show();
    auto *tall = new QWidget(h.home);
    tall->setGeometry(500, 100, 200, 130);
    auto *low = new QWidget(h.home);
    low->setGeometry(500, 300, 200, 120);
    tall->show();
    low->show();
    // No pointer went down: only a box at most 120 high anchors.
    EXPECT_EQ(adaptive_sheet::defaultAnchor(tall), std::nullopt);
    EXPECT_EQ(adaptive_sheet::defaultAnchor(low), h.globalRect(low));

    // A click in this view: the clicked button, wherever the form is opened from.
    h.click(h.inRoot(h.toolbarButton, QPoint(5, 5)));
    EXPECT_EQ(h.toolbarClicks, 1);
    EXPECT_EQ(adaptive_sheet::defaultAnchor(tall), h.globalRect(h.toolbarButton));
    // A press on nothing clickable: the point where it went down.
    h.click(h.inRoot(h.home, QPoint(700, 500)));
    EXPECT_EQ(adaptive_sheet::defaultAnchor(tall), QRectF(QPointF(h.home->mapToGlobal(QPoint(700, 500))), QSizeF(0, 0)));

    // The pointer went down in another view: only the own box.
    QWidget other;
    new CalendarInteraction(&other, CalendarInputMode::pointer);
    other.resize(100, 100);
    other.show();
    (void)QTest::qWaitForWindowExposed(&other);
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    drainEvents();
    EXPECT_EQ(adaptive_sheet::defaultAnchor(tall), std::nullopt);
    EXPECT_EQ(adaptive_sheet::defaultAnchor(low), h.globalRect(low));
}

TEST_F(DesktopPanelRouteTest, AFormSheetFollowsTheApplicationWhenTheHostMovesTheMainRectangle)
{
    h.host.main = QRectF(100, 80, 800, 560);
    h.show();
    // A date cell low enough to anchor a form opened from it.
    auto answer = showAdaptiveFormSheet<int>([](QWidget *parent) -> QWidget * { return new SheetsForm(200, parent); },
                                             h.date, {});
    h.settle();
    ASSERT_FALSE(h.host.popovers.empty());
    const auto &popover = h.host.popovers.rbegin()->second;
    const QRectF atOpen(QPointF(h.date->mapTo(h.root.get(), QPoint(0, 0))), QSizeF(80, 40));
    ASSERT_TRUE(popover.anchor.has_value());
    EXPECT_EQ(*popover.anchor, atOpen);

    h.host.moveMainWindow(QPointF(40, 30));
    h.settle();
    // The application moved inside the surface; the anchor went with it.
    const QRectF moved(QPointF(h.date->mapTo(h.root.get(), QPoint(0, 0))), QSizeF(80, 40));
    EXPECT_EQ(moved, atOpen.translated(40, 30));
    const QList<testing_support::FakePopoverHost::Call> updates = h.host.callsTo("update");
    ASSERT_FALSE(updates.isEmpty());
    EXPECT_EQ(updates.last().arguments.toMap().value("anchor"),
              QVariant(QVariantMap{{"left", moved.left()}, {"top", moved.top()}, {"width", 80.0}, {"height", 40.0}}));
    h.nav->currentRoute()->content()->findChild<NativeChoiceWindow *>()->close_(std::any(), nullptr);
    EXPECT_EQ(testing_support::await(std::move(answer)), std::nullopt);
}

TEST_F(DesktopPanelRouteTest, TheEventPanelLetsDatesThroughAndSwallowsOtherOutsideClicks)
{
    h.host.supported = false;
    h.show();
    const auto open = [&] {
        auto *route = eventPanelBesideDate(h, form);
        h.nav->pushRoute(route);
        h.settle();
        return route;
    };
    QPointer<DesktopPanelRoute> route = open();
    QWidget *surface = surfaceOf(route, "desktop-event-popover");
    ASSERT_NE(surface, nullptr);
    // Beside the date, with no barrier: the calendar stays under the pointer.
    // The frame starts at the arrow's tip, on the date's right edge; the body 18 further.
    EXPECT_EQ(surface->geometry().left(), 380);
    EXPECT_EQ(static_cast<PopoverSurface *>(surface)->insets(), QMarginsF(18, 0, 0, 0));
    EXPECT_EQ(h.root->childAt(h.inRoot(h.toolbarButton, QPoint(5, 5))), h.toolbarButton);
    EXPECT_EQ(h.root->childAt(h.inRoot(h.date, QPoint(5, 5))), h.date);
    EXPECT_EQ(route->barrierColor(), QColor(Qt::transparent));
    // The calendar beneath stays live: it is drawn as it is, not from a picture.
    EXPECT_FALSE(coversBeneath(route));

    // A date the hit test knows takes the click, and the panel closes.
    h.click(h.inRoot(h.date, QPoint(10, 10)));
    EXPECT_EQ(h.date->presses, 1);
    EXPECT_EQ(h.date->releases, 1);
    EXPECT_FALSE(isOpen(route));
    h.settle();

    // A toolbar button does not: the panel closes and the button never saw the click.
    route = open();
    h.click(h.inRoot(h.toolbarButton, QPoint(10, 10)));
    EXPECT_EQ(h.toolbarClicks, 0);
    EXPECT_FALSE(isOpen(route));
    h.settle();

    // A click travels at most 18 between press and release; further it is a drag.
    const QPoint down = h.inRoot(h.home, QPoint(600, 500));
    route = open();
    h.pressAndRelease(down, down + QPoint(19, 0));
    EXPECT_TRUE(isOpen(route));
    h.pressAndRelease(down, down + QPoint(18, 0));
    EXPECT_FALSE(isOpen(route));
    h.settle();

    // Another button than the primary alone never dismisses.
    route = open();
    QTest::mouseClick(h.root->windowHandle(), Qt::RightButton, {}, down);
    drainEvents();
    EXPECT_TRUE(isOpen(route));
    // Clicks inside the panel are the panel's.
    h.click(h.inRoot(form->field, QPoint(5, 5)));
    EXPECT_TRUE(isOpen(route));
    EXPECT_TRUE(form->field->hasFocus());
}

TEST_F(DesktopPanelRouteTest, EscapeClosesEveryPanelButTheEventEditors)
{
    h.host.supported = false;
    h.show();
    auto *editor = eventPanelBesideDate(h, form);
    h.nav->pushRoute(editor);
    h.settle();
    form->field->setFocus();
    QTest::keyClick(form->field, Qt::Key_Escape);
    drainEvents();
    EXPECT_TRUE(editor->isActive()); // the editor answers Escape itself
    ui::popRouteOf(form, 0);
    h.settle();

    const QString names[] = {DesktopPanelRoute::windowsSettingsName, QStringLiteral("/templates/editor")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QPointer<DesktopPanelRouteOf<int>> panel = plainPanel(name, form);
        auto answer = h.nav->push(panel.data());
        h.settle();
        form->field->setFocus();
        QTest::keyClick(form->field, Qt::Key_Escape);
        drainEvents();
        EXPECT_FALSE(isOpen(panel));
        EXPECT_EQ(testing_support::await(std::move(answer)), std::nullopt);
        h.settle();
    }
}

TEST_F(DesktopPanelRouteTest, TheSignInHidesAPanelThatReturnsWithItsTextAndFocus)
{
    h.host.supported = false;
    h.show();
    h.signIn.bind([](bool, EmailSignInNavigation::Callback) {});
    auto *panel = plainPanel(QStringLiteral("/templates/editor"), form);
    h.nav->pushRoute(panel);
    h.settle();
    QWidget *surface = surfaceOf(panel, "desktop-panel");
    ASSERT_NE(surface, nullptr);
    // Every press is the panel's: what lies beneath is drawn from a picture.
    EXPECT_TRUE(coversBeneath(panel));
    form->field->setFocus();
    QTest::keyClicks(form->field, QStringLiteral("Dentist"));
    ASSERT_TRUE(form->field->hasFocus());

    ASSERT_TRUE(h.signIn.show());
    drainEvents();
    EXPECT_TRUE(panel->isSuspendedForEmailSignIn());
    EXPECT_FALSE(surface->isVisible());
    EXPECT_FALSE(form->field->hasFocus());
    EXPECT_FALSE(coversBeneath(panel));
    // No barrier while hidden: the window answers as if the panel were not there.
    EXPECT_EQ(h.root->childAt(h.inRoot(h.toolbarButton, QPoint(5, 5))), h.toolbarButton);
    h.field->setFocus();

    h.signIn.finish();
    drainEvents();
    EXPECT_FALSE(panel->isSuspendedForEmailSignIn());
    EXPECT_TRUE(surface->isVisible());
    EXPECT_TRUE(coversBeneath(panel));
    EXPECT_EQ(form->field->text(), QStringLiteral("Dentist"));
    EXPECT_TRUE(form->field->hasFocus());
    EXPECT_TRUE(panel->isActive());
}

TEST_F(DesktopPanelRouteTest, NativePanelsTellTheirKindAndHideForTheSignIn)
{
    h.show();
    h.signIn.bind([](bool, EmailSignInNavigation::Callback) {});
    const struct {
        QString name;
        const char *kind;
    } kinds[] = {{DesktopPanelRoute::eventPanelName, "event"},
                 {DesktopPanelRoute::windowsSettingsName, "settings"},
                 {QStringLiteral("/calendar/weather"), "panel"}};
    for (const auto &row : kinds) {
        SCOPED_TRACE(row.kind);
        QPointer<DesktopPanelRoute> panel = row.name == DesktopPanelRoute::eventPanelName
                                       ? static_cast<DesktopPanelRoute *>(eventPanelBesideDate(h, form))
                                       : plainPanel(row.name, form);
        h.nav->pushRoute(panel);
        h.settle();
        ASSERT_FALSE(h.host.popovers.empty());
        const int id = h.host.popovers.rbegin()->first;
        EXPECT_EQ(h.host.popovers.at(id).kind, QString::fromLatin1(row.kind));
        EXPECT_TRUE(h.host.popovers.at(id).visible);
        ASSERT_NE(form, nullptr);

        h.signIn.show();
        h.settle();
        EXPECT_FALSE(h.host.popovers.at(id).visible);
        h.signIn.finish();
        h.settle();
        EXPECT_TRUE(h.host.popovers.at(id).visible);

        // The answer closes it at once: the host hid it, the route goes without its fade.
        QPointer<QWidget> layer = panel->layer();
        EXPECT_TRUE(ui::popRouteOf(form, 2));
        EXPECT_FALSE(isOpen(panel));
        EXPECT_TRUE(!layer || !layer->isVisible());
        h.settle();
        EXPECT_EQ(h.host.popovers.count(id), 0u);
    }
}

TEST_F(DesktopPanelRouteTest, TheNativeEventPanelJudgesOutsideClicksAndTheHostsDismissRequestsAlike)
{
    h.show();
    QPointer<DesktopPanelRoute> route = eventPanelBesideDate(h, form);
    h.nav->pushRoute(route);
    h.settle();
    ASSERT_FALSE(h.host.popovers.empty());
    EXPECT_TRUE(h.host.popovers.rbegin()->second.visible);
    // The window keeps working under a native panel.
    EXPECT_EQ(h.root->childAt(h.inRoot(h.date, QPoint(5, 5))), h.date);
    h.click(h.inRoot(h.toolbarButton, QPoint(10, 10)));
    EXPECT_EQ(h.toolbarClicks, 0);
    EXPECT_FALSE(isOpen(route));
    h.settle();
    EXPECT_TRUE(h.host.popovers.empty());

    route = eventPanelBesideDate(h, form);
    h.nav->pushRoute(route);
    h.settle();
    h.click(h.inRoot(h.date, QPoint(10, 10)));
    EXPECT_EQ(h.date->releases, 1);
    EXPECT_FALSE(isOpen(route));
    h.settle();

    // The host asks (the application was deactivated): the panel goes as after an outside click.
    route = eventPanelBesideDate(h, form);
    h.nav->pushRoute(route);
    h.settle();
    const int id = h.host.popovers.rbegin()->first;
    EXPECT_TRUE(testing_support::await(h.host.requestDismiss(id)).isSuccess());
    EXPECT_FALSE(isOpen(route));
}

TEST(DesktopPanelRouteOutside, AnAnchoredPanelClosesOnATapOutsideThatReachesNothingElse)
{
    for (const bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "in the window");
        SheetsHarness harness;
        harness.host.supported = native;
        harness.show();
        DesktopPanelOptions options;
        options.name = QStringLiteral("/calendars");
        QPointer<QWidget> date = harness.date.data();
        options.anchor = [&harness, date]() -> std::optional<QRectF> { return harness.globalRect(date); };
        QPointer<DesktopPanelRouteOf<int>> route = new DesktopPanelRouteOf<int>(
            [](QWidget *parent) { return new SheetsForm(200, parent); }, QSizeF(360, 420), options);
        auto answer = harness.nav->push(route.data());
        harness.settle();
        EXPECT_EQ(route->barrierColor(), QColor(Qt::transparent));
        harness.click(harness.inRoot(harness.toolbarButton, QPoint(10, 10)));
        EXPECT_EQ(harness.toolbarClicks, 0);
        EXPECT_EQ(harness.date->presses, 0);
        EXPECT_FALSE(isOpen(route));
        EXPECT_EQ(testing_support::await(std::move(answer)), std::nullopt);
    }
}
