/*
 * Drives the desktop settings window through its layouts, section switching, closing, resets and
 * live changes, first with the Windows look and then with the macOS one. The fixture's open builds
 * a window whose navigator holds a blank home page and above it the settings page, which has a
 * second navigator for the pages of its sections. Tests act on the screen by click, key or direct
 * call, let events run with settle, and then read the pane's routes, the widgets or the
 * repository. Closing is seen as the settings route no longer being active on the outer navigator.
 */
#include "platforms/desktop/desktop_settings_screen.h"

#include "platforms/desktop/desktop_titlebar_drag_region.h"
#include "platforms/macos/macos_window_chrome.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/presentation/common/kit/app_logo.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/presentation/common/kit/settings_tiles.h"
#include "shared/presentation/common/kit/switch.h"
#include "shared/presentation/common/popover/desktop_panel_scope.h"
#include "shared/presentation/common/popover/desktop_panel_theme.h"
#include "shared/presentation/settings/preferences_screen.h"
#include "shared/presentation/settings/settings_about_page.h"
#include "shared/presentation/settings/settings_routes.h"
#include "shared/presentation/settings/theme_settings_screen.h"
#include "shared/presentation/settings/timezone_settings_screen.h"
#include "shared/utils/errors.h"
#include "support/calendar_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>

using namespace desktop_settings;

namespace {

// The settings window as a panel holds it: under a desktop panel scope, the
// root page of the navigator that holds it (here the window's own, above a
// blank home page, so closing it pops that page).
class SettingsScreenTest : public testing_support::CalendarWindowFixture {
public:
    void SetUp() override
    {
        CalendarWindowFixture::SetUp();
        // The path is static state of AppLogo and would outlast the test, so TearDown clears it
        // again.
        AppLogo::setBundledPath(testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg")));
    }
    void TearDown() override
    {
        AppLogo::setBundledPath({});
        CalendarWindowFixture::TearDown();
    }

    // Builds a new window and returns once it is shown and settled, so geometry and focus can be
    // used right away. The platform chooses the screen class and the route name; without inPanel
    // the page gets no desktop panel scope.
    void open(QSize size = QSize(780, 680), TargetPlatform platform = TargetPlatform::windows,
              Brightness brightness = Brightness::light, bool inPanel = true)
    {
        QWidget *window = buildWindow(size, {.desktop = true, .brightness = brightness});
        if (platform == TargetPlatform::macOS) {
            // The theme is read as a copy, changed and set back on the window's own Theme child.
            // The search is limited to direct children so that no Theme deeper in the tree is
            // changed instead.
            ui::ThemeData theme = ui::Theme::read(window);
            theme.theme.platform = TargetPlatform::macOS;
            window->findChild<ui::Theme *>(QString(), Qt::FindDirectChildrenOnly)->setValue(theme);
            new app::MacOSWindowChromeScope(window, &macChrome);
        }
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window);
        layout->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [](QWidget *parent) { return new QWidget(parent); }));
        windowRoute = ui::pageRoute(settings_routes::desktopSettings(hostName(platform)),
                                    [this, platform, inPanel](QWidget *parent) -> QWidget * {
                                        auto *panel = new QWidget(parent);
                                        // The scope is on the panel before the screen is created
                                        // beneath it. Without a scope the macOS screen adds a
                                        // title bar strip of its own.
                                        if (inPanel)
                                            new DesktopPanelScope(panel, {platform, false});
                                        auto *fill = new QVBoxLayout(panel);
                                        fill->setContentsMargins(0, 0, 0, 0);
                                        screen = platform == TargetPlatform::macOS
                                            ? new MacOSSettingsScreen(general, panel)
                                            : new DesktopSettingsScreen(platform, general, panel);
                                        fill->addWidget(screen);
                                        return panel;
                                    });
        nav->pushRoute(windowRoute);
        showWindow();
        settle();
    }

    // A popped route may already be deleted. The QPointer is null then, and that counts as closed
    // too.
    bool windowOpen() const { return windowRoute && windowRoute->isActive(); }
    QStringList paneRoutes() const
    {
        QStringList names;
        for (const ui::Route *route : screen->paneNavigator()->routes())
            names << route->name();
        return names;
    }
    // A page above the section's root, with an optional pop guard.
    QPointer<ui::Route> pushSubPage(std::function<bool()> guard = {})
    {
        auto *route = ui::pageRoute(QStringLiteral("/sub"), [](QWidget *parent) { return new QWidget(parent); });
        if (guard)
            route->setPopGuard(std::move(guard));
        // The page goes on the pane's navigator, not the window's, so it lies inside the settings
        // page and above the root page of the section.
        screen->paneNavigator()->pushRoute(route);
        settle();
        // Handed back as a QPointer, so a test can still ask about the route after a close has
        // popped and deleted it.
        return route;
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The focus is moved to the screen first, so the key is handled by the screen's own
        // shortcuts and not by a control that had the focus.
        screen->setFocus();
        QTest::keyClick(screen, Qt::Key(key), modifiers);
        settle();
    }
    QString english(const QString &key) const
    {
        return language.strings(QStringLiteral("en"), QStringLiteral("en")).t(key);
    }
    // Gives the rectangle in window coordinates, which makes widgets with different parents
    // comparable.
    QRect rectOf(const QWidget *w) const { return QRect(w->mapTo(window.get(), QPoint()), w->size()); }
    // Returns null when there is no page and also when the top page is of another type, so a
    // non-null result also proves which page is shown.
    template <typename T> T *currentPage() const
    {
        ui::Route *top = screen->paneNavigator()->currentRoute();
        return top && top->content() ? qobject_cast<T *>(top->content()) : nullptr;
    }
    // Renders the window into build/renders under the name.
    void render(const QString &name) { shot(QStringLiteral("settings-") + name); }

    // These are QPointers because the navigators delete pages and routes while a test still holds
    // them. After a close, screen may be null and must not be used before the next open.
    QPointer<ui::Navigator> nav;
    QPointer<ui::Route> windowRoute;
    QPointer<DesktopSettingsScreen> screen;
    app::MacOSWindowChrome macChrome;
};

} // namespace

