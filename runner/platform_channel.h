#pragma once

// The host side of com.mirvo.calendar/platform: links, the app version, the
// system time zone, device authentication and the installation, as far as this
// desktop offers them.

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"

#include <QUrl>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QObject;

namespace runner {

inline constexpr const char *kPlatformChannel = channels::platform::name;
inline constexpr const char *kAppVersion = "1.0.2+7";
inline constexpr int32_t kAppBuild = 7;
// Where feedback mail goes, and the map service that opens geo: links.
inline constexpr const char *kFeedbackAddress = "feedback@mirvo-calendar.app";
inline constexpr const char *kMapSearchHost = "www.google.com";

// Hands a checked address to the desktop's handler (QDesktopServices by default).
using UrlLauncher = std::function<bool(const QUrl &)>;
// Tests install a recorder; an empty launcher restores the desktop's.
void setUrlLauncher(UrlLauncher launcher);

// Opens an http or https address with a host name and no user name or password.
bool OpenWebUrl(std::string_view url);
// Opens mailto:, tel: and geo: addresses that pass their strict checks; nothing else.
bool LaunchUrl(std::string_view url);
// A complete plain decimal number ("-12.5") whose absolute value is at most `limit`.
bool ParseCoordinate(std::string_view text, double limit);
// The system's IANA zone identifier, empty when it cannot be told.
std::string ReadSystemTimeZoneId();

void HandlePlatformCall(const engine::MethodCall &call, engine::MethodResult result);

// Registers the time-zone names channel, the session channel, then the
// platform channel, on the engine's messenger. `window` is the main window: work that answers later
// answers only while it exists.
void RegisterPlatformChannels(engine::BinaryMessenger &messenger, QObject *window);

} // namespace runner
