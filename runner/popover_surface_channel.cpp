/*
 * Replies without reading arguments or keeping state, so the answer is the same whenever the
 * application asks; registration just installs the free function as handler.
 */
#include "runner/popover_surface_channel.h"

namespace runner {

void HandlePopoverSurfaceCall(const engine::MethodCall &call, engine::MethodResult result)
{
    if (call.method == channels::windowsPopover::isSupported) {
        result.success(false);
        return;
    }
    result.notImplemented();
}

void RegisterPopoverSurfaceChannel(engine::BinaryMessenger &messenger)
{
    engine::MethodChannel(messenger, kPopoverSurfaceChannel).setMethodCallHandler(HandlePopoverSurfaceCall);
}

} // namespace runner
