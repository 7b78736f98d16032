/*
 * Holds what a user picks while building a repeat rule and turns it back into a rule map. The
 * constructor fills the fields from the incoming rule, or from the event's start where the rule
 * says nothing; the setters then edit those fields and raise two flags. One flag marks a change of
 * any kind, the other a change beyond the end of the series. They decide whether saving returns
 * the incoming rule untouched, that rule with a new end, or a rule built afresh from the fields.
 * The last step checks which start fits the saved rule.
 */
#include "shared/presentation/calendar/event/event_recurrence_editor.h"

#include "shared/presentation/calendar/event/event_recurrence_text.h"
#include "shared/services/recurrence/recurrence_rule_view.h"
#include "shared/utils/json.h"

#include <algorithm>
#include <climits>

namespace {

// The integer elements of a list that fit an int, in their order.
std::vector<int> intsAt(const RecurrenceRuleView &rule, std::string_view key)
{
    // Dropping numbers that do not fit keeps the cast to int from turning them into some other,
    // valid-looking day or month.
    std::vector<int> out;
    for (const qint64 n : rule.ints(key))
        if (n >= INT_MIN && n <= INT_MAX)
            out.push_back(int(n));
    return out;
}

Json intList(const std::set<int> &values) { return Json(std::vector<int>(values.begin(), values.end())); }

// The same month and day a year later; a 29 February runs on into March.
CivilDate aYearLater(const CivilDate &d)
{
    // Counting on from the first of the month avoids building a day that may not exist: 29
    // February gives 1 February plus 28 days, which is 1 March in a common year.
    return CivilDate::fromDayNumber(CivilDate{d.year + 1, d.month, 1}.dayNumber() + d.day - 1);
}

} // namespace

// The sets of weekdays, days and months each leave the constructor with at least one element,
// which the toggles and the rule building rely on.
EventRecurrenceEditorState::EventRecurrenceEditorState(LocalDateTime start, bool allDay, SharedJson recurrence,
                                                       int firstWeekday)
    : start_(start), allDay_(allDay), incoming_(recurrence && recurrence->is_object() ? recurrence : nullptr),
      firstWeekday_(firstWeekday)
{
    const RecurrenceRuleView rule(incoming_);
    frequency_ = rule.frequency().value_or(QStringLiteral("WEEKLY"));
    const std::optional<qint64> interval = rule.interval();
    // An interval that is negative or too large for an int falls back to 1, while 0 is kept, as it
    // also stands for unreadable input.
    interval_ = interval && *interval >= 0 && *interval <= INT_MAX ? int(*interval) : 1;

    // Entries the page cannot show (not a map, an unknown code) are left out here;
    // an untouched rule still keeps them.
    using Entry = RecurrenceRuleView::Weekday;
    const std::vector<Entry> entries = rule.weekdays();
    const CivilDate &s = start_.date;
    // One entry with an ordinal is enough to put the whole rule in weekday mode.
    byWeekday_ = std::any_of(entries.begin(), entries.end(), [](const Entry &e) { return e.ordinal.has_value(); });
    if (entries.empty()) {
        // Which occurrence of its weekday the start is within its month: the 15th gives 14 / 7 + 1
        // = 3, the third, and the 29th to 31st give 5.
        ordinal_ = (s.day - 1) / 7 + 1;
        weekday_ = s.weekday();
        weeklyDays_ = {s.weekday()};
    } else {
        const std::optional<qint64> first = entries.front().ordinal;
        // Only the first entry feeds the ordinal and weekday choice; without a usable ordinal it
        // becomes 1.
        ordinal_ = first && *first >= INT_MIN && *first <= INT_MAX ? int(*first) : 1;
        weekday_ = entries.front().weekday;
        for (const Entry &e : entries)
            weeklyDays_.insert(e.weekday);
    }

    // Only a new rule turns a start on the month's last day into -1, the last day of each month.
    // An existing rule that lists no days gets the start's plain day number.
    const int defaultDay = !rule.isRule() && startsOnLastDay() ? -1 : s.day;
    const std::vector<int> days = intsAt(rule, "byMonthDays");
    days_ = days.empty() ? std::set<int>{defaultDay} : std::set<int>(days.begin(), days.end());
    const std::vector<int> months = intsAt(rule, "byMonths");
    months_ = months.empty() ? std::set<int>{s.month} : std::set<int>(months.begin(), months.end());
    // The first day as the rule lists it.
    yearDay_ = days.empty() ? defaultDay : days.front();
    // The day to return to when "last day" is switched off must be a real one, so -1 is replaced
    // by the start's day.
    lastYearDay_ = yearDay_ == -1 ? s.day : yearDay_;

    const RecurrenceRuleView::End end = rule.end();
    endType_ = end.type.value_or(QStringLiteral("NEVER"));
    const std::optional<qint64> count = end.count;
    count_ = count && *count >= 0 && *count <= INT_MAX ? int(*count) : 10;
    const std::optional<LocalDateTime> until = end.untilLocal ? parseCivilEnd_(*end.untilLocal) : std::nullopt;
    // An end that is missing or does not parse still needs a date to show, so a year after the
    // start is proposed.
    until_ = until ? until->date : aYearLater(s);
}

