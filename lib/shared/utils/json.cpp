#include "shared/utils/json.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace json {

namespace {

// Builds the document as the library's own parser does, refusing one that nests
// deeper than kMaxDepth: copies, comparisons and writes of a document recurse, and
// a stored document deep enough to overflow the stack would fail every start.
// A key of a large object is found through an index of its own: the library's
// builder scans the object's keys for every key it adds, so reading an object
// of thousands of members took time in the square of their number. A repeated
// key keeps its first place and takes the later value, as there.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(Json &out, int depth = 0) : root_(out), depth_(depth) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(Json::number_integer_t v) { return value(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(v); }
    bool number_float(Json::number_float_t v, const Json::string_t &) { return value(v); }
    bool string(Json::string_t &v) { return value(std::move(v)); }
    bool binary(Json::binary_t &v) { return value(Json(std::move(v))); }
    bool key(Json::string_t &v)
    {
        Frame &frame = stack_.back();
        auto &members = frame.value->get_ref<Json::object_t &>();
        if (!frame.index && members.size() >= kIndexedFrom) {
            frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            frame.index->reserve(members.size() * 2);
            for (std::size_t i = 0; i < members.size(); ++i)
                frame.index->emplace((members.begin() + std::ptrdiff_t(i))->first, i);
        }
        if (frame.index) {
            const auto [at, added] = frame.index->emplace(v, members.size());
            if (added)
                append(members, v);
            member_ = &(members.begin() + std::ptrdiff_t(at->second))->second;
            return true;
        }
        for (auto &member : members)
            if (member.first == v) {
                member_ = &member.second;
                return true;
            }
        append(members, v);
        member_ = &members.back().second;
        return true;
    }
    bool start_object(std::size_t) { return enter() && open(Json::object()); }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter() && open(Json::array()); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    bool tooDeep() const { return tooDeep_; }

private:
    static constexpr std::size_t kIndexedFrom = 32;
    struct Frame {
        Json *value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    // The members' own growth would copy every value read so far (their keys
    // are const, so they are not moved): grow here, moving the values.
    static void append(Json::object_t &members, const std::string &key)
    {
        if (members.size() == members.capacity()) {
            Json::object_t grown;
            grown.reserve(std::max<std::size_t>(8, members.size() * 2));
            for (auto &member : members)
                grown.emplace_back(member.first, std::move(member.second));
            members.swap(grown);
        }
        members.emplace_back(key, nullptr);
    }

    // Where the next value goes: the root, the end of an array, or the member just named.
    Json *place(Json v)
    {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json &top = *stack_.back().value;
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        *member_ = std::move(v);
        return member_;
    }
    bool value(Json v)
    {
        place(std::move(v));
        return true;
    }
    bool open(Json container)
    {
        stack_.push_back({place(std::move(container)), nullptr});
        return true;
    }
    bool enter()
    {
        tooDeep_ = ++depth_ > kMaxDepth;
        return !tooDeep_;
    }
    bool leave()
    {
        --depth_;
        stack_.pop_back();
        return true;
    }

    Json &root_;
    std::vector<Frame> stack_;
    Json *member_ = nullptr;
    int depth_ = 0;
    bool tooDeep_ = false;
};

} // namespace

Json parse(const QByteArray &utf8) { return parseNested(utf8, 0); }

Json parse(const QString &text) { return parse(text.toUtf8()); }

Json parseNested(QByteArrayView utf8, int depth)
{
    Json out;
    DepthLimitedBuilder builder(out, depth);
    const bool parsed = Json::sax_parse(utf8.begin(), utf8.end(), &builder);
    if (builder.tooDeep())
        throw FormatError(QStringLiteral("Invalid JSON: nested more than %1 levels deep").arg(kMaxDepth));
    if (!parsed)
        throw FormatError(QStringLiteral("Invalid JSON"));
    return out;
}

namespace {

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads a document's structure without building it: strings, nesting and the
// separators between members and elements. Only what a value must look like
// to be skipped is checked; the parser of each piece checks the rest.
class StructureReader {
public:
    explicit StructureReader(QByteArrayView text) : text_(text) {}

