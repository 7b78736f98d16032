/*
 * Checks one week row of a month calendar at two levels. The plain tests build a MonthWeekRowModel
 * from settings, a laid-out week, per-day info and an environment, and compare its heights, bars,
 * badges and cells with worked numbers. The fixture tests put a MonthWeekRowView in a real window
 * and drive it with pointer events and a fake clock. Both start from the same helpers, with the
 * week of Monday 13 May 2024 and noon on the 15th in Tokyo as defaults. A window test first gives
 * the row its input and callbacks and lets it build, then reads bars, keys and areas from the
 * current model.
 */
#include "shared/app/app_scope.h"
#include "shared/app/haptics.h"
#include "shared/app/overlay.h"
#include "shared/app/theme.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/month/month_drop_target_registry.h"
#include "shared/presentation/calendar/month/month_week_row.h"
#include "shared/presentation/common/input/calendar_interaction.h"
#include "shared/presentation/common/input/desktop_input_target.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/services/layout/month_calendar_layout.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/language_service.h"
#include "shared/services/text/localized_messages.h"
#include "shared/utils/clock.h"
#include "shared/utils/json.h"
#include "support/memory_storage.h"
#include "support/signed_in_account.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using namespace calendar_colors;
using Model = MonthWeekRowModel;

// Every text is `perChar` wide per character and 14 high.
class RowMetrics final : public ui::TextMeasurer {
public:
    explicit RowMetrics(double perChar = 7) : perChar_(perChar) {}
    ui::TextMetrics measure(const QString &text, const QFont &) const override
    {
        // measure is const, so the counter has to be mutable. It counts calls across the object's
        // whole life; a test that wants to know whether something was measured takes the value
        // before and compares it afterwards.
        ++calls;
        // With the default of 7 per character, a five-character title is 35 wide whatever font is
        // passed in. The font is ignored, so expected positions do not depend on the fonts
        // installed on the machine.
        return ui::TextMetrics{perChar_ * text.size(), 14, 11};
    }
    mutable int calls = 0;

private:
    double perChar_;
};

// Starts from a plain row with no lunar line, holidays, week numbers or event times, three events
// a day and Monday as the first weekday. Keys in the patch replace the same keys of the base
// before everything is applied over the Windows defaults, so a test names just what it changes.
// The column numbers in the tests rest on firstWeekday 1 and on the Tokyo time zone.
AppSettings rowSettings(Json patch = Json::object())
{
    Json base = {{"dateFontSize", 14}, {"eventFontSize", 12}, {"eventStyle", 1}, {"showEventTime", false},
                 {"showLunar", false}, {"showRokuyou", false}, {"showHolidays", false}, {"eventCount", 3},
                 {"dateAlignment", "left"}, {"scrollDirection", "vertical"}, {"firstWeekday", 1},
                 {"timezone", "Asia/Tokyo"}, {"showWeekNumbers", false}, {"selectionStyle", "rectangle"}};
    base.update(patch);
    return AppSettings::windowsDefaults().copyWith(base);
}

// The end date is exclusive: an event from 2024-05-13 to 2024-05-16 fills Monday to Wednesday, and
// a one-day event ends on the next date. The title is the id unless extra replaces it, which lets
// a test blank the title and still find the bar by its id.
CalendarEvent allDayEvent(const char *id, const char *start, const char *end, Json extra = Json::object())
{
    Json map = {{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", id}, {"start", start}, {"end", end},
                {"allDay", true}};
    map.update(extra);
    return CalendarEvent::fromJson(map);
}

// Start and end are UTC instants when written with a Z, while the row works in Asia/Tokyo, nine
// hours ahead. 2024-05-14T05:05:00Z is therefore 14:05 on the 14th, and anything from 15:00Z on
// falls on the next day of the row.
CalendarEvent timedEvent(const char *id, const char *start, const char *end, Json extra = Json::object())
{
    Json map = {{"id", id}, {"calendarId", "mirvo:LOCAL"}, {"title", id}, {"start", start}, {"end", end},
                {"allDay", false}};
    map.update(extra);
    return CalendarEvent::fromJson(map);
}

QList<CivilDate> weekOf(CivilDate monday)
{
    QList<CivilDate> dates;
    for (int i = 0; i < 7; ++i)
        dates << monday.addDays(i);
    return dates;
}

// A week of May 2024 (Monday the 13th) laid out by the caller for `settings`.
MonthWeekRowInput rowInput(const AppSettings &settings, std::vector<CalendarEvent> events,
                           CivilDate monday = CivilDate{2024, 5, 13})
{
    // The layout is made here without a row budget or per-day information, as a caller would do
    // before the row knows its height. Model::build may lay the week out again, which it reports
    // through relaidOut. A test that later changes settings or dates on the input keeps this
    // layout unless it replaces it too.
    MonthWeekRowInput input;
    input.settings = settings;
    input.layout = MonthCalendarLayout::week(weekOf(monday), events, settings, false);
    input.now = ZonedDateTime(CalendarDates::fromCivil(CivilDate{2024, 5, 15}, 12 * 60, QStringLiteral("Asia/Tokyo")),
                              CalendarDates::zone(QStringLiteral("Asia/Tokyo")));
    // The day information is left empty, and then the row draws all seven days. As soon as a test
    // inserts an entry for some days, a day without an entry becomes blank and has no cell. That
    // is why tests that care about a single day still fill in the other six.
    input.month = CivilDate{2024, 5, 1};
    input.locale = QStringLiteral("en");
    return input;
}

// One flag sets the pointer input, the desktop host and the platform together, so the model tests
// cover a Windows desktop or a plain touch host and no mixture of the two. The colour scheme comes
// from a fixed seed and follows the dark flag, while the selection colours are always asked for
// with false.
MonthWeekRowEnvironment rowEnvironment(bool desktop = true, bool dark = false)
{
    MonthWeekRowEnvironment env;
    env.dark = dark;
    env.scheme = schemeFromSeed(0xFF3F6FD8u, dark ? Brightness::dark : Brightness::light, SchemeVariant::tonalSpot);
    env.selection = CalendarDateSelectionColors::fromTheme(env.scheme, false);
    env.pointer = desktop;
    env.desktopHost = desktop;
    env.hostPlatform = desktop ? TargetPlatform::windows : TargetPlatform::other;
    return env;
}

Model buildRow(const MonthWeekRowInput &input, double height, const MonthWeekRowEnvironment &env = rowEnvironment(),
               double width = 700, MonthWeekRowGestures gestures = {})
{
    // The measurer is a temporary that is gone once this statement ends, so all text must be
    // measured during the build. The window tests pass a shared measurer to the row instead,
    // because a view measures again at each rebuild.
    return Model::build(input, env, gestures, QSizeF(width, height), RowMetrics());
}

// The result points into the model's own list of bars. It is null when the event has no bar there,
// for example because it is hidden behind a badge, and it may not be used after the model is
// assigned again or destroyed. When an event has several bars, the first one is returned.
const Model::Bar *barOf(const Model &model, const QString &id)
{
    for (const Model::Bar &bar : model.bars)
        if (bar.event.id() == id)
            return &bar;
    return nullptr;
}

// Creates events E0, E1 and so on that all fill the same single day, so they compete for the same
// rows. With three rows, five of them leave an overflow of 2 and six leave 3.
std::vector<CalendarEvent> stackOn(const char *day, const char *next, int count)
{
    std::vector<CalendarEvent> events;
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray("E") + QByteArray::number(i);
        events.push_back(allDayEvent(id.constData(), day, next));
    }
    return events;
}

TEST(MonthWeekRowSizes, FollowTheFontsAndTheLunarLine)
{
    const AppSettings plain = rowSettings();
    EXPECT_DOUBLE_EQ(month_week_row::dateRowHeight(plain), 28.8);
    EXPECT_DOUBLE_EQ(month_week_row::eventRowHeight(plain), 20);
    EXPECT_DOUBLE_EQ(month_week_row::naturalHeight(plain), 90.8);
    // The height is exactly the natural one: 28.8 for the date and three rows of 20 make 88.8,
    // with 2 left over. The row budget of three then equals the eventCount the caller's layout was
    // made with, so that layout is used as it stands and Tuesday, column 1, hides two of its five
    // events.
    const Model fits = buildRow(rowInput(plain, stackOn("2024-05-14", "2024-05-15", 5)), 90.8);
    EXPECT_EQ(fits.maxRows, 3);
    EXPECT_FALSE(fits.relaidOut) << "the caller's layout already has three rows";
    EXPECT_EQ(fits.layout.overflow[1], 2);

    const AppSettings lunar =
        rowSettings(Json{{"dateAlignment", "center"}, {"showLunar", true}, {"showEventTime", true}});
    EXPECT_DOUBLE_EQ(month_week_row::eventRowHeight(lunar), 30);
    EXPECT_DOUBLE_EQ(month_week_row::naturalHeight(lunar), 141.3);
    MonthWeekRowInput input = rowInput(lunar, stackOn("2024-05-14", "2024-05-15", 5));
    // Each of the seven days gets an entry, since a day left out would turn blank. The lunar text
    // is what makes the row set aside the 20 high strip checked below as metadataHeight.
    for (const CivilDate &d : input.layout.dates) {
        MonthDayInfo info;
        info.date = d;
        info.inMonth = true;
        info.lunar = QStringLiteral("初%1").arg(d.day % 10);
        input.dayInfo.insert(d.toString(), info);
    }
    const Model model = buildRow(input, 141.3);
    // The rows are 30 high and the lunar strip takes 20, so the events move up by the difference
    // of 10. The budget is four rows, yet three bars are drawn; the remaining row is the one the
    // lunar line uses. A budget of four differs from the caller's three, hence the new layout.
    EXPECT_DOUBLE_EQ(model.shift, 10);
    EXPECT_EQ(model.maxRows, 4);
    EXPECT_DOUBLE_EQ(model.metadataHeight, 20);
    EXPECT_TRUE(model.relaidOut);
    QList<double> tops;
    for (const Model::Bar &bar : model.bars)
        tops << bar.rect.top();
    // The bars are sorted by position first because the order of the model's list is not what is
    // tested. Their tops lie 30.5 apart, a row of 30 and a gap of 0.5: 49.8, 80.3, 110.8.
    std::sort(tops.begin(), tops.end());
    ASSERT_EQ(tops.size(), 3);
    EXPECT_NEAR(tops[0], 49.8, 1e-9);
    EXPECT_NEAR(tops[1], 80.3, 1e-9);
    EXPECT_NEAR(tops[2], 110.8, 1e-9);
    // On a desktop host the lunar line sits 2 below the date band.
    ASSERT_TRUE(model.cellAt(1)->metadata);
    EXPECT_NEAR(model.cellAt(1)->metadata->rect.top(), 28.8 + 2, 1e-9);
    EXPECT_NEAR(model.cellAt(1)->metadata->rect.height(), 18, 1e-9);
}

