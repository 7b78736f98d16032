#pragma once

#include "shared/models/shared_json.h"
#include "shared/utils/async.h"

#include <QString>

class AppSettings;

// The outside forecast service, as the calendar views use it: one forecast per
// location and language, kept for a while. Process-wide; a test or the app's
// start-up installs the implementation.
class WeatherService {
public:
    struct ForecastOptions {
        QString language = QStringLiteral("en");
        // A cached answer younger than this is served without asking again.
        int cacheMaxAgeSeconds = 300;
        bool forceRefresh = false;
    };

    virtual ~WeatherService() = default;

    // The service's response map: "forecast" holds the list "forecastday" of
    // entries with "date" and a "day" object ("maxtemp_c", "mintemp_c",
    // "condition" with "code", "text" and "icon"). Failures reach the caller.
    virtual Task<SharedJson> forecast(QString location, ForecastOptions options) = 0;
    Task<SharedJson> forecast(QString location) { return forecast(std::move(location), ForecastOptions{}); }

    // Until a client is installed, every forecast fails with "Weather forecast is unavailable".
    static WeatherService &instance();
    static void setInstance(WeatherService *service); // nullptr restores the default
};

// The location text of weather requests: the `weatherLocationQuery` preference
// trimmed, else the trimmed `weatherLocationName` (possibly empty).
QString weatherLocationRequestValue(const AppSettings &settings);
