/*
 * Ties the toolbar items to their texts through one array indexed by enum value, which the item
 * lists and both name conversions read. The lists are built once, on first use, and shared by
 * reference afterwards.
 */
#include "shared/models/calendar_toolbar_item.h"

#include <array>

namespace calendar_toolbar_item {
namespace {

// The position is the enum value: u"memo" at index 3 is CalendarToolbarItem::memo. A new item
// needs its name at the same place here as in the enum.
constexpr std::array<const char16_t *, 18> kItemNames = {
    u"today",         u"settings",       u"search",             u"memo",         u"ai",
    u"addEvent",      u"dayView",        u"weekView",           u"monthView",    u"yearView",
    u"dateBackground", u"eventExport",   u"calendarVisibility", u"imageGallery", u"lunarBirthday",
    u"duplicateCleanup", u"eventTrash",  u"dateCalculator",
};

// Catches a differing count only, through the last enumerator (17 + 1 = 18); two swapped names
// would still compile.
static_assert(kItemNames.size() == std::size_t(CalendarToolbarItem::dateCalculator) + 1);

} // namespace

const QList<CalendarToolbarItem> &values()
{
    static const QList<CalendarToolbarItem> all = [] {
        QList<CalendarToolbarItem> out;
        for (std::size_t i = 0; i < kItemNames.size(); ++i)
            out.append(CalendarToolbarItem(i));
        return out;
    }();
    return all;
}

const QList<CalendarToolbarItem> &japanItems()
{
    static const QList<CalendarToolbarItem> items = [] {
        QList<CalendarToolbarItem> out = values();
        out.removeAll(CalendarToolbarItem::lunarBirthday);
        return out;
    }();
    return items;
}

QString name(CalendarToolbarItem item)
{
    // A value cast from outside the enum, negative ones included, becomes an index past the end
    // and gives an empty string.
    const auto i = std::size_t(item);
    return i < kItemNames.size() ? QString::fromUtf16(kItemNames[i]) : QString();
}

std::optional<CalendarToolbarItem> fromName(QStringView name)
{
    for (std::size_t i = 0; i < kItemNames.size(); ++i) {
        if (name == QStringView(kItemNames[i]))
            return CalendarToolbarItem(i);
    }
    return std::nullopt;
}

QString textForm(CalendarToolbarItem item) { return QStringLiteral("CalendarToolbarItem.") + name(item); }

bool carriesSelectedState(CalendarToolbarItem item)
{
    return item == CalendarToolbarItem::dayView || item == CalendarToolbarItem::weekView ||
           item == CalendarToolbarItem::monthView;
}

} // namespace calendar_toolbar_item
