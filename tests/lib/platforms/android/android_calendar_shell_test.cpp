/*
 * Drives the phone shell inside a navigator and checks where taps, the back key, widget actions,
 * reminders, searches and the first-run flow lead. The fixture holds clock and frames still, so
 * timed work waits until a test calls frames() or run(). open() builds window, navigator and shell
 * over the fixture's services; a test then acts through the shell, its toolbar, DeliveringWidgets
 * or the toast library, and reads the routes, the selected date and the message shown. Several
 * services are process-wide, so TearDown removes them once the window is gone.
 */
#include "platforms/android/android_calendar_shell.h"

#include "platforms/android/calendar_navigation_bar.h"
#include "platforms/android/first_run_pages.h"
#include "platforms/desktop/desktop_calendar_workspace.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/message_host.h"
#include "shared/app/navigator.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/presentation/calendar/event/event_editor_host.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/settings/settings_guide_coordinator.h"
#include "shared/presentation/toolbar/calendar_toolbar.h"
#include "shared/presentation/toolbar/toolbar_glyphs.h"
#include "shared/services/account/data_sync_service.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/reminders/notification_service.h"
#include "shared/services/reminders/toast_notification_library.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/preferences_store.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "support/accepting_engine.h"
#include "support/calendar_window.h"
#include "support/memory_storage.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using app::AndroidCalendarShell;
using I = CalendarToolbarItem;
using testing_support::await;
using testing_support::MemoryStorage;

