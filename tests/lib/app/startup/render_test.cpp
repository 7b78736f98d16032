// Draws the splash (loading, and failed with Retry) and the home view in light
// and dark to PNGs under the build folder (renders/), for a look by eye; checks
// only that they draw.
#include "startup_fixture.h"

#include "app/mirvo_bootstrap.h"
#include "app/mirvo_calendar_app.h"
#include "app/splash_view.h"
#include "platforms/desktop/desktop_calendar_workspace.h"
#include "platforms/desktop/workspace_toolbar.h"
#include "platforms/windows/windows_window_chrome.h"
#include "shared/presentation/calendar/agenda/macos_agenda_panel.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/year/macos_year_overview.h"
#include "shared/services/storage/preferences_storage.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/app/frame_scheduler.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/month/month_blocks.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_view.h"
#include "shared/presentation/calendar/month/month_continuous_viewport.h"
#include "shared/presentation/calendar/month/month_horizontal_viewport.h"
#include "shared/presentation/calendar/month/month_week_row.h"
#include "shared/presentation/calendar/month/month_week_row_model.h"
#include "shared/presentation/calendar/week/week_calendar_header.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/calendar/event/event_editor.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <coroutine>

using namespace startup_test;

namespace {

// Holds the load until the test lets it go (the awaiter is copied on the way in).
struct Held {
    // Null until a coroutine has suspended on the awaiter, which is how a test sees that the load
    // has got this far. The test has to resume it once; a coroutine left suspended would not
    // finish.
    std::coroutine_handle<> waiting;
    struct Awaiter {
        // A pointer, so that a copy of the awaiter still writes to the Held the test looks at. The
        // Held must therefore be alive when the coroutine suspends.
        Held *held;
        bool await_ready() const noexcept { return false; }
        // Returning void keeps the coroutine suspended and gives control back to whoever was
        // running it.
        void await_suspend(std::coroutine_handle<> h) { held->waiting = h; }
        void await_resume() const noexcept {}
    };
};

// Prepares what the pictures need: the output folder, a host that answers like a Windows window,
// and a saved palette to go back to. The static helpers build the desktop home and bring it to
// rest before it is drawn.
class StartupRenderTest : public StartupTest {
protected:
    void SetUp() override
    {
        // Runs first because the host answered below belongs to the base fixture.
        StartupTest::SetUp();
        QDir().mkpath(folder());
        // The palette belongs to the whole application, so it is kept here and put back in
        // TearDown().
        systemPalette = QApplication::palette();
        // The caption of the Windows frame shows once the chrome answers.
        host.answer(app::WindowsWindowChrome::defaultChannel, [](const QString &method, const QVariant &) {
            if (method == QLatin1String("getChromeState"))
                return ChannelReply::success(QVariantMap{{"maximized", false}, {"active", true}});
            return ChannelReply::success();
        });
    }
    void TearDown() override
    {
        // Done here and not at the end of a test, because a failed ASSERT leaves the test body
        // early while TearDown() still runs.
        QApplication::setPalette(systemPalette);
        StartupTest::TearDown();
    }

