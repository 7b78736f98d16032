#include "app/theme.h"

#include <QFontDatabase>
#include <QHash>
#include <QRegularExpression>
#include <variant>

namespace app {

namespace {

QString canonicalLanguage(const QString &code)
{
    static const QHash<QString, QString> replaced = {
        {"iw", "he"}, {"in", "id"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"tl", "fil"}};
    const QString lower = code.toLower();
    return replaced.value(lower, lower);
}

QString canonicalCountry(const QString &code)
{
    static const QHash<QString, QString> replaced = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
    const QString upper = code.toUpper();
    return replaced.value(upper, upper);
}

QColor color(quint32 argb) { return QColor::fromRgba(argb); }

} // namespace

TextLocale TextLocale::fromTag(QStringView tag)
{
    TextLocale l;
    const auto parts = tag.toString().split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    int i = 0;
    if (i < parts.size())
        l.language = parts[i++];
    if (i < parts.size() && parts[i].size() == 4) {
        l.script = parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
        ++i;
    }
    if (i < parts.size() && (parts[i].size() == 2 || parts[i].size() == 3))
        l.country = parts[i];
    return l;
}

QString TextLocale::tag() const
{
    QStringList parts{language};
    if (!script.isEmpty())
        parts << script;
    if (!country.isEmpty())
        parts << country;
    return parts.join(QLatin1Char('-'));
}

TextLocale textRenderingLocale(const TextLocale &locale)
{
    if (canonicalLanguage(locale.language) != QLatin1String("zh"))
        return locale;
    return TextLocale{QStringLiteral("zh"), locale.script, canonicalCountry(locale.country)};
}

QFont TextStyle::font(const QString &family) const
{
    QFont f;
    f.setPixelSize(int(size + 0.5));
    f.setWeight(weight);
    QStringList families;
    if (!family.isEmpty())
        families << family;
    families << fallbackFamilies;
    if (!families.isEmpty())
        f.setFamilies(families);
    return f;
}

TextTheme TextTheme::standard()
{
    // The third-generation type scale (sizes in logical pixels).
    const std::array<std::pair<double, QFont::Weight>, count> scale = {{
        {57, QFont::Normal}, {45, QFont::Normal}, {36, QFont::Normal},
        {32, QFont::Normal}, {28, QFont::Normal}, {24, QFont::Normal},
        {22, QFont::Normal}, {16, QFont::Medium}, {14, QFont::Medium},
        {16, QFont::Normal}, {14, QFont::Normal}, {12, QFont::Normal},
        {14, QFont::Medium}, {12, QFont::Medium}, {11, QFont::Medium},
    }};
    TextTheme t;
    for (int i = 0; i < count; ++i)
        t.styles[i] = TextStyle{scale[i].first, scale[i].second, std::nullopt, {}};
    return t;
}

QPalette AppTheme::palette() const
{
    QPalette p;
    const ColorScheme &s = scheme;
    p.setColor(QPalette::Window, color(pageBackground));
    p.setColor(QPalette::WindowText, color(s.onSurface));
    p.setColor(QPalette::Base, color(s.surfaceContainerLowest));
    p.setColor(QPalette::AlternateBase, color(s.surfaceContainerLow));
    p.setColor(QPalette::Text, color(s.onSurface));
    p.setColor(QPalette::PlaceholderText, color(s.onSurfaceVariant));
    p.setColor(QPalette::Button, color(s.surfaceContainer));
    p.setColor(QPalette::ButtonText, color(s.primary));
    p.setColor(QPalette::Highlight, color(s.primary));
    p.setColor(QPalette::HighlightedText, color(s.onPrimary));
    p.setColor(QPalette::ToolTipBase, color(s.inverseSurface));
    p.setColor(QPalette::ToolTipText, color(s.onInverseSurface));
    p.setColor(QPalette::Link, color(s.primary));
    p.setColor(QPalette::BrightText, color(s.error));
    p.setColor(QPalette::Mid, color(s.outline));
    p.setColor(QPalette::Dark, color(s.outlineVariant));
    p.setColor(QPalette::Shadow, color(s.shadow));
    p.setColor(QPalette::Disabled, QPalette::Text, color((s.onSurface & 0x00FFFFFFu) | 0x61000000u));
    p.setColor(QPalette::Disabled, QPalette::WindowText, color((s.onSurface & 0x00FFFFFFu) | 0x61000000u));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, color((s.onSurface & 0x00FFFFFFu) | 0x61000000u));
    return p;
}

AppTheme withAppTypography(AppTheme theme, const TextLocale &locale)
{
    if (canonicalLanguage(locale.language) != QLatin1String("zh"))
        return theme;
    static const QStringList traditionalCountries = {"TW", "HK", "MO"};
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
            style->locale = rendering;
            if (families.isEmpty())
                continue;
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
    if (inputs.settings.usesSystemColorsFor(TargetPlatform::windows) && inputs.hasWindowsAppearance
        && inputs.windowsAccent)
        return *inputs.windowsAccent;
    const QString key = brightness == Brightness::dark ? QStringLiteral("darkModeAccentColor")
                                                       : QStringLiteral("lightModeAccentColor");
    const PreferenceValue value = inputs.settings.japan()[key];
    if (const auto *argb = std::get_if<qint64>(&value))
        return quint32(*argb);
    return 0xFF1F803Fu;
}

AppTheme appTheme(Brightness brightness, const AppThemeInputs &inputs)
{
    AppTheme theme;
    theme.brightness = brightness;
    theme.platform = inputs.platform;
    if (inputs.macOSSchemeFor && inputs.settings.usesSystemColorsFor(TargetPlatform::macOS))
        theme.scheme = inputs.macOSSchemeFor(brightness);
    else
        theme.scheme = appAccentColorScheme(appAccentColor(brightness, inputs), brightness);
    theme.pageBackground = theme.scheme.surface;
    theme.appBarBackground = theme.scheme.surface;
    theme.horizontalPageTransitions = inputs.platform == TargetPlatform::other;
    return withAppTypography(theme, inputs.locale);
}

void installChineseFontSubstitutes()
{
    const QStringList available = QFontDatabase::families();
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
    installed = true;
    installChineseFontSubstitutes();
}

} // namespace app
