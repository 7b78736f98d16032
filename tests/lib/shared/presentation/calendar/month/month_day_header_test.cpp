/*
 * Checks the geometry, text wrapping and colours of a month calendar's day header against values
 * worked out by hand. Text is measured by a stub with a fixed character width and height, so the
 * expected edges do not depend on installed fonts. Each test builds its own settings, sizes or
 * colours, calls the layout or colour function and compares the result, so no state passes between
 * tests. Rectangles are in the coordinates of the band or box passed in, with the origin at its
 * top left.
 */
#include "shared/models/app_settings.h"
#include "shared/presentation/calendar/month/month_day_header.h"
#include "shared/services/decorations/calendar_color_math.h"
#include "shared/utils/json.h"

#include <gtest/gtest.h>

namespace {

// Every text measures `perChar` wide per character (the day number "9" ... as
// one figure) and a fixed height, whatever the font.
class FixedHeaderMetrics final : public ui::TextMeasurer {
public:
    FixedHeaderMetrics(double perChar, double height) : perChar_(perChar), height_(height) {}
    ui::TextMetrics measure(const QString &text, const QFont &) const override
    {
        // size() counts UTF-16 units. The characters measured here take one each, so a
        // two-character part is 2 * perChar wide. The height stays the same however many lines the
        // text has.
        return ui::TextMetrics{perChar_ * text.size(), height_, height_ * 0.8};
    }

private:
    double perChar_, height_;
};

void expectRect(const QRectF &actual, double left, double top, double right, double bottom, const char *what)
{
    // QRectF::right() is left plus width, without the off-by-one of the integer QRect, so edges
    // compare directly. The tolerance of 0.005 admits expectations rounded to two decimals, such
    // as 26.27.
    EXPECT_NEAR(actual.left(), left, 0.005) << what;
    EXPECT_NEAR(actual.top(), top, 0.005) << what;
    EXPECT_NEAR(actual.right(), right, 0.005) << what;
    EXPECT_NEAR(actual.bottom(), bottom, 0.005) << what;
}

TEST(MonthHeaderLayout, PlacesTheNumberAndKeepsTheLunarTextClearOfTheBadge)
{
    const AppSettings settings = AppSettings::windowsDefaults().copyWith(Json{{"dateAlignment", "left"}});
    const FixedHeaderMetrics metrics(9, 14);
    const QSizeF band(60, 28.8);
    const CivilDate ninth{2024, 5, 9};

    const MonthHeaderLayout plain = MonthHeaderLayout::measure(metrics, band, ninth, settings, false);
    EXPECT_DOUBLE_EQ(plain.inset, 4);
    // The one-digit number measures 9 by 14. It runs from the inset at 4 to 13, and vertical
    // centring puts its top at (28.8 - 14) / 2 = 7.4.
    expectRect(plain.dateRect, 4, 7.4, 13, 21.4, "date");
    // The text starts 6 after the number, 13 + 6 = 19, and ends one inset before the band's edge,
    // 60 - 4 = 56.
    expectRect(plain.metadataRect, 19, 2, 56, 26.8, "metadata");

    const MonthHeaderLayout weather = MonthHeaderLayout::measure(metrics, band, ninth, settings, true);
    expectRect(weather.weatherBounds(band), 26.27, 2, 56, 26.8, "badge");
    // The badge takes the right end of the text's space, so the text ends 1 before it, 26.27 - 1 =
    // 25.27. Its left edge does not move.
    EXPECT_NEAR(weather.metadataRect.right(), 25.27, 0.005);
    EXPECT_NEAR(weather.metadataRect.left(), 19, 0.005);

    // Centred: the number in the middle of the band.
    const MonthHeaderLayout centred = MonthHeaderLayout::fromDateSize(band, QSizeF(9, 14), true, false);
    // (60 - 9) / 2 = 25.5, so the inset plays no part in the centred position.
    EXPECT_DOUBLE_EQ(centred.dateRect.left(), 25.5);
}

TEST(MonthHeaderLayout, ANarrowBandStillGivesTheBadgeARightAlignedBox)
{
    // No room right of the number: the budget falls back to a quarter of the band.
    const MonthHeaderLayout layout = MonthHeaderLayout::fromDateSize(QSizeF(20, 28.8), QSizeF(18, 14), false, true);
    const QRectF badge = layout.weatherBounds(QSizeF(20, 28.8));
    EXPECT_NEAR(badge.right(), 20 - layout.inset, 1e-9);
    EXPECT_NEAR(badge.width() / badge.height(), kMonthWeatherAspect, 1e-9);
    EXPECT_LE(badge.width(), 6 + 1e-9);
    // Making room for the badge must not pull the text's right edge back over the number.
    EXPECT_GE(layout.metadataRect.right(), layout.dateRect.right());
}

TEST(MonthMetadataText, TwoPartsWrapWhenTooWideAndOnePartNever)
{
    const FixedHeaderMetrics metrics(5, 10);
    const QFont font;
    const QStringList two = {QStringLiteral("初三"), QStringLiteral("大安")}; // 5 characters joined: 25 wide
    // A width of 25 fits in 30 but not in 24. The last argument is a target line height: 5 against
    // the measured 10 halves the width to 12.5, which fits in 24 again.
    EXPECT_EQ(monthMetadataForWidth(metrics, two, font, 30, std::nullopt).wraps, false);
    const MonthMetadataText wrapped = monthMetadataForWidth(metrics, two, font, 24, std::nullopt);
    EXPECT_TRUE(wrapped.wraps);
    EXPECT_EQ(wrapped.text, QStringLiteral("初三\n大安"));
    // Scaled to a line height of 5 it is half as wide, and fits.
    EXPECT_FALSE(monthMetadataForWidth(metrics, two, font, 24, 5.0).wraps);
    const MonthMetadataText one = monthMetadataForWidth(metrics, {QStringLiteral("初三大安長い")}, font, 1, std::nullopt);
    EXPECT_FALSE(one.wraps);
    // It is scaled down instead.
    EXPECT_NEAR(monthFitScale(metrics, one.text, font, QSizeF(15, 20)), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(monthFitScale(metrics, one.text, font, QSizeF(100, 20)), 1.0) << "never enlarged";
}

TEST(MonthWeatherBadge, PaddingLeavesTheIconTwelveWhereItCan)
{
    struct Case {
        double height, padding, expected;
    };
    for (const Case c : {Case{20, 3, 3}, Case{14, 3, 1}, Case{10, 3, 0}, Case{30, 2, 2}}) {
        // The height decides the result: at 14, the wanted padding of 3 would leave only 8, so it
        // shrinks to (14 - 12) / 2 = 1. At 10 there is nothing to spare, and the padding stops at
        // 0 instead of going negative.
        const QSizeF box(c.height * kMonthWeatherAspect, c.height);
        EXPECT_DOUBLE_EQ(monthWeatherBadgePadding(box, c.padding), c.expected) << c.height;
    }
}

TEST(MonthLunarParts, FollowTheLunarAndRokuyouSwitches)
{
    MonthDayInfo info;
    info.lunar = QStringLiteral("初三");
    info.rokuyou = QStringLiteral("大安");
    const AppSettings both = AppSettings::windowsDefaults().copyWith(Json{{"showLunar", true}, {"showRokuyou", true}});
    // The order matters: the lunar text comes before the rokuyou.
    EXPECT_EQ(monthLunarParts(info, both), (QStringList{QStringLiteral("初三"), QStringLiteral("大安")}));
    const AppSettings rokuyouOnly = both.copyWith(Json{{"showLunar", false}});
    EXPECT_EQ(monthLunarParts(info, rokuyouOnly), QStringList{QStringLiteral("大安")});
    info.rokuyou = QString();
    // A null string adds no entry, so callers get an empty list, not a list holding a blank part.
    EXPECT_TRUE(monthLunarParts(info, rokuyouOnly).isEmpty());
    EXPECT_TRUE(monthLunarParts(std::nullopt, both).isEmpty());
}

TEST(MonthDesktopLunarColor, BlendsTowardsTheOutlineOrStaysReadableOnTheMarker)
{
    ColorScheme scheme;
    scheme.onSurfaceVariant = 0xFF444444;
    scheme.outline = 0xFF999999;
    EXPECT_EQ(monthDesktopLunarColor(scheme, std::nullopt).rgba(), calendar_colors::mix(0xFF444444, 0xFF999999, 0.6));

    // White on dark blue: 10 % towards the blue still reads.
    CalendarDateSelectionColors dark{0xFF1A237E, 0xFFFFFFFF, 0x33FFFFFF};
    // With a marker, the scheme's colours drop out and the blend runs from the marker's foreground
    // towards its background.
    EXPECT_EQ(monthDesktopLunarColor(scheme, dark).rgba(), calendar_colors::mix(0xFFFFFFFF, 0xFF1A237E, 0.1));
    // White on a mid grey barely reads: the blend would not, so the foreground stays.
    CalendarDateSelectionColors grey{0xFF767676, 0xFFFFFFFF, 0x33FFFFFF};
    EXPECT_EQ(monthDesktopLunarColor(scheme, grey).rgba(), 0xFFFFFFFFu);
}

TEST(MonthCompactHeader, PutsTheLunarTextBelowTheBadgeOrInlineAfterTheNumber)
{
    const AppSettings settings = AppSettings::defaults().copyWith(Json{{"dateAlignment", "left"}});
    const FixedHeaderMetrics metrics(6, 12);
    const QStringList parts = {QStringLiteral("初三")};
    const QSizeF box(50, 28.8);

    const MonthCompactHeader withWeather =
        MonthCompactHeader::measure(metrics, box, CivilDate{2024, 5, 3}, parts, true, settings, true);
    // ASSERT stops the test here, because the lines below dereference both optionals.
    ASSERT_TRUE(withWeather.badgeRect && withWeather.lunarRect);
    EXPECT_NEAR(withWeather.badgeRect->right(), 49, 1e-9);
    EXPECT_NEAR(withWeather.badgeRect->width() / withWeather.badgeRect->height(), kMonthWeatherAspect, 1e-9);
    EXPECT_GE(withWeather.lunarRect->top(), withWeather.badgeRect->bottom());

    const MonthCompactHeader inline_ =
        MonthCompactHeader::measure(metrics, box, CivilDate{2024, 5, 3}, parts, false, settings, false);
    EXPECT_FALSE(inline_.badgeRect);
    ASSERT_TRUE(inline_.lunarRect);
    EXPECT_GT(inline_.lunarRect->left(), inline_.dateRect.right());
    EXPECT_NEAR(inline_.lunarRect->bottom(), inline_.dateRect.bottom(), 1e-9) << "one baseline band";
}

} // namespace
