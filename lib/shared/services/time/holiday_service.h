#pragma once

#include "shared/utils/civil_date.h"
#include "shared/utils/lunar_calendar.h"

#include <QString>
#include <optional>

// Japanese national holidays (by rule, 2000 ... 2099) and Chinese lunar dates
// for the calendar views. Stateless; every answer is a shared constant text.
class HolidayService {
public:
    // The holiday's Japanese name, or none; none outside 2000 ... 2099.
    static std::optional<QString> japanese(CivilDate date);
    // The Chinese lunar date. StateError outside the lunar calendar's range.
    static LunarDate lunar(CivilDate date);
    // The month name with "月" on a lunar month's first day, else the day name.
    static const QString &lunarLabel(CivilDate date);
};
