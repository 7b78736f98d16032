#pragma once

#include "support/accepting_engine.h"

namespace testing_support {

// An account service whose session the test sets; its engine holds no account.
using SignedInAccount = AccountOver<DetachedCalendarSyncEngine>;

} // namespace testing_support
