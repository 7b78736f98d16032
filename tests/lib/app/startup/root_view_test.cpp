/*
 * Checks how the calendar application's root widget reacts to settings, time, platform values and
 * window state, and how its dependencies start up and shut down. Two plain tests feed tables to
 * the text scale and lifecycle logic; the rest use RootViewTest, which bootstraps the dependencies
 * afresh for each test. Those tests change something through a settings patch, a fake clock or a
 * simulated lifecycle state, drain the event queue where the reaction needs it, then read the root
 * or the recorded service calls. The clock and lifecycle objects are shared by the whole process,
 * so the fixture puts them back after each test.
 */
#include "startup_fixture.h"

#include "app/app_lifecycle_reactions.h"
#include "app/app_media.h"
#include "app/gates/account_deletion_notice_gate.h"
#include "app/gates/app_lock_gate.h"
#include "app/gates/email_sign_in_gate.h"
#include "app/gates/incoming_share_gate.h"
#include "app/gates/sync_conflict_gate.h"
#include "platforms/android/android_calendar_shell.h"
#include "shared/app/navigator.h"
#include "app/mirvo_calendar_app.h"
#include "shared/presentation/calendar/dates/calendar_editor_anchor.h"
#include "shared/presentation/common/popover/desktop_panel_route.h"
#include "shared/services/text/language_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/json.h"

#include <QDateTime>
#include <QStringList>

using namespace startup_test;
using app::AppLifecycleReactions;
using app::AppMedia;
using app::MirvoCalendarApp;
using ui::AppLifecycleState;

// The setting contributes a factor of 0.9 for small, 1.0 for medium and 1.15 for large, and the
// product is held within 0.8 to 1.6. For example 1.2 with large gives 1.38, while 0.7 with small
// gives 0.63 and comes out as 0.8. A platform value of 0.0 counts as missing, not as a scale, so
// the result is never zero.
TEST(TextScale, PlatformScaleTimesSettingClamped)
{
    struct Case {
        double platform;
        const char *fontSize;
        double expected;
    };
    const Case cases[] = {
        {1.5, "large", 1.6},  // 1.725 clamped
        {0.7, "small", 0.8},  // 0.63 clamped
        {1.0, "medium", 1.0},
        {1.2, "large", 1.38},
        {1.0, "small", 0.9},
        {0.0, "large", 1.15}, // no platform scale: 1.0
    };
    for (const Case &c : cases)
        EXPECT_NEAR(AppMedia::textScaleFor(c.platform, QString::fromLatin1(c.fontSize)), c.expected, 1e-9)
            << c.platform << " " << c.fontSize;
}

namespace {

// Records the effects of the reactions in order.
struct EffectLog {
    QStringList entries;
    // The returned callbacks capture this, so the log must stay in place and outlive whatever
    // holds them.
    AppLifecycleReactions::Effects effects()
    {
        // The lambdas are matched to the members of Effects by position, so their order must
        // follow its declaration: foreground, refresh, badge, presentation, rebuild. Swapping two
        // of the same signature would still compile but record wrong names.
        return {
            [this](bool on) { entries << QStringLiteral("foreground %1").arg(on); },
            [this](bool force) { entries << QStringLiteral("refresh %1").arg(force ? "forced" : "plain"); },
            [this] { entries << QStringLiteral("badge"); },
            [this](bool allowed) { entries << QStringLiteral("presentation %1").arg(allowed); },
            [this] { entries << QStringLiteral("rebuild"); },
        };
    }
};

} // namespace

