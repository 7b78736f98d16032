/*
 * Exercises the calendar's week screen: a pager of three week pages that rests on page 1 and shows
 * a week as grid, list or rows. A test opens the screen on a selected date, as desktop or phone,
 * then drives the pager, header, menus or controller and reads the outcome back from the screen,
 * the stores and the route stack. Changes reach the widgets on a later frame, so frames() or run()
 * usually stands between an action and its checks. The controller's selected date, the week start
 * in anchorStart() and the content of the middle page have to agree after each move.
 */
#include "week_screen_fixture.h"

#include "shared/app/overlay.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/live_settings_controller.h"
#include "shared/presentation/calendar/actions/calendar_directional_menu.h"
#include "shared/presentation/calendar/actions/calendar_display_mode_menu.h"
#include "shared/presentation/calendar/actions/calendar_week_number_header.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/decorations/month_date_paint_bar.h"
#include "shared/presentation/calendar/week/week_calendar_header.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/errors.h"
#include "shared/utils/year_calendar_dates.h"

#include <cstdio>

namespace {

using week_screen_testing::WeekScreenFixture;

// Builds a 45-minute event that starts on the full hour in UTC. The hour matters for the day it
// lands on: in Asia/Tokyo, the zone in the weather key below, hour 1 is 10:00 on the same date,
// while hour 15 would already be midnight of the next. Without a title it is named after its id,
// so id "a" gives "Event a".
CalendarEvent weekScreenEvent(const QString &id, const CivilDate &day, int hour = 1, const char *title = nullptr)
{
    const std::string date = day.toString().toStdString();
    char start[32], end[32];
    std::snprintf(start, sizeof start, "T%02d:00:00.000Z", hour);
    std::snprintf(end, sizeof end, "T%02d:45:00.000Z", hour);
    return CalendarEvent::fromJson(Json{{"id", id.toStdString()},
                                        {"calendarId", "mirvo:LOCAL"},
                                        {"title", title ? std::string(title) : ("Event " + id).toStdString()},
                                        {"start", date + start},
                                        {"end", date + end},
                                        {"allDay", false},
                                        {"notes", ""},
                                        {"location", ""},
                                        {"completed", false},
                                        {"reminders", Json::array()}});
}

class WeekScreenTest : public WeekScreenFixture {
protected:
    void mode(const char *name) { settings(Json{{"japan", Json{{"weekDisplayMode", name}}}}); }
    // Gives the days that have a panel on a page, earliest first. The list is empty when the page
    // has no agenda views, as with a page that isn't built yet, so callers that use first() or
    // last() need a built page in list or rows mode.
    QList<CivilDate> panelDates(int page) const
    {
        QList<CivilDate> dates;
        if (WeekAgendaViews *views = screen->agendaViews(page))
            for (WeekAgendaDay *day : views->panels())
                dates << day->date();
        // Sorting makes first() and last() the earliest and latest day, whatever order panels()
        // returns.
        std::sort(dates.begin(), dates.end());
        return dates;
    }
    // A swipe that comes to rest on page `page`.
    void swipeTo(int page)
    {
        screen->pager()->animateToPage(page);
        // Runs 100 ms past the settle time, so the screen has already reacted to the page it came
        // to rest on when the caller checks.
        run(ui::PageView::settleMs + 100);
    }
};

} // namespace

