#pragma once

#include "shared/utils/calculator_date.h"
#include "shared/utils/civil_date.h"

#include <QString>
#include <QStringView>

class AppSettings;

// Short date texts of the date calculator, the trash and the image lists, and
// Japanese era years. Only the year, month and day of a date are read, so
// historical dates print with their Julian fields.
class DateCalculatorFormat {
public:
    // The date in the language of the locale tag ("ja_JP", "zh-Hant-TW", "pt-BR").
    static QString date(int year, int month, int day, QStringView localeTag, const AppSettings &settings);
    static QString date(const CalculatorDate &d, QStringView localeTag, const AppSettings &settings)
    {
        return date(d.year(), d.month(), d.day(), localeTag, settings);
    }
    static QString date(CivilDate d, QStringView localeTag, const AppSettings &settings)
    {
        return date(d.year, d.month, d.day, localeTag, settings);
    }

    // The era name and year, "令和6年"; the first year is "元": "令和元年".
    static QString japaneseEraYear(int year, int month, int day);
    static QString japaneseEraYear(const CalculatorDate &d) { return japaneseEraYear(d.year(), d.month(), d.day()); }
    static QString japaneseEraYear(CivilDate d) { return japaneseEraYear(d.year, d.month, d.day); }
};
