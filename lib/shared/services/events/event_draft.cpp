/*
 * Keeps the start, end, title and recurrence of an event consistent while it is edited, and builds
 * the event to save. Timed values exist as wall clocks in the event's zone and, where known, as
 * exact instants; instantFor() joins the two and is the way the other methods get an instant.
 * setDisplayTime() and setAllDay() change the endpoints, using setTimedEndpoint() to write both
 * forms together. toEvent() finally writes plain dates for all-day events and UTC instants for
 * timed ones.
 */
#include "shared/services/events/event_draft.h"

#include "shared/services/recurrence/recurrence_rule_view.h"
#include "shared/services/text/event_title_emoji.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"
#include "shared/utils/time_zone.h"

namespace {

constexpr qint64 kDraftMinuteMicros = 60'000'000;

LocalDateTime civilDay(const LocalDateTime &value) { return LocalDateTime::atMidnight(value.date); }

// Moves the calendar date and keeps the time of day, so a daylight saving change does not shift
// the clock.
LocalDateTime plusDays(const LocalDateTime &value, qint64 days)
{
    LocalDateTime out = value;
    out.date = value.date.addDays(days);
    return out;
}

// The date of one value with the time of day of another (none: the given hour).
LocalDateTime withTimeOf(const CivilDate &date, const std::optional<LocalDateTime> &time, int fallbackHour)
{
    LocalDateTime out = LocalDateTime::atMidnight(date);
    if (time) {
        out.hour = time->hour;
        out.minute = time->minute;
        out.second = time->second;
        out.microsecond = time->microsecond;
    } else {
        out.hour = fallbackHour;
    }
    return out;
}

bool isMidnight(const LocalDateTime &value)
{
    return value.hour == 0 && value.minute == 0 && value.second == 0 && value.microsecond == 0;
}

} // namespace

LocalDateTime EventDraft::civilInZone(Instant instant, const QString &zone)
{
    return ZonedDateTime(instant, CalendarDates::zone(zone)).local();
}

Instant EventDraft::instantFor(const LocalDateTime &civil, bool isStart) const
{
    const std::optional<Instant> &known = isStart ? startInstant : endInstant;
    // A remembered instant counts only while it still maps to this wall clock, so a stale one is
    // ignored without having to be cleared. When clocks go back in Berlin, 02:30 occurs at 00:30
    // and at 01:30 UTC; converting the wall clock anew could pick the other one.
    if (known && civilInZone(*known, timeZone) == civil)
        return *known;
    // Next choice is the event as opened, under the same condition. An all-day occurrence has no
    // instants to offer.
    if (occurrence && !occurrence->allDay()) {
        const QString &text = isStart ? occurrence->start() : occurrence->end();
        if (const std::optional<Instant> instant = iso8601::parseInstant(text))
            if (civilInZone(*instant, timeZone) == civil)
                return *instant;
    }
    return CalendarDates::fromCivil(civil, civil.hour * 60 + civil.minute, timeZone, civil.second);
}

LocalDateTime EventDraft::displayCivil(const LocalDateTime &civil, bool isStart, const QString &userZone) const
{
    if (allDay)
        return civil;
    return civilInZone(instantFor(civil, isStart), userZone);
}

qint64 EventDraft::durationMinutes() const
{
    // Taken from the wall clocks, so an all-day event of one day has 1440 minutes even when the
    // clocks change that day.
    if (allDay)
        return (end.wallMicros() - start.wallMicros()) / kDraftMinuteMicros;
    const qint64 ms = instantFor(end, false).millis() - instantFor(start, true).millis();
    return ms / 60'000;
}

bool EventDraft::zonesDiffer(const QString &userZone) const
{
    if (allDay)
        return false;
    const TimeZone &own = CalendarDates::zone(timeZone);
    const TimeZone &user = CalendarDates::zone(userZone);
    // Both ends are checked because an event can span a clock change: zones that agree at the
    // start may differ at the end.
    for (const bool isStart : {true, false}) {
        const Instant at = instantFor(isStart ? start : end, isStart);
        if (ZonedDateTime(at, own).offsetSeconds() != ZonedDateTime(at, user).offsetSeconds())
            return true;
    }
    return false;
}

QString EventDraft::showTitle(const QString &title)
{
    EventTitleParts parts = splitEventTitle(title);
    titleEmoji = std::move(parts.emoji);
    titleSeparator = std::move(parts.separator);
    titleRest = parts.rest;
    return parts.rest;
}

QString EventDraft::fullTitle(const QString &text) const
{
    // Saving an unchanged event must not rewrite (and sync) its title.
    if (text == titleRest)
        return joinEventTitle(titleEmoji, titleSeparator, text);
    // Edited text is trimmed. If nothing remains, the separator is dropped too, so an emoji alone
    // is saved without trailing blanks.
    const QString trimmed = text.trimmed();
    return joinEventTitle(titleEmoji, trimmed.isEmpty() ? QString() : titleSeparator, trimmed);
}

bool EventDraft::choosesScopeOnSave(bool editing) const
{
    return editing && stored && stored->recurrence() && occurrenceKey.has_value();
}

bool EventDraft::recurrenceMissesStart(bool choosesScope) const
{
    if (choosesScope)
        return false;
    const RecurrenceRuleView::FirstStart first = RecurrenceRuleView(recurrence).firstStart(start, allDay);
    // A rule that cannot be read reports no miss, as there is no first start to compare.
    return first.readable && first.start != start;
}

