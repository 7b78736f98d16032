/*
 * Drives the week's list and row views in a real window and checks what a user would meet:
 * geometry, tints, taps, scrolling, drops, weather corners and painted markers. A test fills the
 * `events` table, calls open() with a config, sends pointer or wheel input and reads what the
 * callbacks recorded. Time comes from the fake clock, so double taps and scroll animations are
 * moved on by hand, and settle() lets the pending work finish before anything is read. Panels are
 * reached by position through day(), other widgets by object name through keyed().
 */
#include "shared/presentation/calendar/week/week_agenda_views.h"

#include "shared/app/drag_and_drop.h"
#include "shared/app/frame_scheduler.h"
#include "shared/app/two_sided_scroll_view.h"
#include "shared/models/workspace.h"
#include "shared/presentation/calendar/cards/day_horizontal_strip.h"
#include "shared/presentation/calendar/cards/month_event_drag.h"
#include "shared/presentation/calendar/dates/calendar_strip_bottom_aligned_text.h"
#include "shared/presentation/common/kit/elided_label.h"
#include "shared/services/events/mirvo_event_service.h"
#include "support/calendar_window.h"

#include <QDir>
#include <cstdio>
#include <QWheelEvent>

namespace {

// The week of Monday 2026-03-09.
const CivilDate kAgendaMonday{2026, 3, 9};

// Makes a half-hour event through the JSON reader. Without a colour the key is left out
// altogether, so the event has none of its own and the marker must look further.
CalendarEvent agendaEvent(const QString &id, const CivilDate &day, std::optional<qint64> color = 0xFF4CAF50,
                          const char *calendar = "mirvo:LOCAL", int hour = 1)
{
    const std::string date = day.toString().toStdString();
    char start[32], end[32];
    // Padded to two digits, as the ISO time format requires: hour 1 becomes "T01:00:00.000Z".
    std::snprintf(start, sizeof start, "T%02d:00:00.000Z", hour);
    std::snprintf(end, sizeof end, "T%02d:30:00.000Z", hour);
    Json json{{"id", id.toStdString()},     {"calendarId", calendar},  {"title", ("Event " + id).toStdString()},
              {"start", date + start},      {"end", date + end},       {"allDay", false},
              {"notes", ""},                {"location", ""},          {"completed", false},
              {"reminders", Json::array()}};
    if (color)
        json["color"] = *color;
    return CalendarEvent::fromJson(json);
}

// The week views in a window like the application's, over a table of events;
// the cards are plain boxes that count themselves, every action is recorded.
class WeekAgendaTest : public testing_support::CalendarWindowFixture {
protected:
    // The window is destroyed first, while the members its views point to still exist. What that
    // leaves queued is then run, and the clock is withdrawn last because the steps before it may
    // still ask for the time.
    void TearDown() override
    {
        window.reset();
        settle();
        ui::FrameScheduler::instance().runFrame();
        ui::AppLifecycle::instance().release();
        Clock::setInstance(nullptr);
    }

    // Seven days in a row from `first`, which need not be a Monday; the weather test starts on
    // other weekdays.
    QList<CivilDate> week(CivilDate first = kAgendaMonday) const
    {
        QList<CivilDate> days;
        for (int i = 0; i < 7; ++i)
            days << first.addDays(i);
        return days;
    }

    // A complete config for the week of kAgendaMonday with Wednesday selected. Tests change single
    // fields before handing it to open().
    WeekAgendaViews::Config config(bool rows = false, QString style = QStringLiteral("left3_right2plus2_vertical"))
    {
        WeekAgendaViews::Config c;
        c.days = week();
        c.selectedDate = kAgendaMonday.addDays(2);
        c.rows = rows;
        c.layoutStyle = std::move(style);
        // QHash::value() gives an empty list for a date without an entry, so days need no
        // preparation.
        c.eventsOn = [this](const CivilDate &day) { return events.value(day.toString()); };
        // Stands in for the host's card factory and notes the presentation and height last asked
        // for. Returned cards get the given parent, which owns them. No test pins a card, so a
        // pinned request is a failure.
        c.eventBuilder = [this](const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                                double height, bool pinned, QWidget *parent) -> QWidget * {
            ++builds;
            lastPresentation = presentation;
            lastHeight = height;
            EXPECT_FALSE(pinned);
            // Plain boxes keep most tests independent of how a card looks; the rendering test
            // switches to real cards before it opens the views.
            if (realCards) {
                DayEventCard::Config card;
                card.event = event;
                card.day = day;
                card.presentation = presentation;
                card.weekCard = true;
                card.minListHeight = 40;
                // A list row has its height dictated by the panel; a card in a strip gets no fixed
                // height here.
                if (presentation == DayEventPresentation::list)
                    card.fixedHeight = height;
                return new DayEventCard(card, parent);
            }
            auto *box = new QWidget(parent);
            box->setObjectName(QStringLiteral("card-") + event.id());
            return box;
        };
        c.onDateTap = [this](const CivilDate &d) { taps << d; };
        c.onShowDay = [this](const CivilDate &d) { shownDays << d; };
        c.onAddDate = [this](const CivilDate &d) { added << d; };
        c.onDrop = [this](const CalendarEvent &e, const CivilDate &d) { drops << qMakePair(e.id(), d); };
        c.decorations = store.get();
        c.onShowWeather = [this](const CivilDate &d) { weatherShown << d; };
        c.onBeginMenu = [this](const CivilDate &d, QPointF) { menus << d; };
        // Pointers, not copies: a test changes the dragged event or reads the offsets here, and
        // the views see the same objects.
        c.draggedEvent = &dragged;
        c.scrollOffsets = &offsets;
        return c;
    }

