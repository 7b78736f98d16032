#pragma once

#include "shared/models/month_date_color.h"
#include "shared/services/text/app_strings.h"

#include <QString>

// The translated label a colour shows when it has no name of its own:
// "common.none" for colour 0, else "color." followed by its colour name.
QString monthDateColorDefaultLabel(const MonthDateColor &entry, const AppStrings &strings);

// What a palette entry is called on screen: its display name, else the default label.
QString monthDateColorLabel(const MonthDateColor &entry, const AppStrings &strings);