void EventDraft::rememberRecurrenceEnd(const Json *ruleEnd)
{
    if (!ruleEnd || !ruleEnd->is_object())
        return;
    rememberedEnd = shared_json::share(*ruleEnd);
    const RecurrenceRuleView::End end = RecurrenceRuleView::End::of(ruleEnd);
    // Count and date are updated separately: reading an UNTIL end leaves the remembered count
    // alone, and the other way round.
    if (end.is("COUNT") && end.count)
        rememberedCount = *end.count;
    if (end.is("UNTIL") && end.untilLocal)
        rememberedUntil = end.untilLocal;
}

void EventDraft::setTimedEndpoint(bool isStart, Instant instant)
{
    if (isStart) {
        startInstant = instant;
        start = civilInZone(instant, timeZone);
    } else {
        endInstant = instant;
        end = civilInZone(instant, timeZone);
    }
}

void EventDraft::setAllDay(bool value, qint64 defaultDurationMinutes)
{
    if (value) {
        // The instants must be taken before `start` and `end` are overwritten with midnights. They
        // allow the exact moments to be found again when the event becomes timed on the same days.
        startInstant = instantFor(start, true);
        endInstant = instantFor(end, false);
        startBeforeAllDay = start;
        endBeforeAllDay = end;
        const bool midnight = isMidnight(end);
        // An end at midnight is already exclusive: 22:00 on the 3rd to 00:00 on the 4th becomes
        // 3rd to 4th. An end at 23:00 on the 3rd needs one day added to give the same range. The
        // flag tells the two apart on the way back.
        endAtMidnightBeforeAllDay = midnight && end > start;
        start = civilDay(start);
        end = midnight ? civilDay(end) : plusDays(civilDay(end), 1);
        // A zero-length event at midnight would otherwise cover no day at all.
        if (!(end > start))
            end = plusDays(start, 1);
    } else {
        // Reverses the step above: with the flag, an exclusive end on the 4th returns to 00:00 on
        // the 4th; without it, to the old time on the 3rd.
        const LocalDateTime lastDay = endBeforeAllDay && endAtMidnightBeforeAllDay ? end : plusDays(end, -1);
        // An event that was all-day from the start has no remembered times and gets 09:00 to
        // 10:00.
        start = withTimeOf(start.date, startBeforeAllDay, 9);
        end = withTimeOf(lastDay.date, endBeforeAllDay, 10);
        // allDay is still set here, and instantFor does not read it.
        if (instantFor(end, false) < instantFor(start, true))
            setTimedEndpoint(false, instantFor(start, true).plusMicros(defaultDurationMinutes * kDraftMinuteMicros));
    }
    allDay = value;
}

void EventDraft::setDisplayTime(bool isStart, const LocalDateTime &value, const QString &userZone)
{
    // Measured before anything changes, since the end follows by the old length: moving the start
    // of 10:00 to 11:30 to 14:00 puts the end at 15:30.
    const qint64 length =
        allDay ? end.wallMicros() - start.wallMicros() : instantFor(start, true).microsUntil(instantFor(end, false));
    if (allDay) {
        if (isStart) {
            start = civilDay(value);
            if (!endEdited)
                end = LocalDateTime::fromWallMicros(start.wallMicros() + length);
        } else {
            // The user picks the last day, while the stored end is exclusive: picking the 5th
            // stores the 6th.
            end = plusDays(civilDay(value), 1);
            endEdited = true;
        }
        return;
    }
    // The value is on the user's clock, so it goes through an instant before setTimedEndpoint()
    // puts it on the event's clock. In winter, 15:00 in Berlin becomes 09:00 for an event in New
    // York.
    const Instant instant = CalendarDates::fromCivil(value, value.hour * 60 + value.minute, userZone, value.second);
    if (isStart) {
        setTimedEndpoint(true, instant);
        // An end before the start gives a negative length, which is replaced by 60 minutes instead
        // of being carried along.
        if (!endEdited)
            setTimedEndpoint(false, instant.plusMicros(length < 0 ? 60 * kDraftMinuteMicros : length));
    } else {
        setTimedEndpoint(false, instant);
        endEdited = true;
    }
}

CalendarEvent EventDraft::toEvent(const QString &titleText, const QString &notes, const QString &location,
                                  SharedJson imageAttachments) const
{
    CalendarEvent::Fields f;
    f.id = id;
    f.calendarId = calendarId;
    f.title = fullTitle(titleText);
    if (allDay) {
        f.start = CalendarDates::civil(start);
        f.end = CalendarDates::civil(end);
    } else {
        f.start = iso8601::formatUtc(instantFor(start, true));
        f.end = iso8601::formatUtc(instantFor(end, false));
    }
    f.allDay = allDay;
    f.notes = notes;
    f.location = location;
    f.completed = completed;
    f.reminders = reminders;
    // The draft has no fields of its own for these, so they are carried over from the stored
    // event; without one they keep their defaults.
    if (stored) {
        f.reminderIds = stored->reminderIds();
        f.exceptions = stored->sharedExceptions();
        f.completedDates = stored->completedDates();
        f.localRevision = stored->localRevision();
    }
    f.timeZone = timeZone;
    f.color = color;
    f.recurrence = recurrence;
    f.attachments = std::move(imageAttachments);
    return CalendarEvent(f);
}