// The mode decides which day a swipe selects. Grid takes today if the reached week holds it,
// otherwise the week's first day; list and rows move the selection by seven days. The last case
// tells the rules apart: going back from 2026-01-07 reaches the week with today in it, yet rows
// selects 2025-12-31, not 2026-01-01.
TEST_F(WeekScreenTest, ASwipeSettlesOnTheWeekItReachedAndSelectsByMode)
{
    // Today is Thursday 2026-01-01.
    struct Case {
        const char *name;
        const char *mode;
        CivilDate selected;
        int page;
        CivilDate selects;
        CivilDate week;
    } cases[] = {
        {"grid onto today's week", "grid", {2025, 12, 24}, 2, {2026, 1, 1}, {2025, 12, 29}},
        {"grid onto another week", "grid", {2026, 1, 7}, 2, {2026, 1, 12}, {2026, 1, 12}},
        {"list keeps the weekday", "list", {2026, 1, 7}, 2, {2026, 1, 14}, {2026, 1, 12}},
        {"rows back keeps the weekday", "rows", {2026, 1, 7}, 0, {2025, 12, 31}, {2025, 12, 29}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mode(c.mode);
        open(false, c.selected, QSize(420, 760));
        swipeTo(c.page);
        EXPECT_EQ(controller->selectedDate(), c.selects);
        EXPECT_FALSE(controller->animated());
        EXPECT_EQ(screen->anchorStart(), c.week);
        // After the swipe the pager is back on page 1 and the anchor has moved instead, so there
        // is again a page on either side for the next swipe.
        EXPECT_EQ(screen->pageIndex(), 1);
        EXPECT_EQ(screen->pager()->currentPage(), 1);
        EXPECT_DOUBLE_EQ(screen->pager()->pageOffset(), 1.0);
        // The middle page shows the new week, its neighbours the weeks beside it.
        QWidget *middle = screen->pageContent(1);
        ASSERT_NE(middle, nullptr);
        if (QLatin1String(c.mode) == QLatin1String("grid"))
            EXPECT_EQ(middle->objectName(), QStringLiteral("week-grid-") + c.week.toString());
        else
            EXPECT_EQ(screen->agendaViews(1)->config().days.first(), c.week);
        EXPECT_EQ(week_pages::pageStart(screen->anchorStart(), 0), c.week.addDays(-7));
    }
}

TEST_F(WeekScreenTest, TheWeekFollowsTheSelectionAndTheFirstWeekdayWithoutASlide)
{
    // Weekdays count from Monday as 1 to Sunday as 7, so the week of Wednesday 2026-03-11 starts
    // on Sunday 03-08 here and on Monday 03-09 once the setting is 1.
    settings(Json{{"firstWeekday", 7}});
    open(false, CivilDate{2026, 3, 11}, QSize(420, 760)); // a Wednesday
    EXPECT_EQ(screen->anchorStart(), (CivilDate{2026, 3, 8}));
    EXPECT_EQ(panelDates(1).first(), (CivilDate{2026, 3, 8}));
    // Each page asks for its own seven days only.
    EXPECT_EQ(screen->agendaViews(0), nullptr);
    // The neighbours stay unbuilt until they are needed; building them early would also make them
    // ask for their events.
    EXPECT_EQ(screen->pager()->builtPages(), (std::vector<qint64>{1}));

    // Another first weekday: a new pager on the same selection's week, at once.
    QPointer<ui::PageView> before = screen->pager();
    settings(Json{{"firstWeekday", 1}});
    frames();
    EXPECT_EQ(screen->anchorStart(), (CivilDate{2026, 3, 9}));
    // Once the old pager is gone, data() is null and this line shows that a pager exists at all;
    // the isNull() check below is what proves the replacement.
    EXPECT_NE(screen->pager(), before.data());
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(screen->pageIndex(), 1);
    EXPECT_EQ(panelDates(1).first(), (CivilDate{2026, 3, 9}));

    // A date chosen elsewhere: its week at once, nothing animates.
    controller->jumpToDate(CivilDate{2026, 5, 20});
    frames();
    EXPECT_EQ(screen->anchorStart(), (CivilDate{2026, 5, 18}));
    EXPECT_FALSE(screen->pager()->position().isAnimating());
    EXPECT_DOUBLE_EQ(screen->pager()->pageOffset(), 1.0);
    EXPECT_EQ(panelDates(1).first(), (CivilDate{2026, 5, 18}));

    // A forced, re-centring jump counts a recenter and forgets the remembered minute.
    const int recenters = screen->recenterCount();
    // This jump and the next both stay in the week of 2026-05-18, so the count can rise only
    // through the recenter flag and not through a change of week.
    controller->jumpToDate(CivilDate{2026, 5, 21}, {.force = true, .recenter = true});
    frames();
    EXPECT_EQ(screen->recenterCount(), recenters + 1);
    controller->jumpToDate(CivilDate{2026, 5, 22});
    frames();
    EXPECT_EQ(screen->recenterCount(), recenters + 1);
}

// 0001-01-01 is a Monday, so with Monday first the calendar's first week is whole and the week
// before it has no days at all. With Sunday first, the same selection falls in a week that begins
// one day before the calendar does.
TEST_F(WeekScreenTest, AtTheCalendarsEndsTheDaysBesideItAreEmptyAndTheWeekGoesNoFurther)
{
    open(true, CivilDate{1, 1, 3}); // Wednesday of the calendar's first week
    WeekCalendarHeader *header = screen->desktopHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->previousButton()->isEnabled());
    EXPECT_TRUE(header->nextButton()->isEnabled());
    // The disabled button isn't the only guard: shift() called directly must refuse the step too.
    screen->shift(-1);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{1, 1, 3}));

    // A swipe onto the week before year 1 goes back to the middle page.
    screen->pager()->jumpToPage(0);
    frames();
    EXPECT_EQ(screen->pageIndex(), 1);
    EXPECT_DOUBLE_EQ(screen->pager()->pageOffset(), 1.0);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{1, 1, 3}));
    EXPECT_EQ(screen->anchorStart(), (CivilDate{1, 1, 1}));

    // Sunday first: the middle week starts in year 0, a day drawn empty that answers nothing.
    settings(Json{{"firstWeekday", 7}});
    frames();
    const CivilDate yearZero{0, 12, 31};
    EXPECT_EQ(screen->anchorStart(), yearZero);
    // Six panels for seven days: the day in year 0 takes its place in the week but has no panel.
    EXPECT_EQ(panelDates(1), (QList<CivilDate>{{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 4}, {1, 1, 5}, {1, 1, 6}}));
    // The route count is taken first because each of the four calls below could open something;
    // afterwards the selection, the routes and the shown days must all be as they were.
    const int routes = int(nav->routes().size());
    screen->dateTap(yearZero);
    screen->addDate(yearZero);
    screen->beginMenu(yearZero, QPointF(100, 300));
    screen->showDay(yearZero);
    frames();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{1, 1, 3}));
    EXPECT_EQ(nav->routes().size(), routes);
    EXPECT_TRUE(shownDays.isEmpty());

    // The last week: next is off, and the days after 9999-12-31 are empty.
    settings(Json{{"firstWeekday", 1}});
    controller->jumpToDate(CivilDate{9999, 12, 31});
    frames();
    // The header fetched at the start is still used here, so this test relies on it outliving
    // setting changes and jumps, unlike the pager, which a new first weekday replaces.
    EXPECT_TRUE(header->previousButton()->isEnabled());
    EXPECT_FALSE(header->nextButton()->isEnabled());
    screen->shift(1);
    EXPECT_EQ(controller->selectedDate(), (CivilDate{9999, 12, 31}));
    // 9999-12-31 is a Friday, so its Monday-first week keeps the five days from 12-27 on, and the
    // title's range is cut at the same day.
    EXPECT_EQ(panelDates(1).size(), 5);
    EXPECT_EQ(panelDates(1).last(), (CivilDate{9999, 12, 31}));
    EXPECT_EQ(header->titleButton()->range(), QStringLiteral("Dec 27 – Dec 31"));
    // One week earlier, next is on again: the following week is incomplete, but it has days, and
    // that is enough to go there.
    controller->jumpToDate(CivilDate{9999, 12, 24});
    frames();
    EXPECT_TRUE(header->nextButton()->isEnabled());
}