namespace {

// A distinct filter object; its content is never read here.
std::shared_ptr<const EventSearchFilters> searchToken()
{
    auto owner = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of the int, so the address stays alive and
    // distinct for as long as a copy of the pointer exists.
    return std::shared_ptr<const EventSearchFilters>(owner, reinterpret_cast<const EventSearchFilters *>(owner.get()));
}

// A home-screen widget service of the test's: it hands over what the test delivers.
class DeliveringWidgets : public HomeWidgetService {
public:
    using HomeWidgetService::HomeWidgetService;
    // The service made most recently, not owned. It is valid only while the shell it was made for
    // is open.
    static inline DeliveringWidgets *last = nullptr;
    // Delivered the moment the shell starts the service, as a tap that opened the app.
    static inline std::optional<HomeWidgetAction> atStart;
    void start(ActionHandler onAction) override
    {
        // The base class has to store the handler first, since deliver() calls it through
        // handler().
        HomeWidgetService::start(std::move(onAction));
        // std::exchange empties `atStart` before the delivery, so the action goes out once and a
        // second shell opened in the same test starts without it.
        if (atStart)
            deliver(*std::exchange(atStart, std::nullopt));
    }
    void deliver(const HomeWidgetAction &action) const { handler()(action); }
};

// The phone shell as the root holds it: the touch theme, the app scope over a
// guest workspace in Tokyo with reminders, touch input, a message host and the
// root navigator whose home page is the shell; frames run when the test says.
class ShellTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
        // While held, the scheduler runs a frame only when frames() asks for one.
        ui::FrameScheduler::instance().setHeld(true);
        toolbar_artwork::setFolder(testing_support::sourcePath(QStringLiteral("resources/assets/lib/resources/toolbar")));
        // The device preferences belong to the whole process; an empty store for each test keeps
        // one test's choices from reaching the next.
        DevicePreferences::install(std::make_shared<MemoryPreferencesStore>(QHash<QString, QString>{}));
        repository = std::make_unique<WorkspaceRepository>(storage, AppSettings::windowsDefaults());
        await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        await(language.initialize());
        await(guest.initialize());
        store = std::make_unique<MonthCalendarDecorationStore>(std::make_shared<MemoryStorage>());
        // Past the first-run pages unless a test asks for them.
        settings(Json{{"language", "en"},
                      {"japan", {{"eventCreationFieldsConfigured", true},
                                 {"lastSeenWelcomeVersion", "1.0.0"},
                                 {"hasCompletedInitialSetup", true},
                                 {"hasCompletedMenuSetup", true}}}});
        app::DesktopCalendarWorkspace::installScreens();
        reminders = std::make_unique<NotificationService>(toasts);
        reminders->attach(*repository, language, guest);
        await(reminders->initialize());
        reminders->setPresentationAllowed(true);
        SettingsGuideCoordinator::instance().reset();
        // Ownership goes to the caller of the factory; the raw pointer kept here is how a test
        // reaches the service the shell uses.
        HomeWidgetService::setFactory([](const HomeWidgetService::Sources &sources) {
            auto made = std::make_unique<DeliveringWidgets>(sources);
            DeliveringWidgets::last = made.get();
            return made;
        });
    }

    void TearDown() override
    {
        // The window goes first, and the shell with it, while the repository, reminders and
        // account they use still exist. The frames after it work off what was already queued.
        window.reset();
        frames(2);
        HomeWidgetService::setFactory({});
        DeliveringWidgets::last = nullptr;
        DeliveringWidgets::atStart.reset();
        // Detached while the repository is still alive; that is destroyed only later, with the
        // fixture.
        reminders->detach();
        reminders.reset();
        ui::FrameScheduler::instance().setHeld(false);
        DevicePreferences::install(nullptr);
        toolbar_artwork::setFolder(QString());
        ui::AppLifecycle::instance().release();
        Clock::setInstance(nullptr);
    }

    // Stores the patch and delivers the events it causes, but runs no frame: a change that waits
    // for one shows after the next frames().
    void settings(const Json &patch)
    {
        await(repository->updateSettings(patch));
        settle();
    }

    // Can be called again in one test after window.reset() and a frame: the repository and
    // services carry over, while window, navigator and shell are new.
    void open(QSize size = QSize(390, 844))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        new ui::Theme(window.get(), testing_support::calendarTheme(false));
        // These are plain pointers; the services stay with their owners and must outlive the
        // window.
        AppServices services{repository.get(), &language, sync, &searchNavigation, reminders.get(), store.get()};
        new AppScope(window.get(), services);
        new CalendarInteraction(window.get(), CalendarInputMode::touch);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) -> QWidget * {
            shell = new AndroidCalendarShell(
                [this](QWidget *, std::function<bool()> go) -> Task<> {
                    // Stands in for the first-run flow: counts the start, keeps the shell's
                    // go-ahead question for the test to ask later, and finishes at once.
                    ++firstRuns;
                    mayContinue = std::move(go);
                    co_return;
                },
                parent);
            return shell;
        }));
        messages = new ui::MessageHost(window.get());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // Enough frames for the first layout and for the work the shell puts off until after its
        // first frame, so `firstRuns` is already settled when open() returns.
        frames(3);
    }

    void settle()
    {
        // Deferred deletes are sent by hand, as Qt holds them back until control returns to an
        // event loop. Either step can cause more work for the other, hence several rounds.
        for (int i = 0; i < 3; ++i) {
            testing_support::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void frames(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            // Settling on both sides means that work posted earlier reaches the frame, and that
            // what the frame posts is done before the caller looks.
            settle();
            ui::FrameScheduler::instance().runFrame();
            settle();
        }
    }
    void run(qint64 ms)
    {
        // Time moves in steps of 16 ms, about one frame at 60 Hz, with a frame after each, so
        // animations see their steps in between. The last step is cut to fit: run(400) makes 25
        // full steps, run(500) makes 31 and one of 4 ms.
        for (qint64 done = 0; done < ms; done += 16) {
            clock.advance(std::min<qint64>(16, ms - done));
            frames();
        }
    }

    // Usable only after open() and while the shell lives, as both pointers are dereferenced
    // unchecked.
    CalendarWorkspaceController &controller() const { return *shell->workspaceController(); }
    CivilDate selected() const { return controller().selectedDate(); }
    QStringList routeNames() const
    {
        QStringList names;
        for (const ui::Route *route : nav->routes())
            names << route->name();
        return names;
    }
    // Empty when no message is up as well as when the bar has no such label, so one comparison
    // with the wanted text covers both cases.
    QString shownMessage() const
    {
        QWidget *bar = messages ? messages->current().bar() : nullptr;
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }
    QString english(const char *key) const
    {
        return language.strings(QStringLiteral("en"), QStringLiteral("en")).t(QString::fromLatin1(key));
    }
    QAbstractButton *button(const QString &name) const
    {
        // Pages lower in the stack may hold a button of the same name, so the first visible one is
        // taken; null means that none is showing.
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>(name))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    // Null when the stack is empty or its top page holds no editor, so this also serves as the
    // check that an editor is open.
    EventEditor *topEditor() const
    {
        ui::Route *top = nav->currentRoute();
        return top ? event_editor_host::editorInRoute(nav, top) : nullptr;
    }
    // Saves as the guest and returns the event read back by its id, so a test holds what was
    // stored and not the fields it sent. The times are UTC: 01:00Z is 10:00 in Tokyo.
    CalendarEvent save(const char *id, const char *start, const char *end)
    {
        CalendarEvent::Fields f;
        f.id = QString::fromLatin1(id);
        f.calendarId = QStringLiteral("mirvo:LOCAL");
        f.title = QStringLiteral("Event ") + f.id;
        f.start = QString::fromLatin1(start);
        f.end = QString::fromLatin1(end);
        f.reminders = {0};
        f.timeZone = QStringLiteral("Asia/Tokyo");
        MirvoEventService events(*repository, guest);
        await(events.save(CalendarEvent(f), MirvoEventService::guestIdentity));
        settle();
        return *events.getById(f.id);
    }
    // Plays a tap on a notification: the payload is the encoded target, and the action is the
    // snooze button's or, for a tap on the notification itself, none.
    void activate(const CalendarEvent &event, bool snooze = false)
    {
        const MirvoEventService events(*repository, guest);
        const EventNotificationTarget target = EventNotificationTarget::forEvent(events, event, 0);
        toasts.activate({target.encode(), snooze ? std::optional<QString>(QStringLiteral("SNOOZE_ACTION")) : std::nullopt});
    }
    // Leaves the event id and the identity unset; an edit action needs both and its test fills
    // them in.
    HomeWidgetAction widget(HomeWidgetDestination destination, CivilDate date) const
    {
        HomeWidgetAction action;
        action.destination = destination;
        action.date = date;
        return action;
    }

    // 2026-01-01 09:00 in Tokyo.
    FakeClock clock{Instant::fromMillis(1767225600000)};
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    LocalDataSyncService guest;
    // The account service the shell is given; a test may set its own before open().
    DataSyncService *sync = &guest;
    std::unique_ptr<MonthCalendarDecorationStore> store;
    InProcessToastLibrary toasts;
    std::unique_ptr<NotificationService> reminders;
    CalendarSearchNavigation searchNavigation;
    std::unique_ptr<QWidget> window;
    // The window owns these three, and tests destroy it midway; a QPointer then turns null where a
    // raw pointer would dangle.
    QPointer<ui::Navigator> nav;
    QPointer<ui::MessageHost> messages;
    QPointer<AndroidCalendarShell> shell;
    int firstRuns = 0;
    std::function<bool()> mayContinue;
};

} // namespace