TEST(MonthWeekRowSizes, HorizontalPagingFillsTheHeightWithRows)
{
    struct Case {
        double eventArea;
        int rows;
        double rowHeight;
    };
    const AppSettings settings = rowSettings(Json{{"scrollDirection", "horizontal"}});
    // In horizontal paging the number of rows comes from the space, not from eventCount, which is
    // 3 here. With the 0.5 gap after each row, five rows of 19.4 use 99.5 of the 100 available,
    // and seven rows of 18.0 use 129.5 of 130. The height passed in adds the 28.8 date band and
    // another 0.5 to that area.
    for (const Case c : {Case{100, 5, 19.4}, Case{130, 7, 18.0}}) {
        const Model model = buildRow(rowInput(settings, {}), c.eventArea + 28.8 + 0.5);
        EXPECT_EQ(model.maxRows, c.rows) << c.eventArea;
        EXPECT_NEAR(model.rowHeight, c.rowHeight, 1e-9) << c.eventArea;
    }
    // Too low for any row: every event is counted in the badge.
    const Model none = buildRow(rowInput(rowSettings(), stackOn("2024-05-14", "2024-05-15", 2)), 30);
    // A height of 30 leaves 1.2 below the 28.8 date band, which is no room for a row of 20.
    // Instead of dropping the events silently, the model draws no bars and counts both in
    // Tuesday's badge.
    EXPECT_EQ(none.maxRows, 0);
    EXPECT_TRUE(none.bars.empty());
    ASSERT_EQ(none.badges.size(), 1u);
    EXPECT_EQ(none.badges[0].text, QStringLiteral("+2"));
}

TEST(MonthWeekRowMetadata, AHolidayKeepsOnlyItsOwnDaysFirstRow)
{
    const AppSettings settings = rowSettings(Json{{"showHolidays", true}});
    MonthWeekRowInput input = rowInput(settings, {allDayEvent("Trip", "2024-05-13", "2024-05-16")});
    MonthDayInfo holiday;
    holiday.date = CivilDate{2024, 5, 14};
    holiday.inMonth = true;
    holiday.holiday = QStringLiteral("みどりの日");
    input.dayInfo.insert(QStringLiteral("2024-05-14"), holiday);
    // The other six days are entered without a holiday. Without them they would be blank rather
    // than ordinary days, and the check that Monday has a cell but no metadata would have nothing
    // to look at.
    for (int i : {0, 2, 3, 4, 5, 6}) {
        MonthDayInfo info;
        info.date = input.layout.dates[i];
        info.inMonth = true;
        input.dayInfo.insert(info.date.toString(), info);
    }
    const Model model = buildRow(input, 90.8);
    const Model::Cell *tuesday = model.cellAt(1);
    ASSERT_TRUE(tuesday && tuesday->metadata);
    EXPECT_EQ(tuesday->metadata->text, QStringLiteral("みどりの日"));
    EXPECT_EQ(tuesday->metadata->color, QColor::fromRgba(ui::tokens::todayRed));
    EXPECT_FALSE(model.cellAt(0)->metadata);
    // The trip starts in row 0 on Monday and continues below the holiday's name.
    std::map<int, int> rowByColumn;
    // Spreads each visible segment over the columns it covers, so the test does not depend on
    // where the layout cuts the event into pieces. The trip covers columns 0 to 2; Monday must
    // stay in row 0 although Tuesday's piece has to drop to row 1 to make room for the holiday
    // name.
    for (const MonthEventSegment &segment : model.layout.segments)
        if (segment.visible)
            for (int k = segment.startColumn; k <= segment.endColumn; ++k)
                rowByColumn[k] = segment.row;
    EXPECT_EQ(rowByColumn[0], 0);
    EXPECT_EQ(rowByColumn[1], 1);
}

TEST(MonthWeekRowMetadata, LayingOutAgainGivesWhatAFreshLayoutGives)
{
    // Events that run in from the week before and out into the next, stacked
    // deeper than the budget, under a holiday that reserves a row.
    const AppSettings settings = rowSettings(Json{{"showHolidays", true}});
    std::vector<CalendarEvent> events = stackOn("2024-05-15", "2024-05-16", 4);
    events.push_back(allDayEvent("Long", "2024-05-08", "2024-05-22"));
    events.push_back(allDayEvent("Tail", "2024-05-16", "2024-05-25"));
    // In Tokyo this event runs from 23:00 on the 14th to 01:00 on the 16th, so a timed event that
    // touches three days takes part alongside the all-day ones.
    events.push_back(timedEvent("Late", "2024-05-14T14:00:00Z", "2024-05-15T16:00:00Z"));
    MonthWeekRowInput input = rowInput(settings, events);
    MonthDayInfo holiday;
    holiday.date = CivilDate{2024, 5, 15};
    holiday.holiday = QStringLiteral("Holiday");
    input.dayInfo.insert(holiday.date.toString(), holiday);
    for (int i : {0, 1, 3, 4, 5, 6}) {
        MonthDayInfo info;
        info.date = input.layout.dates[i];
        input.dayInfo.insert(info.date.toString(), info);
    }
    const Model model = buildRow(input, 120);
    ASSERT_TRUE(model.relaidOut);
    // Repeats by hand what the row has to work out for itself: the budget it found for its height,
    // one reserved row on the holiday and the set of days that have an entry. The layout made from
    // the original events with these options is the reference. A new option that affects the row's
    // own layout has to be added here as well.
    MonthCalendarLayout::WeekOptions options;
    options.maxRows = model.maxRows;
    options.reservedRowsByDate = {{QStringLiteral("2024-05-15"), 1}};
    options.visibleDates = QSet<QString>(input.dayInfo.keyBegin(), input.dayInfo.keyEnd());
    const MonthWeekLayout fresh = MonthCalendarLayout::week(input.layout.dates, events, settings, false, options);
    // The sizes are asserted before the loop since both lists are indexed with the same counter.
    // The pairs are compared in list order, so the new layout must also keep the order of a fresh
    // one. The continues flags matter for Long and Tail, which reach beyond the week and must not
    // lose that when laid out again.
    ASSERT_EQ(model.layout.segments.size(), fresh.segments.size());
    for (std::size_t i = 0; i < fresh.segments.size(); ++i) {
        const MonthEventSegment &a = model.layout.segments[i], &b = fresh.segments[i];
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.row, b.row) << b.key.toStdString();
        EXPECT_EQ(a.visible, b.visible) << b.key.toStdString();
        EXPECT_EQ(a.continuesBefore, b.continuesBefore) << b.key.toStdString();
        EXPECT_EQ(a.continuesAfter, b.continuesAfter) << b.key.toStdString();
    }
    EXPECT_EQ(model.layout.overflow, fresh.overflow);
}

TEST(MonthWeekRowBars, ABarAcrossABlankDayReportsTheDrawnDayUnderThePointer)
{
    MonthWeekRowInput input = rowInput(rowSettings(), {allDayEvent("Trip", "2024-05-13", "2024-05-16")});
    for (int i : {0, 2, 3, 4, 5, 6}) {
        MonthDayInfo info;
        info.date = input.layout.dates[i];
        info.inMonth = true;
        input.dayInfo.insert(info.date.toString(), info);
    }
    const Model model = buildRow(input, 90.8);
    EXPECT_FALSE(model.cellAt(1)) << "Tuesday is blank";
    const Model::Bar *bar = barOf(model, QStringLiteral("Trip"));
    ASSERT_TRUE(bar);
    // The bar lists the drawn days it covers, columns 0 and 2, although its rectangle runs on over
    // the blank Tuesday to the right edge of Wednesday less 0.25. The extra parentheses are needed
    // because the macro would otherwise split its arguments at the comma inside the braces.
    EXPECT_EQ(bar->columns, (QList<int>{0, 2}));
    EXPECT_NEAR(bar->rect.right(), model.columns.edges[3] - 0.25, 1e-9) << "drawn across the blank Tuesday";
    // dayAtBarX takes a position measured from the left edge of the bar, so the column edge is
    // converted first. Over the blank Tuesday the answer stays on Monday, the last drawn day
    // before it, right up to the edge; one pixel further it is Wednesday. A tap can thus never
    // report a day that is not shown.
    const double tuesdayRight = model.columns.edges[2] - bar->rect.left();
    EXPECT_EQ(model.dayAtBarX(*bar, 10), (CivilDate{2024, 5, 13}));
    EXPECT_EQ(model.dayAtBarX(*bar, tuesdayRight - 1), (CivilDate{2024, 5, 13}));
    EXPECT_EQ(model.dayAtBarX(*bar, tuesdayRight + 1), (CivilDate{2024, 5, 15}));
}

TEST(MonthWeekRowBars, DimPastAndOutOfMonthBars)
{
    const AppSettings paging = rowSettings(Json{{"scrollDirection", "horizontal"},
                                                {"japan", {{"eventPastColorOpacity", 0.4}, {"eventCrossDay", true}}}});
    // The week of 27 May 2024 shown under April: every day is out of the month.
    MonthWeekRowInput input = rowInput(paging,
                                       {allDayEvent("Next", "2024-05-28", "2024-05-29"),
                                        allDayEvent("Across", "2024-04-30", "2024-05-29"),
                                        timedEvent("Past", "2024-05-13T01:00:00Z", "2024-05-13T02:00:00Z")},
                                       CivilDate{2024, 5, 27});
    input.month = CivilDate{2024, 4, 1};
    Model model = buildRow(input, 130);
    // The now of the input is still 15 May, so an event on the 28th is not past and its 0.3 comes
    // from the month alone. The third event lies on the 13th, outside this week, and plays no part
    // until the next input.
    EXPECT_NEAR(barOf(model, QStringLiteral("Next"))->opacity, 0.3, 1e-9);
    EXPECT_NEAR(barOf(model, QStringLiteral("Across"))->opacity, 1, 1e-9) << "starts in another month";

    // A past timed event on an out-of-month day.
    input = rowInput(paging, {timedEvent("Past", "2024-05-13T01:00:00Z", "2024-05-13T02:00:00Z")});
    input.month = CivilDate{2024, 4, 1};
    model = buildRow(input, 130);
    // The two reasons to fade multiply: 0.3 for a day outside the shown month times the 0.4 set
    // for past events gives 0.12. The event ended at 11:00 Tokyo time on the 13th, two days before
    // now.
    EXPECT_NEAR(barOf(model, QStringLiteral("Past"))->opacity, 0.12, 1e-9);
    // Vertical months never dim by month.
    input.settings = rowSettings(Json{{"japan", {{"eventPastColorOpacity", 0.4}}}});
    // Just the settings were swapped, so the layout is still the one made for horizontal paging.
    // With vertical scrolling the month factor drops out and the 0.4 for past events remains. The
    // model here is a temporary, and the bar pointer is good until the end of this statement.
    EXPECT_NEAR(barOf(buildRow(input, 90.8), QStringLiteral("Past"))->opacity, 0.4, 1e-9);
}