TEST_F(SettingsScreenTest, FromFiveHundredSixtyTheSectionsStandInASidebarAndBelowInAHeader)
{
    // The widths 560 and 559 lie on either side of the switch: the first is the narrowest with a
    // sidebar, the second the widest without one. 1400 leaves more room than the pane may take,
    // which tests the centring.
    struct Case {
        int width;
        bool sidebar;
    } cases[] = {{780, true}, {560, true}, {559, false}, {360, false}, {1400, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        open(QSize(c.width, 680));
        EXPECT_EQ(screen->usesSidebar(), c.sidebar);
        EXPECT_EQ(screen->sidebar()->isVisible(), c.sidebar);
        EXPECT_EQ(screen->compactHeader()->isVisible(), !c.sidebar);
        const QRect pane = rectOf(screen->pane());
        EXPECT_LE(pane.width(), kPaneMaxWidth);
        if (c.sidebar) {
            EXPECT_EQ(rectOf(screen->sidebar()), QRect(0, 0, kSidebarWidth, 680));
            EXPECT_EQ(rectOf(screen->divider()), QRect(kSidebarWidth, 0, kDividerWidth, 680));
            // The pane fills the rest up to 560, centred at the top.
            const int room = c.width - kSidebarWidth - kDividerWidth;
            EXPECT_EQ(pane.width(), std::min(room, kPaneMaxWidth));
            // Where the pane fills the room this offset is 0. Integer division rounds down, so an
            // odd remainder leaves the extra pixel on the right.
            EXPECT_EQ(pane.left() - (kSidebarWidth + kDividerWidth), (room - pane.width()) / 2);
            EXPECT_EQ(pane.top(), 0);
        } else {
            EXPECT_EQ(rectOf(screen->compactHeader()), QRect(0, 0, c.width, kHeaderHeight));
            EXPECT_EQ(pane.top(), kHeaderHeight);
            EXPECT_EQ(pane.width(), std::min(c.width, kPaneMaxWidth));
        }
        // The window goes before the next width is opened, so no widget of the old layout is left
        // to be found by name.
        window.reset();
        settle();
    }
}

TEST_F(SettingsScreenTest, RowsCarryTheirKeysAndTheSelectedOneIsMarked)
{
    open();
    for (const SettingsSectionInfo &info : sections()) {
        QAbstractButton *row =
            window->findChild<QAbstractButton *>(QStringLiteral("windows-settings-section-") + info.id);
        ASSERT_NE(row, nullptr) << info.id.toStdString();
        EXPECT_EQ(row->parentWidget()->objectName(), QStringLiteral("settings-") + info.id);
        // The constant is a lower limit, so a larger font may make the row higher without failing
        // here.
        EXPECT_GE(row->height(), kWindowsRowMinHeight);
        EXPECT_EQ(row->isChecked(), info.id == general);
        // The selected row lies on the secondary container, the others on the sidebar.
        const QPoint inside = row->mapTo(screen->sidebar(), QPoint(row->width() - 3, row->height() / 2));
        // The sidebar is grabbed rather than the row, because a row that paints no fill shows the
        // sidebar's colour only when both are drawn together. The point lies 3 pixels inside the
        // right edge, to read the fill and not the label.
        const QColor fill = screen->sidebar()->grab().toImage().pixelColor(inside);
        const ColorScheme &scheme = ui::Theme::read(screen).scheme();
        EXPECT_EQ(fill.rgb(),
                  ui::roleColor(info.id == general ? scheme.secondaryContainer : scheme.surfaceContainerLow).rgb())
            << info.id.toStdString();
    }
    // About is checked apart from the loop, since its row lies in the overview block and not in a
    // holder named after its id.
    QAbstractButton *about = screen->sectionRow(desktop_settings::about);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->parentWidget()->objectName(), QStringLiteral("windows-settings-overview"));
    EXPECT_EQ(about->text(), english(QStringLiteral("ui.macos.settings.about_mirvo_calendar")));
    EXPECT_EQ(paneRoutes(), QStringList{QStringLiteral("/windows/settings/general")});
    // The section's root page offers no close control of its own.
    EXPECT_FALSE(screen->paneNavigator()->currentRoute()->impliesAppBarDismissal());

    auto *close = window->findChild<IconButton *>(QStringLiteral("windows-close-settings"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->size(), QSize(kCloseButtonSize, kCloseButtonSize));
    const QImage image = close->grab().toImage();
    const QColor error = ui::roleColor(ui::Theme::read(screen).scheme().error);
    // Only pixels of exactly the error colour count. Smoothed edges blend with the background and
    // don't match, so one full pixel is enough.
    int reddish = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            reddish += image.pixelColor(x, y) == error;
    EXPECT_GT(reddish, 0) << "the cross is drawn in the error colour";
}

TEST_F(SettingsScreenTest, TheSelectedSectionReturnsToItsRootAndAnotherReplacesTheStack)
{
    open();
    pushSubPage();
    pushSubPage();
    ASSERT_EQ(paneRoutes().size(), 3);
    // A click on the section already selected pops the two sub-pages and keeps the root page, so
    // the list goes from three routes to one.
    QTest::mouseClick(screen->sectionRow(general), Qt::LeftButton);
    settle();
    EXPECT_EQ(paneRoutes(), QStringList{QStringLiteral("/windows/settings/general")});
    EXPECT_TRUE(windowOpen());

    pushSubPage();
    // Choosing another section drops the sub-page together with the old root. The new root is the
    // only route left, so going back can't lead into the former section.
    QTest::mouseClick(screen->sectionRow(QStringLiteral("theme")), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->section(), QStringLiteral("theme"));
    EXPECT_EQ(paneRoutes(), QStringList{QStringLiteral("/windows/settings/theme")});
    EXPECT_NE(currentPage<ThemeSettingsScreen>(), nullptr);
    EXPECT_TRUE(screen->sectionRow(QStringLiteral("theme"))->isChecked());
    EXPECT_FALSE(screen->sectionRow(general)->isChecked());
    // Replacing the stack never closes the window.
    EXPECT_TRUE(windowOpen());
}

TEST_F(SettingsScreenTest, EachSectionShowsItsPage)
{
    open();
    // Maps a section's id to the object name of its page. The two differ, as with month, whose
    // page is named preferences-calendar. QHash has no fixed order, so each section must open
    // whichever one was shown before.
    const QHash<QString, QString> pages{{QStringLiteral("general"), QStringLiteral("preferences-general")},
                                        {QStringLiteral("month"), QStringLiteral("preferences-calendar")},
                                        {QStringLiteral("theme"), QStringLiteral("theme-settings")},
                                        {QStringLiteral("ai"), QStringLiteral("ai-settings")},
                                        {QStringLiteral("statistics"), QStringLiteral("statistics")},
                                        {QStringLiteral("about"), QStringLiteral("settings-about-page")}};
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        screen->select(it.key());
        settle();
        ui::Route *top = screen->paneNavigator()->currentRoute();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->name(), QStringLiteral("/windows/settings/") + it.key());
        EXPECT_EQ(top->content()->objectName(), it.value());
        auto *header = top->content()->findChild<PageHeader *>();
        ASSERT_NE(header, nullptr);
        // The header must carry the same title key as the section itself, so sidebar and page
        // can't drift apart in their wording.
        EXPECT_EQ(header->title(), english(titleKeyOf(it.key())));
        // The about page checks for updates on every platform.
        if (it.key() == desktop_settings::about)
            EXPECT_NE(top->content()->findChild<QAbstractButton *>(QStringLiteral("windows-check-for-updates")),
                      nullptr);
    }
}

