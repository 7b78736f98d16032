/*
 * Turns an event and one day into the texts, colour and markers its cards show. make() brings both
 * ends into the display zone, derives the range texts from them, then compares the event's own
 * zone at one moment and may put a zone label in place of the location. The resulting showsZone
 * feeds dayEventMarkers(), so the labels have to be made first. The colour is chosen separately,
 * falling from event to calendar to theme.
 */
#include "shared/presentation/calendar/cards/day_event_labels.h"

#include "shared/app/app_scope.h"
#include "shared/app/theme.h"
#include "shared/services/events/mirvo_event_service.h"
#include "shared/services/storage/workspace_repository.h"
#include "shared/services/text/presentation_formatters.h"
#include "shared/utils/calendar_dates.h"

namespace {

const QString tilde = QString(QChar(0xFF5E));

bool atMidnight(const ZonedDateTime &t)
{
    return t.hour() == 0 && t.minute() == 0 && t.second() == 0 && t.microsecond() == 0;
}

} // namespace

QString dayEventGmtOffset(qint32 offsetSeconds)
{
    const qint32 minutes = offsetSeconds / 60;
    const qint32 whole = std::abs(minutes);
    // The sign comes from the signed minutes, since the hours alone would lose it: -1800 seconds
    // is -30 minutes and gives "(GMT-0:30)".
    QString text = QStringLiteral("(GMT") + (minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                   + QString::number(whole / 60);
    if (whole % 60)
        text += QLatin1Char(':') + QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    return text + QLatin1Char(')');
}

DayEventLabels DayEventLabels::make(const CalendarEvent &event, const CivilDate &day, const Inputs &in)
{
    DayEventLabels labels;
    labels.title = in.untitledText.isEmpty() ? event.title() : eventDisplayTitle(event.title(), in.untitledText);
    labels.location = event.location();
    labels.notes = event.notes().simplified();
    const auto time = [&in](const ZonedDateTime &t) { return CalendarDates::time(t, in.use24Hour, in.locale); };
    const TimeZone &display = CalendarDates::zone(in.displayZone);

    // The moment at which the two zones' offsets are compared; left empty, no zone label is made.
    std::optional<ZonedDateTime> zoneCheckAt;
    if (event.allDay()) {
        labels.start = labels.end = labels.range = labels.stripRange = labels.timelineRange = in.allDayText;
        // An all-day event has no time of day, so its zone is compared at the display zone's
        // midnight on its first date. A start that does not parse skips the check.
        if (in.weekAgenda || in.duoAgenda)
            if (const std::optional<CivilDate> first = CivilDate::parse(event.start()))
                zoneCheckAt = ZonedDateTime(CalendarDates::fromCivil(*first, 0, display), display);
    } else {
        const ZonedDateTime s = CalendarDates::inZone(event.start(), in.displayZone);
        const ZonedDateTime e = CalendarDates::inZone(event.end(), in.displayZone);
        const bool startedBefore = s.date() < day;
        const bool endsAfter = e.date() > day;
        labels.start = startedBefore && !in.duoAgenda ? tilde : time(s);
        // An end exactly at midnight keeps its time: 22:00 to 00:00 ends on the next date but
        // prints 00:00 instead of the tilde.
        labels.end = endsAfter && !atMidnight(e) && !in.duoAgenda ? tilde : time(e);
        labels.range = labels.start + QStringLiteral(" - ") + labels.end;
        labels.stripRange = s.instant() == e.instant() ? time(s) : time(s) + QStringLiteral(" - ") + time(e);
        const Instant dayStart = CalendarDates::fromCivil(day, 0, display);
        // Taken from the next civil date rather than 24 hours on, because a day with a clock
        // change is shorter or longer.
        const Instant nextStart = CalendarDates::fromCivil(day.addDays(1), 0, display);
        const ZonedDateTime shownStart = s.instant() < dayStart ? ZonedDateTime(dayStart, display) : s;
        // Clips the block's text to this day. An event from 22:00 to 02:00 reads 22:00 - 23:59 on
        // the first day and 00:00 - 02:00 on the second; an end right at the next midnight also
        // becomes 23:59.
        const ZonedDateTime shownEnd
            = e.instant() >= nextStart ? ZonedDateTime(nextStart.plusMicros(-60'000'000), display) : e;
        labels.timelineRange = time(shownStart) + QStringLiteral(" - ") + time(shownEnd);
        zoneCheckAt = s;
    }

    const QString own = event.timeZone().value_or(QString());
    if (zoneCheckAt && !own.isEmpty()) {
        const ZonedDateTime inOwn = zoneCheckAt->inZone(CalendarDates::zone(own));
        // Two zones with the same offset at that moment count as one.
        if (inOwn.offsetSeconds() != zoneCheckAt->offsetSeconds()) {
            labels.showsZone = true;
            labels.zoneLabel = time(inOwn) + QLatin1Char(' ') + own + QLatin1Char(' ')
                               + dayEventGmtOffset(inOwn.offsetSeconds());
            if (!in.duoAgenda)
                labels.location = labels.zoneLabel;
        }
    }
    return labels;
}

DayEventLabels::Inputs DayEventLabels::inputsOf(QWidget *context, bool duoAgenda, bool weekAgenda)
{
    const AppSettings &settings = MirvoContext::repo(context).workspace().settings();
    const AppStrings strings = MirvoContext::strings(context);
    // Filled by position, so the order must follow the fields of Inputs; swapping the two
    // neighbouring flags would still compile.
    return Inputs{settings.timezone(),
                  settings.use24Hour(),
                  strings.intlLocale(),
                  strings.t(QStringLiteral("event.all.day")),
                  duoAgenda,
                  weekAgenda,
                  strings.t(QStringLiteral("event.untitled"))};
}

quint32 dayEventColor(const CalendarEvent &event, const std::vector<MirvoCalendar> &calendars, quint32 primary)
{
    if (event.color())
        return quint32(*event.color());
    for (const MirvoCalendar &calendar : calendars)
        if (calendar.id() == event.calendarId())
            return quint32(calendar.color());
    return primary;
}

quint32 dayEventColor(QWidget *context, const CalendarEvent &event)
{
    const quint32 primary = ui::Theme::of(context).scheme().primary;
    // Answered before the service is asked, so an event with its own colour needs no calendar
    // list.
    if (event.color())
        return quint32(*event.color());
    return dayEventColor(event, MirvoContext::mirvoEvents(context)->calendars(), primary);
}

bool dayEventWantsBlackText(quint32 argb)
{
    const double r = qRed(argb) / 255.0, g = qGreen(argb) / 255.0, b = qBlue(argb) / 255.0;
    // Weighted brightness from 0 to 1, ignoring alpha: pure yellow gives 0.886 and takes black
    // text, pure green 0.587 and takes white.
    return 0.299 * r + 0.587 * g + 0.114 * b > 0.62;
}

std::vector<Glyph> dayEventMarkers(const CalendarEvent &event, const DayEventLabels &labels)
{
    std::vector<Glyph> markers;
    if (event.recurrence())
        markers.push_back(Glyph::repeat);
    if (!event.reminders().isEmpty())
        markers.push_back(Glyph::bell);
    if (labels.showsZone)
        markers.push_back(Glyph::globe);
    return markers;
}