    qsizetype at() const { return at_; }
    bool atEnd() const { return at_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    void skipSpace()
    {
        while (!atEnd() && jsonSpace(text_[at_]))
            ++at_;
    }
    bool take(char c)
    {
        skipSpace();
        if (peek() != c)
            return false;
        ++at_;
        return true;
    }
    // A string at the reading point; `escaped` tells whether it held a backslash.
    bool string(QByteArrayView *raw, bool *escaped)
    {
        skipSpace();
        if (peek() != '"')
            return false;
        const qsizetype start = ++at_;
        *escaped = false;
        while (!atEnd()) {
            const char c = text_[at_];
            if (c == '\\') {
                *escaped = true;
                at_ += 2;
                continue;
            }
            if (c == '"') {
                *raw = text_.sliced(start, at_ - start);
                ++at_;
                return true;
            }
            ++at_;
        }
        return false;
    }
    // Skips one value: a string, an object or an array with what it holds, or
    // a scalar up to the next separator.
    bool value()
    {
        skipSpace();
        if (peek() == '"') {
            QByteArrayView raw;
            bool escaped = false;
            return string(&raw, &escaped);
        }
        if (peek() == '{' || peek() == '[') {
            int depth = 0;
            while (!atEnd()) {
                const char c = text_[at_];
                if (c == '"') {
                    QByteArrayView raw;
                    bool escaped = false;
                    if (!string(&raw, &escaped))
                        return false;
                    continue;
                }
                ++at_;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        const qsizetype start = at_;
        while (!atEnd() && !jsonSpace(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']')
            ++at_;
        return at_ > start;
    }

private:
    QByteArrayView text_;
    qsizetype at_ = 0;
};

} // namespace

std::optional<SplitMember> splitArrayMember(QByteArrayView utf8, std::string_view key)
{
    StructureReader r(utf8);
    if (!r.take('{'))
        return std::nullopt;
    qsizetype arrayStart = -1, arrayEnd = -1;
    std::vector<QByteArrayView> elements;
    if (r.take('}'))
        return std::nullopt;
    for (;;) {
        QByteArrayView name;
        bool escaped = false;
        if (!r.string(&name, &escaped) || escaped || !r.take(':'))
            return std::nullopt;
        if (name == QByteArrayView(key.data(), qsizetype(key.size()))) {
            if (arrayStart >= 0 || !r.take('['))
                return std::nullopt;
            arrayStart = r.at() - 1;
            if (!r.take(']')) {
                for (;;) {
                    r.skipSpace();
                    const qsizetype start = r.at();
                    if (!r.value())
                        return std::nullopt;
                    elements.push_back(utf8.sliced(start, r.at() - start));
                    if (r.take(']'))
                        break;
                    if (!r.take(','))
                        return std::nullopt;
                }
            }
            arrayEnd = r.at();
        } else if (!r.value()) {
            return std::nullopt;
        }
        if (r.take('}'))
            break;
        if (!r.take(','))
            return std::nullopt;
    }
    r.skipSpace();
    if (!r.atEnd() || arrayStart < 0)
        return std::nullopt;
    SplitMember out;
    out.rest.reserve(utf8.size() - (arrayEnd - arrayStart) + 2);
    out.rest.append(utf8.first(arrayStart));
    out.rest.append("[]");
    out.rest.append(utf8.sliced(arrayEnd));
    out.elements = std::move(elements);
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts with the byte
// >= 0x80 at `p` (before `end`), or 0: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
int utf8Sequence(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = *p;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

// The library's compact text, written without its per-byte decoding and
// per-character output: a document is mostly plain text, copied here in
// runs. What this does not write itself (floating-point numbers, binary
// values, strings that are not well-formed UTF-8) the library's own
// serializer writes, so the text is the same byte for byte.
class CompactWriter {
public:
    // The text written so far. Room left over by the doubling is given back:
    // a large document's text is kept, and would hold up to twice its size.
    QByteArray take()
    {
        out_.truncate(used_);
        if (out_.capacity() - used_ > used_ / 16 + 4096)
            out_.squeeze();
        return std::move(out_);
    }

    void value(const Json &v)
    {
        switch (v.type()) {
        case Json::value_t::object: {
            const auto &members = v.get_ref<const Json::object_t &>();
            put('{');
            bool first = true;
            for (const auto &[key, member] : members) {
                if (!first)
                    put(',');
                first = false;
                string(key);
                put(':');
                value(member);
            }
            put('}');
            return;
        }
        case Json::value_t::array: {
            put('[');
            bool first = true;
            for (const Json &element : v.get_ref<const Json::array_t &>()) {
                if (!first)
                    put(',');
                first = false;
                value(element);
            }
            put(']');
            return;
        }
        case Json::value_t::string: string(v.get_ref<const std::string &>()); return;
        case Json::value_t::boolean: v.get<bool>() ? put("true", 4) : put("false", 5); return;
        case Json::value_t::null: put("null", 4); return;
        case Json::value_t::number_integer: number(v.get<Json::number_integer_t>()); return;
        case Json::value_t::number_unsigned: number(v.get<Json::number_unsigned_t>()); return;
        default: library(v); return;
        }
    }

    // Pieces of text for a writer that lays out the document's levels itself.
    qsizetype size() const { return used_; }
    void reserve(qsizetype bytes)
    {
        if (bytes > out_.size())
            out_.resize(bytes);
    }
    void put(char c) { *room(1) = c, ++used_; }
    void put(const char *text, qsizetype bytes)
    {
        std::memcpy(room(bytes), text, std::size_t(bytes));
        used_ += bytes;
    }
    void key(const std::string &s)
    {
        string(s);
        put(':');
    }

private:
    // Room for `bytes` more; the text grows by doubling.
    char *room(qsizetype bytes)
    {
        if (used_ + bytes > out_.size())
            out_.resize(std::max(2 * out_.size(), used_ + bytes + 4096));
        return out_.data() + used_;
    }
    template <typename Int> void number(Int n)
    {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, n);
        put(digits, written.ptr - digits);
    }

    void string(const std::string &s)
    {
        // At most six bytes of text for each byte of the string, plus the quotes.
        char *to = room(6 * qsizetype(s.size()) + 2);
        *to++ = '"';
        const auto *from = reinterpret_cast<const unsigned char *>(s.data());
        const auto *end = from + s.size();
        while (from < end) {
            const unsigned char c = *from;
            if (c >= 0x80) {
                const int length = utf8Sequence(from, end);
                if (length == 0) {
                    library(Json(s));
                    return;
                }
                std::memcpy(to, from, std::size_t(length));
                to += length;
                from += length;
                continue;
            }
            ++from;
            if (c >= 0x20 && c != '"' && c != '\\') {
                *to++ = char(c);
                continue;
            }
            *to++ = '\\';
            switch (c) {
            case '"':
            case '\\': *to++ = char(c); break;
            case '\b': *to++ = 'b'; break;
            case '\t': *to++ = 't'; break;
            case '\n': *to++ = 'n'; break;
            case '\f': *to++ = 'f'; break;
            case '\r': *to++ = 'r'; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                *to++ = 'u';
                *to++ = '0';
                *to++ = '0';
                *to++ = hex[c >> 4];
                *to++ = hex[c & 0xF];
                break;
            }
            }
        }
        *to++ = '"';
        used_ = to - out_.data();
    }

    // Invalid UTF-8 becomes U+FFFD rather than a failure: stored strings come
    // from QString and are valid.
    void library(const Json &v)
    {
        const std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
        put(text.data(), qsizetype(text.size()));
    }

    QByteArray out_;
    qsizetype used_ = 0;
};

} // namespace

bool sameText(const Json &a, const Json &b)
{
    if (a.type() != b.type())
        return false;
    // Each kind read directly: the library's equality dispatches on both kinds
    // again at every node, and a commit compares whole documents.
    switch (a.type()) {
    case Json::value_t::object: {
        const auto &x = a.get_ref<const Json::object_t &>();
        const auto &y = b.get_ref<const Json::object_t &>();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first || !sameText(i->second, j->second))
                return false;
        }
        return true;
    }
    case Json::value_t::array: {
        const auto &x = a.get_ref<const Json::array_t &>();
        const auto &y = b.get_ref<const Json::array_t &>();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!sameText(x[i], y[i]))
                return false;
        }
        return true;
    }
    case Json::value_t::string: return a.get_ref<const std::string &>() == b.get_ref<const std::string &>();
    case Json::value_t::boolean: return a.get_ref<const Json::boolean_t &>() == b.get_ref<const Json::boolean_t &>();
    case Json::value_t::number_integer:
        return a.get_ref<const Json::number_integer_t &>() == b.get_ref<const Json::number_integer_t &>();
    case Json::value_t::number_unsigned:
        return a.get_ref<const Json::number_unsigned_t &>() == b.get_ref<const Json::number_unsigned_t &>();
    case Json::value_t::number_float: {
        // The bits: -0.0 is written apart from 0.0.
        return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    }
    default: return a == b;
    }
}

