// The workspace toolbar over the real workspace controller: its widths and
// rows, the view switcher's taps, the date navigation's steps, the wheel and
// the date picker.
#include "platforms/desktop/workspace_toolbar.h"

#include "shared/app/navigator.h"
#include "shared/presentation/calendar/actions/desktop_date_wheel_region.h"
#include "shared/presentation/calendar/year/macos_date_navigation.h"
#include "shared/presentation/common/dialogs/app_date_picker.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "support/calendar_window.h"

#include <QAccessible>
#include <QPointingDevice>
#include <QVBoxLayout>
#include <QWheelEvent>

using app::ViewSwitcherSegment;
using app::WorkspaceToolbar;
using app::WorkspaceToolbarInput;
using app::WorkspaceWindowSizing;
namespace bar = app::workspace_toolbar;

TEST(WorkspaceToolbarWidths, SizesFollowTheToolbarWindowWidth)
{
    // The rows sit on both sides of each limit: 500 and 1300 part narrow, medium and wide, while
    // the title grows from 24 to 28 at 1000, inside the medium range. The minimum adds the leading
    // group, 24 of padding, the switcher, a gap of 12, the arrows and 72 for the title. The arrows
    // are four buttons and two spacings: 4 × 32 + 2 × 2 = 132 when narrow, and 4 × 36 + 2 × 4 =
    // 152 otherwise.
    const struct {
        double t;
        bool narrow, medium, wide;
        double switcher, button, spacing, titleSize, minimum;
    } cases[] = {
        {499, true, false, false, 134, 32, 2, 24, 44 + 24 + 134 + 12 + 132 + 72},
        {500, false, true, false, 174, 36, 4, 24, 44 + 24 + 174 + 12 + 152 + 72},
        {999, false, true, false, 174, 36, 4, 24, 478},
        {1000, false, true, false, 174, 36, 4, 28, 478},
        {1299, false, true, false, 174, 36, 4, 28, 478},
        {1300, false, false, true, 238, 36, 4, 28, 44 + 24 + 238 + 12 + 152 + 72},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.t);
        const bar::Metrics m = bar::metricsAt(c.t, false);
        EXPECT_EQ(m.narrow, c.narrow);
        EXPECT_EQ(m.medium, c.medium);
        EXPECT_EQ(m.wide, c.wide);
        EXPECT_EQ(m.switcherWidth, c.switcher);
        EXPECT_EQ(m.buttonSize, c.button);
        EXPECT_EQ(m.spacing, c.spacing);
        EXPECT_EQ(m.titleFontSize, c.titleSize);
        EXPECT_EQ(m.leadingWidth, 44);
        EXPECT_EQ(bar::minimumWidth(m), c.minimum);
    }
    // The second argument adds room for the back button, 44 more, which raises the minimum by the
    // same amount to 522.
    EXPECT_EQ(bar::metricsAt(800, true).leadingWidth, 88);
    EXPECT_EQ(bar::minimumWidth(bar::metricsAt(800, true)), 478 + 44);
}