TEST(MonthWeekRowCells, SelectionTodayStripAndExportFrames)
{
    MonthWeekRowInput input = rowInput(rowSettings(), {});
    input.selectedDate = CivilDate{2024, 5, 15}; // today
    MonthDayInfo painted;
    painted.date = CivilDate{2024, 5, 15};
    painted.inMonth = true;
    painted.isToday = true;
    painted.backgroundColor = 0xFF4CAF50;
    painted.backgroundOpacity = 0.5;
    for (const CivilDate &d : input.layout.dates) {
        MonthDayInfo info;
        info.date = d;
        info.inMonth = true;
        // Only the 15th gets the painted entry and the others a plain one, so one model shows both
        // cases: a coloured strip on the 15th and a fully transparent fill on Monday.
        input.dayInfo.insert(d.toString(), d == painted.date ? painted : info);
    }
    Model model = buildRow(input, 90.8);
    const Model::Cell *today = model.cellAt(2);
    EXPECT_TRUE(today->rectSelected);
    EXPECT_DOUBLE_EQ(today->borderWidth, 2);
    EXPECT_EQ(today->borderColor, QColor::fromRgba(ui::tokens::todayRed));
    ASSERT_TRUE(today->strip);
    EXPECT_EQ(today->strip->rgba(), mix(kWhite, 0xFF4CAF50, 0.5));
    EXPECT_EQ(model.cellAt(0)->fill.alpha(), 0) << "no colour: transparent";

    input.exportSelection = QSet<QString>{QStringLiteral("2024-05-13")};
    // The cell pointer taken above belongs to the model that is replaced here, so cells are looked
    // up again from now on. The selected date is still set in the input; it is the export
    // selection that keeps it from being shown.
    model = buildRow(input, 90.8);
    EXPECT_FALSE(model.cellAt(2)->selected) << "picking for export hides the selection";
    EXPECT_TRUE(model.cellAt(0)->exported);
    EXPECT_FALSE(model.cellAt(1)->exported);
}

TEST(MonthWeekRowCells, WeatherShowsForTodayAndTheSixDaysAfter)
{
    const AppSettings settings = rowSettings(Json{{"japan", {{"showWeather", true}}}});
    MonthWeekRowInput input = rowInput(settings, {}, CivilDate{2024, 5, 20});
    input.now = ZonedDateTime(CalendarDates::fromCivil(CivilDate{2024, 5, 20}, 9 * 60, QStringLiteral("Asia/Tokyo")),
                              CalendarDates::zone(QStringLiteral("Asia/Tokyo")));
    for (int i = 0; i < 7; ++i) {
        MonthDayInfo info;
        info.date = input.layout.dates[i];
        info.inMonth = true;
        MonthWeatherDay weather;
        weather.date = info.date;
        weather.code = 1000;
        weather.text = QStringLiteral("Sunny");
        weather.minCelsius = 11.5;
        weather.maxCelsius = 20.4;
        info.weather = weather;
        input.dayInfo.insert(info.date.toString(), info);
    }
    // The next Monday: today + 7.
    input.layout = MonthCalendarLayout::week(weekOf(CivilDate{2024, 5, 21}).mid(0, 7), {}, settings, false);
    for (int i = 0; i < 7; ++i) {
        // Copies each entry to the following date. From the second step on, the entry read is the
        // one written just before, which does no harm because all of them hold the same weather
        // apart from the date, and the date is set anew. Both the day and its weather need the new
        // date.
        MonthDayInfo info = input.dayInfo.value(CivilDate{2024, 5, 20}.addDays(i).toString());
        info.date = CivilDate{2024, 5, 21}.addDays(i);
        info.weather->date = info.date;
        input.dayInfo.insert(info.date.toString(), info);
    }
    const Model model = buildRow(input, 90.8);
    // The 21st ... 26th are today + 1 ... + 6, the 27th is + 7.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(model.cellAt(i)->weather) << i;
    EXPECT_FALSE(model.cellAt(6)->weather);
    // The temperatures are rounded to whole degrees, the lowest first: 11.5 becomes 12 and 20.4
    // becomes 20.
    EXPECT_EQ(model.cellAt(0)->weather->label, QStringLiteral("Sunny 12° / 20°"));
    // The lunar rectangle is measured from the left of its cell and the weather rectangle from the
    // left of the row, so the cell's left edge is subtracted before they are compared. The lunar
    // text has to end where the weather begins, or earlier.
    EXPECT_LE(model.cellAt(0)->lunarRect.right(), model.cellAt(0)->weather->rect.left() - model.cellAt(0)->rect.left());
}

TEST(MonthWeekRowBars, StylesShadesAndTexts)
{
    const quint32 blue = 0xFF2962FF;
    const Json colour = {{"color", blue}};
    struct Case {
        int style;
        bool dark;
        const char *end;
        int drawnStyle;
        quint32 fill;
        double padding, stripe;
    };
    // The end date decides whether the event covers one day or three. Style 4 is drawn as style 3
    // on the three-day bar, with its fill, padding of 6.5 and stripe of 2.5, but keeps its own
    // transparent look on the one-day bar. The last two rows check that a dark theme mixes the
    // fill with black where a light one uses white.
    const Case cases[] = {
        {4, false, "2024-05-16", 3, mix(blue, kWhite, 0.75), 6.5, 2.5},
        {4, false, "2024-05-14", 4, 0x00000000, 4, 2},
        {3, true, "2024-05-14", 3, mix(blue, kBlack, 0.75), 6.5, 2.5},
        {2, true, "2024-05-14", 2, mix(blue, kBlack, 0.7), 2, 0},
    };
    for (const Case &c : cases) {
        const AppSettings settings = rowSettings(Json{{"eventStyle", c.style}});
        const Model model =
            buildRow(rowInput(settings, {allDayEvent("A", "2024-05-13", c.end, colour)}), 90.8, rowEnvironment(true, c.dark));
        const Model::Bar &bar = model.bars.at(0);
        EXPECT_EQ(bar.style, c.drawnStyle) << c.style << c.end;
        EXPECT_EQ(bar.fill.rgba(), c.fill) << c.style << c.end;
        EXPECT_DOUBLE_EQ(bar.leftPadding, c.padding) << c.style;
        EXPECT_DOUBLE_EQ(bar.stripeWidth, c.stripe) << c.style;
        EXPECT_DOUBLE_EQ(bar.borderWidth, 1.15) << "all-day";
        if (c.style == 2) {
            EXPECT_EQ(bar.borderColor.rgba(), mix(blue, kBlack, 0.3));
            EXPECT_EQ(bar.text, QColor(Qt::white));
        }
    }

    // A title's line break shows as a space; the time line follows the clock setting.
    const CalendarEvent lunch = timedEvent("L", "2024-05-14T05:05:00Z", "2024-05-14T06:00:00Z",
                                           Json{{"title", "Lunch\nwith Ann"}});
    Model model = buildRow(rowInput(rowSettings(Json{{"showEventTime", true}, {"use24Hour", false}}), {lunch}), 141);
    EXPECT_EQ(model.bars.at(0).title, QStringLiteral("Lunch with Ann"));
    EXPECT_EQ(model.bars.at(0).event.title(), QStringLiteral("Lunch\nwith Ann"));
    // 05:05Z is 14:05 in Tokyo. The expected text comes from the shared formatter, so its exact
    // wording is not repeated here; the check for 2:05 below makes sure that the hour really is in
    // the twelve-hour form.
    EXPECT_EQ(model.bars.at(0).time, CalendarDates::time(LocalDateTime{CivilDate{2024, 5, 14}, 14, 5}, false,
                                                         QStringLiteral("en")));
    EXPECT_TRUE(model.bars.at(0).time->contains(QStringLiteral("2:05"))) << model.bars.at(0).time->toStdString();
    model = buildRow(rowInput(rowSettings(Json{{"showEventTime", true}, {"use24Hour", true}}), {lunch}), 141);
    EXPECT_EQ(model.bars.at(0).time, QStringLiteral("14:05"));
    model = buildRow(
        rowInput(rowSettings(Json{{"showEventTime", true}}), {allDayEvent("D", "2024-05-14", "2024-05-15")}), 141);
    EXPECT_FALSE(model.bars.at(0).time) << "all-day events show no time";
}

TEST(MonthWeekRowBars, DoneDaysAreShadedOnTodos)
{
    const AppSettings settings = rowSettings(Json{{"useEventsAsTodos", true}});
    const CalendarEvent trip =
        allDayEvent("Trip", "2024-05-13", "2024-05-16", Json{{"completedDates", Json::array({"2024-05-14"})}});
    const Model model = buildRow(rowInput(settings, {trip}), 90.8);
    const Model::Bar &bar = model.bars.at(0);
    ASSERT_EQ(bar.completedRects.size(), 1);
    // The shaded rectangle is relative to the bar, not to the row. The bar starts on Monday and
    // Tuesday is done, so the shade begins one column into the bar, at the edge of column 1 less
    // the bar's own left.
    EXPECT_NEAR(bar.completedRects[0].left(), model.columns.edges[1] - bar.rect.left(), 1e-9);
    EXPECT_FALSE(bar.checked) << "only one-day bars carry a checked state";
}

