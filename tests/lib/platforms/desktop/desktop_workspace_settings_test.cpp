/*
 * Drives the settings window over a running workspace: opening and closing it, and what a choice
 * made inside it does to the calendar behind. The window is a route on the application's
 * navigator, found by its name, while its pages are routes on a second navigator inside the
 * settings screen, so the tests look at both. Calls such as openSettings() are started detached,
 * and frames() or run() has to follow before their result is read. After a page change the top
 * page is fetched anew through paneTop().
 */
#include "workspace_fixture.h"

#include "platforms/desktop/desktop_settings_screen.h"
#include "platforms/desktop/workspace_toolbar.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/presentation/settings/preferences_screen.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/presentation/settings/timezone_settings_screen.h"

#include <QAbstractButton>
#include <QApplication>

using workspace_test::WorkspaceFixture;

namespace {

class WorkspaceSettingsTest : public WorkspaceFixture {
public:
    // Null both when no route has the name and when the first one that has it is not a
    // DesktopPanelRoute.
    DesktopPanelRoute *settingsPanel() const
    {
        for (ui::Route *route : nav->routes())
            if (route->name() == QStringLiteral("/windows/settings"))
                return qobject_cast<DesktopPanelRoute *>(route);
        return nullptr;
    }
    // Goes by the name alone, each match adding 1, so a second window is noticed here, where
    // settingsPanel() would stop at the first.
    int settingsPanels() const
    {
        int count = 0;
        for (ui::Route *route : nav->routes())
            count += route->name() == QStringLiteral("/windows/settings");
        return count;
    }
    DesktopSettingsScreen *screen() const { return root ? root->findChild<DesktopSettingsScreen *>() : nullptr; }
    void keyOn(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target, Qt::Key(key), modifiers);
        frames(3);
    }
    // Null when the settings screen is absent, when its navigator has no current page, or when the
    // top page is not a T. A non-null result therefore tells both that a page is on top and which
    // kind it is.
    template <typename T> T *paneTop() const
    {
        ui::Route *top = screen() ? screen()->paneNavigator()->currentRoute() : nullptr;
        return top ? qobject_cast<T *>(top->content()) : nullptr;
    }
};

} // namespace

TEST_F(WorkspaceSettingsTest, ControlCommaOpensTheSettingsWindowOnceAndItsCloseLetsItOpenAgain)
{
    open();
    ws()->setFocus();
    keyOn(ws(), Qt::Key_Comma, Qt::ControlModifier);
    DesktopPanelRoute *panel = settingsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSizeF(780, 680));
    EXPECT_EQ(panel->nativeKind(), QStringLiteral("settings"));
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->section(), QStringLiteral("general"));
    EXPECT_NE(paneTop<PreferencesScreen>(), nullptr);
    // Still set with the window already up, not just while it is being opened; it clears once the
    // window has closed.
    EXPECT_TRUE(ws()->settingsOpening());

    // A second opening while it shows does nothing, from the shortcut or the toolbar.
    runDetached(ws()->openSettings());
    ws()->select(CalendarToolbarItem::settings);
    frames(3);
    EXPECT_EQ(settingsPanels(), 1);

    // Escape on the section's root page closes it; the workspace may open it again.
    QWidget *focused = QApplication::focusWidget();
    // The key is sent straight to the focused widget, so Escape tests the settings screen only if
    // the focus lies within it.
    ASSERT_TRUE(focused && (focused == screen() || screen()->isAncestorOf(focused)));
    keyOn(focused, Qt::Key_Escape);
    run(400);
    EXPECT_EQ(settingsPanels(), 0);
    EXPECT_FALSE(ws()->settingsOpening());
    ws()->setFocus();
    keyOn(ws(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settingsPanels(), 1);
}

