/*
 * Works out what an edit to a recurring event means for the stored series, returning new values
 * and leaving its arguments unchanged. single() builds the exception record for one occurrence.
 * series() applies an edit to the whole series: it shifts the rule through shiftRule() and carries
 * over the exceptions whose new keys still name a slot. editedSeriesFromOccurrence() translates an
 * edit made on one shown occurrence into an edit of the series; its result keeps the series'
 * exceptions, so series() treats them as unedited and re-keys them.
 */
#include "shared/services/recurrence/recurrence_edit_plan.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/recurrence/recurrence_plan_support.h"
#include "shared/services/recurrence/occurrence_expansion.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/iso8601.h"
#include "shared/utils/json.h"

#include <algorithm>

using namespace recurrence_plan;

namespace {

// Monday first and in calendar order: shiftRule() does its arithmetic on these positions.
constexpr const char *kShiftWeekdayCodes[7] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// A missing member, one of another kind and an empty list all count as no selector.
bool nonEmptyList(const Json &rule, const char *key)
{
    const Json *v = json::find(rule, key);
    return v && v->is_array() && !v->empty();
}

// The moment a CalendarEvent time text denotes (a civil date reads as midnight).
std::optional<Instant> momentOf(const QString &text) { return iso8601::parseInstant(text); }

// Compares instants, so the same moment written with different offsets is equal. If either text
// cannot be read, the texts themselves must match.
bool sameMoment(const QString &a, const QString &b)
{
    const auto x = momentOf(a), y = momentOf(b);
    return x && y ? *x == *y : a == b;
}

// The first match wins and entries without a string key are passed over. The result points into
// `exceptions` and is valid only as long as that array.
const Json *firstExceptionFor(const Json &exceptions, const QString &key)
{
    const std::string wanted = key.toStdString();
    for (const Json &e : exceptions) {
        const Json *k = json::find(e, "occurrenceKey");
        if (k && k->is_string() && k->get_ref<const std::string &>() == wanted)
            return &e;
    }
    return nullptr;
}

// Takes its list by value, so sorting leaves the event's own order alone.
QList<qint64> sorted(QList<qint64> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

Json RecurrenceEditPlan::single(const CalendarEvent &series, const CalendarEvent &edited, const QString &occurrenceKey,
                                const QString &zone, bool cancel)
{
    const Json seriesInput = inputOf(series, zone, true);
    // Done for a cancellation too: a key that is not scheduled, or an occurrence already
    // cancelled, raises here before anything is built.
    const OccurrenceExpansion::Selection current =
        OccurrenceExpansion::selection(seriesInput, occurrenceKey);
    const Json *earlier = firstExceptionFor(series.exceptions(), occurrenceKey);

    Json out = Json::object();
    const Json *earlierId = earlier ? json::find(*earlier, "exceptionId") : nullptr;
    // An occurrence that already has an exception keeps that exception's id; a new id is made only
    // for the first one or when the earlier id is not a string.
    out["exceptionId"] = earlierId && earlierId->is_string() ? *earlierId : Json(newId().toStdString());
    out["occurrenceKey"] = occurrenceKey.toStdString();
    out["type"] = cancel ? "CANCEL" : "UPDATE";
    if (cancel)
        return out;

    ensureSingleFieldsSupported(series, edited);
    // Override endpoints are written in the series' zone.
    const QString seriesZone = series.timeZone().value_or(zone);
    const Json editedInput = CalendarEventCodec::toInput(edited.copyWith({.timeZone = seriesZone}), zone);
    // The same slot with all exceptions removed, which gives the time the rule alone would assign.
    // The edit is compared with it below to see whether a time override is needed at all.
    Json plainInput = seriesInput;
    plainInput["exceptions"] = Json::array();
    const CalendarEvent plain = OccurrenceExpansion::selection(plainInput, occurrenceKey).event;

    const CalendarEvent &shown = current.event;
    // Compared with the occurrence as shown, earlier overrides included, not with the bare slot.
    const bool timeChanged = !(sameMoment(edited.start(), shown.start()) && sameMoment(edited.end(), shown.end()));
    Json overrides = Json::object();
    overrides["title"] = edited.title().toStdString();
    overrides["notes"] = edited.notes().isEmpty() ? Json(nullptr) : Json(edited.notes().toStdString());
    overrides["location"] = edited.location().isEmpty() ? Json(nullptr) : Json(edited.location().toStdString());
    overrides["color"] = editedInput["color"];
    const bool allDay = edited.allDay();
    const char *timeKeys[2] = {allDay ? "startDate" : "start", allDay ? "endDateExclusive" : "end"};
    // Say the slot is at 10:00 and an earlier exception moved it to 11:00. An edit that leaves
    // 11:00 copies the earlier time overrides, one back to 10:00 writes none so the slot's time
    // applies again, and one to 12:00 writes new ones.
    if (!timeChanged) {
        if (earlier) {
            const Json normalized = CalendarEventCodec::exceptionInput(*earlier);
            const Json *earlierOverrides = json::find(normalized, "overrides");
            for (const char *key : timeKeys) {
                if (const Json *v = earlierOverrides ? json::find(*earlierOverrides, key) : nullptr)
                    overrides[key] = *v;
            }
        }
    } else if (!sameMoment(edited.start(), plain.start()) || !sameMoment(edited.end(), plain.end())) {
        // Both ends are written even if only one moved.
        for (const char *key : timeKeys) {
            const Json *v = json::find(editedInput, key);
            overrides[key] = v ? *v : Json(nullptr);
        }
    }
    out["overrides"] = std::move(overrides);
    return out;
}

// Raises when the edit touches something one occurrence cannot hold by itself: all-day state, the
// rule, reminders or attachments. Reminders are compared without regard to order, so 10, 30 equals
// 30, 10; attachments are compared by their serialized text, so their order counts.
void RecurrenceEditPlan::ensureSingleFieldsSupported(const CalendarEvent &series, const CalendarEvent &edited,
                                                     bool recurrenceChanged)
{
    if (series.allDay() != edited.allDay() || recurrenceChanged ||
        !CalendarEventCodec::sameRecurrence(series.recurrence(), edited.recurrence()) ||
        sorted(series.reminders()) != sorted(edited.reminders()) ||
        json::dump(series.attachments()) != json::dump(edited.attachments()))
        throw SingleOccurrenceSeriesFieldsException();
}

// Moves the rule along with the series start. UNTIL follows in every case, plain weekday lists
// follow when the day changes, and other selectors make the move fail because they have no certain
// shifted form.
Json RecurrenceEditPlan::shiftRule(const Json &rule, WallSeconds oldStart, WallSeconds newStart, bool newAllDay,
                                   bool oldAllDay)
{
    Json out = deepCopy(rule);
    // Calendar days between the two dates, not elapsed time: from Monday 23:00 to Tuesday 01:00 is
    // one day.
    const qint64 days = wall_clock::dayOf(newStart) - wall_clock::dayOf(oldStart);
    if (const Json *end = json::find(out, "end"); end && end->is_object()) {
        const Json *type = json::find(*end, "type");
        if (type && type->is_string() && type->get_ref<const std::string &>() == "UNTIL") {
            const Json *until = json::find(*end, "untilLocal");
            if (!until || !until->is_string())
                throw TypeError(QStringLiteral("Invalid recurrence member: untilLocal"));
            std::string text = until->get<std::string>();
            // A bare date has 10 characters and is read as midnight of that day.
            if (text.size() == 10)
                text += "T00:00:00";
            WallSeconds u = wall_clock::parseCivil(text, true);
            // With the kind unchanged, UNTIL moves by the exact wall-clock difference: a start
            // going from Monday 09:00 to Tuesday 10:30 takes an UNTIL of 30 June 09:00 to 1 July
            // 10:30. When the kind changes only the day difference applies; an all-day UNTIL of 30
            // June becomes 30 June 23:59:59 if the date stays.
            if (newAllDay == oldAllDay)
                u += newStart - oldStart;
            else // a series that became timed keeps the whole last day
                u = wall_clock::atDay(wall_clock::dayOf(u) + days, newAllDay ? 0 : 86399);
            // Replaces the whole object, so `end` and `until` must not be used after this.
            out["end"] = Json{{"type", "UNTIL"},
                              {"untilLocal", (newAllDay ? wall_clock::civil(u) : wall_clock::local(u)).toStdString()}};
        }
    }
    // A change of time alone leaves every weekday and date selector correct.
    if (days == 0)
        return out;

    static constexpr const char *kDayLists[] = {"byMonthDays", "byMonths", "byWeekNumbers", "byYearDays",
                                                "bySetPositions"};
    const bool anyList = std::any_of(std::begin(kDayLists), std::end(kDayLists),
                                     [&](const char *key) { return nonEmptyList(out, key); });
    const bool weekdays = nonEmptyList(out, "byWeekdays");
    const Json *frequency = json::find(out, "frequency");
    const bool dailyOrWeekly = frequency && (*frequency == "DAILY" || *frequency == "WEEKLY");
    // Shifting weekdays is exact only for daily and weekly rules with no other selector. An
    // ordinal, as in the second Tuesday, also rules it out, since the next day need not be the
    // second Wednesday; such rules fall through to the error below.
    if (weekdays && dailyOrWeekly && !anyList) {
        Json &list = out["byWeekdays"];
        bool ordinals = false;
        for (const Json &e : list) {
            const Json *ordinal = e.is_object() ? json::find(e, "ordinal") : nullptr;
            ordinals = ordinals || (ordinal && !ordinal->is_null());
        }
        if (!ordinals) {
            Json shifted = Json::array();
            for (const Json &e : list) {
                const Json *code = json::find(e, "weekday");
                const auto *at = code && code->is_string()
                                     ? std::find(std::begin(kShiftWeekdayCodes), std::end(kShiftWeekdayCodes),
                                                 code->get_ref<const std::string &>())
                                     : std::end(kShiftWeekdayCodes);
                if (at == std::end(kShiftWeekdayCodes))
                    throw FormatError(QStringLiteral("Invalid weekday selector"));
                // Adding 7 keeps the sum from going negative. SU (6) moved by 1 gives 14 % 7 = 0,
                // MO; MO (0) moved by -8 gives (0 - 1 + 7) % 7 = 6, SU.
                const qint64 index = ((at - std::begin(kShiftWeekdayCodes)) + days % 7 + 7) % 7;
                shifted.push_back(Json{{"weekday", kShiftWeekdayCodes[index]}});
            }
            list = std::move(shifted);
            return out;
        }
    }
    if (weekdays || anyList)
        throw FormatError(QStringLiteral("Update the repeat rule when moving this schedule"));
    return out;
}

CalendarEvent RecurrenceEditPlan::series(const CalendarEvent &stored, const CalendarEvent &edited, const QString &zone,
                                         bool recurrenceChanged)
{
    if (!stored.recurrence())
        return edited;
    // Without a rule there are no slots left for exceptions to name, so they are cleared.
    if (!edited.recurrence())
        return edited.copyWith({.exceptions = shared_json::emptyArray()});

    const Json storedInput = inputOf(stored, zone, true);
    Json newInput = inputOf(edited, zone, true);
    const WallSeconds oldStart = startOf(storedInput);
    const WallSeconds newStart = startOf(newInput);
    // A rule the user changed is taken as edited. Otherwise the stored rule is shifted, and the
    // rule carried by `edited` is ignored.
    const Json rule = recurrenceChanged
                          ? *edited.recurrence()
                          : shiftRule(*stored.recurrence(), oldStart, newStart, edited.allDay(), stored.allDay());
    // Must be set before the loop below, which checks keys against this input.
    newInput["recurrence"] = rule;
    const SharedJson sharedRule = shared_json::share(rule);

    // Exceptions that differ from the stored ones were edited themselves, so they stay as given
    // and are not re-keyed.
    if (json::dump(stored.exceptions()) != json::dump(edited.exceptions()))
        return edited.copyWith({.recurrence = sharedRule});

    // The stored series must itself expand before its exceptions are carried over.
    const Instant storedStart = momentOf(stored.start()).value_or(Instant());
    OccurrenceExpansion::expand(storedInput, zone, storedStart.plusSeconds(-86400),
                                        storedStart.plusSeconds(2 * 86400));

    const qint64 days = wall_clock::dayOf(newStart) - wall_clock::dayOf(oldStart);
    const QString editedZone = edited.timeZone().value_or(zone);
    Json kept = Json::array();
    for (const Json &e : stored.exceptions()) {
        Json moved = rekeyed(e, edited.id(), days, newStart, edited.allDay(), editedZone);
        // An exception is dropped if the series switched between all-day and timed, or if its new
        // key is no longer scheduled: after a change from daily to Mondays only, one for a
        // Wednesday goes.
        if (edited.allDay() != stored.allDay() ||
            !OccurrenceExpansion::containsScheduled(newInput, keyText(moved)))
            continue;
        kept.push_back(std::move(moved));
    }
    return edited.copyWith({.recurrence = sharedRule, .exceptions = shared_json::share(std::move(kept))});
}

// Carries over the difference between the shown and the edited occurrence, not the edited values
// themselves, so the series keeps its own start date and the fields the edit left alone.
CalendarEvent RecurrenceEditPlan::editedSeriesFromOccurrence(const CalendarEvent &series, const CalendarEvent &shown,
                                                             const CalendarEvent &edited, const QString &zone)
{
    const QString shownZone = shown.timeZone().value_or(zone);
    const QString editedZone = edited.timeZone().value_or(zone);

    // Wall clock in microseconds of an event's time text.
    auto wall = [](const QString &text, bool allDay, const QString &zoneName) {
        if (allDay) {
            const auto date = CivilDate::parse(QStringView(text).left(10));
            if (!date)
                throw FormatError(QStringLiteral("Invalid date format"));
            return LocalDateTime::atMidnight(*date).wallMicros();
        }
        return CalendarDates::inZone(text, zoneName).local().wallMicros();
    };
    auto moved = [&](const QString &seriesText, const QString &shownText, const QString &editedText) {
        // An untouched time returns the series' text exactly, without a round trip through wall
        // clock and zone.
        if (shown.allDay() == edited.allDay() && shownZone == editedZone && sameMoment(shownText, editedText))
            return seriesText;
        // The change is measured on wall clocks, so a move from 10:00 to 11:30 makes a 10:00
        // series start at 11:30 even when daylight saving differs between the two dates.
        const qint64 value = wall(seriesText, series.allDay(), shownZone) +
                             (wall(editedText, edited.allDay(), editedZone) - wall(shownText, shown.allDay(), shownZone));
        const LocalDateTime local = LocalDateTime::fromWallMicros(value);
        if (edited.allDay())
            return CalendarDates::civil(local);
        // The time goes in as minutes of the day, 630 for 10:30, with seconds apart; microseconds
        // are added once the instant is known.
        const Instant at = CalendarDates::fromCivil(local, local.hour * 60 + local.minute, editedZone, local.second)
                               .plusMicros(local.microsecond);
        return iso8601::formatUtc(at);
    };

    CalendarEvent::Fields f = edited.fields();
    // Start and end are moved separately, so a changed length reaches the series as well.
    f.start = moved(series.start(), shown.start(), edited.start());
    f.end = moved(series.end(), shown.end(), edited.end());
    // A field goes to the series only if it differs from what was shown. If this occurrence has
    // its own title and only the colour is edited, the series keeps its title.
    f.title = edited.title() != shown.title() ? edited.title() : series.title();
    f.notes = edited.notes() != shown.notes() ? edited.notes() : series.notes();
    f.location = edited.location() != shown.location() ? edited.location() : series.location();
    f.color = edited.color() != shown.color() ? edited.color() : series.color();
    // Exceptions, revision and completion state belong to the series, so the occurrence's values
    // must not replace them.
    f.exceptions = series.sharedExceptions();
    f.localRevision = series.localRevision();
    f.completed = series.completed();
    f.completedDates = series.completedDates();
    f.incompleteDates = series.incompleteDates();
    // The result stands for the series, so it must not go on naming one occurrence.
    f.occurrenceKey.reset();
    // The moved times are checked as reading the stored series would check them.
    CalendarEvent seriesEdit(std::move(f));
    seriesEdit.checkTimes();
    return seriesEdit;
}
