#pragma once

#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/models/target_platform.h"
#include "shared/utils/color_scheme.h"

#include <functional>
#include <optional>

namespace app {

// The theme's value types live in the toolkit; the rules that fill them live here.
using ui::AppTheme;
using ui::TextLocale;
using ui::TextStyle;
using ui::TextTheme;

// The locale text styles carry for a locale: Chinese in canonical form with its
// script and region (so the glyph variants of that region are chosen); any
// other locale as it is.
TextLocale textRenderingLocale(const TextLocale &locale);

// Chinese locales: every style gets the rendering locale, and on Windows and
// macOS the platform's Chinese families ahead of its own fallbacks (each once).
// Other locales: the theme unchanged.
AppTheme withAppTypography(AppTheme theme, const TextLocale &locale);

struct AppThemeInputs {
    AppSettings settings = AppSettings::windowsDefaults();
    TargetPlatform platform = TargetPlatform::windows;
    // Whether a Windows system appearance exists, and its accent once known.
    bool hasWindowsAppearance = false;
    std::optional<quint32> windowsAccent;
    // The macOS system scheme, when a macOS system appearance exists.
    std::function<ColorScheme(Brightness)> macOSSchemeFor;
    TextLocale locale{QStringLiteral("en"), {}, {}};
};

// The accent the theme of that brightness is made from.
quint32 appAccentColor(Brightness brightness, const AppThemeInputs &inputs);
AppTheme appTheme(Brightness brightness, const AppThemeInputs &inputs);
// The scheme of the splash, before the settings are read. Desktop: a neutral
// scheme from black (light) or white (dark), after the system's brightness;
// the touch platform: its light green scheme.
ColorScheme splashScheme(TargetPlatform platform, Brightness systemBrightness);
// The theme of the application around a scheme: the scheme's surface under pages
// and app bars, the platform's page transitions, the typography of the locale.
AppTheme appThemeFor(const ColorScheme &scheme, TargetPlatform platform, const TextLocale &locale);

// Makes the Chinese families the styles name resolve to faces this machine has
// (the system's CJK fonts stand in for the Windows and macOS families).
void installChineseFontSubstitutes();
// The same, once, and only when the locale is Chinese (enumerating the system's
// fonts costs start-up time that other languages do not need).
void installChineseFontSubstitutesFor(const TextLocale &locale);

} // namespace app
