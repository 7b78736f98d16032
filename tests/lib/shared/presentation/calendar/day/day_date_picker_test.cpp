/*
 * Drives the day picker in its two forms: the phone form, with a month panel above or beside a
 * selected-date panel, and the desktop form, a single header band. The fixture opens the picker,
 * plays pointer input in window coordinates and records selections, drops, returns, painted days
 * and haptics. The picker reports a choice and the test finds it again in its config; a change
 * from outside goes in through setConfig(). Settings choose the full or minimal mode, the language
 * and the weather. Animations and timers move only when the test advances time, so results half
 * way through can be checked.
 */
#include "day_picker_fixture.h"

#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/app/drag_and_drop.h"
#include "shared/models/shared_json.h"
#include "shared/presentation/calendar/day/macos_day_header.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "support/fake_weather_service.h"

namespace day_picker_testing {

namespace {

// The text must be a valid date, since the parsed result is dereferenced without a check.
CivilDate pickerDay(const char *text) { return *CivilDate::parse(QString::fromLatin1(text)); }

// The pointer helpers work in window coordinates, so a widget's centre has to be mapped before it
// is used with them.
QPoint centreOf(DayDatePicker *picker, QWidget *w)
{
    return w->mapTo(picker->window(), w->rect().center());
}

// A forecast of Tokyo for the first days of 2026.
SharedJson pickerForecast()
{
    Json days = Json::array();
    // Today, the last day on which weather is shown, and the day after that. The third has a
    // forecast, so hiding it must come from the date rule.
    for (const char *date : {"2026-01-01", "2026-01-07", "2026-01-08"})
        days.push_back(Json{{"date", date},
                            {"day", {{"maxtemp_c", 10.5}, {"mintemp_c", 2.5},
                                     {"condition", {{"code", 1000}, {"text", "Sunny"}, {"icon", "https://example.com/a.png"}}}}}});
    return shared_json::share(Json{{"forecast", {{"forecastday", days}}}});
}

} // namespace

using DayPhonePickerTest = DayPickerFixture;

TEST_F(DayPhonePickerTest, MonthPanelShowsFiveOrSixRowsOfEqualCells)
{
    // Weekdays run from 1 for Monday to 7 for Sunday. The grid is 126 high in each case: 5 rows of
    // 25.2 or 6 of 21. August 2026 from Sunday has 6 leading days, and 6 + 31 = 37 cells do not
    // fit in five weeks. Only the six-row grid uses compact cells.
    const struct {
        const char *name, *date;
        int firstWeekday, rows;
        double rowHeight;
        bool compact;
    } cases[] = {
        // 28 days from a Sunday: four weeks, padded to five.
        {"February 2026 from Sunday", "2026-02-10", 7, 5, 25.2, false},
        {"February 2026 from Monday", "2026-02-10", 1, 5, 25.2, false},
        // Saturday the 1st and 31 days: six weeks.
        {"August 2026 from Sunday", "2026-08-10", 7, 6, 21, true},
    };
    for (const auto &c : cases) {
        settings(Json{{"firstWeekday", c.firstWeekday}});
        open(pickerDay(c.date), false);
        DayPickerMonthPanel *panel = picker->monthPanel();
        ASSERT_TRUE(panel) << c.name;
        EXPECT_EQ(panel->rowCount(), c.rows) << c.name;
        EXPECT_NEAR(panel->rowHeight(), c.rowHeight, 1e-9) << c.name;
        EXPECT_EQ(panel->cellAt(0)->shape().compact, c.compact) << c.name;
        EXPECT_EQ(panel->cellAt(0)->content().date.weekday(), c.firstWeekday) << c.name;
    }
}

TEST_F(DayPhonePickerTest, ATrailingDayKeepsTheMonthAndAChangeFromElsewhereTurnsIt)
{
    // With Monday first, January 2026 has 3 leading days and 31 of its own. The fifth row
    // therefore has one place left, which 1 February takes.
    settings(Json{{"firstWeekday", 1}});
    open(pickerDay("2026-01-15"), false);
    // The January grid ends on Sunday 1 February.
    DayPickerDateCell *trailing = picker->monthPanel()->cellOf(pickerDay("2026-02-01"));
    ASSERT_TRUE(trailing);
    tap(centreOf(picker, trailing));
    ASSERT_EQ(selections, std::vector<CivilDate>{pickerDay("2026-02-01")});
    EXPECT_EQ(picker->config().date, pickerDay("2026-02-01"));
    // A tap inside the panel moves the date but not the month, so the grid does not jump away
    // under the finger. The month and the selected date can differ from here on.
    EXPECT_EQ(picker->shownMonth(), pickerDay("2026-01-01"));

    // The timeline moves the day.
    DayDatePicker::Config next = picker->config();
    next.date = pickerDay("2026-03-10");
    // The same field set from outside does turn the month, unlike the tap above.
    picker->setConfig(next);
    settle();
    EXPECT_EQ(picker->shownMonth(), pickerDay("2026-03-01"));
    EXPECT_TRUE(picker->monthPanel()->cellOf(pickerDay("2026-03-31")));
}

TEST_F(DayPhonePickerTest, AHorizontalFlingTurnsTheMonthAndSelectsItsFirst)
{
    open(pickerDay("2026-01-15"), false);
    // Measured once and used again for each drag, since the panel keeps its place while the month
    // changes.
    const QPoint centre = centreOf(picker, picker->monthPanel());
    // The last two numbers are steps and milliseconds a step: 80 pixels in 4 steps of 16 ms are 64
    // ms, fast enough for a fling. Moving left goes to the next month.
    drag(centre, centre - QPoint(80, 0), 4, 16);
    EXPECT_EQ(picker->shownMonth(), pickerDay("2026-02-01"));
    EXPECT_EQ(picker->config().date, pickerDay("2026-02-01"));
    // Two flings to the right lead from February over January to December, across the year's end.
    // Each selects the first of its month.
    drag(centre, centre + QPoint(80, 0), 4, 16);
    drag(centre, centre + QPoint(80, 0), 4, 16);
    EXPECT_EQ(picker->config().date, pickerDay("2025-12-01"));
    // A slow drag turns nothing.
    drag(centre, centre - QPoint(40, 0), 10, 100, 200);
    // 40 pixels took a whole second and the pointer then rested, so the release has no speed left.
    EXPECT_EQ(picker->shownMonth(), pickerDay("2025-12-01"));
}

TEST_F(DayPhonePickerTest, AnEventHeldOnAnEdgePagesOneMonthASecondAndDropsOnTheSelectedDay)
{
    open(pickerDay("2026-01-15"), false);
    const CalendarEvent event = allDayEvent("E1", "2026-01-15", "2026-01-16");
    DayPickerMonthPanel *panel = picker->monthPanel();
    // The point lies 10 pixels outside the panel's right side, which still counts as its edge.
    const QPoint rightEdge = panel->mapTo(window.get(), QPoint(panel->width() + 10, panel->height() / 2));
    // The drag is simulated by setting the dragged event and the pointer position directly. The
    // drop methods below are then called by hand, in the order a real drag would use.
    dragged.setValue(event);
    position.setValue(QPointF(rightEdge));
    settle();
    EXPECT_TRUE(picker->chevronsShown());
    ASSERT_TRUE(picker->willAcceptDrop(event));
    picker->dropMoved(event);
    EXPECT_EQ(picker->edge(), 1);
    // The first page turns as soon as the edge is reached, before a second has passed.
    EXPECT_EQ(picker->shownMonth(), pickerDay("2026-02-01"));
    // In 2.5 seconds the timer fires twice, at 1 and 2 seconds, going from February to April. With
    // the first turn that makes the three light impacts counted below.
    advance(2500);
    EXPECT_EQ(picker->shownMonth(), pickerDay("2026-04-01"));
    EXPECT_EQ(picker->config().date, pickerDay("2026-04-01"));
    EXPECT_EQ(std::count(haptics.played.begin(), haptics.played.end(), ui::Haptics::Feedback::lightImpact), 3);

    // Dropping while the edge is active drops on the selected day.
    picker->dropAccepted(event);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].second, pickerDay("2026-04-01"));
    // A drop ends the hovering and has to stop the timer as well, or the months would go on
    // turning.
    EXPECT_FALSE(picker->hovering());
    advance(2000);
    EXPECT_EQ(picker->shownMonth(), pickerDay("2026-04-01")) << "the edge timer stopped";

    // Off the edges the day under the pointer is selected, the month kept.
    DayPickerDateCell *cell = picker->monthPanel()->cellOf(pickerDay("2026-04-22"));
    // Moving off the edge switches from paging to choosing the day under the pointer.
    position.setValue(QPointF(centreOf(picker, cell)));
    picker->dropMoved(event);
    settle();
    EXPECT_EQ(picker->edge(), 0);
    EXPECT_EQ(picker->config().date, pickerDay("2026-04-22"));
    picker->dropAccepted(event);
    EXPECT_EQ(drops.back().second, pickerDay("2026-04-22"));

    // A refused event is not dropped.
    dropAllowed = false;
    EXPECT_FALSE(picker->willAcceptDrop(event));
    // Called although the event was refused, to show that the drop checks the permission itself.
    // The count stays at 2.
    picker->dropAccepted(event);
    EXPECT_EQ(drops.size(), 2u);
    // The chevrons follow the dragged event, not the hovering, so they go when it is cleared.
    dragged.setValue(std::nullopt);
    settle();
    EXPECT_FALSE(picker->chevronsShown());
}

