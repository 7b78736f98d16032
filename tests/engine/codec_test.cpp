/*
 * Checks the binary message codec and the method codec built on it, purely in memory with no hub
 * or event loop. Good values are encoded, decoded and compared, and a few are also checked byte by
 * byte to pin the wire layout. Bad input is mostly written out by hand and must come back as an
 * empty optional. The method tests then cover calls and reply envelopes, which are sequences of
 * encoded values, with a leading kind byte in the envelopes.
 */
#include "engine/message_codec.h"
#include "engine/method_codec.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace engine;

namespace {

// EXPECT_TRUE records a failure but does not stop the test, so a failed decode returns a marker
// string. The caller's comparison then fails as well, and no empty optional is dereferenced.
EncodableValue roundTrip(const EncodableValue &v)
{
    std::string error;
    auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(v), &error);
    EXPECT_TRUE(decoded.has_value()) << error << " for " << v.debugString();
    return decoded ? *decoded : EncodableValue("<failed>");
}

// A message that mixes typed lists, repeated maps, non-string keys, an empty list and a null. The
// truncation test cuts it at each byte, so this variety puts cuts inside many different encodings.
EncodableValue nested()
{
    EncodableMap inner = makeMap({{"title", "Dentist"}, {"allDay", false}, {"start", int64_t(1767225600000000)}});
    EncodableMap keyed;
    keyed[EncodableValue(7)] = "int key";
    keyed[EncodableValue(true)] = EncodableList{};
    return EncodableValue(makeMap({
        {"events", EncodableList{inner, inner}},
        {"bytes", ByteList{0, 1, 255}},
        {"ints", Int32List{-1, 0, 1}},
        {"longs", Int64List{std::numeric_limits<int64_t>::min()}},
        {"doubles", DoubleList{0.5, -2.25}},
        {"keyed", keyed},
        {"none", nullptr},
    }));
}

} // namespace

TEST(MessageCodec, everyKindRoundTrips)
{
    // The explicit length keeps the NUL and the "b"; built from the literal alone, the string
    // would end after "a".
    const std::string withNul("a\0b", 3);
    const std::vector<EncodableValue> values = {
        EncodableValue(),
        true,
        false,
        0,
        std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max(),
        int64_t(5),
        std::numeric_limits<int64_t>::max(),
        0.0,
        -0.0,
        3.141592653589793,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        "",
        "日本語 ✓",
        withNul,
        std::string(253, 'x'), // the longest one-byte size
        std::string(254, 'y'), // the first two-byte size
        std::string(70000, 'z'), // a four-byte size
        ByteList{},
        ByteList(300, 0xAB),
        Int32List{std::numeric_limits<int32_t>::min(), 7},
        Int64List{1, -1},
        DoubleList{std::numeric_limits<double>::lowest(), 1e-300},
        EncodableList{},
        EncodableList{1, "two", EncodableList{3.0}},
        EncodableMap{},
        nested(),
    };
    for (const auto &v : values) {
        const EncodableValue back = roundTrip(v);
        // The list contains a NaN, so this relies on EncodableValue treating two NaNs as equal,
        // which plain doubles do not.
        EXPECT_EQ(back, v) << v.debugString().substr(0, 80);
        EXPECT_EQ(back.kind(), v.kind());
    }
    // -0.0 keeps its sign bit.
    EXPECT_TRUE(std::signbit(roundTrip(-0.0).get<double>()));
}

TEST(MessageCodec, numberKindsStayDistinct)
{
    const EncodableValue i32(1), i64(int64_t(1)), dbl(1.0);
    EXPECT_NE(i32, i64);
    EXPECT_NE(i64, dbl);
    EXPECT_NE(i32, dbl);
    EXPECT_EQ(roundTrip(i32).kind(), EncodableKind::Int32);
    EXPECT_EQ(roundTrip(i64).kind(), EncodableKind::Int64);
    EXPECT_EQ(roundTrip(dbl).kind(), EncodableKind::Double);
    EXPECT_EQ(roundTrip(Int32List{1}).kind(), EncodableKind::Int32List);
    EXPECT_EQ(roundTrip(Int64List{1}).kind(), EncodableKind::Int64List);
    EXPECT_EQ(roundTrip(ByteList{1}).kind(), EncodableKind::Bytes);
    // Keys of different kinds are different keys.
    EncodableMap m;
    // Three keys that all look like 1 must stay three entries after the round trip, as the kind is
    // part of the key.
    m[EncodableValue(1)] = "int32";
    m[EncodableValue(int64_t(1))] = "int64";
    m[EncodableValue("1")] = "string";
    EXPECT_EQ(roundTrip(m).toMap()->size(), 3u);
}

