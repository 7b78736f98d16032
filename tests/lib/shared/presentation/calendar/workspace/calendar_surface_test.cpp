#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/workspace/calendar_surface.h"
#include "shared/services/decorations/month_calendar_decoration_store.h"
#include "support/calendar_shell_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>

namespace {

using Mode = CalendarWorkspaceMode;

// Stand-ins for the three screens: a tall scrolling page with a field, built
// and updated under the test's eyes.
struct SurfaceScreens {
    // Reading a mode with no entry adds one with the value 0, so a screen that was never built or
    // updated counts as 0.
    std::map<Mode, int> built;
    std::map<Mode, int> updates;
    // These stay empty until the first build of their screen, so tests assert them before looking
    // inside.
    std::optional<MonthCalendarScreenInputs> month;
    std::optional<DayCalendarScreenInputs> day;
    std::optional<WeekCalendarScreenInputs> week;

    static QWidget *page(const QString &name, QWidget *parent)
    {
        auto *scroll = new QScrollArea(parent);
        scroll->setObjectName(name);
        auto *content = new QWidget;
        // The height gives the scroll bar a range to move in; Qt would clamp a position such as
        // 1234 if the content were too short.
        content->setMinimumSize(100, 3000);
        auto *field = new QLineEdit(content);
        field->setObjectName(name + QStringLiteral("-field"));
        // The scroll area takes ownership of the content, and the field goes with it.
        scroll->setWidget(content);
        return scroll;
    }

    CalendarScreenBuilders builders()
    {
        CalendarScreenBuilders b;
        b.month.build = [this](const MonthCalendarScreenInputs &in, QWidget *parent) {
            ++built[Mode::month];
            month = in;
            return page(QStringLiteral("month-stand-in"), parent);
        };
        b.month.update = [this](QWidget *, const MonthCalendarScreenInputs &in) {
            ++updates[Mode::month];
            month = in;
        };
        b.day.build = [this](const DayCalendarScreenInputs &in, QWidget *parent) {
            ++built[Mode::day];
            day = in;
            return page(QStringLiteral("day-stand-in"), parent);
        };
        b.week.build = [this](const WeekCalendarScreenInputs &in, QWidget *parent) {
            ++built[Mode::week];
            week = in;
            return page(QStringLiteral("week-stand-in"), parent);
        };
        b.day.update = [this](QWidget *, const DayCalendarScreenInputs &in) {
            ++updates[Mode::day];
            day = in;
        };
        b.week.update = [this](QWidget *, const WeekCalendarScreenInputs &in) {
            ++updates[Mode::week];
            week = in;
        };
        return b;
    }
};

class CalendarSurfaceTest : public testing_support::CalendarShellFixture {
public:
    // Each call makes new callbacks, so two results with the same modes still hold different
    // function objects. Tests rely on this to see that a new callback alone does not count as a
    // change.
    CalendarSurface::Inputs inputs(Mode selected, QSet<Mode> opened)
    {
        CalendarSurface::Inputs in;
        in.selectedMode = selected;
        in.openedModes = std::move(opened);
        in.controller = &controller;
        in.onShowMonth = [this](CivilDate date) { shownMonths.push_back(date); };
        in.onShowDayFromWeek = [this] { ++daysFromWeek; };
        in.agendaBeside = true;
        return in;
    }

    void show(Mode selected, QSet<Mode> opened)
    {
        open([this, selected, opened](QWidget *page) {
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            surface = new CalendarSurface(inputs(selected, opened), page);
            column->addWidget(surface);
        });
    }

    QScrollArea *scrollOf(Mode mode) const { return qobject_cast<QScrollArea *>(surface->screen(mode)); }

