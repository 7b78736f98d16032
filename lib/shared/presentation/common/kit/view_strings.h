#pragma once

#include "shared/services/text/app_strings.h"

class QWidget;

// The strings of the app scope above `from` (registering the nearest view as a
// dependent); outside any app scope, strings over no table, which read as
// their keys.
AppStrings viewStrings(QWidget *from);

class AppSettings;

// The stored settings the texts follow (registering the nearest view as a
// dependent); outside any app scope, the defaults.
const AppSettings &viewSettings(QWidget *from);
