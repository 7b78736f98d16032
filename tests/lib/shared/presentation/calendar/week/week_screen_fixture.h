/*
 * Builds a complete application window around the week screen and drives it on a fake clock, so
 * tests see it as the application would show it. SetUp installs the host, channel and popover
 * instances, open or openWith then creates the controller, scopes, navigator and popover root, and
 * TearDown takes the window down before clearing those instances. Weather requests wait in a list
 * until a test answers them, and the days and months the screen asks to show are collected in
 * lists. The helpers that add events, run the clock or take a shot also draw frames, because part
 * of the work runs only when a frame does.
 */
#pragma once

#include "shared/app/frame_scheduler.h"
#include "shared/app/host_calls.h"
#include "shared/app/navigator.h"
#include "shared/app/page_view.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/common/popover/popover_root.h"
#include "shared/presentation/common/popover/windows_popover_service.h"
#include "shared/services/platform/method_channel_client.h"
#include "shared/utils/completion.h"
#include "support/calendar_window.h"
#include "support/fake_popover_host.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <vector>

namespace week_screen_testing {

// A weather source the test answers: it records each request and holds it
// until the test completes or fails it.
struct HeldWeekWeather {
    struct Call {
        QString language;
        QString query;
        Completion<MonthWeatherByDate> answer;
    };
    std::vector<Call> calls;

    // The returned loader captures this object by pointer, so the source must stay in place for as
    // long as a screen can still ask for weather.
    WeekCalendarScreen::WeatherLoader loader()
    {
        // The settings argument is ignored; only the language and the query are kept for a test to
        // check. The task stays pending until that call's answer is completed.
        return [this](QString language, QString query, AppSettings) -> Task<MonthWeatherByDate> {
            calls.push_back({language, query, {}});
            return calls.back().answer.wait();
        };
    }
};

// The application's window as the week meets it: the popover root (its
// overlay holds the date guide and the paint bar) around the root's scopes
// and a root navigator whose home page is the week screen, on the fake clock.
class WeekScreenFixture : public testing_support::CalendarWindowFixture {
public:
    // The base set-up comes first because the repository used on the next line must already exist.
    // The language is fixed to English so that expected texts do not depend on the machine.
    void SetUp() override
    {
        CalendarWindowFixture::SetUp();
        testing_support::await(repository->updateSettings(Json{{"language", "en"}}));
        app::HostCalls::setInstance(&hostCalls);
        popoverHost.supported = false;
        MethodChannelClient::setInstance(&popoverHost);
        WindowsPopoverService::setInstance(popoverService.get());
    }

    // The window goes first, while the host, channel and popover instances are still installed,
    // and the settle and the frame after it let deferred work finish. Only then are the instances
    // set to null, so nothing is left pointing at members of a fixture about to be destroyed.
    void TearDown() override
    {
        screen = nullptr;
        window.reset();
        settle();
        ui::FrameScheduler::instance().runFrame();
        WindowsPopoverService::setInstance(nullptr);
        MethodChannelClient::setInstance(nullptr);
        app::HostCalls::setInstance(nullptr);
        ui::AppLifecycle::instance().release();
        Clock::setInstance(nullptr);
    }

    WeekCalendarScreenInputs inputs()
    {
        WeekCalendarScreenInputs in;
        in.controller = controller.get();
        in.decorations = store.get();
        in.onShowDay = [this](CivilDate d) { shownDays << d; };
        in.onShowMonth = [this](CivilDate d) { shownMonths << d; };
        return in;
    }

    // The window with the home page that `content` makes, shown and settled.
    void openWith(bool desktop, CivilDate selected, QSize size, const std::function<QWidget *(QWidget *home)> &content)
    {
        // The controller must exist before the route is pushed, since the content callback may
        // call inputs(), which hands out its raw pointer.
        controller = std::make_unique<MonthCalendarController>(selected);
        auto *app = new QWidget;
        new ui::Theme(app, testing_support::calendarTheme(desktop));
        AppServices services{repository.get(), &language, &account};
        services.decorations = store.get();
        new AppScope(app, services);
        new CalendarInteraction(app, desktop ? CalendarInputMode::pointer : CalendarInputMode::touch);
        auto *column = new QVBoxLayout(app);
        column->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(app);
        column->addWidget(nav);
        // The content function is captured by copy because the parameter is only a reference and
        // the page builder may outlive this call.
        nav->pushRoute(ui::pageRoute(QStringLiteral("/"), [this, content](QWidget *parent) {
            home = new QWidget(parent);
            auto *fill = new QVBoxLayout(home);
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(content(home));
            return home;
        }));
        messages = new ui::MessageHost(app);
        window = std::make_unique<PopoverRoot>(app);
        window->resize(size);
        showWindow();
        frames();
    }

    // The week screen on the home page.
    void open(bool desktop, CivilDate selected, QSize size = QSize(1280, 720))
    {
        openWith(desktop, selected, size, [this](QWidget *home) {
            WeekCalendarScreen::Services s;
            s.clock = &clock;
            s.weather = weather.loader();
            screen = new WeekCalendarScreen(inputs(), home, s);
            return screen;
        });
    }

    // Settles, drawing frames between, so work waiting for a frame runs.
    void frames()
    {
        // Work done in a frame can queue more work, which can ask for another frame, so three
        // rounds are run and a last settle picks up what the final frame left.
        for (int i = 0; i < 3; ++i) {
            settle();
            ui::FrameScheduler::instance().runFrame();
        }
        settle();
    }

    // The clock runs in frame-sized steps, frames drawn after each.
    void run(qint64 ms)
    {
        // The last step is cut to what remains, so the clock advances by exactly ms: run(40) steps
        // 16, 16 and 8.
        for (qint64 done = 0; done < ms; done += 16) {
            clock.advance(std::min<qint64>(16, ms - done));
            settle();
            ui::FrameScheduler::instance().runFrame();
        }
        frames();
    }

    // Gives an empty string when there is no message host, no bar showing or no label in the bar,
    // so a test can compare without null checks.
    QString shownMessage() const
    {
        QWidget *bar = messages ? messages->current().bar() : nullptr;
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("app-message-text")) : nullptr;
        return label ? label->text() : QString();
    }

    QImage shot(const QString &name)
    {
        frames();
        return CalendarWindowFixture::shot(name);
    }

    void addEvents(std::vector<CalendarEvent> stored)
    {
        CalendarWindowFixture::addEvents(std::move(stored));
        frames();
    }

    // The widget must be a descendant of the window, as QWidget::mapTo requires of its target.
    QRect inWindow(const QWidget *w) const { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); }

    // Declared before the popover host, which is constructed with a reference to it; members are
    // initialised in declaration order.
    app::HostCalls hostCalls;
    testing_support::FakePopoverHost popoverHost{hostCalls};
    std::unique_ptr<WindowsPopoverService> popoverService = std::make_unique<WindowsPopoverService>();
    std::unique_ptr<MonthCalendarController> controller;
    HeldWeekWeather weather;
    ui::Navigator *nav = nullptr;
    // A QPointer, so it turns null by itself when the page is destroyed, unlike the raw screen
    // pointer below, which TearDown has to clear.
    QPointer<QWidget> home;
    WeekCalendarScreen *screen = nullptr;
    QList<CivilDate> shownDays, shownMonths;
};

} // namespace week_screen_testing
