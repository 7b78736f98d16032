#include "shared/services/calendar_sync/account_json.h"

#include "shared/utils/json.h"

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

} // namespace account_json