TEST_F(WorkspaceSettingsTest, ANewLanguageRelabelsTheSidebarAndTheWorkspaceAtOnce)
{
    open();
    runDetached(ws()->openSettings());
    frames(3);
    auto *general = paneTop<PreferencesScreen>();
    ASSERT_NE(general, nullptr);
    runDetached(general->change(Json{{"language", "ja"}}));
    frames(3);
    // The sidebar's expected text is looked up in the Japanese strings, so rewording that
    // translation does not break the check; the week button below is compared with a literal.
    const AppStrings japanese = language.strings(QStringLiteral("ja"), QStringLiteral("ja"));
    EXPECT_EQ(screen()->sectionRow(QStringLiteral("general"))->text(), japanese.t(QStringLiteral("settings.general")));
    EXPECT_EQ(ws()->toolbar()->viewSwitcher()->segmentButton(app::ViewSwitcherSegment::week)->text(),
              QStringLiteral("週"));
}

TEST_F(WorkspaceSettingsTest, AZoneChosenIsStoredAndMovesTheEventsToIt)
{
    // 00:30 on New Year's Day in Tokyo is still New Year's Eve in New York.
    save("E1", "2025-12-31T15:30:00.000Z", "2025-12-31T16:00:00.000Z");
    open();
    // Asks the month's own event lookup in the workspace's context, so the answer follows the zone
    // in force, not the stored UTC times.
    const auto daysOf = [this](CivilDate day) {
        QStringList ids;
        for (const CalendarEvent &event : CalendarScreenBuilders::current().monthEventsOn(ws(), day, std::nullopt))
            ids << event.id();
        return ids;
    };
    ASSERT_EQ(daysOf({2026, 1, 1}), QStringList{QStringLiteral("E1")});

    runDetached(ws()->openSettings());
    frames(3);
    auto *general = paneTop<PreferencesScreen>();
    ASSERT_NE(general, nullptr);
    // Left running, because the zone page it opens has to stay up until a zone is picked below.
    runDetached(general->chooseTimezone());
    frames(3);
    auto *zones = paneTop<TimezoneSettingsScreen>();
    ASSERT_NE(zones, nullptr);
    // Typing at once searches.
    EXPECT_EQ(QApplication::focusWidget(), zones->searchField());
    runDetached(zones->select(QStringLiteral("America/New_York")));
    frames(4);
    EXPECT_EQ(repository->workspace().settings().timezone(), QStringLiteral("America/New_York"));
    // 15:30 UTC is 10:30 on 31 December in New York, five hours behind. Checking both days shows
    // that the event moved, and was neither lost nor listed twice.
    EXPECT_EQ(daysOf({2026, 1, 1}), QStringList());
    EXPECT_EQ(daysOf({2025, 12, 31}), QStringList{QStringLiteral("E1")});
    // Back on the general page, which names the new zone.
    EXPECT_NE(paneTop<PreferencesScreen>(), nullptr);
}

TEST_F(WorkspaceSettingsTest, TheCompactHeaderMenuChoosesASection)
{
    open();
    runDetached(ws()->openSettings());
    frames(3);
    ASSERT_NE(screen(), nullptr);
    // Narrower than 560: the section menu in the header.
    screen()->resize(480, 600);
    frames(2);
    ASSERT_FALSE(screen()->usesSidebar());
    runDetached(screen()->openSectionMenu());
    run(300);
    // The sidebar's hidden rows carry the same keys: the entries are looked for in the menu.
    QWidget *menu = part(QStringLiteral("windows-settings-section-menu"));
    ASSERT_NE(menu, nullptr);
    auto *theme = menu->findChild<QAbstractButton *>(QStringLiteral("windows-settings-section-theme"));
    ASSERT_NE(theme, nullptr);
    ASSERT_NE(theme->findChild<QWidget *>(QStringLiteral("settings-theme")), nullptr);
    auto *about = menu->findChild<QAbstractButton *>(QStringLiteral("windows-settings-section-about"));
    ASSERT_NE(about, nullptr);
    EXPECT_NE(about->findChild<QWidget *>(QStringLiteral("windows-settings-overview")), nullptr);
    EXPECT_EQ(theme->height(), desktop_settings::kMenuEntryHeight);
    QTest::mouseClick(theme, Qt::LeftButton);
    run(300);
    EXPECT_EQ(screen()->section(), QStringLiteral("theme"));
    // The header button carries the name of the current section, so it has to change along with
    // the section.
    EXPECT_EQ(screen()->menuButton()->text(), english(QStringLiteral("settings.theme")));
}