TEST_F(DayPhonePickerTest, ACardDraggedOverTheMonthSelectsTheDayUnderItAndDropsThere)
{
    open(pickerDay("2026-01-15"), false);
    // Makes room below the picker for the card that is dragged.
    window->resize(400, 400);
    const CalendarEvent event = allDayEvent("E1", "2026-01-15", "2026-01-16");
    auto *source = new QLabel(QStringLiteral("card"), window.get());
    source->setGeometry(20, 300, 200, 40);
    source->show();
    ui::DragSource::Config drag;
    drag.data = [event] { return ui::DragData::of(event); };
    // Each move may start the drag here, so no holding is needed first.
    drag.startsOnMove = [](const ui::PointerEvent &) { return true; };
    new ui::DragSource(source, drag);
    settle();
    const QPoint start = source->geometry().center();
    const QPoint day = centreOf(picker, picker->monthPanel()->cellOf(pickerDay("2026-01-21")));
    press(start);
    // This short move starts the drag. The next one carries it over the day.
    moveTo(start + QPoint(10, 0));
    moveTo(day);
    settle();
    EXPECT_TRUE(picker->hovering());
    // The day is selected while the card is still held over it, before the release.
    EXPECT_EQ(picker->config().date, pickerDay("2026-01-21"));
    release(day);
    EXPECT_FALSE(picker->hovering());
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].second, pickerDay("2026-01-21"));
}

