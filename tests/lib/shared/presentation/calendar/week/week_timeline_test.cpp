/*
 * Checks the week timeline at three levels. The first tests call the layout, position, pinch and
 * painting rules directly with plain numbers. The next ones show a real timeline through the
 * fixture, change its config, settings, size, scroll position or touches, let frames run, and then
 * read the geometry, callbacks and pixels back. The last opens the whole week screen and follows a
 * pinched height into the settings and back to the page. The fixture's clock stands at a fixed
 * moment, so positions that depend on now can be worked out by hand.
 */
#include "week_timeline_fixture.h"

#include "shared/app/app_lifecycle.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "shared/presentation/calendar/week/week_timeline.h"
#include "shared/presentation/calendar/week/week_timeline_header.h"
#include "shared/presentation/calendar/week/week_timeline_layout.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/utils/calendar_dates.h"

#include <QImage>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <cmath>

using namespace week_timeline_testing;

// ---- rules

TEST(WeekTimelineRules, HourHeightsBlocksAndTheAllDayRowKeepTheirMeasures)
{
    // Heights are held between 30 and 160. A value that is not a number compares false with both
    // bounds, so it needs its own answer, 40.
    for (const auto &[given, expected] : std::vector<std::pair<double, double>>{
             {20, 30}, {200, 160}, {40, 40}, {std::nan(""), 40}})
        EXPECT_EQ(week_timeline::clampHourHeight(given), expected) << given;

    // A row is 24 high and a row area adds 8: three events give 3 * 24 + 8 = 80. The fullest day
    // decides, and five events still take four rows, 4 * 24 + 8 = 104. Without events the 8 goes
    // as well.
    EXPECT_EQ(week_timeline::allDayRowHeight(week_timeline::allDayRowCount({0, 0})), 0);
    EXPECT_EQ(week_timeline::allDayRowHeight(week_timeline::allDayRowCount({1, 3, 0})), 80);
    EXPECT_EQ(week_timeline::allDayRowHeight(week_timeline::allDayRowCount({5, 2})), 104);
    // The fourth chip starts at 3 * 24 + 1 = 73 and leaves 1 free on either side of a 100-wide
    // cell.
    EXPECT_EQ(week_timeline::allDayChipRect(100, 3), QRectF(1, 73, 98, 22));

    const CivilDate day{2026, 3, 10};
    const QString zone = QStringLiteral("Asia/Tokyo");
    // Seven widths make eight edges: the gutter's 50 comes first and each later edge adds one
    // width, so column i runs from edges[i] to edges[i + 1].
    const QList<double> edges = week_timeline::columnEdges(50, {100, 100, 100, 100, 100, 100, 100});
    EXPECT_EQ(edges, (QList<double>{50, 150, 250, 350, 450, 550, 650, 750}));
    // A zero-length event is drawn 15 minutes long: 8 high at 40 an hour.
    const DayTimelineLayout zero = DayTimelineLayout::build(
        day, {timedOn(QStringLiteral("z"), day, 10, 0, 0)}, zone, week_timeline::kMinimumBlockMinutes);
    ASSERT_EQ(zero.timed.size(), 1u);
    // Column 2 starts at 250 and 10:00 lies at 400; both get 1 added. The 15 minutes are 10 high
    // at 40 an hour, and 2 come off for the gap.
    EXPECT_EQ(week_timeline::blockRect(edges, 2, zero.timed[0], 40), QRectF(251, 401, 98, 8));
    // One minute is less than 1 high, which the gap of 2 would turn negative, so the height stops
    // at 4.
    EXPECT_EQ(week_timeline::blockHeight(600, 601, 40), 4);
    // Two overlapping events share the column: half of it less 2 each, 1 in from the edges.
    const DayTimelineLayout pair = DayTimelineLayout::build(
        day, {timedOn(QStringLiteral("a"), day, 10, 0, 60), timedOn(QStringLiteral("b"), day, 10, 30, 60)}, zone,
        week_timeline::kMinimumBlockMinutes);
    ASSERT_EQ(pair.timed.size(), 2u);
    const QRectF a = week_timeline::blockRect(edges, 0, pair.timed[0], 40);
    const QRectF b = week_timeline::blockRect(edges, 0, pair.timed[1], 40);
    EXPECT_EQ(a.width(), 48);
    EXPECT_EQ(b.width(), 48);
    // The smallest left and the largest right are compared, so the test does not depend on which
    // event gets which half.
    EXPECT_EQ(std::min(a.left(), b.left()), 51);
    EXPECT_EQ(std::max(a.right(), b.right()), 149);
    // A live resize range stands for the laid-out minutes.
    EXPECT_EQ(week_timeline::blockRect(edges, 0, pair.timed[0], 40, TimelineMinuteRange{600, 720}).height(), 78);
}

TEST(WeekTimelineRules, HourTextsLabelsAndTheGutter)
{
    // The desktop gets minutes or AM and PM, the phone the bare hour. Hour 24 is the line at the
    // end of the day and reads as 00:00, and in the 12-hour form both midnight and noon read as
    // 12.
    struct Case {
        int hour;
        bool desktop;
        bool use24;
        const char *text;
    } cases[] = {{24, true, true, "00:00"}, {9, true, true, "09:00"}, {13, true, false, "1 PM"},
                 {0, false, true, "00"},    {9, false, true, "09"},   {0, false, false, "12"},
                 {12, false, false, "12"},  {13, false, false, "1"}};
    for (const Case &c : cases)
        EXPECT_EQ(week_timeline::hourText(c.hour, c.desktop, c.use24, QStringLiteral("en")), QLatin1String(c.text))
            << c.hour << c.desktop << c.use24;
    // A label is 16 high and centred on its line, so it starts 8 above it, and it ends 1 before
    // the edge of the gutter.
    EXPECT_EQ(week_timeline::hourLabelRect(24, 48, 40), QRectF(0, 24 * 40 - 8, 47, 16));
    // Centred on midnight the label would start at -8 and be cut off, so it is held at 2.
    EXPECT_EQ(week_timeline::hourLabelRect(0, 48, 40).top(), 2);
    // The phone's gutter is 20 wide whatever the labels measure. On the desktop the widest label
    // counts, but not below 48: 35.5 still fits in that, while 40.2 needs a wider gutter, given in
    // whole pixels as 53.
    EXPECT_EQ(week_timeline::gutterWidth(false, {80}), 20);
    EXPECT_EQ(week_timeline::gutterWidth(true, {30, 35.5}), 48);
    EXPECT_EQ(week_timeline::gutterWidth(true, {30, 40.2}), 53);
}

