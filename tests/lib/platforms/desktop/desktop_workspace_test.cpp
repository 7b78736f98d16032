#include "workspace_fixture.h"

#include "platforms/desktop/workspace_toolbar.h"
#include "platforms/windows/windows_calendar_shell.h"
#include "shared/app/ticker_mode.h"
#include "shared/app/view.h"
#include "shared/presentation/calendar/agenda/macos_agenda_panel.h"
#include "shared/presentation/calendar/agenda/month_agenda_panel.h"
#include "shared/presentation/calendar/month/month_calendar_screen.h"
#include "shared/presentation/calendar/month/month_calendar_view.h"
#include "shared/presentation/calendar/month/month_week_row.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/presentation/calendar/year/macos_mini_calendar.h"
#include "shared/presentation/calendar/year/macos_year_overview.h"
#include "shared/presentation/calendar/year/year_overview_body.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/presentation/common/kit/growing_text_field.h"
#include "shared/presentation/export/event_export_panel.h"

#include <QAbstractButton>
#include <QCursor>
#include <QKeyEvent>

using app::DesktopCalendarWorkspace;
using workspace_test::searchToken;
using workspace_test::WorkspaceFixture;

namespace {

constexpr CivilDate kNewYear{2026, 1, 1};

class WorkspaceTest : public WorkspaceFixture {
public:
    // A search for the current source, as the search tool reports one.
    void search(CivilDate date)
    {
        const MirvoEventService events(*repository, guest);
        ws()->showSearchRequest({searchToken(), date, events.identity()});
        frames(2);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ws()->setFocus();
        QTest::keyClick(ws(), Qt::Key(key), modifiers);
        frames(2);
    }
    MonthCalendarScreen *month() const
    {
        return ws()->surface() ? qobject_cast<MonthCalendarScreen *>(ws()->surface()->screen(CalendarWorkspaceMode::month))
                               : nullptr;
    }
    QAbstractButton *button(const QString &name) const { return part<QAbstractButton>(name); }
    // The event loop's turns one by one, the window drawn after each as a frame
    // of the program may be, until `done`.
    void drawTurnsUntil(const std::function<bool()> &done)
    {
        for (int turn = 0; turn < 8 && !done(); ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ws()->window()->repaint();
        }
    }
};

} // namespace

TEST_F(WorkspaceTest, TheMonthFillsTheContentWithItsTitleInTheToolbarAndItsAgendaInTheInspector)
{
    open();
    ASSERT_TRUE(ws()->workspaceController());
    EXPECT_EQ(ws()->objectName(), "macos-workspace");
    // The shell's width function places the content and the inspector.
    EXPECT_EQ(rectOf(ws()->content()), QRect(52, 84, 940, 636));
    EXPECT_EQ(rectOf(ws()->inspector()), QRect(992, 84, 288, 636));
    EXPECT_EQ(ws()->layoutWidth(), 1280);
    EXPECT_EQ(ws()->toolbar()->periodTitle(), "January 2026");
    ASSERT_TRUE(month());
    EXPECT_TRUE(month()->agendaInSidebar());
    ASSERT_TRUE(month()->view());
    EXPECT_EQ(month()->view()->bottomAgenda(), nullptr);

    // The inspector: the small month over the selected day's agenda.
    ASSERT_TRUE(ws()->miniCalendar());
    EXPECT_EQ(ws()->miniCalendar()->month(), kNewYear);
    EXPECT_EQ(ws()->miniCalendar()->title(), "January 2026");
    EXPECT_TRUE(part(QStringLiteral("macos-mini-calendar-frame")));
    EXPECT_TRUE(part(QStringLiteral("macos-agenda-frame")));
    ASSERT_TRUE(ws()->agenda()->panel());
    EXPECT_EQ(ws()->agenda()->panel()->config().date, kNewYear);

    // A tap on the 15th in the small month selects it, and the agenda follows.
    const QRectF cell = ws()->miniCalendar()->cellRect(CivilDate{2026, 1, 15});
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(ws()->miniCalendar(), Qt::LeftButton, {}, cell.center().toPoint());
    frames(2);
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 15}));
    EXPECT_EQ(ws()->agenda()->panel()->config().date, (CivilDate{2026, 1, 15}));
    // A day of the next month shows that month.
    QTest::mouseClick(ws()->miniCalendar(), Qt::LeftButton, {},
                      ws()->miniCalendar()->cellRect(CivilDate{2026, 2, 2}).center().toPoint());
    frames(2);
    EXPECT_EQ(ws()->miniCalendar()->month(), (CivilDate{2026, 2, 1}));

    // The agenda's day action opens the day, remembering the month as where it came from.
    ws()->agenda()->panel()->config().onShowDay();
    frames(2);
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::day);
    EXPECT_EQ(controller().origin(), CalendarWorkspaceMode::month);
}

