/*
 * Holds the JSON helpers to two references: values written out by hand, and the JSON library's own
 * parser and writer. The first tests cover parsing, the readers that return nothing or throw on a
 * wrong kind, and the compact writer. The later ones follow a document through successive
 * versions: matchLayers compares two trees, dumpLayered writes the later one with the help of that
 * match and the earlier text, and catchUp turns the earlier tree into the later one. Match, text
 * and tree must belong to the same earlier version, which sets the order of calls.
 */
#include "shared/utils/errors.h"
#include "shared/utils/json.h"

#include <functional>
#include <gtest/gtest.h>
#include <unordered_map>

namespace {

TEST(Json, KeepsKeyOrderAndTellsIntegersFromDoubles)
{
    const Json doc = json::parse(QByteArray(R"({"z":1,"a":1.0,"m":[1,2.5],"big":9223372036854775807})"));
    EXPECT_EQ(json::dump(doc), QByteArray(R"({"z":1,"a":1.0,"m":[1,2.5],"big":9223372036854775807})"));
    EXPECT_TRUE(json::isInteger(doc["z"]));
    EXPECT_FALSE(json::isInteger(doc["a"]));
    EXPECT_EQ(json::optInt(doc, "z"), 1);
    EXPECT_EQ(json::optInt(doc, "a"), std::nullopt); // 1.0 is not an integer
    EXPECT_EQ(json::optDouble(doc, "z"), 1.0);      // any number reads as a double
    // The largest signed 64-bit value has to come back exactly. A detour through double would
    // round it up to 9223372036854775808, which no longer fits.
    EXPECT_EQ(json::optInt(doc, "big"), std::numeric_limits<qint64>::max());
}

TEST(Json, LargeObjectsAndRepeatedKeysReadAsTheLibraryReadsThem)
{
    // Past a few dozen members keys are found through an index: the same tree,
    // a repeated key in its first place with the later value.
    for (const int members : {3, 31, 32, 33, 500}) {
        QByteArray text = "{\"outer\":[{";
        for (int i = 0; i < members; ++i)
            text += "\"k" + QByteArray::number(members - i) + "\":{\"v\":" + QByteArray::number(i) + "},";
        text += "\"k1\":\"again\",\"k2\":[true,null,1.5],\"last\":\"x\"}],\"outer\":7}";
        const Json ours = json::parse(text);
        // The library's own parser, given the same bytes, supplies the expected tree, so no
        // expected text has to be kept here for each size.
        const Json library = Json::parse(text.toStdString());
        EXPECT_EQ(json::dump(ours), json::dump(library)) << members;
    }
}

TEST(Json, ReadersNeverCoerce)
{
    const Json doc = json::parse(QStringLiteral(R"({"s":"1","b":true,"n":null,"l":["a",1],"u":18446744073709551615})"));
    EXPECT_EQ(json::optBool(doc, "s"), std::nullopt);
    EXPECT_EQ(json::optString(doc, "b"), std::nullopt);
    EXPECT_EQ(json::optString(doc, "n"), std::nullopt);
    EXPECT_EQ(json::optString(doc, "missing"), std::nullopt);
    // One element of another kind refuses the whole list. Returning just the strings would hide
    // from the caller that something was dropped.
    EXPECT_EQ(json::optStringList(doc, "l"), std::nullopt);
    EXPECT_EQ(json::optInt(doc, "u"), std::nullopt); // beyond int64
    // The opt readers answer a container of the wrong kind with nothing, as they do for a missing
    // key, while the require readers below throw TypeError. Callers choose between the two by
    // whether absence is acceptable.
    EXPECT_EQ(json::optString(Json::array(), "s"), std::nullopt);
    EXPECT_THROW(json::requireString(doc, "b", QStringLiteral("x")), TypeError);
    EXPECT_THROW(json::requireObject(Json::array(), QStringLiteral("x")), TypeError);
}

TEST(Json, MalformedTextIsAFormatError)
{
    for (const char *bad : {"", "{", "{\"a\":}", "[1,]", "nul", "\"\xFF\""}) {
        EXPECT_THROW(json::parse(QByteArray(bad)), FormatError) << bad;
    }
}

TEST(Json, NestingIsLimitedWhileParsing)
{
    // Repeats the opening text, puts inner in the middle and closes as many times: depth 2 with
    // brackets and 1 gives [[1]]. An empty close leaves the text unfinished on purpose.
    const auto nested = [](int depth, const char *open, const char *close, const char *inner) {
        return QByteArray(open).repeated(depth) + inner + QByteArray(close).repeated(depth);
    };
    // The limit counts arrays and objects alike and is inclusive, so kMaxDepth levels parse and
    // one more does not. The unclosed case holds 100000 levels in 50000 repeats and would also
    // fail for its missing brackets, so it shows that depth is reported first, before the end of
    // the text is reached.
    struct Case {
        const char *name;
        QByteArray text;
        bool accepted;
    } cases[] = {
        {"arrays at the limit", nested(json::kMaxDepth, "[", "]", "1"), true},
        {"objects at the limit", nested(json::kMaxDepth, "{\"k\":", "}", "1"), true},
        {"one level more", nested(json::kMaxDepth + 1, "[", "]", ""), false},
        {"deeper than any stack", nested(100000, "[", "]", ""), false},
        {"deep under an unknown key", "{\"x\":" + nested(100000, "[", "]", "") + "}", false},
        {"mixed, unclosed", nested(50000, "{\"a\":[", "", ""), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_EQ(json::dump(json::parse(c.text)), c.text);
            continue;
        }
        // EXPECT_THROW would check the type alone. Malformed text raises FormatError as well, so
        // the message is what tells a depth refusal from an ordinary syntax error.
        try {
            json::parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid JSON: nested more than 256 levels deep"));
        }
    }
}

TEST(Json, UnicodeRoundTrips)
{
    // U+1F600 takes two UTF-16 units in a QString but four bytes in UTF-8, so the trip fails if
    // either conversion works unit by unit. The quotes add escaping on top.
    const QString s = QStringLiteral("日本 \U0001F600 \"q\"");
    Json doc = Json::object();
    doc["t"] = json::toStd(s);
    EXPECT_EQ(json::optString(json::parse(json::dump(doc)), "t"), s);
}

TEST(Json, WritesTheLibrarysCompactTextByteForByte)
{
    // Every escape, bytes that are not UTF-8 (written as U+FFFD), the edges of
    // each kind of number, and empty and nested containers, also as keys.
    std::vector<std::string> strings = {"",
                                        "plain",
                                        "quote \" and back\\slash",
                                        "\b\f\n\r\t",
                                        "\x7f delete stays",
                                        "日本語 \xF0\x9F\x98\x80 é",
                                        "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
                                        "lone \x80 continuation",
                                        "cut \xE6\x97",
                                        "overlong \xC0\x80 and \xE0\x80\x80",
                                        "surrogate \xED\xA0\x80",
                                        "beyond \xF4\x90\x80\x80",
                                        "\xFF\xFE",
                                        "end \xF0\x9F\x98"};
    for (int c = 0; c < 0x20; ++c)
        strings.push_back("a" + std::string(1, char(c)) + "b");
    Json doc = Json::object();
    Json list = Json::array();
    for (const std::string &text : strings) {
        list.push_back(text);
        // Each text also becomes part of a key, since keys need the same escaping and the same
        // replacement of broken UTF-8 as values do.
        doc[text + "key"] = text;
    }
    doc["strings"] = list;
    // JSON has no text for NaN or infinity and the library writes null for both. Negative zero
    // must keep its sign, and the unsigned maximum must not pass through a signed type.
    doc["numbers"] = {0,
                      -1,
                      std::numeric_limits<qint64>::min(),
                      std::numeric_limits<qint64>::max(),
                      std::numeric_limits<std::uint64_t>::max(),
                      1.0,
                      -0.0,
                      0.1,
                      1e300,
                      -2.5e-300,
                      std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()};
    doc["others"] = {nullptr, true, false, Json::object(), Json::array(), {{"deep", {{"er", {1, {2, {3}}}}}}}};
    // Binary values have no JSON form of their own; the library writes them as an object with the
    // bytes as a list of numbers and the subtype, here 7.
    doc["bytes"] = Json::binary({1, 2, 3}, 7);
    // An indent of -1 asks for compact text, false leaves non-ASCII characters unescaped, and the
    // replace handler writes U+FFFD for broken UTF-8 where the default handler would throw.
    const auto library = [](const Json &v) {
        return QByteArray::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    EXPECT_EQ(json::dump(doc), library(doc));
    // The same writer has to work when the whole document is a single value or an empty container,
    // with nothing around it.
    for (const Json &single : {Json("x\ny"), Json(3), Json(2.5), Json(nullptr), Json::object(), Json::array()})
        EXPECT_EQ(json::dump(single), library(single));
}

// Values the library calls equal but writes differently are not the same text.
TEST(Json, SameTextIsEqualityOfTheWrittenText)
{
    // The table carries no expected result, because the check below derives it from the two dumps.
    // The pair ["ab","c"] and ["abc",""] has the same letters in the same order, so a comparison
    // that ran strings together without their lengths would wrongly accept it.
    const struct {
        const char *a;
        const char *b;
    } cases[] = {{R"({"a":1,"b":[true,null,"x"]})", R"({"a":1,"b":[true,null,"x"]})"},
                 {R"({"a":1})", R"({"a":1.0})"},
                 {"0.0", "-0.0"},
                 {R"({"a":1,"b":2})", R"({"b":2,"a":1})"},
                 {"[1,2]", "[1,2,3]"},
                 {R"({"a":{"b":"x"}})", R"({"a":{"b":"y"}})"},
                 {"[true,null,false]", "[true,null,false]"},
                 {"[true,null]", "[false,null]"},
                 {R"(["ab","c"])", R"(["abc",""])"},
                 {R"({"a":-5,"b":18446744073709551615,"c":1e300})", R"({"a":-5,"b":18446744073709551615,"c":1e300})"},
                 {R"({"a":-5})", R"({"a":-6})"},
                 {R"({"a":[]})", R"({"a":{}})"}};
    for (const auto &c : cases) {
        const Json a = json::parse(QByteArray(c.a));
        const Json b = json::parse(QByteArray(c.b));
        EXPECT_EQ(json::sameText(a, b), json::dump(a) == json::dump(b)) << c.a << " " << c.b;
    }
}

// A document rewritten from the text of the version before it, and that
// version brought up to date, step by step along each chain: the text is
// what `dump` writes, byte for byte, every recorded place holds the text of
// what it names, and the caught-up tree is the later one, kinds included.
TEST(Json, ALaterVersionIsWrittenFromTheEarlierTextAndTheEarlierTreeCatchesUp)
{
    const auto parsed = [](std::initializer_list<const char *> texts) {
        std::vector<Json> chain;
        for (const char *text : texts)
            chain.push_back(json::parse(QByteArray(text)));
        return chain;
    };
    // The same number as a signed and as an unsigned integer: the same text, not the same value.
    Json signedKind = {{"n", "x"}, {"records", {{"a", {{"v", Json::number_integer_t(5)}}}}}};
    // Parsed text gives unsigned integers for numbers that are not negative, so a signed 5 can
    // only be made in code. Both are written as 5, and the chain below goes from one to the other
    // and back.
    Json unsignedKind = {{"n", "x"}, {"records", {{"a", {{"v", Json::number_unsigned_t(5)}}}}}};
    const std::vector<std::vector<Json>> chains = {
        // One record changed, then a top-level value grown before the records, then another record.
        parsed({R"({"v":1,"records":{"a":{"t":"x"},"b":{"t":"y"},"c":{"t":"z"}},"outbox":{}})",
                R"({"v":1,"records":{"a":{"t":"x"},"b":{"t":"changed"},"c":{"t":"z"}},"outbox":{}})",
                R"({"v":"longer","records":{"a":{"t":"x"},"b":{"t":"changed"},"c":{"t":"z"}},"outbox":{}})",
                R"({"v":"longer","records":{"a":{"t":"x"},"b":{"t":"changed"},"c":{"t":"again"}},"outbox":{}})"}),
        // Records added, removed in the middle, moved to the end; members added, removed, reordered.
        parsed({R"({"records":{"a":1,"b":2,"c":3},"hidden":["a"]})",
                R"({"records":{"a":1,"b":2,"c":3,"d":4},"hidden":["a"],"cursor":"k"})",
                R"({"records":{"a":1,"c":3,"d":4},"cursor":"k","hidden":["a","c"]})",
                R"({"cursor":"k","records":{"c":3,"d":4,"a":1},"hidden":["c"]})",
                R"({"cursor":"k","records":{},"hidden":[]})",
                R"({"cursor":"k","records":{"z":{"deep":[1,{"x":null}]}},"hidden":[]})"}),
        // Kinds: a member turning from object to array to text, 1 and 1.0, 0.0 and -0.0.
        parsed({R"({"m":{"a":1},"r":{"x":{"n":1},"y":{"n":0.0}}})",
                R"({"m":[{"a":1}],"r":{"x":{"n":1.0},"y":{"n":-0.0}}})",
                R"({"m":"text","r":{"x":{"n":1.0},"y":{"n":-0.0}}})", R"({"m":{"a":1},"r":{"x":[1],"y":{"n":-0.0}}})"}),
        // Escapes, text that is not valid UTF-8 as the library writes it, and a document that is not an object.
        parsed({R"({"r":{"q":"a\"b\n","u":"\u00e9"}})", R"([1,2])", R"({"r":{"q":"a\"b\n"}})"}),
        {Json{{"r", {{"s", std::string("\xff\xfe")}, {"t", "ok"}}}},
         Json{{"r", {{"s", std::string("\xff")}, {"t", "ok"}}}}},
        {signedKind, unsignedKind, signedKind},
    };
    for (std::size_t c = 0; c < chains.size(); ++c) {
        const std::vector<Json> &chain = chains[c];
        // The first version has nothing to build on and is written in full. Its text and recorded
        // places then serve as the base for the second.
        json::LayeredText text = json::dumpLayered(chain[0]);
        ASSERT_EQ(text.utf8, json::dump(chain[0])) << c;
        Json tree = chain[0];
        for (std::size_t step = 1; step < chain.size(); ++step) {
            const Json &later = chain[step];
            // The match describes the step from tree to later and is used twice: by dumpLayered
            // together with the text of that same earlier version, and by catchUp, which changes
            // tree. It therefore has to be taken anew in each step, before tree moves on.
            const json::LayerMatch match = json::matchLayers(tree, later);
            json::LayeredText next = json::dumpLayered(later, &match, &text);
            ASSERT_EQ(next.utf8, json::dump(later)) << c << " step " << step;
            if (later.is_object()) {
                ASSERT_EQ(next.members.size(), later.size());
                // Members are recorded by position in the order of the later document, not by key,
                // so a running index pairs them with items().
                std::size_t i = 0;
                for (const auto &[key, value] : later.items()) {
                    const json::LayeredText::Member &at = next.members[i++];
                    EXPECT_EQ(next.utf8.mid(at.begin, at.end - at.begin), json::dump(value)) << c << " " << key;
                    if (!value.is_object() && !value.is_array())
                        continue;
                    ASSERT_EQ(at.children.size(), value.size()) << c << " " << key;
                    std::size_t j = 0;
                    for (const auto &[childKey, child] : value.items()) {
                        const auto &[b, e] = at.children[j++];
                        // In an object a child's range takes in its key and colon, in an array
                        // just the element. For {"records":{"a":1,"b":2}} the member covers bytes
                        // 11 to 24, end excluded, and its children are "a":1 at 12 to 17 and "b":2
                        // at 18 to 23. Commas and outer brackets belong to no child.
                        const QByteArray expected = value.is_object()
                            ? json::dump(Json(childKey)) + ':' + json::dump(child)
                            : json::dump(child);
                        EXPECT_EQ(next.utf8.mid(b, e - b), expected) << c << " " << key << "/" << childKey;
                    }
                }
            }
            json::catchUp(tree, later, match);
            EXPECT_TRUE(json::sameText(tree, later)) << c << " step " << step;
            // Comparing the written texts as well keeps the result from resting on sameText alone.
            EXPECT_EQ(json::dump(tree), json::dump(later)) << c << " step " << step;
            // From here on text belongs to the version tree now holds. Replacing it any earlier
            // would pair the match with the wrong base.
            text = std::move(next);
        }
    }
}

// Containers of thousands of children, as a document's records are, changed
// near their start, their end and anywhere between: every child the match
// finds the same is the same, every other one is not, and the text and the
// caught-up tree come out as for a small document.
TEST(Json, EveryChildOfALargeContainerIsMatchedWhereverItChanged)
{
    constexpr int kChildren = 5000;
    const auto key = [](int i) { return "E" + std::to_string(i); };
    // Made as a list: a look-up by key scans the map.
    const auto recordsOf = [&](const std::vector<int> &order) {
        Json records = Json::object();
        // The object is stored as a list of pairs, and appending straight to it skips the check
        // for an existing key. The order passed in must therefore hold no number twice; order and
        // swapped are both permutations of 0 to 4999.
        auto &entries = records.get_ref<Json::object_t &>();
        for (const int i : order)
            entries.emplace_back(key(i), Json{{"id", key(i)}, {"n", i}, {"tags", {"a", i % 7 == 0}}});
        return records;
    };
    std::vector<int> order(kChildren);
    for (int i = 0; i < kChildren; ++i)
        order[std::size_t(i)] = i;
    Json earlier = {{"cursor", "c"}, {"records", recordsOf(order)}, {"list", Json::array()}};
    for (int i = 0; i < kChildren; ++i)
        earlier["list"].push_back({{"n", i}});
    // With 5000 children these are 0, 1, 1249, 1250, 2500, 3751 and 4999: both ends, the middle,
    // and places close to the quarter points.
    const std::vector<int> places = {
        0, 1, kChildren / 4 - 1, kChildren / 4, kChildren / 2, 3 * kChildren / 4 + 1, kChildren - 1};
    std::vector<int> swapped = order;
    std::swap(swapped[3], swapped[kChildren - 3]);
    const struct {
        const char *what;
        std::function<void(Json &)> change;
    } cases[] = {
        {"one child in every stretch",
         [&](Json &doc) {
             for (const int i : places) {
                 // The record and the list element at the same place get the same new number, so
                 // record E2500 goes from 2500 to -2500 and so does element 2500 of the list.
                 doc["records"][key(i)]["n"] = -i;
                 doc["list"][std::size_t(i)]["n"] = -i;
             }
         }},
        {"the same text in another kind",
         [&](Json &doc) { doc["records"][key(kChildren / 2)]["n"] = 2500.0; }},
        {"a child removed, one added, one changed after them",
         [&](Json &doc) {
             // Records are matched by key, so after E1250 is gone E1251 stands at place 1250 and
             // must still point to 1251. List elements are matched by place: once element 10 is
             // removed, each later one meets a different neighbour and none from there on counts
             // as the same.
             doc["records"].erase(key(kChildren / 4));
             doc["records"]["NEW"] = {{"id", "NEW"}};
             doc["records"][key(kChildren - 2)]["tags"].push_back("b");
             doc["list"].erase(doc["list"].begin() + 10);
         }},
        {"two children swapped", [&](Json &doc) { doc["records"] = recordsOf(swapped); }},
        {"the list grown",
         [&](Json &doc) {
             doc["list"].push_back({{"n", kChildren}});
         }},
    };
    const json::LayeredText text = json::dumpLayered(earlier);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Json later = earlier;
        c.change(later);
        // Unlike the chain test, this one looks inside the match itself, so that a child
        // needlessly marked as changed is caught even though the text would still come out right.
        const json::LayerMatch match = json::matchLayers(earlier, later);
        ASSERT_TRUE(match.objects);
        ASSERT_EQ(match.members.size(), later.size());
        std::size_t i = 0;
        for (const auto &[name, value] : later.items()) {
            const json::LayerMatch::Member &member = match.members[i++];
            if (!value.is_object() && !value.is_array())
                continue;
            const Json &before = earlier[name];
            // Maps each earlier key to its place once per container. Finding 5000 keys by scanning
            // 5000 entries each would make the test quadratic.
            std::unordered_map<std::string, std::size_t> earlierAt;
            if (before.is_object())
                for (std::size_t k = 0; k < before.size(); ++k)
                    earlierAt.emplace((before.get_ref<const Json::object_t &>().begin() + std::ptrdiff_t(k))->first, k);
            ASSERT_EQ(member.children.size(), value.size()) << name;
            std::size_t j = 0;
            for (const auto &[childKey, child] : value.items()) {
                // The earlier child under the same key (an array's at the same place) when it writes the same text.
                qsizetype same = -1;
                const auto found = earlierAt.find(childKey);
                // The size of the earlier container stands for no counterpart and fails the range
                // check below, leaving -1. A new key such as NEW ends there, and so does element
                // 5000 of the grown list, whose place did not exist before.
                const std::size_t at = value.is_object() ? (found == earlierAt.end() ? before.size() : found->second)
                                                         : j;
                if (at < before.size()
                    && json::dump(before.is_object()
                                      ? (before.get_ref<const Json::object_t &>().begin() + std::ptrdiff_t(at))->second
                                      : before[at])
                        == json::dump(child))
                    same = qsizetype(at);
                EXPECT_EQ(member.children[j], same) << name << "/" << childKey;
                ++j;
            }
        }
        EXPECT_EQ(json::dumpLayered(later, &match, &text).utf8, json::dump(later));
        // catchUp works in place, so it gets a copy: earlier and its text are the common base of
        // all the cases.
        Json tree = earlier;
        json::catchUp(tree, later, match);
        EXPECT_TRUE(json::sameText(tree, later));
    }
}

} // namespace

TEST(Json, TruncatedIntCutsFractionsAndRefusesWhatDoesNotFit)
{
    // Fractions are cut towards zero, so -12.9 gives -12 and not -13. The edge value is 2 to the
    // power of 63, one more than a signed 64-bit integer holds, and must be refused before any
    // conversion.
    const Json object = json::parse(QByteArray(R"({"int": 1700000000123, "neg": -5, "frac": 12.9, "nfrac": -12.9,
        "big": 1e300, "edge": 9223372036854775808.0, "huge": 18446744073709551615, "text": "12", "none": null})"));
    const struct {
        const char *key;
        qint64 expected;
    } cases[] = {{"int", 1700000000123}, {"neg", -5},  {"frac", 12},  {"nfrac", -12}, {"big", 0},
                 {"edge", 0},            {"huge", 0},  {"text", 0},   {"none", 0},    {"absent", 0}};
    // Refusal and absence both come back as 0, as does a real zero, so a caller that must tell
    // them apart needs optInt instead.
    for (const auto &c : cases)
        EXPECT_EQ(json::truncatedInt(object, c.key), c.expected) << c.key;
}