TEST_F(DayPhonePickerTest, NoDropAndNoChevronsInMinimalModeOrWhileTheModeAnimates)
{
    open(pickerDay("2026-01-15"), false);
    const CalendarEvent event = allDayEvent("E1", "2026-01-15", "2026-01-16");
    dragged.setValue(event);
    settle();
    EXPECT_TRUE(picker->chevronsShown());
    settings(Json{{"japan", {{"todoDatePickerMode", "minimal"}}}});
    // 100 ms is well inside the half second of the animation, so the picker is between its two
    // modes.
    advance(100);
    ASSERT_TRUE(picker->modeAnimating());
    EXPECT_FALSE(picker->willAcceptDrop(event));
    EXPECT_FALSE(picker->chevronsShown());
    advance(500);
    EXPECT_FALSE(picker->modeAnimating());
    // Progress runs from 0 for full to 1 for minimal.
    EXPECT_DOUBLE_EQ(picker->modeProgress(), 1);
    EXPECT_FALSE(picker->willAcceptDrop(event));
    EXPECT_FALSE(picker->chevronsShown());
    EXPECT_FALSE(picker->monthPanel()) << "the month panel is gone at rest in minimal mode";
    // Even a drop that arrives without having been accepted must do nothing in this mode.
    picker->dropAccepted(event);
    EXPECT_TRUE(drops.empty());
}

