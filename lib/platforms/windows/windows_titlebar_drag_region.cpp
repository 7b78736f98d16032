/*
 * Turns the gestures found by the base drag region into calls on the window chrome. The callbacks
 * are built before the base class is constructed and start each chrome task detached, so no
 * gesture waits for the host's answer.
 */
#include "platforms/windows/windows_titlebar_drag_region.h"

#include "platforms/windows/windows_window_chrome.h"

namespace app {

namespace {

DesktopTitlebarDragRegion::Callbacks windowsRegionCallbacks(WindowsWindowChrome *chrome, bool reportsRegion)
{
    DesktopTitlebarDragRegion::Callbacks callbacks;
    callbacks.onDragStart = [chrome] { runDetached(chrome->beginDrag()); };
    callbacks.onDoubleTap = [chrome] { runDetached(chrome->toggleMaximize()); };
    callbacks.onSecondaryTap = [chrome] { runDetached(chrome->showSystemMenu()); };
    // Without the flag this callback stays empty, and the region sends the host no caption area.
    if (reportsRegion)
        callbacks.onRegionChanged = [chrome](std::optional<QRectF> region) {
            runDetached(chrome->setWindowDragRegion(region));
        };
    return callbacks;
}

} // namespace

WindowsTitlebarDragRegion::WindowsTitlebarDragRegion(WindowsWindowChrome *chrome, QWidget *child, bool reportsRegion,
                                                     QWidget *parent)
    : DesktopTitlebarDragRegion(child, windowsRegionCallbacks(chrome, reportsRegion), parent), chrome_(chrome)
{
}

} // namespace app