TEST_F(WeekScreenTest, TheDesktopHeaderShowsTheRangeWithYearsOnlyAcrossAYearAndItsWeekNumber)
{
    settings(Json{{"showWeekNumbers", true}});
    open(true, CivilDate{2025, 12, 31});
    WeekCalendarHeader *header = screen->desktopHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(screen->weekNumberHeader(), nullptr);
    // The expected number is worked out from the week's first day, so callers must pass that day
    // and not the selected one.
    const auto weekText = [](CivilDate first) {
        return QStringLiteral("Week %1").arg(YearCalendarDates::localeWeekNumber(first, QStringLiteral("en")));
    };
    EXPECT_EQ(header->titleButton()->range(), QStringLiteral("Dec 29, 2025 – Jan 4, 2026"));
    EXPECT_EQ(header->titleButton()->shownWeekNumber(), weekText({2025, 12, 29}));
    EXPECT_EQ(header->titleButton()->toolTip(),
              QStringLiteral("Year · Dec 29, 2025 – Jan 4, 2026 · ") + weekText({2025, 12, 29}));
    EXPECT_GE(header->height(), WeekCalendarHeader::minHeight);
    EXPECT_EQ(header->previousButton()->size(), QSize(32, 32));
    EXPECT_EQ(header->previousButton()->toolTip(), QStringLiteral("Previous week"));

    // The header's buttons step a week; a week inside one year has no years.
    QTest::mouseClick(header->nextButton(), Qt::LeftButton);
    frames();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 1, 7}));
    controller->jumpToDate(CivilDate{2026, 3, 11});
    frames();
    EXPECT_EQ(header->titleButton()->range(), QStringLiteral("Mar 9 – Mar 15"));

    // Week numbers off: the range alone, the tooltip still ends with the number.
    const int tall = header->titleButton()->sizeHint().height();
    settings(Json{{"showWeekNumbers", false}});
    frames();
    EXPECT_TRUE(header->titleButton()->shownWeekNumber().isEmpty());
    EXPECT_TRUE(header->titleButton()->toolTip().endsWith(QStringLiteral(" · ") + weekText({2026, 3, 9})));
    EXPECT_LT(header->titleButton()->sizeHint().height(), tall);
}