TEST_F(DayPhonePickerTest, VerticalSwipesChangeTheModeOnlyWhenLongOrFast)
{
    open(pickerDay("2026-01-15"), false);
    const QPoint centre = centreOf(picker, picker->selectedRegion());
    // 20 pixels, slowly, then held.
    drag(centre, centre - QPoint(0, 20), 10, 50, 200);
    settle();
    // 20 pixels are too short and, after the rest at the end, too slow, so neither condition is
    // met.
    EXPECT_EQ(storedMode(), QStringLiteral("full"));
    // 25 pixels upwards in 32 ms: a fling.
    drag(centre, centre - QPoint(0, 25), 2, 16);
    settle();
    EXPECT_EQ(storedMode(), QStringLiteral("minimal"));
    // The animation has to finish before the region's centre is measured again, because the region
    // changes its place and size on the way.
    advance(600);
    EXPECT_DOUBLE_EQ(picker->modeProgress(), 1);
    // 40 pixels down, however slowly: back to full.
    const QPoint again = centreOf(picker, picker->selectedRegion());
    drag(again, again + QPoint(0, 40), 10, 60, 200);
    settle();
    EXPECT_EQ(storedMode(), QStringLiteral("full"));
    // Painting ignores swipes.
    advance(600);
    DayDatePicker::Config painting = picker->config();
    // Only this flag changes. The swipe below covers 60 pixels in 48 ms, which would change the
    // mode by length and by speed if painting did not forbid it.
    painting.paintMode = true;
    picker->setConfig(painting);
    settle();
    drag(again, again - QPoint(0, 60), 3, 16);
    settle();
    EXPECT_EQ(storedMode(), QStringLiteral("full"));
}

TEST_F(DayPhonePickerTest, TheToggleAnimatesOverHalfASecondAndReducedMotionJumps)
{
    open(pickerDay("2026-01-15"), false);
    EXPECT_EQ(picker->modeToggle()->toolTip(), QStringLiteral("Hide month calendar"));
    QTest::mouseClick(picker->modeToggle(), Qt::LeftButton);
    settle();
    // The mode is stored at once, while the animation that shows it has yet to run.
    EXPECT_EQ(storedMode(), QStringLiteral("minimal"));
    advance(250);
    EXPECT_GT(picker->modeProgress(), 0);
    EXPECT_LT(picker->modeProgress(), 1);
    // 550 ms have now passed, more than the half second needed.
    advance(300);
    EXPECT_DOUBLE_EQ(picker->modeProgress(), 1);
    EXPECT_EQ(picker->modeToggle()->toolTip(), QStringLiteral("Show month calendar"));

    // With reduced motion the click leads straight to the resting state, so the progress is
    // checked without advancing the time.
    ui::Animation::setReducedMotion(true);
    QTest::mouseClick(picker->modeToggle(), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedMode(), QStringLiteral("full"));
    EXPECT_DOUBLE_EQ(picker->modeProgress(), 0);
    EXPECT_FALSE(picker->modeAnimating());
}

TEST_F(DayPhonePickerTest, ASelectedTodayHasARedRingAndABoldNumber)
{
    open(pickerDay("2026-01-01"), false);
    DayPickerDateCell *today = picker->monthPanel()->cellOf(pickerDay("2026-01-01"));
    // A neighbour that is neither today nor selected, for comparison.
    DayPickerDateCell *other = picker->monthPanel()->cellOf(pickerDay("2026-01-02"));
    const DayPickerDateCell::Shape shape = today->shape();
    EXPECT_TRUE(shape.boldNumber);
    EXPECT_EQ(shape.numberColor, today->content().selectionForeground);
    // The ring lies outside the disc, so it adds its width on both sides.
    EXPECT_DOUBLE_EQ(shape.diameter, 2 * shape.radius + 2 * shape.ring);
    EXPECT_FALSE(other->shape().boldNumber);
    const QImage image = today->grab().toImage();
    // Samples the middle of the ring at its rightmost point: half the diameter from the centre,
    // less half the ring's width. The coordinates match the image only at a device pixel ratio of
    // 1.
    const QColor ring = image.pixelColor(int(today->width() / 2.0 + shape.diameter / 2 - shape.ring / 2),
                                         int(shape.centreY));
    // The limits are loose because smoothing at the edges may change the exact red.
    EXPECT_GT(ring.red(), 200);
    EXPECT_LT(ring.green(), 120);
    saveRender(QStringLiteral("day_picker_phone_today"));
}