TEST(WeekTimelineRules, TheInitialOffsetPrefersARecenterThenTheRememberedMinuteThenNow)
{
    // Now 09:00, 40 an hour, a 400-high viewport: centred is 360 - 200 = 160.
    struct Case {
        const char *name;
        bool first;
        bool today;
        int recenter;
        std::optional<double> remembered;
        double now;
        double expected;
    } cases[] = {
        {"no today, nothing remembered: midnight", true, false, 0, std::nullopt, 540, 0},
        {"today: now centred", true, true, 0, std::nullopt, 540, 160},
        {"early today: clamped at the top", true, true, 0, std::nullopt, 60, 0},
        {"late today: clamped at the bottom", true, true, 0, std::nullopt, 1430, 572},
        {"remembered on a first position", true, true, 0, 300.0, 540, 200},
        {"a recenter beats the remembered minute", true, true, 1, 300.0, 540, 160},
        {"a recenter without today takes the remembered minute", true, false, 1, 300.0, 540, 200},
        {"not the first position: the remembered minute is gone", false, true, 0, 300.0, 540, 160},
        {"not the first position, no today", false, false, 0, 300.0, 540, 0},
    };
    // A remembered minute goes to the top of the viewport, not to its middle: minute 300 is 300 *
    // 40 / 60 = 200. Now is centred: minute 60 gives 40 - 200 = -160, held at 0, and minute 1430
    // gives about 953 - 200 = 753, held at the largest offset.
    for (const Case &c : cases) {
        week_timeline::Position p;
        p.first = c.first;
        p.containsToday = c.today;
        p.recenterCount = c.recenter;
        p.rememberedTopMinute = c.remembered;
        p.nowMinute = c.now;
        p.hourHeight = 40;
        p.viewportHeight = 400;
        // The content is 24 hours of 40 plus 12 of spare room, 972 in all, so a 400-high viewport
        // can scroll by 572.
        p.maxOffset = 24 * 40 + 12 - 400;
        EXPECT_EQ(week_timeline::initialOffset(p), c.expected) << c.name;
    }
}

TEST(WeekTimelineRules, APinchStepKeepsTheFingersMinuteAndStaysInsideTheDay)
{
    // Offset 300 and the fingers 200 down at 40 an hour: minute 750 (12:30).
    const week_timeline::PinchStep step = week_timeline::pinchStep(300, 200, 40, 80, 400);
    // The fingers are at 300 + 200 = 500 in the content, which is 12.5 hours. At 80 an hour that
    // minute lies at 1000, and taking off the 200 keeps it under the fingers at offset 800.
    EXPECT_EQ(step.focalMinute, 750);
    EXPECT_EQ(step.targetOffset, 800);
    // Near the top, 10 shrinks to 5 and 5 - 10 = -5 would scroll above midnight, so the offset is
    // held at 0.
    EXPECT_EQ(week_timeline::pinchStep(0, 10, 80, 40, 400).targetOffset, 0);
    // Near the bottom, 1800 + 390 = 2190 doubles to 4380; less 390 that is 3990, held at the
    // largest offset, 3840 + 12 - 400 = 3452.
    EXPECT_EQ(week_timeline::pinchStep(1800, 390, 80, 160, 400).targetOffset, 160 * 24 + 12 - 400);
}

TEST(WeekTimelineRules, ADaysBackgroundComesFromItsPaintHolidayOrWeekdayColour)
{
    // 2026-01-01 is a Thursday; its weekday colour is the fourth, Monday first.
    const auto settingsWith = [](qint64 holidayColour) {
        // The colour 0 stands for no colour. The two opacities differ from each other and from the
        // painted day's 0.4, so a blend with the wrong one is told apart.
        return AppSettings::fromJson(Json{{"weekdayColors", Json::array({0, 0, 0, 0xFF00FF00, 0, 0, 0})},
                                          {"japan", Json{{"holidayBgColor", holidayColour},
                                                         {"holidayBgColorOpacity", 0.5},
                                                         {"weekdayBgColorOpacity", 0.25}}}});
    };
    // Mixes each channel in a straight line from the base to the colour: white towards red at 0.5
    // leaves red at 255 and brings green and blue to about 128.
    const auto blend = [](quint32 from, quint32 to, double t) {
        const QColor a = QColor::fromRgba(from), b = QColor::fromRgba(to);
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t));
    };
    // Allows a difference of 1 in each channel, because fractions may be rounded at another step.
    // A missing colour counts as no match.
    const auto near = [](const std::optional<QColor> &got, const QColor &want) {
        return got && std::abs(got->red() - want.red()) <= 1 && std::abs(got->green() - want.green()) <= 1 &&
               std::abs(got->blue() - want.blue()) <= 1;
    };
    MonthDayInfo painted{.date = kTimelineToday};
    painted.backgroundColor = 0xFF0000FFu;
    painted.backgroundOpacity = 0.4;
    const MonthDayInfo plain{.date = kTimelineToday};
    // Friday has no paint and its weekday colour is 0, so with the holiday flag off there is
    // nothing left to take a colour from.
    const MonthDayInfo friday{.date = kTimelineToday.addDays(1)};

    // Painted beats the holiday, at the store's opacity.
    EXPECT_TRUE(near(week_timeline::dayBackground(painted, true, settingsWith(0xFFFF0000), false),
                     blend(0xFFFFFFFF, 0xFF0000FF, 0.4)));
    // A holiday in its colour, at the holiday opacity; over black in the dark theme.
    EXPECT_TRUE(near(week_timeline::dayBackground(plain, true, settingsWith(0xFFFF0000), false),
                     blend(0xFFFFFFFF, 0xFFFF0000, 0.5)));
    // The same colour and opacity over black give about 128, 0, 0, where white gave 255, 128, 128.
    // The base has to follow the theme.
    EXPECT_TRUE(near(week_timeline::dayBackground(plain, true, settingsWith(0xFFFF0000), true),
                     blend(0xFF000000, 0xFFFF0000, 0.5)));
    // A holiday with colour 0 takes its weekday colour at the weekday opacity, as a plain day does.
    EXPECT_TRUE(near(week_timeline::dayBackground(plain, true, settingsWith(0), false),
                     blend(0xFFFFFFFF, 0xFF00FF00, 0.25)));
    EXPECT_TRUE(near(week_timeline::dayBackground(plain, false, settingsWith(0xFFFF0000), false),
                     blend(0xFFFFFFFF, 0xFF00FF00, 0.25)));
    // No colour at all: no background.
    EXPECT_FALSE(week_timeline::dayBackground(friday, false, settingsWith(0xFFFF0000), false));
}