class RecordingRowHaptics final : public ui::Haptics {
public:
    // The comparison gives 0 or 1, so other kinds of feedback pass without being counted.
    void play(Feedback feedback) override { light += feedback == Feedback::lightImpact; }
    int light = 0;
};

// The row as the month screen shows it: theme, app scope with the language
// tables, pointer input on a desktop host, an overlay.
class WeekViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock goes in before anything else is created, so that whatever reads the time
        // or starts a timer during setup already uses it. The language setting is stored before
        // the language service loads, and both are awaited, because the tests compare spoken names
        // with the English texts.
        Clock::setInstance(&clock);
        repository = std::make_unique<WorkspaceRepository>(std::make_shared<testing_support::MemoryStorage>(),
                                                           AppSettings::windowsDefaults());
        testing_support::await(repository->initialize(QStringLiteral("Asia/Tokyo")));
        testing_support::await(repository->updateSettings(Json{{"language", "en"}}));
        testing_support::await(language.initialize());
    }
    void TearDown() override
    {
        // The window goes first, while the repository, language service, account and clock it was
        // given still exist. Events left over from its destruction are then run, still on the fake
        // clock, and only after that is the global instance cleared, since the clock is a member
        // and dies with the fixture.
        window.reset();
        testing_support::drainEvents();
        Clock::setInstance(nullptr);
    }

    MonthWeekRowView *open(MonthWeekRowInput input, MonthWeekRowCallbacks callbacks, bool pointer = true,
                   TargetPlatform platform = TargetPlatform::windows, QSize size = QSize(700, 91))
    {
        // Each call replaces the previous window, and with it the row returned earlier. A test
        // that compares two rows must copy pictures, areas and bars out of the first before
        // opening the second.
        window = std::make_unique<QWidget>();
        // The window is 40 higher than the row. That strip lets the tests rest the pointer off the
        // row or place a foreign drag card at y 100, below a row of 91.
        window->resize(size.width(), size.height() + 40);
        ui::ThemeData data = ui::Theme::fallback();
        data.theme.platform = platform;
        data.theme.scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        // Theme, app scope and input mode are attached to the window before the row is put into
        // it, so the row can find them through its parents at its first build. They are children
        // of the window and are deleted with it.
        new ui::Theme(window.get(), data);
        new AppScope(window.get(), AppServices{repository.get(), &language, &account});
        new CalendarInteraction(window.get(), pointer ? CalendarInputMode::pointer : CalendarInputMode::touch);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *overlay = new ui::Overlay(window.get());
        layout->addWidget(overlay);
        auto *row = new MonthWeekRowView;
        row->setTextMeasurer(measurer);
        row->setBodyHeight(size.height());
        row->setInput(std::move(input));
        row->setCallbacks(std::move(callbacks));
        overlay->setBase(row);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        testing_support::drainEvents();
        // Showing the window and running events can leave a build pending. Forcing it here means
        // the returned row has a current model, and tests may read bars and areas at once.
        row->rebuildIfNeeded();
        return row;
    }

    QPoint centreOf(QWidget *area) const { return area->rect().center(); }

    FakeClock clock;
    std::unique_ptr<WorkspaceRepository> repository;
    LanguageService language{testing_support::sourcePath(QStringLiteral("resources/assets/i18n"))};
    testing_support::SignedInAccount account;
    std::shared_ptr<RowMetrics> measurer = std::make_shared<RowMetrics>();
    // Declared last so that it is destroyed first, ahead of the services its widgets point to,
    // even if TearDown did not get to reset it.
    std::unique_ptr<QWidget> window;
};

TEST_F(WeekViewTest, KeysAndNamesTheModelsItems)
{
    const AppSettings settings = rowSettings();
    // Six events on one day against three rows give three bars and a badge of +3. The names
    // checked here are more than labels: other tests find the areas through them, and a bar's area
    // has the bar's key as its object name.
    MonthWeekRowView *row = open(rowInput(settings, stackOn("2024-05-14", "2024-05-15", 6)), {});
    QWidget *tuesday = row->cellArea(QStringLiteral("2024-05-14"));
    ASSERT_TRUE(tuesday);
    EXPECT_EQ(tuesday->objectName(), QStringLiteral("month-day-2024-05-14"));
    EXPECT_EQ(tuesday->accessibleName(), QStringLiteral("Tuesday, May 14, 2024"));
    EXPECT_TRUE(row->findChild<QWidget *>(QStringLiteral("month-day-background-2024-05-14")));
    QWidget *badge = row->badgeArea(QStringLiteral("2024-05-14"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->objectName(), QStringLiteral("month-overflow-2024-05-14"));
    EXPECT_EQ(badge->accessibleName(), language.strings(QStringLiteral("en"), QStringLiteral("en"))
                                           .t(QStringLiteral("ui.month.calendar.more_events"), {{"count", 3}}));
    EXPECT_EQ(row->model().badges.at(0).text, QStringLiteral("+3"));
    const MonthWeekRowModel::Bar &bar = row->model().bars.at(0);
    QWidget *area = row->barArea(bar.key);
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->objectName().startsWith(QStringLiteral("month-event-")));
    EXPECT_TRUE(area->objectName().endsWith(QStringLiteral(":0:1-1")));
    EXPECT_EQ(area->accessibleName(), bar.event.title());
}

// A bar of a title left blank reads as untitled, drawn and announced.
TEST_F(WeekViewTest, ABlankTitleReadsUntitledOnItsBar)
{
    const AppSettings settings = rowSettings();
    MonthWeekRowView *row = open(rowInput(settings, {allDayEvent("B1", "2024-05-14", "2024-05-15", {{"title", "  "}}),
                                                     allDayEvent("B2", "2024-05-15", "2024-05-16", {{"title", ""}})}),
                                 {});
    const QString untitled = language.strings(QStringLiteral("en"), QStringLiteral("en")).t(QStringLiteral("event.untitled"));
    for (const char *id : {"B1", "B2"}) {
        const Model::Bar *bar = barOf(row->model(), QString::fromLatin1(id));
        ASSERT_TRUE(bar) << id;
        EXPECT_EQ(bar->title, untitled) << id;
        EXPECT_EQ(row->barArea(bar->key)->accessibleName(), untitled) << id;
    }
}

// The custom action of a bar's accessible element labelled "toggle completion", if any.
QString toggleActionOf(QAccessibleInterface *a11y)
{
    // An accessible element need not offer actions at all, so null is an ordinary answer and gives
    // an empty name. The action is found by its English label, which matches the language chosen
    // in SetUp, because its internal name is not known to the test.
    QAccessibleActionInterface *actions = a11y->actionInterface();
    if (!actions)
        return {};
    const QString label = LocalizedMessages::text(u"en", QStringLiteral("core.calendar.toggle_completion"));
    for (const QString &name : actions->actionNames())
        if (actions->localizedActionName(name) == label)
            return name;
    return {};
}

TEST_F(WeekViewTest, TodoBarsReportTheirCompletionAndToggleIt)
{
    QStringList toggles;
    MonthWeekRowCallbacks callbacks;
    callbacks.onEventTap = [](const CalendarEvent &, const CivilDate &) {};
    // The last argument is the state asked for, not the present one: toggling an event that is
    // done reports completed as false, logged as open.
    callbacks.onToggleCompletion = [&](const CalendarEvent &e, const CivilDate &d, bool completed) {
        toggles << QStringLiteral("%1 %2 %3").arg(e.id(), d.toString(), completed ? "done" : "open");
    };
    const std::vector<CalendarEvent> events = {
        allDayEvent("Done", "2024-05-14", "2024-05-15", Json{{"completedDates", Json::array({"2024-05-14"})}}),
        allDayEvent("Open", "2024-05-15", "2024-05-16"),
        allDayEvent("Trip", "2024-05-16", "2024-05-19", Json{{"completedDates", Json::array({"2024-05-16"})}})};
    MonthWeekRowView *row = open(rowInput(rowSettings(Json{{"useEventsAsTodos", true}}), events), callbacks);

    struct Case {
        const char *id;
        bool checkable;
        bool checked;
        QString toggled;
    };
    // Each expected line names the event, the day and the state after the toggle. Done was
    // complete on the 14th, so it becomes open. Trip is complete on the 16th, its first of three
    // days, so its toggle also says open, although the bar itself reports neither checkable nor
    // checked.
    const Case cases[] = {
        {"Done", true, true, QStringLiteral("Done 2024-05-14 open")},
        {"Open", true, false, QStringLiteral("Open 2024-05-15 done")},
        // Several days carry no checked state; the toggle acts on the first day.
        {"Trip", false, false, QStringLiteral("Trip 2024-05-16 open")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const MonthWeekRowModel::Bar *bar = barOf(row->model(), QString::fromLatin1(c.id));
        ASSERT_TRUE(bar);
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(row->barArea(bar->key));
        ASSERT_TRUE(a11y);
        EXPECT_EQ(a11y->text(QAccessible::Name), QString::fromLatin1(c.id));
        EXPECT_EQ(a11y->role(), QAccessible::Button);
        EXPECT_EQ(bool(a11y->state().checkable), c.checkable);
        EXPECT_EQ(bool(a11y->state().checked), c.checked);
        const QString action = toggleActionOf(a11y);
        ASSERT_FALSE(action.isEmpty());
        toggles.clear();
        a11y->actionInterface()->doAction(action);
        EXPECT_EQ(toggles, QStringList{c.toggled});
    }

    // Completed elsewhere: the same element reports the new state.
    std::vector<CalendarEvent> done = events;
    done[1] = allDayEvent("Open", "2024-05-15", "2024-05-16", Json{{"completedDates", Json::array({"2024-05-15"})}});
    row->setInput(rowInput(rowSettings(Json{{"useEventsAsTodos", true}}), done));
    row->rebuildIfNeeded();
    // The key is read from the new model after the rebuild, as the earlier bar pointers belong to
    // the model that has been replaced.
    const QString openKey = barOf(row->model(), QStringLiteral("Open"))->key;
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row->barArea(openKey))->state().checked);

    // Not a to-do row, or nobody to toggle: no checked state and no action.
    row->setInput(rowInput(rowSettings(), events));
    row->rebuildIfNeeded();
    QAccessibleInterface *plain =
        QAccessible::queryAccessibleInterface(row->barArea(barOf(row->model(), QStringLiteral("Done"))->key));
    EXPECT_FALSE(plain->state().checkable);
    EXPECT_TRUE(toggleActionOf(plain).isEmpty());
    callbacks.onToggleCompletion = nullptr;
    row->setInput(rowInput(rowSettings(Json{{"useEventsAsTodos", true}}), events));
    // The row was given its own copy of the callbacks when it was opened, so clearing the local
    // one has no effect until it is passed again. The checked state comes from the settings and
    // the event and stays; the action also needs somebody to handle it and goes away.
    row->setCallbacks(callbacks);
    row->rebuildIfNeeded();
    QAccessibleInterface *unhandled =
        QAccessible::queryAccessibleInterface(row->barArea(barOf(row->model(), QStringLiteral("Done"))->key));
    EXPECT_TRUE(unhandled->state().checked);
    EXPECT_TRUE(toggleActionOf(unhandled).isEmpty());
}