// A workspace first shown inside a window already on screen composes as it
// shows, so that its parts show with it: they stand when the show returns, and
// the part under a resting pointer takes the pointer's enter as a part shown
// on its own does.
TEST_F(WorkspaceTest, AWorkspaceShownInAWindowOnScreenComposesAsItShows)
{
    open();
    const QString name = QStringLiteral("macos-toolbar-memo");
    QWidget *memo = workspace->findChild<QWidget *>(name);
    ASSERT_TRUE(memo);
    QCursor::setPos(memo->mapToGlobal(memo->rect().center()));
    settle();
    auto *holder = new QWidget(appView);
    holder->setGeometry(workspace->geometry());
    auto *second = new app::DesktopCalendarWorkspace(TargetPlatform::windows, panes, holder);
    second->setGeometry(holder->rect());
    holder->show();
    QWidget *secondMemo = second->findChild<QWidget *>(name);
    ASSERT_TRUE(secondMemo) << "composed as it showed";
    EXPECT_TRUE(secondMemo->isVisible());
    EXPECT_TRUE(secondMemo->underMouse());
    delete holder;
    settle();
}

TEST_F(WorkspaceTest, TheYearViewLiesOverTheSurfaceKeptAliveAndReturnsToADate)
{
    open();
    QPointer<QWidget> screen = month();
    ASSERT_TRUE(screen);
    ws()->openYear(5);
    frames(2);
    EXPECT_TRUE(ws()->yearOpen());
    EXPECT_EQ(ws()->yearSegment(), 0);
    ASSERT_TRUE(ws()->yearOverview());
    EXPECT_TRUE(ws()->yearOverview()->isVisible());
    EXPECT_EQ(ws()->yearOverview()->segment(), 0);
    EXPECT_EQ(rectOf(ws()->yearOverview()), QRect(52, 84, 940, 636));
    // The surface stays built under it: not drawn, hit or focused, its tickers off.
    EXPECT_TRUE(screen);
    EXPECT_FALSE(ws()->surface()->isVisible());
    EXPECT_FALSE(ui::tickersEnabled(screen));
    EXPECT_EQ(ws()->toolbar()->currentSegment(), app::ViewSwitcherSegment::year);

    // The weeks from the month screen's own entry.
    ws()->openYear(1);
    frames(2);
    EXPECT_EQ(ws()->yearOverview()->segment(), 1);
    // Picking March returns to the month, on its first day.
    ws()->openYear(0);
    frames(2);
    QAbstractButton *march = button(QStringLiteral("year-month-3"));
    ASSERT_TRUE(march);
    march->click();
    frames(2);
    EXPECT_FALSE(ws()->yearOpen());
    EXPECT_FALSE(ws()->yearOverview()->isVisible());
    EXPECT_TRUE(ws()->surface()->isVisible());
    EXPECT_TRUE(ui::tickersEnabled(screen));
    EXPECT_EQ(month(), screen.data());
    EXPECT_EQ(selected(), (CivilDate{2026, 3, 1}));
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::month);

    // Leaving the year by the switcher centres the chosen view on the selected date.
    ws()->openYear(0);
    frames();
    ws()->selectMode(CalendarWorkspaceMode::week);
    frames(2);
    EXPECT_FALSE(ws()->yearOpen());
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::week);
    EXPECT_EQ(selected(), (CivilDate{2026, 3, 1}));
    EXPECT_TRUE(controller().calendar().recenter());
}

