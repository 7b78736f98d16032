#pragma once

// The per-user integration of the host with the desktop: scheduled reminder
// notifications, the registration of the share-link scheme, whether this copy
// is installed, and what an update may start.
//
// An installed copy registers the scheme `mirvocalendar` with a desktop entry
// (<data>/applications/mirvo-calendar.desktop: Exec = this executable
// "--share-invitation %u", started without a shell) and makes it the user's
// default handler of x-scheme-handler/mirvocalendar (<config>/mimeapps.list).
// A copy is installed when its folder is listed in a list of install folders:
// the machine's (/etc/MirvoCalendar/InstallDirs), then the user's
// (<config>/MirvoCalendar/InstallDirs), one folder a line.

#include "engine/encodable_value.h"

#include <optional>
#include <string>

namespace runner::system {

inline constexpr char kSchemeHandlerType[] = "x-scheme-handler/mirvocalendar";
inline constexpr char kDesktopEntryName[] = "mirvo-calendar.desktop";
inline constexpr char kUpdateStagingFolder[] = "MirvoCalendarUpdate";

// Where the integration reads and writes; the user's from the environment by default.
struct IntegrationPaths {
    std::string machineInstallDirs;
    std::string userInstallDirs;
    std::string desktopEntry; // the entry's file
    std::string mimeAppsList;

    static IntegrationPaths forUser();
};

// Removes the scheduled and shown reminder notifications of the reminder group.
// True when nothing needed clearing or they were cleared; false when the toast
// activator is not registered for this executable (always so on this desktop,
// see IsActivatorRegistered), since only toasts reached through it are ours.
bool ClearWindowsReminders();

// The absolute path without "." and ".." and with links resolved where it
// exists, without trailing separators (but the root's); empty for an empty path.
std::string NormalizePath(const std::string &path);

// Whether the folder of `executablePath` is listed as an install folder.
bool IsInstalled(const std::string &executablePath, const IntegrationPaths &paths = IntegrationPaths::forUser());

// For an installed copy: writes the desktop entry and the user's default for
// the scheme, each only when it differs from what is there. Nothing for a copy
// that is not installed.
void RegisterWindowsIntegration(const std::string &executablePath,
                                const IntegrationPaths &paths = IntegrationPaths::forUser());
// Removes the desktop entry and the scheme's default, only when the entry
// names this executable: another copy's registration stays.
void UnregisterWindowsIntegration(const std::string &executablePath,
                                  const IntegrationPaths &paths = IntegrationPaths::forUser());

// The desktop entry this copy writes.
std::string DesktopEntryText(const std::string &executablePath);

// The running kernel's version as major.minor.patch ("6.1.0"); empty when unknown.
std::string OsVersionString();
// The processor the program runs on: "x64", "arm64", "x86", else the machine's own name.
std::string ProcessorArchitecture();

// `arguments` = {path: string}: the installer's normalized path when it is a
// regular file (not a link, not a folder) ending in ".exe" (any case) directly
// inside <temp>/MirvoCalendarUpdate; none otherwise, also for text that is not UTF-8.
std::optional<std::string> ValidateUpdateInstallerPath(const engine::EncodableValue &arguments);

} // namespace runner::system