TEST_F(SettingsScreenTest, AnIdOutsideTheListDoesNothingAndItsPageIsAnArgumentError)
{
    open();
    pushSubPage();
    // An unknown id must leave everything as it is. The sub-page pushed before makes that visible:
    // a select that rebuilt the current section would leave one route and not two.
    screen->select(QStringLiteral("sharing"));
    settle();
    EXPECT_EQ(screen->section(), general);
    EXPECT_EQ(paneRoutes().size(), 2);
    QWidget parent;
    // Unlike select, which ignores the id, page has no widget to return for it and throws.
    EXPECT_THROW(screen->page(QStringLiteral("sharing"), &parent), ArgumentError);
}

TEST_F(SettingsScreenTest, EscapeGoesBackOnASubPageAndClosesOnARootPage)
{
    open();
    pushSubPage();
    // The same key does two things in turn: with a sub-page on top it pops that page, and with
    // only the root page left it closes the window.
    key(Qt::Key_Escape);
    EXPECT_EQ(paneRoutes(), QStringList{QStringLiteral("/windows/settings/general")});
    EXPECT_TRUE(windowOpen());
    key(Qt::Key_Escape);
    EXPECT_FALSE(windowOpen());
}

TEST_F(SettingsScreenTest, EscapeOnAPageThatKeepsItselfNeitherPopsNorCloses)
{
    open();
    // The guard refuses every pop. Escape must end there: the two routes stay, and the refusal
    // must not be taken for a root page, which would close the window.
    pushSubPage([] { return false; });
    key(Qt::Key_Escape);
    EXPECT_EQ(paneRoutes().size(), 2);
    EXPECT_TRUE(windowOpen());
}

