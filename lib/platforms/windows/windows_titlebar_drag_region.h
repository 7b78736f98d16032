#pragma once

#include "platforms/desktop/desktop_titlebar_drag_region.h"

namespace app {

class WindowsWindowChrome;

// A title bar drag region acting on the Windows main window: a drag moves it, a
// double click maximises or restores it, a secondary click opens its window
// menu; with `reportsRegion` the host is told where the caption lies.
class WindowsTitlebarDragRegion : public DesktopTitlebarDragRegion {
    Q_OBJECT

public:
    // `chrome` outlives the region (both belong to the start-up view).
    WindowsTitlebarDragRegion(WindowsWindowChrome *chrome, QWidget *child, bool reportsRegion,
                              QWidget *parent = nullptr);

    WindowsWindowChrome *chrome() const { return chrome_; }

private:
    WindowsWindowChrome *chrome_;
};

} // namespace app
