/*
 * Checks the desktop window's brand strip, a logo with the app name beside it, at two levels. The
 * width and gradient tests call static functions on plain numbers and colours, so they need no
 * window. The fixture tests build a real window, place a brand in it and let it settle before
 * reading geometry, fonts and colours, because the measured title width depends on the font in
 * effect.
 */
#include "platforms/desktop/desktop_window_brand.h"

#include "shared/app/accessibility.h"
#include "shared/presentation/common/kit/app_logo.h"
#include "shared/presentation/common/kit/labels.h"
#include "support/calendar_window.h"


using app::DesktopWindowBrand;

TEST(WindowBrandWidths, TheSlotStaysWithin54AndThePreferredWidth)
{
    // The slot is what remains after the toolbar's minimum, held between 54 and the preferred
    // width: 992 - 900 = 92 fits as it is, 992 - 500 = 492 is cut to 170, and 300 - 500 = -200 is
    // raised to 54.
    const struct {
        double available, minimum, preferred, slot;
    } cases[] = {
        {1280 - 288, 500, 170, 170}, // room to spare: the preferred width
        {1280 - 288, 900, 170, 92},  // what the toolbar leaves
        {600, 580, 170, 54},         // never narrower than 54
        {300, 500, 170, 54},         // nor when the toolbar needs more than there is
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopWindowBrand::inlineWidthFor(c.available, c.minimum, c.preferred), c.slot) << c.available;
}

TEST(WindowBrandWidths, TheBackdropFadesFromLeftToRight)
{
    const QLinearGradient fade = DesktopWindowBrand::backdropDecoration(QColor(0x10, 0x20, 0x30));
    // Stops the test here on a wrong count, since the stops are indexed below.
    ASSERT_EQ(fade.stops().size(), 3);
    // In this mode 0 to 1 spans the painted shape, so the fade stretches with any width.
    EXPECT_EQ(fade.coordinateMode(), QGradient::ObjectBoundingMode);
    EXPECT_EQ(fade.start(), QPointF(0, 0));
    EXPECT_EQ(fade.finalStop(), QPointF(1, 0));
    const QGradientStops stops = fade.stops();
    EXPECT_DOUBLE_EQ(stops[0].first, 0);
    // The tolerance absorbs alpha rounded to steps of 1/255; 0.70 may come back as 179/255, about
    // 0.702.
    EXPECT_NEAR(stops[0].second.alphaF(), 0.88, 0.005);
    EXPECT_DOUBLE_EQ(stops[1].first, 0.65);
    EXPECT_NEAR(stops[1].second.alphaF(), 0.70, 0.005);
    EXPECT_DOUBLE_EQ(stops[2].first, 1);
    EXPECT_EQ(stops[2].second.alpha(), 0);
    // rgb() ignores alpha, so this compares the tint alone.
    EXPECT_EQ(stops[1].second.rgb(), QColor(0x10, 0x20, 0x30).rgb());
}

namespace {

class BrandTest : public testing_support::CalendarWindowFixture {
protected:
    DesktopWindowBrand *open(double textScale = 1.0, int width = 300)
    {
        // The window must exist first, as the brand is constructed with it.
        buildWindow(QSize(400, 60), {.desktop = true, .textScale = textScale});
        auto *brand = new DesktopWindowBrand(QStringLiteral("Mirvo Calendar"), true, window.get(),
                                             testing_support::sourcePath(QStringLiteral("resources/assets/logo.svg")));
        brand->setGeometry(0, 8, width, 44);
        showWindow();
        settle();
        return brand;
    }
};

} // namespace

TEST_F(BrandTest, TheNameShowsBesideTheLogoOnlyWhereItFits)
{
    DesktopWindowBrand *brand = open();
    const double title = DesktopWindowBrand::measuredTitleWidth(brand, brand->title());
    EXPECT_GT(title, 60);
    // A whole number keeps the int() casts below exact, so the resize tests land on the very pixel
    // where the name starts to fit.
    EXPECT_EQ(title, std::ceil(title));
    EXPECT_EQ(DesktopWindowBrand::preferredInlineWidth(brand, brand->title()), title + 64);
    EXPECT_TRUE(brand->logo()->hasLogo());
    EXPECT_EQ(brand->logo()->size(), QSize(40, 40));
    EXPECT_EQ(brand->logo()->cornerRadius(), 10);
    // Centred vertically: (44 - 40) / 2 = 2.
    EXPECT_EQ(brand->logo()->pos(), QPoint(0, 2));
    EXPECT_EQ(brand->logo()->objectName(), QStringLiteral("desktop-app-logo"));
    // The logo says nothing to assistive technology.
    EXPECT_TRUE(ui::isDecorative(brand->logo()));

    ASSERT_TRUE(brand->showsTitle());
    EXPECT_EQ(brand->name()->objectName(), QStringLiteral("desktop-app-name"));
    EXPECT_EQ(brand->name()->x(), 50);
    EXPECT_EQ(brand->name()->font().pixelSize(), 15);
    EXPECT_EQ(brand->name()->font().weight(), QFont::DemiBold);

    // The name starts at x = 50, so it needs title + 50. The preferred width of title + 64 leaves
    // 14 pixels beyond that.
    brand->resize(int(title + 50) - 1, 44);
    settle();
    EXPECT_FALSE(brand->showsTitle());
    brand->resize(int(title + 50), 44);
    settle();
    EXPECT_TRUE(brand->showsTitle());

    // Dimmed while the window is inactive.
    const ColorScheme &s = ui::Theme::read(brand).scheme();
    EXPECT_EQ(brand->name()->palette().color(QPalette::WindowText), ui::roleColor(s.onSurface));
    brand->setActive(false);
    // Read without settling, so setActive must update the palette at once.
    EXPECT_EQ(brand->name()->palette().color(QPalette::WindowText), ui::roleColor(s.onSurfaceVariant));
}

TEST_F(BrandTest, ALargerTextScaleWidensIt)
{
    DesktopWindowBrand *plain = open(1.0);
    const double standard = DesktopWindowBrand::preferredInlineWidth(plain, plain->title());
    // The first brand is not used past this point; its width was already saved as a number.
    window.reset();
    DesktopWindowBrand *large = open(1.5);
    const double scaled = DesktopWindowBrand::preferredInlineWidth(large, large->title());
    // standard - 64 is the unscaled title width. Asking for 30% growth rather than the full 50%
    // allows for glyph widths that don't scale evenly.
    EXPECT_GT(scaled, standard + (standard - 64) * 0.3);
    // 15 * 1.5 = 22.5, which qRound takes to 23.
    EXPECT_EQ(large->name()->font().pixelSize(), qRound(15 * 1.5));
}