TEST_F(WeekScreenTest, TheChooserOffersTheModesAndInListModeTheStylesWithTheStoredOneChecked)
{
    settings(Json{{"japan", Json{{"weekListLayoutStyle", "left4_right3"}}}});
    open(true, CivilDate{2026, 3, 11});
    // Starts the chooser detached so that the test can go on and click in the sheet while the
    // choice is still pending. The returned sheet is the content of the current route, so it
    // mustn't be used once that route has closed.
    const auto openChooser = [this]() -> QWidget * {
        runDetached(screen->chooseDesktopMode());
        frames();
        return nav->currentRoute()->content();
    };
    // Collects the names of the checked rows. In list mode two are expected, the mode and its
    // layout style, because they are separate choices in one sheet.
    const auto checked = [](QWidget *sheet) {
        QStringList keys;
        for (auto *row : sheet->findChildren<CalendarModeChoiceRow *>())
            if (row->isCurrent())
                keys << row->objectName();
        return keys;
    };
    QWidget *sheet = openChooser();
    ASSERT_NE(sheet, nullptr);
    // Three modes and five list styles make eight rows; the styles are offered in list mode alone,
    // which is why rows mode has three below.
    EXPECT_EQ(sheet->findChildren<CalendarModeChoiceRow *>().size(), 8);
    EXPECT_EQ(checked(sheet), (QStringList{"week-mode-list", "week-layout-left4_right3"}));
    auto *rows = sheet->findChild<CalendarModeChoiceRow *>(QStringLiteral("week-mode-rows"));
    ASSERT_NE(rows, nullptr);
    rows->click();
    frames();
    EXPECT_EQ(screen->mode(), WeekDisplayMode::rows);
    EXPECT_EQ(repository->workspace().settings().japan().value<QString>(QStringLiteral("weekDisplayMode")),
              QStringLiteral("rows"));
    EXPECT_TRUE(screen->agendaViews(1)->config().rows);

    // In rows mode the three modes alone; the touch menu offers the same.
    sheet = openChooser();
    EXPECT_EQ(sheet->findChildren<CalendarModeChoiceRow *>().size(), 3);
    EXPECT_EQ(checked(sheet), (QStringList{"week-mode-rows"}));
    // Closes the sheet without a choice, so the mode stays rows for the touch menu.
    nav->pop();
    frames();
    std::vector<CalendarDisplayModeItem<QString>> items = screen->touchModeItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].value, QStringLiteral("mode:rows"));
    EXPECT_TRUE(items[2].checked);

    // A failing write: the mode shows at once, falls back and the save error shows.
    screen->choose(QStringLiteral("mode:list"));
    frames();
    items = screen->touchModeItems();
    // The size is asserted before indexing. Modes take places 0 to 2 and styles 3 to 7, so the
    // divider sits before item 3, the first style. Mode values carry the prefix "mode:", while
    // style values are the bare stored name.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_TRUE(items[1].checked);
    EXPECT_TRUE(items[3].dividerBefore);
    EXPECT_EQ(items[4].value, QStringLiteral("left4_right3"));
    EXPECT_TRUE(items[4].checked);
    workspaceStorage->writeFailure = QStringLiteral("disk full");
    // Holding the write keeps the choice pending, which makes the grid visible before the failure;
    // releasing it lets the write fail and the screen return to list. Both fields must be set
    // before choose().
    workspaceStorage->holdWrites = true;
    screen->choose(QStringLiteral("mode:grid"));
    frames();
    EXPECT_EQ(screen->mode(), WeekDisplayMode::grid);
    EXPECT_EQ(screen->pageContent(1)->objectName(), QStringLiteral("week-grid-2026-03-09"));
    workspaceStorage->releaseWrites();
    frames();
    EXPECT_EQ(screen->mode(), WeekDisplayMode::list);
    EXPECT_EQ(shownMessage(), MirvoContext::strings(screen).saveError());
    EXPECT_EQ(screen->pageContent(1), screen->agendaViews(1));
}