// Each case starts with new reactions and plays its states in order, so the expected list joins
// what the single steps add. An inactive state matters only when it follows the background; from
// the foreground it has no effect.
TEST(LifecycleReactions, FirstMatchingRowOfTheTable)
{
    struct Case {
        const char *name;
        std::vector<AppLifecycleState> states;
        QStringList expected;
        bool foreground;
    };
    const QStringList resumed = {"foreground 1", "rebuild", "refresh forced", "badge"};
    const QStringList background = {"foreground 0", "presentation 0"};
    // In "back through inactive", hidden gives foreground 0 and presentation 0, inactive then
    // gives foreground 1 and a forced refresh, and resumed still runs its full row, so foreground
    // 1 and the refresh appear twice. In "inactive twice after hidden", the second inactive adds
    // nothing because the first already returned to the foreground.
    const Case cases[] = {
        {"inactive in the foreground", {AppLifecycleState::inactive}, {}, true},
        {"resumed", {AppLifecycleState::resumed}, resumed, true},
        {"hidden", {AppLifecycleState::hidden}, background, false},
        {"paused", {AppLifecycleState::paused}, background, false},
        {"detached", {AppLifecycleState::detached}, {}, true},
        {"back through inactive",
         {AppLifecycleState::hidden, AppLifecycleState::inactive, AppLifecycleState::resumed},
         background + QStringList{"foreground 1", "refresh forced"} + resumed, true},
        {"inactive twice after hidden",
         {AppLifecycleState::paused, AppLifecycleState::inactive, AppLifecycleState::inactive},
         background + QStringList{"foreground 1", "refresh forced"}, true},
        {"detached keeps the background", {AppLifecycleState::hidden, AppLifecycleState::detached}, background, false},
    };
    for (const Case &c : cases) {
        // Declared before the reactions so that it is destroyed after them; their callbacks write
        // into it.
        EffectLog log;
        AppLifecycleReactions reactions(log.effects());
        for (AppLifecycleState s : c.states)
            reactions.handle(s);
        EXPECT_EQ(log.entries, c.expected) << c.name;
        EXPECT_EQ(reactions.inForeground(), c.foreground) << c.name;
    }
}

namespace {

class RootViewTest : public StartupTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because the bootstrap uses the services and the
        // store it provides.
        StartupTest::SetUp();
        deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "Asia/Tokyo"));
    }
    // Releases the dependencies while the base fixture's services still exist, then clears the
    // process-wide clock and lifecycle state, so that a fake clock or a simulated state from one
    // test does not reach the next.
    void TearDown() override
    {
        deps.reset();
        Clock::setInstance(nullptr);
        ui::AppLifecycle::instance().release();
        StartupTest::TearDown();
    }
    // Waits for the repository to finish the change. Widgets may still react through queued
    // events, so tests that look at the root call drainEvents afterwards.
    void updateSettings(const char *patch)
    {
        testing_support::await(deps->repository().updateSettings(Json::parse(patch)));
    }

    // The calls of the root view's lifecycle reactions: the app-lock gate tells
    // the reminder service about presentation on its own schedule, and the
    // resumed state goes to it on every change (tested on its own).
    QStringList rootCalls() const
    {
        QStringList out;
        for (const QString &c : reminders.calls)
            if (!c.startsWith(QLatin1String("presentation")) && !c.startsWith(QLatin1String("resumed")))
                out << c;
        return out;
    }

    // Tests that need another bootstrap reset this first, so that two sets of dependencies do not
    // share the services at once. It may be null at TearDown, where a second reset does nothing.
    std::unique_ptr<app::AppDependencies> deps;
};

} // namespace

