/*
 * Answers the application's platform calls and opens addresses outside the program. A call enters
 * through HandlePlatformCall, which replies before it returns: with fixed answers for what this
 * desktop lacks, and otherwise with the version, the time zone or the outcome of opening a link.
 * Addresses from the application are first checked strictly by OpenWebUrl or LaunchUrl, and both
 * end in one launch step. That step uses a shared replaceable launcher if one is set and the
 * desktop's handler if not.
 */
#include "runner/platform_channel.h"

#include "engine/channel_arguments.h"
#include "runner/session_channel.h"
#include "runner/system/windows_integration.h"
#include "runner/timezone_names_channel.h"

#include <QDesktopServices>
#include <QFile>
#include <QTimeZone>

#include <cmath>
#include <regex>

namespace runner {

namespace {

// Returns a reference to one function-local object, so setUrlLauncher replaces what launch reads.
// It starts empty, which means the desktop's handler.
UrlLauncher &launcher()
{
    static UrlLauncher l;
    return l;
}

bool launch(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    if (const UrlLauncher &l = launcher())
        return l(url);
    return QDesktopServices::openUrl(url);
}

// Accepts 1 to 127 characters that begin with a capital, as in "Europe/Berlin" or "Etc/GMT+1". A
// path with a leading slash or a name with a dot fails.
bool isValidZoneId(const std::string &id)
{
    if (id.empty() || id.size() >= 128)
        return false;
    for (unsigned char c : id)
        if (!(std::isalnum(c) || c == '_' || c == '+' || c == '-' || c == '/'))
            return false;
    return std::isupper(static_cast<unsigned char>(id[0])) != 0;
}

} // namespace

void setUrlLauncher(UrlLauncher l) { launcher() = std::move(l); }

bool OpenWebUrl(std::string_view url)
{
    if (url.size() > 32768)
        return false;
    // Spaces, control characters, quotes and backslashes are refused before parsing. Bytes from
    // 0x80 up pass, so UTF-8 text in an address is allowed.
    for (unsigned char c : url)
        if (c <= 0x20 || c == '"' || c == '\\' || c == 0x7F)
            return false;
    const QString text = QString::fromUtf8(url.data(), qsizetype(url.size()));
    if (text.isEmpty())
        return false;
    const QUrl parsed(text, QUrl::StrictMode);
    // QUrl lower-cases the scheme, so capitals in it are accepted. User info is refused because a
    // name before the @ can look like the host.
    if (!parsed.isValid() || (parsed.scheme() != u"http" && parsed.scheme() != u"https") || parsed.host().isEmpty()
        || !parsed.userInfo().isEmpty())
        return false;
    return launch(text);
}

bool ParseCoordinate(std::string_view text, double limit)
{
    static const std::regex plain("-?[0-9]+(\\.[0-9]+)?");
    const std::string s(text);
    // The pattern comes first because strtod alone would also take exponents, hexadecimal numbers,
    // leading blanks and "nan".
    if (s.empty() || !std::regex_match(s, plain))
        return false;
    char *end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    // strtod follows the locale's decimal sign. Where that is a comma it stops at the point, and
    // the end check refuses "12.5" rather than reading it as 12. The limit itself is allowed.
    return end == s.c_str() + s.size() && std::isfinite(value) && std::fabs(value) <= limit;
}

bool LaunchUrl(std::string_view url)
{
    if (url.empty() || url.size() > 2048)
        return false;
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    for (char &c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string rest(url.substr(colon + 1));

    if (scheme == "mailto") {
        const size_t at = rest.find('@');
        // Exactly one @ with something on both sides. The character check below also excludes "?"
        // and "%", so an address can't bring along a subject or body.
        if (at == std::string::npos || at == 0 || at == rest.size() - 1 || rest.find('@', at + 1) != std::string::npos)
            return false;
        for (unsigned char c : rest)
            if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '+' || c == '@'))
                return false;
        return launch(QString::fromLatin1("mailto:" + rest));
    }
    if (scheme == "tel") {
        // One leading plus is skipped and at least one digit must follow: "+49" passes, a lone "+"
        // doesn't.
        const size_t digits = !rest.empty() && rest[0] == '+' ? 1 : 0;
        if (rest.size() <= digits)
            return false;
        for (size_t i = digits; i < rest.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(rest[i])))
                return false;
        return launch(QString::fromLatin1("tel:" + rest));
    }
    if (scheme == "geo") {
        // What follows a "?" is dropped, so "52.5,13.4?z=12" becomes "52.5,13.4"; without a "?"
        // the whole text is kept.
        const std::string coordinates = rest.substr(0, rest.find('?'));
        const size_t comma = coordinates.find(',');
        // Latitude is limited to 90 and longitude to 180. A third value such as an altitude leaves
        // a comma in the second part and is refused.
        if (comma == std::string::npos || !ParseCoordinate(std::string_view(coordinates).substr(0, comma), 90)
            || !ParseCoordinate(std::string_view(coordinates).substr(comma + 1), 180))
            return false;
        return launch(QString::fromLatin1(std::string("https://") + kMapSearchHost + "/maps/search/?api=1&query="
                                          + coordinates));
    }
    return false;
}