// Leap years count: 28 February is the last day in a common year but not in a leap year.
bool EventRecurrenceEditorState::startsOnLastDay() const
{
    const CivilDate &s = start_.date;
    return s.day == CivilDate::daysInMonth(s.year, s.month);
}

// Stores the current choices under the old frequency, then restores those of the new one or, on
// its first visit, derives them from the start. Interval, weekly days and end are not part of the
// memory, so they carry over between frequencies.
void EventRecurrenceEditorState::setFrequency(const QString &frequency)
{
    // This must come before frequency_ is overwritten, or the choices would be filed under the
    // wrong key.
    frequencyMemory_.insert(frequency_, Memory{byWeekday_, ordinal_, weekday_, days_, months_, yearDay_, lastYearDay_});
    frequency_ = frequency;
    changed_ = ruleChanged_ = true;
    if (const auto it = frequencyMemory_.constFind(frequency); it != frequencyMemory_.constEnd()) {
        const Memory &m = *it;
        byWeekday_ = m.byWeekday;
        ordinal_ = m.ordinal;
        weekday_ = m.weekday;
        days_ = m.days;
        months_ = m.months;
        yearDay_ = m.yearDay;
        lastYearDay_ = m.lastYearDay;
        return;
    }
    const CivilDate &s = start_.date;
    const bool last = startsOnLastDay();
    byWeekday_ = false;
    ordinal_ = (s.day - 1) / 7 + 1;
    weekday_ = s.weekday();
    days_ = {last ? -1 : s.day};
    months_ = {s.month};
    yearDay_ = last ? -1 : s.day;
    lastYearDay_ = s.day;
}

// In a yearly rule, each of the two modes remembers its own months; elsewhere only the mode
// changes.
void EventRecurrenceEditorState::setRepeatMode(bool byWeekday)
{
    if (frequency_ == QLatin1String("YEARLY")) {
        monthsByMode_.insert(byWeekday_, months_);
        // A missing key yields an empty set, and since month sets are never emptied, empty means
        // this mode has not been used yet.
        const std::set<int> remembered = monthsByMode_.value(byWeekday);
        months_ = remembered.empty() ? std::set<int>{start_.date.month} : remembered;
    }
    byWeekday_ = byWeekday;
    changed_ = ruleChanged_ = true;
}

void EventRecurrenceEditorState::setInterval(int interval)
{
    interval_ = interval;
    changed_ = ruleChanged_ = true;
}

void EventRecurrenceEditorState::toggle(std::set<int> &set, int value)
{
    if (set.count(value)) {
        // A set is never emptied.
        if (set.size() > 1)
            set.erase(value);
    } else {
        set.insert(value);
    }
    changed_ = ruleChanged_ = true;
}

void EventRecurrenceEditorState::toggleWeekday(int weekday) { toggle(weeklyDays_, weekday); }

// With 5 and 12 chosen, picking -1 leaves only -1; picking 3 after that leaves only 3. The set may
// be empty for a moment here, but then the day is known to be absent and toggle() inserts it.
void EventRecurrenceEditorState::toggleMonthDay(int day)
{
    // The last day and numbered days never mix.
    if (!days_.count(day)) {
        if (day == -1)
            days_.clear();
        else
            days_.erase(-1);
    }
    toggle(days_, day);
}

void EventRecurrenceEditorState::toggleMonth(int month) { toggle(months_, month); }

void EventRecurrenceEditorState::setOrdinal(int ordinal)
{
    ordinal_ = ordinal;
    changed_ = ruleChanged_ = true;
}

void EventRecurrenceEditorState::setWeekday(int weekday)
{
    weekday_ = weekday;
    changed_ = ruleChanged_ = true;
}

void EventRecurrenceEditorState::setYearDay(int day)
{
    // Both fields are set so that switching "last day" on and off again comes back to this day.
    yearDay_ = lastYearDay_ = day;
    changed_ = ruleChanged_ = true;
}

// With day 15 chosen, switching on stores 15 and sets -1; switching off restores 15.
void EventRecurrenceEditorState::setLastDay(bool on)
{
    if (on) {
        lastYearDay_ = yearDay_;
        yearDay_ = -1;
    } else {
        yearDay_ = lastYearDay_;
    }
    changed_ = ruleChanged_ = true;
}