    // Builds the window and fills it with new views. `views` is replaced, so panels, headers and
    // strips fetched before a second open() belong to the old views and must be looked up again.
    void open(WeekAgendaViews::Config c, bool desktop, QSize size)
    {
        buildWindow(size, {.desktop = desktop});
        views = new WeekAgendaViews(std::move(c), window.get(), clock);
        views->setGeometry(window->rect());
        showWindow();
        settle();
    }
    // Acts like a host that rebuilds: copies the present config, changes it and hands it back. An
    // empty change is useful too, since it makes the views read the `events` table again.
    void reconfigure(const std::function<void(WeekAgendaViews::Config &)> &change)
    {
        WeekAgendaViews::Config c = views->config();
        change(c);
        views->setConfig(std::move(c));
        settle();
    }

    WeekAgendaDay *day(int index) const { return views->panel(index); }
    template <typename W = QWidget>
    W *keyed(const QString &key) const
    {
        return views->findChild<W *>(key);
    }
    // Press and release at the same instant of the fake clock; the gap between two taps is
    // whatever the test advances in between.
    void tapAt(QPoint p)
    {
        press(p);
        release(p);
    }

    // Keyed by the date's text, such as "2026-03-09", and read by eventsOn.
    QHash<QString, QList<CalendarEvent>> events;
    // Kept outside the views so that scroll positions survive when the views are deleted and made
    // again.
    WeekScrollOffsets offsets;
    // Holds the event being dragged, or nothing. Setting a value imitates a drag in progress
    // without any pointer input.
    ui::ValueNotifier<std::optional<CalendarEvent>> dragged;
    WeekAgendaViews *views = nullptr;
    bool realCards = false;
    int builds = 0;
    std::optional<DayEventPresentation> lastPresentation;
    double lastHeight = 0;
    QList<CivilDate> taps, shownDays, added, weatherShown, menus;
    QList<QPair<QString, CivilDate>> drops;
};

TEST_F(WeekAgendaTest, ListPanelsLieWhereTheirStyleSaysWithHeadersOfTheHostsHeight)
{
    // The boxes are the same on both hosts; the header height is what differs.
    for (const bool desktop : {true, false}) {
        open(config(), desktop, QSize(700, 840));
        EXPECT_EQ(views->objectName(), QStringLiteral("week-list-view-left3_right2plus2_vertical"));
        ASSERT_EQ(views->panels().size(), 7);
        const QRect expected[] = {{0, 0, 350, 280},   {0, 280, 350, 280},   {0, 560, 350, 280}, {350, 0, 350, 280},
                                  {350, 280, 350, 280}, {350, 560, 350, 140}, {350, 700, 350, 140}};
        for (int i = 0; i < 7; ++i) {
            WeekAgendaDay *panel = day(i);
            ASSERT_NE(panel, nullptr) << i;
            EXPECT_EQ(panel->geometry(), expected[i]) << desktop << " day " << i;
            EXPECT_EQ(panel->objectName(), QStringLiteral("week-false-") + week()[i].toString());
            QWidget *header = keyed(QStringLiteral("week-list-header-") + week()[i].toString());
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->height(), desktop ? 36 : 26) << desktop;
            EXPECT_EQ(header->width(), 350);
        }
        // A panel keeps its state across a rebuild of the same week and mode.
        QPointer<WeekAgendaDay> first = day(0);
        reconfigure([](WeekAgendaViews::Config &c) { c.selectedDate = kAgendaMonday; });
        EXPECT_EQ(day(0), first.data());
        EXPECT_TRUE(day(0)->selected());
        EXPECT_FALSE(day(2)->selected());
    }
}