QByteArray dump(const Json &value)
{
    CompactWriter writer;
    writer.value(value);
    return writer.take();
}

QString dumpString(const Json &value) { return QString::fromUtf8(dump(value)); }

namespace {

bool isContainer(const Json &v) { return v.is_object() || v.is_array(); }

// Runs `compare(begin, end)` over [0, count), in pieces on the shared pool
// when there are many (this thread takes its share, and all of it when the
// pool is busy): comparing a document's records node by node mostly waits on
// memory.
template <typename Compare> void inPieces(std::size_t count, const Compare &compare)
{
    constexpr std::size_t kChildrenPerPiece = 1024;
    constexpr std::size_t kMaxPieces = 4;
    const std::size_t pieces = std::min(kMaxPieces, count / kChildrenPerPiece);
    if (pieces <= 1) {
        compare(std::size_t(0), count);
        return;
    }
    const std::size_t step = (count + pieces - 1) / pieces;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t begin = 0; begin < count; begin += step)
        ranges.emplace_back(begin, std::min(count, begin + step));
    QtConcurrent::blockingMap(
        ranges, [&compare](const std::pair<std::size_t, std::size_t> &range) { compare(range.first, range.second); });
}

// Per child of `later`, the same child of `earlier` (both containers of one kind).
void matchChildren(const Json &earlier, const Json &later, LayerMatch::Member &out)
{
    out.children.assign(later.size(), -1);
    if (later.is_array()) {
        const auto &was = earlier.get_ref<const Json::array_t &>();
        const auto &now = later.get_ref<const Json::array_t &>();
        const std::size_t common = std::min(was.size(), now.size());
        inPieces(common, [&](std::size_t begin, std::size_t end) {
            for (std::size_t j = begin; j < end; ++j)
                if (sameText(was[j], now[j]))
                    out.children[j] = qsizetype(j);
        });
        out.aligned = was.size() == now.size();
        return;
    }
    const auto &was = earlier.get_ref<const Json::object_t &>();
    const auto &now = later.get_ref<const Json::object_t &>();
    out.aligned = was.size() == now.size();
    // First the earlier child under each key: where it was, else through an
    // index made on first need (a member added or removed moves the others).
    std::vector<qsizetype> under(now.size(), -1);
    std::unordered_map<std::string_view, std::size_t> byKey;
    for (std::size_t j = 0; j < now.size(); ++j) {
        const std::string &key = (now.begin() + std::ptrdiff_t(j))->first;
        if (j < was.size() && (was.begin() + std::ptrdiff_t(j))->first == key) {
            under[j] = qsizetype(j);
            continue;
        }
        out.aligned = false;
        if (byKey.empty())
            for (std::size_t i = 0; i < was.size(); ++i)
                byKey.emplace((was.begin() + std::ptrdiff_t(i))->first, i);
        if (const auto found = byKey.find(key); found != byKey.end())
            under[j] = qsizetype(found->second);
    }
    inPieces(now.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j)
            if (under[j] >= 0
                && sameText((was.begin() + std::ptrdiff_t(under[j]))->second,
                            (now.begin() + std::ptrdiff_t(j))->second))
                out.children[j] = under[j];
    });
}