TEST(WeekTimelineRules, TheGridShadesTheHoursOffWorkAndTheSpareRoomCarriesOnlyBackgrounds)
{
    const double hour = 40;
    // The 12 below the last hour are part of the image, so the spare room can be sampled too.
    const QSize size(750, int(24 * hour + 12));
    const auto paint = [&](int start, int end) {
        week_timeline::GridPainter painter;
        painter.edges = week_timeline::columnEdges(50, {100, 100, 100, 100, 100, 100, 100});
        painter.hourHeight = hour;
        // Seven empty entries, one for each column. The last column alone gets a colour, to show
        // how the shading and a background go together.
        painter.backgrounds = QList<std::optional<QColor>>(7);
        painter.backgrounds[6] = QColor(0xFF, 0xEE, 0xCC);
        painter.workStart = start;
        painter.workEnd = end;
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        painter.paint(p, QSizeF(size));
        return image;
    };
    // Plain white and the last column's colour both have red at 255, so one threshold finds the
    // grey of the shading on either.
    const auto shaded = [](QRgb pixel) { return qRed(pixel) < 250; };
    // Work runs from minute 540 to 1080, 09:00 to 18:00. The samples at 04:30 and 20:30 lie
    // outside it on either side, and 12:30 lies inside.
    const QImage work = paint(540, 1080);
    for (int day = 0; day < 7; ++day) {
        const int x = 50 + day * 100 + 50;
        SCOPED_TRACE(day);
        EXPECT_TRUE(shaded(work.pixel(x, int(4.5 * hour))));   // 04:30
        EXPECT_TRUE(shaded(work.pixel(x, int(20.5 * hour))));  // 20:30
        // The last column is not white, so its unshaded places are compared with its own colour
        // after the loop.
        if (day < 6) {
            EXPECT_FALSE(shaded(work.pixel(x, int(12.5 * hour)))); // 12:30
            // Below midnight: no shading, no lines.
            EXPECT_EQ(work.pixel(x, int(24 * hour + 6)), qRgb(255, 255, 255));
        }
    }
    // The spare room shows the day's background as it is.
    EXPECT_EQ(work.pixel(700, int(24 * hour + 6)), qRgb(0xFF, 0xEE, 0xCC));
    // Inside the working hours the background has to arrive unchanged, with no shading mixed in.
    EXPECT_EQ(work.pixel(700, int(12.5 * hour)), qRgb(0xFF, 0xEE, 0xCC));
    // The gutter is never shaded.
    EXPECT_EQ(work.pixel(20, int(4.5 * hour)), qRgb(255, 255, 255));
    // With work from 0 to 1440 no hour is left to shade, neither before the start nor after the
    // end.
    const QImage all = paint(0, 1440);
    for (int y : {int(4.5 * hour), int(20.5 * hour)})
        EXPECT_FALSE(shaded(all.pixel(100, y))) << y;

    week_timeline::GridPainter a;
    a.edges = {0, 1, 2, 3, 4, 5, 6, 7};
    a.backgrounds = QList<std::optional<QColor>>(7);
    week_timeline::GridPainter b = a;
    // Equal values in a copied painter must not ask for a repaint; the comparison goes by content.
    EXPECT_FALSE(b.shouldRepaint(a));
    b.backgrounds[3] = QColor(Qt::red);
    EXPECT_TRUE(b.shouldRepaint(a));
    // Each change starts from a fresh copy and touches one field, so a field left out of the
    // comparison fails by itself instead of hiding behind another.
    for (const auto &change : std::vector<std::function<void(week_timeline::GridPainter &)>>{
             [](auto &p) { p.hourHeight = 41; }, [](auto &p) { p.dark = true; }, [](auto &p) { p.workStart = 0; },
             [](auto &p) { p.workEnd = 1440; }, [](auto &p) { p.edges[7] = 8; }}) {
        week_timeline::GridPainter c = a;
        change(c);
        EXPECT_TRUE(c.shouldRepaint(a));
    }
}

// ---- the timeline

