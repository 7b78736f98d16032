#pragma once

// The standard message codec: one EncodableValue to bytes and back.
//
// Wire format (little-endian throughout): one tag byte, then the payload.
//   0 null | 1 true | 2 false
//   3 int32 (4 bytes) | 4 int64 (8 bytes) | 5 double (8 bytes, IEEE 754)
//   6 string: size, UTF-8 bytes        | 7 bytes: size, bytes
//   8 int32 list: size, 4 bytes each   | 9 int64 list: size, 8 bytes each
//  10 double list: size, 8 bytes each  | 11 list: size, values
//  12 map: size, then key and value for each entry, in key order
// A size is one byte below 254; 254 is followed by a uint16 and 255 by a
// uint32. Decoding refuses unknown tags, sizes beyond the remaining bytes,
// nesting deeper than kMaxDepth, duplicate map keys and trailing bytes.

#include "engine/encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace engine {

using ByteSpan = std::span<const uint8_t>;

// Reads values from a byte range; every read checks the bytes left first.
class WireReader {
public:
    explicit WireReader(ByteSpan bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ == bytes_.size(); }
    size_t remaining() const { return bytes_.size() - pos_; }
    size_t position() const { return pos_; }

    bool readByte(uint8_t &out);
    bool readSize(size_t &out);
    bool readBytes(size_t count, const uint8_t *&out);
    // One complete value; false with error() set when the bytes are malformed.
    bool readValue(EncodableValue &out, int depth = 0);

    bool fail(std::string reason);
    const std::string &error() const { return error_; }

private:
    ByteSpan bytes_;
    size_t pos_ = 0;
    std::string error_;
};

class StandardMessageCodec {
public:
    static constexpr int kMaxDepth = 128;

    static ByteList encode(const EncodableValue &value);
    // Appends one value. Throws std::length_error for a string or list above 4 GiB.
    static void encodeInto(ByteList &out, const EncodableValue &value);

    // The value of a whole message, or nothing (with a reason in `error`) when
    // the bytes are truncated or malformed.
    static std::optional<EncodableValue> decode(ByteSpan bytes, std::string *error = nullptr);
};

} // namespace engine