// Writes a container child by child, recording where each lies; copies the
// text of children `match` names from `earlier`.
void writeChildren(CompactWriter &writer, const Json &value, const LayerMatch::Member *match,
                   const LayeredText *earlier, const LayeredText::Member *was, LayeredText::Member &out)
{
    const bool object = value.is_object();
    const bool matched = match && was && match->children.size() == value.size();
    out.children.reserve(value.size());
    writer.put(object ? '{' : '[');
    std::size_t j = 0;
    const auto child = [&](const std::string *key, const Json &member) {
        if (j > 0)
            writer.put(',');
        const qsizetype begin = writer.size();
        const qsizetype from = matched ? match->children[j] : -1;
        if (from >= 0) {
            const auto &[b, e] = was->children[std::size_t(from)];
            writer.put(earlier->utf8.constData() + b, e - b);
        } else {
            if (key)
                writer.key(*key);
            writer.value(member);
        }
        out.children.emplace_back(begin, writer.size());
        ++j;
    };
    if (object)
        for (const auto &[key, member] : value.get_ref<const Json::object_t &>())
            child(&key, member);
    else
        for (const Json &element : value.get_ref<const Json::array_t &>())
            child(nullptr, element);
    writer.put(object ? '}' : ']');
}

} // namespace

LayerMatch matchLayers(const Json &earlier, const Json &later)
{
    LayerMatch match;
    if (!earlier.is_object() || !later.is_object())
        return match;
    match.objects = true;
    const auto &was = earlier.get_ref<const Json::object_t &>();
    const auto &now = later.get_ref<const Json::object_t &>();
    match.members.resize(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        const auto &[key, value] = *(now.begin() + std::ptrdiff_t(i));
        LayerMatch::Member &member = match.members[i];
        // A document has a few top-level keys: a scan finds them.
        for (std::size_t k = 0; k < was.size(); ++k)
            if ((was.begin() + std::ptrdiff_t(k))->first == key) {
                member.earlier = qsizetype(k);
                break;
            }
        if (member.earlier < 0)
            continue;
        const Json &before = (was.begin() + std::ptrdiff_t(member.earlier))->second;
        if (isContainer(value) && before.type() == value.type()) {
            matchChildren(before, value, member);
            member.same = member.aligned
                && std::all_of(member.children.begin(), member.children.end(),
                               [j = qsizetype(0)](qsizetype at) mutable { return at == j++; });
        } else {
            member.same = sameText(before, value);
        }
    }
    return match;
}

