/*
 * Gathers one day's events with the calendar names, zone and hour format they are shown in, then
 * opens the preview page on that data and stays suspended until the pushed route completes. The
 * route's builder captures the data by value, so the page needs neither the event service created
 * here nor the calling widget.
 */
#include "shared/presentation/sharing/day_event_share.h"

#include "shared/app/app_scope.h"
#include "shared/app/navigator.h"
#include "shared/presentation/common/kit/view_strings.h"
#include "shared/presentation/sharing/event_share_preview_screen.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/layout/month_calendar_projection.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/utils/calendar_dates.h"

Task<> showDayEventShare(QWidget *context, CivilDate date)
{
    ui::Navigator *navigator = ui::Navigator::maybeOf(context);
    if (!navigator)
        co_return;
    // Under a search the context's service is the filtered one.
    const std::unique_ptr<MirvoEventService> events = MirvoContext::mirvoEvents(context);
    const AppSettings &settings = MirvoContext::repo(context).workspace().settings();
    const QString zone = settings.timezone();
    // Both ends are computed from civil dates, not by adding 24 hours, so a day shortened or
    // lengthened by a clock change is still covered exactly.
    const Instant start = CalendarDates::fromCivil(date, 0, zone);
    const Instant end = CalendarDates::fromCivil(date.addDays(1), 0, zone);
    EventExportData data{{},   MonthCalendarProjection::eventsOnDay(events->eventsInRange(start, end, true), date, true,
                                                                    events->isAccountSource(), zone),
                         {CalendarDates::civil(date)}, viewStrings(context), zone, settings.use24Hour()};
    for (const MirvoCalendar &calendar : events->calendars())
        data.calendarNames.insert(calendar.id(), calendar.name());
    // Read from the same service as the events, so the page knows which identity its data belongs
    // to.
    const QString identity = events->identity();
    auto *route = ui::pageRoute(EventSharePreviewScreen::routeName, [data, identity](QWidget *parent) -> QWidget * {
        return new EventSharePreviewScreen(data, identity, parent);
    });
    Task<> shown = navigator->pushAndWait(route);
    co_await std::move(shown);
}
