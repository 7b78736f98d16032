/*
 * Expands a recurrence rule into wall-clock starts and decides whether a given time is one of
 * them. The constructor validates the JSON and turns its lists into bit masks; time is then seen
 * as numbered periods (a day, week, month or year) spaced by the interval, period 0 holding the
 * series start. contains finds the period of a time, lists its candidates and, for a COUNT rule,
 * adds the occurrences of earlier periods. Those sums are cached by the shape of a period. Even
 * const methods change the caches and scratch buffers, so calls on one object must not overlap.
 */
#include "shared/services/recurrence/recurrence_rule.h"

#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <algorithm>

namespace {

// Weekday numbers run from 1 to 7; 0 marks an unknown code, which the constructor turns into a
// FormatError.
int weekdayNumber(const std::string &code)
{
    for (int i = 0; i < 7; ++i) {
        if (code == kRuleWeekdayCodes[i])
            return i + 1;
    }
    return 0;
}

[[noreturn]] void failRule(const char *message) { throw FormatError(QString::fromLatin1(message)); }

[[noreturn]] void wrongType(const char *member)
{
    throw TypeError(QStringLiteral("Invalid recurrence member: %1").arg(QLatin1String(member)));
}

// An explicit null is treated like an absent member, so optional lists and ordinals may be null.
const Json *member(const Json &map, const char *key)
{
    const Json *v = json::find(map, key);
    return v && !v->is_null() ? v : nullptr;
}

QString requireText(const Json &map, const char *key)
{
    const Json *v = member(map, key);
    if (!v || !v->is_string())
        wrongType(key);
    return json::fromStd(v->get_ref<const std::string &>());
}

// A list of integers, duplicates removed and sorted; TypeError for anything else.
std::vector<int> readNumbers(const Json &rule, const char *key, int bound, bool positiveOnly)
{
    std::vector<int> out;
    const Json *list = member(rule, key);
    if (!list)
        return out;
    if (!list->is_array())
        wrongType(key);
    // Values stay 64-bit until the bound check, so a huge number is refused instead of being
    // narrowed into a valid one. All element types are checked first: a non-integer raises
    // TypeError even if another value is out of range.
    std::vector<qint64> values;
    values.reserve(list->size());
    for (const Json &e : *list) {
        const auto v = json::asInt(e);
        if (!v)
            wrongType(key);
        values.push_back(*v);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // Zero is refused because entries count from 1 at the front or from -1 at the back.
    for (qint64 v : values) {
        if (v == 0 || v > bound || v < -bound || (positiveOnly && v < 1))
            throw FormatError(QStringLiteral("Invalid %1").arg(QLatin1String(key)));
        out.push_back(int(v));
    }
    return out;
}

int lengthOfYear(qint64 year) { return CivilDate::isLeapYear(int(year)) ? 366 : 365; }

} // namespace

// The calendar fields of one day, stepped from day to day without converting day numbers.
struct RecurrenceRule::Day {
    qint64 number = 0;
    qint64 year = 0;
    int month = 1, dom = 1, weekday = 1, yearDay = 1, monthLength = 31, yearLength = 365;

    static Day of(qint64 number)
    {
        const CivilDate date = CivilDate::fromDayNumber(number);
        Day d;
        d.number = number;
        d.year = date.year;
        d.month = date.month;
        d.dom = date.day;
        d.weekday = CivilDate::weekdayOf(number);
        d.yearDay = int(number - CivilDate{date.year, 1, 1}.dayNumber()) + 1;
        d.monthLength = CivilDate::daysInMonth(date.year, date.month);
        d.yearLength = lengthOfYear(date.year);
        return d;
    }