TEST_F(RootViewTest, ThemeFollowsTheClockWithinOneTick)
{
    updateSettings(R"({"japan": {"enableLightModeTimeSettings": true, "lightModeStartTime": 6, "darkModeStartTime": 18}})");
    // 17:59:30 local time: light until the tick after 18:00.
    const QDateTime start(QDate(2026, 3, 2), QTime(17, 59, 30));
    // Installed before the root is built, so that the root's minute tick runs on this clock and
    // clock.advance can fire it. Being declared first, the clock also outlives the root.
    FakeClock clock(Instant::fromMillis(start.toMSecsSinceEpoch()));
    Clock::setInstance(&clock);
    std::unique_ptr<MirvoCalendarApp> root(MirvoCalendarApp::fromDependencies(*deps, {}));
    // Drops what the bootstrap and the construction recorded, so that the lists below hold only
    // the calls made by ticks.
    reminders.calls.clear();
    EXPECT_EQ(root->themeMode(), ThemeMode::light);
    EXPECT_EQ(root->effectiveBrightness(), Brightness::light);

    // The clock now stands at 18:00:29.999, already past the dark start, yet the theme is still
    // light: it is worked out again at the tick, not at the exact switch time. The last
    // millisecond brings 18:00:30 and the change.
    clock.advance(MirvoCalendarApp::tickMs - 1);
    testing_support::drainEvents();
    EXPECT_EQ(root->themeMode(), ThemeMode::light);
    EXPECT_TRUE(rootCalls().isEmpty());

    clock.advance(1);
    testing_support::drainEvents();
    EXPECT_EQ(root->themeMode(), ThemeMode::dark);
    EXPECT_EQ(root->effectiveBrightness(), Brightness::dark);
    EXPECT_EQ(root->palette().color(QPalette::Window), QColor::fromRgba(root->currentTheme().scheme.surface));
    EXPECT_EQ(rootCalls(), (QStringList{"refresh plain", "badge"}));

    // The tick goes on every minute.
    clock.advance(MirvoCalendarApp::tickMs);
    // Two calls for each tick, a plain refresh and a badge update, so the second tick brings the
    // total to four. It happens although the theme stays dark.
    EXPECT_EQ(rootCalls().size(), 4);
}

TEST_F(RootViewTest, SettingsReachMediaTitleAndHome)
{
    std::unique_ptr<MirvoCalendarApp> root(MirvoCalendarApp::fromDependencies(*deps, {}));
    // The patch below flips whatever the default is, so the 24-hour check sees a real change
    // either way.
    const bool defaultClock = AppSettings::windowsDefaults().use24Hour();
    EXPECT_EQ(root->media(), (AppMedia{1.0, defaultClock}));
    // Without a home builder (the touch platform) the home page is the phone shell.
    auto *home = qobject_cast<app::AndroidCalendarShell *>(root->homeView());
    ASSERT_NE(home, nullptr);
    testing_support::drainEvents();
    EXPECT_NE(home->workspaceController(), nullptr);

    updateSettings(defaultClock ? R"({"fontSize": "large", "use24Hour": false, "language": "ja"})"
                                : R"({"fontSize": "large", "use24Hour": true, "language": "ja"})");
    testing_support::drainEvents();
    EXPECT_EQ(root->media(), (AppMedia{1.15, !defaultClock}));
    EXPECT_EQ(root->windowTitle(), deps->language().strings("ja", "en").t("core.app.full_name"));
    EXPECT_EQ(root->locale().language(), QLocale::Japanese);
}

TEST_F(RootViewTest, TextScaleFollowsThePlatformAtEveryRebuild)
{
    FakeClock clock(Instant::fromMillis(0));
    Clock::setInstance(&clock);
    // The callback captures this by reference, so assigning a new value later changes what the
    // root gets the next time it asks. Nothing tells the root about the assignment itself.
    std::optional<double> platform = 1.5;
    const QWidget *askedFor = nullptr;
    MirvoCalendarApp::Options options;
    options.platformTextScale = [&](const QWidget *view) {
        askedFor = view;
        return platform;
    };
    updateSettings(R"({"fontSize": "large"})");
    std::unique_ptr<MirvoCalendarApp> root(MirvoCalendarApp::fromDependencies(*deps, options));
    // The platform is already asked during construction, and it is given the root widget itself as
    // the view.
    EXPECT_EQ(askedFor, root.get());
    EXPECT_DOUBLE_EQ(root->media().textScale, 1.6); // 1.725 clamped

    // The desktop's setting changes: the next tick takes it.
    platform = 1.2;
    // Only the tick makes the root ask again here, since no setting has changed: 1.2 times 1.15
    // gives 1.38, which must also reach the theme read from the home view.
    clock.advance(MirvoCalendarApp::tickMs);
    testing_support::drainEvents();
    EXPECT_NEAR(root->media().textScale, 1.38, 1e-9);
    EXPECT_NEAR(ui::Theme::read(root->homeView()).textScale, 1.38, 1e-9);

    platform = std::nullopt; // the platform gives none: 1.0
    // The clock does not move this time, so the settings change alone must make the root ask the
    // platform again: 1.0 times 0.9.
    updateSettings(R"({"fontSize": "small"})");
    testing_support::drainEvents();
    EXPECT_DOUBLE_EQ(root->media().textScale, 0.9);
}

