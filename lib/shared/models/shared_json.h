#pragma once

#include "shared/utils/json_fwd.h"

#include <memory>

// An immutable JSON value shared between records (recurrence rules, exception
// and attachment maps, archives): copying a record never copies the document.
using SharedJson = std::shared_ptr<const Json>;

namespace shared_json {

SharedJson share(Json value);
// Shared constants for the empty array and object.
const SharedJson &emptyArray();
const SharedJson &emptyObject();

} // namespace shared_json
