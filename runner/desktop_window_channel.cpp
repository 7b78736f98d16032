/*
 * Answers the application's calls about the main window: HandleDesktopWindowCall matches the
 * method name, reads the arguments, passes the work to HostWindow and replies through the result.
 * Bad arguments end differently by method: an error for the unpin label, the pin and the caption
 * theme, false for the two resizes, and a cleared region for the drag area. Closing and dragging
 * are left to a later turn of the event loop, so their replies do not wait for them. State lives
 * in the window, not here.
 */
#include "runner/desktop_window_channel.h"

#include "engine/channel_arguments.h"

#include <QMetaObject>

namespace runner {

namespace {

namespace m = channels::desktopWindow;

// An opaque ARGB colour as a colour reference with red in the low byte.
std::optional<uint32_t> captionColor(const engine::EncodableValue &arguments, std::string_view key)
{
    const std::optional<int64_t> argb = engine::ReadInt64Argument(arguments, key);
    // Tested as 64 bits, before the narrowing below could hide an overflow. The alpha byte must be
    // 0xFF, so 0x80112233 gives no colour.
    if (!argb || *argb < 0xFF000000LL || *argb > 0xFFFFFFFFLL)
        return std::nullopt;
    const auto value = uint32_t(*argb);
    // Red and blue change places and alpha drops out: 0xFF112233 becomes 0x00332211.
    return ((value >> 16) & 0xFF) | (value & 0xFF00) | ((value & 0xFF) << 16);
}

std::optional<QRectF> dragRegion(const engine::EncodableValue &arguments)
{
    const auto left = engine::ReadDoubleArgument(arguments, "left");
    const auto top = engine::ReadDoubleArgument(arguments, "top");
    const auto width = engine::ReadDoubleArgument(arguments, "width");
    const auto height = engine::ReadDoubleArgument(arguments, "height");
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes.
    if (!left || !top || !width || !height || !(*width > 0) || !(*height > 0))
        return std::nullopt;
    return QRectF(*left, *top, *width, *height);
}

} // namespace

// Serves both the getChromeState reply and the push in HostWindow::pushChromeState, so the
// application reads the same two keys either way.
engine::EncodableValue ChromeStateValue(const HostWindow::ChromeState &state)
{
    return engine::makeMap({{"maximized", state.maximized}, {"active", state.active}});
}

void HandleDesktopWindowCall(HostWindow &window, const engine::MethodCall &call, engine::MethodResult result)
{
    const std::string &method = call.method;
    const engine::EncodableValue &args = call.arguments;
    if (method == m::getChromeState) {
        result.success(ChromeStateValue(window.buildChromeState()));
    } else if (method == m::beginWindowDrag) {
        window.postBeginWindowDrag();
        result.success();
    } else if (method == m::setWindowDragRegion) {
        window.setWindowDragRegion(dragRegion(args));
        result.success();
    } else if (method == m::minimize) {
        window.minimizeUnlessPinned();
        result.success();
    } else if (method == m::toggleMaximize) {
        window.toggleMaximize();
        result.success();
    } else if (method == m::close) {
        // The reply goes out first; the window closes on a later turn.
        result.success();
        // Queued on the window itself, so Qt drops the call if the window is destroyed first.
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    } else if (method == m::showSystemMenu) {
        // The callback holds its own copy of result, so it can still reply after this function has
        // returned.
        window.showSystemMenu([result] { result.success(); });
    } else if (method == m::getToolPanelWindowExpansion) {
        result.success(window.toolPanelWindowExpansion());
    } else if (method == m::getDesktopPinned) {
        result.success(window.desktopPinned());
    } else if (method == m::setDesktopUnpinLabel) {
        const std::string *label = args.toString();
        if (!label || label->empty()) {
            result.error(kInvalidArguments, "Expected an unpin label");
            return;
        }
        window.setDesktopUnpinLabel(*label);
        result.success();
    } else if (method == m::setDesktopPinned) {
        const std::optional<bool> pinned = engine::ReadBoolArgument(args, "pinned");
        if (!pinned) {
            result.error(kInvalidArguments, "Expected a pinned boolean");
            return;
        }
        // True as well when the window is already in that mode. False covers a tray icon that
        // could not be shown and a failed store, after which the earlier mode is put back.
        if (!window.setPinnedMode(*pinned, true)) {
            result.error(kUnavailable, "Could not apply the desktop window mode");
            return;
        }
        result.success(*pinned);
    } else if (method == m::setCaptionTheme) {
        const std::optional<bool> dark = engine::ReadBoolArgument(args, "dark");
        const std::optional<uint32_t> background = captionColor(args, "background");
        const std::optional<uint32_t> foreground = captionColor(args, "foreground");
        if (!dark || !background || !foreground) {
            result.error(kInvalidCaptionTheme, "Expected a caption theme");
            return;
        }
        window.setCaptionTheme(*dark, *background, *foreground);
        result.success();
    } else if (method == m::resizeForInspector) {
        const std::optional<double> width = engine::ReadDoubleArgument(args, "contentWidth");
        // A missing width gives false without calling the window.
        result.success(width && window.resizeForInspector(*width));
    } else if (method == m::resizeForToolPanel) {
        const std::optional<double> width = engine::ReadDoubleArgument(args, "contentWidth");
        const std::optional<double> expansion = engine::ReadDoubleArgument(args, "toolPanelExpansion");
        result.success(width && expansion && window.resizeForToolPanel(*width, *expansion));
    } else {
        result.notImplemented();
    }
}

} // namespace runner