TEST_F(WeekTimelineTest, TheAllDayRowGrowsToFourRowsWithAPillThatPressesGoThrough)
{
    const CivilDate first{2026, 3, 9};
    struct Case {
        int events;
        int height;
        const char *pill;
    } cases[] = {{0, 0, nullptr}, {3, 80, nullptr}, {5, 104, "+2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.events);
        // The timed event is present in every case, also with no all-day events: it must not make
        // the all-day row appear.
        std::vector<CalendarEvent> events{timedOn(QStringLiteral("t"), first, 10, 0, 60)};
        for (int i = 0; i < c.events; ++i)
            events.push_back(allDayOn(QStringLiteral("all-%1").arg(i), first.addDays(1)));
        showTimeline(true, config(first, events));
        QWidget *row = timeline->allDayArea();
        EXPECT_EQ(row->isVisible(), c.events > 0);
        if (c.events == 0)
            continue;
        EXPECT_EQ(row->height(), c.height);
        // The scrolling part starts below the 64 of the date header and the all-day row, so it
        // moves down as the row grows and sits right under the header when the row is hidden.
        EXPECT_EQ(timeline->scrollBox()->y(), 64 + c.height);
        // Index 1 is the second day, the one that got the events.
        QWidget *dayCell = static_cast<WeekTimelineAllDay *>(row)->cell(1);
        int chips = 0;
        // With five events, four rows are there but just three hold chips, as the last row is kept
        // for the pill. The chips start at 1, 25 and 49, and the other two events have no widget.
        for (int i = 0; i < c.events; ++i)
            if (auto *chip = dayCell->findChild<QWidget *>(QStringLiteral("card:all-%1").arg(i)); chip) {
                ++chips;
                EXPECT_EQ(chip->geometry(), QRect(1, i * 24 + 1, dayCell->width() - 2, 22));
            }
        EXPECT_EQ(chips, 3);
        QWidget *pill = static_cast<WeekTimelineAllDay *>(row)->pill(1);
        if (!c.pill) {
            // Three events fit without a pill, so the cell must have none at all, not an empty
            // one.
            EXPECT_EQ(pill, nullptr);
            continue;
        }
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->objectName(), QStringLiteral("week-timeline-all-day-more-2026-03-10"));
        EXPECT_EQ(pill->accessibleName(), QLatin1String(c.pill));
        // The pill takes the fourth row, 3 * 24 + 1 = 73. Its +2 is the five events less the three
        // chips.
        EXPECT_EQ(pill->geometry().top(), 73);
        // Qt passes over widgets with this attribute when it looks for the one under the mouse,
        // and childAt() does the same. The hit below is therefore whatever lies beneath the pill.
        EXPECT_TRUE(pill->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The press goes on to the cell's date region.
        QWidget *hit = window->childAt(pill->mapTo(window.get(), pill->rect().center()));
        EXPECT_TRUE(timeline->allDayRegion(1)->isAncestorOf(hit)) << hit;
    }
}

TEST_F(WeekTimelineTest, BlocksTakeTheirMinimumLengthAndShareAColumnAndTheHourHeightIsClamped)
{
    const CivilDate first{2026, 3, 9};
    const std::vector<CalendarEvent> events{timedOn(QStringLiteral("zero"), first, 8, 0, 0),
                                            timedOn(QStringLiteral("a"), first.addDays(3), 10, 0, 60),
                                            timedOn(QStringLiteral("b"), first.addDays(3), 10, 30, 60)};
    WeekTimeline::Config c = config(first, events);
    // The config is passed as a copy, so c stays whole and can be changed and handed to
    // setConfig() further down.
    showTimeline(true, c);
    EXPECT_EQ(timeline->hourHeight(), 40);
    EXPECT_GE(timeline->gutterWidth(), 48);
    const QList<double> &edges = timeline->columnEdges();
    ASSERT_EQ(edges.size(), 8);
    EXPECT_EQ(edges.first(), timeline->gutterWidth());
    // The columns share what the gutter leaves of the 1280, usually in fractions, but their sum
    // has to reach the right edge of the window.
    EXPECT_DOUBLE_EQ(edges.last(), 1280);
    // The key starts with the column's index, so an event is looked up for one day and not for the
    // week as a whole.
    const WeekTimeline::Block *zero = timeline->block(QStringLiteral("week-timeline-event:0:zero::0"));
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->rect.height(), 8);
    // 08:00 is 8 * 40 = 320, plus the 1 that separates a block from its hour line.
    EXPECT_EQ(zero->rect.top(), 8 * 40 + 1);
    std::vector<QRectF> shared;
    // The two overlapping events are found by their column, as the order of the blocks is not part
    // of what is checked.
    for (const WeekTimeline::Block &b : timeline->blocks())
        if (b.day == 3)
            shared.push_back(b.rect);
    ASSERT_EQ(shared.size(), 2u);
    const double column = edges[4] - edges[3];
    for (const QRectF &r : shared)
        EXPECT_DOUBLE_EQ(r.width(), column / 2 - 2);
    EXPECT_DOUBLE_EQ(std::min(shared[0].left(), shared[1].left()), edges[3] + 1);

    // The clamp holds for a later setConfig() as well as for the rule alone, and the grid follows
    // the clamped height: 24 * 30 + 12 = 732 and 24 * 160 + 12 = 3852.
    for (const auto &[given, expected] : std::vector<std::pair<double, double>>{{20, 30}, {200, 160}}) {
        c.hourHeight = given;
        timeline->setConfig(c);
        frames();
        EXPECT_EQ(timeline->hourHeight(), expected);
        EXPECT_EQ(timeline->grid()->height(), int(24 * expected + 12));
    }
}