TEST_F(WeekAgendaTest, TheFullWidthDayOfTheTopStyleSeparatesOnlyBelow)
{
    open(config(false, QStringLiteral("top1_fullwidth_bottom3plus3")), false, QSize(700, 840));
    EXPECT_EQ(day(0)->geometry(), QRect(0, 0, 700, 210));
    EXPECT_TRUE(day(0)->inputs().bottomSeparator);
    EXPECT_FALSE(day(0)->inputs().rightSeparator);
    EXPECT_TRUE(day(1)->inputs().rightSeparator);
    EXPECT_FALSE(day(6)->inputs().rightSeparator);
    EXPECT_FALSE(day(6)->inputs().bottomSeparator);
    // The separator is a grey line along the bottom edge; the right edge has none.
    const QImage image = day(0)->grab().toImage();
    // The panel is 700 x 210, so row 209 and column 699 are its last ones. (350, 150) is well
    // inside and gives the plain ground to compare with.
    const QColor bottom = image.pixelColor(350, 209), inside = image.pixelColor(350, 150), right = image.pixelColor(699, 150);
    EXPECT_NE(bottom, inside);
    EXPECT_EQ(right, inside);
}

TEST_F(WeekAgendaTest, PanelsAreTintedByTheirDaysColour)
{
    // Tuesday is blue in the settings; the painted Thursday is red.
    settings(Json{{"weekdayColors", Json::array({0, 0xFF2196F3, 0, 0, 0, 0, 0})}});
    testing_support::await(store->initialize());
    // Thursday, the panel at index 3. Tuesday at index 1 gets its tint from the settings and
    // Wednesday at index 2 has no source of colour.
    testing_support::await(store->paint(CivilDate{2026, 3, 12}, 0xFFFF0000u));
    open(config(), false, QSize(700, 840));
    EXPECT_TRUE(day(1)->inputs().tint.has_value());
    EXPECT_FALSE(day(2)->inputs().tint.has_value());
    ASSERT_TRUE(day(3)->inputs().tint.has_value());
    const QColor red = QColor::fromRgba(*day(3)->inputs().tint);
    EXPECT_GT(red.red(), red.green());
    // A point below the header on a day without events, so the pixel shows the bare tint.
    EXPECT_EQ(day(3)->grab().toImage().pixelColor(100, 200), red);
    // Cleared again through the store: the panel follows without a new configuration.
    testing_support::await(store->paint(CivilDate{2026, 3, 12}, 0xFFFF0000u));
    settle();
    EXPECT_FALSE(day(3)->inputs().tint.has_value());
}

TEST_F(WeekAgendaTest, OnTheTouchListTwoTapsWithin300MsOpenTheDayAndPaintingPaintsEveryTap)
{
    open(config(), false, QSize(700, 840));
    QWidget *header = keyed(QStringLiteral("week-list-header-2026-03-10"));
    ASSERT_NE(header, nullptr);
    // The middle of the touch header, which is 26 high, in window coordinates.
    const QPoint p = at(header, QPointF(40, 13));
    tapAt(p);
    // Exactly 300 ms still counts as a double tap, 301 below does not. The first tap is reported
    // at once and the second opens the day instead of being reported too, so `taps` holds a single
    // date.
    clock.advance(300);
    tapAt(p);
    EXPECT_EQ(taps, (QList<CivilDate>{{2026, 3, 10}}));
    EXPECT_EQ(shownDays, (QList<CivilDate>{{2026, 3, 10}}));

    taps.clear();
    shownDays.clear();
    // A long pause, so that the next tap cannot pair up with the one before.
    clock.advance(1000);
    tapAt(p);
    clock.advance(301);
    tapAt(p);
    EXPECT_EQ(taps.size(), 2);
    EXPECT_TRUE(shownDays.isEmpty());

    // The filler under the events is the date too.
    taps.clear();
    clock.advance(1000);
    QWidget *filler = keyed(QStringLiteral("week-list-filler-2026-03-10"));
    ASSERT_NE(filler, nullptr);
    tapAt(at(filler, QPointF(100, 100)));
    EXPECT_EQ(taps, (QList<CivilDate>{{2026, 3, 10}}));

    taps.clear();
    // While painting, taps 100 ms apart would otherwise look like double taps; each must paint and
    // none may open the day.
    reconfigure([](WeekAgendaViews::Config &c) {
        c.painting = true;
        c.onAddDate = nullptr;
    });
    // Fetched again, since the new config may have replaced the header.
    header = keyed(QStringLiteral("week-list-header-2026-03-10"));
    const QPoint q = at(header, QPointF(40, 13));
    for (int i = 0; i < 3; ++i) {
        tapAt(q);
        clock.advance(100);
    }
    EXPECT_EQ(taps.size(), 3);
    EXPECT_TRUE(shownDays.isEmpty());
}

