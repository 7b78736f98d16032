/*
 * Exercises the calendar's top bar in two ways: the free functions that decide on the clock and
 * work out month steps run on tables of dates, while the widget is opened on a phone-sized page
 * and clicked. The fixture feeds the bar from two sides, settings patches through the repository
 * and the selected date through a month calendar controller. Taps come back as counters,
 * controller dates or navigator routes. Changes reach the widgets only after the event loop has
 * run, so tests settle before they look at parts, and time moves on only through the fixture's
 * clock.
 */
#include "platforms/android/calendar_navigation_bar.h"

#include "shared/app/app_lifecycle.h"
#include "shared/app/navigator.h"
#include "shared/app/ticker_mode.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/month/month_calendar_title.h"
#include "shared/presentation/calendar/weather/calendar_weather.h"
#include "support/calendar_shell_fixture.h"

#include <QAbstractButton>
#include <QTest>

using app::CalendarNavigationBar;
using namespace app::calendar_navbar;

namespace {

// The trailing Z in the inputs makes Qt parse them as UTC, so the instant does not depend on the
// device zone a test has set.
Instant at(const char *iso) { return Instant::fromMillis(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch()); }

AppSettings withZone(const QString &zone)
{
    // Going through JSON lets a test hand over an empty or unknown zone name just as stored
    // settings would.
    return AppSettings::fromJson(Json{{"timezone", zone.toStdString()}});
}

// Scope guard for the device zone: the destructor runs even when an ASSERT leaves the test early.
// It does not bring back an earlier zone, so guards must not be nested.
class DeviceZone {
public:
    explicit DeviceZone(const QString &zone) { setDeviceZone(zone); }
    ~DeviceZone() { setDeviceZone(QString()); }
};

class NavigationBarTest : public testing_support::CalendarShellFixture {
public:
    void TearDown() override
    {
        // Runs for tests without a DeviceZone too, so that no zone carries over into the next
        // test.
        setDeviceZone(QString());
        CalendarShellFixture::TearDown();
    }

    // Patches add up within a test. The tests rely on nested objects merging as well: a later
    // "japan" patch with one key must keep the classic style set before it.
    void settings(const Json &patch)
    {
        testing_support::await(repository->updateSettings(patch));
        settle();
    }

    // The bar over a page of the phone's size, the rest of the page empty.
    void openBar(QSize size = QSize(390, 844))
    {
        // The callbacks only count, so a test can tell which request the bar sent without the
        // year, settings or zone pages existing.
        open([this](QWidget *page) {
            CalendarNavigationBar::Inputs in;
            in.controller = &controller;
            in.onOpenYear = [this] { ++yearTaps; };
            in.onOpenSettings = [this] { ++settingsTaps; };
            in.onOpenAssistant = [this] { ++assistantTaps; };
            in.onOpenTimeZone = [this] { ++zoneTaps; };
            // The page is the bar's parent and owns it; the QPointer turns null once the page is
            // destroyed.
            bar = new CalendarNavigationBar(std::move(in), page);
            bar->setGeometry(0, 0, page->width(), CalendarNavigationBar::barHeight);
            bar->show();
        }, size);
        settle();
        // The first geometry uses the fixed bar height. After settling, the bar gets the height it
        // asks for itself, which the tests then compare with the constants.
        bar->resize(home->width(), bar->preferredHeight());
        settle();
    }

    template <typename T = QWidget>
    T *part(const char *key) const
    {
        // Matches on object name and on type, at any depth. A hidden child is still found, so a
        // null result means the part does not exist, not merely that it is invisible.
        return bar ? bar->findChild<T *>(QString::fromLatin1(key)) : nullptr;
    }

