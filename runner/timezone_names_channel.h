#pragma once

// The host side of com.mirvo.calendar/timezone-names: localised generic names
// and exemplar cities of zones, from ICU, worked out off the window's thread.

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"

#include <QString>
#include <string>
#include <vector>

class QObject;

namespace runner {

inline constexpr const char *kTimezoneNamesChannel = channels::timezoneNames::name;
inline constexpr size_t kMaxTimezoneIdentifiers = 1024;

struct TimezoneNameRecord {
    std::string id;
    QString genericName;
    QString city;
};

// The locale as sent when it is 1 to 64 ASCII letters, digits, "-" or "_"; else "en".
std::string CheckedTimezoneLocale(const engine::EncodableValue &arguments);
// The identifiers that are 1 to 128 bytes of [A-Za-z0-9_+-/], first occurrences only, in order.
std::vector<std::string> CheckedTimezoneIdentifiers(const engine::EncodableList &identifiers);

// The names of each zone ICU knows as a system zone, at the instant `nowMillis`,
// sorted by generic name in the locale's order (ties keep the given order).
std::vector<TimezoneNameRecord> LoadTimezoneNames(const std::string &locale, const std::vector<std::string> &identifiers,
                                                  double nowMillis);

// Answers `load`; the lookup runs on a pool thread and the answer comes back on
// the thread of `window`, only while `window` exists.
void HandleTimezoneNamesCall(const engine::MethodCall &call, engine::MethodResult result, QObject *window);

void RegisterTimezoneNamesChannel(engine::BinaryMessenger &messenger, QObject *window);

} // namespace runner
