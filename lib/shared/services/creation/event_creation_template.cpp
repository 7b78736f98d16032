#include "shared/services/creation/event_creation_template.h"

#include "shared/services/events/mirvo_event_service.h"

std::optional<qint64> EventCreationTemplate::resolveColor(const QList<EventNamedColor> &namedColors) const
{
    if (colorId)
        for (const EventNamedColor &named : namedColors)
            if (named.id == *colorId)
                return qint64(named.color);
    return color;
}

namespace {

LocalDateTime atMinute(const CivilDate &day, int minute)
{
    return LocalDateTime::fromWallMicros(LocalDateTime::atMidnight(day).wallMicros() + qint64(minute) * 60'000'000);
}

} // namespace

LocalDateTime EventCreationTemplate::startOn(const CivilDate &day) const { return atMinute(day, startMinute); }

LocalDateTime EventCreationTemplate::endOn(const CivilDate &day) const { return atMinute(day, endMinute); }

std::optional<MirvoCalendar> eventTemplateCalendar(const MirvoEventService &events,
                                                   const EventCreationTemplate &eventTemplate)
{
    const std::vector<MirvoCalendar> writable = events.writableCalendars();
    const auto byId = [&writable](const QString &id) -> std::optional<MirvoCalendar> {
        for (const MirvoCalendar &calendar : writable)
            if (calendar.id() == id)
                return calendar;
        return std::nullopt;
    };
    if (eventTemplate.calendarId)
        if (auto own = byId(*eventTemplate.calendarId))
            return own;
    if (const std::optional<QString> fallback = events.defaultCalendarId())
        if (auto found = byId(*fallback))
            return found;
    if (!writable.empty())
        return writable.front();
    return std::nullopt;
}

std::optional<qint64> eventTemplateCustomColor(const EventCreationTemplate &eventTemplate,
                                               const EventCreationColorService &colors)
{
    if (eventTemplate.customColorId)
        for (const EventNamedColor &named : colors.colors())
            if (named.id == *eventTemplate.customColorId)
                return qint64(named.color);
    return eventTemplate.resolveColor(EventCreationStore::instance().namedColors());
}