TEST_F(WeekViewTest, RepaintsMeasureNothingAndRebuildOnlyOnNewInputsOrSizes)
{
    MonthWeekRowView *row = open(rowInput(rowSettings(Json{{"showLunar", true}}), stackOn("2024-05-14", "2024-05-15", 6)), {});
    const int builds = row->modelBuilds();
    const int measured = measurer->calls;
    // Makes the comparison below mean something: if the row never used this measurer, both counts
    // would be 0 and the test would pass without checking that a repaint measures nothing.
    EXPECT_GT(measured, 0);
    for (int i = 0; i < 5; ++i)
        row->repaint();
    EXPECT_EQ(measurer->calls, measured);
    EXPECT_EQ(row->modelBuilds(), builds);
    row->resize(640, row->height());
    // No events are run between the resize and this check, so the row has to rebuild during the
    // resize itself, and exactly once.
    EXPECT_EQ(row->modelBuilds(), builds + 1);
    EXPECT_DOUBLE_EQ(row->model().size.width(), 640);
}

// A row keeps what does not depend on its width when only the width changes:
// widened or narrowed, it draws and places its areas as a row opened at that
// width does, with every header, text fit and badge of the case.
TEST_F(WeekViewTest, AResizedRowDrawsWhatARowOpenedAtItsWidthDraws)
{
    struct Case {
        const char *name;
        Json settings;
        CivilDate monday;
        bool desktop;
        bool weather;
    };
    const Case cases[] = {
        {"holidays, lunar and week numbers, centred",
         Json{{"showHolidays", true},
              {"showLunar", true},
              {"showRokuyou", true},
              {"showWeekNumbers", true},
              {"dateAlignment", "center"}},
         CivilDate{2024, 4, 29}, true, false},
        {"weather, lunar and done days",
         Json{{"showLunar", true}, {"useEventsAsTodos", true}, {"japan", {{"showWeather", true}}}},
         CivilDate{2024, 5, 13}, true, true},
        {"a phone's compact header",
         Json{{"showLunar", true}, {"showRokuyou", true}, {"japan", {{"showWeather", true}}}}, CivilDate{2024, 5, 13},
         false, true},
    };
    const auto inputOf = [](const Case &c) {
        const AppSettings settings = rowSettings(c.settings);
        // All cases share one list of events, and the week decides which of them count. In the
        // week of 29 April only Trip, from the 1st to the 3rd, is visible; in the week of the 13th
        // it is the five stacked events and the completed Walk. Weather is added from the 15th on,
        // the day the input regards as today.
        std::vector<CalendarEvent> events = stackOn("2024-05-14", "2024-05-15", 5);
        events.push_back(
            allDayEvent("Trip", "2024-05-01", "2024-05-04", Json{{"completedDates", Json::array({"2024-05-02"})}}));
        events.push_back(
            allDayEvent("Walk", "2024-05-16", "2024-05-17", Json{{"completedDates", Json::array({"2024-05-16"})}}));
        MonthWeekRowInput input = rowInput(settings, events, c.monday);
        MonthCalendarMetadata::DayOptions options;
        options.today = input.now;
        for (const CivilDate &d : input.layout.dates) {
            MonthDayInfo info =
                MonthCalendarMetadata::day(d, QStringLiteral("ja"), CivilDate{2024, 5, 1}, settings, options);
            if (c.weather && d >= CivilDate{2024, 5, 15}) {
                MonthWeatherDay weather;
                weather.date = d;
                weather.code = d.day % 2 ? 1000 : 1183;
                weather.text = QStringLiteral("Sunny");
                weather.minCelsius = 9.4;
                weather.maxCelsius = 21.6;
                info.weather = weather;
            }
            input.dayInfo.insert(d.toString(), info);
        }
        return input;
    };
    // The areas the row places, by name.
    const auto areasOf = [](MonthWeekRowView *row) {
        QMap<QString, QRect> areas;
        for (QWidget *child : row->findChildren<QWidget *>())
            if (!child->objectName().isEmpty())
                areas.insert(child->objectName(), child->geometry());
        return areas;
    };
    // From here on open hands the row a null measurer, so the fixed-width fake takes no part in
    // the pictures compared below.
    measurer.reset();
    for (const Case &c : cases) {
        const TargetPlatform platform = c.desktop ? TargetPlatform::windows : TargetPlatform::other;
        // The row opens at 700, so one width makes it narrower and the other wider. Both
        // directions matter because text that fitted may have to be cut, and text that was cut may
        // fit again.
        for (int width : {520, 913}) {
            MonthWeekRowView *resized = open(inputOf(c), {}, c.desktop, platform, QSize(700, 91));
            const int builds = resized->modelBuilds();
            window->resize(width, window->height());
            testing_support::drainEvents();
            ASSERT_EQ(resized->width(), width) << c.name;
            EXPECT_GT(resized->modelBuilds(), builds) << c.name;
            // The picture and the areas are copied now because the next open destroys this row.
            // Drawing and areas are compared separately: a row could look right and still place
            // the areas that take clicks where the old width had them.
            const QImage got = resized->grab().toImage();
            const QMap<QString, QRect> gotAreas = areasOf(resized);

            MonthWeekRowView *opened = open(inputOf(c), {}, c.desktop, platform, QSize(width, 91));
            ASSERT_EQ(opened->width(), width) << c.name;
            EXPECT_TRUE(got == opened->grab().toImage()) << c.name << " at " << width;
            EXPECT_EQ(gotAreas, areasOf(opened)) << c.name << " at " << width;
        }
    }
}

// A row told only of another selected date keeps the bars it laid out again
// for its own budget; a new height or any other new input lays them out afresh.
TEST_F(WeekViewTest, ARowGivenAnotherSelectionDrawsWhatARowOpenedWithItDraws)
{
    const AppSettings settings = rowSettings(Json{{"showHolidays", true}});
    // Stacked events on Tuesday and a holiday on Wednesday: the row lays the week
    // out again, with a budget other than its layout's.
    const auto inputOf = [&](int stacked, std::optional<CivilDate> selected) {
        // At a height of 70 only 41.2 remain below the date band, less than the 60 that three rows
        // need. Together with the holiday's reserved row this makes the model lay the week out
        // again, so there are bars of its own making that a change of selection could wrongly
        // reuse.
        std::vector<CalendarEvent> events = stackOn("2024-05-14", "2024-05-15", stacked);
        events.push_back(allDayEvent("Trip", "2024-05-13", "2024-05-17"));
        MonthWeekRowInput input = rowInput(settings, events);
        for (const CivilDate &d : input.layout.dates) {
            MonthDayInfo info;
            info.date = d;
            info.inMonth = true;
            if (d.day == 15)
                info.holiday = QStringLiteral("Holiday");
            input.dayInfo.insert(d.toString(), info);
        }
        input.selectedDate = selected;
        return input;
    };
    const auto barsOf = [](const MonthWeekRowModel &m) {
        QStringList out;
        for (const MonthWeekRowModel::Bar &bar : m.bars)
            out << QStringLiteral("%1 %2,%3 %4x%5")
                       .arg(bar.key)
                       .arg(bar.rect.x())
                       .arg(bar.rect.y())
                       .arg(bar.rect.width())
                       .arg(bar.rect.height());
        for (const MonthWeekRowModel::Badge &badge : m.badges)
            out << QStringLiteral("%1 on %2").arg(badge.text, badge.date.toString());
        return out;
    };
    // Says what else happens around the change of selection. The order of the two steps is tested
    // both ways: new events after the selection must replace the kept bars, and a selection set
    // after new events must not bring the old bars back.
    enum class Then { nothing, newInput, inputFirst, newHeight };
    struct Case {
        const char *name;
        std::optional<CivilDate> selected;
        Then then;
        int stacked;
        int height;
    };
    const Case cases[] = {
        {"another day", CivilDate{2024, 5, 16}, Then::nothing, 5, 70},
        {"no day", std::nullopt, Then::nothing, 5, 70},
        {"another day, then other events", CivilDate{2024, 5, 13}, Then::newInput, 2, 70},
        {"other events, then another day", CivilDate{2024, 5, 17}, Then::inputFirst, 7, 70},
        {"another day at another height", CivilDate{2024, 5, 16}, Then::newHeight, 5, 91},
    };
    measurer.reset();
    for (const Case &c : cases) {
        MonthWeekRowView *row =
            open(inputOf(5, CivilDate{2024, 5, 14}), {}, true, TargetPlatform::windows, QSize(700, 70));
        // Without a layout of its own the row would have nothing to keep, and the cases below
        // would prove nothing.
        ASSERT_TRUE(row->model().relaidOut) << c.name;
        if (c.then == Then::inputFirst)
            row->setInput(inputOf(c.stacked, CivilDate{2024, 5, 14}));
        row->setSelectedDate(c.selected);
        if (c.then == Then::newInput)
            row->setInput(inputOf(c.stacked, c.selected));
        if (c.then == Then::newHeight)
            row->setBodyHeight(c.height);
        // Input, selection and height may all still be waiting for one rebuild. Running the events
        // and then forcing the build makes the row settle before its picture is taken.
        testing_support::drainEvents();
        row->rebuildIfNeeded();
        ASSERT_EQ(row->input().selectedDate, c.selected) << c.name;
        const QImage got = row->grab().toImage();
        const QStringList gotBars = barsOf(row->model());

        MonthWeekRowView *opened =
            open(inputOf(c.stacked, c.selected), {}, true, TargetPlatform::windows, QSize(700, c.height));
        EXPECT_EQ(gotBars, barsOf(opened->model())) << c.name;
        EXPECT_TRUE(got == opened->grab().toImage()) << c.name;
    }
}

