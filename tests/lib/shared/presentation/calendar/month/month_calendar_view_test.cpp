/*
 * Drives the month view on its own, without the month screen around it, and checks agenda timing,
 * cached projections, layout, taps, back handling and the weekday header. The fixture owns the
 * clock, an in-memory repository, the controller and the input data; open() puts a view built from
 * them into a fresh window. Tests then act through the controller, the view or real mouse events,
 * advance the fake clock and release held frames. They read back the view's geometry, the log its
 * callbacks write and the projection counter. Input data and flags that shape the view are set
 * before open().
 */
#include "shared/app/accessibility.h"
#include "shared/app/app_scope.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/agenda/month_agenda_popover.h"
#include "shared/presentation/calendar/month/month_blocks.h"
#include "shared/presentation/calendar/month/month_calendar_view.h"
#include "shared/presentation/calendar/month/month_continuous_viewport.h"
#include "shared/presentation/calendar/month/month_horizontal_viewport.h"
#include "shared/presentation/calendar/month/month_week_row.h"
#include "shared/presentation/calendar/month/month_week_row_model.h"
#include "shared/presentation/calendar/month/sync_weekday_header.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/services/account/sync_activity_indicator.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

AppSettings viewSettings(const char *direction, const char *mode, std::optional<bool> agendaOpen = std::nullopt)
{
    Json japan = {{"eventListDisplayMode", mode}};
    Json base = {{"scrollDirection", direction}, {"firstWeekday", 1}, {"timezone", "Asia/Tokyo"},
                 {"language", "en"}, {"showLunar", false}, {"showWeekNumbers", false}};
    // With no value neither key is written and the defaults decide. With a value both keys get it,
    // so one argument works for either scroll direction.
    if (agendaOpen) {
        japan["monthEventListOpen"] = *agendaOpen;
        japan["horizontalMonthEventListVisible"] = *agendaOpen;
    }
    base["japan"] = japan;
    // Starts from the Windows defaults and overrides what the tests depend on, such as Monday as
    // first weekday, English texts and no week numbers, so those defaults can change without
    // moving the expected rectangles and labels.
    return AppSettings::windowsDefaults().copyWith(base);
}