    // MIRVO_BINARY_DIR must be defined as a string literal, as the compiler joins it with
    // "/renders".
    static QString folder() { return QStringLiteral(MIRVO_BINARY_DIR "/renders"); }
    // Takes the name without its extension; the ".png" added here also selects the format, and an
    // existing picture of that name is overwritten. A failed ASSERT in here ends this function but
    // not the test that called it.
    static void save(QWidget *widget, const QString &name)
    {
        // Pending layout and other posted work is done first, so the picture shows the settled
        // widget.
        testing_support::drainEvents();
        const QPixmap shot = widget->grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // The system's light or dark palette, which the splash follows.
    static void setSystemBrightness(Brightness brightness)
    {
        QPalette p = QApplication::palette();
        // Changes the Window role and leaves the other roles as they are: a grey of 0x20 stands
        // for a dark system, one of 0xF0 for a light one.
        p.setColor(QPalette::Window, brightness == Brightness::dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
        QApplication::setPalette(p);
    }
    app::MirvoBootstrap::Options options() const
    {
        app::MirvoBootstrap::Options o;
        o.logoPath = testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg"));
        // Fixed to English, so the pictures do not vary with the language of the machine.
        o.localeTag = QStringLiteral("en");
        return o;
    }
    // Events added to the stored ones.
    static void addEvents(app::AppDependencies &deps, const std::vector<CalendarEvent> &events)
    {
        // The function given to commit() returns the next workspace, and its event list replaces
        // the old one as a whole. The stored events are therefore copied first and the new ones
        // put behind them. Awaiting the commit here keeps the referenced `events` alive until it
        // is done.
        testing_support::await(deps.repository().commit([&events](const Workspace &w) {
            std::vector<CalendarEvent> all(w.events().begin(), w.events().end());
            all.insert(all.end(), events.begin(), events.end());
            return w.copyWith({.events = all});
        }));
    }
    // The Windows window with the desktop workspace, driven by the pointer, shown at 1280 x 720.
    static std::unique_ptr<app::MirvoCalendarApp> showDesktopHome(app::AppDependencies &deps)
    {
        // Comes before the app is built, so the screens are in place when the workspace is
        // created.
        app::DesktopCalendarWorkspace::installScreens();
        app::MirvoCalendarApp::Options opts;
        opts.platform = TargetPlatform::windows;
        opts.inputMode = CalendarInputMode::pointer;
        opts.desktopHomeBuilder = [](QWidget *parent) -> QWidget * {
            return new app::DesktopCalendarWorkspace(TargetPlatform::windows, nullptr, parent);
        };
        // Without a parent widget nothing else owns the app, so the unique_ptr does. It is built
        // on `deps`, so callers let go of the window before they dispose of the dependencies.
        std::unique_ptr<app::MirvoCalendarApp> root(app::MirvoCalendarApp::fromDependencies(deps, std::move(opts)));
        root->resize(1280, 720);
        root->show();
        return root;
    }
    // Posted work, frames and timers of a few seconds.
    static void runFrames(FakeClock &clock)
    {
        // Eight turns of 400 ms move the clock by 3.2 seconds. Within a turn the posted work may
        // ask for a frame, and the frame may start timers that the clock then fires; whatever
        // those post is handled in the next turn, so a single turn would not be enough.
        for (int i = 0; i < 8; ++i) {
            testing_support::drainEvents();
            ui::FrameScheduler::instance().runFrame();
            clock.advance(400);
        }
    }

    QPalette systemPalette;
};

} // namespace

TEST_F(StartupRenderTest, Splash)
{
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
        setSystemBrightness(brightness);
        const QString suffix = brightness == Brightness::dark ? QStringLiteral("-dark") : QString();

        // New for each brightness, so the handle starts out null and the wait below cannot be met
        // by the previous pass.
        Held held;
        openPreferences = [&held]() -> Task<std::shared_ptr<PreferencesStore>> {
            // The load stops here, which keeps the splash in its loading state for as long as the
            // picture needs.
            co_await Held::Awaiter{&held};
            throw PreferencesStoreError(QStringLiteral("locked"));
            co_return std::shared_ptr<PreferencesStore>();
        };
        {
            // This bootstrap is destroyed at the end of the block while its load is still
            // suspended.
            app::MirvoBootstrap boot(options());
            boot.resize(480, 400);
            boot.show();
            // Waits for the coroutine to be suspended: before that there would be no handle to
            // resume later.
            ASSERT_TRUE(settle([&] { return bool(held.waiting); }));
            save(&boot, QStringLiteral("splash-loading") + suffix);
        }
        held.waiting.resume(); // the load ends unseen: its view is gone

        // This one fails as soon as it is awaited, which brings the splash to its failed state
        // with nothing to hold.
        openPreferences = []() -> Task<std::shared_ptr<PreferencesStore>> {
            throw PreferencesStoreError(QStringLiteral("locked"));
            co_return std::shared_ptr<PreferencesStore>();
        };
        app::MirvoBootstrap boot(options());
        boot.resize(480, 400);
        boot.show();
        ASSERT_TRUE(settle([&] { return !boot.isLoading(); }));
        ASSERT_EQ(boot.phase(), app::MirvoBootstrap::Phase::failed);
        save(&boot, QStringLiteral("splash-failed") + suffix);
    }
}

TEST_F(StartupRenderTest, Home)
{
    auto deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "Asia/Tokyo"));
    for (const char *theme : {"light", "dark"}) {
        // Stored before the app is built, so the theme is in force from the first drawing.
        testing_support::await(deps->repository().updateSettings(Json{{"theme", theme}}));
        // Default options, without a desktop home builder, so this draws the plain home and not
        // the workspace.
        std::unique_ptr<app::MirvoCalendarApp> root(app::MirvoCalendarApp::fromDependencies(*deps, {}));
        root->resize(480, 400);
        root->show();
        save(root.get(), QStringLiteral("home-") + QString::fromLatin1(theme));
    }
    // The windows of both passes are gone by now; they were built on these dependencies.
    deps->dispose();
}