std::string ReadSystemTimeZoneId()
{
    const std::string id = QTimeZone::systemTimeZoneId().toStdString();
    if (isValidZoneId(id))
        return id;
    // Used when Qt's answer fails the check. At most 256 bytes of the first line are read, and the
    // line must pass the same check.
    QFile file(QStringLiteral("/etc/timezone"));
    if (file.open(QIODevice::ReadOnly)) {
        const std::string line = file.readLine(256).trimmed().toStdString();
        if (isValidZoneId(line))
            return line;
    }
    return {};
}

void HandlePlatformCall(const engine::MethodCall &call, engine::MethodResult result)
{
    const std::string &m = call.method;
    const engine::EncodableValue &args = call.arguments;
    // No device authentication on this desktop: the app lock stays unavailable.
    if (m == channels::platform::timezone) {
        const std::string id = ReadSystemTimeZoneId();
        // An unknown zone is sent as an empty value, not as an empty string.
        result.success(id.empty() ? engine::EncodableValue() : engine::EncodableValue(id));
        return;
    }
    if (m == channels::platform::supportsDeviceAuthentication || m == channels::platform::authenticate) {
        result.success(false);
        return;
    }
    // `installed` tells the application that an installer can replace this
    // copy in place, which no copy here can be: it stays false.
    if (m == channels::platform::windowsInstallInfo) {
        result.success(engine::makeMap({{"version", kAppVersion},
                                        {"build", kAppBuild},
                                        {"installed", false},
                                        {"packaged", false},
                                        {"arch", system::ProcessorArchitecture()},
                                        {"osVersion", system::OsVersionString()}}));
        return;
    }
    // Nothing here can run a downloaded installer (even at a path that
    // ValidateUpdateInstallerPath accepts): the answer is always "failed".
    if (m == channels::platform::launchUpdateInstaller) {
        result.success("failed");
        return;
    }
    // Unknown methods are turned away here, so the last branch below can only be composeFeedback.
    if (m != channels::platform::appVersion && m != channels::platform::openUrl && m != channels::platform::shareText
        && m != channels::platform::previewSound && m != channels::platform::composeFeedback) {
        result.notImplemented();
        return;
    }
    try {
        if (m == channels::platform::appVersion) {
            result.success(kAppVersion);
        } else if (m == channels::platform::openUrl) {
            const std::string *url = engine::ReadStringArgument(args, "url");
            // A missing argument answers false. Web addresses are tried first, and LaunchUrl sees
            // what that check or the desktop refused.
            result.success(url && (OpenWebUrl(*url) || LaunchUrl(*url)));
        } else if (m == channels::platform::shareText) {
            // There is no share sheet here; the call answers that nothing was shown.
            result.success(false);
        } else if (m == channels::platform::previewSound) {
            // No reminder sounds ship for this desktop; the preview is silent.
            result.success();
        } else {
            result.success(launch(QString::fromLatin1(std::string("mailto:") + kFeedbackAddress)));
        }
    } catch (...) {
        // An exception becomes a false answer, so it doesn't escape into the messenger.
        result.success(false);
    }
}

void RegisterPlatformChannels(engine::BinaryMessenger &messenger, QObject *window)
{
    RegisterTimezoneNamesChannel(messenger, window);
    RegisterSessionChannel(messenger, window);
    const engine::MethodChannel platform(messenger, kPlatformChannel);
    // The handler captures nothing and answers within the call, so unlike the two channels above
    // it doesn't need the window.
    platform.setMethodCallHandler(
        [](const engine::MethodCall &call, engine::MethodResult result) { HandlePlatformCall(call, std::move(result)); });
}

} // namespace runner
