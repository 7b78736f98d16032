#pragma once

#include "shared/services/text/app_strings.h"

#include <QString>
#include <exception>

// What a person is told of a failure, always from the language tables: the
// text of its kind (account changed, event changed, unavailable), else of its
// message when that is a key of the tables, else of `fallbackKey` (the family
// of what failed: "common.save.failed.retained" for a write, ...). The
// failure's own text goes to the log only.
QString failureMessage(const AppStrings &strings, std::exception_ptr failure, const char *fallbackKey);
QString failureMessage(const AppStrings &strings, const std::exception &failure, const char *fallbackKey);

// The fallback families of failureMessage.
namespace failure_keys {
inline constexpr const char *save = stringKey("common.save.failed.retained");
inline constexpr const char *load = stringKey("common.failure.load");
inline constexpr const char *sync = stringKey("common.failure.sync");
inline constexpr const char *unknown = stringKey("common.failure.unknown");
} // namespace failure_keys
