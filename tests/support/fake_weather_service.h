#pragma once

#include "shared/services/weather/weather_service.h"
#include "shared/utils/completion.h"
#include "shared/utils/errors.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace testing_support {

// A weather service for tests: counts and records its calls, answers a set
// response, can hold its answers until released, and can fail.
class FakeWeatherService final : public WeatherService {
public:
    Task<SharedJson> forecast(QString location, ForecastOptions options) override
    {
        ++calls;
        locations << location;
        languages << options.language;
        // Taken now: what the test sets later is for later calls.
        const SharedJson answer = response;
        const std::optional<QString> error = failure;
        if (holding) {
            const Completion<> gate = gate_;
            co_await gate.wait();
        }
        if (error)
            throw StateError(*error);
        co_return answer;
    }

    // Held calls wait until release; calls after it answer at once.
    void hold()
    {
        holding = true;
        gate_ = Completion<>();
    }
    void release()
    {
        holding = false;
        gate_.complete();
    }

    SharedJson response;
    std::optional<QString> failure;
    int calls = 0;
    QStringList locations, languages;
    bool holding = false;

private:
    Completion<> gate_;
};

// Installs a service as the process-wide one while it lives.
class InstalledWeatherService {
public:
    explicit InstalledWeatherService(WeatherService &service) { WeatherService::setInstance(&service); }
    ~InstalledWeatherService() { WeatherService::setInstance(nullptr); }
    InstalledWeatherService(const InstalledWeatherService &) = delete;
    InstalledWeatherService &operator=(const InstalledWeatherService &) = delete;
};

} // namespace testing_support