TEST(MessageCodec, wireLayoutIsLittleEndianWithCompactSizes)
{
    // A value is a tag byte followed by its payload, lowest byte first: tag 3 and four bytes for
    // an int32, tag 4 and eight for an int64. A string is tag 6, its size and its bytes.
    EXPECT_EQ(StandardMessageCodec::encode(1), (ByteList{3, 1, 0, 0, 0}));
    EXPECT_EQ(StandardMessageCodec::encode(int64_t(1)), (ByteList{4, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(StandardMessageCodec::encode("ab"), (ByteList{6, 2, 'a', 'b'}));
    const ByteList size254 = StandardMessageCodec::encode(std::string(254, 'y'));
    // Sizes up to 253 take one byte. 254 is itself the marker for a two-byte size, so a length of
    // 254 is written as the marker 254 followed by 254, 0.
    EXPECT_EQ(ByteList(size254.begin(), size254.begin() + 4), (ByteList{6, 254, 254, 0}));
    const ByteList size70000 = StandardMessageCodec::encode(std::string(70000, 'z'));
    // The marker 255 announces a four-byte size. 70000 is 0x00011170, which gives 70 11 01 00 with
    // the lowest byte first.
    EXPECT_EQ(ByteList(size70000.begin(), size70000.begin() + 6), (ByteList{6, 255, 0x70, 0x11, 0x01, 0x00}));
}

TEST(MessageCodec, mapsCompareByContentAndFindByStringKey)
{
    EncodableMap a = makeMap({{"b", 2}, {"a", 1}});
    EncodableMap b = makeMap({{"a", 1}, {"b", 2}});
    EXPECT_EQ(EncodableValue(a), EncodableValue(b));
    // The order of insertion must not reach the wire: equal maps give equal bytes.
    EXPECT_EQ(StandardMessageCodec::encode(a), StandardMessageCodec::encode(b));
    const EncodableValue v(a);
    ASSERT_NE(v.find("b"), nullptr);
    EXPECT_EQ(*v.find("b"), EncodableValue(2));
    EXPECT_EQ(v.find("c"), nullptr);
    EXPECT_EQ(EncodableValue("not a map").find("a"), nullptr);
    // A NaN key keeps the map usable.
    EncodableMap withNan;
    withNan[EncodableValue(std::nan(""))] = 1;
    // The second NaN key must find the first entry and overwrite it. Together with the key 0.0
    // that makes two entries, not three.
    withNan[EncodableValue(std::nan(""))] = 2;
    withNan[EncodableValue(0.0)] = 3;
    EXPECT_EQ(withNan.size(), 2u);
}

TEST(MessageCodec, refusesMalformedInput)
{
    ByteList tooDeep;
    // Each pass adds the tag and count of a list with one element, and the null after the loop is
    // the innermost value. The loop runs kMaxDepth + 2 times, so the bytes are well formed and
    // only their depth is wrong.
    for (int i = 0; i <= StandardMessageCodec::kMaxDepth + 1; ++i) {
        tooDeep.push_back(11);
        tooDeep.push_back(1);
    }
    tooDeep.push_back(0);
    struct Case {
        const char *name;
        ByteList bytes;
    };
    // Most cases break one rule each. The "huge" ones claim far more than they carry, such as
    // 0xFFFFFFFF string bytes with one present, so a size has to be checked against the bytes that
    // remain. The huge int64 list claims 0x1FFFFFFF elements, or 4294967288 bytes, and brings
    // eight.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"unknown tag", {13}},
        {"tag 255", {255}},
        {"int32 cut", {3, 1, 2}},
        {"int64 cut", {4, 1, 2, 3, 4, 5, 6, 7}},
        {"double cut", {5, 0}},
        {"string beyond end", {6, 5, 'a'}},
        {"size marker cut", {6, 254, 1}},
        {"four-byte size cut", {6, 255, 1, 0}},
        {"huge string size", {6, 255, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"huge byte list", {7, 255, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"int32 list beyond end", {8, 2, 1, 0, 0, 0}},
        {"huge int64 list", {9, 255, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"double list cut", {10, 1, 0, 0, 0}},
        {"list count beyond end", {11, 3, 0, 0}},
        {"huge list count", {11, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {"map count beyond end", {12, 2, 6, 1, 'a', 0}},
        {"map value missing", {12, 1, 6, 1, 'a'}},
        {"duplicate map key", {12, 2, 6, 1, 'a', 0, 6, 1, 'a', 1}},
        {"bad value inside a list", {11, 2, 0, 99}},
        {"trailing bytes", {0, 0}},
        {"nested too deeply", tooDeep},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(StandardMessageCodec::decode(c.bytes, &error).has_value()) << c.name;
        // A refusal must also give a reason through the error argument.
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(MessageCodec, everyTruncationOfAMessageIsRefused)
{
    const ByteList full = StandardMessageCodec::encode(nested());
    // Shows first that the whole message decodes, so each refusal below is due to the cut alone.
    ASSERT_TRUE(StandardMessageCodec::decode(full).has_value());
    // Runs from the empty prefix to the one that lacks just the last byte. The span views the
    // start of full and copies nothing.
    for (size_t n = 0; n < full.size(); ++n)
        EXPECT_FALSE(StandardMessageCodec::decode(ByteSpan(full.data(), n)).has_value()) << "prefix " << n;
}

TEST(MessageCodec, acceptsNestingUpToTheLimit)
{
    // Wraps the number in exactly kMaxDepth lists, the deepest nesting this test requires the
    // decoder to accept.
    EncodableValue v = 1;
    for (int i = 0; i < StandardMessageCodec::kMaxDepth; ++i)
        v = EncodableList{v};
    EXPECT_EQ(roundTrip(v), v);
}

TEST(MethodCodec, callRoundTripsAndRefusesBadCalls)
{
    const MethodCall call{"setBadge", makeMap({{"count", 3}})};
    auto back = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->method, "setBadge");
    EXPECT_EQ(back->arguments, call.arguments);

    // A number stands where the method name belongs. The null after it supplies the argument, so
    // only the kind of the name is wrong.
    ByteList numberName = StandardMessageCodec::encode(5);
    StandardMessageCodec::encodeInto(numberName, EncodableValue());
    ByteList trailing = StandardMethodCodec::encodeMethodCall(call);
    trailing.push_back(0);
    // Holds the name and nothing after it. A call without arguments still needs an encoded null.
    ByteList noArgument = StandardMessageCodec::encode("m");
    for (const ByteList &bad : {ByteList{}, numberName, trailing, noArgument})
        EXPECT_FALSE(StandardMethodCodec::decodeMethodCall(bad).has_value());
}

TEST(MethodCodec, envelopesGiveTheThreeOutcomes)
{
    auto success = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(int64_t(9)));
    ASSERT_TRUE(success);
    EXPECT_TRUE(success->isSuccess());
    EXPECT_EQ(success->value(), EncodableValue(int64_t(9)));

    // A null result is still a success, which keeps it apart from the empty reply at the end of
    // this test.
    auto nullSuccess = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope({}));
    ASSERT_TRUE(nullSuccess);
    EXPECT_TRUE(nullSuccess->isSuccess());
    EXPECT_TRUE(nullSuccess->value().isNull());

    auto emptyMessage = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope("SECURE_STORAGE"));
    ASSERT_TRUE(emptyMessage);
    EXPECT_TRUE(emptyMessage->isError());
    EXPECT_EQ(emptyMessage->error().code, "SECURE_STORAGE");
    EXPECT_FALSE(emptyMessage->error().message.has_value());
    EXPECT_TRUE(emptyMessage->error().details.isNull());

    auto withMessage = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeErrorEnvelope("bad_args", "Missing path.", makeMap({{"key", "path"}})));
    ASSERT_TRUE(withMessage);
    EXPECT_EQ(withMessage->error().message, std::optional<std::string>("Missing path."));
    EXPECT_EQ(*withMessage->error().details.find("key"), EncodableValue("path"));

    // Zero bytes are a valid reply and mean that nobody handled the call, so the decoder returns
    // an outcome here and not an empty optional.
    auto missing = StandardMethodCodec::decodeEnvelope(ByteList{});
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isMissing());
}

TEST(MethodCodec, refusesMalformedEnvelopes)
{
    // Builds an error envelope by hand from kind byte 1, code, message and null details. Taking
    // both as EncodableValue lets the cases below pass kinds that do not belong there.
    auto error = [](EncodableValue code, EncodableValue message) {
        ByteList b{1};
        StandardMessageCodec::encodeInto(b, code);
        StandardMessageCodec::encodeInto(b, message);
        StandardMessageCodec::encodeInto(b, EncodableValue());
        return b;
    };
    ByteList trailing = StandardMethodCodec::encodeSuccessEnvelope(1);
    trailing.push_back(0);
    const std::vector<ByteList> bad = {
        {2, 0},                   // unknown envelope kind
        {0},                      // success without a value
        error(5, {}),             // code not a string
        error("c", 7),            // message neither string nor null
        {1, 6, 1, 'c', 0},        // details missing
        trailing,
    };
    for (const auto &b : bad)
        EXPECT_FALSE(StandardMethodCodec::decodeEnvelope(b).has_value());
}