TEST(WorkspaceToolbarWidths, TheWindowWidthLeavesTheToolShareAndFollowsAFrozenInspectorResize)
{
    // Changes a sizing that has its defaults, in which the inspector is open; so a case names only
    // the fields that matter to it.
    const auto sized = [](auto change) {
        WorkspaceWindowSizing s;
        change(s);
        return s;
    };
    // The width that picks the size class should not jump while panes come and go. A tool's share
    // is taken off: 1600 - 320 = 1280. While a tool resize is in flight its base width counts, and
    // the moving 1450 is ignored. While an inspector resize is in flight, the frozen calendar, 52
    // and the inspector are added up: 940 + 52 + 288 = 1280.
    const struct {
        const char *what;
        double w;
        WorkspaceWindowSizing sizing;
        TargetPlatform platform;
        // A closed inspector is still counted once it has been toggled: a window narrowed to 992
        // gives 992 + 288 = 1280, as before closing. What stayed reserved inside the window is
        // taken off again, at most the inspector's width, so a reserve of 400 counts as 288. It is
        // also held to what the window leaves beside 52 and 260: at 500 that is 188, hence 500 +
        // 288 - 188 = 600.
        double t;
    } cases[] = {
        {"nothing open", 1280, {}, TargetPlatform::windows, 1280},
        {"a tool widened the window", 1600, sized([](auto &s) { s.toolExpansion = 320; }), TargetPlatform::windows, 1280},
        {"a tool resize in flight", 1450, sized([](auto &s) { s.toolResizeBaseWidth = 1280; s.toolExpansion = 320; }),
         TargetPlatform::windows, 1280},
        {"an inspector resize in flight, opening", 1100,
         sized([](auto &s) { s.inspectorContentWidth = 940; }), TargetPlatform::windows, 940 + 52 + 288},
        {"an inspector resize in flight, closing", 1400,
         sized([](auto &s) { s.inspectorContentWidth = 940; s.inspectorOpen = false; s.lastInspectorWidth = 250; }),
         TargetPlatform::windows, 940 + 52 + 250},
        {"the same on macOS", 1400, sized([](auto &s) { s.inspectorContentWidth = 940; s.inspectorOpen = false; }),
         TargetPlatform::macOS, 940 + 52 + 320},
        {"closed by a window resize", 992,
         sized([](auto &s) { s.inspectorToggled = true; s.inspectorOpen = false; s.lastInspectorWidth = 288; }),
         TargetPlatform::windows, 992 + 288},
        {"closed, the window did not narrow", 1280,
         sized([](auto &s) { s.inspectorToggled = true; s.inspectorOpen = false; s.inspectorReservedWidth = 400; }),
         TargetPlatform::windows, 1280 + 288 - 288},
        {"the reserve held to what the window leaves", 500,
         sized([](auto &s) { s.inspectorToggled = true; s.inspectorOpen = false; s.inspectorReservedWidth = 300; }),
         TargetPlatform::windows, 500 + 288 - (500 - 52 - 260)},
        {"toggled but open again", 1280, sized([](auto &s) { s.inspectorToggled = true; }), TargetPlatform::windows, 1280},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(bar::windowWidth(c.w, c.sizing, c.platform), c.t);
    }
}

