/*
 * Turns an EncodableValue into tagged bytes and back. Encoding appends to one growing buffer and
 * calls itself for the contents of lists and maps. Decoding runs a WireReader over borrowed bytes:
 * readValue takes a tag, then the payload through the smaller reads, which share one position and
 * one error text. A failed read returns false up through the nested calls, and decode hands out a
 * value only when the reader also stands at the end of the message.
 */
#include "engine/message_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

// appendRaw, readScalar and the array helpers copy values in host byte order without swapping, so
// the format holds only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the wire format is written for little-endian hosts");

namespace engine {

namespace {

// These numbers are the wire format itself; renumbering one breaks exchange with a peer that still
// uses the old value. A bool has no payload because its tag already says which it is.
enum Tag : uint8_t {
    TagNull = 0,
    TagTrue = 1,
    TagFalse = 2,
    TagInt32 = 3,
    TagInt64 = 4,
    TagDouble = 5,
    TagString = 6,
    TagBytes = 7,
    TagInt32List = 8,
    TagInt64List = 9,
    TagDoubleList = 10,
    TagList = 11,
    TagMap = 12,
};

template <typename T>
void appendRaw(ByteList &out, const T &v)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

// Picks the shortest of three forms: 253 becomes the single byte FD, 254 becomes FE FE 00, and
// 70000 becomes FF 70 11 01 00. The values 254 and 255 are markers for the longer forms, so they
// cannot stand for themselves in one byte.
void appendSize(ByteList &out, size_t size)
{
    if (size < 254) {
        out.push_back(uint8_t(size));
    } else if (size <= 0xFFFF) {
        out.push_back(254);
        appendRaw(out, uint16_t(size));
    } else if (size <= 0xFFFFFFFFu) {
        out.push_back(255);
        appendRaw(out, uint32_t(size));
    } else {
        throw std::length_error("value too large for the message codec");
    }
}

template <typename T>
void appendArray(ByteList &out, uint8_t tag, const std::vector<T> &items)
{
    out.push_back(tag);
    appendSize(out, items.size());
    // An empty vector may have a null data pointer; its tag and zero size are already a complete
    // value.
    if (!items.empty()) {
        const auto *p = reinterpret_cast<const uint8_t *>(items.data());
        out.insert(out.end(), p, p + items.size() * sizeof(T));
    }
}

template <typename T>
bool readArray(WireReader &r, std::vector<T> &out)
{
    size_t count = 0;
    if (!r.readSize(count))
        return false;
    // Dividing the bytes left avoids the overflow that multiplying an untrusted count could cause,
    // and it runs before the resize, so a tiny message cannot demand a huge allocation. With 10
    // bytes left, an int32 list may claim at most 2 items.
    if (count > r.remaining() / sizeof(T))
        return r.fail("array size beyond the message");
    const uint8_t *p = nullptr;
    if (!r.readBytes(count * sizeof(T), p))
        return false;
    out.resize(count);
    // Copies instead of casting the pointer, since the payload can start at an address not aligned
    // for T.
    if (count)
        std::memcpy(out.data(), p, count * sizeof(T));
    return true;
}

template <typename T>
bool readScalar(WireReader &r, T &out)
{
    const uint8_t *p = nullptr;
    if (!r.readBytes(sizeof(T), p))
        return false;
    std::memcpy(&out, p, sizeof(T));
    return true;
}

} // namespace

// Keeps the first reason only, so the place where decoding really broke is not overwritten while
// callers unwind. It returns false so that a caller can fail and return in one statement.
bool WireReader::fail(std::string reason)
{
    if (error_.empty())
        error_ = std::move(reason) + " at byte " + std::to_string(pos_);
    return false;
}

bool WireReader::readByte(uint8_t &out)
{
    if (pos_ >= bytes_.size())
        return fail("unexpected end of message");
    out = bytes_[pos_++];
    return true;
}

bool WireReader::readBytes(size_t count, const uint8_t *&out)
{
    if (count > remaining())
        return fail("unexpected end of message");
    // Hands out a pointer into the message, not a copy; it is usable only while the underlying
    // bytes live, so readValue copies from it at once.
    out = bytes_.data() + pos_;
    pos_ += count;
    return true;
}

// Reverses appendSize. The result is only a claim by the sender, and callers must compare it with
// the bytes left before they allocate or loop.
bool WireReader::readSize(size_t &out)
{
    uint8_t first = 0;
    if (!readByte(first))
        return false;
    if (first < 254) {
        out = first;
    } else if (first == 254) {
        uint16_t v = 0;
        if (!readScalar(*this, v))
            return false;
        out = v;
    } else {
        uint32_t v = 0;
        if (!readScalar(*this, v))
            return false;
        out = v;
    }
    return true;
}

bool WireReader::readValue(EncodableValue &out, int depth)
{
    // The outermost value has depth 0 and each list or map adds one, so depth 128 still passes and
    // 129 is refused. This bounds the recursion, and with it the stack a hostile message can use.
    if (depth > StandardMessageCodec::kMaxDepth)
        return fail("values nested too deeply");
    uint8_t tag = 0;
    if (!readByte(tag))
        return false;
    switch (tag) {
    case TagNull: out = EncodableValue(); return true;
    case TagTrue: out = EncodableValue(true); return true;
    case TagFalse: out = EncodableValue(false); return true;
    case TagInt32: {
        int32_t v = 0;
        if (!readScalar(*this, v))
            return false;
        out = EncodableValue(v);
        return true;
    }
    case TagInt64: {
        int64_t v = 0;
        if (!readScalar(*this, v))
            return false;
        out = EncodableValue(v);
        return true;
    }
    case TagDouble: {
        double v = 0;
        if (!readScalar(*this, v))
            return false;
        out = EncodableValue(v);
        return true;
    }
    case TagString: {
        size_t size = 0;
        const uint8_t *p = nullptr;
        if (!readSize(size) || !readBytes(size, p))
            return false;
        // The explicit length keeps zero bytes inside the string, which a plain C string would cut
        // off.
        out = EncodableValue(std::string(reinterpret_cast<const char *>(p), size));
        return true;
    }
    case TagBytes: {
        ByteList v;
        if (!readArray(*this, v))
            return false;
        out = EncodableValue(std::move(v));
        return true;
    }
    case TagInt32List: {
        Int32List v;
        if (!readArray(*this, v))
            return false;
        out = EncodableValue(std::move(v));
        return true;
    }
    case TagInt64List: {
        Int64List v;
        if (!readArray(*this, v))
            return false;
        out = EncodableValue(std::move(v));
        return true;
    }
    case TagDoubleList: {
        DoubleList v;
        if (!readArray(*this, v))
            return false;
        out = EncodableValue(std::move(v));
        return true;
    }
    case TagList: {
        size_t count = 0;
        if (!readSize(count))
            return false;
        // Every value takes at least its tag byte.
        if (count > remaining())
            return fail("list size beyond the message");
        EncodableList list;
        // Nested lists each pass the check above, so reserve only a little up
        // front: growth then follows the values actually read.
        list.reserve(std::min<size_t>(count, 64));
        for (size_t i = 0; i < count; ++i) {
            // The element is created first and then filled in place. The reference stays valid
            // during the call because the recursion only grows containers further down, not this
            // list.
            list.emplace_back();
            if (!readValue(list.back(), depth + 1))
                return false;
        }
        out = EncodableValue(std::move(list));
        return true;
    }
    case TagMap: {
        size_t count = 0;
        if (!readSize(count))
            return false;
        // An entry needs at least two bytes, one tag for the key and one for the value, so 5 bytes
        // left allow at most 2 entries.
        if (count > remaining() / 2)
            return fail("map size beyond the message");
        EncodableMap map;
        for (size_t i = 0; i < count; ++i) {
            EncodableValue key, value;
            if (!readValue(key, depth + 1) || !readValue(value, depth + 1))
                return false;
            // emplace leaves the existing entry alone when the key is already there; that result
            // is used to refuse the message instead of silently dropping a value.
            if (!map.emplace(std::move(key), std::move(value)).second)
                return fail("duplicate map key");
        }
        out = EncodableValue(std::move(map));
        return true;
    }
    default:
        // Steps back over the tag so that the error names its own offset: a message starting with
        // byte 200 reports "unknown type tag 200 at byte 0".
        --pos_;
        return fail("unknown type tag " + std::to_string(tag));
    }
}

// The tag goes out before the size is checked, so when appendSize throws, `out` keeps a partly
// written value and must be discarded.
void StandardMessageCodec::encodeInto(ByteList &out, const EncodableValue &value)
{
    switch (value.kind()) {
    case EncodableKind::Null: out.push_back(TagNull); break;
    case EncodableKind::Bool: out.push_back(value.get<bool>() ? TagTrue : TagFalse); break;
    case EncodableKind::Int32:
        out.push_back(TagInt32);
        appendRaw(out, value.get<int32_t>());
        break;
    case EncodableKind::Int64:
        out.push_back(TagInt64);
        appendRaw(out, value.get<int64_t>());
        break;
    case EncodableKind::Double:
        out.push_back(TagDouble);
        appendRaw(out, value.get<double>());
        break;
    case EncodableKind::String: {
        const auto &s = value.get<std::string>();
        out.push_back(TagString);
        appendSize(out, s.size());
        out.insert(out.end(), s.begin(), s.end());
        break;
    }
    case EncodableKind::Bytes: appendArray(out, TagBytes, value.get<ByteList>()); break;
    case EncodableKind::Int32List: appendArray(out, TagInt32List, value.get<Int32List>()); break;
    case EncodableKind::Int64List: appendArray(out, TagInt64List, value.get<Int64List>()); break;
    case EncodableKind::DoubleList: appendArray(out, TagDoubleList, value.get<DoubleList>()); break;
    case EncodableKind::List: {
        const auto &list = value.get<EncodableList>();
        out.push_back(TagList);
        appendSize(out, list.size());
        for (const auto &item : list)
            encodeInto(out, item);
        break;
    }
    case EncodableKind::Map: {
        const auto &map = value.get<EncodableMap>();
        out.push_back(TagMap);
        appendSize(out, map.size());
        for (const auto &[k, v] : map) {
            encodeInto(out, k);
            encodeInto(out, v);
        }
        break;
    }
    }
}

ByteList StandardMessageCodec::encode(const EncodableValue &value)
{
    ByteList out;
    encodeInto(out, value);
    return out;
}

std::optional<EncodableValue> StandardMessageCodec::decode(ByteSpan bytes, std::string *error)
{
    WireReader reader(bytes);
    EncodableValue value;
    bool ok = reader.readValue(value);
    // A valid value followed by more bytes is still refused: 01 01 reads as true, then fails at
    // byte 1. `error` is written only on failure and is otherwise left as the caller had it.
    if (ok && !reader.atEnd())
        ok = reader.fail("trailing bytes after the value");
    if (!ok) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return value;
}

} // namespace engine