namespace {

// The month's visible week rows and how often each had built its model.
using RowsDrawn = std::vector<std::pair<QPointer<MonthWeekRowView>, int>>;

RowsDrawn rowsOf(QWidget *grid)
{
    RowsDrawn rows;
    for (MonthWeekRowView *row : grid->findChildren<MonthWeekRowView *>())
        if (row->isVisible() && ui::isMounted(row))
            rows.emplace_back(row, row->needsRebuild() ? -1 : row->modelBuilds());
    return rows;
}

// What `take` finds in a widget when it, or a part of it, first paints.
template <typename Snapshot> class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *widget, std::function<Snapshot(QWidget *)> take) : widget_(widget), take_(std::move(take))
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    std::optional<Snapshot> taken;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && !taken && widget && widget_
            && (widget == widget_ || widget_->isAncestorOf(widget)))
            taken = take_(widget_);
        return false;
    }

private:
    QPointer<QWidget> widget_;
    std::function<Snapshot(QWidget *)> take_;
};

} // namespace

TEST_F(WorkspaceTest, TheFirstFrameBackFromTheYearDrawsTheFinishedMonth)
{
    const std::vector<std::pair<const char *, std::function<void(DesktopCalendarWorkspace &)>>> ways{
        {"switcher", [](DesktopCalendarWorkspace &w) { w.selectMode(CalendarWorkspaceMode::month); }},
        {"a month picked",
         [](DesktopCalendarWorkspace &w) {
             w.showMonth(CivilDate{2026, 3, 1});
         }},
    };
    open();
    for (const auto &[name, leave] : ways) {
        SCOPED_TRACE(name);
        // Out of another view first, as a switch around the views goes.
        for (CalendarWorkspaceMode mode : {CalendarWorkspaceMode::week, CalendarWorkspaceMode::month}) {
            ws()->selectMode(mode);
            frames(2);
        }
        ws()->openYear(0);
        frames(2);
        ASSERT_TRUE(month() && month()->view());
        QWidget *grid = month()->view()->calendarArea();
        FirstPaint<RowsDrawn> paint(grid, rowsOf);
        leave(*ws());
        drawTurnsUntil([&] { return paint.taken.has_value(); });
        ASSERT_TRUE(paint.taken.has_value());
        frames(3);
        // What the first frame drew is what the month settles on: the same rows, built no more after it.
        const RowsDrawn settled = rowsOf(grid);
        EXPECT_FALSE(settled.empty());
        EXPECT_EQ(*paint.taken, settled);
        EXPECT_TRUE(ws()->surface()->isVisible());
    }
}

namespace {

// What the month's visible rows show: each row's first day, and the bars with
// the day each starts on.
QStringList daysDrawn(QWidget *grid)
{
    QStringList out;
    for (MonthWeekRowView *row : grid->findChildren<MonthWeekRowView *>()) {
        if (!row->isVisible() || !ui::isMounted(row))
            continue;
        const MonthWeekLayout &layout = row->input().layout;
        if (!layout.dates.isEmpty())
            out << QStringLiteral("row ") + layout.dates.first().toString();
        for (const MonthEventSegment &s : layout.visibleSegments())
            out << s.event.title() + QLatin1Char('@') + layout.dates.value(s.startColumn).toString();
    }
    return out;
}

} // namespace