TEST_F(WeekAgendaTest, ADesktopDoubleClickAddsOnTheDayItsFirstClickSelected)
{
    for (const bool rows : {false, true}) {
        WeekAgendaViews::Config c = config(rows);
        // As the week screen does: a tap selects, and the views are handed the new date.
        c.onDateTap = [this](const CivilDate &d) {
            taps << d;
            reconfigure([d](WeekAgendaViews::Config &next) { next.selectedDate = d; });
        };
        open(c, true, QSize(700, 840));
        taps.clear();
        added.clear();
        QWidget *header = keyed(rows ? QStringLiteral("week-rows-header-2026-03-13") : QStringLiteral("week-list-header-2026-03-13"));
        ASSERT_NE(header, nullptr) << rows;
        const QPoint p = at(header, QPointF(20, 20));
        // Press at 0 ms, release at 20, press at 100, release at 110. Both clicks are reported as
        // taps, and the second adds on the date as well.
        press(p);
        clock.advance(20);
        release(p);
        // Checked before the clock moves on: the first click selects without waiting to see
        // whether another follows.
        EXPECT_TRUE(day(4)->selected()) << rows;
        clock.advance(80);
        press(p);
        clock.advance(10);
        release(p);
        EXPECT_EQ(taps.size(), 2) << rows;
        EXPECT_EQ(added, (QList<CivilDate>{{2026, 3, 13}})) << rows;
        // Lets timers still running from this gesture expire before the next round builds new
        // views.
        advance(1000);
    }
}

TEST_F(WeekAgendaTest, ArrowsShowOnlyWhenTheListOverflowsAndOnTheSideWithMore)
{
    // Day 0's list is 262 - 26 = 236 high; rows are 34.
    for (int i = 0; i < 7; ++i)
        events[kAgendaMonday.toString()] << agendaEvent(QStringLiteral("a%1").arg(i), kAgendaMonday);
    // 786 / 3 = 262 for the panel; less the touch header of 26 the list is 236 high.
    open(config(), false, QSize(700, 786));
    ASSERT_EQ(day(0)->list()->height(), 236);
    // 7 x 34 = 238 fits within 236 + 4.
    EXPECT_EQ(day(0)->arrows(), week_agenda::ListArrows{});

    events[kAgendaMonday.toString()] << agendaEvent(QStringLiteral("a7"), kAgendaMonday);
    // Eight rows are 272 high, beyond 236 + 4. The empty change is there to have the table read
    // again.
    reconfigure([](WeekAgendaViews::Config &) {});
    EXPECT_EQ(day(0)->arrows(), (week_agenda::ListArrows{false, true}));
    // The down arrow is drawn in the primary colour in the strip at the bottom.
    const auto primaryIn = [&](int top) {
        const QImage image = day(0)->grab().toImage();
        const QColor primary = ui::roleColor(ui::Theme::read(views).scheme().primary);
        for (int y = top; y < top + 14; ++y)
            for (int x = 160; x < 190; ++x)
                if (image.pixelColor(x, y) == primary)
                    return true;
        return false;
    };
    EXPECT_TRUE(primaryIn(262 - 14));
    EXPECT_FALSE(primaryIn(26));
    // The list can scroll by 272 - 236 = 36, so 20 leaves rows hidden above and below, while the
    // 1000 further down goes past the end.
    day(0)->list()->position().jumpTo(20);
    settle();
    EXPECT_EQ(day(0)->arrows(), (week_agenda::ListArrows{true, true}));
    EXPECT_TRUE(primaryIn(26));
    day(0)->list()->position().jumpTo(1000);
    settle();
    EXPECT_EQ(day(0)->arrows(), (week_agenda::ListArrows{true, false}));
}

