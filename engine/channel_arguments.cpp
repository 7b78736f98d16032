/*
 * Looks up one argument of a method call by its key and hands it back only if the stored kind
 * matches exactly. Strings, lists and maps come back as pointers into the arguments, while scalars
 * are copied into an optional. Both routes end in the same lookup, so they agree on what counts as
 * absent.
 */
#include "engine/channel_arguments.h"

namespace engine {

namespace {

template <typename T>
const T *readAs(const EncodableValue &arguments, std::string_view key)
{
    // A null pointer here covers both arguments that are not a map and a missing key; a null or
    // differently typed value is filtered out by getIf.
    const EncodableValue *value = arguments.find(key);
    return value ? value->getIf<T>() : nullptr;
}

template <typename T>
std::optional<T> readScalar(const EncodableValue &arguments, std::string_view key)
{
    // This tests the pointer, not the value, so a stored false or 0 comes back as a filled
    // optional. Callers must check has_value() to tell it from an absent argument.
    if (const T *v = readAs<T>(arguments, key))
        return *v;
    return std::nullopt;
}

} // namespace

const std::string *ReadStringArgument(const EncodableValue &a, std::string_view k) { return readAs<std::string>(a, k); }
const ByteList *ReadBytesArgument(const EncodableValue &a, std::string_view k) { return readAs<ByteList>(a, k); }
const EncodableList *ReadListArgument(const EncodableValue &a, std::string_view k) { return readAs<EncodableList>(a, k); }
const EncodableMap *ReadMapArgument(const EncodableValue &a, std::string_view k) { return readAs<EncodableMap>(a, k); }
const Int32List *ReadInt32ListArgument(const EncodableValue &a, std::string_view k) { return readAs<Int32List>(a, k); }
const Int64List *ReadInt64ListArgument(const EncodableValue &a, std::string_view k) { return readAs<Int64List>(a, k); }
const DoubleList *ReadDoubleListArgument(const EncodableValue &a, std::string_view k) { return readAs<DoubleList>(a, k); }
std::optional<bool> ReadBoolArgument(const EncodableValue &a, std::string_view k) { return readScalar<bool>(a, k); }
std::optional<int32_t> ReadInt32Argument(const EncodableValue &a, std::string_view k) { return readScalar<int32_t>(a, k); }
std::optional<int64_t> ReadInt64Argument(const EncodableValue &a, std::string_view k) { return readScalar<int64_t>(a, k); }
std::optional<double> ReadDoubleArgument(const EncodableValue &a, std::string_view k) { return readScalar<double>(a, k); }

} // namespace engine