TEST_F(WeekScreenTest, AnIdentitySwitchClosesTheGuideAndDropsItsAnswer)
{
    open(false, CivilDate{2026, 3, 11}, QSize(420, 760));
    const QPointF at(200, 400);
    // Opening the guide also selects its date and records who is signed in, here "guest", to
    // compare with when the answer comes.
    screen->beginMenu(CivilDate{2026, 3, 12}, at);
    EXPECT_TRUE(screen->dateMenu().isShown());
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 12}));
    EXPECT_EQ(screen->menuIdentity(), std::optional<QString>(QStringLiteral("guest")));
    // Signed in before the guide's answer: the answer (add) opens nothing.
    account.signIn();
    screen->dateMenu().update(at + QPointF(0, 40));
    frames();
    EXPECT_EQ(nav->routes().size(), 1);
    EXPECT_FALSE(screen->dateMenu().isShown());

    // A guide still open when the identity changes is closed by the rebuild.
    screen->beginMenu(CivilDate{2026, 3, 13}, at);
    EXPECT_TRUE(screen->dateMenu().isShown());
    // This time no answer is given, so the rebuild during frames() has to close the guide and
    // clear the recorded identity.
    account.signOut();
    frames();
    EXPECT_FALSE(screen->dateMenu().isShown());
    EXPECT_FALSE(screen->menuIdentity());
}