namespace {

// The week rows of one block of the month grid, top to bottom.
QList<QWidget *> renderedWeekRows(QWidget *block)
{
    QList<QWidget *> rows;
    // Direct children only, so that a swipe region nested deeper is not taken for a week of this
    // block.
    for (QWidget *child : block->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<MonthWeekSwipeRegion *>(child))
            rows << child;
    // findChildren() does not order by position, so the rows are sorted by their y; callers rely
    // on the last one being the lowest.
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    return rows;
}

// A widget names the text, or a month row paints it on a bar.
bool showsText(QWidget *root, const QString &text)
{
    // isVisibleTo() asks whether the widget would show along with `root`, so children on hidden
    // pages are passed over. The match is on a part of the name, so a label that holds more than
    // the title counts too.
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->isVisibleTo(root) && w->accessibleName().contains(text))
            return true;
    // The titles on a month row's bars are painted and have no widgets of their own, so they are
    // read from the row's model.
    for (MonthWeekRowView *row : root->findChildren<MonthWeekRowView *>())
        if (row->isVisibleTo(root))
            for (const MonthWeekRowModel::Bar &bar : row->model().bars)
                if (bar.title.contains(text))
                    return true;
    return false;
}

// The rectangle of `w` in the coordinates of `ancestor`, which must really be an ancestor of it,
// as mapTo() requires.
QRect rectIn(QWidget *w, QWidget *ancestor) { return QRect(w->mapTo(ancestor, QPoint()), w->size()); }

} // namespace

