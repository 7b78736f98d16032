/*
 * Turns a series and its exceptions into concrete events: those of a window, the one at a given
 * key, or the first that is not cancelled. Each call reads the series afresh. Where occurrences
 * are counted or searched for here, the rule yields candidate times period by period and those
 * before the series start are dropped. Exceptions are matched by occurrence key and can cancel an
 * occurrence or override its values.
 */
#include "shared/services/recurrence/occurrence_expansion.h"

#include "shared/models/calendar_event_codec.h"
#include "shared/services/recurrence/prepared_series.h"
#include "shared/services/recurrence/recurrence_template.h"
#include "shared/utils/json.h"

#include <QHash>

using namespace recurrence_series;

std::vector<CalendarEvent> OccurrenceExpansion::expand(const Json &series, const QString &displayZone,
                                                               Instant windowStart, Instant windowEnd)
{
    if (!(windowStart < windowEnd))
        fail("Empty recurrence range");
    // Read for this call only: nothing outlives it.
    Prepared::State state;
    state.read(series);
    auto occurrences = state.scan(displayZone, windowStart, windowEnd);
    return toEvents(std::move(occurrences), *state.tpl);
}

OccurrenceExpansion::Selection OccurrenceExpansion::selection(const Json &series,
                                                                              const QString &occurrenceKey)
{
    const Template tpl(series);
    RecurrenceRule rule(tpl.ruleMap(), tpl.start(), tpl.allDay());
    const WallSeconds t = tpl.parseKey(occurrenceKey);
    if (!rule.contains(t))
        fail("Occurrence is outside the recurrence");
    const Json *exception = nullptr;
    for (const Json &e : exceptionList(series)) {
        const Json *key = json::find(e, "occurrenceKey");
        if (key && key->is_string() && json::fromStd(key->get_ref<const std::string &>()) == occurrenceKey) {
            exception = &e;
            break;
        }
    }
    if (exception && typeOf(*exception) == ExceptionType::cancel)
        fail("The occurrence is cancelled");
    const qint64 p = rule.indexAt(t);
    // Checked before the walk below, whose length grows with p.
    if (p > kCandidateBudget)
        fail("Recurrence candidate budget exceeded");

    qint64 index = 0;
    if (rule.simple()) {
        // One occurrence per period, the first being the series start.
        index = p;
    } else {
        std::vector<WallSeconds> candidates;
        // Exceptions are not consulted, so cancelled occurrences keep their place in the count. If
        // two periods yield 1, 3, 5 and 8, 10, 12, with start 3 and t 12, this counts 3, 5, 8, 10
        // and gives index 4.
        for (qint64 i = 0; i <= p; ++i) {
            rule.candidates(i, candidates);
            for (WallSeconds c : candidates)
                index += c >= tpl.start() && c < t ? 1 : 0;
        }
    }
    return Selection{index, tpl.event(t, exception ? overridesOf(*exception) : nullptr, occurrenceKey), t};
}

std::optional<CalendarEvent> OccurrenceExpansion::firstActiveOccurrence(const Json &input)
{
    const Json *recurrence = input.is_object() ? present(input, "recurrence") : nullptr;
    if (!recurrence) {
        if (!exceptionList(input).empty())
            fail("Non-recurring event has exceptions");
        const CalendarEvent event = CalendarEventCodec::fromInput(input);
        // The id is upper-cased, so "ab1" gives the key "AB1/ONCE".
        return event.copyWith({.occurrenceKey = event.id().toUpper() + QStringLiteral("/ONCE")});
    }
    const Template tpl(input);
    RecurrenceRule rule(*recurrence, tpl.start(), tpl.allDay());
    std::vector<WallSeconds> candidates;
    requireStartScheduled(rule, tpl.start(), candidates);
    const QHash<QString, const Json *> exceptions = readExceptions(tpl, rule, false);

    qint64 number = 0;
    for (qint64 period = 0;; ++period) {
        if (period >= kCandidateBudget)
            fail("Recurrence candidate budget exceeded");
        // Ends the search when periods yield no candidates: the check inside the loop is then
        // never reached, and the walk would run into the budget failure.
        if (rule.until() && wall_clock::atDay(rule.periodStart(period)) > *rule.until())
            return std::nullopt;
        rule.candidates(period, candidates);
        for (WallSeconds c : candidates) {
            if (c < tpl.start())
                continue;
            // Returning instead of skipping relies on candidates in ascending order.
            if (!rule.withinUntil(c))
                return std::nullopt;
            // Counted before the cancel test, so a cancelled occurrence uses up part of the count:
            // with a count of 3 and all three cancelled, the fourth candidate makes number 4 and
            // the answer is none.
            ++number;
            if (rule.count() && number > *rule.count())
                return std::nullopt;
            const QString key = tpl.key(c);
            const Json *exception = exceptions.value(key, nullptr);
            if (exception && typeOf(*exception) == ExceptionType::cancel)
                continue;
            return tpl.event(c, exception ? overridesOf(*exception) : nullptr, key);
        }
    }
}

bool OccurrenceExpansion::containsScheduled(const Json &series, const QString &occurrenceKey)
{
    // A series or key that cannot be read gives the same answer as a time outside the rule. A
    // cancelled occurrence still counts as scheduled, since no exception is looked up here.
    try {
        const Template tpl(series);
        RecurrenceRule rule(tpl.ruleMap(), tpl.start(), tpl.allDay());
        return rule.contains(tpl.parseKey(occurrenceKey));
    } catch (const std::exception &) {
        return false;
    }
}