TEST(WorkspaceToolbarWidths, OneRowWhenTheMiddleFitsElseTwo)
{
    // At 940 the medium sizes hold: a switcher of 174, arrows of 152 and a leading group of 44.
    const bar::Metrics medium = bar::metricsAt(940, false);
    // Wide enough: the navigation takes the arrows and the title, centred
    // between the leading group and the switcher.
    const bar::RowLayout one = bar::layoutRow(700, medium, 216);
    // Between the leading group and the switcher's gap there are 700 - 44 - 174 - 12 = 470, more
    // than the 368 that the arrows and the title take.
    EXPECT_TRUE(one.oneRow);
    EXPECT_EQ(one.height, 44);
    EXPECT_EQ(one.navigationWidth, 152 + 216);
    // The free stretch runs from 44 to 514, so its middle is 279, left of the row's own middle at
    // 350.
    EXPECT_DOUBLE_EQ(one.navigation.center().x(), (44 + 700 - 174 - 12) / 2.0);
    // The switcher is 38 high and centred in the row of 44, which leaves 3 above it.
    EXPECT_EQ(one.switcher, QRectF(700 - 174, 3, 174, 38));
    EXPECT_EQ(one.leading, QRectF(0, 0, 44, 44));
    // The Japanese era beside the Gregorian year takes 280.
    EXPECT_EQ(bar::layoutRow(900, medium, bar::titleWidth(QStringLiteral("ja"), QStringLiteral("japaneseEraAndGregorian")))
                  .navigationWidth,
              152 + 280);
    EXPECT_EQ(bar::titleWidth(QStringLiteral("ja"), QStringLiteral("japaneseEra")), 216);
    // The wider title belongs to Japanese only; in another language the same era setting keeps
    // 216.
    EXPECT_EQ(bar::titleWidth(QStringLiteral("en"), QStringLiteral("japaneseEraAndGregorian")), 216);
    // Just room for the middle: the gap is exactly the arrows and 72.
    const double least = 174 + 12 + 44 + 72 + 152;
    // 454 in all. The title shrinks from its 216 to 72 before the row breaks in two.
    EXPECT_TRUE(bar::layoutRow(least, medium, 216).oneRow);
    EXPECT_EQ(bar::layoutRow(least, medium, 216).navigationWidth, 72 + 152);

    // One short: two rows, the navigation centred below at no more than the arrows and 180.
    for (double m : {least - 1, 300.0, 200.0}) {
        // The three widths are 453, 300 and 200. The title asks for 280 here, so the limit of 180
        // in two rows really applies.
        SCOPED_TRACE(m);
        const bar::RowLayout two = bar::layoutRow(m, medium, 280);
        EXPECT_FALSE(two.oneRow);
        EXPECT_LE(two.navigationWidth, 152 + 180);
        EXPECT_DOUBLE_EQ(two.navigation.center().x(), m / 2);
        // The navigation is the last run, 44 high, whatever number of runs stands above it.
        EXPECT_EQ(two.navigation.top(), two.height - 44);
    }
    // The leading group and the switcher share a run while they fit side by side, else wrap.
    EXPECT_EQ(bar::layoutRow(300, medium, 216).height, 44 + 4 + 44);
    // 44 + 174 = 218 fits in 300, so both share the first run and the switcher keeps to the right
    // edge.
    EXPECT_EQ(bar::layoutRow(300, medium, 216).switcher.right(), 300);
    // At 200 the same 218 no longer fits. The switcher moves to a run of its own at the left, 44 +
    // 4 = 48 down, and the three runs add up to 134.
    const bar::RowLayout wrapped = bar::layoutRow(200, medium, 216);
    EXPECT_EQ(wrapped.switcher, QRectF(0, 48, 174, 38));
    EXPECT_EQ(wrapped.height, 44 + 4 + 38 + 4 + 44);
    // Narrower than its 174, the switcher shrinks to the width there is and does not overflow.
    EXPECT_EQ(bar::layoutRow(120, medium, 216).switcher.width(), 120);
}

namespace {

// The toolbar in a desktop window over the fixture's repository (Tokyo, 1 January 2026).
class ToolbarTest : public testing_support::CalendarWindowFixture {
protected:
    void TearDown() override
    {
        // The window owns the toolbar, and the toolbar's input holds a plain pointer to the
        // controller. So the pointer is dropped first, then the window goes, and only then the
        // controller.
        toolbar = nullptr;
        window.reset();
        if (controller)
            controller->dispose();
        controller.reset();
        settle();
        testing_support::CalendarWindowFixture::TearDown();
    }

