/*
 * Hosts the week, day and month screens in one page under a shared header, switching between them
 * with a stack of view names. A screen's callback calls show, which moves the controller to the
 * date and pushes a name; back removes one, and showTop then replaces the live screen with a new
 * one for the name on top. The screens share the date through the controller, whose notifications
 * also refresh the title. The stack must never become empty, as its last entry is read unchecked.
 */
#include "shared/presentation/calendar/week/week_calendar_route.h"

#include "shared/app/app_scope.h"
#include "shared/controllers/month_calendar_controller.h"
#include "shared/presentation/calendar/calendar_screen_builders.h"
#include "shared/presentation/calendar/week/week_calendar_screen.h"
#include "shared/presentation/common/kit/page_header.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/icu_date_format.h"

#include <QVBoxLayout>

WeekCalendarRoute::WeekCalendarRoute(MonthCalendarController *controller, MonthCalendarDecorationStore *decorations,
                                     QWidget *parent)
    : QWidget(parent), controller_(controller), decorations_(decorations)
{
    setObjectName(QStringLiteral("month-week-details"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PageHeader(this);
    column->addWidget(header_);
    // The header must exist before this, since updateTitle writes to it. The direct call after it
    // sets the first title without waiting for a change in the controller.
    controllerListener_ = controller_->listen([this] { updateTitle(); });
    updateTitle();
    showTop();
}

// Ends the subscription before anything else is torn down, because its callback uses this page and
// its header.
WeekCalendarRoute::~WeekCalendarRoute() { controllerListener_.reset(); }

ui::Route *WeekCalendarRoute::route(MonthCalendarController *controller, MonthCalendarDecorationStore *decorations)
{
    ui::Route *route = ui::pageRoute(routeName, [controller, decorations](QWidget *parent) -> QWidget * {
        return new WeekCalendarRoute(controller, decorations, parent);
    });
    // The guard looks up the page at each request instead of capturing it. If the content is
    // missing or of another type, the pop goes ahead.
    route->setPopGuard([route] {
        auto *page = qobject_cast<WeekCalendarRoute *>(route->content());
        return !page || page->allowsPop();
    });
    return route;
}

Task<> WeekCalendarRoute::open(QWidget *context, MonthCalendarController *controller,
                               MonthCalendarDecorationStore *decorations)
{
    // Without a navigator around the context nothing opens and the task ends at once; otherwise it
    // ends when the pushed route's task does.
    ui::Navigator *navigator = ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return;
    Task<> shown = navigator->pushAndWait(route(controller, decorations));
    co_await std::move(shown);
}

QString WeekCalendarRoute::title() const
{
    const QString locale = MirvoContext::strings(const_cast<WeekCalendarRoute *>(this)).intlLocale();
    return IcuDateFormat::formatSkeleton(LocalDateTime::atMidnight(controller_->selectedDate()), locale,
                                         QStringLiteral("yMMMEd"));
}

void WeekCalendarRoute::updateTitle() { header_->setTitle(title()); }

void WeekCalendarRoute::show(const QString &view, const CivilDate &date)
{
    // The date moves even if the wanted view is already on top. Only the top is compared, so going
    // from week to day to week leaves three entries and back retraces each.
    controller_->jumpToDate(date);
    if (stack_.last() == view)
        return;
    stack_.append(view);
    showTop();
}

void WeekCalendarRoute::back()
{
    // The last entry is never removed: from there back leaves the page itself, or does nothing if
    // the page is in no route.
    if (stack_.size() < 2) {
        if (auto *route = ui::Route::of(this))
            route->navigator()->pop();
        return;
    }
    stack_.removeLast();
    showTop();
}

// Asking has a side effect: a refusal also steps back one view. With three entries the first two
// requests go back and are refused, and the third is allowed.
bool WeekCalendarRoute::allowsPop()
{
    if (stack_.size() <= 1)
        return true;
    back();
    return false;
}

// The old screen may be running the callback that replaces it.
void WeekCalendarRoute::retire()
{
    if (!screen_)
        return;
    // Deletion waits for the event loop, so the screen is hidden now; a visible one would still
    // take space in the column beside its successor.
    screen_->hide();
    ui::markUnmounted(screen_);
    screen_->deleteLater();
    screen_ = nullptr;
}

// Only the view on top lives, built afresh: a hidden one would keep its clock and listeners running.
void WeekCalendarRoute::showTop()
{
    // The screens keep these callbacks, so each one checks that the page still exists before using
    // it.
    const QPointer<WeekCalendarRoute> self(this);
    const QString top = stack_.last();
    const CalendarScreenBuilders &builders = CalendarScreenBuilders::current();
    QWidget *made = nullptr;
    if (top == weekView) {
        WeekCalendarScreenInputs in;
        in.controller = controller_;
        in.decorations = decorations_;
        in.onShowDay = [self](CivilDate date) {
            if (self)
                self->show(dayView, date);
        };
        in.onShowMonth = [self](CivilDate date) {
            if (self)
                self->show(monthView, date);
        };
        // No year callback: the screen opens the year page itself.
        made = new WeekCalendarScreen(in, this);
    } else if (top == dayView) {
        DayCalendarScreenInputs in;
        in.controller = controller_;
        in.decorations = decorations_;
        in.onShowMonth = [self] {
            if (self)
                self->show(monthView, self->controller_->selectedDate());
        };
        in.onReturn = [self] {
            if (self)
                self->back();
        };
        // The day screen selects the date before it asks.
        in.onShowWeek = [self] {
            if (self)
                self->show(weekView, self->controller_->selectedDate());
        };
        // The builder may be unset; made then stays null and an empty widget stands in below. The
        // month branch does the same.
        if (builders.day.build)
            made = builders.day.build(in, this);
    } else {
        // Any name other than the week's or the day's ends up here.
        MonthCalendarScreenInputs in;
        in.controller = controller_;
        in.decorations = decorations_;
        in.selected = true;
        in.onShowDay = [self] {
            if (self)
                self->show(dayView, self->controller_->selectedDate());
        };
        in.onShowWeek = [self] {
            if (self)
                self->show(weekView, self->controller_->selectedDate());
        };
        if (builders.month.build)
            made = builders.month.build(in, this);
    }
    if (!made)
        made = new QWidget(this);
    // Must come before screen_ is reassigned, because retire works on the screen held there.
    retire();
    screen_ = made;
    // The cast relies on the constructor's QVBoxLayout. The stretch of 1 gives the screen the
    // height left under the header.
    static_cast<QVBoxLayout *>(layout())->addWidget(made, 1);
    // Qt keeps a child hidden when it is added to an already visible parent, so it has to be shown
    // explicitly.
    made->show();
}