TEST_F(WeekTimelineTest, ANarrowerWindowTakesTheLiveCardsAndTheNowLineWithTheirColumns)
{
    // The week of today, Thursday 1 January 2026.
    const CivilDate first{2025, 12, 29};
    const CalendarEvent event = timedOn(QStringLiteral("e"), kTimelineToday, 10, 0, 60);
    showTimeline(true, config(first, {event}));
    const QString key = week_timeline::blockKey(3, event, 0);
    ASSERT_NE(timeline->block(key), nullptr);
    // Reaching the middle of a block gives it a live card. Such a card is a widget with a geometry
    // of its own, so a new width has to move it along with the block's rectangle.
    timeline->reachGrid(timeline->block(key)->rect.center());
    ASSERT_NE(timeline->liveBlock(key), nullptr);
    // First narrower and then wide again, so the columns are followed in both directions.
    for (const QSize size : {QSize(760, 520), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        frames();
        const QList<double> &edges = timeline->columnEdges();
        EXPECT_EQ(timeline->liveBlock(key)->geometry(), timeline->block(key)->rect.toRect());
        EXPECT_EQ(timeline->nowLine()->x(), int(std::round(edges[3])));
        // The width is the difference of two rounded edges, not a rounded difference. Edges at
        // 10.4 and 20.6 give 21 - 10 = 11, where rounding 10.2 would give 10 and leave a gap
        // before the next column.
        EXPECT_EQ(timeline->nowLine()->width(), int(std::round(edges[4])) - int(std::round(edges[3])));
    }
}

TEST_F(WeekTimelineTest, ItOpensAtMidnightAtNowOrAtTheRememberedMinuteAndAgainForAnotherZone)
{
    // The start comes from the configured first weekday, so the week holds today whichever day it
    // begins on.
    const CivilDate thisWeek = CalendarDates::weekStart(kTimelineToday, int(repository->workspace().settings().firstWeekday()));
    const CivilDate nextWeek = thisWeek.addDays(7);
    // Works out the centred offset from the real viewport, whose height depends on the header. At
    // 40 an hour minute 540 lies at 360, and half the viewport comes off, within the scroll range.
    const auto centred = [this](double minute) {
        return std::clamp(int(std::round(minute * 40 / 60 - viewport() / 2.0)), 0, maxOffset());
    };
    struct Case {
        const char *name;
        CivilDate first;
        int recenter;
        std::optional<double> remembered;
        bool centredOnNow;
        double expectedMinute;
    } cases[] = {{"a week without today opens at midnight", nextWeek, 0, std::nullopt, false, 0},
                 {"a week without today and a remembered minute", nextWeek, 0, 300.0, false, 300},
                 {"today's week centres now", thisWeek, 0, std::nullopt, true, 540},
                 {"after a recenter, now beats the remembered minute", thisWeek, 1, 300.0, true, 540}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WeekTimeline::Config given = config(c.first);
        given.recenterCount = c.recenter;
        given.rememberedTopMinute = c.remembered;
        showTimeline(true, given);
        ASSERT_GT(viewport(), 0);
        // A minute that is not centred stands at the top, so 300 gives 200 and midnight gives 0.
        EXPECT_EQ(offset(), c.centredOnNow ? centred(c.expectedMinute) : int(c.expectedMinute * 40 / 60));
    }

    // Scrolled away on today's week with a remembered minute, then another zone:
    // positioned again on now there (19:00 in New York), the minute forgotten.
    WeekTimeline::Config given = config(thisWeek);
    given.rememberedTopMinute = 120;
    std::vector<double> tops;
    given.onTopMinuteChanged = [&](double m) { tops.push_back(m); };
    showTimeline(true, given);
    // The remembered minute 120 is 120 * 40 / 60 = 80, which shows that it won over now before the
    // zone changes.
    EXPECT_EQ(offset(), 80);
    // Scrolling to the top has to report minute 0 through the callback, and this also moves the
    // view away from its first position.
    timeline->scrollView()->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(tops.empty());
    EXPECT_EQ(tops.back(), 0);
    settings(Json{{"timezone", "America/New_York"}});
    frames();
    // 09:00 in Tokyo is midnight UTC, and New York is five hours behind that in winter: 19:00 on
    // 31 December. Minute 1140 lies at 760 before half the viewport comes off.
    EXPECT_EQ(offset(), centred(19 * 60));
    // The same inputs again change nothing.
    timeline->scrollView()->verticalScrollBar()->setValue(10);
    // Setting the config it already has must leave a scrolled view alone; positioning again would
    // throw the offset 10 away.
    timeline->setConfig(timeline->config());
    frames();
    EXPECT_EQ(offset(), 10);
}

TEST_F(WeekTimelineTest, ANewHourHeightKeepsTheTopMinute)
{
    const CivilDate first{2026, 3, 9};
    WeekTimeline::Config c = config(first);
    showTimeline(true, c);
    timeline->scrollView()->verticalScrollBar()->setValue(100); // 02:30 at the top
    c.hourHeight = 80;
    timeline->setConfig(c);
    frames();
    // 100 at 40 an hour is minute 150, and 150 * 80 / 60 = 200. Keeping the old offset of 100
    // would have put 01:15 at the top.
    EXPECT_EQ(offset(), 200);
    c.hourHeight = 30;
    timeline->setConfig(c);
    frames();
    // Still minute 150, now 150 * 30 / 60 = 75, so two changes in a row do not make it drift.
    EXPECT_EQ(offset(), 75);
}

TEST_F(WeekTimelineTest, TwoFingersZoomAroundTheirMinuteAndStoreOnceOneFingerNeverZooms)
{
    const QPointingDevice *touchscreen = QTest::createTouchDevice();
    // The returned sequence sends its event when the temporary is destroyed at the end of the
    // statement. Points chained in one statement therefore arrive together as one event with two
    // fingers.
    const auto touch = [&] { return QTest::touchEvent(window->windowHandle(), const_cast<QPointingDevice *>(touchscreen)); };
    const CivilDate first{2026, 3, 9};
    struct Case {
        const char *name;
        double factor;
        double expected;
        std::vector<double> stores;
    } cases[] = {{"twice as high", 2, 80, {80}}, {"five times stops at 160", 5, 160, {160}},
                 {"half stops at 30", 0.5, 30, {30}}, {"back where it began", 1, 40, {}}};
    // The expected height is 40 times the factor, held between 30 and 160: five times would be 200
    // and half would be 20. The last case ends at the height it began with and has nothing to
    // store.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stored.clear();
        showTimeline(false, config(first));
        ASSERT_EQ(timeline->hourHeight(), 40);
        // 10:00 in the middle of the viewport.
        const int middle = viewport() / 2;
        // 10:00 lies at 400 in the grid, so scrolling to 400 less half the viewport brings it to
        // the middle, with room for the fingers above and below.
        timeline->scrollView()->verticalScrollBar()->setValue(400 - middle);
        frames();
        const QPoint fingers = gridPoint(300, 400);
        // The fingers start 40 above and 40 below the line, 80 apart. Their midpoint stays on
        // 10:00 during the whole gesture.
        touch().press(0, fingers - QPoint(0, 40)).press(1, fingers + QPoint(0, 40));
        settle();
        // Doubling goes through 1.25, 1.5, 1.75 and 2. The last case goes through 1.25, 1.5, 1.25
        // and 1, so it really zooms before it comes back.
        for (int step = 1; step <= 4; ++step) {
            // Out and, for the last case, out and back in.
            const double factor = c.factor == 1 ? (step < 3 ? 1 + 0.25 * step : 1.5 - 0.25 * (step - 2)) * 1.0
                                                : 1 + (c.factor - 1) * step / 4.0;
            // Half the distance between the fingers: 40 times the factor, so at 2 they are 160
            // apart instead of 80.
            const int half = int(std::round(40 * factor));
            touch().move(0, fingers - QPoint(0, half)).move(1, fingers + QPoint(0, half));
            settle();
            ui::FrameScheduler::instance().runFrame();
            // The pinch lasts until the fingers are lifted, even when the height has reached a
            // limit or is back at its start.
            EXPECT_TRUE(timeline->pinching());
        }
        EXPECT_NEAR(timeline->hourHeight(), c.expected, 0.5);
        if (c.factor == 2) {
            // The 10:00 line is still under the fingers.
            const double line = 600 * timeline->minuteHeight();
            // At 80 an hour the line has moved from 400 to 800 in the grid, so the scroll position
            // must have followed for it to stay at the same place in the window. Whole-pixel
            // scrolling accounts for the difference of 1.
            EXPECT_NEAR(gridPoint(300, line).y(), fingers.y(), 1);
        }
        // The height on screen has changed, yet nothing is reported while the fingers are down.
        EXPECT_TRUE(stored.empty());
        touch().release(0, fingers).release(1, fingers);
        frames();
        EXPECT_FALSE(timeline->pinching());
        // Comparing the whole list checks the number of reports as well as the height: one for a
        // changed height, none for the same.
        EXPECT_EQ(stored, c.stores);
    }

    // One finger drags: the view scrolls or not, it never zooms.
    stored.clear();
    showTimeline(false, config(first));
    const QPoint from = gridPoint(300, 300);
    touch().press(0, from);
    settle();
    // Ten moves of 20 take the finger 200 down, the same distance that was enough for a zoom with
    // two.
    for (int dy = 20; dy <= 200; dy += 20) {
        touch().move(0, from + QPoint(0, dy));
        settle();
    }
    touch().release(0, from + QPoint(0, 200));
    frames();
    EXPECT_EQ(timeline->hourHeight(), 40);
    EXPECT_FALSE(timeline->pinching());
    EXPECT_TRUE(stored.empty());
}