TEST_F(SettingsScreenTest, ControlWClosesPageByPageAndStopsAtAPageThatRefuses)
{
    open();
    pushSubPage();
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(windowOpen()) << "the sub-page, then the section's root page, whose pop closes the window";

    open();
    bool allow = false;
    // The guard reads allow by reference, so the test can release the page later without pushing
    // it again.
    pushSubPage([&allow] { return allow; });
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(paneRoutes().size(), 2);
    EXPECT_TRUE(windowOpen());
    // A refused close has to clear this flag. If it stayed set, the click below would be ignored
    // as a second close.
    EXPECT_FALSE(screen->closingSettings());
    // The close button closes the same way, once the page lets go.
    allow = true;
    QTest::mouseClick(window->findChild<QAbstractButton *>(QStringLiteral("windows-close-settings")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(windowOpen());
}

TEST_F(SettingsScreenTest, ASecondCloseWhileOneRunsAndAHeldKeyAreIgnored)
{
    open();
    QPointer<ui::Route> first = pushSubPage();
    QPointer<ui::Route> second = pushSubPage();
    // The close is started but not awaited. When the call returns it has popped the upper sub-page
    // and is waiting, so the lower one is still there.
    auto running = screen->closeSettings();
    EXPECT_TRUE(screen->closingSettings());
    EXPECT_FALSE(second && second->isActive());
    // The button and the shortcut together: the second close is ignored while the first awaits a page.
    auto again = screen->closeSettings();
    // The lower page is still active, so the second call popped nothing while the first was under
    // way.
    EXPECT_TRUE(first && first->isActive());
    testing_support::await(std::move(again));
    testing_support::await(std::move(running));
    EXPECT_FALSE(windowOpen());

    // A key held down closes once: its repeats do nothing once the page lets go.
    open();
    bool allow = false;
    pushSubPage([&allow] { return allow; });
    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(windowOpen());
    // The page would now let go, so a repeat that was acted on would be seen as a missing route.
    allow = true;
    screen->setFocus();
    // QTest::keyClick can't mark a key as repeated, so the event is sent with the call that takes
    // the flag.
    for (int i = 0; i < 3; ++i)
        qt_sendShortcutOverrideEvent(screen, 0, Qt::Key_W, Qt::ControlModifier, QString(), /*autorep=*/true);
    settle();
    EXPECT_EQ(paneRoutes().size(), 2);
    EXPECT_TRUE(windowOpen());
}

TEST_F(SettingsScreenTest, EachResetRestoresItsOwnSetAndNothingOfTheOther)
{
    // A repository made with the macOS defaults shows which set the month page takes.
    repository = std::make_unique<WorkspaceRepository>(workspaceStorage, AppSettings::macOSDefaults());
    // The new repository must be initialized before settings are written to it or a window is
    // opened over it.
    testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
    const Json changed{{"language", "fr"},        {"timezone", "Europe/Paris"}, {"use24Hour", false},
                       {"showHolidays", false},   {"showLunar", true},          {"showWeekNumbers", false},
                       {"useEventsAsTodos", true}};
    // The general page resets to the common defaults even though the repository was made with the
    // macOS ones. The month page takes the repository's set.
    struct Case {
        QString section;
        const AppSettings *defaults;
    } cases[] = {{general, &AppSettings::defaults()}, {QStringLiteral("month"), &AppSettings::macOSDefaults()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section.toStdString());
        // The changed values are written anew in each round, because the reset of the round before
        // has replaced some of them.
        settings(changed);
        open();
        screen->select(c.section);
        settle();
        auto *page = currentPage<PreferencesScreen>();
        ASSERT_NE(page, nullptr);
        testing_support::await(page->reset(false));
        settle();
        const Json stored = repository->workspace().settings().toJson();
        const Json defaults = c.defaults->toJson();
        // The page's own keys must now hold the default, and the remaining ones must still hold
        // the changed value. The loop runs over changed, so a key not listed there is not checked.
        const QStringList &own = PreferencesScreen::keysOf(page->section());
        for (auto it = changed.begin(); it != changed.end(); ++it) {
            SCOPED_TRACE(it.key());
            if (own.contains(QString::fromStdString(it.key())))
                EXPECT_EQ(stored[it.key()], defaults[it.key()]);
            else
                EXPECT_EQ(stored[it.key()], it.value()) << "a key of the other section is left alone";
        }
        window.reset();
        settle();
    }
    // The two sets differ where the test can see it.
    EXPECT_NE(AppSettings::macOSDefaults().showWeekNumbers(), bool(changed["showWeekNumbers"]));
    // If the default zone were the changed one, a reset that did nothing would pass unnoticed.
    EXPECT_NE(AppSettings::defaults().timezone(), QStringLiteral("Europe/Paris"));
}

TEST_F(SettingsScreenTest, ASwitchWritesThroughTheLiveSettingsAndAFailedWriteFallsBack)
{
    settings(Json{{"language", "en"}});
    open();
    screen->select(QStringLiteral("month"));
    settle();
    auto *page = currentPage<PreferencesScreen>();
    ASSERT_NE(page, nullptr);
    QAbstractButton *holidays = page->toggle(QStringLiteral("showHolidays"));
    ASSERT_NE(holidays, nullptr);
    // The switch has to start on, since a click only inverts it and the expectations below are for
    // off.
    ASSERT_TRUE(holidays->isChecked());
    QTest::mouseClick(holidays, Qt::LeftButton);
    settle();
    EXPECT_FALSE(repository->workspace().settings().showHolidays());
    EXPECT_FALSE(holidays->isChecked());

    // Just the next write fails. The click tries to turn the holidays on again, so both the stored
    // value and the switch must come back to off.
    workspaceStorage->failNextWrites = 1;
    QTest::mouseClick(holidays, Qt::LeftButton);
    settle();
    EXPECT_FALSE(repository->workspace().settings().showHolidays());
    EXPECT_FALSE(holidays->isChecked()) << "the stored value shows again";
    // The user is told of the failed write by a message, as the switch falling back could be taken
    // for a missed click.
    EXPECT_TRUE(messages->current().bar() != nullptr);
}

TEST_F(SettingsScreenTest, ANewLanguageRelabelsTheSidebarAndThePage)
{
    settings(Json{{"language", "en"}});
    open();
    auto *page = currentPage<PreferencesScreen>();
    ASSERT_NE(page, nullptr);
    // The change is made through the page, the way a user's choice is. The same page pointer is
    // used afterwards, so the page must be relabelled in place and not rebuilt.
    testing_support::await(page->change(Json{{"language", "ja"}}));
    settle();
    const AppStrings japanese = language.strings(QStringLiteral("ja"), QStringLiteral("ja"));
    EXPECT_EQ(screen->sectionRow(general)->text(), japanese.t(QStringLiteral("settings.general")));
    EXPECT_EQ(screen->sectionRow(QStringLiteral("month"))->text(), japanese.t(QStringLiteral("settings.monthview")));
    EXPECT_EQ(page->header()->title(), japanese.t(QStringLiteral("settings.general")));
    // The language row shows the name of the language in that language, not a translated text from
    // the string table.
    EXPECT_EQ(page->tile(QStringLiteral("language"))->valueLabel()->text(), QStringLiteral("日本語"));
}

TEST_F(SettingsScreenTest, AZoneChosenOnTheZonePageIsStoredAndTheGeneralPageShowsIt)
{
    open();
    auto *page = currentPage<PreferencesScreen>();
    ASSERT_NE(page, nullptr);
    // Started without awaiting, because the page it opens gets its answer only further down in
    // this test.
    runDetached(page->chooseTimezone());
    settle();
    auto *zones = currentPage<TimezoneSettingsScreen>();
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(screen->paneNavigator()->currentRoute()->name(), settings_routes::timezone);
    // rowOfKey gives -1 for a row that isn't in the model, and 0 or more for one that is.
    EXPECT_EQ(zones->model()->rowOfKey(QStringLiteral("settings-timezone-reset")), -1) << "no app zone to go back to";
    EXPECT_GE(zones->model()->rowOfKey(QStringLiteral("settings-timezone-current-Asia/Tokyo")), 0);
    testing_support::await(zones->select(QStringLiteral("America/New_York")));
    settle();
    EXPECT_EQ(repository->workspace().settings().timezone(), QStringLiteral("America/New_York"));
    EXPECT_EQ(repository->workspace().settings().japan().recentTimeZones().value(0),
              QStringLiteral("America/New_York"));
    // The choice has also popped the zone page, so only the root page of the general section is
    // left.
    EXPECT_EQ(paneRoutes(), QStringList{QStringLiteral("/windows/settings/general")});
}

TEST_F(SettingsScreenTest, TheThemeIsWrittenWithTheHourSwitchOff)
{
    // The hour switch starts on, so the test can see that choosing a theme by hand turns it off in
    // the same step.
    settings(Json{{"theme", "light"}, {"japan", {{"enableLightModeTimeSettings", true}}}});
    open();
    screen->select(QStringLiteral("theme"));
    settle();
    auto *page = currentPage<ThemeSettingsScreen>();
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(window->findChild<QAbstractButton *>(QStringLiteral("settings-theme-dark")), Qt::LeftButton);
    settle();
    EXPECT_EQ(repository->workspace().settings().theme(), QStringLiteral("dark"));
    EXPECT_EQ(repository->workspace().settings().japan().value<bool>(QStringLiteral("enableLightModeTimeSettings")),
              false);
}

TEST_F(SettingsScreenTest, RendersBothLayoutsAndEachPageInEnglishAndJapanese)
{
    // Each language gives eight images: six sections and the zone page with the sidebar, and the
    // general page alone in the compact layout. No expectation reads them; they are for looking
    // at.
    for (const char *code : {"en", "ja"}) {
        settings(Json{{"language", code}});
        const QString lang = QString::fromLatin1(code);
        for (const QSize size : {QSize(780, 680), QSize(480, 680)}) {
            open(size);
            const QString layout = size.width() >= kSidebarMinWidth ? QStringLiteral("sidebar")
                                                                    : QStringLiteral("compact");
            for (const QString &id : {QStringLiteral("general"), QStringLiteral("month"), QStringLiteral("theme"),
                                      QStringLiteral("ai"), QStringLiteral("statistics"), QStringLiteral("about")}) {
                if (layout == u"compact" && id != u"general")
                    continue;
                screen->select(id);
                settle();
                // With the prefix from render a name reads, for example,
                // settings-en-sidebar-month.
                render(lang + u'-' + layout + u'-' + id);
            }
            if (layout == u"sidebar") {
                // The loop ended on the about page, and the zone page is opened from the general
                // page, so that section is selected again first.
                screen->select(general);
                auto *page = currentPage<PreferencesScreen>();
                runDetached(page->chooseTimezone());
                settle();
                render(lang + QStringLiteral("-timezone"));
            }
            window.reset();
            settle();
        }
    }
}

TEST_F(SettingsScreenTest, TheMacOSWindowHasTheSystemsSidebarRowsAndPanelTheme)
{
    struct Case {
        Brightness brightness;
        quint32 sidebar;
    } cases[] = {{Brightness::light, 0xFFE8E8EA}, {Brightness::dark, 0xFF29292B}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.brightness == Brightness::dark ? "dark" : "light");
        open(QSize(780, 680), TargetPlatform::macOS, c.brightness);
        ASSERT_NE(qobject_cast<MacOSSettingsScreen *>(screen), nullptr);
        EXPECT_EQ(screen->host(), QStringLiteral("macos"));
        EXPECT_EQ(paneRoutes(), QStringList{QStringLiteral("/macos/settings/general")});
        EXPECT_EQ(screen->sidebar()->objectName(), QStringLiteral("macos-settings-sidebar"));
        // The point lies far down the sidebar, where its plain background shows. rgba includes the
        // alpha, so the colour must also be fully opaque.
        EXPECT_EQ(screen->sidebar()->grab().toImage().pixelColor(100, 600).rgba(), c.sidebar);
        // Inside a panel there is no title bar strip of its own.
        EXPECT_EQ(screen->dragStrip(), nullptr);
        for (const SettingsSectionInfo &info : sections()) {
            // The rows are looked up by class as well as by name, since the macOS window draws its
            // own sidebar items with a coloured badge.
            auto *row = window->findChild<SettingsSidebarItem *>(QStringLiteral("macos-settings-section-") + info.id);
            ASSERT_NE(row, nullptr) << info.id.toStdString();
            EXPECT_EQ(row->parentWidget()->objectName(), QStringLiteral("settings-") + info.id);
            EXPECT_GE(row->height(), SettingsSidebarItem::kMinHeight);
            EXPECT_EQ(row->badgeRect().size(), QSize(SettingsSidebarItem::kBadgeSize, SettingsSidebarItem::kBadgeSize));
            EXPECT_EQ(row->badgeColor(), info.color);
        }
        EXPECT_EQ(screen->sectionRow(desktop_settings::about)->parentWidget()->objectName(),
                  QStringLiteral("macos-settings-overview"));
        // The pages take the compact form theme of desktop panels.
        ui::Route *top = screen->paneNavigator()->currentRoute();
        // The expected value is the screen's own theme passed through desktopPanelTheme, so the
        // screen keeps the plain theme and only its pages get the compact one.
        EXPECT_EQ(ui::Theme::read(top->content()).theme, desktopPanelTheme(ui::Theme::read(screen).theme));
        const QString look = c.brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
        render(QStringLiteral("macos-") + look + QStringLiteral("-sidebar"));
        window.reset();
        settle();
        // The compact layout needs its own window, narrower than the width at which the sidebar
        // appears, in the same brightness.
        open(QSize(480, 680), TargetPlatform::macOS, c.brightness);
        EXPECT_EQ(screen->compactHeader()->objectName(), QStringLiteral("macos-settings-compact"));
        EXPECT_NE(window->findChild<QWidget *>(QStringLiteral("macos-close-settings")), nullptr);
        render(QStringLiteral("macos-") + look + QStringLiteral("-compact"));
        window.reset();
        settle();
    }
}

TEST_F(SettingsScreenTest, AMacOSRowShowsItsStatesAndAnswersClicksAndKeys)
{
    open(QSize(780, 680), TargetPlatform::macOS);
    // The casts rely on the macOS platform passed to open, whose rows are SettingsSidebarItem
    // objects.
    auto *generalRow = static_cast<SettingsSidebarItem *>(screen->sectionRow(general));
    auto *theme = static_cast<SettingsSidebarItem *>(screen->sectionRow(QStringLiteral("theme")));
    const ColorScheme &scheme = ui::Theme::read(theme).scheme();
    EXPECT_EQ(generalRow->background(), ui::roleColor(scheme.primary));
    // An unselected row has no fill of its own, so the sidebar's colour shows through.
    EXPECT_EQ(theme->background().alpha(), 0);
    EXPECT_EQ(theme->cursor().shape(), Qt::PointingHandCursor);

    // The pointer over it: the light state layer comes over 100 ms.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    // The event is sent by hand, so the test doesn't depend on where the real pointer is. No time
    // has passed yet, so the row is still transparent just after it.
    QApplication::sendEvent(theme, &enter);
    EXPECT_EQ(theme->background().alpha(), 0);
    // Half of the 100 ms have passed, so the layer is partly there. The next step brings the total
    // to 130 ms, past the end, and the colour can be compared exactly.
    advance(50);
    EXPECT_GT(theme->background().alpha(), 0);
    advance(80);
    EXPECT_EQ(theme->background(), ui::roleColor(scheme.onSurface, 0.07));

    // Focused, Enter asks for the section; the selected row turns primary.
    theme->setFocus();
    settle();
    EXPECT_TRUE(theme->focused());
    QTest::keyClick(theme, Qt::Key_Return);
    settle();
    EXPECT_EQ(screen->section(), QStringLiteral("theme"));
    // The selection fades as well, so the test waits out the fade before it compares. No leave
    // event was sent, yet the selected fill shows without the hover layer on top.
    advance(120);
    EXPECT_EQ(theme->background(), ui::roleColor(scheme.primary));
    EXPECT_EQ(generalRow->background().alpha(), 0);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(theme);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    // A screen reader learns of the selection from this state, which must follow the section and
    // be cleared on the row left behind.
    EXPECT_TRUE(accessible->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(generalRow)->state().selected);
    EXPECT_EQ(accessible->text(QAccessible::Name), english(QStringLiteral("settings.theme")));

    // A click selects too.
    QTest::mouseClick(screen->sectionRow(QStringLiteral("ai")), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->section(), QStringLiteral("ai"));
}

TEST_F(SettingsScreenTest, OutsideAPanelTheMacOSSidebarBeginsWithATitleBarStripThatMovesTheWindow)
{
    // Without the panel scope the screen stands in a window of its own and has to provide the area
    // by which that window is moved.
    open(QSize(780, 680), TargetPlatform::macOS, Brightness::light, /*inPanel=*/false);
    ASSERT_NE(screen->dragStrip(), nullptr);
    EXPECT_EQ(screen->dragStrip()->height(), 28);
    EXPECT_NE(qobject_cast<app::DesktopTitlebarDragRegion *>(screen->dragStrip()), nullptr);
    EXPECT_EQ(rectOf(screen->dragStrip()).top(), 0);
    // The strip pushes the header down by its 28 pixels, and the close button is centred in the
    // header's height below it.
    EXPECT_EQ(rectOf(window->findChild<QWidget *>(QStringLiteral("macos-close-settings"))).top(),
              28 + (kHeaderHeight - kCloseButtonSize) / 2);
}