// Bars and badges are painted: their areas stand only where the pointer or
// the host's hit test reaches them, and only the latest few stay.
TEST_F(WeekViewTest, BarAreasStandWhereThePointerReachesThem)
{
    QStringList taps;
    MonthWeekRowCallbacks callbacks;
    callbacks.onEventTap = [&](const CalendarEvent &e, const CivilDate &d) { taps << e.id() + QLatin1Char(' ') + d.toString(); };
    callbacks.onDateTap = [&](const CivilDate &d) { taps << QStringLiteral("day ") + d.toString(); };
    // Two bars a day and a "+2" badge on each of the seven days.
    std::vector<CalendarEvent> events;
    for (int day = 0; day < 7; ++day)
        for (int i = 0; i < 4; ++i) {
            // The id holds the day and the place within the day, so D0-1 is the second event on
            // Monday. Each event fills a single day, which keeps each bar within one column and
            // makes its centre a clear target.
            const QByteArray id = "D" + QByteArray::number(day) + "-" + QByteArray::number(i);
            const QByteArray start = CivilDate{2024, 5, 13 + day}.toString().toLatin1();
            const QByteArray end = CivilDate{2024, 5, 14 + day}.toString().toLatin1();
            events.push_back(allDayEvent(id.constData(), start.constData(), end.constData()));
        }
    MonthWeekRowView *row = open(rowInput(rowSettings(), events), callbacks);
    ASSERT_FALSE(QAccessible::isActive());
    // A copy, not a reference, because the clicks and moves below may make the row rebuild, and
    // the references to single bars taken later must outlast that.
    const std::vector<Model::Bar> bars = row->model().bars;
    // There have to be more bars than areas that may stand; otherwise hovering them all would
    // never push one out and the limit would not be tested.
    ASSERT_GT(int(bars.size()), MonthWeekRowView::standingAreaLimit + 2);
    ASSERT_FALSE(row->model().badges.empty());
    EXPECT_EQ(row->standingAreas(), 0);
    const auto windowPoint = [&](const QRectF &rect) {
        return row->mapTo(window.get(), rect.center().toPoint());
    };

    // A press through the window lands on the bar it reaches first.
    const Model::Bar &pressed = bars[1];
    // The click goes to the native window rather than to an area, since the area does not exist
    // yet: the count was 0 just above. The row has to create it in time to receive this same
    // press.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, windowPoint(pressed.rect));
    clock.advance(1000);
    testing_support::drainEvents();
    EXPECT_EQ(taps, QStringList{pressed.event.id() + QStringLiteral(" 2024-05-13")});
    EXPECT_TRUE(row->findChild<QWidget *>(pressed.key));

    // The host asks what lies under a bar no pointer reached: a control, as before.
    const Model::Bar &asked = bars.back();
    // Asking what lies at a point is enough to make the area stand, without any pointer event. The
    // host must get the answer control for bars and badges alike; a painted bar without an area
    // would look like empty space to it.
    EXPECT_EQ(desktopInputTargetAt(row->mapToGlobal(asked.rect.center()), window.get()), DesktopInputTarget::control);
    EXPECT_TRUE(row->findChild<QWidget *>(asked.key));
    const Model::Badge &badge = row->model().badges.front();
    EXPECT_EQ(desktopInputTargetAt(row->mapToGlobal(badge.rect.center()), window.get()), DesktopInputTarget::control);

    // Hovering every bar in turn leaves the latest few standing, and the pressed one.
    for (const Model::Bar &bar : bars)
        QTest::mouseMove(window->windowHandle(), windowPoint(bar.rect));
    testing_support::drainEvents();
    EXPECT_LE(row->standingAreas(), MonthWeekRowView::standingAreaLimit);
    EXPECT_TRUE(row->findChild<QWidget *>(pressed.key));
    EXPECT_TRUE(row->findChild<QWidget *>(bars.back().key));
    // The first bar was hovered but is long past, so its area has been removed. The pressed bar is
    // the second in the list and stays although it was hovered just as early, so an area that took
    // a press is not dropped in favour of newer ones.
    EXPECT_FALSE(row->findChild<QWidget *>(bars.front().key));
    // Asked for by its key, an area stands again.
    EXPECT_EQ(row->barArea(bars.front().key)->objectName(), bars.front().key);
}

// A row first shown inside a window already on screen builds as it shows, so
// that its day areas show with it: they stand at once, the day under a resting
// pointer takes the pointer's enter as an area shown on its own does, and the
// row draws what a row built apart at its size draws.
TEST_F(WeekViewTest, ARowShownInAWindowOnScreenBuildsAsItShows)
{
    const MonthWeekRowInput input = rowInput(rowSettings(), {allDayEvent("Trip", "2024-05-13", "2024-05-16")});
    open(input, {});
    // Builds the reference picture in the same window so that it finds the same theme and
    // services, but hidden and by an explicit rebuild. The row is deleted afterwards so that it
    // cannot cover the one under test.
    const QImage apart = [&] {
        auto *row = new MonthWeekRowView(window.get());
        row->hide();
        row->setTextMeasurer(measurer);
        row->setBodyHeight(91);
        row->setInput(input);
        row->resize(700, 91);
        row->rebuildIfNeeded();
        QImage image = row->grab().toImage();
        delete row;
        return image;
    }();
    // The new row goes in a holder shown above the first one, as a page shows its rows.
    const auto showRow = [&](QPoint pointer) {
        // The cursor is placed and its events are run before the new row exists, so the pointer is
        // already resting when the row appears and no move follows that could help the areas
        // notice it.
        QCursor::setPos(window->mapToGlobal(pointer));
        testing_support::drainEvents();
        auto *holder = new QWidget(window.get());
        holder->setGeometry(0, 0, 700, 91);
        auto *row = new MonthWeekRowView(holder);
        row->setTextMeasurer(measurer);
        row->setBodyHeight(91);
        row->setInput(input);
        row->setGeometry(0, 0, 700, 91);
        // Everything is set while the holder is hidden, so the row gets its first chance to build
        // here. No events are run before returning, because the caller checks what stands
        // immediately after the show.
        holder->show();
        return row;
    };

    // The pointer rests below the rows.
    MonthWeekRowView *row = showRow(QPoint(350, 120));
    ASSERT_EQ(row->model().cells.size(), 7u) << "built as it showed";
    for (const Model::Cell &cell : row->model().cells) {
        QWidget *area = row->cellArea(cell.key);
        ASSERT_TRUE(area) << cell.key.toStdString();
        EXPECT_TRUE(area->isVisible()) << cell.key.toStdString();
        EXPECT_FALSE(area->underMouse()) << cell.key.toStdString();
    }
    testing_support::drainEvents();
    EXPECT_TRUE(row->grab().toImage() == apart);
    // The edges are copied since the row, along with its model, is deleted with its holder on the
    // next line but are still needed to aim at Thursday.
    const std::vector<double> edges(row->model().columns.edges.begin(), row->model().columns.edges.end());
    delete row->parentWidget();

    // The pointer rests on Thursday.
    row = showRow(QPoint(int((edges[3] + edges[4]) / 2), 60));
    // Thursday is column 3, and the cursor rests halfway between its two edges at y 60. Exactly
    // that day's area must believe the pointer is over it, without a mouse move having been sent.
    for (const Model::Cell &cell : row->model().cells)
        EXPECT_EQ(row->cellArea(cell.key)->underMouse(), cell.date == (CivilDate{2024, 5, 16}))
            << cell.key.toStdString();
}

TEST_F(WeekViewTest, BarTapsReportTheDayUnderThePointer)
{
    QList<std::pair<QString, CivilDate>> taps;
    MonthWeekRowCallbacks callbacks;
    callbacks.onEventTap = [&](const CalendarEvent &e, const CivilDate &d) { taps.append({e.id(), d}); };
    QList<CivilDate> dayTaps;
    callbacks.onDateTap = [&](const CivilDate &d) { dayTaps << d; };
    MonthWeekRowView *row = open(rowInput(rowSettings(), {allDayEvent("Trip", "2024-05-13", "2024-05-16")}), callbacks);
    const MonthWeekRowModel::Bar &bar = row->model().bars.at(0);
    QWidget *area = row->barArea(bar.key);
    // The middle of Wednesday, column 2, measured from the left of the bar because the click is
    // sent in the area's own coordinates. The bar starts on Monday, so a tap that reported the
    // event's first day would give the 13th instead of the 15th.
    const double wednesday = (row->model().columns.edges[2] + row->model().columns.edges[3]) / 2 - bar.rect.left();
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(int(wednesday), area->height() / 2));
    testing_support::drainEvents();
    ASSERT_EQ(taps.size(), 1);
    EXPECT_EQ(taps[0].first, QStringLiteral("Trip"));
    EXPECT_EQ(taps[0].second, (CivilDate{2024, 5, 15}));
    EXPECT_TRUE(dayTaps.isEmpty()) << "the bar takes the tap";

    QWidget *saturday = row->cellArea(QStringLiteral("2024-05-18"));
    QTest::mouseClick(saturday, Qt::LeftButton, {}, QPoint(saturday->width() / 2, saturday->height() - 5));
    // Moves the fake clock on a full second so that a tap still waiting on a timer is delivered
    // before the list is read. The click is 5 above the bottom of Saturday, where no bar lies.
    clock.advance(1000);
    testing_support::drainEvents();
    EXPECT_EQ(dayTaps, QList<CivilDate>{(CivilDate{2024, 5, 18})});
}

TEST_F(WeekViewTest, PointerHoverTintsOnlyDrawnDays)
{
    MonthWeekRowInput input = rowInput(rowSettings(), {});
    for (int i : {0, 2, 3, 4, 5, 6}) {
        MonthDayInfo info;
        info.date = input.layout.dates[i];
        info.inMonth = true;
        input.dayInfo.insert(info.date.toString(), info);
    }
    MonthWeekRowView *row = open(input, {});
    const auto &edges = row->model().columns.edges;
    QTest::mouseMove(row, QPoint(int((edges[0] + edges[1]) / 2), 50));
    EXPECT_EQ(row->hoveredColumn(), 0);
    QTest::mouseMove(row, QPoint(int((edges[1] + edges[2]) / 2), 50));
    EXPECT_EQ(row->hoveredColumn(), std::nullopt) << "Tuesday is not drawn";
    QTest::mouseMove(row, QPoint(int((edges[4] + edges[5]) / 2), 50));
    EXPECT_EQ(row->hoveredColumn(), 4);
    // The leave event is sent by hand, which clears the hover without depending on where the real
    // cursor is.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_EQ(row->hoveredColumn(), std::nullopt);
}

