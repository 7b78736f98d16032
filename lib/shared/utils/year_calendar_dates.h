#pragma once

#include "shared/utils/civil_date.h"

#include <QString>

// Week numbering of the year views and the day header, by the locale's own
// rule: the weekday a week starts on and how many days of a new year the
// first week must hold (ICU's week data: Monday and 4 in Germany, which is
// ISO 8601; Sunday and 1 in the United States). Stateless; each locale's rule
// is read from ICU once per process.
class YearCalendarDates {
public:
    YearCalendarDates() = delete;

    struct WeekRule {
        int firstWeekday = 1; // 1 = Monday .. 7 = Sunday
        int minimalDays = 1;  // 1 .. 7
        bool operator==(const WeekRule &) const = default;
    };

    // The rule of a formatting locale: an ICU name ("zh_TW", "de") or a language
    // tag ("en-US"). An unknown locale gets ICU's root rule (ISO).
    static WeekRule weekRule(const QString &locale);

    // The number, from 1, of the week holding the date, counted from week one of
    // its week-numbering year (which may be the previous or the next year near
    // the turn of the year).
    static int localeWeekNumber(const CivilDate &date, const QString &locale);
    static int weekNumber(const CivilDate &date, WeekRule rule);
};