LayeredText dumpLayered(const Json &later, const LayerMatch *match, const LayeredText *earlier)
{
    CompactWriter writer;
    LayeredText out;
    if (!later.is_object()) {
        writer.value(later);
        out.utf8 = writer.take();
        return out;
    }
    if (!match || !match->objects || !earlier || match->members.size() != later.size())
        match = nullptr;
    // Room for the text to grow a little without doubling: a large buffer's
    // doubling near its end would hold three texts at once.
    if (earlier)
        writer.reserve(earlier->utf8.size() + earlier->utf8.size() / 8 + 4096);
    const auto &members = later.get_ref<const Json::object_t &>();
    out.members.resize(members.size());
    writer.put('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto &[key, value] = *(members.begin() + std::ptrdiff_t(i));
        if (i > 0)
            writer.put(',');
        writer.key(key);
        LayeredText::Member &written = out.members[i];
        written.begin = writer.size();
        const LayerMatch::Member *matched = match ? &match->members[i] : nullptr;
        const LayeredText::Member *was = matched && matched->earlier >= 0
                && std::size_t(matched->earlier) < earlier->members.size()
            ? &earlier->members[std::size_t(matched->earlier)]
            : nullptr;
        if (was && matched->same) {
            // The whole value as it was, and its children where they now lie.
            writer.put(earlier->utf8.constData() + was->begin, was->end - was->begin);
            const qsizetype shift = written.begin - was->begin;
            written.children.reserve(was->children.size());
            for (const auto &[b, e] : was->children)
                written.children.emplace_back(b + shift, e + shift);
        } else if (isContainer(value)) {
            writeChildren(writer, value, matched, earlier, was, written);
        } else {
            writer.value(value);
        }
        written.end = writer.size();
    }
    writer.put('}');
    out.utf8 = writer.take();
    return out;
}

