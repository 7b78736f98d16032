#pragma once

#include "shared/utils/json_fwd.h"

#include <string>

// The JSON helpers every part of the account engine shares.
namespace account_json {

// Deep structural equality: maps by their key sets and values whatever the key
// order (the documents' maps keep insertion order, which the library's own
// comparison counts), lists element by element, numbers by value (1 equals 1.0).
// O(size) with an index for large maps.
bool equal(const Json &a, const Json &b);

// Plain text order of two UTF-8 texts as their UTF-16 code units compare (the
// service's order of ids and occurrence keys), without converting them.
bool textLess(const std::string &a, const std::string &b);

} // namespace account_json
