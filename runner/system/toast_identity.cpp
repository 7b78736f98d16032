/*
 * Answers with a constant, without asking the desktop or keeping any state.
 */
#include "runner/system/toast_identity.h"

namespace runner::system {

bool IsActivatorRegistered() { return false; }

} // namespace runner::system