// Leaving the year jumps with a refresh, and the month keeps the projections
// of unchanged inputs over it: whatever changed under the year still shows in
// the first frame back.
TEST_F(WorkspaceTest, LeavingTheYearShowsWhatChangedUnderItInTheFirstFrame)
{
    struct Case {
        const char *name;
        std::function<void(WorkspaceTest &)> change;
        // A line the first frame must show; none: nothing changed.
        QString expected;
    };
    const Case cases[] = {
        {"nothing changed", [](WorkspaceTest &) {}, QString()},
        {"an event edited",
         [](WorkspaceTest &t) {
             const MirvoEventService events(*t.repository, t.guest);
             CalendarEvent::Fields f = events.getById(QStringLiteral("late"))->fields();
             f.title = QStringLiteral("Edited under the year");
             testing_support::await(t.repository->commit([edited = CalendarEvent(f)](const Workspace &w) {
                 std::vector<CalendarEvent> all;
                 for (const CalendarEvent &e : w.events())
                     all.push_back(e.id() == edited.id() ? edited : e);
                 return w.copyWith({.events = all});
             }));
         },
         QStringLiteral("Edited under the year@2026-01-15")},
        // The weeks start on Wednesday.
        {"a setting changed",
         [](WorkspaceTest &t) {
             t.settings(Json{{"firstWeekday", 3}});
         },
         QStringLiteral("row 2025-12-31")},
        // 23:30 in London is the next morning in Tokyo.
        {"the zone changed",
         [](WorkspaceTest &t) {
             t.settings(Json{{"timezone", "Europe/London"}});
         },
         QStringLiteral("Edited under the year@2026-01-14")},
    };
    open();
    save("late", "2026-01-14T23:30:00.000Z", "2026-01-15T00:00:00.000Z");
    frames(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(month() && month()->view());
        QWidget *grid = month()->view()->calendarArea();
        const QStringList before = daysDrawn(grid);
        ws()->openYear(0);
        frames(2);
        c.change(*this);
        frames(2);
        MonthBlockBuilder &blocks = month()->view()->blockBuilder();
        int projected = 0;
        blocks.setProjectionBuilder([&](const MonthBlockInputs &, const CivilDate &m) {
            ++projected;
            return blocks.project(m);
        });
        FirstPaint<QStringList> paint(grid, daysDrawn);
        ws()->selectMode(CalendarWorkspaceMode::month);
        drawTurnsUntil([&] { return paint.taken.has_value(); });
        ASSERT_TRUE(paint.taken.has_value());
        frames(3);
        blocks.setProjectionBuilder({});
        const QString first = paint.taken->join(QLatin1Char(' '));
        if (c.expected.isEmpty()) {
            EXPECT_EQ(first, before.join(QLatin1Char(' ')));
            EXPECT_EQ(projected, 0) << "the unchanged months are projected again";
        } else {
            EXPECT_TRUE(paint.taken->contains(c.expected)) << first.toStdString();
        }
        EXPECT_EQ(first, daysDrawn(grid).join(QLatin1Char(' ')));
    }
}

namespace {

// What a screen shows: its named parts on screen.
QStringList partsShown(QWidget *screen)
{
    QStringList names;
    for (QWidget *w : screen->findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && w->isVisible() && ui::isMounted(w))
            names.append(w->objectName());
    names.sort();
    return names;
}

} // namespace

TEST_F(WorkspaceTest, AWeekChangedWhileAnotherViewIsShownDrawsItsNewStateInItsFirstFrameBack)
{
    constexpr CivilDate kElsewhere{2026, 2, 11};
    struct Case {
        const char *name;
        // The year over the views in place of the month.
        bool underTheYear;
        std::function<void(WorkspaceTest &)> change;
        // A part the week shows only once it follows the change.
        QString expected;
    };
    const Case cases[] = {
        {"another week, with an event added in it", false,
         [&](WorkspaceTest &t) {
             t.controller().navigateToDate(kElsewhere);
             CalendarEvent::Fields f;
             f.id = QStringLiteral("while-hidden");
             f.calendarId = QStringLiteral("mirvo:LOCAL");
             f.title = QStringLiteral("Added while hidden");
             f.start = QStringLiteral("2026-02-11T01:00:00.000Z");
             f.end = QStringLiteral("2026-02-11T02:00:00.000Z");
             f.timeZone = QStringLiteral("Asia/Tokyo");
             const CalendarEvent added(f);
             testing_support::await(t.repository->commit([added](const Workspace &w) {
                 std::vector<CalendarEvent> all(w.events().begin(), w.events().end());
                 all.push_back(added);
                 return w.copyWith({.events = all});
             }));
         },
         QStringLiteral("week-event-2026-02-11-")},
        {"a setting changed", false,
         [](WorkspaceTest &t) {
             t.settings(Json{{"firstWeekday", 3}});
         },
         QStringLiteral("week-event-2026-02-11-")},
        {"a setting changed under the year", true,
         [](WorkspaceTest &t) {
             t.settings(Json{{"firstWeekday", 1}});
         },
         QStringLiteral("week-event-2026-02-11-")},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ws()->selectMode(CalendarWorkspaceMode::week);
        frames(2);
        QPointer<QWidget> week = ws()->surface()->screen(CalendarWorkspaceMode::week);
        ASSERT_TRUE(week);
        if (c.underTheYear)
            ws()->openYear(0);
        else
            ws()->selectMode(CalendarWorkspaceMode::month);
        frames(2);
        ASSERT_FALSE(week->isVisible());
        c.change(*this);
        frames(2);
        FirstPaint<QStringList> paint(week, partsShown);
        ws()->selectMode(CalendarWorkspaceMode::week);
        drawTurnsUntil([&] { return paint.taken.has_value(); });
        ASSERT_TRUE(paint.taken.has_value());
        frames(3);
        ASSERT_EQ(week.data(), ws()->surface()->screen(CalendarWorkspaceMode::week));
        const QStringList settled = partsShown(week);
        EXPECT_TRUE(std::any_of(settled.begin(), settled.end(), [&](const QString &name) {
            return name.startsWith(c.expected);
        })) << settled.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(paint.taken->join(QLatin1Char(' ')).toStdString(), settled.join(QLatin1Char(' ')).toStdString());
    }
}

