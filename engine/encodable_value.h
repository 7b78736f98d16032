#pragma once

// The value type that travels on every channel between host and application.
//
// Maps are ordered by key (EncodableValueLess): lookups by a string key need no
// allocation, equal maps compare equal whatever order they were built in, and
// the wire order of a map is its key order.

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;

// Total order over values: first by kind, then by content. Doubles are ordered
// by value with every NaN equal to itself and after all numbers, so a NaN key
// cannot break a map. Transparent: a map can be searched with a string_view.
struct EncodableValueLess {
    using is_transparent = void;
    bool operator()(const EncodableValue &a, const EncodableValue &b) const;
    bool operator()(const EncodableValue &a, std::string_view b) const;
    bool operator()(std::string_view a, const EncodableValue &b) const;
};

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue, EncodableValueLess>;
using ByteList = std::vector<uint8_t>;
using Int32List = std::vector<int32_t>;
using Int64List = std::vector<int64_t>;
using DoubleList = std::vector<double>;

enum class EncodableKind {
    Null,
    Bool,
    Int32,
    Int64,
    Double,
    String,
    Bytes,
    Int32List,
    Int64List,
    DoubleList,
    List,
    Map,
};

const char *kindName(EncodableKind kind);

class EncodableValue {
public:
    // Alternatives in the order of EncodableKind.
    using Variant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, ByteList, Int32List,
                                 Int64List, DoubleList, EncodableList, EncodableMap>;

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool v) : v_(v) {}
    EncodableValue(int32_t v) : v_(v) {}
    // 64-bit integers stay 64-bit on the wire, even when the value would fit in 32 bits.
    EncodableValue(long v) : v_(int64_t(v)) {}
    EncodableValue(long long v) : v_(int64_t(v)) {}
    EncodableValue(double v) : v_(v) {}
    EncodableValue(const char *v) : v_(std::string(v ? v : "")) {}
    EncodableValue(std::string v) : v_(std::move(v)) {}
    EncodableValue(std::string_view v) : v_(std::string(v)) {}
    EncodableValue(const QString &v) : v_(v.toStdString()) {}
    EncodableValue(ByteList v) : v_(std::move(v)) {}
    EncodableValue(Int32List v) : v_(std::move(v)) {}
    EncodableValue(Int64List v) : v_(std::move(v)) {}
    EncodableValue(DoubleList v) : v_(std::move(v)) {}
    EncodableValue(EncodableList v) : v_(std::move(v)) {}
    EncodableValue(EncodableMap v) : v_(std::move(v)) {}
    // Unsigned and other integer kinds are not accepted implicitly: say which width is meant.
    EncodableValue(unsigned) = delete;
    EncodableValue(unsigned long) = delete;
    EncodableValue(unsigned long long) = delete;
    EncodableValue(float) = delete;

    EncodableKind kind() const { return EncodableKind(v_.index()); }
    const Variant &variant() const { return v_; }
    Variant &variant() { return v_; }

    bool isNull() const { return kind() == EncodableKind::Null; }
    bool isBool() const { return kind() == EncodableKind::Bool; }
    bool isInt32() const { return kind() == EncodableKind::Int32; }
    bool isInt64() const { return kind() == EncodableKind::Int64; }
    bool isDouble() const { return kind() == EncodableKind::Double; }
    bool isString() const { return kind() == EncodableKind::String; }
    bool isBytes() const { return kind() == EncodableKind::Bytes; }
    bool isList() const { return kind() == EncodableKind::List; }
    bool isMap() const { return kind() == EncodableKind::Map; }

    // Typed access without coercion: null when the value is of another kind.
    template <typename T>
    const T *getIf() const { return std::get_if<T>(&v_); }
    template <typename T>
    T *getIf() { return std::get_if<T>(&v_); }
    template <typename T>
    bool is() const { return std::holds_alternative<T>(v_); }
    // Throws std::bad_variant_access when the value is of another kind.
    template <typename T>
    const T &get() const { return std::get<T>(v_); }

    std::optional<bool> toBool() const;
    std::optional<int32_t> toInt32() const;
    std::optional<int64_t> toInt64() const;   // int64 only
    std::optional<int64_t> toInteger() const; // int32 or int64, widened
    std::optional<double> toDouble() const;   // double only
    const std::string *toString() const { return getIf<std::string>(); }
    std::optional<QString> toQString() const;
    const ByteList *toBytes() const { return getIf<ByteList>(); }
    const EncodableList *toList() const { return getIf<EncodableList>(); }
    const EncodableMap *toMap() const { return getIf<EncodableMap>(); }

    // Entry of a map under a string key; null when this is not a map or the key is missing.
    const EncodableValue *find(std::string_view key) const;

    // Deep equality following EncodableValueLess (so NaN equals NaN).
    friend bool operator==(const EncodableValue &a, const EncodableValue &b);

    // Three-way comparison behind EncodableValueLess: negative, zero or positive.
    static int compare(const EncodableValue &a, const EncodableValue &b);

    // Readable form for logs and test failures.
    std::string debugString() const;

private:
    Variant v_;
};

// Shorthand for building a map with string keys: makeMap({{"a", 1}, {"b", "x"}}).
EncodableMap makeMap(std::initializer_list<std::pair<std::string_view, EncodableValue>> entries);

// For GoogleTest and other printers.
void PrintTo(const EncodableValue &value, std::ostream *os);

} // namespace engine