TEST_F(WeekAgendaTest, APanelBuildsOnlyTheRowsWithinItsView)
{
    for (int i = 0; i < 40; ++i)
        events[kAgendaMonday.toString()] << agendaEvent(QStringLiteral("e%1").arg(i), kAgendaMonday);
    open(config(), false, QSize(700, 786));
    // 236 high, rows of 34 from 0: the seventh row starts at 204, the eighth at 238.
    EXPECT_EQ(day(0)->builtCards(), 7);
    EXPECT_EQ(lastPresentation, DayEventPresentation::list);
    EXPECT_EQ(lastHeight, 34);
    // Counts the cards in the widget tree as well, so that rows scrolled out of view cannot linger
    // while builtCards() reports a small number.
    int live = 0;
    for (QWidget *w : views->findChildren<QWidget *>())
        live += w->objectName().startsWith(QStringLiteral("card-e")) && ui::isMounted(w) ? 1 : 0;
    EXPECT_EQ(live, 7);
    // 340 is ten rows of 34, which puts row 10 exactly at the top. Rows 10 to 16 are in view, as
    // row 17 would start at 238, beyond the 236 that are visible.
    day(0)->list()->position().jumpTo(340);
    settle();
    EXPECT_EQ(day(0)->builtCards(), 7);
    EXPECT_NE(keyed(QStringLiteral("card-e10")), nullptr);
    EXPECT_EQ(day(0)->list()->itemRect(10)->top(), 0);
}

TEST_F(WeekAgendaTest, ListsKeepTheirOffsetsByDayAndDoNotScrollWhileAnEventIsDragged)
{
    for (int i = 0; i < 20; ++i)
        events[kAgendaMonday.toString()] << agendaEvent(QStringLiteral("e%1").arg(i), kAgendaMonday);
    open(config(), true, QSize(700, 840));
    ui::TwoSidedScrollView *list = day(0)->list();
    // Turns the wheel down by whole notches of 120. The clock then moves on a full second so that
    // a scroll animation has ended before the offset is read.
    const auto wheel = [&](int notches) {
        const QPointF local(100, 100);
        QWheelEvent event(local, list->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &event);
        clock.advance(1000);
        settle();
    };
    wheel(1);
    const double scrolled = list->position().offset();
    EXPECT_GT(scrolled, 0);
    // The offset is filed under the view's kind and the date, not under the panel's position.
    EXPECT_EQ(offsets.value(QStringLiteral("week-list-scroll-2026-03-09")), scrolled);

    // With an event in flight the wheel must leave the list where it is; once the value is cleared
    // the same turn scrolls again.
    dragged.setValue(agendaEvent(QStringLiteral("moving"), kAgendaMonday));
    settle();
    wheel(1);
    EXPECT_EQ(day(0)->list()->position().offset(), scrolled);
    dragged.setValue(std::nullopt);
    settle();
    wheel(1);
    EXPECT_GT(day(0)->list()->position().offset(), scrolled);

    // Views made again over the same offsets find the place again.
    const double kept = day(0)->list()->position().offset();
    // The new views share nothing with the old ones except what the fixture holds, so the place
    // can only come from `offsets`.
    delete views;
    views = new WeekAgendaViews(config(), window.get(), clock);
    views->setGeometry(window->rect());
    // The window is already visible, and Qt leaves a child added after that hidden until it is
    // shown itself.
    views->show();
    settle();
    EXPECT_EQ(day(0)->list()->position().offset(), kept);
}

TEST_F(WeekAgendaTest, EveryEventPayloadDroppedOnAPanelGoesToItsDateWithTheBorderWhileOver)
{
    const CalendarEvent event = agendaEvent(QStringLiteral("moved"), kAgendaMonday);
    // An event can arrive bare, from a day card or from a month bar; the panel has to accept the
    // three types and get the same event out of each.
    const std::vector<ui::DragData> payloads{ui::DragData::of(event), ui::DragData::of(DayEventDrag{event, kAgendaMonday}),
                                             ui::DragData::of(MonthBarDrag{event, 0})};
    open(config(), true, QSize(700, 840));
    for (const ui::DragData &payload : payloads) {
        auto *source = new QWidget(window.get());
        source->setGeometry(10, 10, 40, 20);
        ui::DragSource::Config c;
        c.data = [payload] { return payload; };
        new ui::DragSource(source, c);
        source->show();
        // Raised above the views, which fill the window, so that the press at (30, 20), the middle
        // of this widget, reaches the drag source.
        source->raise();
        const QPoint from(30, 20);
        const QPoint over = at(day(4), QPointF(200, 150));
        press(from);
        // Six moves of 16 ms each rather than one jump, so the drag can start and then pass over
        // the panels; the last one lands exactly on `over`.
        for (int i = 1; i <= 6; ++i) {
            clock.advance(16);
            moveTo(from + (over - from) * i / 6);
            settle();
        }
        EXPECT_TRUE(day(4)->dropHovered());
        QWidget *border = keyed(QStringLiteral("week-list-drop-highlight-2026-03-13"));
        ASSERT_NE(border, nullptr);
        EXPECT_TRUE(border->isVisible());
        // On a list panel the border runs round the whole panel, header included.
        EXPECT_EQ(border->geometry(), day(4)->rect());
        release(over);
        EXPECT_FALSE(day(4)->dropHovered());
        // Removed before the next round, which places its own source at the same spot.
        delete source;
        settle();
    }
    ASSERT_EQ(drops.size(), 3);
    // The event itself lies on the 9th; the date reported is the one of Friday's panel, where it
    // was dropped.
    for (const auto &drop : drops)
        EXPECT_EQ(drop, qMakePair(QStringLiteral("moved"), CivilDate{2026, 3, 13}));
}