    // Advances every field in step with the day number. monthLength is refreshed last because the
    // length of February depends on a year that may just have changed.
    void next()
    {
        ++number;
        weekday = weekday % 7 + 1;
        ++yearDay;
        if (++dom > monthLength) {
            dom = 1;
            if (++month > 12) {
                month = 1;
                ++year;
                yearDay = 1;
                yearLength = lengthOfYear(year);
            }
            monthLength = CivilDate::daysInMonth(int(year), month);
        }
    }
};

// A member of the wrong type mostly raises TypeError, a well-typed but unacceptable value
// FormatError. The start fields are filled first because the UNTIL check, simple_ and the period
// arithmetic further down read them.
RecurrenceRule::RecurrenceRule(const Json &rule, WallSeconds seriesStart, bool allDay)
{
    if (!rule.is_object())
        throw TypeError(QStringLiteral("Invalid recurrence rule"));
    start_ = seriesStart;
    startDay_ = wall_clock::dayOf(seriesStart);
    startSecond_ = wall_clock::secondOfDay(seriesStart);
    startDate_ = CivilDate::fromDayNumber(startDay_);
    startWeekday_ = startDate_.weekday();

    const QString frequency = requireText(rule, "frequency");
    const Json *interval = member(rule, "interval");
    if (!interval || !interval->is_number_integer())
        wrongType("interval");
    const QString weekStart = requireText(rule, "weekStart");
    weekStart_ = weekdayNumber(weekStart.toStdString());

    const Json *spec = member(rule, "specVersion");
    // A missing or non-integer specVersion becomes 0 and is refused below together with unknown
    // frequencies and intervals outside 1 to 999.
    const qint64 specVersion = spec ? json::asInt(*spec).value_or(0) : 0;
    const auto intervalValue = json::asInt(*interval);
    bool known = true;
    if (frequency == QLatin1String("DAILY"))
        frequency_ = Frequency::daily;
    else if (frequency == QLatin1String("WEEKLY"))
        frequency_ = Frequency::weekly;
    else if (frequency == QLatin1String("MONTHLY"))
        frequency_ = Frequency::monthly;
    else if (frequency == QLatin1String("YEARLY"))
        frequency_ = Frequency::yearly;
    else
        known = false;
    if (specVersion != 1 || !known || !intervalValue || *intervalValue < 1 || *intervalValue > 999 || weekStart_ == 0)
        failRule("Unsupported recurrence rule");
    interval_ = int(*intervalValue);

    months_ = readNumbers(rule, "byMonths", 12, true);
    monthDays_ = readNumbers(rule, "byMonthDays", 31, false);
    yearDays_ = readNumbers(rule, "byYearDays", 366, false);
    weekNumbers_ = readNumbers(rule, "byWeekNumbers", 53, false);
    positions_ = readNumbers(rule, "bySetPositions", 366, false);

    if (const Json *list = member(rule, "byWeekdays")) {
        if (!list->is_array())
            wrongType("byWeekdays");
        for (const Json &e : *list) {
            if (!e.is_object())
                wrongType("byWeekdays");
            const Json *code = json::find(e, "weekday");
            const int day = code && code->is_string() ? weekdayNumber(code->get_ref<const std::string &>()) : 0;
            int ordinal = 0;
            if (const Json *o = member(e, "ordinal")) {
                const auto v = json::asInt(*o);
                if (!v || *v == 0 || *v < -53 || *v > 53)
                    failRule("Invalid weekday selector");
                ordinal = int(*v);
            }
            if (day == 0)
                failRule("Invalid weekday selector");
            const WeekdaySelector selector{day, ordinal};
            if (std::find(weekdays_.begin(), weekdays_.end(), selector) == weekdays_.end())
                weekdays_.push_back(selector);
        }
    }

    // byMonths is left out on purpose: it narrows the months but names no day, so such a rule
    // still takes its day from the series start.
    daySelector_ = !weekdays_.empty() || !monthDays_.empty() || !weekNumbers_.empty() || !yearDays_.empty();
    hasOrdinals_ = std::any_of(weekdays_.begin(), weekdays_.end(), [](const WeekdaySelector &w) { return w.ordinal != 0; });
    const bool dailyOrWeekly = frequency_ == Frequency::daily || frequency_ == Frequency::weekly;
    // Ordinals count weekdays within a month or year, so they cannot go with daily or weekly
    // periods or with week numbers. Week and year-day lists need yearly periods, and set positions
    // need another list to pick from. The shape keys used for counting rely on these exclusions,
    // so allowing a new combination means extending those keys.
    if ((dailyOrWeekly && hasOrdinals_) || (frequency_ == Frequency::weekly && !monthDays_.empty()) ||
        (frequency_ != Frequency::yearly && (!weekNumbers_.empty() || !yearDays_.empty())) ||
        (!weekNumbers_.empty() && hasOrdinals_) || (!positions_.empty() && !daySelector_ && months_.empty()))
        failRule("Invalid recurrence selector combination");

    const Json *end = member(rule, "end");
    if (!end || !end->is_object())
        wrongType("end");
    const Json *type = json::find(*end, "type");
    const std::string endType = type && type->is_string() ? type->get<std::string>() : std::string();
    if (endType == "COUNT") {
        const Json *c = member(*end, "count");
        const auto value = c ? json::asInt(*c) : std::nullopt;
        if (!value)
            wrongType("count");
        if (*value < 1 || *value > kMaxCount)
            failRule("Invalid COUNT");
        count_ = *value;
    } else if (endType == "UNTIL") {
        const Json *u = member(*end, "untilLocal");
        if (!u || !u->is_string())
            wrongType("untilLocal");
        until_ = wall_clock::parseCivil(u->get_ref<const std::string &>(), !allDay);
        // UNTIL may equal the series start; only an earlier one is refused.
        if (*until_ < start_)
            failRule("UNTIL before DTSTART");
    } else if (endType != "NEVER") {
        failRule("Unknown recurrence end");
    }

    // Without month, month-day, year-day or week-number lists a day can be judged by its weekday
    // alone, or not at all, which lets passes() skip the calendar conversion. Set positions do not
    // matter here, as they are applied after the days are chosen.
    if (months_.empty() && monthDays_.empty() && yearDays_.empty() && weekNumbers_.empty())
        filter_ = weekdays_.empty() ? Filter::none : hasOrdinals_ ? Filter::calendar : Filter::weekdays;
    // A simple rule has exactly one occurrence in each period, the first being the start itself,
    // so the occurrence in period k is number k + 1 and contains() needs no counting. A single
    // weekday qualifies only when it is the start's own; an earlier or later one would break that
    // numbering.
    simple_ = months_.empty() && monthDays_.empty() && yearDays_.empty() && weekNumbers_.empty() && positions_.empty() &&
              ((frequency_ == Frequency::daily && weekdays_.empty()) ||
               (frequency_ == Frequency::weekly && weekdays_.empty()) ||
               (frequency_ == Frequency::weekly && weekdays_.size() == 1 && weekdays_[0].ordinal == 0 &&
                weekdays_[0].day == startWeekday_));

    // Bit v stands for the value v, and in the negative masks for -v: byMonthDays -1 sets bit 1 of
    // monthDayNegative_, the last day of the month.
    for (int m : months_)
        monthMask_ |= std::uint16_t(1u << m);
    for (int v : monthDays_)
        (v > 0 ? monthDayPositive_ : monthDayNegative_) |= 1u << (v > 0 ? v : -v);
    for (int v : yearDays_)
        (v > 0 ? yearDayPositive_ : yearDayNegative_)[size_t(v > 0 ? v : -v)] = true;
    for (int v : weekNumbers_)
        (v > 0 ? weekNumberPositive_ : weekNumberNegative_) |= std::uint64_t(1) << (v > 0 ? v : -v);
    for (const WeekdaySelector &w : weekdays_) {
        weekdayMask_ |= std::uint8_t(1u << w.day);
        if (w.ordinal == 0)
            weekdayAny_[size_t(w.day)] = true;
        else if (w.ordinal > 0)
            weekdayFromStart_[size_t(w.day)] |= std::uint64_t(1) << w.ordinal;
        else
            weekdayFromEnd_[size_t(w.day)] |= std::uint64_t(1) << -w.ordinal;
    }

    // The order matters: weekInfo needs weekStart_, and periodStart(0) needs startWeekYear_ when
    // the rule has week numbers.
    startWeekYear_ = weekInfo(startDay_).second;
    period0_ = periodStart(0);
    days_.reserve(372);
    picked_.reserve(16);
}

// Week 1 is the week that holds 4 January, so the result is the last weekStart_ day on or before
// that date. If 4 January has weekday 4 and weeks start on 1, the step back is (4 - 1 + 7) % 7 = 3
// days, to 1 January.
qint64 RecurrenceRule::weekYearStart(qint64 year) const
{
    const CivilDate jan4{int(year), 1, 4};
    return jan4.dayNumber() - (jan4.weekday() - weekStart_ + 7) % 7;
}

// Returns the week number and the year that week belongs to. That year can differ from the
// calendar year: the first days of January may fall in the last week of the year before, and the
// last days of December in week 1 of the next.
std::pair<int, qint64> RecurrenceRule::weekInfo(qint64 day) const
{
    qint64 y = CivilDate::fromDayNumber(day).year;
    qint64 from = weekYearStart(y);
    if (day < from) {
        --y;
        from = weekYearStart(y);
    } else if (const qint64 next = weekYearStart(y + 1); day >= next) {
        ++y;
        from = next;
    }
    return {int((day - from) / 7 + 1), y};
}

// First day of period i. For weeks, months and years, period 0 can begin before the series start,
// so its candidates must still be compared with start_.
qint64 RecurrenceRule::periodStart(qint64 i) const
{
    const qint64 n = i * interval_;
    switch (frequency_) {
    case Frequency::daily:
        return startDay_ + n;
    case Frequency::weekly:
        return startDay_ - (startWeekday_ - weekStart_ + 7) % 7 + 7 * n;
    case Frequency::monthly: {
        // Months are numbered continuously so that year changes need no special case. A start in
        // November 2024 with interval 3 gives, for i = 1, 24288 + 10 + 3 = 24301, which is year
        // 2025, remainder 1, so February 2025.
        const qint64 index = qint64(startDate_.year) * 12 + (startDate_.month - 1) + n;
        return CivilDate{int(index / 12), int(index % 12) + 1, 1}.dayNumber();
    }
    case Frequency::yearly:
        if (!weekNumbers_.empty())
            return weekYearStart(startWeekYear_ + n);
        return CivilDate{int(startDate_.year + n), 1, 1}.dayNumber();
    }
    return startDay_;
}

// Inverse of periodStart. A day in a period skipped by the interval gets the index of the active
// period before it, whose candidates then do not contain it. With an interval of 2 weeks, a day 10
// days after period 0 began gives 10 / 7 / 2 = 0. Times before period 0 are clamped to 0.
qint64 RecurrenceRule::indexAt(WallSeconds t) const
{
    const qint64 day = wall_clock::dayOf(t);
    qint64 index = 0;
    switch (frequency_) {
    case Frequency::daily:
        index = (day - period0_) / interval_;
        break;
    case Frequency::weekly:
        index = ((day - period0_) / 7) / interval_;
        break;
    case Frequency::monthly: {
        const CivilDate date = CivilDate::fromDayNumber(day);
        index = ((qint64(date.year) - startDate_.year) * 12 + date.month - startDate_.month) / interval_;
        break;
    }
    case Frequency::yearly:
        if (!weekNumbers_.empty())
            index = (weekInfo(day).second - startWeekYear_) / interval_;
        else
            index = (qint64(CivilDate::fromDayNumber(day).year) - startDate_.year) / interval_;
        break;
    }
    return std::max<qint64>(index, 0);
}

// Lists of different kinds must all accept the day, while within one list a single matching entry
// is enough. `year` is the year of the period and is compared only when the rule has week numbers.
bool RecurrenceRule::matchesDay(const Day &d, qint64 year) const
{
    if (monthMask_ && !(monthMask_ >> d.month & 1))
        return false;
    // The distance from the month's end is counted from 1: in a month of 30 days, day 30 tests bit
    // 1 (value -1) and day 29 bit 2 (value -2).
    if ((monthDayPositive_ | monthDayNegative_) &&
        !((monthDayPositive_ >> d.dom & 1) || (monthDayNegative_ >> (d.monthLength - d.dom + 1) & 1)))
        return false;
    if (!yearDays_.empty() &&
        !(yearDayPositive_[size_t(d.yearDay)] || yearDayNegative_[size_t(d.yearLength - d.yearDay + 1)]))
        return false;
    if (!weekNumbers_.empty()) {
        const auto [week, weekYear] = weekInfo(d.number);
        // A day counts only for the year its week belongs to, so days around New Year are not
        // produced by two neighbouring yearly periods.
        if (weekYear != year)
            return false;
        // A year has 52 or 53 weeks, so the meaning of a negative week number has to be worked out
        // for each year.
        const int weeks = int((weekYearStart(weekYear + 1) - weekYearStart(weekYear)) / 7);
        if (!((weekNumberPositive_ >> week & 1) || (weekNumberNegative_ >> (weeks - week + 1) & 1)))
            return false;
    }
    if (weekdays_.empty())
        return true;
    if (weekdayAny_[size_t(d.weekday)])
        return true;
    if (!hasOrdinals_)
        return false;
    // Ordinals count within the month for monthly rules and for yearly rules limited to certain
    // months, otherwise within the whole year.
    const bool withinMonth =
        frequency_ == Frequency::monthly || (frequency_ == Frequency::yearly && !months_.empty());
    const int b = withinMonth ? d.dom : d.yearDay;
    const int c = withinMonth ? d.monthLength : d.yearLength;
    // Day 15 is the (15 - 1) / 7 + 1 = 3rd of its weekday. Day 25 of 31 is the (31 - 25) / 7 + 1 =
    // 1st from the end, so it matches ordinal -1.
    return (weekdayFromStart_[size_t(d.weekday)] >> ((b - 1) / 7 + 1) & 1) ||
           (weekdayFromEnd_[size_t(d.weekday)] >> ((c - b) / 7 + 1) & 1);
}

bool RecurrenceRule::matches(qint64 day, qint64 year) const { return matchesDay(Day::of(day), year); }

// Gives the same answer as matchesDay but builds the full Day only when the rule needs calendar
// fields. `year` is ignored by the two shorter paths.
bool RecurrenceRule::passes(qint64 day, qint64 year) const
{
    switch (filter_) {
    case Filter::none:
        return true;
    case Filter::weekdays:
        return weekdayAny_[size_t(CivilDate::weekdayOf(day))];
    case Filter::calendar:
        break;
    }
    return matchesDay(Day::of(day), year);
}

// Appends the matching days of one month in ascending order, deriving each from the first of the
// month instead of converting every day number.
void RecurrenceRule::collectMonth(qint64 year, int month, std::vector<qint64> &days, qint64 spanYear) const
{
    if (monthMask_ && !(monthMask_ >> month & 1))
        return;
    const Day first = Day::of(CivilDate{int(year), month, 1}.dayNumber());
    auto at = [&first](int dom) {
        Day d = first;
        d.number += dom - 1;
        d.dom = dom;
        // Weekdays stay in 1 to 7: if the month begins on weekday 6, day 3 gives (6 + 3 - 2) % 7 +
        // 1 = 1.
        d.weekday = (first.weekday + dom - 2) % 7 + 1;
        d.yearDay += dom - 1;
        return d;
    };
    if (monthDayPositive_ | monthDayNegative_) {
        // Only the named days of the month can pass.
        std::uint32_t doms = monthDayPositive_;
        for (int v = 1; v <= 31; ++v) {
            // A negative day that reaches past the beginning of the month names nothing: -31 is
            // ignored in a month of 30 days. The check also keeps the shift count below from going
            // negative.
            if (monthDayNegative_ >> v & 1 && v <= first.monthLength)
                doms |= 1u << (first.monthLength - v + 1);
        }
        for (int dom = 1; dom <= first.monthLength; ++dom) {
            if (doms >> dom & 1) {
                const Day d = at(dom);
                if (matchesDay(d, spanYear))
                    days.push_back(d.number);
            }
        }
        return;
    }
    for (int dom = 1; dom <= first.monthLength; ++dom) {
        // A cheap test that drops weekdays the rule never names. Ordinals are left to matchesDay,
        // since the mask holds only the weekday.
        if (weekdayMask_ && !(weekdayMask_ >> ((first.weekday + dom - 2) % 7 + 1) & 1))
            continue;
        const Day d = at(dom);
        if (matchesDay(d, spanYear))
            days.push_back(d.number);
    }
}

// Walks the half-open range from `from` up to but not including `to`, so neighbouring ranges never
// yield a day twice.
void RecurrenceRule::collectRange(qint64 from, qint64 to, std::vector<qint64> &days, qint64 spanYear) const
{
    Day d = Day::of(from);
    for (; d.number < to; d.next()) {
        if (weekdayMask_ && !(weekdayMask_ >> d.weekday & 1))
            continue;
        if (matchesDay(d, spanYear))
            days.push_back(d.number);
    }
}

// Replaces `out` with the starts of period i in ascending order, each at the series' time of day.
// It applies neither the series start nor UNTIL nor COUNT; callers have to. days_ is refilled on
// each call, so `out` holds copies that outlive the next call, provided the caller passes its own
// vector.
void RecurrenceRule::candidates(qint64 i, std::vector<WallSeconds> &out) const
{
    out.clear();
    std::vector<qint64> &days = days_;
    days.clear();
    const qint64 n = i * interval_;
    const qint64 p = periodStart(i);

    switch (frequency_) {
    case Frequency::daily: {
        bool kept = false;
        if (filter_ == Filter::calendar) {
            const Day d = Day::of(p);
            kept = matchesDay(d, d.year);
        } else {
            kept = passes(p, 0);
        }
        if (kept)
            days.push_back(p);
        break;
    }
    case Frequency::weekly: {
        const qint64 year = CivilDate::fromDayNumber(p).year;
        if (weekdays_.empty()) {
            // With no weekday list the start's weekday is used, measured from the first day of the
            // week, where p lies.
            const qint64 day = p + (startWeekday_ - weekStart_ + 7) % 7;
            if (passes(day, year))
                days.push_back(day);
        } else {
            collectRange(p, p + 7, days, year);
        }
        break;
    }
    case Frequency::monthly: {
        const CivilDate first = CivilDate::fromDayNumber(p);
        if (daySelector_) {
            collectMonth(first.year, first.month, days, first.year);
        } else if (startDate_.day <= CivilDate::daysInMonth(first.year, first.month)) {
            // Reached only when the month has the start's day. A series starting on the 31st
            // therefore skips shorter months rather than moving to their last day.
            const qint64 day = p + startDate_.day - 1;
            if (passes(day, first.year))
                days.push_back(day);
        }
        break;
    }
    case Frequency::yearly: {
        if (!weekNumbers_.empty()) {
            // Only the named weeks can pass, so only their days are looked at.
            const qint64 year = startWeekYear_ + n;
            const qint64 from = weekYearStart(year);
            const int weeks = int((weekYearStart(year + 1) - from) / 7);
            std::uint64_t wanted = 0;
            for (int v : weekNumbers_) {
                // In a year of 52 weeks, -1 becomes week 52, while -53 becomes 0 and is dropped,
                // as is 53. The bit set also merges two numbers naming the same week and puts the
                // weeks in ascending order.
                const int w = v > 0 ? v : v + weeks + 1;
                if (w >= 1 && w <= weeks)
                    wanted |= std::uint64_t(1) << w;
            }
            for (int w = 1; w <= weeks; ++w) {
                if (wanted >> w & 1)
                    collectRange(from + (w - 1) * 7, from + w * 7, days, year);
            }
            break;
        }
        const qint64 year = CivilDate::fromDayNumber(p).year;
        if (daySelector_) {
            // Days outside the named months never match, so only those months are walked.
            if (months_.empty()) {
                // Without named months the whole year is walked, because year days and yearly
                // ordinals can fall in any month.
                collectRange(p, CivilDate{int(year) + 1, 1, 1}.dayNumber(), days, year);
            } else {
                for (int m : months_)
                    collectMonth(year, m, days, year);
            }
            break;
        }
        // With no day selector the start's day of month is used in each wanted month. A series
        // starting on 29 February thus has candidates in that month only in leap years.
        auto one = [&](int month) {
            if (startDate_.day <= CivilDate::daysInMonth(int(year), month)) {
                const Day d = Day::of(CivilDate{int(year), month, startDate_.day}.dayNumber());
                if (matchesDay(d, year))
                    days.push_back(d.number);
            }
        };
        if (months_.empty())
            one(startDate_.month);
        else
            for (int m : months_)
                one(m);
        break;
    }
    }

    // Positions are applied to all matching days of the period, including days of period 0 before
    // the series start. Filtering by the start first would shift what each position refers to.
    if (!positions_.empty()) {
        const qint64 m = qint64(days.size());
        picked_.clear();
        for (int pos : positions_) {
            // With m = 4 days, position 2 gives index 1 and -1 gives index 3; position 5 or -5
            // falls outside and is dropped.
            const qint64 index = pos >= 1 ? pos - 1 : pos + m;
            if (index >= 0 && index < m)
                picked_.push_back(int(index));
        }
        std::sort(picked_.begin(), picked_.end());
        // Different positions can meet on one day, such as 1 and -4 among four days; that day must
        // appear and be counted once.
        picked_.erase(std::unique(picked_.begin(), picked_.end()), picked_.end());
        for (int index : picked_)
            out.push_back(wall_clock::atDay(days[size_t(index)], startSecond_));
        return;
    }
    for (qint64 day : days)
        out.push_back(wall_clock::atDay(day, startSecond_));
}

// Only period 0 can hold candidates before the series start, so later periods are counted whole.
qint64 RecurrenceRule::countOf(qint64 i) const
{
    candidates(i, countScratch_);
    if (i > 0)
        return qint64(countScratch_.size());
    return std::count_if(countScratch_.begin(), countScratch_.end(), [&](WallSeconds c) { return c >= start_; });
}

// Returns the count of period i, remembered under `shape`. The caller guarantees that periods with
// equal shape have equal counts, and never passes period 0, whose count also depends on the start.
// Frequencies may reuse the same shape numbers because a rule object has just one frequency.
qint64 RecurrenceRule::countShaped(qint64 shape, qint64 i) const
{
    if (shape >= 0 && shape < kSmallShapes) {
        if (smallShapes_.empty())
            smallShapes_.assign(size_t(kSmallShapes), -1);
        qint64 &known = smallShapes_[size_t(shape)];
        // -1 means not counted yet; 0 is a valid stored count for a shape without occurrences.
        if (known < 0)
            known = countOf(i);
        return known;
    }
    const auto it = shapes_.find(shape);
    if (it != shapes_.end())
        return it->second;
    const qint64 n = countOf(i);
    shapes_.emplace(shape, n);
    return n;
}

// Tells how many of `kept` matching days the set positions leave, without listing the days. It
// must follow the same index rules as candidates(), or the counts would disagree with the starts
// produced there.
qint64 RecurrenceRule::afterPositions(qint64 kept) const
{
    if (positions_.empty())
        return kept;
    picked_.clear();
    for (int pos : positions_) {
        const qint64 index = pos >= 1 ? pos - 1 : pos + kept;
        if (index >= 0 && index < kept)
            picked_.push_back(int(index));
    }
    std::sort(picked_.begin(), picked_.end());
    return std::unique(picked_.begin(), picked_.end()) - picked_.begin();
}

// Daily periods are single days: whole months are counted by their shape and
// the phase of the interval within them, the ends day by day. The month is
// followed from one to the next rather than worked out from each day.
qint64 RecurrenceRule::countDaily(qint64 from, qint64 to, qint64 stopAbove) const
{
    if (from >= to)
        return 0;
    if (filter_ != Filter::calendar) {
        // Only the weekday can rule a day out, and the weekday of period i repeats
        // every 7 periods: count one cycle and the rest of the last.
        const qint64 kept = afterPositions(1); // what the set positions leave of one day
        if (kept == 0)
            return 0;
        const qint64 periods = to - from;
        auto passing = [&](qint64 first, qint64 count) {
            qint64 c = 0;
            for (qint64 i = first; i < first + count; ++i)
                c += passes(startDay_ + i * interval_, 0) ? 1 : 0;
            return c;
        };
        // Full cycles are multiplied and the remainder is counted from where they end. For from =
        // 1 and to = 24 there are 23 periods: 3 cycles of 7, then 2 periods starting at 22. With
        // fewer than 7 periods the first term is zero and the second counts them all.
        return (periods / 7 * passing(from, std::min<qint64>(7, periods)) +
                passing(from + periods / 7 * 7, periods % 7)) *
               kept;
    }
    qint64 n = 0;
    qint64 day = startDay_ + from * interval_;
    const qint64 endDay = startDay_ + to * interval_;
    int year = 0, month = 0, length = 0, firstWeekday = 0;
    qint64 monthFirst = 0;
    auto enter = [&](qint64 d) {
        const CivilDate date = CivilDate::fromDayNumber(d);
        year = date.year;
        month = date.month;
        monthFirst = d - (date.day - 1);
        length = CivilDate::daysInMonth(year, month);
        firstWeekday = CivilDate::weekdayOf(monthFirst);
    };
    enter(day);
    // Stopping early leaves a sum that is too small but already above stopAbove, which is enough
    // for a caller that only asks whether the limit is passed.
    while (day < endDay && n <= stopAbove) {
        const qint64 monthEnd = monthFirst + length;
        const qint64 phase = day - monthFirst;
        const qint64 until = std::min(monthEnd, endDay);
        // A phase below the interval means `day` is the first period in this month, and monthEnd
        // <= endDay means the month is counted to its end. Only then may the result be stored for
        // other months.
        if (phase < interval_ && monthEnd <= endDay) {
            // The month itself only matters through byMonths.
            if (!monthMask_ || (monthMask_ >> month & 1)) {
                const int shapeMonth = monthMask_ ? month : 0;
                // Packs month, length, first weekday and phase into separate digits. With no month
                // list, 31 days, first weekday 3 and phase 2 the key is ((0 + 3) * 8 + 3) * 1000 +
                // 2 = 27002.
                const qint64 shape = ((qint64(shapeMonth) * 4 + (length - 28)) * 8 + firstWeekday) * 1000 + phase;
                const auto it = shapes_.find(shape);
                if (it != shapes_.end()) {
                    n += it->second;
                } else {
                    qint64 c = 0;
                    for (qint64 d = day; d < monthEnd; d += interval_)
                        c += afterPositions(matchesDay(Day::of(d), year) ? 1 : 0);
                    shapes_.emplace(shape, c);
                    n += c;
                }
            }
        } else {
            for (qint64 d = day; d < until; d += interval_)
                n += afterPositions(matchesDay(Day::of(d), year) ? 1 : 0);
        }
        // Jumps to the first period day at or after `until` by rounding up: with 30 days left and
        // interval 7, (30 + 6) / 7 = 5 steps, or 35 days. Whole intervals keep the phase of the
        // series.
        day += (until - day + interval_ - 1) / interval_ * interval_;
        // After a long jump one date conversion replaces stepping through the months in between.
        if (day - monthFirst > 62) {
            enter(day);
            continue;
        }
        while (day >= monthFirst + length) {
            monthFirst += length;
            // The next month's first weekday follows from this month's length: weekday 1 and 31
            // days give (1 - 1 + 31) % 7 + 1 = 4. It has to be computed before `length` is
            // replaced.
            firstWeekday = (firstWeekday - 1 + length) % 7 + 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
            length = CivilDate::daysInMonth(year, month);
        }
    }
    return n;
}

// Counts the occurrences in periods from `from` up to but not including `to`. The result is exact
// unless it exceeds stopAbove, in which case the count may have been cut short.
qint64 RecurrenceRule::countPeriods(qint64 from, qint64 to, qint64 stopAbove) const
{
    if (from != 0 || to < kPrefixStep)
        return countRange(from, to, stopAbove);
    // Counts from period 0 are asked again for every window of a view: the count
    // before each multiple of the step is kept, so a later window only counts
    // from the last multiple before it.
    if (prefixCounts_.empty())
        prefixCounts_.push_back(0);
    // Entry j holds the count of all periods before j * kPrefixStep. No limit is handed to
    // countRange here, because a shortened sum would spoil every later entry.
    while (qint64(prefixCounts_.size()) * kPrefixStep <= to) {
        const qint64 known = prefixCounts_.back();
        if (known > stopAbove)
            return known;
        const qint64 j = qint64(prefixCounts_.size()) - 1;
        prefixCounts_.push_back(known + countRange(j * kPrefixStep, (j + 1) * kPrefixStep));
    }
    const qint64 j = std::min(to / kPrefixStep, qint64(prefixCounts_.size()) - 1);
    const qint64 n = prefixCounts_[size_t(j)];
    if (n > stopAbove)
        return n;
    return n + countRange(j * kPrefixStep, to, stopAbove - n);
}

// Does the counting for countPeriods without the prefix cache, choosing for each frequency a shape
// that fixes how many days match.
qint64 RecurrenceRule::countRange(qint64 from, qint64 to, qint64 stopAbove) const
{
    qint64 n = 0;
    if (from == 0 && to > 0) {
        // Period 0 is counted apart because its candidates before the series start are left out,
        // so its count must not enter the shape cache.
        n += countOf(0);
        from = 1;
    }
    if (from >= to)
        return n;
    switch (frequency_) {
    case Frequency::daily:
        return n + countDaily(from, to, stopAbove - n);
    case Frequency::weekly:
        if (months_.empty()) // every later week holds the same days
            return n + (to - from) * countShaped(0, from);
        for (qint64 i = from; i < to && n <= stopAbove; ++i) {
            const Day d = Day::of(periodStart(i));
            // With a month list, a week's count depends on the month of its first day and on how
            // many of its days are in that month. A week beginning on day 29 of a 31-day March has
            // 3, giving 3 * 8 + 3 = 27; a week fully inside has 7.
            n += countShaped(qint64(d.month) * 8 + std::min(7, d.monthLength - d.dom + 1), i);
        }
        return n;
    case Frequency::monthly:
        for (qint64 i = from; i < to && n <= stopAbove; ++i) {
            // Only the month's number, length and first weekday shape its count.
            const qint64 index = qint64(startDate_.year) * 12 + (startDate_.month - 1) + i * interval_;
            const int year = int(index / 12), month = int(index % 12) + 1;
            if (monthMask_ && !(monthMask_ >> month & 1))
                continue;
            const int weekday = CivilDate{year, month, 1}.weekday();
            const int length = CivilDate::daysInMonth(year, month);
            // For example, a 30-day month beginning on weekday 5 has the key (0 * 4 + 2) * 8 + 5 =
            // 21 when the rule names no months.
            n += countShaped((qint64(monthMask_ ? month : 0) * 4 + (length - 28)) * 8 + weekday, i);
        }
        return n;
    case Frequency::yearly:
        for (qint64 i = from; i < to && n <= stopAbove; ++i) {
            if (weekNumbers_.empty()) {
                const qint64 year = startDate_.year + i * interval_;
                const int weekday = CivilDate{int(year), 1, 1}.weekday();
                // Leap status and the weekday of 1 January fix the whole calendar of a year, so at
                // most 14 different years are ever expanded.
                n += countShaped((CivilDate::isLeapYear(int(year)) ? 8 : 0) + weekday, i);
            } else {
                const qint64 year = startWeekYear_ + i * interval_;
                const int weekday = CivilDate{int(year), 1, 1}.weekday();
                // A week-based year can reach into both neighbouring calendar years, so their leap
                // status belongs to the shape as well; year days and days counted from the end
                // depend on it.
                const qint64 leaps = (CivilDate::isLeapYear(int(year - 1)) ? 4 : 0) +
                                     (CivilDate::isLeapYear(int(year)) ? 2 : 0) +
                                     (CivilDate::isLeapYear(int(year + 1)) ? 1 : 0);
                n += countShaped(weekday * 8 + leaps, i);
            }
        }
        return n;
    }
    return n;
}

// True when t is exactly an occurrence start, to the second. It changes the running count kept in
// the object, so it is not const.
bool RecurrenceRule::contains(WallSeconds t)
{
    if (t < start_ || !withinUntil(t))
        return false;
    const qint64 k = indexAt(t);
    candidates(k, scratch_);
    // `a` numbers the candidates of this period from the series start on, so position is 0 for the
    // first valid one.
    qint64 position = -1, a = 0;
    for (WallSeconds c : scratch_) {
        if (c < start_)
            continue;
        if (c == t) {
            position = a;
            break;
        }
        ++a;
    }
    if (position < 0)
        return false;
    if (!count_)
        return true;
    if (simple_)
        return k + 1 <= *count_;
    // Limits the counting work for far-away times. It applies only to COUNT rules that are not
    // simple, and raises FormatError instead of answering.
    if (k > kMembershipBudget)
        failRule("Recurrence membership budget exceeded");
    // The running count covers all periods before countedPeriods_ and can only be extended
    // forwards, so an earlier query starts again from zero. Queries in ascending order are
    // therefore the cheapest.
    if (k < countedPeriods_) {
        countedPeriods_ = 0;
        countedOccurrences_ = 0;
    }
    countedOccurrences_ += countPeriods(countedPeriods_, k);
    countedPeriods_ = k;
    // With COUNT 10 and 8 occurrences in earlier periods, position 1 is number 8 + 1 + 1 = 10 and
    // belongs to the series; position 2 would be number 11 and does not.
    return countedOccurrences_ + position + 1 <= *count_;
}

// Finds the first start at or after `from` that the rule itself schedules when the series begins
// there. Gives nullopt when UNTIL comes first, when the period budget runs out, or when a
// std::exception is thrown, for instance for an invalid rule.
std::optional<WallSeconds> RecurrenceRule::firstScheduledStart(const Json &rule, WallSeconds from, bool allDay)
{
    try {
        const RecurrenceRule read(rule, from, allDay);
        std::vector<WallSeconds> candidates, own;
        for (qint64 period = 0; period < kMembershipBudget; ++period) {
            // Periods without candidates never reach the UNTIL check inside the loop, so the start
            // of the period is tested too; otherwise an empty stretch would run on to the budget.
            if (read.until_ && wall_clock::atDay(read.periodStart(period)) > *read.until_)
                return std::nullopt;
            read.candidates(period, candidates);
            for (const WallSeconds c : candidates) {
                if (c < from)
                    continue;
                if (!read.withinUntil(c))
                    return std::nullopt;
                // Started there, the rule must hold that day in its first period.
                const RecurrenceRule moved(rule, c, allDay);
                // The start shapes the rule, as it sets the phase of the interval and any default
                // day, so the candidate is checked against a rule rebuilt from it.
                moved.candidates(0, own);
                if (std::find(own.begin(), own.end(), c) != own.end())
                    return c;
            }
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}
