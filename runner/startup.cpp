/*
 * Decides what a start does with its arguments: a maintenance switch does its work right here and
 * yields an exit code, otherwise the arguments are passed on for the window's start.
 */
#include "runner/startup.h"

#include "runner/command_line.h"
#include "runner/system/windows_integration.h"

namespace runner {

std::optional<int> RunMaintenanceSwitch(const std::vector<std::string> &args)
{
    // Switches count only as the one argument; with company they are ordinary arguments.
    if (args.size() != 1)
        return std::nullopt;
    if (args[0] == "--clear-windows-reminders")
        return system::ClearWindowsReminders() ? 0 : 1;
    if (args[0] == "--unregister-windows-integration") {
        // The result is ignored here, unlike for the switch above: this switch exits with 0 either
        // way.
        system::ClearWindowsReminders();
        system::UnregisterWindowsIntegration(ExecutablePath());
        return 0;
    }
    return std::nullopt;
}

std::vector<std::string> EntryArguments(std::vector<std::string> args)
{
    if (args.size() == 1 && args[0] == "-Embedding")
        args.clear();
    return args;
}

StartupPlan PlanStartup(std::vector<std::string> args)
{
    StartupPlan plan;
    plan.shareLink = ExtractShareInvitation(args, &plan.linkRefusal);
    plan.exitCode = RunMaintenanceSwitch(args);
    // With an exit code set, the entry arguments stay empty.
    if (!plan.exitCode)
        plan.entryArguments = EntryArguments(std::move(args));
    return plan;
}

} // namespace runner
