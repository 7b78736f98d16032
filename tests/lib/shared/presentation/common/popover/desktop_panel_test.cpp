/*
 * Checks what a widget learns about the popover panel around it, and how routes behave in such a
 * panel. The host queries are answered by the nearest enclosing scope, or by the theme where no
 * scope encloses the widget. A small view stores the answers on each rebuild, so the tests can see
 * both the values and how many rebuilds a change caused. The later tests work with routes: one
 * remembered in a scope until it is deleted, and a nested navigator whose root page passes its
 * first answer on to the panel that holds it.
 */
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"
#include "shared/presentation/common/popover/nested_root_page_route.h"
#include "support/test_support.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;

namespace {

// Reads the host queries in each rebuild, as a view inside a panel does.
class PanelQueryView : public ui::View {
public:
    // The call reaches this class's own override, after the fields below have their defaults, so a
    // new view has its answers at once and starts with `builds` at 1.
    explicit PanelQueryView(QWidget *parent) : View(parent) { rebuild(); }
    int builds = 0;
    bool inside = false;
    bool editor = false;
    TargetPlatform platform = TargetPlatform::other;

protected:
    void rebuild() override
    {
        ++builds;
        inside = DesktopPanelRoute::isInside(this);
        editor = DesktopPanelRoute::isEventEditor(this);
        platform = DesktopPanelRoute::hostPlatformOf(this);
    }
};

// Starts from the fallback so that two of these themes differ in platform alone.
ui::ThemeData panelTestTheme(TargetPlatform platform)
{
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.platform = platform;
    return data;
}

} // namespace

TEST(DesktopPanelRoute, OutsidePanelsTheThemeAnswersInsideTheNearestScope)
{
    QWidget root;
    auto *theme = new ui::Theme(&root, panelTestTheme(TargetPlatform::macOS));
    auto *outside = new PanelQueryView(&root);
    EXPECT_FALSE(outside->inside);
    EXPECT_FALSE(outside->editor);
    EXPECT_EQ(outside->platform, TargetPlatform::macOS);
    theme->setValue(panelTestTheme(TargetPlatform::other));
    drainEvents();
    EXPECT_EQ(outside->platform, TargetPlatform::other); // the theme was a dependency

    // The event editor's panel, and a choice window opened from inside it.
    auto *editorPanel = new QWidget(&root);
    // The scope says windows while the theme now says `other`, so the platform read below can only
    // come from the scope.
    auto *editorScope = new DesktopPanelScope(editorPanel, {TargetPlatform::windows, true});
    auto *inEditor = new PanelQueryView(editorPanel);
    EXPECT_TRUE(inEditor->inside);
    EXPECT_TRUE(inEditor->editor);
    EXPECT_EQ(inEditor->platform, TargetPlatform::windows);
    // The nearest scope hides the outer one, so the editor flag has to be handed on by the opener.
    // With false in the inner scope, the view in `choice` would report no editor although the
    // editor's panel encloses it.
    auto *choice = new QWidget(inEditor);
    new DesktopPanelScope(choice, {TargetPlatform::windows, DesktopPanelRoute::isEventEditor(inEditor)});
    EXPECT_TRUE((new PanelQueryView(choice))->editor);

    // Another panel is not the editor's.
    auto *settingsPanel = new QWidget(&root);
    new DesktopPanelScope(settingsPanel, {TargetPlatform::macOS, false});
    auto *inSettings = new PanelQueryView(settingsPanel);
    EXPECT_TRUE(inSettings->inside);
    EXPECT_FALSE(inSettings->editor);

    // Dependants follow a change of either field, and only a change.
    const int builds = inEditor->builds;
    // An equal value must not cause a rebuild, hence the unchanged count after the events have
    // run.
    editorScope->setValue({TargetPlatform::windows, true});
    drainEvents();
    EXPECT_EQ(inEditor->builds, builds);
    editorScope->setValue({TargetPlatform::macOS, true});
    drainEvents();
    EXPECT_EQ(inEditor->platform, TargetPlatform::macOS);
    editorScope->setValue({TargetPlatform::macOS, false});
    drainEvents();
    EXPECT_FALSE(inEditor->editor);
    // One rebuild for the platform and one for the editor flag; the equal value added none.
    EXPECT_EQ(inEditor->builds, builds + 2);

    // Without any theme the fallback's platform answers.
    QWidget bare;
    EXPECT_EQ(DesktopPanelRoute::hostPlatformOf(&bare), ui::Theme::fallback().theme.platform);
}

TEST(DesktopPanelRoute, DesktopHostsAreWindowsAndMacOSAtAnySize)
{
    const struct {
        TargetPlatform platform;
        bool desktop;
    } rows[] = {{TargetPlatform::windows, true}, {TargetPlatform::macOS, true}, {TargetPlatform::other, false}};
    for (const auto &row : rows) {
        // A phone-sized and a large window must give the same answer, since only the platform
        // counts.
        for (const QSize size : {QSize(360, 640), QSize(2560, 1440)}) {
            QWidget root;
            root.resize(size);
            new ui::Theme(&root, panelTestTheme(row.platform));
            auto *view = new QWidget(&root);
            EXPECT_EQ(DesktopPanelRoute::isDesktopHost(view), row.desktop) << int(row.platform);
            // A panel's own platform wins over the theme's.
            new DesktopPanelScope(view, {row.desktop ? TargetPlatform::other : TargetPlatform::windows, false});
            // The scope holds the opposite case: under a windows theme it says `other` and true
            // turns false, under `other` it says windows and false turns true. It is attached to
            // `view` itself, so a widget's own scope counts as well as an ancestor's.
            EXPECT_EQ(DesktopPanelRoute::isDesktopHost(view), !row.desktop);
        }
    }
}