TEST_F(WorkspaceTest, EscapeUndoesTheFirstThingThatApplies)
{
    open();
    struct Case {
        const char *name;
        std::function<void(WorkspaceTest &)> set;
        std::function<bool(WorkspaceTest &)> undone;
    };
    const Case cases[] = {
        {"export", [](WorkspaceTest &t) { t.ws()->select(CalendarToolbarItem::eventExport); },
         [](WorkspaceTest &t) { return !t.ws()->exporting(); }},
        {"year", [](WorkspaceTest &t) { t.ws()->openYear(0); }, [](WorkspaceTest &t) { return !t.ws()->yearOpen(); }},
        {"day from week",
         [](WorkspaceTest &t) {
             t.ws()->selectMode(CalendarWorkspaceMode::week);
             t.ws()->showDay(t.selected(), CalendarWorkspaceMode::week);
         },
         [](WorkspaceTest &t) { return t.controller().selectedMode() == CalendarWorkspaceMode::week; }},
        {"search", [](WorkspaceTest &t) { t.search(CivilDate{2026, 1, 20}); },
         [](WorkspaceTest &t) { return !t.ws()->searchFilters(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set(*this);
        frames(2);
        ASSERT_FALSE(c.undone(*this));
        key(Qt::Key_Escape);
        EXPECT_TRUE(c.undone(*this));
        // Nothing else is left to undo: the next Escape changes nothing.
        const CalendarWorkspaceMode mode = controller().selectedMode();
        const CivilDate date = selected();
        EXPECT_FALSE(ws()->escape());
        EXPECT_EQ(controller().selectedMode(), mode);
        EXPECT_EQ(selected(), date);
        ws()->selectMode(CalendarWorkspaceMode::month);
        frames(2);
    }
    // With two things to undo, one Escape undoes the first only.
    search(CivilDate{2026, 1, 20});
    ws()->openYear(0);
    frames();
    key(Qt::Key_Escape);
    EXPECT_FALSE(ws()->yearOpen());
    EXPECT_TRUE(ws()->searchFilters());
}

TEST_F(WorkspaceTest, SelectCarriesOutEachItem)
{
    open();
    // Export twice enters once: the month without remembering it, an empty selection, no search.
    search(CivilDate{2026, 1, 20});
    ws()->selectMode(CalendarWorkspaceMode::week);
    frames(2);
    ws()->exportSelection().toggle(CivilDate{2026, 1, 5});
    ws()->select(CalendarToolbarItem::eventExport);
    frames(2);
    EXPECT_TRUE(ws()->exporting());
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::month);
    EXPECT_FALSE(ws()->searchFilters());
    EXPECT_TRUE(ws()->exportSelection().selectedDays().isEmpty());
    ASSERT_TRUE(ws()->exportPanel());
    EXPECT_TRUE(ws()->exportPanel()->isVisible());
    EXPECT_FALSE(ws()->exportPanel()->previewButton()->isEnabled());
    EXPECT_EQ(ws()->exportPanel()->countText(), "No days picked");
    ws()->exportSelection().toggle(CivilDate{2026, 1, 6});
    ws()->exportSelection().toggle(CivilDate{2026, 1, 7});
    frames();
    EXPECT_EQ(ws()->exportPanel()->countText(), "2 days picked");
    ws()->select(CalendarToolbarItem::eventExport);
    frames(2);
    EXPECT_TRUE(ws()->exporting());
    EXPECT_EQ(ws()->exportSelection().selectedDays().size(), 2);
    EXPECT_EQ(repository->workspace().settings().defaultView(), CalendarViewType::week);
    // The panel sits at the bottom centre, at most 600 wide, 20 above the bottom.
    EXPECT_EQ(rectOf(ws()->exportPanel()).width(), 600);
    EXPECT_EQ(rectOf(ws()->exportPanel()).left(), 340);
    EXPECT_EQ(rectOf(ws()->exportPanel()).bottom() + 1, 720 - 20);

    // Another item while exporting leaves export mode first.
    ws()->select(CalendarToolbarItem::dayView);
    frames(2);
    EXPECT_FALSE(ws()->exporting());
    EXPECT_TRUE(ws()->exportSelection().selectedDays().isEmpty());
    EXPECT_EQ(ws()->exportPanel(), nullptr);
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::day);

    // The date background from the week view: the month, with its painting started.
    ws()->select(CalendarToolbarItem::weekView);
    frames(2);
    ws()->select(CalendarToolbarItem::dateBackground);
    frames(3);
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::month);
    ASSERT_TRUE(month());
    EXPECT_TRUE(month()->painting());

    // Lunar birthdays do nothing here; the year item opens the months.
    const CivilDate before = selected();
    ws()->select(CalendarToolbarItem::lunarBirthday);
    frames();
    EXPECT_EQ(selected(), before);
    EXPECT_FALSE(ws()->yearOpen());
    ws()->select(CalendarToolbarItem::yearView);
    frames();
    EXPECT_TRUE(ws()->yearOpen());
    EXPECT_EQ(ws()->yearSegment(), 0);
    // Today from the year keeps the year open and selects today.
    ws()->select(CalendarToolbarItem::today);
    frames();
    EXPECT_EQ(selected(), kNewYear);
}