// The desktop home as the program starts it, over a guest workspace holding
// events: the workspace with the month screen's grid filling the content, its
// title in the toolbar and the selected day's agenda in the inspector, in
// both scroll directions; then the year view over it.
TEST_F(StartupRenderTest, WorkspaceHomeOverASeededGuestWorkspace)
{
    FakeClock clock; // 2026-01-01, a Thursday
    // Installed before the bootstrap, so that everything built afterwards takes 1 January 2026 for
    // today.
    Clock::setInstance(&clock);
    auto deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "Asia/Tokyo"));
    const auto event = [](const char *id, const char *title, const char *start, const char *end, bool allDay) {
        return CalendarEvent::fromJson(Json{{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", title},
                                            {"start", start}, {"end", end}, {"allDay", allDay}});
    };
    const std::vector<CalendarEvent> seeded{
        event("e1", "New Year visit", "2026-01-01", "2026-01-02", true),
        event("e4", "Family dinner", "2026-01-01T18:00:00+09:00", "2026-01-01T20:00:00+09:00", false),
        event("e2", "Team lunch", "2026-01-07T12:00:00+09:00", "2026-01-07T13:00:00+09:00", false),
        event("e3", "Ski trip", "2026-01-16", "2026-01-19", true),
    };
    testing_support::await(deps->repository().commit([&seeded](const Workspace &w) {
        std::vector<CalendarEvent> all(w.events().begin(), w.events().end());
        all.insert(all.end(), seeded.begin(), seeded.end());
        return w.copyWith({.events = all});
    }));
    app::DesktopCalendarWorkspace::installScreens();
    // The caption buttons show once the chrome knows the window's state.
    app::WindowsWindowChrome chrome;
    testing_support::await(chrome.initialize());

    const QSize size(1280, 720);
    for (const char *direction : {"vertical", "horizontal"}) {
        SCOPED_TRACE(direction);
        testing_support::await(deps->repository().updateSettings(Json{{"scrollDirection", direction}}));
        // Taken from the settings just stored, so the expected row height follows the app's own
        // calculation and not a fixed number.
        const double rowHeight = month_week_row::naturalHeight(deps->repository().workspace().settings());
        app::MirvoCalendarApp::Options opts;
        opts.platform = TargetPlatform::windows;
        opts.inputMode = CalendarInputMode::pointer;
        opts.desktopHomeBuilder = [](QWidget *parent) -> QWidget * {
            return new app::DesktopCalendarWorkspace(TargetPlatform::windows, nullptr, parent);
        };
        auto window = std::make_unique<QWidget>();
        // Belongs to the window as its child. The app is created below the same window, so the
        // chrome can be found by going up from it.
        new app::WindowsWindowChromeScope(window.get(), &chrome);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Here the window is the parent and owns the app, so resetting the window further down
        // destroys both.
        app::MirvoCalendarApp *root = app::MirvoCalendarApp::fromDependencies(*deps, std::move(opts), window.get());
        layout->addWidget(root);
        window->resize(size);
        window->show();
        const auto run = [&clock] {
            for (int i = 0; i < 8; ++i) {
                testing_support::drainEvents();
                ui::FrameScheduler::instance().runFrame();
                clock.advance(400);
            }
        };
        run();
        auto *workspace = qobject_cast<app::DesktopCalendarWorkspace *>(root->homeView());
        ASSERT_NE(workspace, nullptr);
        MonthCalendarScreen *screen = root->findChild<MonthCalendarScreen *>();
        ASSERT_NE(screen, nullptr);
        MonthCalendarView *view = screen->view();
        ASSERT_NE(view, nullptr);
        // The grid fills the content: right of the rail, left of the inspector, below the band.
        EXPECT_EQ(rectIn(workspace->content(), window.get()), QRect(52, 84, 940, 636));
        // The parts meet without a gap: 52 + 940 = 992, where the inspector starts, 992 + 288 =
        // 1280 and 84 + 636 = 720, the size of the window.
        EXPECT_EQ(rectIn(workspace->inspector(), window.get()), QRect(992, 84, 288, 636));
        QWidget *area = view->calendarArea();
        EXPECT_EQ(area->width(), 940);
        // No agenda in the grid: it lies in the inspector.
        EXPECT_TRUE(screen->agendaInSidebar());
        EXPECT_EQ(view->bottomAgenda(), nullptr);
        EXPECT_EQ(view->toggleControl(), nullptr);
        EXPECT_TRUE(showsText(view, QStringLiteral("Team lunch")));
        EXPECT_TRUE(showsText(view, QStringLiteral("Ski trip")));
        EXPECT_EQ(workspace->toolbar()->periodTitle(), QStringLiteral("January 2026"));
        ASSERT_NE(workspace->agenda()->panel(), nullptr);
        // The selected day is today, 1 January, which holds the all-day visit and the dinner at
        // 18:00.
        EXPECT_TRUE(showsText(workspace->inspector(), QStringLiteral("New Year visit")));
        EXPECT_TRUE(showsText(workspace->inspector(), QStringLiteral("Family dinner")));

        if (QLatin1String(direction) == QLatin1String("vertical")) {
            ASSERT_NE(view->continuousViewport(), nullptr);
            QWidget *january = view->continuousViewport()->monthWidget(CivilDate{2026, 1, 1});
            ASSERT_NE(january, nullptr);
            const QList<QWidget *> rows = renderedWeekRows(january);
            // 1 January is a Thursday, so the rows start on 29 December and on 5, 12, 19 and 26
            // January; the last one ends on 1 February.
            ASSERT_EQ(rows.size(), 5); // 2026-01 spans five Monday weeks
            for (QWidget *row : rows) {
                // The natural height is a double and a widget's height a whole number, so a pixel
                // of difference is allowed.
                EXPECT_NEAR(row->height(), rowHeight, 1);
                EXPECT_EQ(row->width(), 940);
            }
        } else {
            ASSERT_NE(view->horizontalViewport(), nullptr);
            QWidget *page = view->horizontalViewport()->pageWidget(view->horizontalViewport()->currentPage());
            ASSERT_NE(page, nullptr);
            // The page is found by its object name, in which the month has no leading zero.
            QWidget *january = page->findChild<QWidget *>(QStringLiteral("month-page-2026-1"));
            ASSERT_NE(january, nullptr);
            const QList<QWidget *> rows = renderedWeekRows(january);
            ASSERT_EQ(rows.size(), 5);
            // Without an agenda below, the weeks fill the page.
            EXPECT_NEAR(rows.last()->geometry().bottom() + 1, page->height(), 1);
            EXPECT_EQ(rows.first()->width(), 940);
        }
        save(window.get(), QStringLiteral("workspace-month-") + QString::fromLatin1(direction));

        if (QLatin1String(direction) == QLatin1String("vertical")) {
            // Done in one of the two passes, as the year view does not need a picture for each
            // scroll direction.
            workspace->openYear(0);
            run();
            ASSERT_NE(workspace->yearOverview(), nullptr);
            // The same rectangle as the content had, so the year covers the month and leaves the
            // rail, the band and the inspector in view.
            EXPECT_EQ(rectIn(workspace->yearOverview(), window.get()), QRect(52, 84, 940, 636));
            save(window.get(), QStringLiteral("workspace-year"));
        }
        // The window goes before the next pass builds its own, and before the chrome and the
        // dependencies it uses are disposed of.
        window.reset();
    }
    chrome.dispose();
    deps->dispose();
    // The clock is a local variable, so the shared pointer to it is cleared before it goes out of
    // scope.
    Clock::setInstance(nullptr);
}