    // Starts on the 31st so that a step of one month has to clamp the day.
    MonthCalendarController controller{CivilDate{2026, 1, 31}};
    QPointer<CalendarNavigationBar> bar;
    int yearTaps = 0, settingsTaps = 0, assistantTaps = 0, zoneTaps = 0;
};

const Json classic{{"japan", {{"topNavigationStyleRawValue", "classic"}}}};
// Sets no navigation style, so used alone it leaves the default, which is the stepper row. The
// split index equals the number of items, four.
const Json toolbarWithoutSettings{{"customToolbarConfiguration", {{"items", {"addEvent", "search", "monthView", "today"}}, {"splitIndex", 4}}}};

} // namespace

TEST(CalendarNavbarClock, ShowsOnlyWhenTheZonesOffsetDiffersFromTheDevicesAtThatInstant)
{
    struct Case {
        const char *device;
        const char *calendar;
        const char *instant;
        bool shows;
    };
    // The last two London rows with a date in March lie one second apart, on either side of the
    // start of summer time at 01:00 UTC. The offset therefore has to be looked up for the given
    // instant, not once per zone.
    const Case cases[] = {
        {"Asia/Tokyo", "Asia/Tokyo", "2026-01-15T00:00:00Z", false},
        // Another name with the same offset is the device's time: no clock.
        {"Asia/Tokyo", "Asia/Seoul", "2026-01-15T00:00:00Z", false},
        {"Asia/Tokyo", "Europe/Paris", "2026-01-15T00:00:00Z", true},
        // London keeps UTC's offset in winter only.
        {"UTC", "Europe/London", "2026-01-15T12:00:00Z", false},
        {"UTC", "Europe/London", "2026-07-15T12:00:00Z", true},
        {"UTC", "Europe/London", "2026-03-29T00:59:59Z", false},
        {"UTC", "Europe/London", "2026-03-29T01:00:00Z", true},
        {"Asia/Tokyo", "", "2026-01-15T00:00:00Z", false},
        {"Asia/Tokyo", "Mars/Olympus_Mons", "2026-01-15T00:00:00Z", false},
    };
    for (const Case &c : cases) {
        // Built anew for each case and gone at the end of the round, so the device zone is in
        // place before the function is asked.
        const DeviceZone device(QString::fromLatin1(c.device));
        EXPECT_EQ(app::calendarNavbarShowsClock(withZone(QString::fromLatin1(c.calendar)), at(c.instant)), c.shows)
            << c.device << " / " << c.calendar << " at " << c.instant;
    }
}