// The id doubles as the title and reappears in the key of the painted bar, which is how a test
// finds the bar of Trip. All-day events take plain dates; timed ones pass UTC instants and false.
CalendarEvent viewEvent(const char *id, const char *start, const char *end, bool allDay = true)
{
    return CalendarEvent::fromJson(Json{{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", id}, {"start", start},
                                        {"end", end}, {"allDay", allDay}});
}

// A stand-in agenda panel: a coloured box that names its date.
class AgendaStandIn : public QWidget {
public:
    AgendaStandIn(CivilDate date, QWidget *parent) : QWidget(parent), date_(date)
    {
        // The date in the name lets a test check both that an agenda was built and for which day,
        // for example agenda-2025-03-12.
        setObjectName(QStringLiteral("agenda-") + date.toString());
        // A plain child widget does not paint its own palette background; without this the box
        // would be invisible in the saved renders.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xE3, 0xEC, 0xFA));
        setPalette(p);
    }

private:
    CivilDate date_;
};

// Common ground for the view's tests. Time moves when the fake clock is advanced and frames run
// when frame() releases them, so a test can stop between a change and its frame. One controller
// serves the whole test: a test that opens several views in a row has to put selection and agenda
// visibility back itself.
class MonthCalendarViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        // From here frames wait for runFrame. It is set before anything is built, so no real timer
        // can slip a frame in between two checks.
        ui::FrameScheduler::instance().setHeld(true);
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                           AppSettings::windowsDefaults());
        // Repository and texts are loaded to the end before a view is opened, because the view
        // gets both through the services on its window.
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
    }
    void TearDown() override
    {
        // The window goes first, while the controller, clock and texts its view uses are still
        // alive. The frame after it runs what was still queued, and the fake clock is taken away
        // last, when nothing is left to ask it for the time.
        window.reset();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        // The setting is global, so it is put back here as well, in case a test ended before
        // restoring it.
        ui::Animation::setReducedMotion(false);
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    MonthCalendarViewInputs inputs(AppSettings settings)
    {
        MonthCalendarViewInputs in;
        in.settings = std::move(settings);
        // Hands on the fixture's shared pointers and not copies. Two calls therefore give the same
        // lists by identity, which is what the view compares when it decides whether to project
        // the months again.
        in.calendars = calendars;
        in.events = events;
        // Fixes today at noon in Tokyo (12 * 60 minutes) on 12 March 2025, the controller's start
        // date, so no result depends on the day the tests run.
        in.today = ZonedDateTime(CalendarDates::fromCivil(CivilDate{2025, 3, 12}, 12 * 60, QStringLiteral("Asia/Tokyo")),
                                 CalendarDates::zone(QStringLiteral("Asia/Tokyo")));
        // The agenda's upper limit. It takes the smaller of this and half the calendar area, so
        // areas below 640 get less than 320.
        in.agendaMaxHeight = 320;
        return in;
    }

    MonthCalendarViewActions actions()
    {
        MonthCalendarViewActions a;
        a.agendaBuilder = [this](const CivilDate &d, QWidget *parent) -> QWidget * {
            ++agendaBuilds;
            if (!realPanel)
                return new AgendaStandIn(d, parent);
            MonthAgendaPanel::Config config;
            config.date = d;
            config.popoverPresentation = popoverPanel;
            // An empty day: these tests are about the view around the panel.
            config.events.emplace();
            return new MonthAgendaPanel(config, parent, clock);
        };
        a.agendaPreviewBuilder = [](const CivilDate &d, QWidget *parent) -> QWidget * {
            return new AgendaStandIn(d, parent);
        };
        // User actions go into one list in the order they come, so a test can check both that a
        // callback ran and that no other did.
        a.onDateTap = [this](const CivilDate &d) { log << QStringLiteral("tap ") + d.toString(); };
        a.onDataChanged = [this] { ++dataChanged; };
        a.onAgendaVisibilityChanged = [this](bool v) { log << QStringLiteral("agenda %1").arg(v); };
        // Set only on request: the view gets no add action at all otherwise. As it is decided
        // while the view is opened, logAdds has to be set before open().
        if (logAdds)
            a.onAddDate = [this](const CivilDate &d) { log << QStringLiteral("add ") + d.toString(); };
        return a;
    }

    // The view alone in a window, or as the page of a navigator (for back).
    MonthCalendarView *open(MonthCalendarViewInputs in, QSize size = QSize(700, 600), bool inRoute = false)
    {
        // Assigning a new window destroys the previous one with its view. Pointers into the old
        // view are dead from here on.
        window = std::make_unique<QWidget>();
        window->resize(size);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = platform;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        // Theme, services and input mode are put on the window before the view is made, so that
        // its first build already runs under them.
        new ui::Theme(window.get(), data);
        new AppScope(window.get(), AppServices{repository.get(), &language, &account});
        new CalendarInteraction(
            window.get(), platform == TargetPlatform::other ? CalendarInputMode::touch : CalendarInputMode::pointer);
        if (inRoute) {
            // As a page, the view is built by the route's builder, which may run later than this
            // call. The builder therefore keeps its own copy of the inputs and sets the view
            // pointer itself; the other branch can move them.
            navigator = new ui::Navigator(window.get());
            navigator->setGeometry(QRect(QPoint(), size));
            route = ui::pageRoute(QStringLiteral("/month"), [this, in](QWidget *parent) -> QWidget * {
                view = new MonthCalendarView(controller, in, actions(), parent, clock);
                return view;
            });
            runDetached(navigator->pushAndWait(route));
        } else {
            view = new MonthCalendarView(controller, std::move(in), actions(), window.get(), clock);
            view->setGeometry(QRect(QPoint(), size));
        }
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // Runs the first held frame, so callers get a view that has been shown and laid out once.
        // Animations are not finished; that takes settle().
        frame();
        return view;
    }
    // Counts the projections the view's builder makes.
    void countProjections()
    {
        // Wraps the real projection, so the view behaves as before while the calls are counted. It
        // needs an open view, and months projected during open() are not in the count.
        view->blockBuilder().setProjectionBuilder([this](const MonthBlockInputs &, const CivilDate &month) {
            ++projections;
            return view->blockBuilder().project(month);
        });
    }
    void frame()
    {
        // Events are drained first so that what they request is part of this frame, and again
        // afterwards to deliver what the frame itself posted.
        testing_support::drainEvents();
        ui::FrameScheduler::instance().runFrame();
        testing_support::drainEvents();
    }
    void settle()
    {
        // Four rounds of 400 ms make 1600 ms. Separate rounds matter: an animation that starts
        // when an earlier one ends still gets time and frames of its own. The longest agenda
        // animation tested here takes 400 ms.
        for (int i = 0; i < 4; ++i) {
            clock.advance(400);
            frame();
        }
    }
    // Coordinates relative to the calendar area, so the weekday header above it does not enter the
    // expected rectangles. The widget must lie somewhere inside that area, as mapTo requires.
    QRect inArea(QWidget *w) const { return QRect(w->mapTo(view->calendarArea(), QPoint()), w->size()); }
    void saveRender(const QString &name)
    {
        // Settles even when no render is saved, so calling this moves the clock by 1600 ms and
        // finishes running animations in each case.
        settle();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(window->grab().toImage().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }
    // The rows of one block of the list, top to bottom.
    static QList<QWidget *> weekRows(QWidget *block)
    {
        // Takes direct children only, so that regions nested deeper are not counted as weeks. The
        // sort is needed because child order follows creation, not position.
        QList<QWidget *> rows;
        for (QWidget *child : block->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (qobject_cast<MonthWeekSwipeRegion *>(child))
                rows << child;
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return rows;
    }

    // Declared first and so destroyed last: the members below it that hold its address or read the
    // time stay valid until they are gone.
    FakeClock clock;
    // The host the window's theme names.
    TargetPlatform platform = TargetPlatform::windows;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    // Starts on the same date as the fixture's today, so March 2025 is the month a view opens on.
    MonthCalendarController controller{CivilDate{2025, 3, 12}};
    std::shared_ptr<const std::vector<MirvoCalendar>> calendars = std::make_shared<std::vector<MirvoCalendar>>(
        std::vector<MirvoCalendar>{MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Calendar"), 0xFF1E88E5)});
    // Trip is an all-day event from 5 March. Lunch and Review are at 12:00 and 15:00 Tokyo time on
    // 12 March, the selected day, and keep that date in UTC too.
    std::shared_ptr<const std::vector<CalendarEvent>> events = std::make_shared<std::vector<CalendarEvent>>(
        std::vector<CalendarEvent>{viewEvent("Trip", "2025-03-05", "2025-03-08"),
                                   viewEvent("Lunch", "2025-03-12T03:00:00Z", "2025-03-12T04:00:00Z", false),
                                   viewEvent("Review", "2025-03-12T06:00:00Z", "2025-03-12T07:00:00Z", false)});
    std::unique_ptr<QWidget> window;
    ui::Navigator *navigator = nullptr;
    ui::Route *route = nullptr;
    // Owned by the window, so it dangles after window.reset() until the next open().
    MonthCalendarView *view = nullptr;
    QStringList log;
    int dataChanged = 0;
    int agendaBuilds = 0;
    int projections = 0;
    bool realPanel = false;
    bool popoverPanel = false;
    bool logAdds = false;
};

} // namespace

TEST_F(MonthCalendarViewTest, EachModeOpensAndClosesTheAgendaInItsOwnTime)
{
    struct Case {
        const char *direction;
        const char *mode;
        // How it opens: by the toggle, or by the controller (another view, a date tap).
        bool byToggle;
        qint64 showMs;
        qint64 hideMs;
    };
    // The times depend on mode, direction and trigger. A popover takes 400 ms when the toggle
    // opens it and 300 when the controller does; the other forms take 260. The last row shows that
    // the pager ignores the pop mode and uses the ordinary times.
    const Case cases[] = {
        {"vertical", "inline", true, 260, 220},
        {"vertical", "bottom", false, 260, 220},
        {"vertical", "pop", true, 400, 280},
        {"vertical", "pop", false, 300, 280},
        {"horizontal", "pop", true, 260, 220},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.direction) + " " + c.mode + (c.byToggle ? " toggle" : " controller"));
        // The controller outlives each view, so the agenda is hidden again before the next one
        // opens and starts from progress 0.
        controller.setAgendaVisible(false);
        open(inputs(viewSettings(c.direction, c.mode)));
        EXPECT_DOUBLE_EQ(view->agendaProgress(), 0);
        if (c.byToggle)
            view->toggleAgenda();
        else
            controller.setAgendaVisible(true);
        EXPECT_EQ(view->expansionForwardMs(), c.showMs);
        // Stops 20 ms before the end, where the animation must still run, then takes exactly the
        // missing 20. A duration that is too short fails the first check, one that is too long the
        // second.
        clock.advance(c.showMs - 20);
        EXPECT_TRUE(view->agendaExpansion().isRunning());
        EXPECT_LT(view->agendaProgress(), 1);
        clock.advance(20);
        EXPECT_FALSE(view->agendaExpansion().isRunning());
        EXPECT_DOUBLE_EQ(view->agendaProgress(), 1);

        // Closing goes through the controller in all cases, whichever way the agenda was opened,
        // so the hide time is shown to depend on the mode and not on the trigger.
        controller.hideAgenda();
        clock.advance(c.hideMs - 20);
        EXPECT_TRUE(view->agendaExpansion().isRunning());
        clock.advance(20);
        EXPECT_DOUBLE_EQ(view->agendaProgress(), 0);
        window.reset();
    }
}

TEST_F(MonthCalendarViewTest, ReducedMotionAndTheSidebarAgendaJumpAtOnce)
{
    controller.setAgendaVisible(false);
    ui::Animation::setReducedMotion(true);
    open(inputs(viewSettings("vertical", "bottom")));
    view->toggleAgenda();
    EXPECT_FALSE(view->agendaExpansion().isRunning());
    EXPECT_DOUBLE_EQ(view->agendaProgress(), 1);
    // The bool is formatted as a number, so showing is logged as agenda 1 and hiding as agenda 0.
    // A jump without animation still has to report the change once.
    EXPECT_EQ(log, QStringList{QStringLiteral("agenda 1")});
    ui::Animation::setReducedMotion(false);
    window.reset();

    // In the sidebar the grid shows neither agenda nor toggle, and nothing moves.
    controller.setAgendaVisible(true);
    MonthCalendarViewInputs in = inputs(viewSettings("vertical", "pop"));
    // The controller says the agenda is visible, yet the view must treat it as hidden, because
    // another place shows it.
    in.agendaInSidebar = true;
    open(in);
    EXPECT_FALSE(view->agendaVisible());
    EXPECT_DOUBLE_EQ(view->agendaProgress(), 0);
    EXPECT_EQ(view->toggleControl(), nullptr);
    EXPECT_EQ(view->popoverLayer(), nullptr);
    // Changes the controller's flag both ways, to catch a view that starts an expansion for an
    // agenda it does not show.
    controller.setAgendaVisible(false);
    controller.setAgendaVisible(true);
    EXPECT_FALSE(view->agendaExpansion().isRunning());
    EXPECT_EQ(view->toggleControl(), nullptr);
}

TEST_F(MonthCalendarViewTest, ARefreshKeepsTheProjectionsOfTheSameInputsAndReportsOnceAfterTheFrame)
{
    open(inputs(viewSettings("vertical", "inline", true)));
    countProjections();
    settle();
    const QStringList cached = view->blockBuilder().cachedMonths();
    ASSERT_FALSE(cached.isEmpty());
    // Both counters are compared with values taken after settling, because opening the view may
    // already have projected months and reported data.
    const int before = dataChanged;
    const int built = projections;
    controller.refresh();
    // Delivers the notification but leaves the frame held, which makes the moment between the two
    // visible. The projection count must stand already, while the report is still to come.
    testing_support::drainEvents();
    // Nothing a projection is made of changed: the months are not projected again.
    EXPECT_EQ(projections, built);
    EXPECT_EQ(view->blockBuilder().cachedMonths(), cached);
    EXPECT_EQ(dataChanged, before); // after the frame, not in the notification
    frame();
    EXPECT_EQ(dataChanged, before + 1);
    // Four more frames without another refresh must not repeat the report.
    settle();
    EXPECT_EQ(dataChanged, before + 1);
    // A navigation is no refresh.
    controller.jumpToDate(CivilDate{2025, 4, 2});
    settle();
    EXPECT_EQ(dataChanged, before + 1);
}

TEST_F(MonthCalendarViewTest, TheCacheStaysForTheSameDataAndGoesForNewData)
{
    open(inputs(viewSettings("vertical", "inline", true)));
    countProjections();
    settle();
    struct Case {
        const char *change;
        std::function<void(MonthCalendarViewInputs &)> apply;
        bool kept;
    };
    // Each row names one change and says whether the projections survive it. The equal but new
    // event list must drop them: the lists are compared by pointer, so equal content in another
    // object counts as new data.
    const Case cases[] = {
        {"the same inputs", [](MonthCalendarViewInputs &) {}, true},
        {"another last viewed date",
         [](MonthCalendarViewInputs &in) { in.settings = in.settings.copyWith(Json{{"lastViewedDate", "2024-01-01"}}); },
         true},
        {"a painting mode", [](MonthCalendarViewInputs &in) { in.painting = true; }, true},
        {"an equal but new event list",
         [](MonthCalendarViewInputs &in) { in.events = std::make_shared<std::vector<CalendarEvent>>(*in.events); }, false},
        {"another locale", [](MonthCalendarViewInputs &in) { in.locale = QStringLiteral("ja"); }, false},
        {"a new source revision", [](MonthCalendarViewInputs &in) { ++in.sourceRevision; }, false},
        {"another identity", [](MonthCalendarViewInputs &in) { in.identity = QStringLiteral("account:u1"); }, false},
        {"a signed-in flag", [](MonthCalendarViewInputs &in) { in.signedIn = true; }, false},
        {"new weather", [](MonthCalendarViewInputs &in) { in.weatherByDate = std::make_shared<MonthWeatherByDate>(); },
         false},
        {"another first weekday",
         [](MonthCalendarViewInputs &in) { in.settings = in.settings.copyWith(Json{{"firstWeekday", 7}}); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        // Starts from what the view holds, so earlier changes such as the locale stay in force and
        // the case differs from its own baseline in one thing. Painting is put back first, since
        // it would otherwise carry over.
        MonthCalendarViewInputs in = view->inputs();
        in.painting = false;
        view->setInputs(in);
        settle();
        ASSERT_FALSE(view->blockBuilder().cachedMonths().isEmpty());
        // Taken after the baseline has settled, so projections caused by resetting the inputs do
        // not count against the case.
        const int built = projections;
        c.apply(in);
        view->setInputs(in);
        settle();
        // The counter must stand still for a kept cache and must move for a dropped one; both
        // directions are checked by the same comparison.
        EXPECT_EQ(projections == built, c.kept);
    }
}

TEST_F(MonthCalendarViewTest, BeingSelectedOrNotKeepsTheRowsAndTurnsTheirGesturesOnAndOff)
{
    // On a touch host a row of the list opens the week or the day by a swipe, only while the view is active.
    platform = TargetPlatform::other;
    MonthCalendarViewInputs in = inputs(viewSettings("vertical", "inline"));
    open(in);
    countProjections();
    settle();
    // Keeps the region pointers themselves. Comparing them later proves that the same widgets are
    // still there and not merely an equal number of new ones.
    const QList<MonthWeekSwipeRegion *> built = view->findChildren<MonthWeekSwipeRegion *>();
    ASSERT_FALSE(built.isEmpty());
    const auto swipes = [this] {
        QList<bool> out;
        for (MonthWeekSwipeRegion *region : view->findChildren<MonthWeekSwipeRegion *>())
            out << region->hasRecognizer();
        return out;
    };
    // Records the key and top edge of each bar, enough to notice a bar that vanishes, is added or
    // moves to another lane. The cast relies on the child of a swipe region in this list being a
    // week row.
    const auto bars = [this] {
        QStringList out;
        for (MonthWeekSwipeRegion *region : view->findChildren<MonthWeekSwipeRegion *>())
            for (const MonthWeekRowModel::Bar &bar : static_cast<MonthWeekRowView *>(region->child())->model().bars)
                out << bar.key + QLatin1Char(' ') + QString::number(bar.rect.top());
        return out;
    };
    const QStringList shown = bars();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(swipes(), QList<bool>(built.size(), true));
    // Goes through both changes twice, so that a recognizer which comes back once but not a second
    // time is noticed.
    for (const bool active : {false, true, false, true}) {
        SCOPED_TRACE(active);
        in.active = active;
        view->setInputs(in);
        settle();
        EXPECT_EQ(view->findChildren<MonthWeekSwipeRegion *>(), built);
        EXPECT_EQ(swipes(), QList<bool>(built.size(), active));
        EXPECT_EQ(bars(), shown);
        // Zero in total, not just unchanged: the counter was installed after open(), and nothing
        // since then has needed a projection.
        EXPECT_EQ(projections, 0);
    }
}

TEST_F(MonthCalendarViewTest, TheListShowsBandsNaturalRowsAndAnAgendaOfHalfTheArea)
{
    const AppSettings settings = viewSettings("vertical", "bottom", true);
    // The expected height comes from the same function and settings the view uses, so the test
    // follows a change of the natural row height.
    const double rowHeight = month_week_row::naturalHeight(settings);
    // One height on each side of the limit: 500 gives an agenda of 250, half the area, while 800
    // gives 320, because half would be 400.
    for (const int areaHeight : {500, 800}) {
        SCOPED_TRACE(areaHeight);
        controller.setAgendaVisible(true);
        // The header's height is added so that the calendar area below it comes out at exactly the
        // height under test.
        open(inputs(settings), QSize(700, areaHeight + MonthWeekdayHeader::height));
        settle();
        ASSERT_NE(view->continuousViewport(), nullptr);
        EXPECT_EQ(view->calendarArea()->height(), areaHeight);
        const double agenda = std::min(320.0, areaHeight * 0.5);
        EXPECT_DOUBLE_EQ(view->agendaHeight(), agenda);
        ASSERT_NE(view->bottomAgenda(), nullptr);
        // For 500 the agenda starts at 250, for 800 at 480. The list above it ends at the same
        // line, so the two neither overlap nor leave a gap.
        EXPECT_EQ(inArea(view->bottomAgenda()), QRect(0, areaHeight - int(agenda), 700, int(agenda)));
        EXPECT_EQ(view->continuousViewport()->height(), areaHeight - int(agenda));
        // With the agenda shown the vertical layout offers no toggle.
        EXPECT_EQ(view->toggleControl(), nullptr);

        QWidget *march = view->continuousViewport()->monthWidget(CivilDate{2025, 3, 1});
        ASSERT_NE(march, nullptr);
        auto *band = march->findChild<MonthSectionHeader *>();
        ASSERT_NE(band, nullptr);
        // The qualified call asks for the widget's real height, whatever the header class itself
        // calls height.
        EXPECT_EQ(band->QWidget::height(), 26);
        EXPECT_EQ(band->y(), 0);
        const QList<QWidget *> rows = weekRows(march);
        ASSERT_EQ(rows.size(), 6); // 2025-03 spans six Monday weeks
        // The natural height may be a fraction while widgets have whole pixels, hence the
        // tolerance of one.
        for (QWidget *row : rows)
            EXPECT_NEAR(row->height(), rowHeight, 1);
        // The first week begins right under the 26 pixel band.
        EXPECT_EQ(rows.first()->y(), 26);
        if (areaHeight == 800)
            saveRender(QStringLiteral("month_view_vertical_bottom"));
        window.reset();
    }
}

TEST_F(MonthCalendarViewTest, TheToggleSitsTwelveFromTheCornerInBothForms)
{
    controller.setAgendaVisible(false);
    open(inputs(viewSettings("vertical", "inline")), QSize(700, 624));
    settle();
    QWidget *card = view->toggleControl();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->objectName(), QStringLiteral("month-toggle-agenda"));
    // A window of 624 less the 24 of the header leaves an area of 600. The card's corner is then
    // at x 700 - 12 - 88 = 600 and y 600 - 12 - 40 = 548.
    EXPECT_EQ(inArea(card), QRect(700 - 12 - 88, 600 - 12 - 40, 88, 40));
    saveRender(QStringLiteral("month_view_vertical_toggle"));
    // Its tap opens the agenda, which takes the card away.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(44, 20));
    frame();
    EXPECT_TRUE(view->agendaVisible());
    EXPECT_EQ(log, QStringList{QStringLiteral("agenda 1")});
    settle();
    // Checked after settling and not right after the tap, since the card may stay while the agenda
    // expands.
    EXPECT_EQ(view->toggleControl(), nullptr);
    window.reset();

    // Paged: a round button that stays and turns its chevron and tooltip.
    controller.setAgendaVisible(false);
    open(inputs(viewSettings("horizontal", "pop")), QSize(700, 624));
    settle();
    // In this layout the control is an icon button. The cast fails the test if the card form is
    // shown instead.
    auto *button = dynamic_cast<IconButton *>(view->toggleControl());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(inArea(button), QRect(700 - 12 - 40, 600 - 12 - 40, 40, 40));
    EXPECT_EQ(button->toolTip(), LocalizedMessages::text(u"en", QStringLiteral("core.calendar.agenda.show")));
    EXPECT_EQ(button->glyph(), Glyph::dropUp);
    button->click();
    settle();
    // The pointer must be the same: the button is updated in place, so a pointer resting on it or
    // a focus is not lost when the agenda opens.
    ASSERT_EQ(view->toggleControl(), button);
    EXPECT_EQ(button->toolTip(), LocalizedMessages::text(u"en", QStringLiteral("core.calendar.agenda.hide")));
    EXPECT_EQ(button->glyph(), Glyph::dropDown);
    EXPECT_EQ(inArea(button), QRect(700 - 12 - 40, 600 - 12 - 40, 40, 40));
}

TEST_F(MonthCalendarViewTest, PagesShareTheirHeightWithTheAgendaAtTheBottom)
{
    controller.setAgendaVisible(true);
    // "pop" means nothing to the pager: the agenda sits under each page.
    open(inputs(viewSettings("horizontal", "pop")), QSize(700, 724));
    settle();
    ASSERT_NE(view->horizontalViewport(), nullptr);
    EXPECT_EQ(view->popoverLayer(), nullptr);
    const double agenda = 320; // min(320, 700 / 2)
    // Looks at the current page only; the pager may hold neighbours that contain widgets of the
    // same names.
    QWidget *page = view->horizontalViewport()->pageWidget(view->horizontalViewport()->currentPage());
    ASSERT_NE(page, nullptr);
    auto *reveal = page->findChild<QWidget *>(QStringLiteral("month-agenda-reveal"));
    ASSERT_NE(reveal, nullptr);
    // The area is 724 - 24 = 700 high, so the agenda starts at 380 and reaches the bottom.
    EXPECT_EQ(QRect(reveal->mapTo(page, QPoint()), reveal->size()), QRect(0, 700 - int(agenda), 700, int(agenda)));
    EXPECT_NE(reveal->findChild<QWidget *>(QStringLiteral("agenda-2025-03-12")), nullptr);
    QWidget *block = page->findChild<QWidget *>(QStringLiteral("month-page-2025-3"));
    ASSERT_NE(block, nullptr);
    // The list separates its months with a band; a page shows one month and has none.
    EXPECT_EQ(block->findChild<MonthSectionHeader *>(), nullptr);
    const QList<QWidget *> rows = weekRows(block);
    ASSERT_EQ(rows.size(), 6);
    // QRect's bottom is the last pixel row, so 1 is added to get the edge. Six rows share 380
    // pixels, about 63.3 each, and rounding may move the last edge by one.
    EXPECT_NEAR(rows.last()->geometry().bottom() + 1, 700 - agenda, 1);
    saveRender(QStringLiteral("month_view_paged_agenda"));
}

TEST_F(MonthCalendarViewTest, WheelPagingStopsAtTheEndsOfTheCalendar)
{
    struct Case {
        CivilDate start;
        int direction;
        std::optional<CivilDate> visible; // none: nothing happens
    };
    // The first two rows step beyond year 1 and year 9999 and must do nothing. The next two step
    // inward from the same dates. The last goes from 31 January into the year before; the result
    // is the first of the month, so the day 31 plays no part.
    const Case cases[] = {
        {CivilDate{1, 1, 15}, -1, std::nullopt},
        {CivilDate{9999, 12, 15}, +1, std::nullopt},
        {CivilDate{1, 1, 15}, +1, CivilDate{1, 2, 1}},
        {CivilDate{9999, 12, 15}, -1, CivilDate{9999, 11, 1}},
        {CivilDate{2025, 1, 31}, -1, CivilDate{2024, 12, 1}},
    };
    open(inputs(viewSettings("horizontal", "inline")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start.toString().toStdString() + " " + std::to_string(c.direction));
        // Forced and without animation, so each case starts at rest on its own date even if the
        // controller is already there.
        controller.jumpToDate(c.start, {.animated = false, .force = true});
        settle();
        const int navigation = controller.navigationRevision();
        view->wheelMonth(c.direction);
        if (!c.visible) {
            // The revision shows that no navigation was even started; the month alone would also
            // look right after a navigation to the same place.
            EXPECT_EQ(controller.navigationRevision(), navigation);
            EXPECT_EQ(controller.visibleMonth(), (CivilDate{c.start.year, c.start.month, 1}));
        } else {
            EXPECT_EQ(controller.visibleMonth(), *c.visible);
            EXPECT_TRUE(controller.animated());
        }
    }
}

TEST_F(MonthCalendarViewTest, DateTapsSelectOnlyOutsidePaintingAndExport)
{
    struct Case {
        const char *name;
        bool painting;
        bool exporting;
        bool selects;
    };
    const Case cases[] = {
        {"plain", false, false, true},
        {"painting", true, false, false},
        {"export", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the selection back, because the plain case moves it to 20 March and the controller
        // is shared.
        controller.selectDate(CivilDate{2025, 3, 12});
        controller.setAgendaVisible(false);
        MonthCalendarViewInputs in = inputs(viewSettings("vertical", "inline"));
        in.painting = c.painting;
        // An empty set is a value: it means an export selection is running with no day chosen yet.
        // Leaving the field unset means there is none.
        if (c.exporting)
            in.exportSelectedDays = QSet<QString>{};
        open(in);
        // Leaves only what the tap itself reports. The tap callback is expected in all three
        // cases, even where the selection must not change.
        log.clear();
        view->tapDate(CivilDate{2025, 3, 20});
        EXPECT_EQ(controller.selectedDate(), (c.selects ? CivilDate{2025, 3, 20} : CivilDate{2025, 3, 12}));
        EXPECT_EQ(log, QStringList{QStringLiteral("tap 2025-03-20")});
        // No toggle while an export selection runs.
        EXPECT_EQ(view->toggleControl() == nullptr, c.exporting);
        window.reset();
    }
}

TEST_F(MonthCalendarViewTest, ThePopoverHoldsBackUntilTheListIsScrolled)
{
    controller.setAgendaVisible(false);
    // Opened as a page, because the view's answer to back is read through the route.
    open(inputs(viewSettings("vertical", "pop")), QSize(700, 624), true);
    ASSERT_NE(route, nullptr);
    // Hidden: back passes.
    EXPECT_TRUE(route->allowsPop());
    EXPECT_TRUE(log.isEmpty());

    view->toggleAgenda();
    settle();
    // Remembers who opened the popover. The flag selects the 400 ms opening and stays set until a
    // date tap clears it.
    EXPECT_TRUE(view->popoverOpenedByToggle());
    ASSERT_NE(view->popoverLayer(), nullptr);
    EXPECT_TRUE(view->popoverShown());
    EXPECT_NE(view->popoverLayer()->findChild<QWidget *>(QStringLiteral("agenda-2025-03-12")), nullptr);

    // Back closes the agenda instead of the page.
    log.clear();
    // Asking the route is not a plain query: while the popover is shown, the call itself closes
    // the agenda and answers no. That is why the log is cleared before it and the hidden agenda is
    // checked after it.
    EXPECT_FALSE(route->allowsPop());
    EXPECT_FALSE(view->agendaVisible());
    EXPECT_EQ(log, QStringList{QStringLiteral("agenda 0")});
    EXPECT_EQ(view->expansionReverseMs(), 280);
    settle();
    // With the agenda closed the same question is answered yes, so a second back leaves the page.
    EXPECT_TRUE(route->allowsPop());

    // Opened again; a user's scroll of the list hides the popover and lets back through.
    controller.setAgendaVisible(true);
    settle();
    EXPECT_EQ(view->expansionForwardMs(), 400); // the toggle's flag still stands
    const int ticks = view->scrollTick();
    auto &position = view->continuousViewport()->position();
    // Begins and ends a drag, as a user's finger would, because a scroll by the user is what
    // suppresses the popover.
    position.beginDrag();
    position.dragBy(30);
    position.endDrag();
    EXPECT_GT(view->scrollTick(), ticks);
    EXPECT_TRUE(view->popoverSuppressed());
    EXPECT_FALSE(view->popoverShown());
    // Suppression hides the popover but leaves the agenda's state alone. Back therefore passes
    // without closing anything, and the log stays empty.
    EXPECT_TRUE(view->agendaVisible());
    log.clear();
    EXPECT_TRUE(route->allowsPop());
    EXPECT_TRUE(log.isEmpty());

    // The next date tap shows it again and forgets the toggle.
    view->tapDate(CivilDate{2025, 3, 13});
    // A tap brings the popover back without an opening animation, as the agenda was open all
    // along. The cleared toggle flag means a later opening by the controller takes the shorter
    // time.
    EXPECT_FALSE(view->popoverSuppressed());
    EXPECT_FALSE(view->popoverOpenedByToggle());
    EXPECT_TRUE(view->popoverShown());
    EXPECT_FALSE(route->allowsPop());

    // A navigation clears a suppression too.
    view->toggleAgenda(); // hides
    settle();
    controller.setAgendaVisible(true);
    settle();
    position.beginDrag();
    // Scrolls the other way than before, so suppression is shown not to depend on the direction.
    position.dragBy(-30);
    position.endDrag();
    ASSERT_TRUE(view->popoverSuppressed());
    controller.jumpToDate(CivilDate{2025, 5, 2});
    // Checked straight after the jump, with no frame in between: the navigation itself clears the
    // suppression.
    EXPECT_FALSE(view->popoverSuppressed());
}

TEST_F(MonthCalendarViewTest, TheRealAgendaPanelSitsUnderTheWeekAndInThePopover)
{
    // Set before open(), since an agenda that is already visible may be built with the first
    // frame.
    realPanel = true;
    controller.setAgendaVisible(true);
    open(inputs(viewSettings("vertical", "inline", true)), QSize(700, 724));
    settle();
    auto *panel = view->findChild<MonthAgendaPanel *>();
    ASSERT_NE(panel, nullptr);
    // Directly under the selected week, as high as the agenda.
    const QRect box = inArea(panel);
    // The area is 700 high, and half of it is 350, so the limit of 320 decides.
    EXPECT_EQ(box.height(), 320);
    EXPECT_TRUE(view->calendarArea()->rect().intersects(box));
    saveRender(QStringLiteral("month_view_vertical_inline_panel"));
    window.reset();

    // Tells the panel it sits in a popover. It has to be set before the toggle below makes the
    // view build one.
    popoverPanel = true;
    controller.setAgendaVisible(false);
    open(inputs(viewSettings("vertical", "pop")), QSize(700, 724));
    view->toggleAgenda();
    settle();
    ASSERT_NE(view->agendaPopover(), nullptr);
    EXPECT_NE(view->agendaPopover()->findChild<MonthAgendaPanel *>(), nullptr);
    saveRender(QStringLiteral("month_view_popover_panel"));
}

TEST_F(MonthCalendarViewTest, ADoubleClickOnACellsBodyOrBandAddsOnThatDateAndOnABarNothing)
{
    struct Case {
        const char *name;
        const char *date;
        // Where in the cell, as a fraction of its height; none: on the event bar.
        std::optional<double> at;
        bool painting = false;
        bool exporting = false;
        QStringList added;
    };
    // 12 March is selected: the first click selects the other dates, which
    // builds their week row anew under the pointer.
    const Case cases[] = {
        {"the body of a cell in another week", "2025-03-20", 0.85, false, false, {QStringLiteral("add 2025-03-20")}},
        {"the band of a cell in another week", "2025-03-27", 0.08, false, false, {QStringLiteral("add 2025-03-27")}},
        {"the body of a cell in the selected week", "2025-03-11", 0.85, false, false, {QStringLiteral("add 2025-03-11")}},
        {"a bar", "2025-03-06", std::nullopt, false, false, {}},
        {"painting", "2025-03-20", 0.85, true, false, {}},
        {"an export selection", "2025-03-20", 0.85, false, true, {}},
    };
    // Has to come before the views are opened, or they would get no add action and each case would
    // seem to add nothing.
    logAdds = true;
    for (const char *direction : {"horizontal", "vertical"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(direction) + ": " + c.name);
            // Each case begins with 12 March selected, because the first click of an earlier case
            // may have moved the selection.
            controller.selectDate(CivilDate{2025, 3, 12});
            controller.setAgendaVisible(false);
            MonthCalendarViewInputs in = inputs(viewSettings(direction, "inline"));
            in.painting = c.painting;
            if (c.exporting)
                in.exportSelectedDays = QSet<QString>{};
            open(in, QSize(700, 800));
            settle();
            log.clear();
            // For the bar case the cell only has to exist: 6 March lies within Trip, but the point
            // clicked is taken from the painted bar.
            auto *cell = view->findChild<QWidget *>(QStringLiteral("month-day-") + QString::fromLatin1(c.date));
            ASSERT_NE(cell, nullptr);
            QPoint point;
            if (c.at) {
                // Mid-column, at the given share of the height. In a cell 100 high, 0.85 is y 85
                // in the body and 0.08 is y 8 in the band at the top.
                point = cell->mapTo(window.get(), QPoint(cell->width() / 2, int(cell->height() * *c.at)));
            } else {
                // Where a row paints the bar: its area stands only once the press reaches it.
                std::optional<QPoint> onBar;
                for (MonthWeekRowView *row : view->findChildren<MonthWeekRowView *>()) {
                    if (!row->isVisible())
                        continue;
                    // The model's rectangles start below anything the row shows above it. The
                    // difference of the two heights is that offset and is added to get from model
                    // to row coordinates.
                    const double header = row->height() - row->model().size.height();
                    // Takes the first bar whose key belongs to Trip; the check on onBar keeps
                    // later matches from replacing it.
                    for (const MonthWeekRowModel::Bar &b : row->model().bars)
                        if (!onBar && b.key.startsWith(QStringLiteral("month-event-Trip")))
                            onBar = row->mapTo(window.get(), (b.rect.center() + QPointF(0, header)).toPoint());
                }
                ASSERT_TRUE(onBar);
                point = *onBar;
            }
            // Two clicks 150 ms apart, as a hand makes them.
            for (int click = 0; click < 2; ++click) {
                // Sent to the window and not to the cell, so that each event is routed to whatever
                // lies under the point at that time. The cell found above may be gone by the
                // second click.
                QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, point);
                clock.advance(60);
                QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, point);
                testing_support::drainEvents();
                clock.advance(90);
                // Runs a frame between the clicks, which lets a newly selected week rebuild its
                // row. The double click must be recognised across that rebuild.
                frame();
            }
            settle();
            // The clicks also log taps, which are not the subject here. Comparing whole lists
            // means that exactly one add on the right date passes, and two adds fail.
            QStringList added;
            for (const QString &line : std::as_const(log))
                if (line.startsWith(QStringLiteral("add ")))
                    added << line;
            EXPECT_EQ(added, c.added) << log.join(QStringLiteral(", ")).toStdString();
            window.reset();
        }
    }
}