// The month's week entry in the desktop home: the week screen in its default
// list mode on that week, its header over the pages and its mode button in
// the pages' corner.
TEST_F(StartupRenderTest, WeekHomeFromTheMonthsWeekEntry)
{
    FakeClock clock; // 2026-01-01, a Thursday
    Clock::setInstance(&clock);
    auto deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "Asia/Tokyo"));
    const auto event = [](const char *id, const char *title, const char *start, const char *end) {
        return CalendarEvent::fromJson(Json{{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", title},
                                            {"start", start}, {"end", end}, {"allDay", false}});
    };
    // A Wednesday, a Thursday and a Monday of the same week, given out of order.
    addEvents(*deps, {event("w1", "Team lunch", "2026-01-07T12:00:00+09:00", "2026-01-07T13:00:00+09:00"),
                      event("w2", "Dentist", "2026-01-08T16:30:00+09:00", "2026-01-08T17:00:00+09:00"),
                      event("w3", "Planning", "2026-01-05T10:00:00+09:00", "2026-01-05T11:30:00+09:00")});
    std::unique_ptr<app::MirvoCalendarApp> root = showDesktopHome(*deps);
    const auto run = [&clock] { runFrames(clock); };
    run();
    auto *month = root->findChild<MonthCalendarScreen *>();
    ASSERT_NE(month, nullptr);
    // Asks for a Wednesday; the week screen has to go back to the Monday before it, 5 January.
    month->showWeek(CivilDate{2026, 1, 7});
    run();
    auto *week = root->findChild<WeekCalendarScreen *>();
    ASSERT_NE(week, nullptr);
    ASSERT_TRUE(week->isVisible());
    // The month screen still exists behind the week, so visibility is what tells the two apart.
    EXPECT_FALSE(month->isVisible());
    EXPECT_EQ(week->mode(), WeekDisplayMode::list);
    EXPECT_EQ(week->anchorStart(), (CivilDate{2026, 1, 5}));
    ASSERT_NE(week->agendaViews(1), nullptr);
    EXPECT_EQ(week->agendaViews(1)->panels().size(), 7);
    EXPECT_TRUE(showsText(week, QStringLiteral("Team lunch")));
    ASSERT_NE(week->desktopHeader(), nullptr);
    EXPECT_GE(week->desktopHeader()->height(), 56);
    // The range names the first and the last day: 5 January and six days on, 11 January.
    EXPECT_EQ(week->desktopHeader()->titleButton()->range(), QStringLiteral("Jan 5 – Jan 11"));
    QWidget *area = week->pageArea();
    QWidget *button = week->modeControl();
    ASSERT_NE(button, nullptr);
    // A square of 44 pixels, 16 in from the right and bottom edges. In an area 940 wide its left
    // edge would be at 940 - 16 - 44 = 880.
    EXPECT_EQ(QRect(button->mapTo(area, QPoint()), button->size()),
              QRect(area->width() - 16 - 44, area->height() - 16 - 44, 44, 44));
    save(root.get(), QStringLiteral("week-home-list"));
    root.reset();
    deps->dispose();
    Clock::setInstance(nullptr);
}

