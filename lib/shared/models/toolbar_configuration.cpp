/*
 * Supplies the two preset toolbars and converts a configuration to and from JSON. Reading is
 * lenient: without an item array the whole value falls back to the default toolbar, while a bad
 * item is merely skipped and a bad split is replaced or clamped.
 */
#include "shared/models/toolbar_configuration.h"

#include "shared/utils/json.h"

#include <algorithm>

namespace {
constexpr int kMinSplit = 1;
constexpr int kMaxSplit = 7;
using I = CalendarToolbarItem;
} // namespace

const ToolbarConfiguration &ToolbarConfiguration::defaultConfiguration()
{
    static const ToolbarConfiguration config(
        {I::addEvent, I::settings, I::search, I::memo, I::dayView, I::weekView, I::monthView, I::today}, 7);
    return config;
}

const ToolbarConfiguration &ToolbarConfiguration::firstRunConfiguration()
{
    static const ToolbarConfiguration config({I::addEvent, I::settings, I::search, I::memo, I::dayView, I::monthView,
                                              I::today, I::weekView, I::yearView, I::dateBackground},
                                             7);
    return config;
}

ToolbarConfiguration ToolbarConfiguration::fromJson(const Json &value)
{
    const Json *items = json::find(value, "items");
    if (!items || !items->is_array())
        return defaultConfiguration();
    // An array that is empty, or whose items are all dropped, gives a toolbar without buttons, not
    // the default one.
    QList<CalendarToolbarItem> out;
    for (const Json &e : *items) {
        if (!e.is_string())
            continue;
        const auto item = calendar_toolbar_item::fromName(json::fromStd(e.get_ref<const std::string &>()));
        // The first occurrence of a duplicate keeps its place and later ones are skipped.
        if (!item || *item == I::lunarBirthday || out.contains(*item))
            continue;
        out.append(*item);
    }
    int split = kMaxSplit;
    if (const Json *s = json::find(value, "splitIndex")) {
        // Clamped as a 64-bit number before narrowing, so a huge value cannot wrap: 0 becomes 1
        // and 12 becomes 7. A missing or unreadable split stays at 7.
        if (auto i = json::asInt(*s))
            split = int(std::clamp<qint64>(*i, kMinSplit, kMaxSplit));
    }
    return ToolbarConfiguration(std::move(out), split);
}

Json ToolbarConfiguration::toJson() const
{
    Json names = Json::array();
    for (CalendarToolbarItem item : items_)
        names.push_back(calendar_toolbar_item::name(item).toStdString());
    Json out = Json::object();
    out["items"] = std::move(names);
    out["splitIndex"] = splitIndex_;
    return out;
}
