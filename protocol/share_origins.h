#pragma once

// The two web origins that share links name (overseas and domestic region),
// as both deliverables read them: built in, each overridden by its
// environment variable when that is set and not empty. The application
// builds its share links from them; the host accepts a link on the command
// line or from a second start only when it begins with one of them followed
// by kSharePath (or with the app scheme's prefix).
#include <cstdlib>
#include <string>

namespace share_origins {

inline constexpr char overseasBuiltIn[] = "https://share.mirvo.app";
inline constexpr char domesticBuiltIn[] = "https://share.mirvo.cn";
inline constexpr char overseasVariable[] = "MIRVO_OVERSEAS_SHARE_ORIGIN";
inline constexpr char domesticVariable[] = "MIRVO_DOMESTIC_SHARE_ORIGIN";
// The path every web share link begins with, after the origin.
inline constexpr char sharePath[] = "/calendar/share/";
// The app scheme's form: "mirvocalendar://share-invitation?" and its query.
inline constexpr char schemePrefix[] = "mirvocalendar://share-invitation?";

inline std::string fromEnvironment(const char *variable, const char *builtIn)
{
    const char *value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(builtIn);
}

inline std::string overseas() { return fromEnvironment(overseasVariable, overseasBuiltIn); }
inline std::string domestic() { return fromEnvironment(domesticVariable, domesticBuiltIn); }

} // namespace share_origins
