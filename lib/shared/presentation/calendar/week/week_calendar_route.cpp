#include "shared/presentation/calendar/week/week_calendar_route.h"

#include "shared/app/app_scope.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/year/year_calendar_screen.h"
#include "shared/presentation/common/kit/page_header.h"

#include <QVBoxLayout>

WeekCalendarRoute::WeekCalendarRoute(MonthCalendarController *controller, MonthCalendarDecorationStore *decorations,
                                     QWidget *parent)
    : QWidget(parent), controller_(controller), decorations_(decorations)
{
    setObjectName(QStringLiteral("week-calendar-route"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(this);
    header_->setTitle(MirvoContext::strings(this).t(QStringLiteral("toolbar.week")));
    column->addWidget(header_);
    showWeek();
}

ui::Route *WeekCalendarRoute::route(MonthCalendarController *controller, MonthCalendarDecorationStore *decorations)
{
    return ui::pageRoute(routeName, [controller, decorations](QWidget *parent) -> QWidget * {
        return new WeekCalendarRoute(controller, decorations, parent);
    });
}

Task<> WeekCalendarRoute::open(QWidget *context, MonthCalendarController *controller,
                               MonthCalendarDecorationStore *decorations)
{
    ui::Navigator *navigator = ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return;
    Task<> shown = navigator->pushAndWait(route(controller, decorations));
    co_await std::move(shown);
}

void WeekCalendarRoute::close() { ui::popRouteOf(this); }

// The old screen may be running the callback that replaces it.
void WeekCalendarRoute::retire()
{
    if (!screen_)
        return;
    screen_->hide();
    screen_->deleteLater();
    screen_ = nullptr;
}

// Only the shown screen lives: a hidden one would keep its clock and listeners running.
void WeekCalendarRoute::showWeek()
{
    QPointer<WeekCalendarRoute> self(this);
    WeekCalendarScreenInputs in;
    in.controller = controller_;
    in.decorations = decorations_;
    in.onShowDay = [self] {
        if (self)
            self->showDay();
    };
    in.onShowMonth = [self](CivilDate date) {
        if (!self)
            return;
        self->controller_->jumpToDate(date);
        self->close();
    };
    in.onOpenYear = [self] {
        if (!self)
            return;
        auto run = [](QPointer<WeekCalendarRoute> self) -> Task<> {
            Task<std::optional<CivilDate>> year =
                YearCalendarScreen::open(self, self->controller_->selectedDate(), YearCalendarScreen::weeksSegment);
            const std::optional<CivilDate> chosen = co_await std::move(year);
            if (self && chosen)
                self->controller_->jumpToDate(*chosen);
        };
        runDetached(run(self));
    };
    const auto &build = CalendarScreenBuilders::current().week.build;
    QWidget *made = build ? build(in, this) : nullptr;
    if (!made)
        made = new QWidget(this);
    made->setObjectName(made->objectName().isEmpty() ? QStringLiteral("week-route-week") : made->objectName());
    retire();
    screen_ = made;
    day_ = false;
    static_cast<QVBoxLayout *>(layout())->addWidget(made, 1);
}

void WeekCalendarRoute::showDay()
{
    QPointer<WeekCalendarRoute> self(this);
    DayCalendarScreenInputs in;
    in.controller = controller_;
    in.decorations = decorations_;
    const auto back = [self] {
        if (self)
            self->showWeek();
    };
    in.onShowMonth = [self] {
        if (self)
            self->close();
    };
    in.onReturn = back;
    in.onShowWeek = back;
    // No year callback: the day screen opens the year's weeks itself.
    const auto &build = CalendarScreenBuilders::current().day.build;
    QWidget *made = build ? build(in, this) : nullptr;
    if (!made)
        made = new QWidget(this);
    retire();
    screen_ = made;
    day_ = true;
    static_cast<QVBoxLayout *>(layout())->addWidget(made, 1);
}