TEST_F(WorkspaceTest, ControlNOpensTheEditorForTheSelectedDateAndADateOffScreenIsRevealedFirst)
{
    open();
    controller().navigateToDate(CivilDate{2026, 1, 21});
    ws()->openYear(0);
    frames(2);
    // Over the year the inspector's agenda still shows the selected date: the editor opens beside it.
    key(Qt::Key_N, Qt::ControlModifier);
    run(400);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->config().date, (CivilDate{2026, 1, 21}));
    EXPECT_FALSE(editors().first()->config().event.has_value());
    runDetached(editors().first()->controller().leave());
    run(400);
    ASSERT_TRUE(editors().isEmpty());

    // A date shown nowhere is revealed: the year view gives way and the calendar goes there.
    runDetached(ws()->openCalendarEditor(CivilDate{2026, 6, 10}));
    run(400);
    EXPECT_FALSE(ws()->yearOpen());
    EXPECT_EQ(selected(), (CivilDate{2026, 6, 10}));
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->config().date, (CivilDate{2026, 6, 10}));
    // A still-current test that answers false opens nothing.
    runDetached(editors().first()->controller().leave());
    run(400);
    runDetached(ws()->openCalendarEditor(CivilDate{2026, 6, 11}, {}, [] { return false; }));
    run(400);
    EXPECT_TRUE(editors().isEmpty());
}

TEST_F(WorkspaceTest, AReminderOpensItsEventOnItsDayInTheSettingsZone)
{
    // 23:30 in New York is 13:30 the next day in Tokyo; an all-day event opens on its own date.
    const CalendarEvent late = save("LATE", "2026-01-14T23:30:00-05:00", "2026-01-15T00:30:00-05:00");
    const CalendarEvent allDay = save("ALLDAY", "2026-01-20", "2026-01-21", true);
    const CalendarEvent other = save("OTHER", "2026-02-03T01:00:00.000Z", "2026-02-03T02:00:00.000Z");
    open();
    struct Case {
        const CalendarEvent *event;
        CivilDate day;
    };
    for (const Case &c : {Case{&late, {2026, 1, 15}}, Case{&allDay, {2026, 1, 20}}}) {
        SCOPED_TRACE(c.event->id().toStdString());
        ws()->openYear(0);
        frames();
        activate(*c.event);
        run(400);
        EXPECT_FALSE(ws()->yearOpen());
        EXPECT_EQ(selected(), c.day);
        ASSERT_EQ(editors().size(), 1);
        EXPECT_EQ(editors().first()->config().event->id(), c.event->id());
        EXPECT_EQ(editors().first()->config().date, c.day);
        runDetached(editors().first()->controller().leave());
        run(400);
        ASSERT_TRUE(editors().isEmpty());
    }

    // Two in a row open the editor once, for the second: the first stops at its next check.
    activate(late);
    settle();
    activate(other);
    run(400);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->config().event->id(), "OTHER");
    EXPECT_EQ(selected(), (CivilDate{2026, 2, 3}));
    EXPECT_EQ(ws()->notificationActionSerial(), 4);
}

