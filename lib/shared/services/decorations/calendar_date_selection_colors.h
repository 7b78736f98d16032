#pragma once

#include "shared/models/target_platform.h"
#include "shared/utils/color_scheme.h"

#include <QtGlobal>

class AppSettings;

// The colours of the selected-date marker that every calendar view draws: the
// theme's primary colour over its surface, or a grey marker for a grey accent,
// with the text on it kept legible. ARGB values.
struct CalendarDateSelectionColors {
    quint32 background = 0;
    // Text and glyphs on the marker: white or black.
    quint32 foreground = 0;
    // A faint outline in the foreground colour.
    quint32 border = 0;

    // The accent the user chose decides only whether the marker is grey: the
    // system accent (the scheme's primary) when the settings follow the system's
    // colours on `platform`, else the light or dark accent preference.
    static CalendarDateSelectionColors fromSettings(const ColorScheme &scheme, TargetPlatform platform,
                                                    const AppSettings &settings);
    static CalendarDateSelectionColors fromTheme(const ColorScheme &scheme, bool neutral);
    // The accent the user chose: the scheme's primary when the settings follow the
    // system's colours on `platform`, else the light or dark accent preference.
    static quint32 accentOf(const ColorScheme &scheme, TargetPlatform platform, const AppSettings &settings);

    bool operator==(const CalendarDateSelectionColors &) const = default;
};