TEST_F(WeekViewTest, RendersMayInJapanese)
{
    // May 2024, Monday first, holidays and lunar on, a desktop host.
    const AppSettings settings = AppSettings::windowsDefaults().copyWith(
        Json{{"language", "ja"}, {"firstWeekday", 1}, {"showHolidays", true}, {"showLunar", true},
             {"timezone", "Asia/Tokyo"}, {"eventCount", 3}, {"showWeekNumbers", true},
             {"horizontalLines", true}, {"verticalLines", true}});
    // The picture is saved only when this variable names a directory. Without it the test still
    // builds and shows the whole month and checks the model.
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    measurer.reset();
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // 1 May 2024 is a Wednesday, so with Monday first the grid begins on 29 April. The first row
    // therefore holds both months, and its column 4 is Friday, 3 May.
    const QList<CivilDate> grid = CalendarDates::monthGrid(CivilDate{2024, 5, 1}, 1);
    std::vector<CalendarEvent> events = {
        allDayEvent("連休旅行", "2024-05-02", "2024-05-06", Json{{"color", 0xFF4CAF50}}),
        timedEvent("会議", "2024-05-08T01:00:00Z", "2024-05-08T02:00:00Z"),
        timedEvent("歯医者", "2024-05-08T05:00:00Z", "2024-05-08T06:00:00Z", Json{{"color", 0xFFE91E63}}),
        timedEvent("ランチ", "2024-05-08T03:00:00Z", "2024-05-08T04:00:00Z"),
        timedEvent("読書会", "2024-05-08T09:00:00Z", "2024-05-08T10:00:00Z"),
        timedEvent("ジム", "2024-05-08T10:00:00Z", "2024-05-08T11:00:00Z"),
        timedEvent("夕食", "2024-05-08T11:00:00Z", "2024-05-08T12:00:00Z"),
        allDayEvent("出張", "2024-05-20", "2024-05-23", Json{{"color", 0xFFFF9800}}),
    };
    const ZonedDateTime now(CalendarDates::fromCivil(CivilDate{2024, 5, 15}, 12 * 60, QStringLiteral("Asia/Tokyo")),
                            CalendarDates::zone(QStringLiteral("Asia/Tokyo")));
    QList<MonthWeekRowView *> rows;
    int busiest = 0;
    for (int w = 0; w < grid.size() / 7; ++w) {
        MonthWeekRowInput input;
        input.settings = settings;
        input.layout = MonthCalendarLayout::week(grid.mid(w * 7, 7), events, settings, false);
        for (const CivilDate &d : input.layout.dates) {
            MonthCalendarMetadata::DayOptions options;
            options.today = now;
            input.dayInfo.insert(d.toString(),
                                 MonthCalendarMetadata::day(d, QStringLiteral("ja"), CivilDate{2024, 5, 1}, settings, options));
        }
        input.now = now;
        input.month = CivilDate{2024, 5, 1};
        input.selectedDate = CivilDate{2024, 5, 15};
        input.locale = QStringLiteral("ja");
        input.calendars = {MirvoCalendar(QStringLiteral("mirvo:LOCAL"), QStringLiteral("Calendar"), 0xFF1E88E5)};
        auto *row = new MonthWeekRowView;
        // The rows are configured before they have a window. They come to the theme and services
        // only when the page is added to the window's layout further down, so the model is read
        // after the window is shown.
        row->setBodyHeight(month_week_row::naturalHeight(settings));
        row->setShowWeekdayHeader(w == 0);
        row->setInput(input);
        column->addWidget(row);
        rows << row;
        for (int n : input.layout.overflow)
            busiest = std::max(busiest, n);
    }
    window = std::make_unique<QWidget>();
    ui::ThemeData data = ui::Theme::fallback();
    data.theme.platform = TargetPlatform::windows;
    data.theme.scheme = schemeFromSeed(0xFF1F803F, Brightness::light, SchemeVariant::tonalSpot);
    new ui::Theme(window.get(), data);
    new AppScope(window.get(), AppServices{repository.get(), &language, &account});
    new CalendarInteraction(window.get(), CalendarInputMode::pointer);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    int height = 0;
    // The heights are added up from the rows themselves instead of multiplying one height, since
    // the first row also carries the weekday header.
    for (MonthWeekRowView *row : rows)
        height += row->height();
    window->resize(700, height);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    testing_support::drainEvents();
    // Six timed events fall on 8 May in Tokyo time and three rows are available, so three are
    // hidden, the most on any day of the month.
    EXPECT_EQ(busiest, 3);
    // Children's Day is red, and the trip runs across days.
    const MonthWeekRowModel &first = rows[0]->model();
    const MonthWeekRowModel::Cell *constitution = first.cellAt(4); // Friday the 3rd
    ASSERT_TRUE(constitution && constitution->metadata);
    EXPECT_EQ(constitution->metadata->color, QColor::fromRgba(ui::tokens::todayRed));
    // The trip from 2 May to the exclusive end on the 6th covers Thursday to Sunday, columns 3 to
    // 6 of this row, which gives the row at least one bar wider than a day.
    EXPECT_TRUE(std::any_of(first.bars.begin(), first.bars.end(), [](const auto &b) { return b.spansColumns; }));
    if (!dir.isEmpty())
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath(QStringLiteral("month-may-2024-ja.png"))));
}

TEST_F(WeekViewTest, HiddenEventsOpenTheOverflowPopoverOnRestAndOnTap)
{
    QList<CivilDate> taps;
    MonthWeekRowCallbacks callbacks;
    callbacks.onDateTap = [&](const CivilDate &d) { taps << d; };
    callbacks.eventsOnDate = [](const CivilDate &) { return std::vector<CalendarEvent>{allDayEvent("E5", "2024-05-14", "2024-05-15")}; };
    MonthWeekRowView *row = open(rowInput(rowSettings(), stackOn("2024-05-14", "2024-05-15", 6)), callbacks);
    ASSERT_TRUE(row->model().popover);
    MonthOverflowHover *hover = MonthOverflowHover::maybeOf(row);
    ASSERT_TRUE(hover);
    // Resting on the "+3" badge: the popover after 300 ms.
    QWidget *badge = row->badgeArea(QStringLiteral("2024-05-14"));
    auto *target = qobject_cast<MonthOverflowHoverTarget *>(badge->parentWidget());
    ASSERT_TRUE(target);
    // The enter event goes to the badge's parent, since that widget watches for the pointer to
    // rest. The popover opens on the fake clock after 300 ms and reports column 1, Tuesday.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(target, &enter);
    clock.advance(300);
    EXPECT_EQ(hover->openColumn(), 1);
    // Closed again so that the later check can only succeed through the tap. The clock is not
    // moved after this point, so the delay for resting cannot have opened it either.
    MonthOverflowHover::dismiss(row);
    // A tap on the badge selects the day and opens it at once.
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
    testing_support::drainEvents();
    EXPECT_EQ(taps, QList<CivilDate>{(CivilDate{2024, 5, 14})});
    EXPECT_EQ(hover->openColumn(), 1);
    // Days without hidden events have no target over their date band.
    EXPECT_FALSE(row->cellArea(QStringLiteral("2024-05-13"))->findChild<MonthOverflowHoverTarget *>());
    EXPECT_TRUE(row->cellArea(QStringLiteral("2024-05-14"))->findChild<MonthOverflowHoverTarget *>());
}

TEST_F(WeekViewTest, APhoneHostDrawsTheCompactHeaderWithItsOwnWeatherBadge)
{
    const AppSettings settings = rowSettings(Json{{"showLunar", true}, {"showRokuyou", true},
                                                  {"japan", {{"showWeather", true}}}});
    MonthWeekRowInput input = rowInput(settings, stackOn("2024-05-16", "2024-05-17", 4));
    for (const CivilDate &d : input.layout.dates) {
        MonthDayInfo info = MonthCalendarMetadata::day(d, QStringLiteral("ja"), CivilDate{2024, 5, 1}, settings);
        // Days before the 15th get no weather, so one row shows both kinds of header: Monday with
        // lunar text alone, and Thursday the 16th with a weather badge beside it.
        if (d >= CivilDate{2024, 5, 15}) {
            MonthWeatherDay weather;
            weather.date = d;
            weather.code = d.day % 2 ? 1000 : 1183;
            weather.text = QStringLiteral("Sunny");
            info.weather = weather;
        }
        input.dayInfo.insert(d.toString(), info);
    }
    measurer.reset();
    MonthWeekRowView *row = open(input, {}, false, TargetPlatform::other, QSize(390, 91));
    const MonthWeekRowModel &model = row->model();
    EXPECT_FALSE(model.desktopHeader);
    const MonthWeekRowModel::Cell *monday = model.cellAt(0);
    ASSERT_TRUE(monday->compactHeader);
    EXPECT_FALSE(monday->weather) << "before today";
    EXPECT_FALSE(monday->lunarParts.isEmpty());
    const MonthWeekRowModel::Cell *thursday = model.cellAt(3);
    ASSERT_TRUE(thursday->weather && thursday->compactWeather);
    // The badge must stay within Thursday's column and inside the date band, where it can cover
    // neither the next day nor an event bar. On this host it has a widget of its own, looked up by
    // name below.
    EXPECT_TRUE(QRectF(thursday->rect.left(), 0, thursday->rect.width(), model.dateRowHeight)
                    .contains(thursday->weather->rect));
    EXPECT_TRUE(row->findChild<QWidget *>(QStringLiteral("month-weather-2024-05-16")));
    const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
    if (!dir.isEmpty())
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath(QStringLiteral("month-week-phone.png"))));
}

