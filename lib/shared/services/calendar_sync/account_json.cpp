/*
 * Reads, compares and edits the JSON maps of the account document. The readers answer a missing or
 * mistyped value with a null pointer, a shared null or a default, so callers can test the result
 * directly. Objects store their entries in a vector, which is why `member` grows them through
 * growByMoving and why an added key can invalidate references. The rest turns loosely typed values
 * into bounded numbers, colour text and a string order equal to that of UTF-16.
 */
#include "shared/services/calendar_sync/account_json.h"

#include "shared/utils/json.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace account_json {

// Array order matters but key order does not. Scalars use the library's own comparison, by which 1
// and 1.0 are equal.
bool equal(const Json &a, const Json &b)
{
    if (a.is_object() != b.is_object() || a.is_array() != b.is_array())
        return false;
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!equal(a[i], b[i]))
                return false;
        return true;
    }
    if (!a.is_object())
        return a == b;
    // Keys are unique, so with equal sizes it is enough that each key of `a` is found in `b`.
    if (a.size() != b.size())
        return false;
    // The maps' own lookups are linear: a large map is indexed once.
    constexpr std::size_t indexFrom = 16;
    if (b.size() < indexFrom) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            const Json *other = json::find(b, it.key());
            if (!other || !equal(it.value(), *other))
                return false;
        }
        return true;
    }
    // The views point into the keys of `b`, which must stay unchanged while the index lives.
    std::unordered_map<std::string_view, const Json *> index;
    index.reserve(b.size());
    for (auto it = b.begin(); it != b.end(); ++it)
        index.emplace(it.key(), &it.value());
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto found = index.find(it.key());
        if (found == index.end() || !equal(it.value(), *found->second))
            return false;
    }
    return true;
}

// Ordinary vector growth would copy the entries with their nested values, because their keys are
// const and cannot be moved without a possible throw. Here only keys are copied. A full map of 8
// grows to 16, an empty one to `least`.
void growByMoving(Json &map, std::size_t least)
{
    auto &entries = map.get_ref<Json::object_t &>();
    if (entries.size() < entries.capacity())
        return;
    Json::object_t grown;
    grown.reserve(std::max(least, entries.size() * 2));
    for (auto &entry : entries)
        grown.emplace_back(entry.first, std::move(entry.second));
    entries.swap(grown);
}

// Finds the key or appends it as null. The reference is good until the next key is added to the
// same map.
Json &member(Json &map, const std::string &key)
{
    for (auto &entry : map.get_ref<Json::object_t &>())
        if (entry.first == key)
            return entry.second;
    growByMoving(map, 8);
    auto &entries = map.get_ref<Json::object_t &>();
    entries.emplace_back(key, Json());
    return entries.back().second;
}

const Json *present(const Json &map, std::string_view key)
{
    const Json *value = json::find(map, key);
    return value && !value->is_null() ? value : nullptr;
}

// The shared null lets callers write comparisons such as field(x, key) == true, which are false
// for a missing key.
const Json &field(const Json &map, std::string_view key)
{
    static const Json none;
    const Json *found = json::find(map, key);
    return found ? *found : none;
}

// Only a boolean true counts; 1 or "true" does not.
bool flagged(const Json &map, std::string_view key) { return field(map, key) == true; }

const Json *mapField(const Json &map, std::string_view key)
{
    const Json *value = json::find(map, key);
    return value && value->is_object() ? value : nullptr;
}

bool listedCalendar(const Json &record)
{
    return field(record, "type") == "CALENDAR" && !flagged(record, "deleted") && !flagged(record, "removed");
}

// A record without a server part, or without a readable role, counts as owned. A partial server
// part rules ownership out.
bool ownedCalendar(const Json &record)
{
    const Json *server = mapField(record, "server");
    const Json *role = server ? present(*server, "effectiveRole") : nullptr;
    const bool owner = !role || !role->is_string() || role->get_ref<const std::string &>() == "OWNER";
    return owner && !(server && field(*server, "partial") == true);
}

std::string calendarColorText(long long argb)
{
    static const char digits[] = "0123456789ABCDEF";
    // Drops the alpha byte: 0xFF526B4E gives #526B4E.
    const auto rgb = std::uint32_t(argb) & 0xFFFFFFu;
    std::string out = "#";
    for (int shift = 20; shift >= 0; shift -= 4)
        out += digits[(rgb >> shift) & 0xF];
    return out;
}

