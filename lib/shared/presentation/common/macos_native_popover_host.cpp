/*
 * Treats a popover as presented exactly while its context is mounted.
 */
#include "shared/presentation/common/macos_native_popover_host.h"

#include "shared/app/view.h"

Task<bool> MacOSNativePopoverHost::waitUntilPresented(QWidget *context) { co_return ui::isMounted(context); }