TEST(CalendarNavbarSteps, StayInsideYearsOneTo9999AndKeepTheDayClamped)
{
    // Deltas are in months. January of year 1 is the first month and December of 9999 the last, so
    // -11 from December of year 1 is just allowed while -1 from January is not.
    EXPECT_FALSE(canChangeMonth(CivilDate{1, 1, 1}, -1));
    EXPECT_FALSE(canChangeMonth(CivilDate{1, 1, 1}, -12));
    EXPECT_TRUE(canChangeMonth(CivilDate{1, 1, 1}, 1));
    EXPECT_TRUE(canChangeMonth(CivilDate{1, 12, 1}, -11));
    EXPECT_FALSE(canChangeMonth(CivilDate{9999, 12, 1}, 1));
    EXPECT_FALSE(canChangeMonth(CivilDate{9999, 12, 1}, 12));
    EXPECT_TRUE(canChangeMonth(CivilDate{9999, 12, 1}, -1));
    EXPECT_TRUE(canChangeMonth(CivilDate{9999, 1, 1}, 11));

    struct Case {
        CivilDate selected;
        int delta;
        // Empty when the step would leave the calendar, in which case there is no date to land on.
        std::optional<CivilDate> lands;
    };
    // The day is clamped to the target month's length: 31 January plus 1 gives 28 February in 2025
    // but 29 in 2024, and 29 February 2024 plus or minus 12 gives the 28th.
    const Case cases[] = {
        {{2025, 1, 31}, 1, CivilDate{2025, 2, 28}},
        {{2024, 1, 31}, 1, CivilDate{2024, 2, 29}},
        {{2024, 2, 29}, 12, CivilDate{2025, 2, 28}},
        {{2024, 2, 29}, -12, CivilDate{2023, 2, 28}},
        {{2026, 3, 31}, -1, CivilDate{2026, 2, 28}},
        {{2026, 12, 15}, 1, CivilDate{2027, 1, 15}},
        {{1, 1, 10}, -1, std::nullopt},
        {{9999, 12, 10}, 1, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(changedDate(monthStartDate(c.selected), c.selected, c.delta), c.lands)
            << c.selected.toString().toStdString() << " by " << c.delta;
}

TEST_F(NavigationBarTest, TheClassicRowHasItsSlotsAndTheClockOnlyForAnotherOffset)
{
    const DeviceZone device(QStringLiteral("Asia/Tokyo"));
    settings(classic);
    openBar();
    EXPECT_EQ(bar->height(), CalendarNavigationBar::barHeight);
    EXPECT_EQ(bar->row()->height(), CalendarNavigationBar::rowHeight);
    // The heights add up to the bar's 64: 5 above, 55 for the row, 4 below. The width is 390 less
    // 16 on each side, 358.
    EXPECT_EQ(bar->row()->geometry(), QRect(16, 5, 390 - 32, 55)) << "16 in from the sides, 4 above the bottom";
    // Tokyo on a Tokyo device: a plain tap area, 50 wide.
    ASSERT_TRUE(part("navbar-left-date"));
    EXPECT_EQ(part("navbar-left-date")->width(), CalendarNavigationBar::narrowSlot);
    EXPECT_FALSE(part("navbar-timezone"));
    EXPECT_FALSE(bar->clockTicking());
    // The default toolbar holds settings: the right slot is a tap area too.
    ASSERT_TRUE(part("navbar-right-date"));
    EXPECT_EQ(part("navbar-right-date")->width(), CalendarNavigationBar::narrowSlot);
    EXPECT_FALSE(part("open-settings"));
    part<QAbstractButton>("navbar-left-date")->click();
    EXPECT_EQ(yearTaps, 1);

    // Changed while the bar is open, so the left slot must swap its widget. Parts are looked up
    // again after each patch because an earlier pointer may be gone.
    settings(Json{{"timezone", "Europe/Paris"}});
    ASSERT_TRUE(part("navbar-timezone"));
    EXPECT_EQ(part("navbar-timezone")->width(), CalendarNavigationBar::clockSlot);
    EXPECT_TRUE(bar->clockTicking());
    auto *clock = part<TimezoneClock>("navbar-timezone");
    // The label shows only the last piece of the zone's name; the tooltip keeps the full one.
    EXPECT_EQ(clock->zoneName(), QStringLiteral("Paris"));
    EXPECT_EQ(clock->toolTip(), QStringLiteral("Europe/Paris"));
    EXPECT_LE(clock->scale(), 1.0);
    clock->click();
    EXPECT_EQ(zoneTaps, 1);

    // Without settings in the toolbar, the right slot offers it.
    settings(toolbarWithoutSettings);
    ASSERT_TRUE(part("open-settings"));
    EXPECT_EQ(part("open-settings")->width(), CalendarNavigationBar::narrowSlot);
    part<QAbstractButton>("open-settings")->click();
    EXPECT_EQ(settingsTaps, 1);

    // The assistant takes the left slot and the clock goes.
    settings(Json{{"japan", {{"showTopLeftAIButton", true}}}});
    ASSERT_TRUE(part("open-ai"));
    // The zone is still Paris here, so it is the assistant that removes the clock and not a
    // matching offset.
    EXPECT_FALSE(part("navbar-timezone"));
    EXPECT_FALSE(bar->clockTicking());
}

TEST_F(NavigationBarTest, TheClockTicksOnlyWhileShownAndResumesAtOnce)
{
    const DeviceZone device(QStringLiteral("Asia/Tokyo"));
    settings(classic);
    // UTC is nine hours from Tokyo, which makes the clock appear, and the 24-hour setting makes
    // midnight read as 00:00:00.
    settings(Json{{"timezone", "UTC"}, {"use24Hour", true}});
    openBar();
    auto *clock = part<TimezoneClock>("navbar-timezone");
    ASSERT_TRUE(clock);
    // The fixture's clock stands at 2026-01-01T00:00:00Z.
    EXPECT_EQ(clock->timeText(), QStringLiteral("00:00:00"));
    advance(1000);
    EXPECT_EQ(clock->timeText(), QStringLiteral("00:00:01"));

    // The lifecycle is one instance shared by the process, so the test has to resume it again. The
    // checks in between are EXPECTs, which do not return early and skip that.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::paused);
    settle();
    EXPECT_FALSE(bar->clockTicking());
    advance(5000);
    EXPECT_EQ(clock->timeText(), QStringLiteral("00:00:01")) << "no ticks while paused";
    // One second before the pause plus five during it make 00:00:06, so the clock reads the time
    // afresh instead of counting its ticks.
    ui::AppLifecycle::instance().simulate(ui::AppLifecycleState::resumed);
    settle();
    EXPECT_TRUE(bar->clockTicking());
    EXPECT_EQ(clock->timeText(), QStringLiteral("00:00:06")) << "the current time at once";

    // Hidden from the tickers (a covered page): no ticker.
    ui::setTickersEnabled(bar, false);
    settle();
    EXPECT_FALSE(bar->clockTicking());
    ui::setTickersEnabled(bar, true);
    settle();
    EXPECT_TRUE(bar->clockTicking());
}

TEST_F(NavigationBarTest, TheYearChevronsStepTheSelectionAndStopAtTheEndsOfTheCalendar)
{
    settings(classic);
    openBar();
    auto *next = part<QAbstractButton>("navbar-next-year");
    auto *previous = part<QAbstractButton>("navbar-previous-year");
    ASSERT_TRUE(next && previous);
    EXPECT_EQ(next->size(), QSize(44, 48));
    // A QPointer turns null if the title is deleted, so a rebuilt title fails the comparison below
    // even if it were to land at the same address.
    const QPointer<QWidget> title = part("navbar-title");
    next->click();
    EXPECT_EQ(controller.selectedDate(), (CivilDate{2027, 1, 31}));
    settle();
    EXPECT_EQ(part("navbar-title"), title.data()) << "a step rebuilds the centre's state, not its parts";
    previous->click();
    // No settling between the two clicks: the second must start from the controller's new date,
    // going 2027, 2026, 2025.
    previous->click();
    EXPECT_EQ(controller.selectedDate(), (CivilDate{2025, 1, 31}));

    // January of year 1 leaves no room for -12, and December of 9999 none for +12, so just one
    // chevron is disabled at each end.
    controller.jumpToDate(CivilDate{1, 1, 5}, {.animated = false, .force = true});
    settle();
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    controller.jumpToDate(CivilDate{9999, 12, 5}, {.animated = false, .force = true});
    settle();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
}

TEST_F(NavigationBarTest, TheStepperRowStepsMonthsAndYearsAndHasNoSideButtons)
{
    settings(toolbarWithoutSettings);
    openBar();
    ASSERT_TRUE(part("navbar-year-stepper"));
    ASSERT_TRUE(part("navbar-month-stepper"));
    EXPECT_FALSE(part("open-settings")) << "the shell offers the weekday settings button instead";
    EXPECT_FALSE(part("navbar-timezone"));
    EXPECT_FALSE(part("open-ai"));
    EXPECT_EQ(part("navbar-next-month")->size(), QSize(40, 48));
    EXPECT_EQ(part("navbar-title")->height(), CalendarNavigationBar::rowHeight);

    part<QAbstractButton>("navbar-next-month")->click();
    EXPECT_EQ(controller.selectedDate(), (CivilDate{2026, 2, 28})) << "31 January + 1 month";
    // The year step starts from the clamped 28 February 2026; the original 31st is not remembered.
    part<QAbstractButton>("navbar-previous-year")->click();
    EXPECT_EQ(controller.selectedDate(), (CivilDate{2025, 2, 28}));

    controller.jumpToDate(CivilDate{1, 1, 5}, {.animated = false, .force = true});
    settle();
    EXPECT_FALSE(part("navbar-previous-month")->isEnabled());
    EXPECT_FALSE(part("navbar-previous-year")->isEnabled());
    EXPECT_TRUE(part("navbar-next-month")->isEnabled());
    controller.jumpToDate(CivilDate{9999, 12, 5}, {.animated = false, .force = true});
    settle();
    EXPECT_FALSE(part("navbar-next-month")->isEnabled());
    EXPECT_FALSE(part("navbar-next-year")->isEnabled());
    EXPECT_TRUE(part("navbar-previous-month")->isEnabled());
}

TEST_F(NavigationBarTest, TheWeatherThemeOpensTheWeatherPageAndAsksForACity)
{
    const DeviceZone device(QStringLiteral("Asia/Tokyo"));
    settings(classic);
    settings(Json{{"japan", {{"themeImage", "theme6"}}}});
    openBar();
    ASSERT_TRUE(part("navbar-weather-location")) << "no weather place set yet";
    part<QAbstractButton>("navbar-weather-location")->click();
    settle();
    ASSERT_TRUE(nav->currentRoute());
    EXPECT_EQ(nav->currentRoute()->name(), weather_routes::location);
    nav->pop();
    // Gives the popped page time to leave before the bar is looked at and clicked again.
    advance(400);

    settings(Json{{"japan", {{"weatherLocationName", "Tokyo"}}}});
    EXPECT_FALSE(part("navbar-weather-location"));
    // The three tap areas must lead to the same page, the left one included, which otherwise asks
    // for the year.
    for (const char *key : {"navbar-background", "navbar-left-date", "navbar-right-date"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(part(key));
        part<QAbstractButton>(key)->click();
        settle();
        EXPECT_EQ(nav->currentRoute()->name(), weather_routes::weather);
        nav->pop();
        advance(400);
    }
    EXPECT_EQ(yearTaps, 0) << "the weather page stands in for the year";
}

TEST_F(NavigationBarTest, RendersBothRowsInEnglishAndJapanese)
{
    const DeviceZone device(QStringLiteral("Asia/Tokyo"));
    for (const char *language : {"en", "ja"}) {
        // The classic row with the clock, the stepper, and the classic row with
        // the assistant and the weather-city buttons.
        for (const char *shape : {"classic", "stepper", "assistant"}) {
            SCOPED_TRACE(std::string(language) + " " + shape);
            // Compared as std::string because == on two const char pointers would compare
            // addresses.
            const bool stepper = std::string(shape) == "stepper";
            const bool assistant = std::string(shape) == "assistant";
            // Every key is written in each round because settings persist: the Japanese classic
            // round follows the English assistant one and has to switch the button and theme back.
            const Json japan{{"topNavigationStyleRawValue", stepper ? "stepper" : "classic"},
                             {"showTopLeftAIButton", assistant},
                             {"themeImage", assistant ? "theme6" : "theme1"}};
            settings(Json{{"language", language}, {"timezone", "Europe/Paris"}, {"japan", japan}});
            openBar();
            EXPECT_EQ(bar->height(), 64);
            EXPECT_EQ(bar->row()->height(), 55);
            // Only this shape has the clock; in the others part() returns null and must not be
            // dereferenced.
            if (!stepper && !assistant)
                EXPECT_EQ(part("navbar-timezone")->width(), 104);
            if (assistant) {
                EXPECT_EQ(part("open-ai")->width(), 50);
                EXPECT_EQ(part("navbar-weather-location")->width(), 50);
            }
            saveRender(QStringLiteral("navbar-%1-%2").arg(QLatin1String(language), QLatin1String(shape)));
            // The old window goes before the next round opens its own, and after the render has
            // been saved from it.
            window.reset();
            settle();
        }
    }
}
