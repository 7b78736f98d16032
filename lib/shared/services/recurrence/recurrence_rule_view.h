#pragma once

#include "shared/models/shared_json.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

// A recurrence rule map (CalendarEvent::recurrence) read by its members. A rule
// may come from anywhere (imported, synchronised): a member of another kind, a
// list element that is no integer or an unknown weekday code reads as absent,
// never raised. The map stays the record: a rule written through the view is
// a copy with one member replaced, so the stored key order and the members no
// one reads here survive.
class RecurrenceRuleView {
public:
    struct Weekday {
        int weekday = 1; // 1 = Monday ("MO") .. 7 = Sunday ("SU")
        std::optional<qint64> ordinal;
    };
    // The `end` member; each field absent when missing or of another kind.
    struct End {
        std::optional<QString> type;
        std::optional<qint64> count;
        std::optional<QString> untilLocal;
        static End of(const Json *end);
        bool is(const char *name) const { return type == QLatin1String(name); }
    };
    // Where a series of the rule starts, asked from an event's start.
    struct FirstStart {
        // False when the rule cannot be read: the save tells what is wrong.
        bool readable = false;
        // The start itself when the rule schedules it, else the first later
        // day it does (the same time of day); none when there is no such day.
        std::optional<LocalDateTime> start;
    };

    // No rule when `rule` is null or not a map.
    explicit RecurrenceRuleView(const Json *rule);
    explicit RecurrenceRuleView(const SharedJson &rule) : RecurrenceRuleView(rule.get()) {}

    bool isRule() const { return rule_ != nullptr; }
    const Json *map() const { return rule_; }

    std::optional<QString> frequency() const;
    std::optional<qint64> interval() const;
    // The member when it is a list, else null.
    const Json *list(std::string_view key) const;
    // The integer elements of a list, in their order.
    std::vector<qint64> ints(std::string_view key) const;
    // The `byWeekdays` entries with one of the seven codes, in their order.
    std::vector<Weekday> weekdays() const;
    // The `end` member when it is a map, else null.
    const Json *endMap() const;
    End end() const { return End::of(endMap()); }

    FirstStart firstStart(const LocalDateTime &start, bool allDay) const;

    // A copy of the rule with its `end` replaced (or added last).
    Json withEnd(Json end) const;

    // 0 for anything but the seven codes.
    static int weekdayNumber(const Json &code);

private:
    const Json *rule_;
};