// A series no view can show (its start is not one of its days, a changed
// occurrence names a day its rule does not have) is told of once, with why and
// its editor a click away; the store keeps it as it is.
TEST_F(StartupRenderTest, TheHomeTellsOnceOfEachSeriesItCannotShow)
{
    FakeClock clock; // 2026-01-01, a Thursday
    Clock::setInstance(&clock);
    auto deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "Asia/Tokyo"));
    // Builds a series that repeats on Mondays and Wednesdays without an end. Whether it can be
    // shown then depends on its start and on the exceptions passed in.
    const auto weekly = [](const char *id, const char *title, const char *start, const char *end, Json exceptions) {
        return CalendarEvent::fromJson(
            Json{{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", title}, {"start", start}, {"end", end},
                 {"allDay", false}, {"timeZone", "Asia/Tokyo"},
                 {"recurrence", Json::parse(R"({"specVersion":1,"frequency":"WEEKLY","interval":1,"weekStart":"MO",
                     "byWeekdays":[{"weekday":"MO"},{"weekday":"WE"}],"end":{"type":"NEVER"}})")},
                 {"exceptions", std::move(exceptions)}});
    };
    const auto add = [&deps](const std::vector<CalendarEvent> &events) { addEvents(*deps, events); };
    // A Tuesday start; a Monday start with a change named on a Tuesday; a sound one.
    add({weekly("S1", "Yoga", "2026-01-06T10:00:00+09:00", "2026-01-06T11:00:00+09:00", Json::array()),
         weekly("S2", "Piano", "2026-01-05T18:00:00+09:00", "2026-01-05T19:00:00+09:00",
                Json::parse(R"([{"exceptionId":"X","occurrenceKey":"S2/20260113T180000/Asia/Tokyo","type":"CANCEL"}])")),
         weekly("S3", "Run", "2026-01-05T07:00:00+09:00", "2026-01-05T08:00:00+09:00", Json::array())});
    // The stored events as text, taken after the seeding and before the window exists, to compare
    // with once the message has been shown and the editor opened.
    const std::string stored = deps->repository().workspace().toJson()["events"].dump();
    std::unique_ptr<app::MirvoCalendarApp> root = showDesktopHome(*deps);
    const auto settleRoot = [&clock] { runFrames(clock); };
    // Finds the visible label of that name, as a message that was put away may still have its
    // labels in the tree. Gives null when none shows.
    const auto shown = [&root](const QString &name) -> QLabel * {
        for (QLabel *label : root->findChildren<QLabel *>(name))
            if (label->isVisible())
                return label;
        return nullptr;
    };
    settleRoot();
    // The expected lines are put together from the app's own English strings, so the test checks
    // which reason is given and not its wording.
    const AppStrings strings = deps->language().strings(QStringLiteral("en"), QStringLiteral("en"));
    QLabel *title = shown(QStringLiteral("app-message-title"));
    ASSERT_TRUE(title);
    // Two of the three: Yoga starts on Tuesday 6 January, and Piano cancels Tuesday 13 January,
    // while the rule has Mondays and Wednesdays.
    EXPECT_EQ(title->text(), QStringLiteral("2 repeating events can't be shown"));
    const QString text = shown(QStringLiteral("app-message-text"))->text();
    EXPECT_TRUE(text.contains(strings.t(QStringLiteral("ui.calendar.unshown_series.line"),
                                        {{QStringLiteral("title"), QStringLiteral("Yoga")},
                                         {QStringLiteral("reason"), strings.t(QStringLiteral("ui.calendar.unshown_series.start"))}})))
        << text.toStdString();
    EXPECT_TRUE(text.contains(strings.t(QStringLiteral("ui.calendar.unshown_series.exception")))) << text.toStdString();
    // Run starts on a Monday and has no exceptions, so it must not be mentioned.
    EXPECT_FALSE(text.contains(QStringLiteral("Run")));
    save(root.get(), QStringLiteral("unshown-series-en"));

    // Edit opens the first one, as stored.
    QAbstractButton *edit = nullptr;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>(QStringLiteral("app-message-action")))
        if (b->isVisible())
            edit = b;
    ASSERT_TRUE(edit);
    edit->click();
    settleRoot();
    auto *editor = root->findChild<EventEditor *>();
    ASSERT_TRUE(editor);
    // The editor gets Yoga, the first of the two series named in the message.
    EXPECT_EQ(editor->config().event->id(), QStringLiteral("S1"));
    // The message goes away once its action has been used.
    EXPECT_FALSE(shown(QStringLiteral("app-message-title")));
    // Telling changed nothing in the store.
    EXPECT_EQ(deps->repository().workspace().toJson()["events"].dump(), stored);

    // Told once: another change of the workspace tells nothing again; a new one is told alone.
    add({weekly("S4", "Chess", "2026-01-08T19:00:00+09:00", "2026-01-08T20:00:00+09:00", Json::array())});
    settleRoot();
    ASSERT_TRUE(shown(QStringLiteral("app-message-title")));
    // 8 January is a Thursday, so Chess cannot be shown either. It is counted alone, hence the
    // singular title.
    EXPECT_EQ(shown(QStringLiteral("app-message-title"))->text(), QStringLiteral("A repeating event can't be shown"));
    EXPECT_TRUE(shown(QStringLiteral("app-message-text"))->text().contains(QStringLiteral("Chess")));
    // Yoga is still in the store and still cannot be shown, but it was told of before.
    EXPECT_FALSE(shown(QStringLiteral("app-message-text"))->text().contains(QStringLiteral("Yoga")));
    // The window was built on the dependencies, so it goes first.
    root.reset();
    deps->dispose();
    Clock::setInstance(nullptr);
}

