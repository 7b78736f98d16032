#pragma once

#include "shared/utils/async.h"

class QWidget;

// The macOS host's native popovers. No host program answers them yet, so the
// editor's popover counts as presented as soon as its content stands.
class MacOSNativePopoverHost {
public:
    MacOSNativePopoverHost() = delete;

    // True once the popover holding `context` is on screen; false when the
    // context is gone (unmounted) before that.
    static Task<bool> waitUntilPresented(QWidget *context);
};
