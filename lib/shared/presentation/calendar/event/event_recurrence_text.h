#pragma once

#include "shared/services/text/app_strings.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/json_fwd.h"

#include <QString>
#include <optional>

class QWidget;

// Texts and comparison of recurrence rule maps (CalendarEvent::recurrence).
// They only read: a rule may come from anywhere (imported, synchronised), so a
// key of another kind, a non-integer list element or an unknown weekday code is
// skipped, never raised. The widget forms take the strings and settings of the
// app scope above `context`.

// The short label: "None" without a rule, the plain presets, else the custom
// form ("Custom · Every 3 months"), or the whole description with `describeCustom`.
QString eventRecurrenceLabel(const AppStrings &strings, const Json *rule, bool describeCustom = false);
QString eventRecurrenceLabel(QWidget *context, const Json *rule, bool describeCustom = false);

// The label followed by the weekdays, months, month days, other lists and the
// end, joined with " · ".
QString eventRecurrenceDescription(const AppStrings &strings, const Json *rule);
QString eventRecurrenceDescription(QWidget *context, const Json *rule);

// The end date of a series: "2025/03/01 Sat", or in Japanese with the era
// display modes "令和7年3月1日 土" ("japaneseEra") and "令和7年 2025 3月1日 土"
// ("japaneseEraAndGregorian").
QString eventRecurrenceUntilLabel(const AppStrings &strings, const QString &japaneseDisplayMode,
                                  const LocalDateTime &date);
QString eventRecurrenceUntilLabel(QWidget *context, const LocalDateTime &date);

// Whether two rules (either may be absent) mean the same, compared on a normal
// form: defaults filled in, lists sorted without repeats, unknown keys left out.
bool sameEventRecurrence(const Json *a, const Json *b);

// An `untilLocal` text as a wall clock: "yyyy-MM-dd" at midnight, any other
// text as a UTC date-time; none when unreadable.
std::optional<LocalDateTime> parseCivilEnd_(const QString &text);

namespace event_recurrence {

// Weekday numbers 1 (Monday, "MO") .. 7 (Sunday, "SU") and their codes.
QString weekdayCode(int weekday);
// 0 for anything but the seven codes.
int weekdayNumber(const Json &code);
// The locale's full weekday name and abbreviated month name (ICU).
QString weekdayName(int weekday, const QString &locale);
QString monthName(int month, const QString &locale);
// `ordinal.first` .. `ordinal.fifth`, `ordinal.last`, else `ordinal.` and the number.
QString ordinalText(const AppStrings &strings, int ordinal);
// The locale's medium date ("yMMMd").
QString mediumDate(const CivilDate &date, const QString &locale);

} // namespace event_recurrence