TEST_F(ShellTest, TheCalendarPageStacksTheBarTheViewsAndTheToolbar)
{
    for (const char *language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        settings(Json{{"language", language}});
        open();
        ASSERT_TRUE(shell);
        EXPECT_EQ(shell->navigationBar()->geometry(), QRect(0, 0, 390, 64));
        // The toolbar is measured from the bottom edge: its top is the window's height of 844 less
        // barHeight.
        EXPECT_EQ(shell->toolbar()->geometry(), QRect(0, 844 - CalendarToolbar::barHeight, 390, CalendarToolbar::barHeight));
        EXPECT_EQ(shell->currentItem(), I::monthView);
        for (QWidget *part : {static_cast<QWidget *>(shell->navigationBar()), static_cast<QWidget *>(shell->surface()),
                              static_cast<QWidget *>(shell->toolbar())})
            EXPECT_TRUE(part->isVisibleTo(window.get())) << part->objectName().toStdString();
        // Pictures are written only when the variable names a folder; the checks run either way.
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab().save(QDir(dir).filePath(QStringLiteral("phone-shell-%1.png").arg(QLatin1String(language)))));
        // The settings page: the list of settings over the same toolbar.
        shell->select(I::settings);
        run(400);
        QWidget *page = nav->currentRoute()->content();
        ASSERT_EQ(page->objectName(), QStringLiteral("settings-shell"));
        auto *pageToolbar = page->findChild<CalendarToolbar *>(QStringLiteral("shell-toolbar"));
        ASSERT_TRUE(pageToolbar);
        // QRect::bottom() is the last row inside the rectangle, so a toolbar flush with the page
        // ends at height - 1.
        EXPECT_EQ(pageToolbar->geometry().bottom(), page->height() - 1);
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab().save(QDir(dir).filePath(QStringLiteral("phone-settings-%1.png").arg(QLatin1String(language)))));
        // The old window must be gone before open() builds the next; the frame clears what it left
        // queued.
        window.reset();
        frames();
    }
}

