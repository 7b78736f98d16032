#pragma once

#include "shared/app/value_notifier.h"

// The process-wide settings guide, as far as the toolbar meets it: a counter
// that goes up by one each time the guide wants the settings button to pulse,
// and whether the settings about to open should show the guide.
class SettingsGuideCoordinator {
public:
    static SettingsGuideCoordinator &instance();

    ui::ValueNotifier<int> &pulseCounter() { return pulseCounter_; }
    void pulseSettingsButton() { pulseCounter_.setValue(pulseCounter_.value() + 1); }

    static constexpr int maxPresentations = 3;
    // Whether the guide shows this time: the first three times only.
    bool beginPresentation() { return ++presentations_ <= maxPresentations; }
    // The settings that open next show the guide when `show` is set.
    void request(bool show) { requested_.setValue(show); }
    ui::ValueNotifier<bool> &requested() { return requested_; }
    // Forgets the presentations (tests).
    void reset()
    {
        presentations_ = 0;
        requested_.setValue(false);
    }

private:
    ui::ValueNotifier<int> pulseCounter_{0};
    ui::ValueNotifier<bool> requested_{false};
    int presentations_ = 0;
};
