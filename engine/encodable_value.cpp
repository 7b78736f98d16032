/*
 * Gives the channel value type its ordering, equality, lookup and printed form. One recursive
 * three-way comparison lies behind the map order and operator==, so two values are equal exactly
 * when neither sorts before the other. Map lookups by string_view use separate comparators that
 * have to agree with that comparison. The typed getters copy a value out only when its kind fits,
 * and the debug writer walks nested lists and maps recursively.
 */
#include "engine/encodable_value.h"

#include <cmath>
#include <ostream>
#include <sstream>

namespace engine {

namespace {

// Needs only operator< and yields -1, 0 or 1; for bools, false comes before true.
template <typename T>
int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// With plain operator<, NaN would be neither less nor greater than any number and so would look
// equal to all of them, which breaks the strict ordering std::map requires. Here (NaN, NaN) gives
// 0, (NaN, 1.0) gives 1 and (1.0, NaN) gives -1. Negative and positive zero still compare equal,
// so they are the same map key.
int compareDouble(double a, double b)
{
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? 1 : -1);
    return threeWay(a, b);
}

// Lexicographic order: the first differing element decides, and length counts only when one
// sequence is a prefix of the other. So {2} sorts after {1, 9}, but {1, 2} sorts before {1, 2, 3}.
template <typename T, typename Cmp>
int compareSequence(const std::vector<T> &a, const std::vector<T> &b, Cmp cmp)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (int c = cmp(a[i], b[i]))
            return c;
    }
    return threeWay(a.size(), b.size());
}

// Both maps iterate in key order, so walking them in step is enough to compare them. Each key is
// compared before its value: {"a": 1, "b": 2} sorts before {"a": 1, "c": 0} because "b" < "c", and
// the values 2 and 0 are never looked at.
int compareMaps(const EncodableMap &a, const EncodableMap &b)
{
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        if (int c = EncodableValue::compare(ia->first, ib->first))
            return c;
        if (int c = EncodableValue::compare(ia->second, ib->second))
            return c;
    }
    return threeWay(a.size(), b.size());
}

void writeDebug(std::ostream &os, const EncodableValue &v);

template <typename T>
void writeNumbers(std::ostream &os, const char *prefix, const std::vector<T> &items)
{
    os << prefix << '[';
    for (size_t i = 0; i < items.size(); ++i)
        os << (i ? ", " : "") << +items[i];
    os << ']';
}

// Suffixes and prefixes keep kinds apart that would otherwise print alike: int32 5 is 5, int64 5
// is 5L and double 5 is 5d. Lists and maps recurse, with map entries in key order.
void writeDebug(std::ostream &os, const EncodableValue &v)
{
    switch (v.kind()) {
    case EncodableKind::Null: os << "null"; break;
    case EncodableKind::Bool: os << (v.get<bool>() ? "true" : "false"); break;
    case EncodableKind::Int32: os << v.get<int32_t>(); break;
    case EncodableKind::Int64: os << v.get<int64_t>() << 'L'; break;
    case EncodableKind::Double: os << v.get<double>() << 'd'; break;
    case EncodableKind::String: os << '"' << v.get<std::string>() << '"'; break;
    case EncodableKind::Bytes: writeNumbers(os, "bytes", v.get<ByteList>()); break;
    case EncodableKind::Int32List: writeNumbers(os, "i32", v.get<Int32List>()); break;
    case EncodableKind::Int64List: writeNumbers(os, "i64", v.get<Int64List>()); break;
    case EncodableKind::DoubleList: writeNumbers(os, "f64", v.get<DoubleList>()); break;
    case EncodableKind::List: {
        os << '[';
        const auto &l = v.get<EncodableList>();
        for (size_t i = 0; i < l.size(); ++i) {
            if (i)
                os << ", ";
            writeDebug(os, l[i]);
        }
        os << ']';
        break;
    }
    case EncodableKind::Map: {
        os << '{';
        bool first = true;
        for (const auto &[k, val] : v.get<EncodableMap>()) {
            if (!first)
                os << ", ";
            first = false;
            writeDebug(os, k);
            os << ": ";
            writeDebug(os, val);
        }
        os << '}';
        break;
    }
    }
}

} // namespace

const char *kindName(EncodableKind kind)
{
    switch (kind) {
    case EncodableKind::Null: return "null";
    case EncodableKind::Bool: return "bool";
    case EncodableKind::Int32: return "int32";
    case EncodableKind::Int64: return "int64";
    case EncodableKind::Double: return "double";
    case EncodableKind::String: return "string";
    case EncodableKind::Bytes: return "bytes";
    case EncodableKind::Int32List: return "int32 list";
    case EncodableKind::Int64List: return "int64 list";
    case EncodableKind::DoubleList: return "double list";
    case EncodableKind::List: return "list";
    case EncodableKind::Map: return "map";
    }
    // Reached only when the argument is not one of the enumerators.
    return "?";
}