TEST_F(WeekAgendaTest, TheWeatherCornerShowsFromTodayToSixDaysOnAndOpensTheWeather)
{
    settings(Json{{"japan", Json{{"showWeather", true}}}});
    // Today is 2026-01-01; the week from the day before.
    MonthWeatherByDate weather;
    // Weather exists for yesterday up to seven days ahead, one more day than is shown at either
    // end. A missing corner is therefore due to the date rule and not to missing data.
    for (int i = -1; i <= 7; ++i) {
        const CivilDate d = CivilDate{2026, 1, 1}.addDays(i);
        weather.insert(d.toString(), MonthWeatherDay{d, 12, 3, 1000, QStringLiteral("Sunny"), std::nullopt});
    }
    // The first week contains yesterday, the second ends on 2026-01-08, seven days ahead, so both
    // limits of the rule are crossed.
    for (const CivilDate first : {CivilDate{2025, 12, 31}, CivilDate{2026, 1, 2}}) {
        WeekAgendaViews::Config c = config();
        c.days = week(first);
        c.weatherByDate = weather;
        open(c, true, QSize(700, 840));
        for (int i = 0; i < 7; ++i) {
            const CivilDate d = first.addDays(i);
            const qint64 ahead = d.dayNumber() - CivilDate{2026, 1, 1}.dayNumber();
            QWidget *corner = keyed(QStringLiteral("week-weather-") + d.toString());
            EXPECT_EQ(corner != nullptr, ahead >= 0 && ahead <= 6) << d.toString().toStdString();
        }
    }
    // From the second week, the last one opened, where 2026-01-02 is the first panel.
    QWidget *corner = keyed(QStringLiteral("week-weather-2026-01-02"));
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->size(), QSize(20, 20));
    EXPECT_EQ(corner->toolTip(), QStringLiteral("Sunny"));
    // 5 from the top and 6 from the right of the desktop header.
    EXPECT_EQ(corner->geometry(), QRect(350 - 6 - 20, 5, 20, 20));
    tapAt(at(corner, QPointF(10, 10)));
    EXPECT_EQ(weatherShown, (QList<CivilDate>{{2026, 1, 2}}));
}

TEST_F(WeekAgendaTest, TouchRowsMarkTheCardsOutOfSightAtEitherEnd)
{
    const CivilDate monday = kAgendaMonday;
    for (int i = 0; i < 4; ++i)
        events[monday.toString()] << agendaEvent(QStringLiteral("r%1").arg(i), monday);
    // A 260-wide row: 60 for the header, 200 for the strip.
    open(config(true), false, QSize(260, 700));
    EXPECT_EQ(views->objectName(), QStringLiteral("week-rows-view"));
    EXPECT_EQ(day(0)->geometry(), QRect(0, 0, 260, 100));
    EXPECT_EQ(day(6)->geometry(), QRect(0, 600, 260, 100));
    DayHorizontalStrip *strip = day(0)->strip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->geometry(), QRect(60, 0, 200, 100));
    EXPECT_EQ(keyed(QStringLiteral("week-rows-header-2026-03-09"))->width(), 60);
    EXPECT_EQ(lastPresentation, DayEventPresentation::strip);
    EXPECT_EQ(lastHeight, 100);
    using Hidden = DayHorizontalStrip::Hidden;
    // The two lists hold the indexes of the cards hidden before and after the visible part. 252 is
    // beyond the strip's 200, so card 3 is hidden.
    EXPECT_EQ(strip->hidden(), (Hidden{{}, {3}}));
    // The third card (168..252) shows in part; only the fourth is out of sight.
    EXPECT_EQ(day(0)->builtCards(), 3);
    // Samples one pixel at half the strip's height. The events' green 0x4CAF50 has 175 green
    // against 76 red, so a margin of 40 tells a marker from a grey or white ground.
    const auto marked = [&](int x) {
        const QImage image = strip->grab().toImage();
        const QColor c = image.pixelColor(x, 50);
        return c.green() > c.red() + 40; // the events' green
    };
    EXPECT_TRUE(marked(200 - 2 - 4));
    EXPECT_FALSE(marked(5));
    // Now 100 to 300 is visible: card 0 ends at 84 and is gone, card 3 starts at 252 and shows in
    // part, so the mark changes sides.
    strip->position().jumpTo(100);
    settle();
    EXPECT_EQ(strip->hidden(), (Hidden{{0}, {}}));
    EXPECT_TRUE(marked(5));
    EXPECT_FALSE(marked(200 - 2 - 4));
    EXPECT_EQ(offsets.value(QStringLiteral("week-rows-scroll-2026-03-09")), 100);
    // The drop border leaves the touch header free.
    EXPECT_EQ(keyed(QStringLiteral("week-rows-drop-highlight-2026-03-09"))->geometry(), QRect(60, 0, 200, 100));
}