TEST_F(DayPhonePickerTest, DotsComeFromOneQueryAndStopAtTen)
{
    std::vector<CalendarEvent> events;
    // Twelve events on one day, two more than a cell can show. Only the first has a colour of its
    // own, which proves that the dots keep the order and use event colours.
    for (int i = 0; i < 12; ++i)
        events.push_back(allDayEvent(qPrintable(QStringLiteral("E%1").arg(i)), "2026-01-20", "2026-01-21",
                                     i == 0 ? std::optional<qint64>(0xFFFF0000) : std::nullopt));
    addEvents(events);
    open(pickerDay("2026-01-15"), false);
    const DayPickerDateCell::Content &content = picker->monthPanel()->cellOf(pickerDay("2026-01-20"))->content();
    ASSERT_EQ(content.dots.size(), 10);
    EXPECT_EQ(content.dots[0], 0xFFFF0000u);
    // The end date of an all-day event is exclusive, so the 21st gets no dot.
    EXPECT_TRUE(picker->monthPanel()->cellOf(pickerDay("2026-01-21"))->content().dots.isEmpty());
}

TEST_F(DayPhonePickerTest, TapsSelectPaintOrReturn)
{
    open(pickerDay("2026-01-15"), false);
    DayPickerDateCell *cell = picker->monthPanel()->cellOf(pickerDay("2026-01-20"));
    tap(centreOf(picker, cell));
    EXPECT_EQ(picker->config().date, pickerDay("2026-01-20"));
    // A double tap returns.
    const QPoint c = centreOf(picker, cell);
    // Two taps 100 ms apart count as one double tap. The longer wait after them lets a pending
    // single tap run out before the count is checked.
    press(c);
    release(c);
    advance(100);
    press(c);
    release(c);
    advance(400);
    EXPECT_EQ(returns, 1);
    // While painting a tap paints, and the selected-date panel paints its own day.
    DayDatePicker::Config painting = picker->config();
    painting.paintMode = true;
    picker->setConfig(painting);
    settle();
    tap(centreOf(picker, picker->monthPanel()->cellOf(pickerDay("2026-01-22"))));
    // The panel paints the selected day, the 20th, and not the 22nd that was painted just before,
    // because painting leaves the selection alone.
    tap(centreOf(picker, picker->selectedRegion()));
    EXPECT_EQ(painted, (std::vector<CivilDate>{pickerDay("2026-01-22"), pickerDay("2026-01-20")}));
    EXPECT_EQ(picker->config().date, pickerDay("2026-01-20"));
}

TEST_F(DayPhonePickerTest, RendersFullAndMinimalInThreeLanguages)
{
    settings(Json{{"showLunar", true}, {"showRokuyou", true}, {"showHolidays", true}});
    for (const char *language : {"en", "ja", "zh-Hans"}) {
        // Full mode is set again for each language, since the round before ended in minimal mode.
        settings(Json{{"language", language}, {"japan", {{"todoDatePickerMode", "full"}}}});
        // 12 January 2026 is a Japanese holiday, so the Japanese pictures include the holiday
        // line.
        open(pickerDay("2026-01-12"), false, 400);
        saveRender(QStringLiteral("day_picker_phone_full_") + QLatin1String(language));
        settings(Json{{"japan", {{"todoDatePickerMode", "minimal"}}}});
        // Lets the half-second change of mode finish, so that the picture shows the resting state.
        advance(600);
        layout();
        saveRender(QStringLiteral("day_picker_phone_minimal_") + QLatin1String(language));
        EXPECT_FALSE(picker->selectedPanel()->content().weekday.isEmpty());
    }
}

// ---- desktop hosts

using DayDesktopHeaderTest = DayPickerFixture;