    // Builds a window whose first page holds just the toolbar; change may adjust the input before
    // the toolbar is made. Only after it may a test use toolbar, nav or controller.
    void open(QSize size = QSize(1000, 200), std::function<void(WorkspaceToolbarInput &)> change = {})
    {
        // Made before the window, since input() hands its address to the toolbar when the page is
        // built.
        controller = std::make_unique<CalendarWorkspaceController>(*repository);
        buildWindow(size, {.desktop = true});
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        column->addWidget(nav);
        // size and change are captured by copy, so the builder does not depend on the arguments
        // still being there when the navigator calls it. It is also what sets toolbar.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this, size, change](QWidget *parent) {
            auto *page = new QWidget(parent);
            WorkspaceToolbarInput in = input();
            in.workspaceWidth = size.width();
            if (change)
                change(in);
            toolbar = new WorkspaceToolbar(in, page);
            toolbar->setGeometry(0, 0, size.width(), 100);
            return page;
        }));
        showWindow();
        settle();
    }

    WorkspaceToolbarInput input()
    {
        // Plays the workspace's part: the callbacks note each request in calls and, for a mode or
        // today, carry it out on the controller.
        WorkspaceToolbarInput in;
        in.controller = controller.get();
        in.selectMode = [this](CalendarWorkspaceMode mode) {
            calls << QStringLiteral("selectMode ") + calendarWorkspaceModeName(mode);
            controller->selectMode(mode);
        };
        // Only noted. The year view opens in these tests through setYearOpen() alone, which shows
        // that the toolbar does not switch by itself.
        in.openYear = [this](int segment) { calls << QStringLiteral("openYear %1").arg(segment); };
        in.showToday = [this] {
            calls << QStringLiteral("showToday");
            controller->showToday();
        };
        return in;
    }

    void setYearOpen(bool open)
    {
        // Starts from the toolbar's current input, so the controller and the callbacks stay in
        // place and only the flag changes.
        WorkspaceToolbarInput in = toolbar->input();
        in.yearOpen = open;
        toolbar->setInput(in);
        settle();
    }

    void go(CivilDate date, CalendarWorkspaceMode mode = CalendarWorkspaceMode::month)
    {
        // Goes straight to the controller, not through the callbacks, so calls keeps only what the
        // toolbar asked for.
        controller->selectMode(mode, false);
        controller->navigateToDate(date);
        settle();
    }

    // One wheel notch-and-a-half over the title, then the stream's end.
    void wheel(double dy)
    {
        QWidget *target = toolbar->dateNavigation()->titleButton();
        const QPointF local(10, 10);
        // The angle runs against dy: 40 becomes -240 and steps forward in time, -40 becomes 240
        // and steps back. The pixel delta is empty, which leaves the angle as the only distance.
        QWheelEvent event(local, target->mapToGlobal(local), QPoint(), (QPointF(0, -dy) * 6).toPoint(), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Stamped from the fixture's clock, so the event's time agrees with the time that
        // advance() moves.
        event.setTimestamp(quint64(clock.now().millis()));
        QApplication::sendEvent(target, &event);
        // Lets the wheel stream end, so the next call starts a new one and does not add to this
        // one.
        advance(300);
    }

    std::unique_ptr<CalendarWorkspaceController> controller;
    ui::Navigator *nav = nullptr;
    WorkspaceToolbar *toolbar = nullptr;
    // The requests in the order the toolbar made them, with their argument.
    QStringList calls;
};

} // namespace

