#pragma once

// What the sources of MirvoEventService share; no other file includes this.

#include "shared/models/mirvo_calendar.h"

#include <QString>
#include <algorithm>
#include <vector>

namespace event_service_detail {

inline const QString kWritableCalendar = QStringLiteral("Choose a writable Mirvo calendar.");

// The occurrence key `oldKey` ("<ID>/<rest>") of the event `newId`.
inline QString rekey(const QString &newId, const QString &oldKey)
{
    const qsizetype slash = oldKey.indexOf(QLatin1Char('/'));
    return newId + (slash < 0 ? QString() : oldKey.mid(slash));
}

inline bool containsCalendar(const std::vector<MirvoCalendar> &calendars, const QString &id)
{
    return std::any_of(calendars.begin(), calendars.end(), [&](const MirvoCalendar &c) { return c.id() == id; });
}

} // namespace event_service_detail
