#pragma once

#include "shared/utils/errors.h"
#include "shared/utils/json_fwd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

// JSON on nlohmann::ordered_json with typed readers.
// Readers named `require*` raise TypeError; readers named `opt*` give none for a
// missing key or a value of another kind; nothing is ever coerced.
namespace json {

// Arrays and objects nested deeper than this are refused: far below what the
// recursive walks of a document (copy, compare, write) can take on the stack.
inline constexpr int kMaxDepth = 256;

// Parses UTF-8 text; raises FormatError("Invalid JSON") on malformed text, and
// on text nesting deeper than kMaxDepth.
Json parse(const QByteArray &utf8);
Json parse(const QString &text);
// Parses UTF-8 text that stands `depth` levels deep inside a document: the
// same value and the same refusals as within that document.
Json parseNested(QByteArrayView utf8, int depth);

// A top-level array member of an object, taken apart so that its elements can
// be parsed on their own (in parallel): the text of the document with that
// member's array left empty, and the text of each element. None when the text
// is not an object holding `key` once, unescaped, as an array, or when it is
// not well formed as far as taking it apart reads it: such text is to be
// parsed whole, which then fails or succeeds as it always does.
struct SplitMember {
    QByteArray rest;
    std::vector<QByteArrayView> elements; // into the text given
};
std::optional<SplitMember> splitArrayMember(QByteArrayView utf8, std::string_view key);

// Compact UTF-8 text; doubles keep a fraction ("1.0"), integers do not.
QByteArray dump(const Json &value);
// Equal values that also dump to the same text: 1 and 1.0, or 0.0 and -0.0,
// compare equal in the JSON library but are written differently.
bool sameText(const Json &a, const Json &b);
QString dumpString(const Json &value);

// A document written in compact text with where, for each top-level member,
// its value and each of its children (members or elements) lie in the text.
struct LayeredText {
    struct Member {
        qsizetype begin = 0, end = 0;
        // [begin, end) of each child: `"key":value` of an object, the element of an array.
        std::vector<std::pair<qsizetype, qsizetype>> children;
    };
    QByteArray utf8;
    std::vector<Member> members; // empty when the document is not an object
};

// How a later version of an object document matches an earlier one, two
// levels deep. "The same" is what `sameText` says: the same text and kinds.
struct LayerMatch {
    struct Member {
        // The earlier member under the same key, or -1.
        qsizetype earlier = -1;
        bool same = false;
        // For an object or array in both: per child, the earlier child that is
        // the same (an object's under the same key, an array's at the same
        // place), or -1; empty otherwise.
        std::vector<qsizetype> children;
        // Both hold the same keys in the same places (arrays: the same length).
        bool aligned = false;
    };
    // False when either document is not an object: nothing matched.
    bool objects = false;
    std::vector<Member> members;
};
LayerMatch matchLayers(const Json &earlier, const Json &later);
// The text `dump` writes of `later`; the children `match` finds the same are
// copied from `earlier`, the text of the document matched, instead of encoded.
LayeredText dumpLayered(const Json &later, const LayerMatch *match = nullptr, const LayeredText *earlier = nullptr);
// Turns `earlier`, the document matched, into a value identical to `later`:
// what is the same is kept (moved), the rest copied from `later`.
void catchUp(Json &earlier, const Json &later, const LayerMatch &match);

inline std::string toStd(const QString &s) { return s.toStdString(); }
inline QString fromStd(const std::string &s) { return QString::fromStdString(s); }

// Kind tests. `isInteger` is true for whole numbers stored as integers only (not 1.0).
inline bool isInteger(const Json &v) { return v.is_number_integer(); }
inline bool isNumber(const Json &v) { return v.is_number(); }

const Json *find(const Json &object, std::string_view key);

std::optional<QString> optString(const Json &object, std::string_view key);
std::optional<bool> optBool(const Json &object, std::string_view key);
// An integer stored as an integer; an unsigned value above INT64_MAX is none.
std::optional<qint64> optInt(const Json &object, std::string_view key);
// Any finite number, converted to double.
std::optional<double> optDouble(const Json &object, std::string_view key);
std::optional<QStringList> optStringList(const Json &object, std::string_view key);

const Json &requireObject(const Json &value, const QString &message);
const Json &requireArray(const Json &value, const QString &message);
QString requireString(const Json &object, std::string_view key, const QString &message);
bool requireBool(const Json &object, std::string_view key, const QString &message);
qint64 requireInt(const Json &object, std::string_view key, const QString &message);

// Integer value of a Json number that is an integer (signed or unsigned within int64).
std::optional<qint64> asInt(const Json &value);
std::optional<double> asFiniteDouble(const Json &value);
// A number member as a whole number, any fraction cut off; 0 when it is absent,
// not a number, or outside int64.
qint64 truncatedInt(const Json &object, std::string_view key);

} // namespace json
