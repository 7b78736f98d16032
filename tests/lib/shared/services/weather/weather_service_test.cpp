/*
 * Checks that a forecast from the unconfigured weather service fails with StateError, and that the
 * requested location is the trimmed query or, failing that, the trimmed name.
 */
#include "shared/models/app_settings.h"
#include "shared/services/weather/weather_service.h"
#include "shared/utils/json.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(WeatherServiceSurface, UnconfiguredServiceFailsAndLocationFallsBack)
{
    EXPECT_THROW(testing_support::await(WeatherService::instance().forecast(QStringLiteral("Tokyo"))), StateError);
    const auto settings = [](const char *query, const char *name) {
        return AppSettings::defaults().copyWith(
            Json{{"japan", Json{{"weatherLocationQuery", query}, {"weatherLocationName", name}}}});
    };
    EXPECT_EQ(weatherLocationRequestValue(settings("  35.6,139.7 ", "Tokyo")), QStringLiteral("35.6,139.7"));
    // A query of spaces counts as empty, so the name is used.
    EXPECT_EQ(weatherLocationRequestValue(settings("  ", " Tokyo ")), QStringLiteral("Tokyo"));
    EXPECT_EQ(weatherLocationRequestValue(settings("", "")), QString());
}

} // namespace
