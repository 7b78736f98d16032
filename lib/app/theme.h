#pragma once

#include "shared/models/app_settings.h"
#include "shared/models/target_platform.h"
#include "shared/utils/color_scheme.h"

#include <QFont>
#include <QList>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace app {

// A locale as the text styles carry it: its text form is the language tag with
// hyphens ("zh-Hant-TW").
struct TextLocale {
    QString language;
    QString script;
    QString country;

    static TextLocale fromTag(QStringView tag); // "zh_Hant_TW", "zh-Hans-CN", "ja"
    QString tag() const;
    bool operator==(const TextLocale &) const = default;
};

// The locale text styles carry for a locale: Chinese in canonical form with its
// script and region (so the glyph variants of that region are chosen); any
// other locale as it is.
TextLocale textRenderingLocale(const TextLocale &locale);

struct TextStyle {
    double size = 14;
    QFont::Weight weight = QFont::Normal;
    std::optional<TextLocale> locale;
    QStringList fallbackFamilies;

    // The font of the style over a base family (fallbacks after it).
    QFont font(const QString &family = {}) const;
    bool operator==(const TextStyle &) const = default;
};

// The fifteen styles: display, headline, title, body and label, each large, medium and small.
struct TextTheme {
    enum Style {
        displayLarge, displayMedium, displaySmall, headlineLarge, headlineMedium, headlineSmall,
        titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall,
        labelLarge, labelMedium, labelSmall, count
    };
    std::array<std::optional<TextStyle>, count> styles;

    static TextTheme standard();
    bool operator==(const TextTheme &) const = default;
};

struct AppTheme {
    Brightness brightness = Brightness::light;
    TargetPlatform platform = TargetPlatform::windows;
    ColorScheme scheme;
    quint32 pageBackground = 0;     // the scheme's surface
    quint32 appBarBackground = 0;   // the scheme's surface
    bool appBarCenterTitle = false;
    double appBarScrolledUnderElevation = 1;
    bool outlinedTextFields = true;
    double bottomNavigationBarHeight = 72;
    double floatingActionButtonElevation = 2;
    bool horizontalPageTransitions = false; // the touch platform's transition
    TextTheme textTheme = TextTheme::standard();
    TextTheme primaryTextTheme = TextTheme::standard();

    // The widget palette of the scheme.
    QPalette palette() const;
};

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

// Makes the Chinese families the styles name resolve to faces this machine has
// (the system's CJK fonts stand in for the Windows and macOS families).
void installChineseFontSubstitutes();
// The same, once, and only when the locale is Chinese (enumerating the system's
// fonts costs start-up time that other languages do not need).
void installChineseFontSubstitutesFor(const TextLocale &locale);

} // namespace app