TEST_F(WorkspaceTest, AReminderPressedWhileTheWindowIsInTheBackgroundOpensOnItsReturn)
{
    const CalendarEvent event = save("BACK", "2026-01-12T01:00:00.000Z", "2026-01-12T02:00:00.000Z");
    open();
    // What the root view and the app-lock gate tell the service while the window is inactive.
    reminders->setLifecycleResumed(false);
    reminders->setPresentationAllowed(false);
    activate(event);
    run(400);
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_EQ(ws()->notificationActionSerial(), 0);
    // Back in front: the root view first, then the gate.
    reminders->setLifecycleResumed(true);
    reminders->setPresentationAllowed(true);
    run(400);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->config().event->id(), "BACK");
}

TEST_F(WorkspaceTest, AFailedOrSnoozedReminderOnlySaysSo)
{
    const CalendarEvent gone = save("GONE", "2026-01-10T01:00:00.000Z", "2026-01-10T02:00:00.000Z");
    const CalendarEvent later = save("LATER", "2026-01-12T01:00:00.000Z", "2026-01-12T02:00:00.000Z");
    open();
    controller().navigateToDate(CivilDate{2026, 1, 5});
    frames();
    MirvoEventService events(*repository, guest);
    testing_support::await(events.deleteEvent(gone, MirvoEventService::guestIdentity));
    settle();

    // Deleted since: the one failure message, and no view changes.
    activate(gone);
    run(400);
    EXPECT_EQ(shownMessage(), english(QStringLiteral("ai.event.card.error.not.found")));
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 5}));

    // Snoozed: the snooze message, neither a move nor an editor.
    activate(later, /*snooze=*/true);
    run(400);
    EXPECT_EQ(shownMessage(), english(QStringLiteral("ui.macos.calendar.workspace.reminder_set_for_5_minutes_from_now")));
    EXPECT_TRUE(editors().isEmpty());
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 5}));
}

TEST_F(WorkspaceTest, AReminderClosesWhatLiesAboveButAChangedEditorAsksAndMayStay)
{
    const CalendarEvent first = save("FIRST", "2026-01-08T01:00:00.000Z", "2026-01-08T02:00:00.000Z");
    const CalendarEvent second = save("SECOND", "2026-01-09T01:00:00.000Z", "2026-01-09T02:00:00.000Z");
    open();
    // A page and a dialog over the workspace, and the year view: all leave.
    nav->pushRoute(ui::pageRoute(QStringLiteral("/settings-like"), [](QWidget *parent) { return new QWidget(parent); }));
    nav->pushRoute(ui::dialogRoute(QStringLiteral("/dialog"), [](QWidget *parent) { return new QLabel(QStringLiteral("?"), parent); }));
    ws()->openYear(0);
    frames(2);
    activate(first);
    run(600);
    EXPECT_FALSE(ws()->yearOpen());
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->config().event->id(), "FIRST");
    EXPECT_EQ(nav->routes().size(), 2); // the workspace and the editor's panel

    // A changed editor asks first; kept, it stays and the action ends.
    QPointer<EventEditor> kept = editors().first();
    kept->titleField()->setText(QStringLiteral("changed"));
    frames();
    activate(second);
    run(400);
    QAbstractButton *cancel = button(QStringLiteral("confirm-action-cancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    run(400);
    ASSERT_TRUE(kept);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first(), kept.data());
    EXPECT_EQ(kept->titleField()->text(), "changed");
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 8}));

    // Discarded, the reminder's event opens in its place.
    activate(second);
    run(400);
    QAbstractButton *discard = button(QStringLiteral("confirm-action-confirm"));
    ASSERT_TRUE(discard);
    discard->click();
    run(800);
    ASSERT_EQ(editors().size(), 1);
    EXPECT_EQ(editors().first()->config().event->id(), "SECOND");
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 9}));
}

