/*
 * Opens the week-number strip on the home page of a touch shell window, over a controller the test
 * owns, and reads back its text, font and navigation. Settings reach the strip through the
 * repository and the date through the controller, and both need the event loop to settle before
 * the strip is read. A click on the year entry either runs the test's callback or opens the year
 * page, whose choice comes back through the same controller.
 */
#include "shared/presentation/calendar/actions/calendar_week_number_header.h"

#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/weather/calendar_theme_header_background.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "support/calendar_shell_fixture.h"

namespace {

// A week-number strip at the top of the touch shell's home page.
class WeekNumberHeaderTest : public testing_support::CalendarShellFixture {
protected:
    void TearDown() override
    {
        // The strip in the window was given a raw pointer to the controller, so the window has to
        // go first.
        window.reset();
        controller.reset();
        CalendarShellFixture::TearDown();
    }

    // The controller must exist before the page is built, since the builder passes it to the
    // strip. An empty callback leaves the strip to open the year page itself.
    void openHeader(CivilDate selected, std::function<void()> onOpenYearWeeks = {})
    {
        controller = std::make_unique<MonthCalendarController>(selected);
        open([this, onOpenYearWeeks](QWidget *page) {
            header = new CalendarWeekNumberHeader(controller.get(), onOpenYearWeeks, page);
            header->setGeometry(0, 0, 420, CalendarWeekNumberHeader::height);
        });
        header->resize(420, CalendarWeekNumberHeader::height);
        settle();
    }
    void change(Json patch)
    {
        testing_support::await(repository->updateSettings(std::move(patch)));
        settle();
    }
    // Null when there is no route and also when the page on top is of another kind, so a test
    // checks it before use.
    YearCalendarScreen *year() const
    {
        ui::Route *route = nav->currentRoute();
        return route ? qobject_cast<YearCalendarScreen *>(route->content()) : nullptr;
    }

    std::unique_ptr<MonthCalendarController> controller;
    CalendarWeekNumberHeader *header = nullptr;
};

TEST_F(WeekNumberHeaderTest, TheNumberIsTheLocalesWeekOfTheStoredFirstWeekdaysWeekStart)
{
    change(Json{{"showWeekNumbers", true}, {"firstWeekday", 1}, {"language", "de"}});
    // Thursday 2026-01-01: its Monday week is the first of 2026 in Germany.
    openHeader(CivilDate{2026, 1, 1});
    // The strip's own constant `height` hides the widget's method of that name, hence the
    // qualified call.
    EXPECT_EQ(header->QWidget::height(), 24);
    EXPECT_EQ(header->text(), QStringLiteral("KW 1"));
    // Sunday first: the week starts on 2025-12-28, the last of 2025.
    change(Json{{"firstWeekday", 7}});
    EXPECT_EQ(header->text(), QStringLiteral("KW 52"));
    // It follows the selected date.
    change(Json{{"firstWeekday", 1}, {"language", "en"}});
    controller->selectDate(CivilDate{2026, 3, 10});
    settle();
    // 10 March 2026 lies in the week of Monday 9 March, ten weeks after that of 29 December, which
    // is week 1.
    EXPECT_EQ(header->text(), QStringLiteral("Week 11"));
    EXPECT_EQ(header->findChild<QWidget *>(QStringLiteral("calendar-week-number"))->geometry(), header->rect());
    EXPECT_TRUE(header->background()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(WeekNumberHeaderTest, TheSizeSettingAloneSetsTheNumbersSize)
{
    change(Json{{"showWeekNumbers", true}});
    openHeader(CivilDate{2026, 3, 10});
    // The last two cases repeat large and small under another text scale and expect the same 16
    // and 11 pixels.
    const struct Case {
        const char *fontSize;
        double textScale;
        int pixels;
    } cases[] = {{"large", 1.0, 16}, {"small", 1.0, 11}, {"medium", 1.0, 13}, {"large", 1.15, 16}, {"small", 0.9, 11}};
    for (const Case &c : cases) {
        ui::ThemeData data = theme->value();
        data.textScale = c.textScale;
        theme->setValue(data);
        change(Json{{"fontSize", c.fontSize}});
        EXPECT_EQ(header->numberFont().pixelSize(), c.pixels) << c.fontSize << " at " << c.textScale;
        EXPECT_EQ(header->numberFont().weight(), QFont::Bold);
    }
}

TEST_F(WeekNumberHeaderTest, OffItIsEmptyAndStillOpensTheYearsWeeks)
{
    change(Json{{"showWeekNumbers", false}});
    int opened = 0;
    openHeader(CivilDate{2026, 3, 10}, [&opened] { ++opened; });
    EXPECT_TRUE(header->text().isEmpty());
    EXPECT_TRUE(header->findChild<QWidget *>(QStringLiteral("calendar-week-number"))->isHidden());
    click(header->yearEntry());
    EXPECT_EQ(opened, 1);
    // The callback is all a tap does.
    EXPECT_EQ(nav->routes().size(), 1);
}

TEST_F(WeekNumberHeaderTest, WithoutACallbackTheYearsWeeksChooseTheDateEveryViewJumpsTo)
{
    change(Json{{"showWeekNumbers", true}});
    openHeader(CivilDate{2026, 3, 10});
    // Kept as a baseline: the checks below count only what happens after the strip has opened.
    const int navigations = controller->navigationRevision();
    const int refreshes = controller->refreshRevision();

    // Leaving the year page without a choice changes nothing.
    click(header->yearEntry());
    ASSERT_NE(year(), nullptr);
    EXPECT_EQ(year()->segmentIndex(), YearCalendarScreen::weeksSegment);
    EXPECT_EQ(year()->date(), (CivilDate{2026, 3, 10}));
    ASSERT_TRUE(ui::popRouteOf(year()));
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 3, 10}));
    EXPECT_EQ(controller->navigationRevision(), navigations);
    EXPECT_EQ(controller->refreshRevision(), refreshes);

    // A chosen week jumps there, forced and recentred.
    click(header->yearEntry());
    ASSERT_NE(year(), nullptr);
    year()->choose(CivilDate{2026, 8, 3});
    settle();
    EXPECT_EQ(controller->selectedDate(), (CivilDate{2026, 8, 3}));
    // One choice counts as exactly one navigation and one refresh; a second of either would mean
    // the date was applied twice.
    EXPECT_EQ(controller->navigationRevision(), navigations + 1);
    EXPECT_EQ(controller->refreshRevision(), refreshes + 1);
    EXPECT_TRUE(controller->recenter());
}

} // namespace