TEST_F(WeekAgendaTest, RowsKeepTheirOffsetsAndStandStillWhileAnEventIsDragged)
{
    // Eight desktop cards of 120 make 960, more than the 600 of the whole row, so there is
    // something to scroll.
    for (int i = 0; i < 8; ++i)
        events[kAgendaMonday.toString()] << agendaEvent(QStringLiteral("s%1").arg(i), kAgendaMonday);
    open(config(true), true, QSize(600, 700));
    // Fetches the strip before the wheel event and again afterwards, because a change of the
    // dragged event replaces the strip and an older pointer would be stale.
    const auto sideways = [&] {
        DayHorizontalStrip *strip = day(0)->strip();
        const QPointF local(100, 50);
        QWheelEvent event(local, strip->mapToGlobal(local), QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip, &event);
        clock.advance(1000);
        settle();
        return day(0)->strip()->position().offset();
    };
    const double first = sideways();
    EXPECT_GT(first, 0);
    dragged.setValue(agendaEvent(QStringLiteral("moving"), kAgendaMonday));
    settle();
    // The strip made again for the drag comes back where it was, and stays.
    EXPECT_EQ(day(0)->strip()->position().offset(), first);
    EXPECT_EQ(sideways(), first);
    dragged.setValue(std::nullopt);
    settle();
    EXPECT_GT(sideways(), first);
}

TEST_F(WeekAgendaTest, MarkersTakeTheEventsColourElseItsCalendarsElseBlue)
{
    const CivilDate monday = kAgendaMonday;
    // One event with a colour, one without but in a known calendar, and one without in a calendar
    // that does not exist; the last ends at the fixed blue.
    events[monday.toString()] << agendaEvent(QStringLiteral("own"), monday, 0xFFAF52DE)
                               << agendaEvent(QStringLiteral("local"), monday, std::nullopt)
                               << agendaEvent(QStringLiteral("lost"), monday, std::nullopt, "nowhere");
    open(config(true), false, QSize(260, 700));
    const DayHorizontalStrip::Config &strip = day(0)->strip()->config();
    const std::vector<MirvoCalendar> calendars = MirvoContext::mirvoEvents(views)->calendars();
    // front() on an empty vector is undefined, so the test has to stop here if there are no
    // calendars.
    ASSERT_FALSE(calendars.empty());
    EXPECT_EQ(DayHorizontalStrip::markerColor(events[monday.toString()][0], strip.calendars), 0xFFAF52DEu);
    EXPECT_EQ(DayHorizontalStrip::markerColor(events[monday.toString()][1], strip.calendars), quint32(calendars.front().color()));
    EXPECT_EQ(DayHorizontalStrip::markerColor(events[monday.toString()][2], strip.calendars), 0xFF007AFFu);
}

TEST_F(WeekAgendaTest, TheDesktopRowHeaderNeverTakesMoreThan45PercentAndRowsShowCards120Wide)
{
    for (int i = 0; i < 3; ++i)
        events[kAgendaMonday.toString()] << agendaEvent(QStringLiteral("d%1").arg(i), kAgendaMonday);
    // 45 % of 200 is 90. The wider window below shows the header at the width its content asks
    // for, which stays under its limit of 450.
    open(config(true), true, QSize(200, 700));
    EXPECT_EQ(day(0)->headerWidth(), 90);
    EXPECT_EQ(keyed(QStringLiteral("week-rows-header-2026-03-09"))->width(), 90);
    EXPECT_NE(keyed(QStringLiteral("week-rows-metadata-2026-03-09")), nullptr);
    open(config(true), true, QSize(1000, 700));
    EXPECT_LT(day(0)->headerWidth(), 450);
    EXPECT_EQ(day(0)->strip()->config().cardWidth, 120);
    // The second card begins where the first ends, with no gap between them.
    EXPECT_EQ(day(0)->strip()->cards().at(1)->geometry().left(), 120);
    // The desktop drop border covers the whole row.
    EXPECT_EQ(keyed(QStringLiteral("week-rows-drop-highlight-2026-03-09"))->geometry(), QRect(0, 0, 1000, 100));
}

