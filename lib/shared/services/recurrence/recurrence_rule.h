#pragma once

#include "shared/services/recurrence/wall_clock.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The weekday codes of rule maps, Monday first.
inline constexpr const char *kRuleWeekdayCodes[7] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// One recurrence rule read from its rule map, bound to the series start (a wall
// clock in the event's zone) and the all-day flag. It enumerates the periods of
// the rule, the occurrence starts each period selects, and tells whether a wall
// clock is a scheduled occurrence. It knows nothing of zones.
//
// Not shared between threads: candidate lists are built in scratch buffers of
// the rule, and COUNT tests of rules with several occurrences per period keep a
// running count of the periods seen so far.
class RecurrenceRule {
public:
    enum class Frequency { daily, weekly, monthly, yearly };

    struct WeekdaySelector {
        int day = 1;     // 1 = Monday .. 7 = Sunday
        int ordinal = 0; // 0: every such weekday
        bool operator==(const WeekdaySelector &) const = default;
    };

    static constexpr qint64 kMaxCount = 100000;
    static constexpr qint64 kMembershipBudget = 100000;

    // FormatError with the rule's message, or TypeError for a member of the wrong kind.
    RecurrenceRule(const Json &rule, WallSeconds seriesStart, bool allDay);

    Frequency frequency() const { return frequency_; }
    int interval() const { return interval_; }
    int weekStart() const { return weekStart_; }
    const std::vector<int> &months() const { return months_; }
    const std::vector<int> &monthDays() const { return monthDays_; }
    const std::vector<int> &yearDays() const { return yearDays_; }
    const std::vector<int> &weekNumbers() const { return weekNumbers_; }
    const std::vector<int> &positions() const { return positions_; }
    const std::vector<WeekdaySelector> &weekdays() const { return weekdays_; }
    const std::optional<qint64> &count() const { return count_; }
    const std::optional<WallSeconds> &until() const { return until_; }
    WallSeconds seriesStart() const { return start_; }

    bool daySelector() const { return daySelector_; }
    // Every period holds exactly one occurrence: the n-th period holds occurrence n + 1.
    bool simple() const { return simple_; }

    // The day number at which period i begins.
    qint64 periodStart(qint64 i) const;
    // The day number of the first day of week-year `year` under the rule's week start.
    qint64 weekYearStart(qint64 year) const;
    // (week number, week-year) of a day.
    std::pair<int, qint64> weekInfo(qint64 day) const;
    // The period holding the value, at least 0.
    qint64 indexAt(WallSeconds t) const;
    // The ascending, distinct occurrence starts period i selects, before COUNT,
    // UNTIL and the series start apply. Fills `out` (its capacity is reused).
    void candidates(qint64 i, std::vector<WallSeconds> &out) const;
    // Whether the day passes the BY-lists, within the (week-)year `year` of its period.
    bool matches(qint64 day, qint64 year) const;
    // Whether the value is a scheduled occurrence start (series start, UNTIL and COUNT applied).
    bool contains(WallSeconds t);

    // A series must start on one of its rule's days. The start a series of
    // `rule` needs to begin at `from` or after it: `from` itself when the rule
    // schedules it, else the first day it schedules later (the same time of
    // day), within its UNTIL and 100000 periods. None when there is no such day
    // or the rule cannot be read.
    static std::optional<WallSeconds> firstScheduledStart(const Json &rule, WallSeconds from, bool allDay);
    bool withinUntil(WallSeconds t) const { return !until_ || t <= *until_; }
    // The number of candidates not before the series start in periods [from, to)
    // (COUNT and UNTIL not applied). Stops early, with a result above `stopAbove`,
    // once the count passes it.
    qint64 countPeriods(qint64 from, qint64 to, qint64 stopAbove = std::numeric_limits<qint64>::max()) const;

private:
    struct Day;
    bool matchesDay(const Day &d, qint64 year) const;
    // matches(), without working out the calendar date when the BY-lists need none.
    bool passes(qint64 day, qint64 year) const;
    void collectMonth(qint64 year, int month, std::vector<qint64> &days, qint64 spanYear) const;
    void collectRange(qint64 from, qint64 to, std::vector<qint64> &days, qint64 spanYear) const;
    qint64 countOf(qint64 i) const;
    qint64 countShaped(qint64 shape, qint64 i) const;
    qint64 countDaily(qint64 from, qint64 to, qint64 stopAbove) const;
    qint64 countRange(qint64 from, qint64 to, qint64 stopAbove = std::numeric_limits<qint64>::max()) const;
    qint64 afterPositions(qint64 kept) const;

    Frequency frequency_ = Frequency::daily;
    int interval_ = 1;
    int weekStart_ = 1;
    std::vector<int> months_, monthDays_, yearDays_, weekNumbers_, positions_;
    std::vector<WeekdaySelector> weekdays_;
    std::optional<qint64> count_;
    std::optional<WallSeconds> until_;

    WallSeconds start_ = 0;
    qint64 startDay_ = 0;
    int startSecond_ = 0;
    CivilDate startDate_;
    int startWeekday_ = 1;
    qint64 startWeekYear_ = 0;
    qint64 period0_ = 0;
    bool daySelector_ = false;
    bool simple_ = false;

    // Look-up masks of the BY-lists, so a day is matched without searching lists.
    std::uint16_t monthMask_ = 0;
    std::uint32_t monthDayPositive_ = 0, monthDayNegative_ = 0; // bit v for v or -v
    std::array<bool, 367> yearDayPositive_{}, yearDayNegative_{};
    std::uint64_t weekNumberPositive_ = 0, weekNumberNegative_ = 0;
    std::array<bool, 8> weekdayAny_{};
    std::array<std::uint64_t, 8> weekdayFromStart_{}, weekdayFromEnd_{};
    std::uint8_t weekdayMask_ = 0; // bit d: some selector names weekday d
    bool hasOrdinals_ = false;
    // What a day must be checked against: nothing, its weekday alone, or its calendar date.
    enum class Filter { none, weekdays, calendar };
    Filter filter_ = Filter::calendar;

    mutable std::vector<qint64> days_;
    mutable std::vector<int> picked_;
    mutable std::vector<WallSeconds> countScratch_;
    std::vector<WallSeconds> scratch_;
    // Counting periods only needs the number of candidates, which depends on a few
    // calendar facts of the period (month length, weekday of its first day, leap
    // years): counts are kept by those facts, so periods of the same shape are counted once.
    mutable std::unordered_map<qint64, qint64> shapes_;
    // The shapes of weekly, monthly and yearly periods are small numbers: kept in a table.
    static constexpr qint64 kSmallShapes = 512;
    mutable std::vector<qint64> smallShapes_;
    // prefixCounts_[j]: the candidates in periods [0, j * kPrefixStep).
    static constexpr qint64 kPrefixStep = 64;
    mutable std::vector<qint64> prefixCounts_;
    // Occurrences in the periods before `countedPeriods_`, for repeated COUNT tests.
    qint64 countedPeriods_ = 0;
    qint64 countedOccurrences_ = 0;
};