TEST_F(ShellTest, TheShownViewsItemGoesToTodayUnlessItClosesTheSettings)
{
    open();
    // Moves away from today, 1 January 2026 by the fake clock, so that the jump back can be seen.
    controller().navigateToDate(CivilDate{2026, 3, 10});
    frames();
    shell->select(I::monthView);
    frames();
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 1})) << "tapped again: today";

    controller().navigateToDate(CivilDate{2026, 3, 10});
    shell->select(I::settings);
    run(400);
    ASSERT_TRUE(shell->settingsOnTop());
    EXPECT_EQ(routeNames(), (QStringList{"/", "/settings"}));
    // The settings page carries the same toolbar: its month item closes the page and keeps the date.
    auto *settingsToolbar = nav->currentRoute()->content()->findChild<CalendarToolbar *>(QStringLiteral("shell-toolbar"));
    ASSERT_TRUE(settingsToolbar);
    // The page has a toolbar widget of its own, so the tap is played through that widget's
    // callback and not through the shell's select().
    settingsToolbar->inputs().onSelected(I::monthView);
    run(400);
    EXPECT_FALSE(shell->settingsRoute());
    EXPECT_EQ(routeNames(), (QStringList{"/"}));
    EXPECT_EQ(selected(), (CivilDate{2026, 3, 10}));

    // Another view's item switches without jumping.
    shell->select(I::weekView);
    frames();
    EXPECT_EQ(shell->currentItem(), I::weekView);
    EXPECT_EQ(selected(), (CivilDate{2026, 3, 10}));
    // A second settings request while the page is open pushes no second one.
    shell->select(I::settings);
    // No frame runs between the two requests, so this one comes while the first page is still on
    // its way in.
    shell->select(I::settings);
    run(400);
    EXPECT_EQ(routeNames(), (QStringList{"/", "/settings"}));
}

TEST_F(ShellTest, TheBackKeyLeavesExportAndReturnsFromADayBeforeTheSystemPops)
{
    open();
    shell->select(I::eventExport);
    frames();
    ASSERT_TRUE(shell->exporting());
    ASSERT_TRUE(shell->exportPanel());
    // The marked day is a witness: it must survive the second tap below, which shows that the
    // export was not started over.
    shell->exportSelection().toggle(CivilDate{2026, 1, 5});
    shell->select(I::eventExport);
    frames();
    EXPECT_TRUE(shell->exporting()) << "the item again does nothing";
    EXPECT_TRUE(shell->exportSelection().contains(CivilDate{2026, 1, 5}));
    // True means that the shell used the key itself; false leaves the pop to the system.
    EXPECT_TRUE(shell->handleBack());
    frames();
    EXPECT_FALSE(shell->exporting());
    EXPECT_FALSE(shell->exportPanel());

    // A day opened from the month goes back to the month.
    controller().showDay(CivilDate{2026, 1, 7}, CalendarWorkspaceMode::month);
    frames();
    // The mode given to showDay() above is the origin, the view that back returns to.
    EXPECT_TRUE(shell->handleBack());
    frames();
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::month);
    // A day chosen from the toolbar has no origin: the system pops.
    shell->select(I::dayView);
    frames();
    EXPECT_FALSE(shell->handleBack());
}

