#pragma once

#include <optional>
#include <string>
#include <vector>

namespace runner {

// What the host does after reading its arguments: exit at once with a code
// (maintenance switches), or start the window with a share link and the
// arguments the application module receives.
struct StartupPlan {
    std::optional<int> exitCode;
    std::string shareLink;
    // Why "--share-invitation" brought no link; empty when it did or was not given.
    std::string linkRefusal;
    std::vector<std::string> entryArguments;
};

// The maintenance switches, each only as the one argument: the exit code of
// the switch that ran, none when the list is no switch.
std::optional<int> RunMaintenanceSwitch(const std::vector<std::string> &args);

// "-Embedding" alone (a toast activation) is removed; anything else is passed on.
std::vector<std::string> EntryArguments(std::vector<std::string> args);

// The share link, then the switches, then the entry arguments, for a start
// that finds no running instance to take its link.
StartupPlan PlanStartup(std::vector<std::string> args);

} // namespace runner
