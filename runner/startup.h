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
    std::vector<std::string> entryArguments;
};

StartupPlan PlanStartup(std::vector<std::string> args);

} // namespace runner