TEST_F(ToolbarTest, TheSwitcherShowsTheCurrentViewAndTapsSelectOpenTheYearOrGoToToday)
{
    open();
    app::WorkspaceViewSwitcher *switcher = toolbar->viewSwitcher();
    const auto segment = [switcher](ViewSwitcherSegment s) { return switcher->segmentButton(s); };
    EXPECT_EQ(segment(ViewSwitcherSegment::day)->text(), QStringLiteral("Day"));
    EXPECT_EQ(segment(ViewSwitcherSegment::year)->objectName(), QStringLiteral("macos-mode-year"));
    EXPECT_EQ(switcher->track()->objectName(), QStringLiteral("macos-view-switcher"));
    EXPECT_EQ(switcher->width(), 174);
    EXPECT_TRUE(segment(ViewSwitcherSegment::month)->isChecked());
    // Read through Qt's accessibility interface, as a screen reader would: the segment has to
    // present itself as a button with a name and as selected, which isChecked() does not show.
    QAccessibleInterface *announced = QAccessible::queryAccessibleInterface(segment(ViewSwitcherSegment::month));
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->role(), QAccessible::Button);
    EXPECT_EQ(announced->text(QAccessible::Name), QStringLiteral("Month"));
    EXPECT_TRUE(announced->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(segment(ViewSwitcherSegment::day))->state().selected);

    go({2026, 3, 9});
    segment(ViewSwitcherSegment::week)->click();
    settle();
    EXPECT_EQ(controller->selectedMode(), CalendarWorkspaceMode::week);
    EXPECT_TRUE(segment(ViewSwitcherSegment::week)->isChecked());
    EXPECT_FALSE(segment(ViewSwitcherSegment::month)->isChecked());
    EXPECT_EQ(toolbar->dateWheelRegion()->objectName(), QStringLiteral("desktop-toolbar-date-wheel-week"));
    // The current segment goes to today, in the current view.
    segment(ViewSwitcherSegment::week)->click();
    // The week segment is already current, so this click asks for today, which is 1 January 2026
    // in this fixture, and not for a mode.
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 1, 1}));
    EXPECT_EQ(controller->selectedMode(), CalendarWorkspaceMode::week);

    segment(ViewSwitcherSegment::year)->click();
    settle();
    // The workspace decides: the toolbar only asked for the months segment.
    EXPECT_EQ(calls, (QStringList{"selectMode week", "showToday", "openYear 0"}));
    EXPECT_TRUE(segment(ViewSwitcherSegment::week)->isChecked());
    // The year segment lights up only once the input says that the year is open; the controller's
    // mode is still week beneath it.
    setYearOpen(true);
    EXPECT_TRUE(segment(ViewSwitcherSegment::year)->isChecked());
    EXPECT_EQ(toolbar->dateWheelRegion()->objectName(), QStringLiteral("desktop-toolbar-date-wheel-year"));
    // With the year open its segment is the current one, so the click means today, by the same
    // rule as for the week above.
    segment(ViewSwitcherSegment::year)->click();
    EXPECT_EQ(calls.back(), QStringLiteral("showToday"));
}

TEST_F(ToolbarTest, TheBackButtonShowsInADayViewReachedFromAnotherView)
{
    open();
    EXPECT_TRUE(toolbar->backButton()->isHidden());
    // The second argument is the view to return to. It is what makes the back button appear.
    controller->showDay(CivilDate{2026, 2, 3}, CalendarWorkspaceMode::week);
    settle();
    ASSERT_FALSE(toolbar->backButton()->isHidden());
    EXPECT_EQ(toolbar->backButton()->objectName(), QStringLiteral("macos-return-from-day"));
    EXPECT_EQ(toolbar->backButton()->toolTip(), QStringLiteral("Month"));
    EXPECT_EQ(toolbar->backButton()->size(), QSize(36, 36));
    // The leading group doubles from 44 to 88 to hold the back button.
    EXPECT_EQ(toolbar->metrics().leadingWidth, 88);
    EXPECT_EQ(toolbar->dateNavigation()->config().title, QStringLiteral("February 2026"));
    // Not over the year view.
    setYearOpen(true);
    EXPECT_TRUE(toolbar->backButton()->isHidden());
    // The year view only covered the button. The view to return to is kept, so closing the year
    // brings it back.
    setYearOpen(false);
    toolbar->backButton()->click();
    settle();
    EXPECT_EQ(controller->selectedMode(), CalendarWorkspaceMode::week);
    EXPECT_TRUE(toolbar->backButton()->isHidden());
    // A day view opened directly has nowhere to go back to.
    controller->selectMode(CalendarWorkspaceMode::day);
    settle();
    EXPECT_TRUE(toolbar->backButton()->isHidden());
}