TEST_F(DayDesktopHeaderTest, WithoutWeekNumbersOrWeatherTheDateBlockStandsAlone)
{
    settings(Json{{"showWeekNumbers", false}});
    open(pickerDay("2026-01-15"), true, 800);
    MacOSDayHeader *header = picker->desktopHeader();
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->hasControls());
    EXPECT_FALSE(header->weekButton()->isVisible());
    // With no controls beside it, the block takes the whole width between the two paddings.
    EXPECT_EQ(header->dateBlock()->width(), 800 - 2 * MacOSDayHeader::kPaddingX);
    EXPECT_EQ(header->dateBlock()->content().weekday, QStringLiteral("Thursday"));
    EXPECT_GE(header->height(), MacOSDayHeader::kMinHeight);
}

TEST_F(DayDesktopHeaderTest, TheWeekButtonShortensOnANarrowBandAndGoesBelowWithLargeText)
{
    settings(Json{{"showWeekNumbers", true}, {"firstWeekday", 1}});
    // Width and text size decide two things. From the cases, an inner width of 600 still has the
    // button beside the date but shortened, and 700 has room for the full label. At 500 it goes
    // below. A text scale of 1.7 sends it below even at 900, while 1.6 does not.
    const struct {
        const char *name;
        int inner;
        double textScale;
        bool beside;
        bool compact;
    } cases[] = {
        {"600: the number", 600, 1.0, true, true},
        {"700: the label", 700, 1.0, true, false},
        {"500: below, compact", 500, 1.0, false, true},
        {"large text: below on a wide band", 900, 1.7, false, true},
        {"1.6 still beside", 900, 1.6, true, false},
    };
    for (const auto &c : cases) {
        // The paddings are added on top, so that the inner width is exactly that of the case.
        open(pickerDay("2026-01-15"), true, c.inner + 2 * MacOSDayHeader::kPaddingX, c.textScale);
        MacOSDayHeader *header = picker->desktopHeader();
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ(header->controlsBeside(), c.beside) << c.name;
        DayHeaderWeekButton *week = header->weekButton();
        // 1 January 2026 is a Thursday, so week 1 starts on 29 December and the 15th falls in week
        // 3. The tooltip keeps the full label when the button is shortened.
        EXPECT_EQ(week->shownText(), c.compact ? QStringLiteral("3") : QStringLiteral("Week 3")) << c.name;
        EXPECT_EQ(week->toolTip(), QStringLiteral("Week 3")) << c.name;
        if (!c.beside)
            EXPECT_GE(week->y(), header->dateBlock()->geometry().bottom()) << c.name;
        // QRect::right() is one less than left plus width, hence the extra 1.
        EXPECT_EQ(week->geometry().right(), header->width() - MacOSDayHeader::kPaddingX - 1) << c.name;
    }
    // Uses the header of the last case, which is still open.
    QTest::mouseClick(picker->desktopHeader()->weekButton(), Qt::LeftButton);
    EXPECT_EQ(weekTaps, 1);
}

TEST_F(DayDesktopHeaderTest, TodayIsRedAndAHolidayWithoutLunarTextHasNoSeparator)
{
    settings(Json{{"language", "ja"}, {"showLunar", false}, {"showRokuyou", false}, {"showHolidays", true}});
    open(pickerDay("2026-01-01"), true, 800);
    const ColorScheme &scheme = ui::Theme::read(picker).scheme();
    const DayHeaderDateBlock::Content &today = picker->desktopHeader()->dateBlock()->content();
    EXPECT_EQ(today.dateColor, ui::tokens::todayRed);
    // Only the date itself turns red; the secondary text keeps its usual colour.
    EXPECT_EQ(today.secondaryColor, scheme.onSurfaceVariant);
    // The holiday is the whole text here. A separator appears only when lunar text stands before
    // it, as the last check shows.
    EXPECT_EQ(picker->desktopHeader()->config().details, QStringLiteral("元日"));

    DayDatePicker::Config next = picker->config();
    next.date = pickerDay("2026-01-12");
    picker->setConfig(next);
    settle();
    // A holiday that is not today does not colour the date.
    EXPECT_EQ(picker->desktopHeader()->dateBlock()->content().dateColor, scheme.onSurface);
    EXPECT_EQ(picker->desktopHeader()->config().details, QStringLiteral("成人の日"));

    settings(Json{{"showLunar", true}, {"showRokuyou", true}});
    EXPECT_TRUE(picker->desktopHeader()->config().details.endsWith(QStringLiteral(" · 成人の日")));
}