int EncodableValue::compare(const EncodableValue &a, const EncodableValue &b)
{
    // Kinds are ranked by their position in the variant, so numbers of different width are never
    // compared by value: int32 5 sorts before int64 3 and is not equal to int64 5. Past this point
    // both sides hold the same alternative, so the get calls below cannot throw.
    if (a.v_.index() != b.v_.index())
        return threeWay(a.v_.index(), b.v_.index());
    switch (a.kind()) {
    case EncodableKind::Null: return 0;
    case EncodableKind::Bool: return threeWay(a.get<bool>(), b.get<bool>());
    case EncodableKind::Int32: return threeWay(a.get<int32_t>(), b.get<int32_t>());
    case EncodableKind::Int64: return threeWay(a.get<int64_t>(), b.get<int64_t>());
    case EncodableKind::Double: return compareDouble(a.get<double>(), b.get<double>());
    case EncodableKind::String: {
        // std::string::compare promises only the sign of its result, so it is reduced to -1, 0 or
        // 1.
        int c = a.get<std::string>().compare(b.get<std::string>());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case EncodableKind::Bytes: return compareSequence(a.get<ByteList>(), b.get<ByteList>(), threeWay<uint8_t>);
    case EncodableKind::Int32List: return compareSequence(a.get<Int32List>(), b.get<Int32List>(), threeWay<int32_t>);
    case EncodableKind::Int64List: return compareSequence(a.get<Int64List>(), b.get<Int64List>(), threeWay<int64_t>);
    case EncodableKind::DoubleList: return compareSequence(a.get<DoubleList>(), b.get<DoubleList>(), compareDouble);
    case EncodableKind::List: return compareSequence(a.get<EncodableList>(), b.get<EncodableList>(), compare);
    case EncodableKind::Map: return compareMaps(a.get<EncodableMap>(), b.get<EncodableMap>());
    }
    return 0;
}

bool EncodableValueLess::operator()(const EncodableValue &a, const EncodableValue &b) const
{
    return EncodableValue::compare(a, b) < 0;
}

// Must order a string_view exactly as compare() would order an EncodableValue holding the same
// text, or find() would search the tree in the wrong direction. Keys of other kinds are therefore
// placed by their index: an int32 key is less than any string, a list key is not.
bool EncodableValueLess::operator()(const EncodableValue &a, std::string_view b) const
{
    const auto stringIndex = size_t(EncodableKind::String);
    if (a.variant().index() != stringIndex)
        return a.variant().index() < stringIndex;
    return std::string_view(a.get<std::string>()) < b;
}

// Mirror of the overload above; std::map::find calls both directions to establish that two keys
// are equivalent.
bool EncodableValueLess::operator()(std::string_view a, const EncodableValue &b) const
{
    const auto stringIndex = size_t(EncodableKind::String);
    if (b.variant().index() != stringIndex)
        return stringIndex < b.variant().index();
    return a < std::string_view(b.get<std::string>());
}

bool operator==(const EncodableValue &a, const EncodableValue &b)
{
    return EncodableValue::compare(a, b) == 0;
}

std::optional<bool> EncodableValue::toBool() const
{
    if (auto *v = getIf<bool>())
        return *v;
    return std::nullopt;
}

std::optional<int32_t> EncodableValue::toInt32() const
{
    if (auto *v = getIf<int32_t>())
        return *v;
    return std::nullopt;
}

std::optional<int64_t> EncodableValue::toInt64() const
{
    if (auto *v = getIf<int64_t>())
        return *v;
    return std::nullopt;
}

// Accepts either width, for callers that do not care how the sender encoded the integer; doubles
// still give nullopt.
std::optional<int64_t> EncodableValue::toInteger() const
{
    if (auto *v = getIf<int32_t>())
        return *v;
    return toInt64();
}

std::optional<double> EncodableValue::toDouble() const
{
    if (auto *v = getIf<double>())
        return *v;
    return std::nullopt;
}

std::optional<QString> EncodableValue::toQString() const
{
    if (auto *v = getIf<std::string>())
        return QString::fromStdString(*v);
    return std::nullopt;
}

// The result points into this value's map, so it is valid only as long as that entry exists. A key
// stored with a null value gives a non-null pointer to a null EncodableValue, unlike a missing
// key.
const EncodableValue *EncodableValue::find(std::string_view key) const
{
    auto *map = toMap();
    if (!map)
        return nullptr;
    auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

std::string EncodableValue::debugString() const
{
    std::ostringstream os;
    writeDebug(os, *this);
    return os.str();
}

EncodableMap makeMap(std::initializer_list<std::pair<std::string_view, EncodableValue>> entries)
{
    EncodableMap map;
    // A repeated key keeps its last value: {{"a", 1}, {"a", 2}} gives {"a": 2}. Values are copied
    // because the elements of an initializer_list are const.
    for (const auto &[key, value] : entries)
        map.insert_or_assign(EncodableValue(key), value);
    return map;
}

void PrintTo(const EncodableValue &value, std::ostream *os)
{
    *os << value.debugString();
}

} // namespace engine
