#pragma once

#include "platforms/desktop/desktop_titlebar_drag_region.h"

namespace app {

class MacOSWindowChrome;

// A title bar drag region acting on the macOS window: a drag moves it, a
// double click zooms it; no window menu, and the host is told no region.
class MacOSWindowDragRegion : public DesktopTitlebarDragRegion {
    Q_OBJECT

public:
    // `chrome` outlives the region (both belong to the start-up view).
    MacOSWindowDragRegion(MacOSWindowChrome *chrome, QWidget *child, QWidget *parent = nullptr);

    MacOSWindowChrome *chrome() const { return chrome_; }

    // The child inside a region when a macOS chrome lies above `parent`; the
    // child itself otherwise (on Windows it adds nothing).
    static QWidget *wrap(QWidget *child, QWidget *parent);

private:
    MacOSWindowChrome *chrome_;
};

} // namespace app