TEST(CalendarDateMenuRouteScope, AnswersTheRecordedRouteWhileItLives)
{
    QWidget root;
    auto *inner = new QWidget(&root);
    EXPECT_EQ(CalendarDateMenuRouteScope::maybeOf(inner), nullptr);
    // Neither route is ever pushed, so no navigator owns them and the test deletes both itself.
    auto *route = ui::dialogRoute(QStringLiteral("menu"), {});
    auto *scope = new CalendarDateMenuRouteScope(&root, route);
    EXPECT_EQ(CalendarDateMenuRouteScope::maybeOf(inner), route);
    auto *other = ui::dialogRoute(QStringLiteral("menu"), {});
    scope->setValue(other);
    EXPECT_EQ(CalendarDateMenuRouteScope::maybeOf(inner), other);
    // The scope still records this route, but must answer null once it is gone instead of a
    // dangling pointer.
    delete other;
    EXPECT_EQ(CalendarDateMenuRouteScope::maybeOf(inner), nullptr);
    delete route;
}

TEST(NestedRootPageRoute, ItsFirstPopAnswersThePanelAndTheRootPageStays)
{
    ui::Navigator outer;
    outer.resize(800, 600);
    outer.pushRoute(ui::pageRoute(QStringLiteral("home"), {}));
    EXPECT_FALSE(outer.pop()); // an ordinary first route is never popped
    EXPECT_EQ(outer.routes().size(), 1);

    QList<int> depths;
    ChoiceNavigationObserver observer([&depths](int depth) { depths << depth; });
    ui::Navigator *nested = nullptr;
    NestedRootPageRoute<int> *root = nullptr;
    // Optional because the task only comes into being when the panel's builder runs.
    std::optional<Task<std::optional<int>>> rootAnswer;
    QList<std::any> popped;
    ui::RouteOf<int> *panel = nullptr;
    // The builder captures `panel` by reference and runs on the push, after the assignment, so the
    // root page's callback finds the finished route.
    panel = ui::dialogRoute<int>(QStringLiteral("panel"), [&](QWidget *parent) {
        auto *box = new QWidget(parent);
        auto *layout = new QVBoxLayout(box);
        nested = new ui::Navigator(box);
        layout->addWidget(nested);
        nested->addObserver(&observer);
        // As a panel does: the root page's answer closes the panel with it.
        root = new NestedRootPageRoute<int>(QStringLiteral("form"), {}, [&popped, &panel](std::any result) {
            popped << result;
            panel->pop(std::move(result));
        });
        rootAnswer.emplace(nested->push(root));
        return box;
    });
    auto answer = outer.push(panel);
    // Stops here if the push has not built the panel yet, as the lines below use `nested` and
    // `root`.
    ASSERT_NE(nested, nullptr);
    EXPECT_TRUE(root->impliesAppBarDismissal());

    // A sub-page inside the panel pops as usual.
    auto *sub = ui::pageRoute(QStringLiteral("sub"), {});
    nested->pushRoute(sub);
    EXPECT_TRUE(sub->impliesAppBarDismissal());
    EXPECT_TRUE(nested->pop());
    // Depth 1 for the root page, 2 with the sub-page, 1 again after its pop. That pop must not
    // reach the root page's callback, so `popped` is still empty.
    EXPECT_EQ(depths, (QList<int>{1, 2, 1}));
    EXPECT_TRUE(popped.isEmpty());

    // The root page's pop is the panel's answer, once; the panel leaves with it
    // while the root page stays in it, on screen.
    EXPECT_TRUE(ui::popRouteOf(root->content(), 7));
    ASSERT_EQ(popped.size(), 1);
    EXPECT_EQ(std::any_cast<int>(popped[0]), 7);
    EXPECT_TRUE(root->popped());
    EXPECT_EQ(outer.routes().size(), 1);
    // Further pops count as handled but change nothing: 8 and 9 are dropped, the callback does not
    // run again and the page stays in its navigator.
    EXPECT_TRUE(nested->maybePop(8));
    EXPECT_TRUE(nested->pop(9));
    EXPECT_EQ(popped.size(), 1);
    EXPECT_EQ(nested->routes().size(), 1);
    EXPECT_TRUE(root->isActive());
    EXPECT_TRUE(root->content()->isVisibleTo(nested));
    EXPECT_EQ(depths, (QList<int>{1, 2, 1}));
    // Both waiting sides get the same 7: the push of the root page and the push of the panel.
    EXPECT_EQ(await(std::move(*rootAnswer)), std::optional<int>(7));
    EXPECT_EQ(await(std::move(answer)), std::optional<int>(7));
}
