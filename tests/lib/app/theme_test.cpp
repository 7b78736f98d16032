/*
 * Checks how the application's theme is derived: from an accent to a colour scheme, from settings
 * and platform colours to the accent, and from a text locale to font families. AppThemeInputs
 * carry the settings and platform values into appAccentColor() and appTheme(), while
 * withAppTypography() is run over a base theme to see what it adds and what it leaves alone. The
 * last test depends on the fonts of the machine and skips itself where it finds neither of two
 * known ones.
 */
#include "app/theme.h"
#include "shared/utils/json.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

using namespace app;

TEST(AccentScheme, GreyAccentsAreMonochrome)
{
    struct Case {
        quint32 accent;
        SchemeVariant variant;
    };
    // Grey means equal red, green and blue. 0x80808080 counts although it is half transparent,
    // while 0xFF808081 is one step off in blue and already gets the tinted variant.
    const Case cases[] = {{0xFF000000u, SchemeVariant::monochrome},
                          {0xFFFFFFFFu, SchemeVariant::monochrome},
                          {0x80808080u, SchemeVariant::monochrome},
                          {0xFF1F803Fu, SchemeVariant::tonalSpot},
                          {0xFF808081u, SchemeVariant::tonalSpot}};
    for (const auto &c : cases)
        EXPECT_EQ(accentSchemeVariant(c.accent), c.variant) << std::hex << c.accent;

    // A monochrome scheme has no tint; a tonal-spot one does.
    const ColorScheme black = appAccentColorScheme(0xFF000000u, Brightness::light);
    // The error roles may carry colour even in a monochrome scheme, so they are left out, whether
    // the word starts the name or stands inside it with a capital.
    for (const auto &[role, argb] : black.roles())
        if (!role.startsWith("error") && !role.contains("Error"))
            EXPECT_TRUE(hct::redOf(argb) == hct::greenOf(argb) && hct::greenOf(argb) == hct::blueOf(argb))
                << role.toStdString();
    const ColorScheme green = appAccentColorScheme(0xFF1F803Fu, Brightness::light);
    EXPECT_GT(hct::Hct::fromArgb(green.primaryContainer).chroma(), 10);
    // Alpha plays no part.
    EXPECT_EQ(appAccentColorScheme(0x801F803Fu, Brightness::dark), appAccentColorScheme(0xFF1F803Fu, Brightness::dark));
}

TEST(AccentScheme, HctRoundTripKeepsTone)
{
    // The way back must give the exact ARGB and not a near one. The grey tests the end of the
    // range where chroma is almost zero and the hue says little.
    for (quint32 argb : {0xFF6750A4u, 0xFF1F803Fu, 0xFFE81123u, 0xFF0078D4u, 0xFF808080u}) {
        const auto c = hct::Hct::fromArgb(argb);
        EXPECT_EQ(hct::Hct::from(c.hue(), c.chroma(), c.tone()).toArgb(), argb) << std::hex << argb;
    }
    // Tones 0 and 100 are black and white whatever the hue.
    EXPECT_EQ(hct::solveToArgb(120, 50, 0), 0xFF000000u);
    EXPECT_EQ(hct::solveToArgb(120, 50, 100), 0xFFFFFFFFu);
}

namespace {
// Patches the Windows defaults with a theme and with `bagJson` as the "japan" object, so a test
// names only the keys it is about; the other inputs keep their default values.
AppThemeInputs inputsWith(const char *bagJson, const char *theme = "system")
{
    AppThemeInputs in;
    Json changes = Json::object();
    changes["theme"] = theme;
    changes["japan"] = Json::parse(bagJson);
    in.settings = AppSettings::windowsDefaults().copyWith(changes);
    return in;
}
} // namespace

TEST(AppTheme, AccentSource)
{
    // The accents are ARGB values in decimal: 4284960932 is 0xFF6750A4 and 4278221012 is
    // 0xFF0078D4, as the checks below expect.
    AppThemeInputs in = inputsWith(R"({"lightModeAccentColor": 4284960932, "darkModeAccentColor": 4278221012,
                                        "windowsUseSystemColors": true})");
    // Guards the setup: had the setting not taken hold, the bag's colours below would come out
    // right for the wrong reason.
    ASSERT_TRUE(in.settings.usesSystemColorsFor(TargetPlatform::windows));
    // System colours asked for, but the accent is not known yet: the bag decides.
    in.hasWindowsAppearance = true;
    EXPECT_EQ(appAccentColor(Brightness::light, in), 0xFF6750A4u);
    EXPECT_EQ(appAccentColor(Brightness::dark, in), 0xFF0078D4u);
    in.windowsAccent = 0xFFE81123u;
    EXPECT_EQ(appAccentColor(Brightness::dark, in), 0xFFE81123u);
    // The accent itself stays set; clearing the flag alone must bring the bag's colour back.
    in.hasWindowsAppearance = false;
    EXPECT_EQ(appAccentColor(Brightness::dark, in), 0xFF0078D4u);

    const AppTheme theme = appTheme(Brightness::dark, in);
    EXPECT_EQ(theme.scheme, appAccentColorScheme(0xFF0078D4u, Brightness::dark));
    EXPECT_EQ(theme.pageBackground, theme.scheme.surface);
    EXPECT_EQ(theme.palette().color(QPalette::Window).rgba(), theme.scheme.surface);

    // The macOS scheme is taken only where the settings use the macOS system colours.
    AppThemeInputs mac = inputsWith(R"({"macosUseSystemColors": true})");
    // The odd primary is a mark: finding it in the theme shows that the callback's scheme was
    // taken.
    ColorScheme marker;
    marker.primary = 0xFF123456u;
    mac.macOSSchemeFor = [&](Brightness) { return marker; };
    EXPECT_EQ(appTheme(Brightness::light, mac).scheme.primary, 0xFF123456u);
    // The callback stays in place, so the settings alone make the difference.
    mac.settings = AppSettings::windowsDefaults();
    EXPECT_NE(appTheme(Brightness::light, mac).scheme.primary, 0xFF123456u);
}

