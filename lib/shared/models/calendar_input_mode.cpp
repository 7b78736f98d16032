/*
 * Translates the two input modes to fixed lower-case texts and back; the match is exact, so
 * "Touch" or an empty text gives none.
 */
#include "shared/models/calendar_input_mode.h"

namespace calendar_input_mode {

QString name(CalendarInputMode mode)
{
    return mode == CalendarInputMode::touch ? QStringLiteral("touch") : QStringLiteral("pointer");
}

std::optional<CalendarInputMode> fromName(QStringView name)
{
    if (name == u"touch")
        return CalendarInputMode::touch;
    if (name == u"pointer")
        return CalendarInputMode::pointer;
    return std::nullopt;
}

} // namespace calendar_input_mode