TEST_F(WeekTimelineTest, TheHeaderMarksTodayTheSelectionAndHolidaysAndCountsTheWeek)
{
    settings(Json{{"language", "ja"}, {"showWeekNumbers", true}, {"dateFontSize", 14}});
    // Monday 12 January 2026 is Coming of Age Day.
    const CivilDate first = CalendarDates::weekStart(CivilDate{2026, 1, 12}, int(repository->workspace().settings().firstWeekday()));
    const CivilDate holiday{2026, 1, 12};
    WeekTimeline::Config c = config(first);
    // The selection is two days after the holiday, so the holiday's label is first seen in its own
    // colour.
    c.selectedDate = CivilDate{2026, 1, 14};
    showTimeline(true, c);
    WeekTimelineDateCell *h = cell(holiday);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->height(), 64);
    ASSERT_NE(h->metadata(), nullptr);
    EXPECT_FALSE(h->metadata()->text().isEmpty());
    EXPECT_EQ(h->metadata()->color(), QColor::fromRgba(week_timeline::kTodayRed));
    // Selected, the label takes the selection's text colour.
    c.selectedDate = holiday;
    timeline->setConfig(c);
    frames();
    // Red on the selection's fill would be hard to tell apart, so the label has to change with the
    // selection. The check after it makes sure the two colours really differ.
    EXPECT_EQ(h->metadata()->color(), h->textColor());
    EXPECT_NE(h->textColor(), QColor::fromRgba(week_timeline::kTodayRed));

    // Today selected: a red 2-wide border, the day number 2 larger and bold.
    const CivilDate thisWeek = CalendarDates::weekStart(kTimelineToday, int(repository->workspace().settings().firstWeekday()));
    c = config(thisWeek);
    c.selectedDate = kTimelineToday;
    showTimeline(true, c);
    WeekTimelineDateCell *today = cell(kTimelineToday);
    // The next day is neither today nor selected and serves as the plain cell to compare with.
    WeekTimelineDateCell *other = cell(kTimelineToday.addDays(1));
    ASSERT_NE(today, nullptr);
    ASSERT_NE(other, nullptr);
    const QFont big = today->dayNumber()->drawnFont();
    const QFont plain = other->dayNumber()->drawnFont();
    EXPECT_TRUE(big.bold());
    EXPECT_FALSE(plain.bold());
    // A QFont has either a pixel size or a point size, and pixelSize() is -1 when the size was
    // given in points.
    const auto sizeOf = [](const QFont &f) { return f.pixelSize() > 0 ? double(f.pixelSize()) : f.pointSizeF(); };
    EXPECT_NEAR(sizeOf(big) - sizeOf(plain), 2, 0.5);
    const QImage image = today->grab().toImage();
    // The grabbed image is in device pixels. A y equal to the pixel ratio is one logical pixel
    // down, inside the 2-wide border at any whole ratio, and half the width keeps clear of the
    // corners.
    const QColor edge = image.pixelColor(int(image.width() / 2), int(image.devicePixelRatio()));
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 100);
    // The weekday line on the desktop.
    EXPECT_NE(today->findChild<QWidget *>(QStringLiteral("macos-week-weekday-2026-01-01")), nullptr);

    // The week number by the locale's rule: de counts 1 January 2026 in week 1.
    settings(Json{{"language", "de"}, {"firstWeekday", 1}});
    // The Monday of that week is still in December 2025. Its Thursday is 1 January, which makes it
    // week 1 of 2026 and not the last week of the old year.
    showTimeline(true, config(CivilDate{2025, 12, 29}));
    ASSERT_NE(timeline->headers()->weekNumber(), nullptr);
    EXPECT_EQ(timeline->headers()->weekNumber()->objectName(), QStringLiteral("week-timeline-week-number"));
    EXPECT_EQ(timeline->headers()->weekNumber()->text(), QStringLiteral("1"));
}

