/*
 * Turns gestures on a title bar region into requests to the macOS window, and leaves the child
 * unwrapped where no chrome is found above it.
 */
#include "platforms/macos/macos_window_drag_region.h"

#include "platforms/macos/macos_window_chrome.h"

namespace app {

namespace {

// The lambdas keep a bare pointer, so the chrome must outlive the region; nobody waits for the
// detached requests.
DesktopTitlebarDragRegion::Callbacks macOSRegionCallbacks(MacOSWindowChrome *chrome)
{
    DesktopTitlebarDragRegion::Callbacks callbacks;
    callbacks.onDragStart = [chrome] { runDetached(chrome->beginWindowDrag()); };
    callbacks.onDoubleTap = [chrome] { runDetached(chrome->zoomWindow()); };
    return callbacks;
}

} // namespace

MacOSWindowDragRegion::MacOSWindowDragRegion(MacOSWindowChrome *chrome, QWidget *child, QWidget *parent)
    : DesktopTitlebarDragRegion(child, macOSRegionCallbacks(chrome), parent), chrome_(chrome)
{
}

QWidget *MacOSWindowDragRegion::wrap(QWidget *child, QWidget *parent)
{
    MacOSWindowChrome *chrome = MacOSWindowChromeScope::maybeOf(parent);
    if (!chrome) {
        child->setParent(parent);
        return child;
    }
    return new MacOSWindowDragRegion(chrome, child, parent);
}

} // namespace app