TEST_F(ShellTest, ASecondYearRequestAndAStaleSearchChangeNothing)
{
    open();
    // Both requests are made before a frame runs, so the second finds the year page still opening.
    // One /year on the stack shows that it was dropped.
    runDetached(shell->openYear(0));
    runDetached(shell->openYear(1));
    run(400);
    EXPECT_EQ(routeNames(), (QStringList{"/", "/year"}));
    nav->pop();
    run(400);
    EXPECT_FALSE(shell->yearOpen());

    SearchMonthViewRequest stale;
    stale.filters = searchToken();
    stale.date = CivilDate{2026, 5, 1};
    // The identity says whose search this is. A request that does not match the current one is
    // accepted by the navigation, yet changes neither the filters nor the date.
    stale.identity = QStringLiteral("account:someone-else");
    EXPECT_TRUE(searchNavigation.show(stale)) << "the shell binds the app's search navigation";
    frames();
    EXPECT_FALSE(shell->searchFilters());
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 1}));

    SearchMonthViewRequest mine = stale;
    // Filters and date are those of the stale request, so the identity alone makes the difference.
    mine.identity = MirvoEventService(*repository, guest).identity();
    searchNavigation.show(mine);
    frames();
    EXPECT_TRUE(shell->searchFilters());
    EXPECT_EQ(selected(), (CivilDate{2026, 5, 1}));
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::month);
}

TEST_F(ShellTest, AnActiveSearchEndsAfterTheNextFrameWhenTheAccountChanges)
{
    testing_support::AccountOver<testing_support::AcceptingEngine> account;
    account.signIn(QStringLiteral("7"));
    // Set before open(), which hands the pointer on to the shell's scope.
    sync = &account;
    open();
    SearchMonthViewRequest request;
    request.filters = searchToken();
    request.date = CivilDate{2026, 5, 1};
    request.identity = MirvoEventService(*repository, account).identity();
    ASSERT_TRUE(searchNavigation.show(request));
    frames();
    ASSERT_TRUE(shell->searchFilters());

    // Signing in as the same user makes a new session but not a new identity, so the search has no
    // reason to end.
    account.signIn(QStringLiteral("7"));
    frames(2);
    EXPECT_TRUE(shell->searchFilters()) << "a new session of the same account keeps the search";

    account.signIn(QStringLiteral("8"));
    // Delivers the account's change without running a frame, which separates the news from the
    // check that waits for the next one.
    settle();
    EXPECT_TRUE(shell->searchFilters()) << "checked after the next frame";
    frames();
    EXPECT_FALSE(shell->searchFilters());
    EXPECT_FALSE(shell->searchIdentity());
    EXPECT_EQ(selected(), (CivilDate{2026, 5, 1})) << "the date stays";

    // Signed out: a search of the account goes too.
    request.identity = MirvoEventService(*repository, account).identity();
    searchNavigation.show(request);
    frames();
    ASSERT_TRUE(shell->searchFilters());
    account.signOut();
    frames(2);
    EXPECT_FALSE(shell->searchFilters());
    window.reset(); // the shell goes before the account it listens to
    frames(2);
}

