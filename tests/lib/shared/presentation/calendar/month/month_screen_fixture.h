#pragma once

#include "lib/shared/presentation/calendar/week/week_screen_fixture.h"

#include "shared/presentation/calendar/month/month_calendar_screen.h"

namespace month_screen_testing {

// The month screen on the home page of a window like the application's, on
// the fake clock, with 10 March 2026 selected; no weather.
class MonthScreenFixture : public week_screen_testing::WeekScreenFixture {
public:
    void TearDown() override
    {
        month = nullptr;
        WeekScreenFixture::TearDown();
    }

    void openMonth(bool desktop, QSize size = QSize(1000, 760))
    {
        openWith(desktop, CivilDate{2026, 3, 10}, size, [this](QWidget *home) {
            MonthCalendarScreenInputs in;
            in.controller = controller.get();
            in.decorations = store.get();
            in.selected = true;
            MonthCalendarScreen::Services s;
            s.clock = &clock;
            s.weather = [](QString, QString, AppSettings) -> Task<MonthWeatherByDate> { co_return {}; };
            s.floatingStorage = std::make_shared<testing_support::MemoryStorage>();
            month = new MonthCalendarScreen(in, home, s);
            return month;
        });
    }

    MonthCalendarScreen *month = nullptr;
};

} // namespace month_screen_testing
