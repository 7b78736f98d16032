#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// How the user reaches the calendar views: by touch or with a pointer.
enum class CalendarInputMode {
    touch,
    pointer,
};

namespace calendar_input_mode {

QString name(CalendarInputMode mode);
std::optional<CalendarInputMode> fromName(QStringView name);

} // namespace calendar_input_mode
