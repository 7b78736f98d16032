#include "shared/services/calendar_sync/account_json.h"

#include "shared/utils/json.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace account_json {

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
    for (int k = 1; k <= more && i + std::size_t(k) < text.size(); ++k)
        c = (c << 6) | (byte(i + std::size_t(k)) & 0x3F);
    return c >= 0xE000 && c <= 0xFFFF ? c + 0x110000 : c;
}

} // namespace

bool textLess(const std::string &a, const std::string &b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    if (i == n)
        return a.size() < b.size();
    // Back to the start of the code point where they part.
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80)
        --i;
    return utf16RankAt(a, i) < utf16RankAt(b, i);
}

} // namespace account_json