// On a touch host the weekday names follow the account's sync indicator: the
// status line while a round is shown, the hopping names after a second, the
// synced line, and the names again when it hides. A desktop host, or an account
// service without rounds, keeps the plain names.
TEST_F(MonthCalendarViewTest, OnATouchHostTheWeekdayHeaderFollowsTheAccountsSyncIndicator)
{
    // Runs on the fake clock and lives across the cases, so each one has to leave it hidden for
    // the next.
    SyncActivityIndicator indicator{&clock};
    const AppStrings english = language.strings(QStringLiteral("en"), QStringLiteral("en"));
    // Gives an empty string when the status line is not shown, even if its label still holds the
    // last text.
    const auto statusText = [](SyncWeekdayHeader *sync) {
        auto *label = sync->statusLine()->findChild<PlainLabel *>();
        return sync->statusShown() && label ? label->text() : QString();
    };
    // The window as painted; saved when renders are asked for.
    const auto grab = [this](const QString &name) {
        // Paints the window and then reads it back from the screen, so the image holds what was
        // really drawn there and not a separate rendering of the widgets.
        window->repaint();
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            EXPECT_TRUE(image.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
        return image;
    };
    // Whether the first weekday name is drawn: dark pixels in its column, above the bars.
    const auto firstNameDrawn = [this](const QImage &image) {
        // The column comes from the label but the top from the header, because a hopping name
        // moves up and down while the header stays.
        const QLabel *label = view->weekdayHeader()->findChild<QLabel *>(QStringLiteral("month-weekday-1"));
        const QPoint origin(label->mapTo(window.get(), QPoint()).x(),
                            view->weekdayHeader()->mapTo(window.get(), QPoint()).y());
        // With a header of 24 this looks at rows 2 to 17, which leaves out the lowest 6 where the
        // bar runs. The 4 pixels at each side keep a neighbour's edge out.
        for (int y = 2; y < MonthWeekdayHeader::height - 6; ++y)
            for (int x = 4; x < label->width() - 4; ++x)
                if (qGray(image.pixel(origin + QPoint(x, y))) < 150)
                    return true;
        return false;
    };
    struct Case {
        TargetPlatform platform;
        bool withIndicator;
        bool follows;
    };
    // Only a touch host with an indicator follows it. The other rows each lack one of the two
    // conditions, so neither is enough alone.
    for (const Case c : {Case{TargetPlatform::windows, true, false}, Case{TargetPlatform::macOS, true, false},
                         Case{TargetPlatform::other, false, false}, Case{TargetPlatform::other, true, true}}) {
        SCOPED_TRACE(testing::Message() << "platform " << int(c.platform) << ", indicator " << c.withIndicator);
        platform = c.platform;
        // Assigned before the view is opened, as the header decides while it is built whether to
        // follow an indicator.
        account.indicator = c.withIndicator ? &indicator : nullptr;
        open(inputs(viewSettings("vertical", "bottom", false)), QSize(420, 640));
        MonthWeekdayHeader *header = view->weekdayHeader();
        ASSERT_EQ(header->syncHeader() != nullptr, c.follows);
        EXPECT_EQ(header->labels().size(), 7);
        if (!c.follows) {
            // A round is started although this header should not care, to show that it does not
            // begin to follow one later.
            indicator.setValue(SyncActivityPhase::syncing);
            frame();
            EXPECT_FALSE(header->syncHeader());
            indicator.setValue(SyncActivityPhase::hidden);
            window.reset();
            continue;
        }
        SyncWeekdayHeader *sync = header->syncHeader();
        EXPECT_EQ(statusText(sync), QString());

        indicator.setValue(SyncActivityPhase::syncing);
        // At 300 ms the change to the status line is complete but the second after which the names
        // return has not passed.
        clock.advance(300);
        frame();
        EXPECT_EQ(statusText(sync), english.t(QStringLiteral("calendar_sync.indicator.syncing")));
        EXPECT_EQ(sync->rowOpacity(), 0);
        EXPECT_FALSE(firstNameDrawn(grab(QStringLiteral("month_view_touch_syncing"))));
        // After a second the names come back and hop above the gliding bar.
        for (int i = 0; i < 12; ++i) {
            clock.advance(100);
            frame();
        }
        EXPECT_FALSE(sync->statusShown());
        EXPECT_TRUE(sync->wave().isRunning());
        EXPECT_EQ(sync->rowOpacity(), 1);
        EXPECT_TRUE(firstNameDrawn(grab(QStringLiteral("month_view_touch_sync_wave"))));

        // The outcome replaces the names again, and the hopping has to stop with it.
        indicator.setValue(SyncActivityPhase::synced);
        clock.advance(300);
        frame();
        EXPECT_EQ(statusText(sync), english.t(QStringLiteral("calendar_sync.indicator.synced")));
        EXPECT_FALSE(sync->wave().isRunning());
        grab(QStringLiteral("month_view_touch_synced"));

        // A rebuild of the view keeps the same header on the same indicator.
        view->setInputs(inputs(viewSettings("vertical", "bottom", false)));
        frame();
        // The same pointer: new inputs must not replace the header in the middle of a round, or
        // the line being shown would start over.
        EXPECT_EQ(header->syncHeader(), sync);

        indicator.setValue(SyncActivityPhase::hidden);
        settle();
        EXPECT_FALSE(sync->statusShown());
        EXPECT_EQ(sync->rowOpacity(), 1);
        // Confirms in pixels what the opacity says: the names are really painted again once the
        // round is over.
        EXPECT_TRUE(firstNameDrawn(grab(QStringLiteral("month_view_touch_sync_hidden"))));
        window.reset();
    }
}
