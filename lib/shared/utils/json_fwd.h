#pragma once

// Light forward declaration for headers; include "shared/utils/json.h" in sources only.
#include <nlohmann/json_fwd.hpp>

// Ordered: documents keep their key order, and 1 and 1.0 stay distinct values.
using Json = nlohmann::ordered_json;
