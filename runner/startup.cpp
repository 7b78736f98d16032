#include "runner/startup.h"

#include "runner/command_line.h"
#include "runner/system/windows_integration.h"

namespace runner {

StartupPlan PlanStartup(std::vector<std::string> args)
{
    StartupPlan plan;
    plan.shareLink = ExtractShareInvitation(args);

    // Switches count only as the one argument; with company they are ordinary arguments.
    if (args.size() == 1) {
        if (args[0] == "--clear-windows-reminders") {
            plan.exitCode = system::ClearWindowsReminders() ? 0 : 1;
            return plan;
        }
        if (args[0] == "--unregister-windows-integration") {
            system::ClearWindowsReminders();
            system::UnregisterWindowsIntegration();
            plan.exitCode = 0;
            return plan;
        }
        if (args[0] == "-Embedding")
            args.clear();
    }
    plan.entryArguments = std::move(args);
    return plan;
}

} // namespace runner
