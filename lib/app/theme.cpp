/*
 * Turns settings, platform and locale into the application's theme. appTheme chooses a colour
 * scheme, either the macOS system's or one made from an accent, and passes it to appThemeFor,
 * which fills in the surfaces and finishes with withAppTypography. The splash scheme needs only
 * the platform and the system brightness. The font substitutes are registered under the same
 * family names that withAppTypography puts into the styles, so a family changed in one place must
 * be changed in the other.
 */
#include "app/theme.h"

#include <QFontDatabase>
#include <QHash>
#include <variant>

namespace app {

namespace {

// Lower-cases the code before the lookup, then swaps an older or alternative code for the one used
// here: "IW" gives "he", while an unlisted "ZH" just becomes "zh".
QString canonicalLanguage(const QString &code)
{
    static const QHash<QString, QString> replaced = {
        {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"tl", "fil"}};
    const QString lower = code.toLower();
    return replaced.value(lower, lower);
}

// The same for regions, in upper case: "zr" gives "CD" and "tw" gives "TW".
QString canonicalCountry(const QString &code)
{
    static const QHash<QString, QString> replaced = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
    const QString upper = code.toUpper();
    return replaced.value(upper, upper);
}

} // namespace

TextLocale textRenderingLocale(const TextLocale &locale)
{
    if (canonicalLanguage(locale.language) != QLatin1String("zh"))
        return locale;
    // The script passes through untouched; only language and region are normalised, so {"ZH",
    // "Hant", "tw"} becomes {"zh", "Hant", "TW"}.
    return TextLocale{QStringLiteral("zh"), locale.script, canonicalCountry(locale.country)};
}

AppTheme withAppTypography(AppTheme theme, const TextLocale &locale)
{
    if (canonicalLanguage(locale.language) != QLatin1String("zh"))
        return theme;
    static const QStringList traditionalCountries = {"TW", "HK", "MO"};
    // Script or region alone is enough: "Hant" without a region and "hk" without a script both
    // count as traditional. A bare "zh" counts as simplified. The script comparison is
    // case-sensitive.
    const bool traditional = locale.script == QLatin1String("Hant")
                             || traditionalCountries.contains(canonicalCountry(locale.country));
    QStringList families;
    switch (theme.platform) {
    case TargetPlatform::windows:
        families = traditional ? QStringList{"Microsoft JhengHei UI", "Microsoft JhengHei"}
                               : QStringList{"Microsoft YaHei UI", "Microsoft YaHei"};
        break;
    case TargetPlatform::macOS:
        families = QStringList{traditional ? "PingFang TC" : "PingFang SC"};
        break;
    case TargetPlatform::other: break;
    }
    const TextLocale rendering = textRenderingLocale(locale);
    auto apply = [&](TextTheme &t) {
        for (auto &style : t.styles) {
            if (!style)
                continue;
            // Set before the family check, so styles on a platform without a family list still
            // carry the locale.
            style->locale = rendering;
            if (families.isEmpty())
                continue;
            // Platform families go first, then the style's own fallbacks in their old order,
            // without repeats: {"A", "PingFang SC"} merged with {"PingFang SC"} gives {"PingFang
            // SC", "A"}. Applying it again changes nothing.
            QStringList merged = families;
            for (const QString &f : std::as_const(style->fallbackFamilies))
                if (!merged.contains(f))
                    merged << f;
            style->fallbackFamilies = merged;
        }
    };
    apply(theme.textTheme);
    apply(theme.primaryTextTheme);
    return theme;
}

quint32 appAccentColor(Brightness brightness, const AppThemeInputs &inputs)
{
    // The system accent wins only when all three conditions hold. While it is still unknown, the
    // choice falls through to the stored colour for this brightness.
    if (inputs.settings.usesSystemColorsFor(TargetPlatform::windows) && inputs.hasWindowsAppearance
        && inputs.windowsAccent)
        return *inputs.windowsAccent;
    const QString key = brightness == Brightness::dark ? QStringLiteral("darkModeAccentColor")
                                                       : QStringLiteral("lightModeAccentColor");
    const PreferenceValue value = inputs.settings.japan()[key];
    // A missing preference or one of another type falls through to the fixed colour. Opaque ARGB
    // values exceed a signed 32-bit integer (0xFF1F803F is 4280254527), so they are read as 64-bit
    // and cut to 32 bits here.
    if (const auto *argb = std::get_if<qint64>(&value))
        return quint32(*argb);
    return 0xFF1F803Fu;
}

ColorScheme splashScheme(TargetPlatform platform, Brightness systemBrightness)
{
    // The system brightness is not consulted on this platform, so a dark system gets the light
    // scheme too.
    if (platform == TargetPlatform::other)
        return schemeFromSeed(0xFF526B4Eu, Brightness::light, SchemeVariant::tonalSpot);
    if (systemBrightness == Brightness::dark)
        return appAccentColorScheme(0xFFFFFFFFu, Brightness::dark);
    return appAccentColorScheme(0xFF000000u, Brightness::light);
}

AppTheme appTheme(Brightness brightness, const AppThemeInputs &inputs)
{
    // The function is tested before use because calling an empty std::function throws; without it
    // the accent decides, even if system colours are wanted.
    const ColorScheme scheme = inputs.macOSSchemeFor && inputs.settings.usesSystemColorsFor(TargetPlatform::macOS)
                                   ? inputs.macOSSchemeFor(brightness)
                                   : appAccentColorScheme(appAccentColor(brightness, inputs), brightness);
    AppTheme theme = appThemeFor(scheme, inputs.platform, inputs.locale);
    // Replaces the brightness appThemeFor took from the scheme, so the theme reports the requested
    // one even if the system scheme carries another.
    theme.brightness = brightness;
    return theme;
}

AppTheme appThemeFor(const ColorScheme &scheme, TargetPlatform platform, const TextLocale &locale)
{
    AppTheme theme;
    theme.brightness = scheme.brightness;
    theme.platform = platform;
    theme.scheme = scheme;
    theme.pageBackground = scheme.surface;
    theme.appBarBackground = scheme.surface;
    theme.horizontalPageTransitions = platform == TargetPlatform::other;
    return withAppTypography(theme, locale);
}

void installChineseFontSubstitutes()
{
    const QStringList available = QFontDatabase::families();
    // Keeps the order of the candidates, so each list below is an order of preference.
    auto present = [&](const QStringList &candidates) {
        QStringList out;
        for (const QString &c : candidates)
            if (available.contains(c))
                out << c;
        return out;
    };
    const QStringList simplified = present({"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                                            "WenQuanYi Zen Hei", "Droid Sans Fallback"});
    const QStringList traditional = present({"Noto Sans CJK TC", "Source Han Sans TC", "WenQuanYi Micro Hei",
                                             "WenQuanYi Zen Hei", "Droid Sans Fallback"});
    for (const char *family : {"Microsoft YaHei UI", "Microsoft YaHei", "PingFang SC"})
        if (!available.contains(QString::fromLatin1(family)) && !simplified.isEmpty())
            QFont::insertSubstitutions(QString::fromLatin1(family), simplified);
    for (const char *family : {"Microsoft JhengHei UI", "Microsoft JhengHei", "PingFang TC"})
        if (!available.contains(QString::fromLatin1(family)) && !traditional.isEmpty())
            QFont::insertSubstitutions(QString::fromLatin1(family), traditional);
}

void installChineseFontSubstitutesFor(const TextLocale &locale)
{
    static bool installed = false;
    if (installed || canonicalLanguage(locale.language) != QLatin1String("zh"))
        return;
    // Set only after the language check, so a start in English followed by a switch to Chinese
    // still installs the substitutes.
    installed = true;
    installChineseFontSubstitutes();
}

} // namespace app