TEST_F(RootViewTest, QtTextsFollowTheLanguageSetting)
{
    if (!qtTranslationsInstalled())
        GTEST_SKIP() << "Qt's translations are not installed in " << ui::ToolkitTranslation::folder().toStdString();
    std::unique_ptr<MirvoCalendarApp> root(MirvoCalendarApp::fromDependencies(*deps, {}));
    // Made before the changes: Qt's buttons translate themselves again on each.
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    struct Case {
        const char *language;
        QDialogButtonBox::StandardButton button;
        const char *text;
    };
    // The order of the rows matters, because one root and one box go through them all. Swedish
    // comes straight after Russian, so a translation left installed would show the Russian word
    // where the English "Cancel" is expected.
    const Case cases[] = {
        {"ja", QDialogButtonBox::Cancel, "キャンセル"},
        {"en", QDialogButtonBox::Cancel, "Cancel"},
        {"zh-Hans", QDialogButtonBox::Ok, "确定"},
        {"zh-Hant", QDialogButtonBox::Ok, "確定"},
        {"ko", QDialogButtonBox::Cancel, "취소"},
        {"de", QDialogButtonBox::Cancel, "Abbrechen"},
        {"es", QDialogButtonBox::Cancel, "Cancelar"},
        {"fr", QDialogButtonBox::Cancel, "Annuler"},
        {"it", QDialogButtonBox::Cancel, "Annulla"},
        {"ru", QDialogButtonBox::Cancel, "Отмена"},
        {"sv", QDialogButtonBox::Cancel, "Cancel"}, // Qt ships no Swedish: its English, not the language before
        {"tr", QDialogButtonBox::Cancel, "İptal"},
    };
    for (const Case &c : cases) {
        updateSettings(QStringLiteral(R"({"language": "%1"})").arg(c.language).toUtf8().constData());
        testing_support::drainEvents();
        EXPECT_EQ(standardButtonText(box, c.button), QString::fromUtf8(c.text)) << c.language;
    }

    updateSettings(R"({"language": "ja"})");
    testing_support::drainEvents();
    // A box made after the change takes the Japanese text at construction, without having seen a
    // language change.
    EXPECT_EQ(standardButtonText(QDialogButtonBox(QDialogButtonBox::Cancel), QDialogButtonBox::Cancel), "キャンセル");
    // The translation goes with the application.
    root.reset();
    testing_support::drainEvents();
    EXPECT_EQ(standardButtonText(box, QDialogButtonBox::Cancel), "Cancel");
}

