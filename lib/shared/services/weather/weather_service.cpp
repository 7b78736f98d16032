/*
 * Holds the process-wide pointer to the forecast service and picks the location text for weather
 * requests. setInstance() writes the pointer and instance() reads it on each call, falling back to
 * a built-in service that fails.
 */
#include "shared/services/weather/weather_service.h"

#include "shared/models/app_settings.h"
#include "shared/utils/errors.h"

namespace {

class UnavailableWeatherService final : public WeatherService {
public:
    Task<SharedJson> forecast(QString, ForecastOptions) override
    {
        throw StateError(QStringLiteral("Weather forecast is unavailable"));
        // Not reached, but co_return makes this a coroutine, so the error surfaces when the task
        // is awaited, not at the call.
        co_return SharedJson();
    }
};

WeatherService *&installed()
{
    static WeatherService *service = nullptr;
    return service;
}

QString trimmedPreference(const AppSettings &settings, const QString &key)
{
    const PreferenceValue value = settings.japan()[key];
    const QString *text = std::get_if<QString>(&value);
    return text ? text->trimmed() : QString();
}

} // namespace

WeatherService &WeatherService::instance()
{
    static UnavailableWeatherService unavailable;
    WeatherService *service = installed();
    return service ? *service : unavailable;
}

// The pointer is borrowed: replacing it deletes nothing.
void WeatherService::setInstance(WeatherService *service) { installed() = service; }

QString weatherLocationRequestValue(const AppSettings &settings)
{
    const QString query = trimmedPreference(settings, QStringLiteral("weatherLocationQuery"));
    return query.isEmpty() ? trimmedPreference(settings, QStringLiteral("weatherLocationName")) : query;
}