TEST_F(ShellTest, AWidgetAddShowsTheDayThenOpensTheEditorAndASecondDuringUnwindingIsDropped)
{
    open();
    // A page above the home view gives the shell something to unwind, so the first action is still
    // in progress when the second arrives.
    nav->pushRoute(ui::pageRoute(QStringLiteral("/plain"), [](QWidget *parent) { return new QWidget(parent); }));
    frames();
    ASSERT_TRUE(DeliveringWidgets::last);
    DeliveringWidgets::last->deliver(widget(HomeWidgetDestination::add, CivilDate{2026, 2, 14}));
    EXPECT_TRUE(shell->widgetReturnRunning());
    DeliveringWidgets::last->deliver(widget(HomeWidgetDestination::month, CivilDate{2026, 9, 1}));
    // The count stands at 1 after two deliveries, and the February date below confirms that the
    // second was not kept for later.
    EXPECT_EQ(shell->widgetGeneration(), 1) << "dropped while the stack unwinds";
    run(800);
    EXPECT_FALSE(shell->widgetReturnRunning());
    EXPECT_EQ(selected(), (CivilDate{2026, 2, 14}));
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::day);
    // An origin would make the back key return to another view, as for a day opened from the
    // month; a day shown by a widget has none.
    EXPECT_FALSE(controller().origin());
    ASSERT_TRUE(topEditor()) << routeNames().join(u',').toStdString();
    // An editor without an event creates a new one, dated with the day the widget sent.
    EXPECT_FALSE(topEditor()->config().event);
    EXPECT_EQ(topEditor()->config().date, (CivilDate{2026, 2, 14}));
}

TEST_F(ShellTest, APageThatStaysOnTopAbandonsTheWidgetAction)
{
    open();
    auto *kept = ui::pageRoute(QStringLiteral("/kept"), [](QWidget *parent) { return new QWidget(parent); });
    // The guard refuses to let the page go, so the shell cannot reach its home view and must give
    // up without touching the date.
    kept->setPopGuard([] { return false; });
    nav->pushRoute(kept);
    frames();
    DeliveringWidgets::last->deliver(widget(HomeWidgetDestination::month, CivilDate{2026, 9, 1}));
    run(400);
    EXPECT_EQ(routeNames(), (QStringList{"/", "/kept"}));
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 1}));
    EXPECT_FALSE(shell->widgetReturnRunning());

    // The memo page gets ten seconds to close itself, then the action is given up.
    kept->setPopGuard({});
    nav->pop();
    run(400);
    shell->select(I::memo);
    run(400);
    ASSERT_EQ(nav->currentRoute()->name(), QStringLiteral("/memo"));
    // The memo refuses to close as well, but the shell waits for it instead of giving up at once.
    nav->currentRoute()->setPopGuard([] { return false; });
    DeliveringWidgets::last->deliver(widget(HomeWidgetDestination::month, CivilDate{2026, 9, 1}));
    // 5000 ms lies inside the ten seconds; the 5200 ms that follow make 10,200 in all, just past
    // the limit.
    run(5000);
    EXPECT_TRUE(shell->widgetReturnRunning()) << "still waiting for the memo";
    run(5200);
    EXPECT_FALSE(shell->widgetReturnRunning());
    EXPECT_EQ(nav->currentRoute()->name(), QStringLiteral("/memo"));
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 1}));
}

