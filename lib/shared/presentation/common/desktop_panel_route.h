#pragma once

#include "shared/models/target_platform.h"

class QWidget;

// The floating panel route of desktop hosts. For now its static queries, which
// any view below asks: whether it lies inside a panel or choice window, on which
// host platform, and whether it belongs to the event editor.
class DesktopPanelRoute {
public:
    // A DesktopPanelScope lies above (registers a dependency).
    static bool isInside(QWidget *context);
    // The nearest panel scope's platform, else the theme's.
    static TargetPlatform hostPlatformOf(QWidget *context);
    // Windows or macOS, whatever the window size.
    static bool isDesktopHost(QWidget *context);
    // The nearest panel scope's editor flag; false outside panels.
    static bool isEventEditor(QWidget *context);
};