// The three setters for the end leave ruleChanged_ alone, so that currentRule() can replace the
// end and keep the rest of the incoming rule as it is.
void EventRecurrenceEditorState::setEndType(const QString &type)
{
    endType_ = type;
    changed_ = true;
}

void EventRecurrenceEditorState::setCount(int count)
{
    count_ = count;
    changed_ = true;
}

void EventRecurrenceEditorState::setUntil(const CivilDate &date)
{
    until_ = date;
    changed_ = true;
}

// Returns the incoming text while the date is the same and its form suits the event, so an end at
// 18:00 is not moved to 23:59:59 by an unrelated change. Ten characters mean a bare date, the form
// for all-day events.
QString EventRecurrenceEditorState::untilLocal() const
{
    const RecurrenceRuleView::End end = RecurrenceRuleView(incoming_).end();
    if (end.is("UNTIL") && end.untilLocal) {
        const QString &text = *end.untilLocal;
        const std::optional<LocalDateTime> parsed = parseCivilEnd_(text);
        if (parsed && parsed->date == until_ && (text.size() == 10) == allDay_)
            return text;
    }
    QString text = until_.toString();
    // A timed event ends with the last second of the chosen day, so occurrences on that day still
    // count.
    if (!allDay_)
        text += QStringLiteral("T23:59:59");
    return text;
}

SharedJson EventRecurrenceEditorState::currentRule() const
{
    Json end = Json::object();
    end["type"] = json::toStd(endType_);
    if (endType_ == QLatin1String("COUNT"))
        end["count"] = count_;
    if (endType_ == QLatin1String("UNTIL"))
        end["untilLocal"] = json::toStd(untilLocal());

    const RecurrenceRuleView rule(incoming_);
    // Only the end differs here, so entries the fields cannot represent survive.
    if (!ruleChanged_ && rule.isRule())
        return shared_json::share(rule.withEnd(std::move(end)));

    Json out = Json::object();
    out["specVersion"] = 1;
    out["frequency"] = json::toStd(frequency_);
    out["interval"] = interval_;
    // The week start of the incoming rule wins over the setting; a setting outside 1 to 7 counts
    // as Monday.
    const Json *weekStart = rule.isRule() ? json::find(*rule.map(), "weekStart") : nullptr;
    out["weekStart"] = weekStart && !weekStart->is_null()
                           ? *weekStart
                           : Json(json::toStd(event_recurrence::weekdayCode(firstWeekday_ >= 1 && firstWeekday_ <= 7
                                                                                 ? firstWeekday_
                                                                                 : 1)));
    out["byWeekdays"] = Json::array();
    out["byMonthDays"] = Json::array();
    out["byMonths"] = Json::array();
    // These lists have no fields in this class, so they are carried over from the incoming rule
    // even when the frequency changes.
    for (std::string_view key : {"byWeekNumbers", "byYearDays", "bySetPositions"}) {
        const Json *kept = rule.list(key);
        out[std::string(key)] = kept ? *kept : Json::array();
    }
    out["end"] = std::move(end);

    const bool weekly = frequency_ == QLatin1String("WEEKLY");
    const bool monthly = frequency_ == QLatin1String("MONTHLY");
    const bool yearly = frequency_ == QLatin1String("YEARLY");
    // Each frequency fills only its own lists: weekly writes weekdays without ordinals, monthly
    // and yearly write either one weekday with its ordinal or month days, and any other frequency
    // leaves all three empty.
    if (weekly) {
        Json &list = out["byWeekdays"];
        for (int day : weeklyDays_)
            list.push_back(Json{{"weekday", json::toStd(event_recurrence::weekdayCode(day))}});
    } else if ((monthly || yearly) && byWeekday_) {
        Json entry = Json::object();
        entry["weekday"] = json::toStd(event_recurrence::weekdayCode(weekday_));
        entry["ordinal"] = ordinal_;
        out["byWeekdays"].push_back(std::move(entry));
    } else if (monthly) {
        out["byMonthDays"] = intList(days_);
    } else if (yearly) {
        // A yearly rule takes its single day from yearDay_, not from the set of days used by
        // monthly rules.
        out["byMonthDays"] = Json::array({yearDay_});
    }
    if (yearly)
        out["byMonths"] = intList(months_);
    return shared_json::share(std::move(out));
}

SharedJson EventRecurrenceEditorState::result() const
{
    // Without an incoming rule there is nothing to hand back, so the defaults are built into a
    // rule even if the user touched nothing.
    if (changed_ || !incoming_)
        return currentRule();
    return incoming_;
}

std::optional<LocalDateTime> EventRecurrenceEditorState::scheduledStart() const
{
    // A rule this page cannot read is passed on as it came.
    const SharedJson rule = result();
    const RecurrenceRuleView::FirstStart first = RecurrenceRuleView(rule).firstStart(start_, allDay_);
    return first.readable ? first.start : start_;
}
