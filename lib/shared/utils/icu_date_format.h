#pragma once

#include "shared/utils/calendar_dates.h"

#include <QString>

// Date and time texts with ICU's locale data: explicit patterns ("H:mm") and
// skeletons ("yMMMd", "jm") resolved to each locale's own pattern. Formatters
// and pattern generators are costly to build, so each thread keeps one per
// (locale, pattern) and per locale; a call only formats.
//
// Locales are ICU names ("zh_TW", "pt_BR", "de") or language tags ("zh-Hant-TW").
// The fields formatted are a wall clock as it stands (no zone is applied), on
// the proleptic Gregorian calendar; callers move instants into their zone first.
class IcuDateFormat {
public:
    IcuDateFormat() = delete;

    static QString formatPattern(const LocalDateTime &wall, const QString &locale, const QString &pattern);
    static QString formatSkeleton(const LocalDateTime &wall, const QString &locale, const QString &skeleton);

    // The locale's pattern for a skeleton: "yMMMd" in "en" → "MMM d, y".
    static QString bestPattern(const QString &locale, const QString &skeleton);

    // Whether ICU ships date data under exactly this locale name ("pt_BR", "de_AT").
    static bool hasLocaleData(const QString &localeName);
};