TEST_F(ToolbarTest, ArrowsShiftByMonthsAndYearsHoldingTheDayAndStopAtTheEnds)
{
    open();
    MacOSDateNavigation *navigation = toolbar->dateNavigation();
    // The arrow is given as a pointer to the member function, so one loop can press all four. A
    // day that the target month lacks falls back to its last one: 31 January goes to 28 February
    // in 2026 and to 29 February in 2028, and 29 February 2028 goes to 28 February 2029. Month
    // steps carry over the turn of the year in both directions.
    const struct {
        const char *what;
        CivilDate from;
        IconButton *(MacOSDateNavigation::*arrow)() const;
        CivilDate to;
    } cases[] = {
        {"31 January, next month", {2026, 1, 31}, &MacOSDateNavigation::nextMonthButton, {2026, 2, 28}},
        {"31 January of a leap year", {2028, 1, 31}, &MacOSDateNavigation::nextMonthButton, {2028, 2, 29}},
        {"29 February, next year", {2028, 2, 29}, &MacOSDateNavigation::nextYearButton, {2029, 2, 28}},
        {"December, next month", {2026, 12, 15}, &MacOSDateNavigation::nextMonthButton, {2027, 1, 15}},
        {"January, previous month", {2026, 1, 31}, &MacOSDateNavigation::previousMonthButton, {2025, 12, 31}},
        {"previous year", {2026, 3, 31}, &MacOSDateNavigation::previousYearButton, {2025, 3, 31}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from its own date in the month view, so none depends on the one
        // before.
        go(c.from);
        (navigation->*c.arrow)()->click();
        settle();
        EXPECT_EQ(controller->selectedDate(), c.to);
        EXPECT_EQ(controller->selectedMode(), CalendarWorkspaceMode::month);
    }

    // An arrow is enabled only while its target stays within the years 1 to 9999. From February of
    // year 1 the previous month exists but the previous year does not; from November 9999 the next
    // month exists but the next year does not.
    const struct {
        CivilDate at;
        bool previousYear, previousMonth, nextMonth, nextYear;
    } ends[] = {
        {{1, 1, 1}, false, false, true, true},
        {{1, 2, 1}, false, true, true, true},
        {{2, 1, 1}, true, true, true, true},
        {{9999, 11, 30}, true, true, true, false},
        {{9999, 12, 31}, true, true, false, false},
    };
    for (const auto &e : ends) {
        SCOPED_TRACE(e.at.toString().toStdString());
        go(e.at);
        EXPECT_EQ(navigation->previousYearButton()->isEnabled(), e.previousYear);
        EXPECT_EQ(navigation->nextYearButton()->isEnabled(), e.nextYear);
        EXPECT_EQ(navigation->nextMonthButton()->isEnabled(), e.nextMonth);
        EXPECT_EQ(navigation->previousMonthButton()->isEnabled(), e.previousMonth);
    }
    // Past the ends nothing happens, whoever asks.
    go({9999, 12, 31});
    // Called directly, since the arrows are disabled at the ends and a click could not reach the
    // check inside.
    toolbar->shiftDate(1, 0);
    toolbar->shiftDate(0, 1);
    go({1, 1, 1});
    toolbar->shiftDate(-1, 0);
    // A jump of more than one step is refused as a whole and not cut down to the limit.
    toolbar->shiftDate(-13, 0);
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{1, 1, 1}));

    // Tooltips and identifiers, from the language tables.
    EXPECT_EQ(navigation->previousYearButton()->objectName(), QStringLiteral("macos-previous-year"));
    EXPECT_EQ(navigation->nextMonthButton()->objectName(), QStringLiteral("macos-next-month"));
    EXPECT_EQ(navigation->previousYearButton()->toolTip(), QStringLiteral("Previous year"));
    EXPECT_EQ(navigation->previousMonthButton()->toolTip(), QStringLiteral("Previous month"));
    EXPECT_EQ(navigation->nextMonthButton()->toolTip(), QStringLiteral("Next month"));
    EXPECT_EQ(navigation->nextYearButton()->toolTip(), QStringLiteral("Next year"));
}