TEST_F(WeekScreenTest, PaintingFromTheGuidePaintsItsDateWhenAColourIsPicked)
{
    testing_support::await(store->initialize());
    open(false, CivilDate{2026, 3, 11}, QSize(420, 760));
    const QPointF at(200, 400);
    screen->beginMenu(CivilDate{2026, 3, 12}, at);
    // The direction of the drag picks the action: 40 to the left is background, while 40 down, as
    // in the identity test, is add.
    screen->dateMenu().update(at + QPointF(-40, 0)); // background
    frames();
    EXPECT_TRUE(screen->painting());
    EXPECT_EQ(screen->paintTarget(), std::optional<CivilDate>(CivilDate{2026, 3, 12}));
    ASSERT_NE(screen->paintOverlay(), nullptr);
    auto *bar = screen->paintOverlay()->findChild<MonthDatePaintBar *>();
    ASSERT_NE(bar, nullptr);
    // The bar's default report sets the colour and paints nothing yet.
    const quint32 second = quint32(store->displayPalette()[1].color());
    EXPECT_EQ(screen->paintColor(), std::optional<quint32>(second));
    EXPECT_TRUE(store->dates().isEmpty());
    const quint32 third = quint32(store->displayPalette()[2].color());
    // The bar reports in two steps: a changed colour sets what the screen paints with, and a
    // picked one applies it to the waiting date.
    bar->inputs().onColorChanged(third);
    bar->inputs().onColorPicked(third);
    frames();
    EXPECT_EQ(store->dates().value(QStringLiteral("2026-03-12")), third);
    // The target is used up by the first pick. Were it kept, a later pick meant for the next taps
    // would repaint 2026-03-12.
    EXPECT_FALSE(screen->paintTarget());
    // Once: a second pick paints no date; a tap on a day paints that day.
    bar->inputs().onColorPicked(third);
    frames();
    EXPECT_EQ(store->dates().size(), 1);
    screen->dateTap(CivilDate{2026, 3, 14});
    frames();
    EXPECT_EQ(store->dates().value(QStringLiteral("2026-03-14")), third);
    EXPECT_TRUE(screen->agendaViews(1)->config().painting);
    // While painting, the pages get no add handler, so a tap on a day can't open a new event.
    EXPECT_FALSE(screen->agendaViews(1)->config().onAddDate);
    bar->inputs().onDone();
    frames();
    EXPECT_FALSE(screen->painting());
    EXPECT_EQ(screen->paintOverlay(), nullptr);
}

TEST_F(WeekScreenTest, TheClockRunsWhileActiveAndInTheForegroundAndTheWeatherLoadsByItsKey)
{
    settings(Json{{"japan", Json{{"showWeather", true}, {"weatherLocationQuery", " Osaka "}}}});
    open(false, CivilDate{2026, 3, 11}, QSize(420, 760));
    EXPECT_TRUE(screen->clockRunning());
    ASSERT_EQ(weather.calls.size(), 1u);
    EXPECT_EQ(weather.calls[0].query, QStringLiteral("Osaka"));
    // The key joins the switch, the trimmed query, the language, the zone and today's date. Today
    // comes from the clock, not from the selected 2026-03-11, which is why the jump below leaves
    // the key as it is.
    EXPECT_EQ(*screen->weatherKey(), QStringLiteral("true:Osaka:en:Asia/Tokyo:2026-01-01"));
    // Rebuilds with the same key load nothing again.
    controller->jumpToDate(CivilDate{2026, 3, 20});
    frames();
    EXPECT_EQ(weather.calls.size(), 1u);

    // A new key drops the answer of the old one.
    settings(Json{{"japan", Json{{"showWeather", true}, {"weatherLocationQuery", "Kyoto"}}}});
    ASSERT_EQ(weather.calls.size(), 2u);
    // The old request is answered after the new one has started, the order in which a late Osaka
    // answer could overwrite Kyoto's.
    MonthWeatherByDate old;
    old.insert(QStringLiteral("2026-01-01"), MonthWeatherDay{});
    weather.calls[0].answer.complete(old);
    frames();
    EXPECT_TRUE(screen->weather().isEmpty());
    MonthWeatherByDate fresh;
    fresh.insert(QStringLiteral("2026-01-02"), MonthWeatherDay{});
    weather.calls[1].answer.complete(fresh);
    frames();
    EXPECT_TRUE(screen->weather().contains(QStringLiteral("2026-01-02")));
    EXPECT_TRUE(screen->agendaViews(1)->config().weatherByDate.contains(QStringLiteral("2026-01-02")));

    // Kept alive but hidden: no clock; shown again: it runs.
    ui::setTickersEnabled(home, false);
    frames();
    EXPECT_FALSE(screen->active());
    EXPECT_FALSE(screen->clockRunning());
    ui::setTickersEnabled(home, true);
    frames();
    EXPECT_TRUE(screen->clockRunning());
    // In the background: no clock; back in front: the controller refreshes.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::hidden);
    // Checked without frames(): a lifecycle change stops and starts the clock at once, not with
    // the next rebuild.
    EXPECT_FALSE(screen->clockRunning());
    const int refreshes = controller->refreshRevision();
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    EXPECT_TRUE(screen->clockRunning());
    EXPECT_EQ(controller->refreshRevision(), refreshes + 1);
    // The next day, the clock's rebuild asks for the new day's weather.
    clock.advance(16 * 3600 * 1000);
    frames();
    EXPECT_TRUE(screen->weatherKey()->endsWith(QStringLiteral(":2026-01-02")));
}

