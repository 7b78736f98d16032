#pragma once

#include "platforms/desktop/desktop_calendar_workspace.h"

namespace app {

// The desktop workspace on macOS, as the start-up's home page there: the
// macOS shell, the inspector inline from 900 or as a drawer, the window grown
// through the macOS chrome.
class MacOSCalendarWorkspace : public DesktopCalendarWorkspace {
    Q_OBJECT

public:
    explicit MacOSCalendarWorkspace(DesktopPanePreferences *panePreferences, QWidget *parent = nullptr)
        : DesktopCalendarWorkspace(TargetPlatform::macOS, panePreferences, parent)
    {
    }
};

} // namespace app
