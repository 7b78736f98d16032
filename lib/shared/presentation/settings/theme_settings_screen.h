#pragma once

#include "shared/presentation/settings/settings_page.h"
#include "shared/utils/async.h"
#include "shared/utils/observable.h"

#include <memory>

class LiveSettingsController;
class SegmentedControl;

// The appearance page: light, dark, or the system's brightness, written
// through a live settings controller so the window follows at once. Choosing
// one also turns off the switch by the hour of the day, which would overrule it.
class ThemeSettingsScreen : public SettingsPage {
    Q_OBJECT

public:
    explicit ThemeSettingsScreen(bool macOS, QWidget *parent = nullptr);
    ~ThemeSettingsScreen() override;

    bool macOS() const { return macOS_; }
    SegmentedControl *choice() const { return choice_; }
    Task<> choose(QString theme);

protected:
    void rebuild() override;

private:
    bool macOS_;
    std::unique_ptr<LiveSettingsController> live_;
    Subscription liveListener_;
    SegmentedControl *choice_;
};
