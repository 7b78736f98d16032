#pragma once

// The host side of com.mirvo.calendar/windows-popover. On Windows the host
// spreads one borderless surface over the monitors the main window touches and
// the application draws its popovers there. This desktop has no such surface:
// "isSupported" answers false, so the application draws every popover inside
// its window, and every other method is not implemented.

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"

namespace runner {

inline constexpr const char *kPopoverSurfaceChannel = channels::windowsPopover::name;

void HandlePopoverSurfaceCall(const engine::MethodCall &call, engine::MethodResult result);

void RegisterPopoverSurfaceChannel(engine::BinaryMessenger &messenger);

} // namespace runner