TEST_F(WeekAgendaTest, ADayWithoutEventsIsAllFillerThatAnswersLikeItsHeader)
{
    open(config(true), false, QSize(400, 700));
    DayHorizontalStrip *strip = day(1)->strip();
    ASSERT_NE(strip, nullptr);
    // The row of 400 less the touch header of 60 leaves 340, which the filler takes whole when
    // there are no cards.
    EXPECT_EQ(strip->filler()->geometry(), QRect(0, 0, 340, 100));
    tapAt(at(strip->filler(), QPointF(100, 50)));
    // Off the list a second tap may follow: the tap lands once its time is up.
    advance(600);
    EXPECT_EQ(taps, (QList<CivilDate>{{2026, 3, 10}}));
    // Two taps 200 ms apart open the day. The first is held back until the waiting time is over,
    // unlike on the touch list, where it is reported at once.
    tapAt(at(strip->filler(), QPointF(100, 50)));
    clock.advance(200);
    tapAt(at(strip->filler(), QPointF(100, 50)));
    advance(600);
    EXPECT_EQ(shownDays, (QList<CivilDate>{{2026, 3, 10}}));
    // The touch header: month, day and weekday, and no metadata line without one.
    EXPECT_EQ(keyed<CalendarStripBottomAlignedText>(QStringLiteral("week-strip-date-label-2026-03-10"))->text().text,
              QStringLiteral("10"));
    EXPECT_EQ(keyed(QStringLiteral("week-rows-metadata-2026-03-10")), nullptr);
}

TEST_F(WeekAgendaTest, RendersOfTheListAndTheRowsOnBothHosts)
{
    // Set before the views open, as the factory reads it when it builds a card.
    realCards = true;
    const char *titles[] = {"Stand-up", "Design review", "Lunch with Aiko", "Dentist", "Gym", "Call mum"};
    for (int d = 0; d < 7; ++d) {
        const CivilDate date = kAgendaMonday.addDays(d);
        // The counts run 0, 3, 6, 2, 5, 1, 4 from Monday to Sunday, so the pictures show an empty
        // day, a crowded one and the sizes between.
        for (int i = 0; i < (d * 3) % 7; ++i) {
            // Colours repeat after three events and the start moves on by an hour per event, so
            // they follow one another in time.
            CalendarEvent e = agendaEvent(QStringLiteral("%1-%2").arg(d).arg(i), date,
                                          std::vector<qint64>{0xFF4CAF50, 0xFF2196F3, 0xFFFF9800}[i % 3], "mirvo:LOCAL", i + 1);
            events[date.toString()] << e.copyWith({.title = QString::fromUtf8(titles[(d + i) % 6])});
        }
    }
    settings(Json{{"showLunar", true}, {"weekdayColors", Json::array({0, 0, 0, 0, 0, 0xFF2196F3, 0xFFF44336})}});
    struct Case {
        const char *name;
        bool rows;
        bool desktop;
        QSize size;
    } cases[] = {{"week-list-desktop", false, true, {1280, 720}},
                 {"week-list-phone", false, false, {420, 760}},
                 {"week-rows-desktop", true, true, {1280, 720}},
                 {"week-rows-phone", true, false, {420, 760}}};
    for (const Case &c : cases) {
        open(config(c.rows), c.desktop, c.size);
        const QImage image = shot(QString::fromLatin1(c.name));
        // The picture is in device pixels, hence the factor for screens with scaling.
        EXPECT_EQ(image.size(), c.size * window->devicePixelRatioF());
        // The selected Wednesday's header is drawn in the selection colour.
        QWidget *selected = keyed(c.rows ? QStringLiteral("week-rows-header-2026-03-11") : QStringLiteral("week-list-header-2026-03-11"));
        ASSERT_NE(selected, nullptr) << c.name;
        // The window's pixel (2, 2) lies in Monday's header, which is not selected, so it serves
        // as the plain colour to differ from.
        EXPECT_NE(selected->grab().toImage().pixelColor(2, 2), image.pixelColor(2, 2)) << c.name;
    }
}

} // namespace
