/*
 * Keeps the coordinator in a function-local static, built on the first call.
 */
#include "shared/presentation/settings/settings_guide_coordinator.h"

SettingsGuideCoordinator &SettingsGuideCoordinator::instance()
{
    static SettingsGuideCoordinator coordinator;
    return coordinator;
}