TEST_F(RootViewTest, ThemeScopeCarriesTheCurrentThemeAndTextScale)
{
    std::unique_ptr<MirvoCalendarApp> root(MirvoCalendarApp::fromDependencies(*deps, {}));
    QWidget *home = root->homeView();
    ASSERT_NE(home, nullptr);
    updateSettings(R"({"theme": "dark", "fontSize": "large"})");
    testing_support::drainEvents();
    const ui::ThemeData &published = ui::Theme::read(home);
    EXPECT_EQ(published.theme, root->currentTheme());
    EXPECT_EQ(published.theme.brightness, Brightness::dark);
    EXPECT_DOUBLE_EQ(published.textScale, root->media().textScale);
    // Font sizes are scaled and then rounded to whole pixels: 14 times 1.15 is 16.1 and becomes
    // 16, and 22 times 1.15 is 25.3 and becomes 25.
    EXPECT_EQ(home->font().pixelSize(), qRound(14 * 1.15));
    EXPECT_EQ(ui::Theme::font(home, ui::TextTheme::titleLarge).pixelSize(), qRound(22 * 1.15));

    // Every route sits below the theme: outside panels its platform is the host's.
    for (TargetPlatform platform : {TargetPlatform::macOS, TargetPlatform::other}) {
        MirvoCalendarApp::Options options;
        options.platform = platform;
        std::unique_ptr<MirvoCalendarApp> app(MirvoCalendarApp::fromDependencies(*deps, options));
        QWidget *content = nullptr;
        // The builder must run within pushRoute, since content is checked right after it without
        // draining events. The widget it makes stands for any page content that looks up values
        // from its ancestors.
        app->navigator()->pushRoute(ui::dialogRoute(QStringLiteral("probe"), [&content](QWidget *parent) {
            content = new QWidget(parent);
            return content;
        }));
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(DesktopPanelRoute::hostPlatformOf(content), platform);
        EXPECT_FALSE(DesktopPanelRoute::isInside(content));
    }
}

TEST_F(RootViewTest, DesktopHostsAnchorTheEditorInOneScopeAboveEveryRoute)
{
    for (TargetPlatform platform : {TargetPlatform::windows, TargetPlatform::macOS, TargetPlatform::other}) {
        SCOPED_TRACE(int(platform));
        MirvoCalendarApp::Options options;
        options.platform = platform;
        std::unique_ptr<MirvoCalendarApp> app(MirvoCalendarApp::fromDependencies(*deps, options));
        QWidget *content = nullptr;
        app->navigator()->pushRoute(ui::dialogRoute(QStringLiteral("probe"), [&content](QWidget *parent) {
            content = new QWidget(parent);
            return content;
        }));
        ASSERT_NE(content, nullptr);
        CalendarEditorAnchorRegistry *registry = CalendarEditorAnchorScope::maybeOf(content);
        // Windows and macOS have a registry and the other platform has none. Where there is one,
        // the route's content and the home view must find the same object, or an anchor registered
        // on the home page would be unknown to a route above it.
        EXPECT_EQ(registry != nullptr, platform != TargetPlatform::other);
        if (registry)
            EXPECT_EQ(CalendarEditorAnchorScope::maybeOf(app->homeView()), registry);
    }
}

// Walks from the outermost gate inwards: app lock, account deletion notice, email sign-in, sync
// conflict, incoming share, then the navigator. A gate in the wrong place makes its cast null, and
// the ASSERT stops the test before the next step uses that pointer.
TEST_F(RootViewTest, GatesWrapTheNavigatorInOrder)
{
    std::unique_ptr<MirvoCalendarApp> root(MirvoCalendarApp::fromDependencies(*deps, {}));
    auto *lock = root->findChild<AppLockGate *>();
    ASSERT_NE(lock, nullptr);
    auto *notice = qobject_cast<AccountDeletionNoticeGate *>(lock->child());
    ASSERT_NE(notice, nullptr);
    auto *signIn = qobject_cast<EmailSignInGate *>(notice->child());
    ASSERT_NE(signIn, nullptr);
    auto *conflicts = qobject_cast<SyncConflictGate *>(signIn->child());
    ASSERT_NE(conflicts, nullptr);
    auto *shares = qobject_cast<IncomingShareGate *>(conflicts->child());
    ASSERT_NE(shares, nullptr);
    EXPECT_EQ(shares->child(), root->navigator());
    EXPECT_EQ(root->navigatorKey().navigator(), root->navigator());
    // The home view is the first page, below the app scope with the navigation objects.
    ASSERT_NE(root->homeView(), nullptr);
    EXPECT_EQ(ui::Navigator::of(root->homeView()), root->navigator());
    EXPECT_EQ(AppScope::read(root->homeView()).signInNavigation, &root->signInNavigation());
    EXPECT_EQ(AppScope::read(root->homeView()).searchNavigation, &root->searchNavigation());
    EXPECT_EQ(AppScope::decorationsOf(root->homeView()), &deps->decorations());
    EXPECT_EQ(app::AppMediaScope::of(root->homeView()), root->media());
}

