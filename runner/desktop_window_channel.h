#pragma once

// The host side of com.mirvo.calendar/desktop-window: the application drives
// the frameless main window through it.
//
// | method                        | arguments                                   | reply |
// | getChromeState                |                                             | {maximized, active} |
// | beginWindowDrag               |                                             | null; the move starts on a later turn |
// | setWindowDragRegion           | {left, top, width, height} doubles, or else | null; kept when width and height are positive, cleared otherwise |
// | minimize                      |                                             | null; nothing while pinned |
// | toggleMaximize                |                                             | null |
// | close                         |                                             | null; the window closes on a later turn |
// | showSystemMenu                |                                             | null, once the menu has closed |
// | getToolPanelWindowExpansion   |                                             | double, 0 or 320 |
// | getDesktopPinned              |                                             | bool |
// | setDesktopUnpinLabel          | a non-empty string                          | null, or "invalid_arguments" |
// | setDesktopPinned              | {pinned: bool}                              | the bool, "invalid_arguments" or "unavailable" |
// | setCaptionTheme               | {dark: bool, background, foreground: int64} | null, or "invalid-arguments" |
// | resizeForInspector            | {contentWidth: double}                      | bool |
// | resizeForToolPanel            | {contentWidth, toolPanelExpansion: double}  | bool |
//
// Doubles are never integers and colours are opaque ARGB as 64-bit integers
// (0xFF000000 to 0xFFFFFFFF); a value of another kind counts as missing. Any
// other method is not implemented. The host pushes `chromeStateChanged`
// ({maximized, active}) and `desktopPinnedChanged` (bool) the other way.

#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"
#include "runner/host_window.h"

namespace runner {

inline constexpr const char *kDesktopWindowChannel = channels::desktopWindow::name;
// Two spellings, as the application's side expects them.
inline constexpr const char *kInvalidArguments = "invalid_arguments";
inline constexpr const char *kInvalidCaptionTheme = "invalid-arguments";
inline constexpr const char *kUnavailable = "unavailable";

engine::EncodableValue ChromeStateValue(const HostWindow::ChromeState &state);

void HandleDesktopWindowCall(HostWindow &window, const engine::MethodCall &call, engine::MethodResult result);

} // namespace runner