TEST_F(WorkspaceTest, TheUpdateCheckRunsAfterTheFirstFrameAndEveryEightHoursWhileTheWorkspaceLives)
{
    const auto checks = [this] { return host.callsTo(QStringLiteral("windowsInstallInfo")).size(); };
    open();
    EXPECT_EQ(checks(), 1);
    EXPECT_TRUE(ws()->updateCheckTimerRunning());
    clock.advance(DesktopCalendarWorkspace::kUpdateCheckIntervalMs - 1000);
    frames();
    EXPECT_EQ(checks(), 1);
    clock.advance(1000);
    frames();
    EXPECT_EQ(checks(), 2);
    clock.advance(DesktopCalendarWorkspace::kUpdateCheckIntervalMs);
    frames();
    EXPECT_EQ(checks(), 3);
    // Gone: no more checks.
    root.reset();
    frames();
    clock.advance(2 * DesktopCalendarWorkspace::kUpdateCheckIntervalMs);
    frames();
    EXPECT_EQ(checks(), 3);
}

TEST_F(WorkspaceTest, AFailedWriteOfTheViewSaysSoOncePerFailure)
{
    open();
    workspaceStorage->writeFailure = QStringLiteral("disk full");
    ws()->selectMode(CalendarWorkspaceMode::week);
    frames(2);
    const QString failed = english(QStringLiteral("common.save.failed.retained"));
    EXPECT_EQ(shownMessage(), failed);
    EXPECT_EQ(controller().selectedMode(), CalendarWorkspaceMode::week);
    messages->clear();
    ws()->selectMode(CalendarWorkspaceMode::day);
    frames(2);
    EXPECT_EQ(shownMessage(), failed);
    // A write that works says nothing.
    messages->clear();
    workspaceStorage->writeFailure.clear();
    ws()->selectMode(CalendarWorkspaceMode::month);
    frames(2);
    EXPECT_EQ(shownMessage(), QString());
}

TEST_F(WorkspaceTest, ASearchOfAnotherSourceIsClearedAfterTheNextFrame)
{
    testing_support::SignedInAccount account;
    open(QSize(1280, 720), &account);
    const MirvoEventService events(*repository, account);
    ws()->showSearchRequest({searchToken(), CivilDate{2026, 1, 20}, events.identity()});
    frames(2);
    ASSERT_TRUE(ws()->searchFilters());
    EXPECT_EQ(selected(), (CivilDate{2026, 1, 20}));
    // A request of another source is ignored.
    ws()->clearSearch();
    ws()->showSearchRequest({searchToken(), CivilDate{2026, 1, 22}, QStringLiteral("someone else")});
    frames(2);
    EXPECT_FALSE(ws()->searchFilters());
    ws()->showSearchRequest({searchToken(), CivilDate{2026, 1, 20}, events.identity()});
    frames(2);
    ASSERT_TRUE(ws()->searchFilters());

    account.signIn();
    settle();
    EXPECT_TRUE(ws()->searchFilters());
    frames();
    EXPECT_FALSE(ws()->searchFilters());
    EXPECT_FALSE(ws()->searchIdentity());
    root.reset();
}

TEST(WorkspaceCorner, TheFloatingButtonsRiseOverTheWeekAndDayViewsWithoutAnInspector)
{
    using Mode = CalendarWorkspaceMode;
    struct Case {
        bool year;
        Mode mode;
        bool inspector, drawer;
        int inset;
    };
    const Case cases[] = {
        {false, Mode::week, false, false, 76}, {false, Mode::day, false, false, 76},
        {false, Mode::month, false, false, 24}, {true, Mode::week, false, false, 24},
        {false, Mode::week, true, false, 24}, {false, Mode::day, false, true, 24},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopCalendarWorkspace::cornerBottomInset(c.year, c.mode, c.inspector, c.drawer), c.inset)
            << c.year << int(c.mode) << c.inspector << c.drawer;
}
