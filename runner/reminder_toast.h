#pragma once

// The toast of one reminder request: two text lines, the launch argument, the
// view and snooze buttons and the sound choice. `show` and a later `schedule`
// of the same request give identical documents.

#include "engine/encodable_value.h"
#include "runner/system/reminder_notifier.h"

#include <optional>
#include <string_view>

namespace runner {

inline constexpr int32_t kMaxReminderId = 1073741823; // 2^30 - 1
// Only sounds of the platform's notification set may be named.
inline constexpr std::string_view kToastSoundPrefix = "ms-winsoundevent:Notification.";

// The request's strings are UTF-8; invalid sequences become U+FFFD.
QString LenientUtf8(const std::string &text);

// The toast for a request map (keys `id`, `title`, `body`, `payload`, `view`,
// `snooze`, `snoozePayload`, `sound`, optional `soundSource`; `when` is not
// read). Nothing when a required key is missing or of another kind, or the id
// lies outside 1 to 1,073,741,823.
std::optional<system::ReminderToast> BuildReminderToast(const engine::EncodableValue &request);

} // namespace runner
