/*
 * Reads single members of a rule map through one pointer, which the constructor sets to null
 * unless it is given a JSON object; the readers then answer with nothing or an empty list.
 * firstStart goes further and hands the map to RecurrenceRule to find the first day it schedules.
 * The view holds no copy, so the map must outlive it.
 */
#include "shared/services/recurrence/recurrence_rule_view.h"

#include "shared/services/recurrence/recurrence_rule.h"
#include "shared/utils/json.h"

RecurrenceRuleView::RecurrenceRuleView(const Json *rule) : rule_(rule && rule->is_object() ? rule : nullptr) {}

std::optional<QString> RecurrenceRuleView::frequency() const
{
    return rule_ ? json::optString(*rule_, "frequency") : std::nullopt;
}

std::optional<qint64> RecurrenceRuleView::interval() const
{
    return rule_ ? json::optInt(*rule_, "interval") : std::nullopt;
}

const Json *RecurrenceRuleView::list(std::string_view key) const
{
    const Json *v = rule_ ? json::find(*rule_, key) : nullptr;
    return v && v->is_array() ? v : nullptr;
}

std::vector<qint64> RecurrenceRuleView::ints(std::string_view key) const
{
    std::vector<qint64> out;
    if (const Json *values = list(key))
        for (const Json &v : *values)
            if (auto n = json::asInt(v))
                out.push_back(*n);
    return out;
}

int RecurrenceRuleView::weekdayNumber(const Json &code)
{
    if (!code.is_string())
        return 0;
    const std::string &text = code.get_ref<const std::string &>();
    for (int i = 0; i < 7; ++i)
        if (text == kRuleWeekdayCodes[i])
            return i + 1;
    return 0;
}

std::vector<RecurrenceRuleView::Weekday> RecurrenceRuleView::weekdays() const
{
    std::vector<Weekday> out;
    // An entry without a known code is dropped, because weekdayNumber gives 0 for it. A missing
    // ordinal stays an empty optional.
    if (const Json *entries = list("byWeekdays"))
        for (const Json &entry : *entries)
            if (const Json *code = json::find(entry, "weekday"))
                if (const int number = weekdayNumber(*code))
                    out.push_back({number, json::optInt(entry, "ordinal")});
    return out;
}

const Json *RecurrenceRuleView::endMap() const
{
    const Json *end = rule_ ? json::find(*rule_, "end") : nullptr;
    return end && end->is_object() ? end : nullptr;
}

RecurrenceRuleView::End RecurrenceRuleView::End::of(const Json *end)
{
    if (!end || !end->is_object())
        return {};
    return {json::optString(*end, "type"), json::optInt(*end, "count"), json::optString(*end, "untilLocal")};
}

RecurrenceRuleView::FirstStart RecurrenceRuleView::firstStart(const LocalDateTime &start, bool allDay) const
{
    if (!rule_)
        return {false, start};
    const int second = allDay ? 0 : start.hour * 3600 + start.minute * 60 + start.second;
    const WallSeconds from = wall_clock::fromDate(start.date, second);
    // Built only for its checks: firstScheduledStart answers none both for a rule that cannot be
    // read and for one with no day left, and the caller needs the two told apart.
    try {
        (void)RecurrenceRule(*rule_, from, allDay);
    } catch (const std::exception &) {
        return {false, start};
    }
    const std::optional<WallSeconds> first = RecurrenceRule::firstScheduledStart(*rule_, from, allDay);
    if (!first)
        return {true, std::nullopt};
    // Only the date is replaced, since the start found has the same time of day as the one asked
    // from.
    LocalDateTime moved = start;
    moved.date = wall_clock::dateOf(*first);
    return {true, moved};
}

Json RecurrenceRuleView::withEnd(Json end) const
{
    Json out = rule_ ? *rule_ : Json::object();
    out["end"] = std::move(end);
    return out;
}
