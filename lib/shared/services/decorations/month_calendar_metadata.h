#pragma once

#include "shared/models/shared_json.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class AppSettings;
class WeatherService;

// One day of the weather service's forecast.
struct MonthWeatherDay {
    CivilDate date;
    double maxCelsius = 0;
    double minCelsius = 0;
    qint64 code = 0;
    // Empty when the service gave none.
    QString text;
    // Only https addresses are kept.
    std::optional<QString> icon;

    bool operator==(const MonthWeatherDay &) const = default;
};

// Forecast days by their "yyyy-MM-dd" text.
using MonthWeatherByDate = QHash<QString, MonthWeatherDay>;
// Painted dates by their "yyyy-MM-dd" text, ARGB (as the date colour store keeps them).
using MonthDateBackgrounds = QMap<QString, quint32>;

// What a calendar cell shows of a day apart from its events.
struct MonthDayInfo {
    CivilDate date;
    // In the year and month being displayed.
    bool inMonth = false;
    bool isToday = false;
    // A holiday's name, or "上班" on an adjusted working day.
    std::optional<QString> holiday;
    std::optional<QString> lunar;
    std::optional<QString> rokuyou;
    std::optional<MonthWeatherDay> weather;
    // The colour painted on the date (ARGB) and the opacity to paint it with.
    std::optional<quint32> backgroundColor;
    std::optional<double> backgroundOpacity;

    // "yyyy-MM-dd": day lists are joined to other data by it.
    QString key() const { return date.toString(); }
    // The opacity a painted day is drawn with: its own, else the colour store's default.
    double paintedOpacity() const;

    bool operator==(const MonthDayInfo &) const = default;
};

// Per-day labels of the calendar grids (holidays, lunar and old-calendar dates,
// rokuyō), the forecast day of a date, and month titles. Static. The process
// keeps the labels of the latest 4,096 days and switches (in the order they were
// first asked for: asking again does not keep one longer) and the old calendar's
// months of the latest years asked for (the oldest year goes before another is
// added to more than 64).
class MonthCalendarMetadata {
public:
    MonthCalendarMetadata() = delete;

    struct DayOptions {
        // None: now in the `timezone` setting.
        std::optional<ZonedDateTime> today;
        // Shown only with the `showWeather` preference.
        MonthWeatherByDate weatherByDate;
        // Painted dates by "yyyy-MM-dd", and the opacity they are painted with.
        MonthDateBackgrounds dateBackgroundColors;
        std::optional<double> dateBackgroundOpacity;
    };

    // `locale` is a language tag ("ja", "zh-Hans", "en"); `month` any day of the displayed month.
    static MonthDayInfo day(const CivilDate &date, const QString &locale, const CivilDate &month,
                            const AppSettings &settings, const DayOptions &options);
    static MonthDayInfo day(const CivilDate &date, const QString &locale, const CivilDate &month,
                            const AppSettings &settings);

    // The lunar line of a day in the strings' language, under the lunar and
    // rokuyō switches: for "ja…" the day's lunar and rokuyō labels that are set,
    // one space apart; for "zh…" the solar term on the date, else the short
    // lunar label; otherwise the lunar month and day as "M/D". Empty when both
    // switches are off or the lunar date cannot be computed.
    static QString lunarLine(const MonthDayInfo &day, const QString &language, const AppSettings &settings);

    // Japanese national holidays for "ja…", the mainland's holidays and working
    // days of 2022 ... 2027 for "zh…", none for any other locale.
    static std::optional<QString> nationalHoliday(const CivilDate &date, const QString &locale);

    // "令和元年5月" (with a second line "2019年" when the era and the Gregorian year
    // are both shown), "2024年5月", "May 2024". The era is that of the date itself.
    static QString localizedMonthTitle(const CivilDate &date, const QString &locale, const AppSettings &settings);

    // The forecast days of a response; malformed entries are left out one by one.
    // Converted once per response: the result is kept while the response lives.
    static MonthWeatherByDate weatherFromForecast(const SharedJson &response);

    // The forecast of `location` in the `locale`'s language (nothing without the
    // `showWeather` preference or for a blank location). The service's failures
    // reach the caller. `service`: the process-wide one when none.
    static Task<MonthWeatherByDate> loadWeather(QString locale, QString location, AppSettings settings,
                                                WeatherService *service = nullptr);

    // ---- for tests
    // Whether the labels of the date under these switches are in the label cache.
    static bool hasCachedLabels_(const CivilDate &date, const QString &locale, const AppSettings &settings);
    // The years whose old-calendar months are kept, oldest first.
    static QList<int> cachedOldCalendarYears_();
    // How many forecast conversions are kept (responses still alive).
    static int keptWeatherConversions_();
    static void clearCaches_();
};
