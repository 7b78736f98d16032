#pragma once

// The host side of com.mirvo.calendar/desktop-window. This desktop draws the
// window's frame itself, so of the chrome's methods only "close" is answered: it
// asks the main window to close (which ends the program), after the reply.
// Every other method is not implemented.

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "protocol/channel_names.h"

class QWidget;

namespace runner {

inline constexpr const char *kDesktopWindowChannel = channels::desktopWindow::name;

void RegisterDesktopWindowChannel(engine::BinaryMessenger &messenger, QWidget *window);

} // namespace runner