TEST_F(RootViewTest, MinimisedLeavesTheForeground)
{
    std::unique_ptr<MirvoCalendarApp> root(MirvoCalendarApp::fromDependencies(*deps, {}));
    reminders.calls.clear();
    // Both fakes append to the same list, so the order of calls across the two services can be
    // compared and not just the order within each.
    dataSync.log = &reminders.calls; // one log in call order
    ui::AppLifecycle::instance().simulate(AppLifecycleState::hidden);
    EXPECT_FALSE(root->inForeground());
    EXPECT_EQ(reminders.calls.last(), "presentation 0");
    ui::AppLifecycle::instance().simulate(AppLifecycleState::inactive);
    ui::AppLifecycle::instance().simulate(AppLifecycleState::resumed);
    EXPECT_TRUE(root->inForeground());
    // Hidden gives foreground 0, inactive gives foreground 1 and a forced refresh, and resumed
    // gives foreground 1, a forced refresh and the badge. The presentation calls are filtered out
    // by rootCalls, and the rebuild is no service call, so it leaves no entry.
    EXPECT_EQ(rootCalls(), (QStringList{"foreground 0", "foreground 1", "refresh forced", "foreground 1",
                                        "refresh forced", "badge"}));
    dataSync.log = nullptr;
}

TEST_F(RootViewTest, TheReminderServiceHearsTheForegroundBeforeTheLockGateLetsAnActionThrough)
{
    std::unique_ptr<MirvoCalendarApp> root(MirvoCalendarApp::fromDependencies(*deps, {}));
    reminders.calls.clear();
    // The opposite filter to rootCalls: it keeps just the presentation and resumed entries, in the
    // order they arrived.
    const auto lifecycleCalls = [this] {
        QStringList out;
        for (const QString &c : reminders.calls)
            if (c.startsWith(QLatin1String("presentation")) || c.startsWith(QLatin1String("resumed")))
                out << c;
        return out;
    };
    ui::AppLifecycle::instance().simulate(AppLifecycleState::inactive);
    ui::AppLifecycle::instance().simulate(AppLifecycleState::resumed);
    ui::AppLifecycle::instance().simulate(AppLifecycleState::hidden);
    ui::AppLifecycle::instance().simulate(AppLifecycleState::detached);
    // What matters is that "resumed 1" stands before "presentation 1". The other way round,
    // presentation would be allowed while the service still took the application as not resumed.
    EXPECT_EQ(lifecycleCalls(), (QStringList{"resumed 0", "presentation 0", "resumed 1", "presentation 1",
                                             "resumed 0", "presentation 0", "presentation 0"}));
}

// No root widget is built here: the dependencies themselves pass the settings on to the sync
// service. The values are there once updateSettings returns, so no events are drained.
TEST_F(RootViewTest, SyncEnvironmentFollowsTheSettings)
{
    DataSyncService &sync = DataSyncService::instance();
    EXPECT_DOUBLE_EQ(deps->decorations().fallbackOpacity(), 0.35);
    EXPECT_EQ(sync.repository(), &deps->repository());

    struct Case {
        const char *language;
        const char *locale;
        const char *requestLanguage;
    };
    // The locale takes the language setting unchanged, but the request language knows fewer
    // values: German falls back to en-US, and Traditional Chinese is sent as zh-CN.
    for (const Case &c : {Case{"ja", "ja", "ja-JP"}, Case{"de", "de", "en-US"}, Case{"zh-Hant", "zh-Hant", "zh-CN"},
                          Case{"en", "en", "en-US"}}) {
        updateSettings(QStringLiteral(R"({"language": "%1"})").arg(c.language).toUtf8().constData());
        EXPECT_EQ(sync.locale, c.locale);
        EXPECT_EQ(sync.engine().requestLanguage, c.requestLanguage) << c.language;
    }
    updateSettings(R"({"timezone": "Europe/Berlin", "japan": {"weekdayBgColorOpacity": 0.2}})");
    EXPECT_EQ(sync.timeZone, "Europe/Berlin");
    EXPECT_EQ(sync.engine().displayTimeZone, "Europe/Berlin");
    EXPECT_DOUBLE_EQ(deps->decorations().fallbackOpacity(), 0.2);

    // Disposed (twice): changes no longer reach the account service.
    deps->dispose();
    deps->dispose();
    EXPECT_FALSE(deps->hasSyncEnvironmentListener());
    // The repository still accepts changes after dispose; only the forwarding has ended, so the
    // sync service keeps Europe/Berlin.
    updateSettings(R"({"timezone": "America/New_York"})");
    EXPECT_EQ(sync.timeZone, "Europe/Berlin");
}