// A draft hides the server part completely; the two are not merged.
const Json &currentInput(const Json &record)
{
    static const Json empty = Json::object();
    if (const Json *draft = mapField(record, "draft"))
        return *draft;
    if (const Json *server = mapField(record, "server"))
        return *server;
    return empty;
}

void dropTodoIntents(Json &document, const std::string &eventId)
{
    Json *intents = document.contains("todoIntents") ? &document["todoIntents"] : nullptr;
    if (!intents || !intents->is_object())
        return;
    // Rebuilt in one pass, since erasing from the vector would shift the later entries each time.
    Json kept = Json::object();
    kept.get_ref<Json::object_t &>().reserve(intents->size());
    for (auto it = intents->begin(); it != intents->end(); ++it)
        if (!(field(it.value(), "eventId") == eventId))
            kept.get_ref<Json::object_t &>().emplace_back(it.key(), std::move(it.value()));
    *intents = std::move(kept);
}

// A missing or non-numeric order is 0. Reals are clamped before the cast, because casting
// something like 1e300 to an integer is undefined.
long long calendarSortOrder(const Json &input)
{
    const Json *order = json::find(input, "sortOrder");
    if (!order)
        return 0;
    if (std::optional<qint64> whole = json::asInt(*order))
        return std::clamp<long long>(*whole, -maxSortOrder, maxSortOrder);
    if (std::optional<double> real = json::asFiniteDouble(*order))
        return (long long)std::clamp(*real, -double(maxSortOrder), double(maxSortOrder));
    return 0;
}

// A revision stored as a real, such as 3.0, reads as 0.
long long storedRevision(const Json &record)
{
    const Json *value = json::find(record, "revision");
    return value && value->is_number_integer() ? json::asInt(*value).value_or(0) : 0;
}

// Stays at the maximum instead of overflowing, which is undefined for signed integers.
long long revisionAfter(long long revision)
{
    return revision == std::numeric_limits<long long>::max() ? revision : revision + 1;
}

namespace {

// The code point starting at `i` of valid UTF-8, ranked as UTF-16 orders it:
// the supplementary planes (surrogate pairs) come before U+E000..U+FFFF.
std::uint32_t utf16RankAt(const std::string &text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(text[k])); };
    std::uint32_t c = byte(i);
    int more = 0;
    if (c >= 0xF0) {
        c &= 0x07;
        more = 3;
    } else if (c >= 0xE0) {
        c &= 0x0F;
        more = 2;
    } else if (c >= 0xC0) {
        c &= 0x1F;
        more = 1;
    }
    // The size test stops at the end of a text that breaks off inside a character.
    for (int k = 1; k <= more && i + std::size_t(k) < text.size(); ++k)
        c = (c << 6) | (byte(i + std::size_t(k)) & 0x3F);
    // The shift lifts this range above the last code point, 0x10FFFF. U+FF5E ranks as 0x11FF5E and
    // so follows U+1F600, just as its unit FF5E follows the surrogate D83D.
    return c >= 0xE000 && c <= 0xFFFF ? c + 0x110000 : c;
}

} // namespace

bool textLess(const std::string &a, const std::string &b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    // One text is a prefix of the other: the shorter comes first, and equal texts give false.
    if (i == n)
        return a.size() < b.size();
    // Back to the start of the code point where they part.
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80)
        --i;
    // The bytes before `i` are equal in both texts, so one index serves both. For C3 A9 and C3 A8
    // the bytes part at 1, and decoding from 0 compares E9 with E8.
    return utf16RankAt(a, i) < utf16RankAt(b, i);
}

std::optional<std::string> text(const Json &map, std::string_view key)
{
    const Json *value = map.is_object() ? json::find(map, key) : nullptr;
    return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// Compares in place, without the copy that `text` makes.
bool textIs(const Json &map, std::string_view key, std::string_view text)
{
    const Json *value = map.is_object() ? json::find(map, key) : nullptr;
    return value && value->is_string() && value->get_ref<const std::string &>() == text;
}

} // namespace account_json