TEST(AppTheme, ChineseTypography)
{
    struct Case {
        const char *tag;
        TargetPlatform platform;
        QStringList families;
        QString renderingTag;
    };
    // zh_HK names no script yet gets the traditional families, and its underscore becomes a hyphen
    // in the rendering tag. A platform without families of its own still gets the locale.
    const Case cases[] = {
        {"zh-Hans-CN", TargetPlatform::windows, {"Microsoft YaHei UI", "Microsoft YaHei"}, "zh-Hans-CN"},
        {"zh_HK", TargetPlatform::windows, {"Microsoft JhengHei UI", "Microsoft JhengHei"}, "zh-HK"},
        {"zh-Hant", TargetPlatform::macOS, {"PingFang TC"}, "zh-Hant"},
        {"zh-CN", TargetPlatform::macOS, {"PingFang SC"}, "zh-CN"},
        {"zh-Hant-TW", TargetPlatform::other, {}, "zh-Hant-TW"},
    };
    for (const auto &c : cases) {
        AppTheme base;
        base.platform = c.platform;
        const AppTheme t = withAppTypography(base, TextLocale::fromTag(QString::fromLatin1(c.tag)));
        for (const auto *theme : {&t.textTheme, &t.primaryTextTheme})
            for (const auto &style : theme->styles) {
                // Stops the test before an empty style is dereferenced.
                ASSERT_TRUE(style.has_value());
                EXPECT_EQ(style->fallbackFamilies, c.families) << c.tag;
                ASSERT_TRUE(style->locale.has_value());
                EXPECT_EQ(style->locale->tag(), c.renderingTag) << c.tag;
            }
    }

    // Families already present are not repeated, and ours come first.
    AppTheme base;
    base.textTheme.styles[TextTheme::bodyMedium]->fallbackFamilies = {"Segoe UI", "Microsoft YaHei"};
    // An absent style must stay absent: the typography changes styles that exist and creates none.
    base.textTheme.styles[TextTheme::labelSmall].reset();
    const AppTheme zh = withAppTypography(base, TextLocale::fromTag(u"zh-Hans-CN"));
    EXPECT_EQ(zh.textTheme.styles[TextTheme::bodyMedium]->fallbackFamilies,
              (QStringList{"Microsoft YaHei UI", "Microsoft YaHei", "Segoe UI"}));
    EXPECT_FALSE(zh.textTheme.styles[TextTheme::labelSmall].has_value());

    // Other languages: unchanged.
    for (const char *tag : {"ja", "en-US", "he"}) {
        // Whole text themes are compared, so the base's own fallback list and its missing style
        // both have to come through untouched.
        const AppTheme same = withAppTypography(base, TextLocale::fromTag(QString::fromLatin1(tag)));
        EXPECT_EQ(same.textTheme, base.textTheme) << tag;
        EXPECT_EQ(same.primaryTextTheme, base.primaryTextTheme) << tag;
    }
    // The old code "iw" is kept as written and not turned into "he", while a lower-case region
    // such as "tw" is raised to "TW".
    EXPECT_EQ(textRenderingLocale(TextLocale::fromTag(u"iw-IL")).tag(), "iw-IL");
    EXPECT_EQ(textRenderingLocale(TextLocale{"zh", "", "tw"}).tag(), "zh-TW");
}

TEST(AppTheme, ChineseFamiliesResolveOnThisMachine)
{
    installChineseFontSubstitutes();
    const QStringList families = QFontDatabase::families();
    const bool hasCjk = families.contains("WenQuanYi Micro Hei") || families.contains("Noto Sans CJK SC");
    if (!hasCjk)
        GTEST_SKIP() << "no CJK font installed";
    AppTheme base;
    const AppTheme zh = withAppTypography(base, TextLocale::fromTag(u"zh-Hans-CN"));
    const QFont font = zh.textTheme.styles[TextTheme::bodyMedium]->font();
    // QFontInfo names the font that was really matched; QFont::family() would only repeat the
    // request.
    const QString resolved = QFontInfo(font).family();
    EXPECT_TRUE(resolved.contains("WenQuanYi") || resolved.contains("Noto Sans CJK")) << resolved.toStdString();
}