    MonthCalendarController controller{CivilDate{2026, 3, 14}};
    SurfaceScreens screens;
    // Declared after screens, so it is destroyed before the object its builders point to.
    CalendarScreenBuilders::Installed installed{screens.builders()};
    QPointer<CalendarSurface> surface;
    std::vector<CivilDate> shownMonths;
    int daysFromWeek = 0;
};

TEST_F(CalendarSurfaceTest, SwitchingAwayAndBackKeepsTheMonthScreenAndItsScrollPosition)
{
    show(Mode::month, {Mode::month});
    EXPECT_EQ(screens.built[Mode::month], 1);
    // Never opened, never built.
    EXPECT_FALSE(surface->surface(Mode::week));
    EXPECT_FALSE(surface->surface(Mode::day));
    EXPECT_EQ(screens.built[Mode::week], 0);
    EXPECT_EQ(surface->surface(Mode::month)->objectName(), QStringLiteral("month-surface"));
    ASSERT_TRUE(screens.month);
    EXPECT_TRUE(screens.month->selected);
    EXPECT_TRUE(screens.month->agendaBeside);

    // Kept to compare identity later: the same widget has to come back, not a new one with the
    // same look.
    QPointer<QScrollArea> month = scrollOf(Mode::month);
    month->verticalScrollBar()->setValue(1234);

    surface->setInputs(inputs(Mode::week, {Mode::month, Mode::week}));
    settle();
    EXPECT_EQ(screens.built[Mode::week], 1);
    // The month is no longer visible but is still told that it lost the selection.
    EXPECT_FALSE(screens.month->selected);
    QWidget *monthSurface = surface->surface(Mode::month);
    QWidget *weekSurface = surface->surface(Mode::week);
    // Kept, but neither drawn nor hit, no focus, tickers off.
    EXPECT_FALSE(monthSurface->isVisible());
    EXPECT_FALSE(ui::tickersEnabled(month));
    // findChild also finds hidden widgets, so this shows that the month's field still exists while
    // its surface is hidden.
    auto *monthField = window->findChild<QLineEdit *>(QStringLiteral("month-stand-in-field"));
    auto *weekField = window->findChild<QLineEdit *>(QStringLiteral("week-stand-in-field"));
    ASSERT_TRUE(monthField && weekField);
    // Focus moves only inside the active window, so it is made active before the field asks for
    // focus.
    QApplication::setActiveWindow(window.get());
    weekField->setFocus();
    // One press would test only the next stop in the focus order; several give the focus a chance
    // to reach the hidden field. The key goes to the current focus widget each time, since that
    // changes.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), monthField);
    }
    EXPECT_TRUE(weekSurface->isVisible());
    EXPECT_TRUE(ui::tickersEnabled(surface->screen(Mode::week)));
    EXPECT_EQ(weekSurface->size(), surface->size());
    // The hidden surface keeps the full size as well. A resize could change the scroll range and
    // with it the month's position.
    EXPECT_EQ(monthSurface->size(), surface->size());

    surface->setInputs(inputs(Mode::month, {Mode::month, Mode::week}));
    settle();
    EXPECT_EQ(scrollOf(Mode::month), month.data());
    EXPECT_EQ(month->verticalScrollBar()->value(), 1234);
    EXPECT_EQ(screens.built[Mode::month], 1);
    EXPECT_TRUE(screens.month->selected);
    EXPECT_TRUE(ui::tickersEnabled(month));
    EXPECT_FALSE(surface->surface(Mode::week)->isVisible());
    EXPECT_FALSE(surface->surface(Mode::day));

    // A mode no longer opened goes with its state.
    surface->setInputs(inputs(Mode::month, {Mode::month}));
    settle();
    EXPECT_FALSE(surface->surface(Mode::week));
}

