#pragma once

#include "shared/app/theme.h"

// The compact form theme desktop panels and choice windows draw their content
// in: a grey page under white (light) or graphite (dark) containers, hairline
// separators, 13-pixel text, 28-high controls rounded 6. Made from the given
// theme by its brightness; the accent (primary roles) stays the theme's.
ui::AppTheme desktopPanelTheme(const ui::AppTheme &theme);
