/*
 * Tests the popover that lists a crowded day's events when the pointer rests on that day's target
 * in a month row, then the registry and scope that turn a position into a date for drops. The
 * fixture builds a window with a navigator, an overlay and a row, and attaches a
 * MonthOverflowHover to the row. Tests call the hover directly or send Qt events to its targets,
 * step the fake clock through its delays, and call settle() for work that waits on frames or host
 * answers. Results are read from openColumn() and from the widgets found in the window or in a
 * fake host's view.
 */
#include "shared/app/app_scope.h"
#include "shared/app/drag_and_drop.h"
#include "shared/app/engine_views.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/app/navigator.h"
#include "shared/app/overlay.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/agenda/month_overflow_agenda_header.h"
#include "shared/presentation/calendar/cards/month_overflow_drag.h"
#include "shared/presentation/calendar/month/month_drop_target_registry.h"
#include "shared/presentation/calendar/month/month_overflow_hover.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/popover/macos_popover_host_service.h"
#include "shared/presentation/common/popover/native_choice_window.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/popover_surface.h"
#include "shared/presentation/common/popover/windows_native_popover_host.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/fake_macos_popover_host.h"
#include "support/fake_popover_host.h"
#include "support/memory_storage.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The dates are the same for each event, whichever day was asked for, so tests tell events apart
// by id and title.
CalendarEvent overflowEvent(const char *id, const char *title)
{
    return CalendarEvent::fromJson(Json{{"id", id},
                                        {"calendarId", "mirvo:LOCAL"},
                                        {"title", title},
                                        {"start", "2026-01-05"},
                                        {"end", "2026-01-06"},
                                        {"allDay", true}});
}