TEST_F(WeekTimelineTest, AnotherDayOfTheWeekSelectedRepaintsOnlyTheHeadersOfTheTwoDays)
{
    // Paints of each header cell, its labels' included.
    struct PaintCounter : QObject {
        std::map<QObject *, int> paints;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints[watched];
            // Returning false lets the event go on to the cell, so counting does not stop the
            // painting.
            return false;
        }
    } counter;
    const CivilDate first =
        CalendarDates::weekStart(CivilDate{2026, 1, 12}, int(repository->workspace().settings().firstWeekday()));
    WeekTimeline::Config c = config(first);
    c.selectedDate = first.addDays(1);
    showTimeline(true, c);
    // Lets paints that are still waiting finish before the filter is installed, or they would be
    // counted as repaints.
    frames();
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(cell(first.addDays(i)), nullptr);
        cell(first.addDays(i))->installEventFilter(&counter);
    }
    c.selectedDate = first.addDays(4);
    timeline->setConfig(c);
    frames();
    for (int i = 0; i < 7; ++i) {
        // The cell that loses the selection and the one that gains it change their look; the five
        // others must stay untouched.
        const bool changed = i == 1 || i == 4;
        // Looking up a cell that was not painted adds it with 0, so the comparison is valid for it
        // too.
        EXPECT_EQ(counter.paints[cell(first.addDays(i))] > 0, changed) << "day " << i;
    }
    EXPECT_TRUE(cell(first.addDays(4))->config().day.selected);
    EXPECT_FALSE(cell(first.addDays(1))->config().day.selected);
}

TEST_F(WeekTimelineTest, HeaderAndColumnShareTheDayBackgroundAndWeatherShowsFromTodayToSixDaysOn)
{
    settings(Json{{"japan", Json{{"showWeather", true}}}, {"firstWeekday", 1}});
    // The paint has to be in the store before the timeline is shown, so the test waits for it
    // here.
    testing_support::await(store->paint(CivilDate{2026, 1, 6}, 0xFF2196F3));
    MonthWeatherByDate forecast;
    // The forecast reaches from three days before today to ten days after, further than the
    // weather may show. A missing icon is therefore the timeline's choice and not a lack of data.
    for (int d = -3; d <= 10; ++d) {
        const CivilDate date = kTimelineToday.addDays(d);
        forecast.insert(date.toString(), MonthWeatherDay{date, 20, 10.4, 1, QStringLiteral("Sunny"), std::nullopt});
    }
    // Today is the fourth day of the first week, so icons show on 1 to 4 January. The second week
    // still has 5, 6 and 7 January, which are four, five and six days ahead.
    for (const CivilDate &first : {CivilDate{2025, 12, 29}, CivilDate{2026, 1, 5}}) {
        SCOPED_TRACE(first.toString().toStdString());
        WeekTimeline::Config c = config(first);
        c.weather = forecast;
        std::vector<CivilDate> shownWeather;
        c.onShowWeather = [&](const CivilDate &d) { shownWeather.push_back(d); };
        showTimeline(true, c);
        for (int i = 0; i < 7; ++i) {
            const CivilDate date = first.addDays(i);
            WeekTimelineDateCell *dayCell = cell(date);
            ASSERT_NE(dayCell, nullptr);
            const qint64 ahead = date.dayNumber() - kTimelineToday.dayNumber();
            auto *icon = dayCell->findChild<CalendarWeatherButton *>(QStringLiteral("week-timeline-weather-") +
                                                                     date.toString());
            EXPECT_EQ(icon != nullptr, ahead >= 0 && ahead <= 6) << date.toString().toStdString();
            if (icon) {
                // The icon is 18 square, 3 from the top and 4 from the right edge, so its x
                // depends on the width of the cell.
                EXPECT_EQ(icon->geometry(), QRect(dayCell->width() - 4 - 18, 3, 18, 18));
                // The text gives the low before the high, and 10.4 is rounded to 10.
                EXPECT_EQ(icon->accessibleName(), QStringLiteral("Sunny 10° / 20°"));
            }
            // The header's fill and the grid's column are one colour.
            EXPECT_EQ(dayCell->config().day.background, timeline->gridPainter().backgrounds.value(i));
        }
        if (first == CivilDate{2026, 1, 5}) {
            EXPECT_TRUE(timeline->gridPainter().backgrounds.value(1).has_value()); // the painted Tuesday
            // The Wednesday has no paint and no colour, so the day before does not spill over into
            // it.
            EXPECT_FALSE(timeline->gridPainter().backgrounds.value(2).has_value());
            auto *icon = cell(CivilDate{2026, 1, 6})->findChild<CalendarWeatherButton *>();
            ASSERT_NE(icon, nullptr);
            icon->click();
            // One click has to give one call with the date of that cell, so the list is compared
            // as a whole.
            EXPECT_EQ(shownWeather, (std::vector<CivilDate>{CivilDate{2026, 1, 6}}));
        }
    }
}

TEST_F(WeekTimelineTest, TheClockRunsOnlyWhileShownAndInTheForeground)
{
    const CivilDate thisWeek = CalendarDates::weekStart(kTimelineToday, int(repository->workspace().settings().firstWeekday()));
    showTimeline(true, config(thisWeek));
    EXPECT_TRUE(timeline->clockRunning());
    const int top = timeline->nowLine()->y();
    // 09:00 is minute 540, which is 360 down at the starting 40 an hour.
    EXPECT_EQ(top, int(std::round(540 * timeline->minuteHeight())));
    run(WeekTimeline::clockIntervalMs * 30);
    // Thirty ticks take the clock to 09:30, minute 570, so the line moves from 360 to 380 without
    // a new config.
    EXPECT_EQ(timeline->nowLine()->y(), int(std::round(570 * timeline->minuteHeight())));
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::paused);
    settle();
    // In the background the clock stops although the widget is still visible, so both conditions
    // count. Coming back has to start it again without any call to the timeline.
    EXPECT_FALSE(timeline->clockRunning());
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    settle();
    EXPECT_TRUE(timeline->clockRunning());
    timeline->hide();
    settle();
}