TEST_F(RootViewTest, ReminderFailureDoesNotStopTheStartUp)
{
    // SetUp has already bootstrapped once with a working reminder service. That result and its
    // recorded calls are removed, so the list below shows the failing start alone.
    deps.reset();
    reminders.calls.clear();
    reminders.failInitialize = QStringLiteral("toast library unavailable");
    deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "Asia/Tokyo"));
    EXPECT_EQ(reminders.lastError, "toast library unavailable");
    // The repository is attached even though initialize failed, and the error is kept in lastError
    // rather than ending the bootstrap.
    EXPECT_EQ(reminders.calls, (QStringList{"initialize", "attach"}));
    EXPECT_EQ(reminders.attached, &deps->repository());
}

TEST_F(RootViewTest, MacDefaultsGiveTheirOwnOpacity)
{
    deps.reset();
    // An empty store, so that nothing kept by the Windows bootstrap in SetUp can be read back in
    // place of the macOS defaults.
    store = std::make_shared<MemoryPreferencesStore>();
    deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::macOSDefaults(), "Asia/Tokyo"));
    EXPECT_DOUBLE_EQ(deps->decorations().fallbackOpacity(), 0.16);
}

TEST_F(RootViewTest, ExpiredTrashIsPurgedAndRecentTrashLeftAlone)
{
    deps.reset();
    store = std::make_shared<MemoryPreferencesStore>();
    FakeClock clock;
    Clock::setInstance(&clock);
    {
        // Lives only in this block. The deleted event must therefore come back from the store in
        // each later bootstrap, not from this repository's memory.
        auto first = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "UTC"));
        WorkspaceRepository &repo = first->repository();
        CalendarEvent::Fields f;
        f.id = WorkspaceRepository::newId();
        f.calendarId = repo.workspace().calendars()[0].id();
        f.title = QStringLiteral("Dentist");
        f.start = QStringLiteral("2026-01-05");
        f.end = QStringLiteral("2026-01-06");
        f.allDay = true;
        testing_support::await(repo.saveEvent(CalendarEvent(f)));
        testing_support::await(repo.deleteEvent(f.id));
        ASSERT_EQ(repo.trash().size(), 1u);
    }
    struct Case {
        int daysLater;
        std::size_t trashLeft;
        bool stored;
    };
    // Trash stays after 2 and 29 days and is gone after 31, so the limit lies between the last
    // two. The days must rise from row to row, because the rows share one store and a purge is
    // written to it: a shorter span after 31 would find the trash already empty.
    for (const Case &c : {Case{2, 1, false}, Case{29, 1, false}, Case{31, 0, true}}) {
        clock.setNow(Instant::fromMillis(1767225600000).plusSeconds(qint64(c.daysLater) * 24 * 3600));
        // Taken just before the bootstrap, so the comparison counts its writes alone. A start that
        // purges nothing must leave the store unwritten, while a purge must be saved.
        const int writes = store->writeCount();
        auto later = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "UTC"));
        EXPECT_EQ(later->repository().trash().size(), c.trashLeft) << c.daysLater;
        EXPECT_EQ(store->writeCount() > writes, c.stored) << c.daysLater;
    }
}
