/*
 * Numbers weeks by a locale's own rule. The rule is read from ICU and cached under a mutex; the
 * counting is plain date arithmetic that needs neither. It compares the starts of weeks, not the
 * dates, so all seven days of a week get the same number.
 */
#include "shared/utils/year_calendar_dates.h"

#include "shared/utils/calendar_dates.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <string>

namespace {

icu::Locale icuLocale(const QString &name)
{
    const std::string text = name.toStdString();
    if (text.find('-') != std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale tagged = icu::Locale::forLanguageTag(text, status);
        return U_SUCCESS(status) && !tagged.isBogus() ? tagged : icu::Locale::getRoot();
    }
    icu::Locale plain(text.c_str());
    return plain.isBogus() ? icu::Locale::getRoot() : plain;
}

YearCalendarDates::WeekRule readRule(const QString &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icuLocale(locale), status));
    if (U_FAILURE(status) || !calendar)
        return {1, 4};
    // ICU counts weekdays from Sunday = 1.
    const int icuFirst = int(calendar->getFirstDayOfWeek(status));
    const int minimal = int(calendar->getMinimalDaysInFirstWeek());
    if (U_FAILURE(status))
        return {1, 4};
    // Turns ICU's Sunday = 1, Monday = 2 into Monday = 1, Sunday = 7.
    return {icuFirst == 1 ? 7 : icuFirst - 1, qBound(1, minimal, 7)};
}

// The first day of week one of a week-numbering year.
CivilDate firstWeekStart(int year, YearCalendarDates::WeekRule rule)
{
    const CivilDate jan1{year, 1, 1};
    const CivilDate start = CalendarDates::weekStart(jan1, rule.firstWeekday);
    // Under {1, 4}, 1 January 2021 is a Friday: its week has 7 - 4 = 3 days in the year, so week
    // one starts on 4 January.
    const qint64 daysInYear = 7 - (jan1.dayNumber() - start.dayNumber());
    return daysInYear >= rule.minimalDays ? start : start.addDays(7);
}

} // namespace

YearCalendarDates::WeekRule YearCalendarDates::weekRule(const QString &locale)
{
    static QMutex mutex;
    static QHash<QString, WeekRule> rules;
    QMutexLocker lock(&mutex);
    if (auto it = rules.constFind(locale); it != rules.cend())
        return *it;
    const WeekRule rule = readRule(locale);
    rules.insert(locale, rule);
    return rule;
}

int YearCalendarDates::weekNumber(const CivilDate &date, WeekRule rule)
{
    const CivilDate start = CalendarDates::weekStart(date, rule.firstWeekday);
    // The next year is tried first, since late December may already be in its week one: under {1,
    // 4}, 30 December 2024 is week 1. 1 January 2021 falls back to 2020, where 364 / 7 + 1 gives
    // 53.
    CivilDate first = firstWeekStart(date.year + 1, rule);
    if (start < first) {
        first = firstWeekStart(date.year, rule);
        if (start < first)
            first = firstWeekStart(date.year - 1, rule);
    }
    return int((start.dayNumber() - first.dayNumber()) / 7) + 1;
}

int YearCalendarDates::localeWeekNumber(const CivilDate &date, const QString &locale)
{
    return weekNumber(date, weekRule(locale));
}
