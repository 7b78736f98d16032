#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The calendar's main views, stored by value name.
enum class CalendarViewType {
    month,
    week,
    day,
    year,
};

namespace calendar_view_type {

QString name(CalendarViewType type);
// The first value (in declaration order) whose name equals `name`.
std::optional<CalendarViewType> fromName(QStringView name);

} // namespace calendar_view_type