TEST_F(CalendarSurfaceTest, TheScreensCallBackThroughTheLatestInputs)
{
    show(Mode::day, {Mode::day, Mode::week});
    // Both screens are there although only the day is selected: an opened mode is built without
    // waiting to be selected.
    ASSERT_TRUE(screens.day && screens.week);
    // Selected after the screens got their inputs, so the callback below has to ask the controller
    // when it is called.
    controller.selectDate(CivilDate{2026, 5, 2});
    // The day screen shows the month of the controller's selection.
    screens.day->onShowMonth();
    EXPECT_EQ(shownMonths, (std::vector<CivilDate>{CivilDate{2026, 5, 2}}));
    // The week names its own date, so this one wins over the controller's selection of 2 May.
    screens.week->onShowMonth(CivilDate{2026, 1, 9});
    EXPECT_EQ(shownMonths.back(), (CivilDate{2026, 1, 9}));

    // New inputs: the callbacks the screens hold reach the new owner's.
    int latest = 0;
    CalendarSurface::Inputs next = inputs(Mode::week, {Mode::day, Mode::week});
    next.onShowDayFromWeek = [&latest] { ++latest; };
    surface->setInputs(next);
    // Called through the inputs the week screen holds, yet it reaches the new counter and not the
    // fixture's. A callback therefore has to look up the surface's current inputs when it runs.
    screens.week->onShowDay(CivilDate{2026, 5, 2});
    EXPECT_EQ(latest, 1);
    EXPECT_EQ(daysFromWeek, 0);
    EXPECT_EQ(screens.built[Mode::week], 1);

    // The week opens the year itself unless the owner has a way of its own.
    EXPECT_FALSE(screens.week->onOpenYearWeeks);
    int years = 0;
    next.onOpenYear = [&years] { ++years; };
    surface->setInputs(next);
    ASSERT_TRUE(screens.week->onOpenYearWeeks);
    screens.week->onOpenYearWeeks();
    EXPECT_EQ(years, 1);
    window.reset();
    settle();
}

TEST_F(CalendarSurfaceTest, OnlyTheScreensWhoseInputsChangedAreHandedThemAgain)
{
    const QSet<Mode> all{Mode::month, Mode::day, Mode::week};
    show(Mode::week, all);
    // The counts come in the order month, day, week. They are read right after setInputs(), with
    // no settle() between, so the updates have to happen within that call.
    const auto updates = [this] {
        return std::vector<int>{screens.updates[Mode::month], screens.updates[Mode::day], screens.updates[Mode::week]};
    };
    // Between the day and the week the month stays unselected: nobody is handed anything.
    surface->setInputs(inputs(Mode::day, all));
    EXPECT_EQ(updates(), (std::vector<int>{0, 0, 0}));
    // Into the month and out again: the month each time.
    surface->setInputs(inputs(Mode::month, all));
    EXPECT_EQ(updates(), (std::vector<int>{1, 0, 0}));
    EXPECT_TRUE(screens.month->selected);
    surface->setInputs(inputs(Mode::week, all));
    EXPECT_EQ(updates(), (std::vector<int>{2, 0, 0}));
    EXPECT_FALSE(screens.month->selected);

    // What each takes, changed: the export items (month), the year action (week), the decorations (all).
    CalendarSurface::Inputs next = inputs(Mode::week, all);
    next.exportItems = {QStringLiteral("E1")};
    surface->setInputs(next);
    EXPECT_EQ(updates(), (std::vector<int>{3, 0, 0}));
    // next still carries the export items, so the only difference is that a year action now
    // exists, and only the week takes that.
    next.onOpenYear = [] {};
    surface->setInputs(next);
    EXPECT_EQ(updates(), (std::vector<int>{3, 0, 1}));
    MonthCalendarDecorationStore decorations;
    next.decorations = &decorations;
    surface->setInputs(next);
    // The decorations go to all three screens, so each count rises by one: 3, 0, 1 becomes 4, 1,
    // 2.
    EXPECT_EQ(updates(), (std::vector<int>{4, 1, 2}));
    EXPECT_EQ(screens.day->decorations, &decorations);
    // The surface still holds a pointer to the local store, so the window has to go before the
    // test returns.
    window.reset();
    settle();
}

} // namespace
