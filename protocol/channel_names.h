#pragma once

// The names both deliverables use on the method channels between them: the
// channel names and, inside each, the methods it carries (both directions).
// Only plain character constants here, so the host and the module include it alike.
namespace channels {

namespace reminders {
inline constexpr char name[] = "com.mirvo.calendar/windows_reminders";
inline constexpr char isRegistered[] = "isRegistered";
inline constexpr char schedule[] = "schedule";
inline constexpr char show[] = "show";
inline constexpr char pending[] = "pending";
inline constexpr char cancel[] = "cancel";
inline constexpr char activateWindow[] = "activateWindow";
// Host to module: a toast (or one of its buttons) was activated; the argument is its payload.
inline constexpr char activated[] = "activated";
} // namespace reminders

namespace taskbar {
inline constexpr char name[] = "com.mirvo.calendar/taskbar";
inline constexpr char setBadge[] = "setBadge";
} // namespace taskbar

namespace platform {
inline constexpr char name[] = "com.mirvo.calendar/platform";
inline constexpr char authenticate[] = "authenticate";
inline constexpr char supportsDeviceAuthentication[] = "supportsDeviceAuthentication";
inline constexpr char timezone[] = "timezone";
inline constexpr char openUrl[] = "openUrl";
inline constexpr char shareText[] = "shareText";
inline constexpr char previewSound[] = "previewSound";
inline constexpr char composeFeedback[] = "composeFeedback";
inline constexpr char appVersion[] = "appVersion";
inline constexpr char windowsInstallInfo[] = "windowsInstallInfo";
inline constexpr char launchUpdateInstaller[] = "launchUpdateInstaller";
} // namespace platform

namespace timezoneNames {
inline constexpr char name[] = "com.mirvo.calendar/timezone-names";
inline constexpr char load[] = "load";
} // namespace timezoneNames

namespace session {
inline constexpr char name[] = "com.mirvo.calendar/session";
inline constexpr char read[] = "read";
inline constexpr char write[] = "write";
inline constexpr char remove[] = "delete";
} // namespace session

namespace links {
inline constexpr char name[] = "com.mirvo.calendar/links";
inline constexpr char takeInitial[] = "takeInitial";
// Host to module: a link arrived from a second instance.
inline constexpr char incoming[] = "incoming";
} // namespace links

namespace desktopWindow {
inline constexpr char name[] = "com.mirvo.calendar/desktop-window";
inline constexpr char getChromeState[] = "getChromeState";
inline constexpr char getDesktopPinned[] = "getDesktopPinned";
inline constexpr char setCaptionTheme[] = "setCaptionTheme";
inline constexpr char setWindowDragRegion[] = "setWindowDragRegion";
inline constexpr char beginWindowDrag[] = "beginWindowDrag";
inline constexpr char showSystemMenu[] = "showSystemMenu";
inline constexpr char toggleMaximize[] = "toggleMaximize";
inline constexpr char minimize[] = "minimize";
inline constexpr char close[] = "close";
inline constexpr char getToolPanelWindowExpansion[] = "getToolPanelWindowExpansion";
inline constexpr char setDesktopUnpinLabel[] = "setDesktopUnpinLabel";
inline constexpr char setDesktopPinned[] = "setDesktopPinned";
inline constexpr char resizeForInspector[] = "resizeForInspector";
inline constexpr char resizeForToolPanel[] = "resizeForToolPanel";
// Host to module.
inline constexpr char chromeStateChanged[] = "chromeStateChanged";
inline constexpr char desktopPinnedChanged[] = "desktopPinnedChanged";
inline constexpr char desktopInputTargetAt[] = "desktopInputTargetAt";
inline constexpr char isDesktopControlAt[] = "isDesktopControlAt";
inline constexpr char desktopScrollAt[] = "desktopScrollAt";
} // namespace desktopWindow

namespace windowsAppearance {
inline constexpr char name[] = "com.mirvo.calendar/windows-appearance";
inline constexpr char getSystemAccent[] = "getSystemAccent";
// Host to module.
inline constexpr char systemAccentChanged[] = "systemAccentChanged";
} // namespace windowsAppearance

namespace windowsPopover {
inline constexpr char name[] = "com.mirvo.calendar/windows-popover";
inline constexpr char isSupported[] = "isSupported";
inline constexpr char getState[] = "getState";
inline constexpr char create[] = "create";
inline constexpr char update[] = "update";
inline constexpr char show[] = "show";
inline constexpr char hide[] = "hide";
inline constexpr char close[] = "close";
inline constexpr char setSuspended[] = "setSuspended";
// Host to module.
inline constexpr char surfaceChanged[] = "surfaceChanged";
inline constexpr char dismissRequested[] = "dismissRequested";
} // namespace windowsPopover

// The macOS window and its system colours; the Windows host handles neither.
namespace macosWindow {
inline constexpr char name[] = "com.mirvo.calendar/macos-window";
inline constexpr char getTitlebarMetrics[] = "getTitlebarMetrics";
inline constexpr char getSidebarSymbol[] = "getSidebarSymbol";
inline constexpr char resizeForInspector[] = "resizeForInspector";
inline constexpr char zoomWindow[] = "zoomWindow";
inline constexpr char beginWindowDrag[] = "beginWindowDrag";
inline constexpr char setDarkAppearance[] = "setDarkAppearance";
// Host to module (besides the desktop window's pinned state and input queries).
inline constexpr char titlebarMetricsChanged[] = "titlebarMetricsChanged";
} // namespace macosWindow

namespace macosAppearance {
inline constexpr char name[] = "com.mirvo.calendar/macos-appearance";
inline constexpr char getColors[] = "getColors";
// Host to module.
inline constexpr char colorsChanged[] = "colorsChanged";
} // namespace macosAppearance

namespace macosPopover {
inline constexpr char name[] = "com.mirvo.calendar/macos-popover";
inline constexpr char isSupported[] = "isSupported";
inline constexpr char create[] = "create";
inline constexpr char update[] = "update";
inline constexpr char show[] = "show";
inline constexpr char hide[] = "hide";
inline constexpr char close[] = "close";
inline constexpr char setSuspended[] = "setSuspended";
inline constexpr char beginPointerDrag[] = "beginPointerDrag";
inline constexpr char cancelPointerDrag[] = "cancelPointerDrag";
// Host to module.
inline constexpr char pointerDragUpdate[] = "pointerDragUpdate";
inline constexpr char pointerDragEnd[] = "pointerDragEnd";
inline constexpr char layoutChanged[] = "layoutChanged";
inline constexpr char dismissRequested[] = "dismissRequested";
inline constexpr char closed[] = "closed";
} // namespace macosPopover

} // namespace channels