// The month the program starts on, in English and Japanese, over events of the
// kinds a new user meets: days of the next month, single-day events on days in
// a row, a title longer than its day, a blank title and an event that ends
// the next day (the agenda's row).
TEST_F(StartupRenderTest, MonthHomeInEnglishAndJapanese)
{
    FakeClock clock; // 2026-01-01, a Thursday
    Clock::setInstance(&clock);
    auto deps = testing_support::await(app::AppDependencies::bootstrap(AppSettings::windowsDefaults(), "Asia/Tokyo"));
    const auto event = [](const char *id, const char *title, const char *start, const char *end, bool allDay) {
        return CalendarEvent::fromJson(Json{{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", title},
                                            {"start", start}, {"end", end}, {"allDay", allDay}});
    };
    // Run falls on three days in a row as separate events. The ski trip on 1 February still lies
    // in January's grid, in the week that starts on 26 January. The title of e6 is two spaces, and
    // the night train runs from 23:48 to 00:48 on the next day.
    const std::vector<CalendarEvent> seeded{
        event("e1", "Run", "2026-01-20T07:00:00+09:00", "2026-01-20T08:00:00+09:00", false),
        event("e2", "Run", "2026-01-21T07:00:00+09:00", "2026-01-21T08:00:00+09:00", false),
        event("e3", "Run", "2026-01-22T07:00:00+09:00", "2026-01-22T08:00:00+09:00", false),
        event("e4", "Quarterly planning with the whole product team", "2026-01-13T10:00:00+09:00",
              "2026-01-13T12:00:00+09:00", false),
        event("e5", "Ski trip", "2026-02-01", "2026-02-02", true),
        event("e6", "  ", "2026-01-08T09:00:00+09:00", "2026-01-08T10:00:00+09:00", false),
        event("e7", "Night train", "2026-01-01T23:48:00+09:00", "2026-01-02T00:48:00+09:00", false),
    };
    addEvents(*deps, seeded);
    for (const char *language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        // Stored before the window of this pass is built, so it comes up in the right language.
        // The event list is set to the bottom in both passes.
        testing_support::await(deps->repository().updateSettings(
            Json{{"language", language}, {"japan", {{"eventListDisplayMode", "bottom"}, {"horizontalMonthEventListVisible", true}}}}));
        // Destroyed at the end of each pass, so the next language gets a window of its own.
        std::unique_ptr<app::MirvoCalendarApp> root = showDesktopHome(*deps);
        runFrames(clock);
        auto *screen = root->findChild<MonthCalendarScreen *>();
        ASSERT_NE(screen, nullptr);
        // Titles are the user's own text and are not translated, so the same word is expected in
        // both languages.
        EXPECT_TRUE(showsText(screen->view(), QStringLiteral("Run")));
        save(root.get(), QStringLiteral("month-home-") + QString::fromLatin1(language));
    }
    deps->dispose();
    Clock::setInstance(nullptr);
}
