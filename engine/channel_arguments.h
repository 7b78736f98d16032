#pragma once

// Readers of method-call arguments for channel handlers.
//
// The arguments of a call are one map with string keys. A reader gives the
// value under `key` only when it is exactly of the reader's kind: arguments
// that are not a map, a missing key, a null value and a value of another kind
// all read as absent. Nothing is coerced: a string is not a bool, an int32
// list is not a byte list, an int64 is not an int32, an integer is not a double.
// Pointer results point into the call's arguments (no copy).

#include "engine/encodable_value.h"

#include <optional>
#include <string>
#include <string_view>

namespace engine {

const std::string *ReadStringArgument(const EncodableValue &arguments, std::string_view key);
const ByteList *ReadBytesArgument(const EncodableValue &arguments, std::string_view key);
const EncodableList *ReadListArgument(const EncodableValue &arguments, std::string_view key);
const EncodableMap *ReadMapArgument(const EncodableValue &arguments, std::string_view key);
const Int32List *ReadInt32ListArgument(const EncodableValue &arguments, std::string_view key);
const Int64List *ReadInt64ListArgument(const EncodableValue &arguments, std::string_view key);
const DoubleList *ReadDoubleListArgument(const EncodableValue &arguments, std::string_view key);
std::optional<bool> ReadBoolArgument(const EncodableValue &arguments, std::string_view key);
std::optional<int32_t> ReadInt32Argument(const EncodableValue &arguments, std::string_view key);
std::optional<int64_t> ReadInt64Argument(const EncodableValue &arguments, std::string_view key);
std::optional<double> ReadDoubleArgument(const EncodableValue &arguments, std::string_view key);

} // namespace engine