// The holiday of the selected day follows one rule: Japanese holidays in
// Japanese, the Chinese table in Chinese, none in any other language.
TEST_F(DayDesktopHeaderTest, TheHolidayIsJapaneseInJapaneseChineseInChineseAndNoneOtherwise)
{
    struct Case {
        const char *language;
        const char *newYear;   // 2026-01-01
        const char *workday;   // 2026-02-14, a Saturday worked in China
    };
    const Case cases[] = {
        {"ja", "元日", ""},
        {"zh-Hans", "元旦", "上班"},
        {"zh-Hant", "元旦", "上班"},
        {"en", "", ""},
        {"de", "", ""},
        {"ko", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // Lunar text and rokuyō are off, so the details hold the holiday and nothing else.
        settings(Json{{"language", c.language}, {"showLunar", false}, {"showRokuyou", false}, {"showHolidays", true}});
        open(pickerDay("2026-01-01"), true, 800);
        // Qt treats a null and an empty string as equal, so "" matches whichever the header gives
        // for no holiday.
        EXPECT_EQ(picker->desktopHeader()->config().details, QString::fromUtf8(c.newYear));
        DayDatePicker::Config next = picker->config();
        next.date = pickerDay("2026-02-14");
        picker->setConfig(next);
        settle();
        EXPECT_EQ(picker->desktopHeader()->config().details, QString::fromUtf8(c.workday));
    }
}

TEST_F(DayDesktopHeaderTest, ADroppedEventGoesToTheSelectedDayAndTheBorderShowsOnlyWhileOver)
{
    open(pickerDay("2026-01-15"), true, 800);
    window->resize(800, 400);
    // The event's own date differs from the selected 15th, so the check below shows which of them
    // the drop used.
    const CalendarEvent event = allDayEvent("E1", "2026-01-20", "2026-01-21");
    auto *source = new QLabel(QStringLiteral("card"), window.get());
    source->setGeometry(20, 300, 200, 40);
    source->show();
    ui::DragSource::Config drag;
    drag.data = [event] { return ui::DragData::of(event); };
    new ui::DragSource(source, drag);
    settle();
    MacOSDayHeader *header = picker->desktopHeader();
    const QPoint start = source->geometry().center();
    const QPoint over = header->mapTo(window.get(), header->rect().center());

    press(start);
    moveTo(start + QPoint(10, 0));
    moveTo(over);
    settle();
    EXPECT_TRUE(header->dropHighlight());
    // Leaving the header without a release clears the border, and coming back sets it again.
    moveTo(start);
    settle();
    EXPECT_FALSE(header->dropHighlight());
    moveTo(over);
    settle();
    EXPECT_TRUE(header->dropHighlight());
    release(over);
    EXPECT_FALSE(header->dropHighlight());
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], std::make_pair(QStringLiteral("E1"), pickerDay("2026-01-15")));

    // An event the day screen may not move is not taken.
    dropAllowed = false;
    // The same gesture as before, so the different result comes from the permission alone.
    press(start);
    moveTo(start + QPoint(10, 0));
    moveTo(over);
    settle();
    EXPECT_FALSE(header->dropHighlight());
    release(over);
    EXPECT_EQ(drops.size(), 1u);
}