class OverflowHoverTest : public ::testing::Test {
public:
    void SetUp() override
    {
        Clock::setInstance(&clock);
        // Held frames run when a test calls runFrame(), which lets a test look at the state
        // between a change and the next frame.
        ui::FrameScheduler::instance().setHeld(true);
        app::HostCalls::setInstance(&hostCalls);
        // Without native support the popover is drawn inside the window, where panel() and
        // surface() can find it.
        popoverHost.supported = false;
        popoverHost.main = QRectF(0, 0, 1000, 600);
        popoverHost.surface = QSizeF(1000, 600);
        popoverHost.workAreas = {QRectF(0, 0, 1000, 600)};
        MethodChannelClient::setInstance(&popoverHost);
        WindowsPopoverService::setInstance(popoverService.get());
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                           AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(language.initialize());
        // Comes last because open() hands the repository, language and account to the app's scope.
        open();
    }
    // The row in the app's window, drawn in it or, with `native`, by the fake host.
    void open(bool native = false, TargetPlatform platform = TargetPlatform::windows)
    {
        // The old window goes before the service is replaced, so its widgets are gone when the old
        // service is destroyed. A test may therefore call open() again to rebuild everything with
        // other settings.
        window.reset();
        popoverHost.supported = native;
        // A fresh service asks the host again.
        popoverService = std::make_unique<WindowsPopoverService>();
        WindowsPopoverService::setInstance(popoverService.get());
        auto *app = new QWidget;
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = platform;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        new ui::Theme(app, data);
        new AppScope(app, AppServices{repository.get(), &language, &account});
        new CalendarInteraction(app, CalendarInputMode::pointer);
        auto *column = new QVBoxLayout(app);
        column->setContentsMargins(0, 0, 0, 0);
        navigator = new ui::Navigator(app);
        column->addWidget(navigator);
        // The page builder is what sets overlay and row, so the row may be used below only once
        // the page has been built.
        navigator->pushRoute(ui::pageRoute(QStringLiteral("/"), [this](QWidget *parent) {
            overlay = new ui::Overlay(parent);
            row = new QWidget;
            overlay->setBase(row);
            return overlay;
        }));
        window = std::make_unique<PopoverRoot>(app);
        window->resize(1000, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowExposed(window.get());
        // The pointer rests far from where the popover opens.
        QCursor::setPos(window->mapToGlobal(QPoint(995, 595)));
        QTest::mouseMove(window->windowHandle(), QPoint(995, 595));
        settle();
        row->resize(800, 90);
        MonthOverflowHover::Config config;
        // Column i stands for January 5 + i, so column 1 is the 6th and column 2 the 7th.
        for (int i = 0; i < 7; ++i)
            config.dates << CivilDate{2026, 1, 5 + i};
        // Left edges of the columns in row coordinates: column 1 spans 100 to 200, and the last
        // one runs from 700 to the row's end at 800.
        config.edges = {0, 100, 200, 300, 400, 500, 600, 700};
        // Hidden events per column: three on the 6th, one on the 7th and none elsewhere, so
        // columns 1 and 2 are the ones that can open.
        config.overflow = {0, 3, 1, 0, 0, 0, 0};
        // Records each date it is asked for, so a test can check which days were fetched and how
        // often. One title carries markup to show that it reaches the panel unchanged.
        config.eventsOnDate = [this](const CivilDate &date) {
            asked << date;
            return std::vector<CalendarEvent>{overflowEvent("A", "Dentist"), overflowEvent("B", "Lunch"),
                                              overflowEvent("C", "<b>Gym</b>")};
        };
        hover = new MonthOverflowHover(row, config, clock);
    }
    void TearDown() override
    {
        // The window is destroyed while the clock, services and channel it uses are still
        // installed. A last frame and a drain then finish what it left queued, and only after that
        // are the instances cleared.
        window.reset();
        ui::FrameScheduler::instance().runFrame();
        ui::FrameScheduler::instance().setHeld(false);
        testing_support::drainEvents();
        WindowsPopoverService::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
        Clock::setInstance(nullptr);
    }
    // Frames with the host's answers between them (the clock runs 800 ms).
    void settle()
    {
        // Four steps of 200 ms pass both the 300 ms opening delay and the 200 ms closing delay, so
        // a pending open or close takes effect in here. Use clock.advance() alone where the exact
        // moment matters.
        for (int i = 0; i < 4; ++i) {
            clock.advance(200);
            ui::FrameScheduler::instance().runFrame();
            testing_support::drainEvents();
            // Qt holds back deferred deletes when events are pumped by hand, so they are asked for
            // by type; otherwise closed widgets would stay in the window.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Asks the hover first, so a panel that is still in the window after closing is not taken for
    // an open one.
    MonthAgendaPanel *panel() const { return hover->popover() ? window->findChild<MonthAgendaPanel *>() : nullptr; }
    PopoverSurface *surface() const { return hover->popover() ? window->findChild<PopoverSurface *>() : nullptr; }
    // A target over column 1's badge, as the row places it.
    MonthOverflowHoverTarget *target(int column)
    {
        auto *t = new MonthOverflowHoverTarget(column, row);
        t->setGeometry(int(hover->config().edges[column]), 0, 100, 20);
        t->show();
        return t;
    }

    // The order of these members matters. The popover host takes the host calls when it is built,
    // so they come first, and the window comes after the clock, repository, language and account
    // so that it is destroyed before them.
    FakeClock clock;
    app::HostCalls hostCalls;
    testing_support::FakePopoverHost popoverHost{hostCalls};
    std::unique_ptr<WindowsPopoverService> popoverService = std::make_unique<WindowsPopoverService>();
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    std::unique_ptr<PopoverRoot> window;
    ui::Navigator *navigator = nullptr;
    ui::Overlay *overlay = nullptr;
    QWidget *row = nullptr;
    MonthOverflowHover *hover = nullptr;
    QList<CivilDate> asked;
};

TEST_F(OverflowHoverTest, OpensAfterTheRestAndClosesAfterTheLeave)
{
    hover->targetEntered(1);
    // One millisecond short of the 300 ms delay nothing may be open; the next one opens it.
    clock.advance(299);
    EXPECT_FALSE(hover->openColumn());
    clock.advance(1);
    ASSERT_EQ(hover->openColumn(), 1);
    // The list was fetched once, for the opened day alone.
    EXPECT_EQ(asked, QList<CivilDate>{(CivilDate{2026, 1, 6})});
    settle();
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isCompactOverflow());
    QStringList titles;
    for (const CalendarEvent &e : panel()->events())
        titles << e.title();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Dentist"), QStringLiteral("Lunch"), QStringLiteral("<b>Gym</b>")}));
    // Beside the column: the anchor is the column over the row's height.
    EXPECT_EQ(hover->anchor(), QRectF(row->mapToGlobal(QPointF(100, 0)), row->mapToGlobal(QPointF(200, 90))));
    ASSERT_NE(surface(), nullptr);
    // The surface starts at or beyond x = 200, the column's right edge, so it does not cover the
    // day it belongs to.
    EXPECT_GE(surface()->mapTo(window.get(), QPoint(0, 0)).x(), row->mapTo(window.get(), QPoint(200, 0)).x());

    // Leaving and coming back within 200 ms keeps it open without a new delay.
    hover->targetLeft(1);
    // 150 ms into the 200 ms closing delay the target is entered again. Had that close stayed
    // pending, it would have struck 50 ms into the following 400.
    clock.advance(150);
    hover->targetEntered(1);
    clock.advance(400);
    EXPECT_EQ(hover->openColumn(), 1);
    hover->targetLeft(1);
    clock.advance(199);
    EXPECT_EQ(hover->openColumn(), 1);
    clock.advance(1);
    EXPECT_FALSE(hover->openColumn()) << hover->insidePopover() << " " << hover->hoveredColumn().value_or(-1);
    EXPECT_FALSE(hover->popover());
}

TEST_F(OverflowHoverTest, TheEdgeCasesOfTheHoverAsOneTable)
{
    // The expected column is compared after settle(), so it includes whatever a further 800 ms
    // brings about. An empty value means that nothing is open.
    struct Case {
        const char *name;
        std::function<void(OverflowHoverTest &)> steps;
        std::optional<int> open;
    };
    const auto enter = [](OverflowHoverTest &t, int c) { t.hover->targetEntered(c); };
    const auto leave = [](OverflowHoverTest &t, int c) { t.hover->targetLeft(c); };
    const Case cases[] = {
        {"day A to day B: A closes after 200 ms",
         [&](OverflowHoverTest &t) {
             // Both delays start at the same moment. At 200 ms A closes while B still has 100 ms
             // to wait, and the settle() after the steps lets B open, hence the expected 2.
             t.hover->openNow(1);
             leave(t, 1);
             enter(t, 2);
             t.clock.advance(199);
             EXPECT_EQ(t.hover->openColumn(), 1);
             t.clock.advance(1);
             EXPECT_FALSE(t.hover->openColumn());
         },
         2},
        {"day A to day B: B opens 300 ms after entering",
         [&](OverflowHoverTest &t) {
             t.hover->openNow(1);
             leave(t, 1);
             enter(t, 2);
             t.clock.advance(300);
         },
         2},
        {"a tap on day B while A is open moves the open day in the same entry",
         [&](OverflowHoverTest &t) {
             // The 7th is column 2. Comparing the entry's pointer shows that the popover was moved
             // to the new day, not closed and opened anew.
             t.hover->openNow(1);
             const DesktopHoverPopover *entry = t.hover->popover();
             MonthOverflowHover::showForDate(t.row, CivilDate{2026, 1, 7});
             EXPECT_EQ(t.hover->popover(), entry);
         },
         2},
        {"reaching A's popover first cancels both",
         [&](OverflowHoverTest &t) {
             t.hover->openNow(1);
             leave(t, 1);
             enter(t, 2);
             // 100 ms is before both A's close at 200 and B's opening at 300, so the pointer's
             // arrival in the popover has to call off the two of them.
             t.clock.advance(100);
             t.hover->popoverHovered(true);
             t.clock.advance(1000);
         },
         1},
        {"leaving the popover closes it after 200 ms unless the target is entered",
         [&](OverflowHoverTest &t) {
             t.hover->openNow(1);
             t.hover->popoverHovered(true);
             // Leaving the popover starts the closing delay, and entering the day's own target
             // halfway through cancels it.
             t.hover->popoverHovered(false);
             t.clock.advance(100);
             enter(t, 1);
             t.clock.advance(1000);
         },
         1},
        {"a day without overflow opens nothing",
         [&](OverflowHoverTest &t) {
             enter(t, 0);
             t.clock.advance(1000);
         },
         std::nullopt},
        {"a primary press only cancels the pending open; the tap opens at once",
         [&](OverflowHoverTest &t) {
             enter(t, 1);
             // The argument tells whether the primary button was pressed. A primary press drops
             // the pending open, so the following second passes without a popover, and the tap
             // then opens the day with no delay.
             t.hover->targetPressed(true);
             t.clock.advance(1000);
             EXPECT_FALSE(t.hover->openColumn());
             MonthOverflowHover::showForDate(t.row, CivilDate{2026, 1, 6});
         },
         1},
        {"another button closes it",
         [&](OverflowHoverTest &t) {
             t.hover->openNow(1);
             t.hover->targetPressed(false);
         },
         std::nullopt},
        {"a wheel over a target closes it",
         [&](OverflowHoverTest &t) {
             auto *badge = t.target(1);
             t.hover->openNow(1);
             // Sent straight to the badge, so the case does not depend on where the real pointer
             // is or on what lies over the badge.
             QWheelEvent wheel(QPointF(5, 5), badge->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(badge, &wheel);
         },
         std::nullopt},
        {"a right press on a target closes it",
         [&](OverflowHoverTest &t) {
             auto *badge = t.target(1);
             t.hover->openNow(1);
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), badge->mapToGlobal(QPointF(5, 5)),
                               Qt::RightButton, Qt::RightButton, Qt::NoModifier);
             QCoreApplication::sendEvent(badge, &press);
         },
         std::nullopt},
        {"a held button over a target opens nothing",
         [&](OverflowHoverTest &t) {
             auto *badge = t.target(1);
             // The press lands in column 0, below the 20 pixel high targets, and the pointer is
             // then moved onto the badge with the button down. Going through the window's handle
             // lets Qt produce the enter event itself.
             const QPoint outside = t.row->mapTo(t.window.get(), QPoint(50, 60));
             QTest::mouseMove(t.window->windowHandle(), outside);
             QTest::mousePress(t.window->windowHandle(), Qt::LeftButton, {}, outside);
             QTest::mouseMove(t.window->windowHandle(), badge->mapTo(t.window.get(), QPoint(5, 5)));
             t.clock.advance(1000);
             // Released here so that later cases do not begin with a button held.
             QTest::mouseRelease(t.window->windowHandle(), Qt::LeftButton, {}, badge->mapTo(t.window.get(), QPoint(5, 5)));
         },
         std::nullopt},
        {"the open day losing its overflow closes after the frame",
         [&](OverflowHoverTest &t) {
             t.hover->openNow(1);
             MonthOverflowHover::Config config = t.hover->config();
             // Column 1 goes from three hidden events to none while column 2 keeps its one. The
             // close waits for the next frame, so the column still reads as open right after
             // setConfig().
             config.overflow = {0, 0, 1, 0, 0, 0, 0};
             t.hover->setConfig(config);
             EXPECT_EQ(t.hover->openColumn(), 1) << "until the frame is drawn";
             ui::FrameScheduler::instance().runFrame();
         },
         std::nullopt},
        {"a row that stops giving events closes it after the frame",
         [&](OverflowHoverTest &t) {
             t.hover->openNow(1);
             MonthOverflowHover::Config config = t.hover->config();
             // With no function to ask for events the open day cannot be listed, even though its
             // overflow count is still three.
             config.eventsOnDate = {};
             t.hover->setConfig(config);
             ui::FrameScheduler::instance().runFrame();
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.steps(*this);
        settle();
        EXPECT_EQ(hover->openColumn(), c.open);
        EXPECT_EQ(hover->popover() != nullptr, c.open.has_value());
        // All cases share one hover, so each ends by closing it and restoring the counts and the
        // events function that a case may have changed.
        hover->close();
        MonthOverflowHover::Config config = hover->config();
        config.overflow = {0, 3, 1, 0, 0, 0, 0};
        config.eventsOnDate = [](const CivilDate &) {
            return std::vector<CalendarEvent>{overflowEvent("A", "Dentist")};
        };
        hover->setConfig(config);
        // Deleted at once, not deferred, so that no leftover badge receives the next case's
        // pointer events.
        for (auto *t : row->findChildren<MonthOverflowHoverTarget *>())
            delete t;
    }
}

TEST_F(OverflowHoverTest, EscapeClosesOnlyAnOpenPopoverAndIsConsumedOnlyThen)
{
    // The focused field lies outside the row, so the key is aimed at a widget that has nothing to
    // do with the popover.
    auto *field = new QLineEdit(window.get());
    field->setGeometry(900, 560, 90, 30);
    field->show();
    field->setFocus();
    settle();
    EXPECT_FALSE(hover->hearsEscape());
    int heard = 0;
    // Counts the Escape presses that get as far as the field. It returns false, so it consumes
    // nothing itself and the count shows whether the hover let the key through.
    struct Counter : QObject {
        int *heard;
        explicit Counter(int *h) : heard(h) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
                ++*heard;
            return false;
        }
    } counter(&heard);
    field->installEventFilter(&counter);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(heard, 1) << "not consumed with no popover open";

    hover->openNow(1);
    EXPECT_TRUE(hover->hearsEscape());
    QTest::keyClick(field, Qt::Key_Escape);
    // The count stays at 1 because the open popover took this press before the field's filter saw
    // it.
    EXPECT_EQ(heard, 1) << "consumed while open";
    EXPECT_FALSE(hover->openColumn());
    EXPECT_FALSE(hover->hearsEscape());
}

TEST_F(OverflowHoverTest, ATapOnAnEventClosesThePopoverAndOpensTheEditor)
{
    hover->openNow(1);
    settle();
    ASSERT_NE(panel(), nullptr);
    // Kept as a copy, because the callback on the next line closes the popover whose panel holds
    // the events.
    const CalendarEvent tapped = panel()->events().front();
    panel()->config().onOpenEvent(tapped, CivilDate{2026, 1, 6});
    settle();
    EXPECT_FALSE(hover->openColumn());
    EXPECT_FALSE(hover->popover());
    // The month page is the first route and the editor the second.
    EXPECT_EQ(navigator->routes().size(), 2) << "the editor for that event";
}

TEST_F(OverflowHoverTest, ThePopoverByACrowdedDayHasTheAgendaCardsSize)
{
    const MonthOverflowAgendaLayout layout = MonthOverflowAgendaLayout::of(row);
    ASSERT_EQ(layout.rowHeight, 68);
    EXPECT_EQ(layout.headerHeight(), 68);
    hover->openNow(1);
    settle();
    ASSERT_NE(hover->popover(), nullptr);
    // The 68 pixel header and three rows of 68 make 272 of the 278 pixels.
    EXPECT_EQ(hover->popover()->config().size, QSizeF(360, 278)) << "three events at row height 68";
    ASSERT_NE(surface(), nullptr);
    EXPECT_EQ(surface()->height(), 278);
    // The arrow points sideways at the column, so it may add to the width, while the height must
    // match exactly.
    EXPECT_GE(surface()->width(), 360) << "and the arrow beside it";
    const QString dir = QStringLiteral(MIRVO_BINARY_DIR "/renders");
    QDir().mkpath(dir);
    // The picture is there to be looked at; the test only requires that it could be saved.
    EXPECT_TRUE(window->grab().toImage().save(dir + QStringLiteral("/month-overflow-popover.png")));
}

TEST_F(OverflowHoverTest, NativelyTheFakeHostShowsAHoverAndItsDismissCloses)
{
    // Rebuilds the window with a host that supports native popovers, so the popover gets a host of
    // its own.
    open(true);
    hover->openNow(1);
    settle();
    ASSERT_NE(hover->popover(), nullptr);
    ASSERT_NE(hover->popover()->host(), nullptr);
    ASSERT_EQ(popoverHost.popovers.size(), 1u);
    const auto &shown = popoverHost.popovers.begin()->second;
    EXPECT_EQ(shown.kind, QStringLiteral("hover"));
    EXPECT_TRUE(shown.visible);
    // The dismissal comes from the host's side, and the hover has to follow by clearing its open
    // column.
    EXPECT_TRUE(testing_support::await(popoverHost.requestDismiss(shown.id)).isSuccess());
    settle();
    EXPECT_FALSE(hover->openColumn());
}

TEST_F(OverflowHoverTest, OnlyColumnsWithHiddenEventsAndAnEventsFunctionOpen)
{
    hover->targetEntered(0);
    clock.advance(1000);
    EXPECT_FALSE(hover->openColumn());
    hover->targetEntered(2);
    // Left with no time passed, so the pending open of column 2 is dropped and the second that
    // follows brings nothing.
    hover->targetLeft(2);
    clock.advance(1000);
    EXPECT_FALSE(hover->openColumn()) << "left before the delay";

    MonthOverflowHover::Config config = hover->config();
    config.eventsOnDate = {};
    hover->setConfig(config);
    // Column 1 still counts three hidden events, so the missing function alone keeps it shut.
    hover->targetEntered(1);
    clock.advance(1000);
    EXPECT_FALSE(hover->openColumn());
}

TEST_F(OverflowHoverTest, ShowForDateOpensAtOnceAndDismissCloses)
{
    // A plain child of the row is enough: the static calls find the hover from a widget inside it.
    auto *inside = new QWidget(row);
    // Starts the 300 ms delay for column 2, which opening column 1 must cancel, or the popover
    // would switch days during the next second.
    hover->targetEntered(2);
    MonthOverflowHover::showForDate(inside, CivilDate{2026, 1, 6});
    EXPECT_EQ(hover->openColumn(), 1);
    clock.advance(1000);
    EXPECT_EQ(hover->openColumn(), 1) << "the pending open of another column was cancelled";

    // February 1 is not among the row's dates, January 5 to 11, so the open day stays as it is.
    MonthOverflowHover::showForDate(inside, CivilDate{2026, 2, 1});
    EXPECT_EQ(hover->openColumn(), 1);
    MonthOverflowHover::dismiss(inside);
    EXPECT_FALSE(hover->openColumn());

    // Outside any host both do nothing.
    QWidget stranger;
    MonthOverflowHover::showForDate(&stranger, CivilDate{2026, 1, 6});
    MonthOverflowHover::dismiss(&stranger);
}

TEST_F(OverflowHoverTest, TargetsReportAMouseWithNoButtonEnteringAndLeaving)
{
    auto *badge = target(1);
    // Column 1's target starts at x = 100, so its local point (5, 5) is (105, 5) in the row.
    QEnterEvent enter(QPointF(5, 5), QPointF(105, 5), QPointF(105, 5));
    QCoreApplication::sendEvent(badge, &enter);
    clock.advance(300);
    EXPECT_EQ(hover->openColumn(), 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(badge, &leave);
    clock.advance(200);
    EXPECT_FALSE(hover->openColumn());
}

TEST(MonthDropTargetRegistry, AsksTheRegionsInOrderAndForgetsGoneOnes)
{
    MonthDropTargetRegistry registry;
    auto first = std::make_unique<QObject>();
    QObject second;
    QList<std::optional<QPointF>> hovers;
    // Answers just for points above y = 10, whereas the second region answers everywhere, so the
    // two overlap at the top.
    registry.registerRegion(
        first.get(), [](QPointF p) { return p.y() < 10 ? std::optional(CivilDate{2026, 1, 5}) : std::nullopt; },
        [&](std::optional<QPointF> p) { hovers << p; });
    registry.registerRegion(
        &second, [](QPointF) { return std::optional(CivilDate{2026, 1, 12}); }, [&](std::optional<QPointF> p) { hovers << p; });
    // Both regions would answer here, and the one registered first wins. At y = 50 it gives no
    // date and the question passes to the second.
    EXPECT_EQ(registry.dateAt(QPointF(0, 5)), (CivilDate{2026, 1, 5}));
    EXPECT_EQ(registry.dateAt(QPointF(0, 50)), (CivilDate{2026, 1, 12}));
    registry.hover(QPointF(1, 2));
    registry.hover(std::nullopt);
    // Two calls, each passed to both regions, the empty one included, since that tells a region
    // the pointer is gone.
    EXPECT_EQ(hovers.size(), 4);

    // Registering again replaces; a destroyed region answers no more.
    registry.registerRegion(&second, [](QPointF) { return std::optional<CivilDate>(); }, {});
    EXPECT_EQ(registry.size(), 2);
    first.reset();
    EXPECT_EQ(registry.dateAt(QPointF(0, 5)), std::nullopt);
    registry.unregisterRegion(&second);
    EXPECT_EQ(registry.size(), 0);
    EXPECT_FALSE(registry.contains(&second));
}

TEST(MonthDropTargetScope, AnswersTheNearestRegistry)
{
    // Declared before the widgets, so the registries outlive the scopes that point to them.
    MonthDropTargetRegistry outer, inner;
    QWidget top;
    new MonthDropTargetScope(&top, &outer);
    auto *middle = new QWidget(&top);
    auto *leaf = new QWidget(middle);
    EXPECT_EQ(MonthDropTargetScope::maybeOf(leaf), &outer);
    // The leaf was built before this scope existed, yet it finds it: the search goes up through
    // the parents at the time of the call and stops at the nearest scope.
    new MonthDropTargetScope(middle, &inner);
    EXPECT_EQ(MonthDropTargetScope::maybeOf(leaf), &inner);
    QWidget alone;
    EXPECT_EQ(MonthDropTargetScope::maybeOf(&alone), nullptr);
}

} // namespace

TEST_F(OverflowHoverTest, OnMacOSARowOfTheNativePopoverDragsThroughTheHostsPointerDragOntoTheGrid)
{
    testing_support::FakeMacOSPopoverHost macHost{hostCalls};
    // The host reports the first position of its drag in the main view.
    macHost.replaceReply["beginPointerDrag"] = [](const QVariant &) {
        return ChannelReply::success(QVariantMap{{"started", true}, {"x", 150.0}, {"y", 40.0}});
    };
    MacOSPopoverHostService service;
    // The macOS channel and service are installed before open(), so the new window is built with
    // them in place.
    MethodChannelClient::setInstance(&macHost);
    MacOSPopoverHostService::setInstance(&service);
    open(false, TargetPlatform::macOS);
    // The host gives positions in the main view, so the window has to be known under that id.
    ui::EngineViews::instance().add(ui::EngineViews::mainViewId, window.get());
    QStringList started, dropped;
    int ended = 0;
    MonthOverflowDragHost::Config c;
    c.mayDrag = [](const CalendarEvent &) { return true; };
    c.onStarted = [&started](const CalendarEvent &e, const CivilDate &) { started << e.id(); };
    c.onEnded = [&ended] { ++ended; };
    auto *dragHost = new MonthOverflowDragHost(row, c);
    auto *day = new QWidget(row);
    // Covers x from 400 to 500 in the row, so the drag's end at (452, 46) falls inside this day.
    day->setGeometry(400, 0, 100, 90);
    day->show();
    ui::DropTarget::Config d;
    d.onAccept = [&dropped](const ui::DragData &data, QPointF) {
        if (const CalendarEvent *e = data.as<CalendarEvent>())
            dropped << e->id();
    };
    new ui::DropTarget(day, d);

    hover->openNow(1);
    settle();
    testing_support::FakeMacOSPopoverHost::Popover *shown = macHost.newest();
    ASSERT_TRUE(shown && shown->view);
    QWidget *view = shown->view;
    // Searched for in the popover's own view, not in the main window, since the drag has to begin
    // there.
    const QList<MonthOverflowDragSource *> sources = view->findChildren<MonthOverflowDragSource *>();
    ASSERT_FALSE(sources.isEmpty()) << "the rows are drawn in the popover's own view";
    const QPoint at = sources.first()->row()->mapTo(view, sources.first()->row()->rect().center());
    QTest::mousePress(view->windowHandle(), Qt::LeftButton, {}, at);
    // A small move with the button down turns the press into a drag.
    QTest::mouseMove(view->windowHandle(), at + QPoint(6, 1));
    settle();
    ASSERT_TRUE(dragHost->isDragging());
    EXPECT_TRUE(dragHost->isNative());
    // The host is told the popover's view, where the press took place, although the positions it
    // reports belong to the main view.
    EXPECT_EQ(macHost.callsTo("beginPointerDrag").first().arguments.toMap().value("viewId"), QVariant(shown->viewId));
    EXPECT_EQ(started, QStringList{"A"});
    // The popover goes; the drag goes on and drops where the host says it ended.
    hover->close();
    settle();
    EXPECT_TRUE(macHost.popovers.empty());
    (void)testing_support::await(
        macHost.send("pointerDragUpdate", QVariantMap{{"session", 1}, {"x", 450.0}, {"y", 45.0}}));
    (void)testing_support::await(
        macHost.send("pointerDragEnd", QVariantMap{{"session", 1}, {"x", 452.0}, {"y", 46.0}, {"cancelled", false}}));
    settle();
    EXPECT_EQ(dropped, QStringList{"A"});
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(dragHost->isActive());
    // The fake host, the service and the captured lists are locals that end before TearDown()
    // runs. The window using them goes first, and then the instances are cleared or set back to
    // the fixture's own host.
    window.reset();
    ui::EngineViews::instance().remove(ui::EngineViews::mainViewId);
    MacOSPopoverHostService::setInstance(nullptr);
    MethodChannelClient::setInstance(&popoverHost);
}
