#pragma once

#include "shared/app/value_notifier.h"

// The process-wide settings guide, as far as the toolbar meets it: a counter
// that goes up by one each time the guide wants the settings button to pulse.
class SettingsGuideCoordinator {
public:
    static SettingsGuideCoordinator &instance();

    ui::ValueNotifier<int> &pulseCounter() { return pulseCounter_; }
    void pulseSettingsButton() { pulseCounter_.setValue(pulseCounter_.value() + 1); }

private:
    ui::ValueNotifier<int> pulseCounter_{0};
};