TEST_F(DayDesktopHeaderTest, TheWeatherChipShowsTheWeekAheadAndReloadsAfterTheWeatherPage)
{
    // Declared before the object that installs it, so that it outlives the installation.
    testing_support::FakeWeatherService weather;
    weather.response = pickerForecast();
    testing_support::InstalledWeatherService installed(weather);
    // The spaces around the place are removed before the request, as the recorded location shows.
    settings(Json{{"japan", {{"showWeather", true}, {"weatherLocationQuery", " Tokyo "}}}});
    open(pickerDay("2026-01-01"), true, 800);
    EXPECT_EQ(weather.calls, 1);
    EXPECT_EQ(weather.locations, QStringList{QStringLiteral("Tokyo")});
    auto *chip = qobject_cast<DayWeatherChip *>(picker->desktopHeader()->weatherChip());
    ASSERT_TRUE(chip);
    // The range is minimum first, rounded: 2.5 becomes 3 and 10.5 becomes 11.
    EXPECT_EQ(chip->shownText(), QStringLiteral("3–11°"));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Sunny"));
    EXPECT_TRUE(picker->desktopHeader()->hasControls());
    saveRender(QStringLiteral("day_header_weather"));

    QTest::mouseClick(chip, Qt::LeftButton);
    settle();
    EXPECT_EQ(weather.calls, 2) << "the page closed at once without a navigator; the forecast loads again";

    // Today + 6 still has it, today + 7 not, though the forecast does.
    const struct {
        const char *date;
        bool chip;
    } cases[] = {{"2026-01-07", true}, {"2026-01-08", false}};
    for (const auto &c : cases) {
        DayDatePicker::Config next = picker->config();
        next.date = pickerDay(c.date);
        picker->setConfig(next);
        settle();
        EXPECT_EQ(picker->desktopHeader()->weatherChip() != nullptr, c.chip) << c.date;
    }
    // The date is not part of the weather key, so moving through the days causes no new request.
    EXPECT_EQ(weather.calls, 2) << "a new day keeps the key";
}

TEST(DayWeatherChip, TemperaturesRoundHalvesAwayFromZero)
{
    // Rounding to even would give 2 and 10 for the first pair, and rounding halves up would turn
    // -0.5 into 0 instead of -1.
    const struct {
        double min, max;
        const char *text;
    } cases[] = {{2.5, 10.5, "3–11°"}, {-0.5, 0.4, "-1–0°"}, {-2.4, -0.6, "-2–-1°"}};
    // The maximum comes before the minimum in MonthWeatherDay, the reverse of the order in the
    // table.
    for (const auto &c : cases)
        EXPECT_EQ(DayWeatherChip::temperatures(MonthWeatherDay{CivilDate{2026, 1, 1}, c.max, c.min, 1000, {}}),
                  QString::fromUtf8(c.text));
}

TEST_F(DayPhonePickerTest, TheSelectedPanelShowsTheWeatherIconTopRight)
{
    testing_support::FakeWeatherService weather;
    weather.response = pickerForecast();
    testing_support::InstalledWeatherService installed(weather);
    settings(Json{{"japan", {{"showWeather", true}, {"weatherLocationQuery", "Tokyo"}}}});
    open(pickerDay("2026-01-01"), false, 400);
    DayWeatherChip *icon = picker->selectedWeather();
    ASSERT_TRUE(icon);
    // The icon is 36 wide and sits 6 from the right and top sides, so its left side is 36 + 6 = 42
    // from the right.
    EXPECT_EQ(icon->geometry(), QRect(picker->selectedPanel()->width() - 42, 6, 36, 36));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Sunny"));
    EXPECT_TRUE(picker->selectedPanel()->content().hasWeather);
    saveRender(QStringLiteral("day_picker_phone_weather"));
    DayDatePicker::Config next = picker->config();
    // This day is past the range and has no forecast either, so the icon must go.
    next.date = pickerDay("2026-01-09");
    picker->setConfig(next);
    settle();
    EXPECT_FALSE(picker->selectedWeather());
}

TEST_F(DayDesktopHeaderTest, RendersInThreeLanguages)
{
    settings(Json{{"showLunar", true}, {"showRokuyou", true}, {"showHolidays", true}, {"showWeekNumbers", true}});
    for (const char *language : {"en", "ja", "zh-Hans"}) {
        settings(Json{{"language", language}});
        // A wide band and a narrow one. At 420 the inner width is below 500, so the week button is
        // drawn under the date.
        for (int width : {760, 420}) {
            open(pickerDay("2026-01-01"), true, width);
            EXPECT_FALSE(picker->desktopHeader()->dateBlock()->content().date.isEmpty());
            saveRender(QStringLiteral("day_header_%1_%2").arg(QLatin1String(language)).arg(width));
        }
    }
}

} // namespace day_picker_testing
