#pragma once

#include "shared/utils/hct.h"

#include <QString>
#include <QtGlobal>
#include <utility>
#include <vector>

enum class Brightness { light, dark };

enum class SchemeVariant { tonalSpot, monochrome };

// Every colour role of a scheme, as ARGB.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    quint32 primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0;
    quint32 primaryFixed = 0, primaryFixedDim = 0, onPrimaryFixed = 0, onPrimaryFixedVariant = 0;
    quint32 secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
    quint32 secondaryFixed = 0, secondaryFixedDim = 0, onSecondaryFixed = 0, onSecondaryFixedVariant = 0;
    quint32 tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
    quint32 tertiaryFixed = 0, tertiaryFixedDim = 0, onTertiaryFixed = 0, onTertiaryFixedVariant = 0;
    quint32 error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
    quint32 surface = 0, onSurface = 0, surfaceDim = 0, surfaceBright = 0;
    quint32 surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0, surfaceContainerHigh = 0,
            surfaceContainerHighest = 0;
    quint32 onSurfaceVariant = 0, outline = 0, outlineVariant = 0, shadow = 0, scrim = 0;
    quint32 inverseSurface = 0, onInverseSurface = 0, inversePrimary = 0, surfaceTint = 0;

    bool operator==(const ColorScheme &) const = default;

    // Role name and value, in declaration order (for tests and tools).
    std::vector<std::pair<QString, quint32>> roles() const;
};

// The scheme of the tonal colour system for a seed colour, at standard contrast.
ColorScheme schemeFromSeed(quint32 seedArgb, Brightness brightness, SchemeVariant variant);

// The application's scheme for an accent: a grey accent (red, green and blue
// equal; alpha ignored) gives the neutral monochrome scheme, any other the
// tinted tonal-spot scheme.
SchemeVariant accentSchemeVariant(quint32 accentArgb);
ColorScheme appAccentColorScheme(quint32 accentArgb, Brightness brightness);