TEST_F(ShellTest, RemindersSnoozeOrSayTheyCannotAndAChangedEditorMayStay)
{
    const CalendarEvent first = save("FIRST", "2026-01-08T01:00:00.000Z", "2026-01-08T02:00:00.000Z");
    const CalendarEvent second = save("SECOND", "2026-01-09T01:00:00.000Z", "2026-01-09T02:00:00.000Z");
    open();
    activate(first, /*snooze=*/true);
    run(400);
    EXPECT_EQ(shownMessage(), english("ui.macos.calendar.workspace.reminder_set_for_5_minutes_from_now"));
    EXPECT_TRUE(shell->launchedByAction());

    // With reminders off the service refuses the snooze.
    run(6000);
    // With notifications off the snooze is refused, and the user sees the same text as for an
    // event that is not found.
    settings(Json{{"notifications", false}});
    activate(first, /*snooze=*/true);
    run(400);
    EXPECT_EQ(shownMessage(), english("ai.event.card.error.not.found"));
    settings(Json{{"notifications", true}});
    // Gives the message on show time to go, so it cannot be taken for the answer to a later
    // action.
    run(6000);

    activate(first);
    run(800);
    ASSERT_TRUE(topEditor()) << routeNames().join(u',').toStdString();
    EXPECT_EQ(topEditor()->config().event->id(), QStringLiteral("FIRST"));

    // A changed editor asks first; kept, it stays and the second reminder ends there.
    QPointer<EventEditor> editor = topEditor();
    // The new text leaves the editor with unsaved changes, so the next reminder has to ask before
    // it may replace it.
    editor->titleField()->setText(QStringLiteral("changed"));
    frames();
    activate(second);
    run(400);
    QAbstractButton *cancel = button(QStringLiteral("confirm-action-cancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    run(400);
    // The pointer would be null had the editor been destroyed, so this tells the kept editor from
    // a new one with the same text.
    ASSERT_TRUE(editor);
    EXPECT_EQ(topEditor(), editor.data());
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("changed"));

    // Discarded, the second reminder's event opens in its place.
    activate(second);
    run(400);
    QAbstractButton *discard = button(QStringLiteral("confirm-action-confirm"));
    ASSERT_TRUE(discard);
    discard->click();
    run(800);
    ASSERT_TRUE(topEditor()) << routeNames().join(u',').toStdString() << " " << shownMessage().toStdString();
    EXPECT_EQ(topEditor()->config().event->id(), QStringLiteral("SECOND"));
    // One /event route is left: the second editor took the place of the first and was not stacked
    // on it.
    EXPECT_EQ(routeNames(), (QStringList{"/", "/event"}));
}

TEST_F(ShellTest, AWidgetEditOpensItsEventOnlyForTheSameAccount)
{
    const CalendarEvent event = save("EDIT", "2026-01-20T01:00:00.000Z", "2026-01-20T02:00:00.000Z");
    open();
    HomeWidgetAction edit = widget(HomeWidgetDestination::edit, CivilDate{2026, 1, 20});
    edit.eventId = event.id();
    // The event does exist here; the foreign identity alone must keep it shut.
    edit.identity = QStringLiteral("elsewhere:guest");
    DeliveringWidgets::last->deliver(edit);
    run(400);
    EXPECT_EQ(shownMessage(), english("ai.event.card.error.not.found")) << "another account's widget";
    EXPECT_FALSE(topEditor());

    // Lets the refusal's message run out before the same action is sent again with the right
    // identity.
    run(6000);
    edit.identity = EventNotificationTarget::currentIdentity(MirvoEventService(*repository, guest));
    DeliveringWidgets::last->deliver(edit);
    run(800);
    ASSERT_TRUE(topEditor());
    EXPECT_EQ(topEditor()->config().event->id(), QStringLiteral("EDIT"));
    EXPECT_EQ(topEditor()->config().date, (CivilDate{2026, 1, 20}));
}

TEST_F(ShellTest, TheFirstRunFlowStartsAfterTheFirstFrameOnlyWhenNoActionOpenedTheApp)
{
    // Has to be set before open(), because the action is delivered from within the widget
    // service's start().
    DeliveringWidgets::atStart = widget(HomeWidgetDestination::month, CivilDate{2026, 4, 1});
    open();
    run(800);
    EXPECT_TRUE(shell->launchedByAction());
    // The action counts as what launched the app, so the flow stays away even after the action has
    // been carried out.
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(selected(), (CivilDate{2026, 4, 1}));
    window.reset();
    frames();

    // The first shell used up `atStart`, so this one opens without an action and the flow does
    // start.
    open();
    EXPECT_EQ(firstRuns, 1);
    ASSERT_TRUE(mayContinue);
    EXPECT_TRUE(mayContinue());
    // An action that comes while the flow runs stops it at its next step.
    DeliveringWidgets::last->deliver(widget(HomeWidgetDestination::month, CivilDate{2026, 4, 2}));
    // The same function as above now answers differently: it looks at the shell's state at each
    // call, so a running flow learns of the action when it next asks.
    EXPECT_FALSE(mayContinue());
    run(400);
    window.reset();
    frames();
    // The fixture's copy of the function outlives the shell, so it must answer even after the
    // shell is destroyed.
    EXPECT_FALSE(mayContinue()) << "nor once the shell is gone";
}

TEST_F(ShellTest, TheSetupPagesStoreTheirFlags)
{
    open();
    // Pushed by hand, because the flow that the fixture gives the shell shows no pages.
    nav->pushRoute(ui::pageRoute(QStringLiteral("/setup/month"), [](QWidget *parent) { return new app::SetupPreferencesPage(parent); }));
    frames();
    // The fixture set both flags in SetUp; they are cleared here so that a flag found set later
    // must come from the page's own button.
    settings(Json{{"japan", {{"hasCompletedInitialSetup", false}, {"hasCompletedMenuSetup", false}}}});
    auto *done = button(QStringLiteral("setup-done"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), english("common.done"));
    done->click();
    run(400);
    EXPECT_TRUE(repository->workspace().settings().japan().isOn(QStringLiteral("hasCompletedInitialSetup")));
    EXPECT_EQ(routeNames(), (QStringList{"/"}));

    nav->pushRoute(ui::pageRoute(QStringLiteral("/setup/toolbar"), [](QWidget *parent) { return new app::SetupToolbarPage(parent); }));
    frames();
    auto *next = button(QStringLiteral("setup-continue"));
    ASSERT_TRUE(next);
    // This page ends with another button and stores the other flag, so each of the two steps is
    // checked by itself.
    next->click();
    run(400);
    EXPECT_TRUE(repository->workspace().settings().japan().isOn(QStringLiteral("hasCompletedMenuSetup")));
    EXPECT_EQ(routeNames(), (QStringList{"/"}));
}

TEST_F(ShellTest, TheToolbarSettingsPulseTheButtonFor550MsBeforeTheSettingsOpen)
{
    open();
    // The coordinator lives as long as the process, so the count is compared with where it stood
    // and not with a fixed number.
    const int pulses = SettingsGuideCoordinator::instance().pulseCounter().value();
    runDetached(shell->openToolbarSettings());
    run(16);
    EXPECT_EQ(SettingsGuideCoordinator::instance().pulseCounter().value(), pulses + 1);
    // 16 + 500 = 516 ms is still short of the 550; the 100 ms that follow make 616 and pass it.
    run(500);
    EXPECT_FALSE(shell->settingsRoute()) << "still pulsing";
    run(100);
    EXPECT_TRUE(shell->settingsRoute());
    EXPECT_TRUE(SettingsGuideCoordinator::instance().requested().value());
}

TEST_F(ShellTest, TheWeekdayButtonStandsInForAMissingSettingsItemInTheStepper)
{
    // This toolbar has no settings item, so the month view must offer another way to the settings.
    settings(Json{{"customToolbarConfiguration", {{"items", {"addEvent", "search", "monthView", "today"}}, {"splitIndex", 4}}}});
    open();
    ASSERT_TRUE(shell->weekdaySettingsButton());
    EXPECT_EQ(shell->weekdaySettingsButton()->size(), QSize(22, 20));
    // QRect::right() is the last column inside, so the margin is 6 px: at a width of 22 the button
    // covers columns 362 to 383 of 390.
    EXPECT_EQ(shell->weekdaySettingsButton()->geometry().right(), 390 - 6 - 1);
    // static_cast checks nothing at run time, so this holds only as long as the widget really is a
    // QAbstractButton.
    static_cast<QAbstractButton *>(shell->weekdaySettingsButton())->click();
    run(400);
    EXPECT_TRUE(shell->settingsOnTop());
    nav->pop();
    run(400);
    shell->select(I::weekView);
    frames();
    EXPECT_FALSE(shell->weekdaySettingsButton()) << "the month only";
}

#ifdef NDEBUG
// Compiled only where NDEBUG is defined, that is, with the standard assertions off; other builds
// do not contain this test.
TEST_F(ShellTest, AnItemWithoutAPageIsToldAndDropped)
{
    open();
    shell->select(I::lunarBirthday);
    run(400);
    EXPECT_EQ(routeNames(), (QStringList{"/"}));
}
#endif
