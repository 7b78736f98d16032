#pragma once

#include "shared/presentation/settings/calendar_management_screen.h"

namespace app {

// The calendar list as the desktop workspace's calendars panel shows it, on
// every desktop platform.
class MacOSCalendarSettingsScreen : public CalendarManagementScreen {
    Q_OBJECT

public:
    explicit MacOSCalendarSettingsScreen(QWidget *parent = nullptr) : CalendarManagementScreen(parent)
    {
        setObjectName(QStringLiteral("macos-calendars-popover"));
    }
};

} // namespace app
