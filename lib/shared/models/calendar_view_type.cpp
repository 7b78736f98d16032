/*
 * Converts view types to names and back through one array indexed by enum value.
 */
#include "shared/models/calendar_view_type.h"

#include <array>

namespace calendar_view_type {
namespace {
// Order must follow the enum: u"week" at 1 is CalendarViewType::week, and reordering would change
// what stored names mean.
constexpr std::array<const char16_t *, 4> kNames = {u"month", u"week", u"day", u"year"};
}

QString name(CalendarViewType type)
{
    const auto i = std::size_t(type);
    return i < kNames.size() ? QString::fromUtf16(kNames[i]) : QString();
}

std::optional<CalendarViewType> fromName(QStringView name)
{
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == QStringView(kNames[i]))
            return CalendarViewType(i);
    }
    return std::nullopt;
}

} // namespace calendar_view_type