TEST_F(ToolbarTest, TheNavigationMonthAndTitleFollowTheView)
{
    open();
    go({2026, 5, 20}, CalendarWorkspaceMode::week);
    // In the week view the month comes from the selected date, given as its first day.
    EXPECT_EQ(toolbar->navigationMonth(), (CivilDate{2026, 5, 1}));
    EXPECT_EQ(toolbar->periodTitle(), QStringLiteral("May 2026"));
    // The month view and the year view show the month in view, which may differ from the selection.
    controller->selectMode(CalendarWorkspaceMode::month, false);
    // Moves the month in view and leaves the selection on 20 May, so the two sources of the title
    // can be told apart.
    controller->calendar().browseMonth(CivilDate{2026, 8, 1});
    settle();
    EXPECT_EQ(toolbar->navigationMonth(), (CivilDate{2026, 8, 1}));
    EXPECT_EQ(toolbar->dateNavigation()->config().title, QStringLiteral("August 2026"));

    // Japanese with the era beside the Gregorian year: one line, and 280 for it.
    settings(Json{{"language", "ja"}, {"japan", {{"japaneseCalendarDisplayMode", "japaneseEraAndGregorian"}}}});
    settle();
    // 2026 is the eighth year of Reiwa, whose first year was 2019.
    EXPECT_EQ(toolbar->periodTitle(), QStringLiteral("令和8年8月 · 2026年"));
    // The room between leading group and switcher is 1000 - 44 - 174 - 12 = 770, so the full 432
    // fits in one row.
    EXPECT_EQ(toolbar->rowLayout(1000).navigationWidth, 152 + 280);
    EXPECT_EQ(toolbar->viewSwitcher()->segmentButton(ViewSwitcherSegment::week)->text(), QStringLiteral("週"));
}

TEST_F(ToolbarTest, AWheelStepMovesByTheViewsUnitAndNothingPastTheEndsOrDuringADrag)
{
    open();
    // The view decides the unit of a step, and an open year view goes before the mode beneath it:
    // the case in week mode moves from 2028 to 2029. Near the ends a step that would leave the
    // range does nothing: a week after 29 December 9999 lies in the year 10000, and the date stays
    // on the 29th instead of moving to the 31st.
    const struct {
        const char *what;
        CalendarWorkspaceMode mode;
        bool year;
        CivilDate from;
        double dy;
        CivilDate to;
    } cases[] = {
        {"a week in the week view", CalendarWorkspaceMode::week, false, {2026, 3, 9}, 40, {2026, 3, 16}},
        {"back a week", CalendarWorkspaceMode::week, false, {2026, 3, 9}, -40, {2026, 3, 2}},
        {"a day in the day view", CalendarWorkspaceMode::day, false, {2026, 3, 9}, 40, {2026, 3, 10}},
        {"a month in the month view", CalendarWorkspaceMode::month, false, {2026, 1, 31}, 40, {2026, 2, 28}},
        {"a year over the year view", CalendarWorkspaceMode::week, true, {2028, 2, 29}, 40, {2029, 2, 28}},
        {"not past 9999", CalendarWorkspaceMode::week, false, {9999, 12, 29}, 40, {9999, 12, 29}},
        {"not before 1", CalendarWorkspaceMode::day, false, {1, 1, 1}, -40, {1, 1, 1}},
        {"not past December 9999", CalendarWorkspaceMode::month, false, {9999, 12, 5}, 40, {9999, 12, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every case, as the flag would otherwise carry over from the year case to those
        // after it.
        setYearOpen(c.year);
        go(c.from, c.mode);
        wheel(c.dy);
        EXPECT_EQ(controller->selectedDate(), c.to);
        // A step changes the date alone, also over the year view, where the mode beneath stays
        // week.
        EXPECT_EQ(controller->selectedMode(), c.mode);
    }
    setYearOpen(false);

    // While an event is dragged in the month grid, the wheel is left alone.
    go({2026, 3, 9}, CalendarWorkspaceMode::month);
    // Starts the drag on the controller itself, so no mouse is needed; what counts here is that a
    // drag is under way.
    controller->calendar().startEventDrag(CalendarEvent::fromJson(
        Json{{"id", "E1"}, {"calendarId", "mirvo:LOCAL"}, {"title", "E1"}, {"start", "2026-03-09"}, {"end", "2026-03-10"},
             {"allDay", true}, {"notes", ""}, {"location", ""}, {"completed", false}, {"reminders", Json::array()}}));
    wheel(40);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 9}));
    controller->calendar().endEventDrag();
    // The same turn as before, now with the drag over, moves one month on. So it was the drag that
    // held it back.
    wheel(40);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 4, 9}));
}