TEST_F(WeekScreenTest, RendersOfTheScreenInItsModesOnBothHosts)
{
    const char *titles[] = {"Stand-up", "Design review", "Lunch with Aiko", "Dentist", "Gym", "Call mum"};
    std::vector<CalendarEvent> stored;
    // The counts (d * 3) % 7 are 0, 3, 6, 2, 5, 1 and 4 from Monday to Sunday, 21 events in all,
    // so the pictures show each load from an empty day to six events.
    for (int d = 0; d < 7; ++d)
        for (int i = 0; i < (d * 3) % 7; ++i)
            stored.push_back(weekScreenEvent(QStringLiteral("%1-%2").arg(d).arg(i), CivilDate{2026, 3, 9}.addDays(d),
                                             i + 1, titles[(d + i) % 6]));
    addEvents(stored);
    settings(Json{{"showWeekNumbers", true}, {"showLunar", true}});
    struct Case {
        const char *name;
        const char *mode;
        bool desktop;
        QSize size;
    } cases[] = {{"week-screen-list-desktop", "list", true, {1280, 720}},
                 {"week-screen-rows-desktop", "rows", true, {1280, 720}},
                 {"week-screen-grid-desktop", "grid", true, {1280, 720}},
                 {"week-screen-list-phone", "list", false, {420, 760}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mode(c.mode);
        open(c.desktop, CivilDate{2026, 3, 11}, c.size);
        const QImage image = shot(QString::fromLatin1(c.name));
        // The image is in device pixels: at a ratio of 2, a 420 by 760 window gives 840 by 1520.
        EXPECT_EQ(image.size(), c.size * window->devicePixelRatioF());
        const QRect area = inWindow(screen->pageArea());
        QWidget *button = screen->modeControl();
        ASSERT_NE(button, nullptr);
        if (c.desktop) {
            ASSERT_NE(screen->desktopHeader(), nullptr);
            EXPECT_GE(screen->desktopHeader()->height(), 56);
            EXPECT_EQ(area.top(), screen->desktopHeader()->height());
            EXPECT_EQ(button->objectName(), QStringLiteral("week-display-mode"));
            // QRect's right() and bottom() are the last pixel inside, hence the + 1. With a page
            // area ending at x 1280, the 44 pixel button with its 16 pixel margin starts at 1280 -
            // 16 - 44 = 1220.
            EXPECT_EQ(inWindow(button), QRect(area.right() + 1 - 16 - 44, area.bottom() + 1 - 16 - 44, 44, 44));
        } else {
            ASSERT_NE(screen->weekNumberHeader(), nullptr);
            EXPECT_EQ(inWindow(screen->weekNumberHeader()).height(), CalendarWeekNumberHeader::height);
            EXPECT_EQ(area.top(), CalendarWeekNumberHeader::height);
            EXPECT_NE(dynamic_cast<CalendarDisplayModeMenu<QString> *>(button), nullptr);
        }
        if (QLatin1String(c.mode) != QLatin1String("grid")) {
            // Event "1-0" is the first one of Tuesday 2026-03-10; Monday has none. findChild()
            // compares the whole name, so the closing "|" is needed.
            auto *card = screen->pageArea()->findChild<DayEventCard *>(
                QStringLiteral("week-event-2026-03-10-") + QStringLiteral("1-0|"));
            EXPECT_NE(card, nullptr);
        }
    }
}