TEST_F(WeekTimelineTest, RenderDesktopTimelineWithAllDayRowNowLineAndWeather)
{
    settings(Json{{"japan", Json{{"showWeather", true}}}, {"showWeekNumbers", true}, {"firstWeekday", 1}});
    const CivilDate first{2025, 12, 29};
    const char *titles[] = {"Standup", "Design review", "Lunch with Aiko", "Dentist", "1:1", "Planning"};
    std::vector<CalendarEvent> events;
    // Days get two, three or four events in turn, 20 in all, two hours apart. Odd days start at
    // 09:30 and even ones at 08:00, and the lengths alternate between 45 and 75 minutes.
    for (int d = 0; d < 7; ++d)
        for (int i = 0; i < 2 + d % 3; ++i)
            events.push_back(timedOn(QStringLiteral("t%1-%2").arg(d).arg(i), first.addDays(d), 8 + i * 2 + d % 2,
                                     d % 2 ? 30 : 0, 45 + 30 * (i % 2)));
    // Column 3 has an event from 09:30 to 10:15, so this one from 09:45 to 10:45 makes the two
    // share the width.
    events.push_back(timedOn(QStringLiteral("overlap"), first.addDays(3), 9, 45, 60));
    // Five events on one day fill the row to its limit of four rows, which gives the height of 104
    // checked below.
    for (int i = 0; i < 5; ++i)
        events.push_back(allDayOn(QStringLiteral("holiday-%1").arg(i), first.addDays(4)));
    events.push_back(allDayOn(QStringLiteral("trip"), first.addDays(1)));
    for (size_t i = 0; i < events.size(); ++i)
        events[i] = events[i].copyWith({.title = QString::fromLatin1(titles[i % 6])});
    MonthWeatherByDate forecast;
    for (int d = 0; d < 7; ++d) {
        const CivilDate date = kTimelineToday.addDays(d);
        forecast.insert(date.toString(), MonthWeatherDay{date, double(12 + d), 3, d % 3 ? 1003 : 1000, QStringLiteral("Cloudy"), std::nullopt});
    }
    WeekTimeline::Config c = config(first, events);
    // The day after today is selected, so the marks of today and of the selection appear on
    // different cells.
    c.selectedDate = kTimelineToday.addDays(1);
    c.weather = forecast;
    // The screen's cards: painted blocks, real chips.
    c.eventBuilder = [](const CalendarEvent &e, const CivilDate &day, DayEventPresentation presentation, double height,
                        bool, QWidget *parent) -> QWidget * {
        // Here the builder makes real cards and passes on the height and presentation it is given,
        // unlike the fixture's plain widgets, because this test takes a picture.
        DayEventCard::Config card;
        card.event = e;
        card.day = day;
        card.presentation = presentation;
        card.fixedHeight = height;
        card.weekTimeline = true;
        return new DayEventCard(card, parent);
    };
    showTimeline(true, c);
    const QImage image = shot(QStringLiteral("week-timeline-desktop"));
    // The picture is in device pixels, so the logical size is multiplied by the window's ratio.
    EXPECT_EQ(image.size(), QSize(1280, 720) * window->devicePixelRatioF());
    EXPECT_EQ(timeline->headers()->height(), 64);
    EXPECT_EQ(timeline->allDayArea()->height(), 104);
    EXPECT_GE(timeline->gutterWidth(), 48);
    const QList<double> &edges = timeline->columnEdges();
    for (int i = 0; i < 7; ++i) {
        WeekTimelineDateCell *dayCell = cell(first.addDays(i));
        ASSERT_NE(dayCell, nullptr);
        EXPECT_EQ(dayCell->x(), int(std::round(edges[i])));
        // Each cell ends on the rounded edge where the next one begins, so the header lines up
        // with the grid without gaps.
        EXPECT_EQ(dayCell->x() + dayCell->width(), int(std::round(edges[i + 1])));
    }
    EXPECT_TRUE(timeline->nowLine()->isVisible());
    EXPECT_EQ(timeline->nowLine()->x(), int(std::round(edges[3])));
    EXPECT_NE(timeline->findChild<CalendarWeatherButton *>(QStringLiteral("week-timeline-weather-2026-01-01")), nullptr);
    // The 20 events from the loop and the overlapping one are timed. The all-day events have their
    // own row and are not needed to pass 15.
    EXPECT_GT(timeline->blocks().size(), 15u);
    // Nothing has reached for the grid yet, so the blocks are painted and none of them has a
    // widget.
    EXPECT_EQ(timeline->liveBlockCount(), 0);
}

// ---- in the week screen

TEST_F(WeekTimelineTest, TheScreensGridModeShowsTheTimelineAndStoresAPinchedHeight)
{
    // The stored height is set to 40 so that the pinch below starts from a known value.
    settings(Json{{"japan", Json{{"weekDisplayMode", "grid"}, {"weekViewHourHeight", 40.0}}}});
    open(true, CivilDate{2026, 3, 11});
    WeekTimeline *shown = screen->timeline(1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("week-grid-") + shown->config().dates.first().toString());
    EXPECT_EQ(shown->config().dates.size(), 7);
    EXPECT_TRUE(shown->config().dates.contains(CivilDate{2026, 3, 11}));
    const QPoint centre = shown->scrollBox()->mapTo(window.get(), shown->scrollBox()->rect().center());
    shown->startScale(centre);
    // 1.5 times the 40 at the start of the gesture is 60, well inside the limits, so no clamping
    // hides a wrong factor.
    shown->updateScale(1.5, centre, 2);
    frames();
    EXPECT_EQ(shown->hourHeight(), 60);
    shown->finishScale();
    frames();
    // Finishing the gesture has to carry the height through the screen into the settings, not just
    // keep it in the timeline.
    EXPECT_EQ(repository->workspace().settings().japan().value<double>(QStringLiteral("weekViewHourHeight")), 60);
    // Every page takes the stored height.
    ASSERT_NE(screen->timeline(1), nullptr);
    // The page is asked for again, so the check also holds if the change of settings has rebuilt
    // it. Both the config and the height in use must have the stored value.
    EXPECT_EQ(screen->timeline(1)->config().hourHeight, 60);
    EXPECT_EQ(screen->timeline(1)->hourHeight(), 60);
}