TEST_F(ToolbarTest, TheNavigationAreaKeepsItsPressesFromTheBandBehind)
{
    open();
    DesktopDateWheelRegion *area = toolbar->dateWheelRegion();
    // Between the title and the arrows: still the navigation's, a control for the host.
    const QPoint gap = area->mapToGlobal(QPoint(toolbar->dateNavigation()->previousMonthButton()->geometry().right() + 1, 2));
    EXPECT_EQ(desktopInputTargetAt(gap, window.get()), DesktopInputTarget::control);
    // Without this attribute Qt would pass a press that the area does not handle on to its parent.
    EXPECT_TRUE(area->testAttribute(Qt::WA_NoMousePropagation));
}

TEST_F(ToolbarTest, TheTitleOpensThePickerAndThePickedDayIsShown)
{
    open();
    go({2026, 3, 9}, CalendarWorkspaceMode::week);
    toolbar->dateNavigation()->titleButton()->click();
    settle();
    // Searched from the window, since the picker is not a child of the toolbar's navigation.
    auto *picker = window->findChild<AppDatePickerDialog *>();
    ASSERT_TRUE(picker);
    // The same limits as those of the arrows, so the picker cannot choose a date that they could
    // not reach.
    EXPECT_EQ(picker->config().firstDate, (CivilDate{1, 1, 1}));
    EXPECT_EQ(picker->config().lastDate, (CivilDate{9999, 12, 31}));
    // The picker opens on the selected day, while today is given separately as the current date.
    EXPECT_EQ(picker->config().initialDate, (CivilDate{2026, 3, 9}));
    EXPECT_EQ(picker->config().currentDate, (CivilDate{2026, 1, 1}));
    // Ends the dialog with a date as if the user had picked it. Only the date changes and the week
    // view stays.
    picker->complete(CivilDate{2031, 7, 4});
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2031, 7, 4}));
    EXPECT_EQ(controller->selectedMode(), CalendarWorkspaceMode::week);
}

TEST_F(ToolbarTest, ItLaysItselfOutForTheWidthItIsGiven)
{
    open(QSize(1280, 200));
    // 1280 less the brand's slot and the inspector column: the middle fits.
    toolbar->setGeometry(0, 0, 1280 - 150 - 288, 60);
    settle();
    EXPECT_EQ(toolbar->heightForWidth(toolbar->width()), 44);
    // Inside the padding of 12: the navigation centred at (44 + 818 - 174 - 12) / 2 = 338.
    EXPECT_EQ(toolbar->dateWheelRegion()->geometry(), QRect(12 + 338 - 184, 0, 152 + 216, 44));
    // 842 - 12 - 174 = 656, flush with the padding on the right.
    EXPECT_EQ(toolbar->viewSwitcher()->geometry(), QRect(1280 - 150 - 288 - 12 - 174, 3, 174, 38));
    // The sizes follow the workspace width of 1280 given in the input, not the toolbar's own 842,
    // which would have given a title of 24.
    EXPECT_EQ(toolbar->dateNavigation()->titleButton()->titleFont().pixelSize(), 28);
    EXPECT_EQ(toolbar->dateNavigation()->nextYearButton()->size(), QSize(36, 36));
    // Narrow: two rows.
    toolbar->setGeometry(0, 0, 380, 120);
    settle();
    // Inside the padding 356 are left, less than 454, so the navigation moves down. The leading
    // group and the switcher need 218 and still share the first run, which makes 92.
    EXPECT_EQ(toolbar->heightForWidth(380), 44 + 4 + 44);
    EXPECT_LE(toolbar->dateWheelRegion()->width(), 152 + 180);
    // The first run of 44 and the gap of 4.
    EXPECT_EQ(toolbar->dateWheelRegion()->y(), 48);
}