// Presses and moves through the window, as the pointer kit hears them.
class WeekViewDragTest : public WeekViewTest {
protected:
    MonthWeekRowView *openDraggable(bool pointer = true, TargetPlatform platform = TargetPlatform::windows,
                            std::vector<CalendarEvent> events = {allDayEvent("Trip", "2024-05-14", "2024-05-15"),
                                                                 allDayEvent("Gym", "2024-05-16", "2024-05-17")})
    {
        // The callbacks write to a shared log in the order they are called, so the tests compare
        // sequences and not just occurrences. They capture the fixture, which outlives the row
        // because TearDown deletes the window first.
        callbacks.onEventMove = [this](const CalendarEvent &e, const CivilDate &d) {
            log << QStringLiteral("move %1 %2").arg(e.id(), d.toString());
        };
        callbacks.onEventMenu = [this](const CalendarEvent &e, const CivilDate &d, std::optional<QPointF>) {
            log << QStringLiteral("menu %1 %2").arg(e.id(), d.toString());
        };
        callbacks.onDragOrigin = [this](const CalendarEvent &e, const CivilDate &d) {
            log << QStringLiteral("origin %1 %2").arg(e.id(), d.toString());
        };
        callbacks.onEventDragEnded = [this](const CalendarEvent &e) { log << QStringLiteral("ended ") + e.id(); };
        return row = open(rowInput(rowSettings(), std::move(events)), callbacks, pointer, platform);
    }

    // The reference leads into the row's current model, so it is fetched again for each use rather
    // than kept over a drop or a rebuild.
    const MonthWeekRowModel::Bar &barNamed(const char *id) const { return *barOf(row->model(), QString::fromLatin1(id)); }
    // The middle of a day column, a little below the date band, in window coordinates.
    QPoint dayPoint(int column, double y = 60) const
    {
        const auto &edges = row->model().columns.edges;
        // At y 60 the point lies below the date band and the first event row, which together end
        // at about 49. With one event a day it therefore hits the day's cell and not a bar.
        return row->mapTo(window.get(), QPoint(int((edges[column] + edges[column + 1]) / 2), int(y)));
    }
    QPoint barPoint(const char *id, QPoint offset = {}) const
    {
        const QRectF r = barNamed(id).rect;
        return row->mapTo(window.get(), r.center().toPoint()) + offset;
    }
    void press(QPoint p) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, p); }
    void moveTo(QPoint p) { QTest::mouseMove(window->windowHandle(), p); }
    void release(QPoint p) { QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, p); }
    // Returns the log and empties it in one step, so each comparison covers just what has happened
    // since the last one.
    QStringList take() { return std::exchange(log, {}); }

    MonthWeekRowCallbacks callbacks;
    MonthWeekRowView *row = nullptr;
    QStringList log;
};

TEST_F(WeekViewDragTest, APointerDragMovesOnlyPastEightPixels)
{
    openDraggable();
    // 6 pixels in all, released over Wednesday's cell: no move.
    const QPoint start = barPoint("Trip");
    press(start);
    moveTo(start + QPoint(3, 0));
    moveTo(start + QPoint(6, 0));
    // The drag has already begun after 6 pixels: the bar is marked as dragged and origin is
    // logged. Eight pixels is thus not the limit for starting a drag but for letting the drop
    // count as a move, which is why origin and ended appear here without a move between them.
    EXPECT_EQ(row->draggedBar(), barNamed("Trip").key) << "the bar stays faint while it is dragged";
    release(start + QPoint(6, 0));
    EXPECT_EQ(take(), (QStringList{QStringLiteral("origin Trip 2024-05-14"), QStringLiteral("ended Trip")}));
    EXPECT_TRUE(row->draggedBar().isEmpty());
    EXPECT_EQ(month_drag::running(), 0);

    // 9 pixels of path, ending over another day's cell.
    press(start);
    moveTo(start + QPoint(5, 0));
    // Column 5 of a week that starts on the 13th is Saturday the 18th. The tint is checked while
    // the button is still down, and must be gone after the release.
    moveTo(dayPoint(5));
    EXPECT_EQ(row->dropHoveredCell(), QStringLiteral("2024-05-18")) << "the cell under the drag is tinted";
    release(dayPoint(5));
    EXPECT_EQ(take(), (QStringList{QStringLiteral("origin Trip 2024-05-14"), QStringLiteral("move Trip 2024-05-18"),
                                   QStringLiteral("ended Trip")}));
    EXPECT_TRUE(row->dropHoveredCell().isEmpty());
}

TEST_F(WeekViewDragTest, ADropOnAnotherDaysBarReachesThatDay)
{
    openDraggable();
    const QPoint start = barPoint("Trip");
    press(start);
    moveTo(start + QPoint(20, 0));
    // Gym's bar covers part of Thursday's cell. A drop there must pass through to the day beneath
    // it, the 16th, instead of being swallowed by the bar.
    moveTo(barPoint("Gym"));
    release(barPoint("Gym"));
    EXPECT_TRUE(take().contains(QStringLiteral("move Trip 2024-05-16")));
}

TEST_F(WeekViewDragTest, ATouchHoldReleasedInPlaceOpensTheMenu)
{
    openDraggable(false);
    const QPoint start = barPoint("Trip");
    press(start);
    // One millisecond short of the limit there must be no drag, and the next one starts it without
    // any movement. Both halves are needed to fix the delay at exactly 500.
    clock.advance(499);
    EXPECT_EQ(ui::DragSession::current(), nullptr);
    clock.advance(1);
    ASSERT_NE(ui::DragSession::current(), nullptr) << "a finger drags after 500 ms";
    moveTo(start + QPoint(4, 0));
    release(start + QPoint(4, 0));
    // The menu comes after ended, so the drag is finished before anything opens. Moving 4 pixels
    // counts as staying in place; the second half shows that a real drop on another day gives a
    // move and no menu.
    EXPECT_EQ(take(), (QStringList{QStringLiteral("origin Trip 2024-05-14"), QStringLiteral("ended Trip"),
                                   QStringLiteral("menu Trip 2024-05-14")}));

    // Dragged away and dropped: a move, no menu.
    press(start);
    clock.advance(500);
    moveTo(dayPoint(6));
    release(dayPoint(6));
    EXPECT_EQ(take(), (QStringList{QStringLiteral("origin Trip 2024-05-14"), QStringLiteral("move Trip 2024-05-19"),
                                   QStringLiteral("ended Trip")}));
}

TEST_F(WeekViewDragTest, ForeignDragsAndDayCardsAreAcceptedAtOnce)
{
    openDraggable();
    const CalendarEvent dragged = allDayEvent("Card", "2024-05-01", "2024-05-02");
    struct Case {
        const char *name;
        std::function<ui::DragData()> payload;
        int column;
        QString expected;
    };
    // The two payloads carry the same event in different types, a bare event and a day card that
    // also holds the day it came from. The row has to unpack both. Columns 0 and 4 are the 13th
    // and the 17th.
    const Case cases[] = {
        {"a plain event", [dragged] { return ui::DragData::of(dragged); }, 0, QStringLiteral("move Card 2024-05-13")},
        {"a day view card", [dragged] { return ui::DragData::of(DayEventDrag{dragged, CivilDate{2024, 5, 1}}); }, 4,
         QStringLiteral("move Card 2024-05-17")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A card of another view, dragged one pixel beyond the slop.
        auto *card = new QWidget(window.get());
        // The card lies in the strip below the row, at y 100, so the press starts outside the row
        // and the drag enters it like one from another view.
        card->setGeometry(0, 100, 40, 20);
        card->show();
        ui::DragSource::Config config;
        config.data = c.payload;
        config.feedback = [] { return new QWidget; };
        new ui::DragSource(card, config);
        const QPoint from = card->mapTo(window.get(), QPoint(10, 10));
        press(from);
        moveTo(from + QPoint(3, 0));
        moveTo(dayPoint(c.column));
        EXPECT_EQ(row->dropHoveredCell(), row->model().layout.dates[c.column].toString());
        release(dayPoint(c.column));
        // Only move is logged. Origin and ended belong to drags that start from one of the row's
        // own bars, and this one starts from the card.
        EXPECT_EQ(take(), QStringList{c.expected});
        delete card;
    }
}

TEST_F(WeekViewDragTest, PhoneHostsResolveDropsByColumnWithOrWithoutARegistry)
{
    RecordingRowHaptics haptics;
    // The haptics object lives on the stack of this test but is installed globally, so it has to
    // be taken out again at the end, before it goes out of scope.
    ui::Haptics::setInstance(&haptics);
    openDraggable(false, TargetPlatform::other);
    EXPECT_FALSE(row->findChild<QWidget *>(QStringLiteral("month-day-background-2024-05-13"))
                     ->findChild<ui::DropTarget *>())
        << "no cell targets on a phone host";
    // Without a registry the row itself is the target.
    press(barPoint("Trip"));
    clock.advance(500);
    moveTo(dayPoint(3));
    EXPECT_EQ(row->dropHoveredColumn(), 3);
    // The finger goes straight from Tuesday to Thursday in one move. A tick is given for the
    // column where the drag begins and for each new column it enters, so Wednesday, which was
    // never under it, adds none.
    EXPECT_EQ(haptics.light, 2) << "a tick on Tuesday, where the hold began, and one on Thursday";
    release(dayPoint(3));
    EXPECT_TRUE(take().contains(QStringLiteral("move Trip 2024-05-16")));
    EXPECT_EQ(row->dropHoveredColumn(), std::nullopt);

    // With one the view behind it asks the row.
    MonthDropTargetRegistry registry;
    new MonthDropTargetScope(window.get(), &registry);
    // The scope is added after the row was built, so the row is told to build again; that is when
    // it finds the registry and signs itself in.
    row->markNeedsRebuild();
    row->rebuildIfNeeded();
    EXPECT_TRUE(registry.contains(row));
    EXPECT_EQ(registry.dateAt(dayPoint(5)), (CivilDate{2024, 5, 18}));
    // A point outside the row has no date, so a drag past the edge has no target instead of
    // falling back to the nearest day.
    EXPECT_EQ(registry.dateAt(QPoint(-5, 5)), std::nullopt);
    registry.hover(QPointF(dayPoint(2)));
    EXPECT_EQ(row->dropHoveredColumn(), 2);
    registry.hover(std::nullopt);
    EXPECT_EQ(row->dropHoveredColumn(), std::nullopt);
    // Deleting the row must take it out of the registry, which would otherwise keep a pointer to
    // it. The fixture's row pointer is stale after this and must not be used again.
    delete row;
    EXPECT_FALSE(registry.contains(nullptr));
    EXPECT_EQ(registry.size(), 0);
    ui::Haptics::setInstance(nullptr);
}

} // namespace
