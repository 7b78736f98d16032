/*
 * Keeps the preference-given opacity and the user's own one apart, and notifies listeners when a
 * change to either one matters and the store is not yet disposed.
 */
#include "shared/services/month_calendar_decoration_store.h"

#include "shared/utils/errors.h"

#include <algorithm>
#include <cmath>

namespace {
double checkedOpacity(double value)
{
    // Has to come before the clamp, since std::clamp would hand a NaN straight back.
    if (!std::isfinite(value))
        throw FormatError(QStringLiteral("Invalid date color opacity"));
    return std::clamp(value, MonthCalendarDecorationStore::minOpacity, MonthCalendarDecorationStore::maxOpacity);
}
} // namespace

void MonthCalendarDecorationStore::useFallbackOpacity(double value)
{
    const double clamped = checkedOpacity(value);
    // Compared after clamping, so 0.9 following 0.8 is no change.
    if (clamped == fallbackOpacity_)
        return;
    fallbackOpacity_ = clamped;
    if (!userOpacity_ && !lifetime_.ended())
        notifyListeners();
}

void MonthCalendarDecorationStore::setUserOpacity(std::optional<double> value)
{
    std::optional<double> next;
    if (value)
        next = checkedOpacity(*value);
    if (next == userOpacity_)
        return;
    userOpacity_ = next;
    if (!lifetime_.ended())
        notifyListeners();
}