void catchUp(Json &earlier, const Json &later, const LayerMatch &match)
{
    if (!match.objects || !earlier.is_object() || !later.is_object() || match.members.size() != later.size()) {
        earlier = later;
        return;
    }
    auto &was = earlier.get_ref<Json::object_t &>();
    const auto &now = later.get_ref<const Json::object_t &>();
    // Built apart and moved in: the members' own growth would copy them (their keys are const).
    Json::object_t rebuilt;
    rebuilt.reserve(now.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        const auto &[key, value] = *(now.begin() + std::ptrdiff_t(i));
        const LayerMatch::Member &member = match.members[i];
        if (member.earlier < 0) {
            rebuilt.emplace_back(key, value);
            continue;
        }
        Json &before = (was.begin() + member.earlier)->second;
        if (member.same) {
            rebuilt.emplace_back(key, std::move(before));
            continue;
        }
        if (member.children.size() != value.size() || !isContainer(value) || before.type() != value.type()) {
            rebuilt.emplace_back(key, value);
            continue;
        }
        if (member.aligned) {
            // The same keys in the same places: only what changed is replaced.
            for (std::size_t j = 0; j < member.children.size(); ++j)
                if (member.children[j] < 0) {
                    if (value.is_array())
                        before[j] = value[j];
                    else
                        (before.get_ref<Json::object_t &>().begin() + std::ptrdiff_t(j))->second =
                            (value.get_ref<const Json::object_t &>().begin() + std::ptrdiff_t(j))->second;
                }
            rebuilt.emplace_back(key, std::move(before));
            continue;
        }
        Json container = value.is_array() ? Json::array() : Json::object();
        if (value.is_array()) {
            auto &from = before.get_ref<Json::array_t &>();
            auto &into = container.get_ref<Json::array_t &>();
            into.reserve(value.size());
            for (std::size_t j = 0; j < member.children.size(); ++j)
                into.push_back(member.children[j] < 0 ? value[j] : std::move(from[std::size_t(member.children[j])]));
        } else {
            auto &from = before.get_ref<Json::object_t &>();
            auto &into = container.get_ref<Json::object_t &>();
            into.reserve(value.size());
            const auto &children = value.get_ref<const Json::object_t &>();
            for (std::size_t j = 0; j < member.children.size(); ++j) {
                const auto &[childKey, child] = *(children.begin() + std::ptrdiff_t(j));
                if (member.children[j] < 0)
                    into.emplace_back(childKey, child);
                else
                    into.emplace_back(childKey, std::move((from.begin() + member.children[j])->second));
            }
        }
        rebuilt.emplace_back(key, std::move(container));
    }
    was.swap(rebuilt);
}

const Json *find(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<qint64> asInt(const Json &v)
{
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    return std::nullopt;
}

std::optional<double> asFiniteDouble(const Json &v)
{
    if (!v.is_number())
        return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

qint64 truncatedInt(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v)
        return 0;
    if (auto i = asInt(*v))
        return *i;
    // 2^63 itself does not fit: the bound is exclusive on both sides.
    if (auto d = asFiniteDouble(*v); d && *d > -9223372036854775808.0 && *d < 9223372036854775808.0)
        return qint64(*d);
    return 0;
}

std::optional<QString> optString(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

std::optional<bool> optBool(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> optInt(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    return v ? asInt(*v) : std::nullopt;
}

std::optional<double> optDouble(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    return v ? asFiniteDouble(*v) : std::nullopt;
}

std::optional<QStringList> optStringList(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(v->size()));
    for (const Json &e : *v) {
        if (!e.is_string())
            return std::nullopt;
        out.append(fromStd(e.get_ref<const std::string &>()));
    }
    return out;
}

const Json &requireObject(const Json &value, const QString &message)
{
    if (!value.is_object())
        throw TypeError(message);
    return value;
}

const Json &requireArray(const Json &value, const QString &message)
{
    if (!value.is_array())
        throw TypeError(message);
    return value;
}

QString requireString(const Json &object, std::string_view key, const QString &message)
{
    auto v = optString(object, key);
    if (!v)
        throw TypeError(message);
    return *v;
}

bool requireBool(const Json &object, std::string_view key, const QString &message)
{
    auto v = optBool(object, key);
    if (!v)
        throw TypeError(message);
    return *v;
}

qint64 requireInt(const Json &object, std::string_view key, const QString &message)
{
    auto v = optInt(object, key);
    if (!v)
        throw TypeError(message);
    return *v;
}

} // namespace json
