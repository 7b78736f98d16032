/*
 * Tests how a Theme scope hands its ThemeData to the widgets below it. Values built by themeOf are
 * set on a Theme under a plain widget, and two kinds of probe report what arrives: ThemeView,
 * which rebuilds through the event loop, and ThemeProbe, which is restyled within setValue itself.
 * Checks on the views therefore call drainEvents first, while checks on the probes follow the
 * change directly. The remaining cases cover the fallback used where no scope exists and the fonts
 * worked out from style and text scale.
 */
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "support/test_support.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace ui;
using testing_support::drainEvents;

namespace {

ThemeData themeOf(quint32 accent, Brightness brightness, double textScale = 1.0)
{
    ThemeData d;
    d.theme.brightness = brightness;
    d.theme.scheme = appAccentColorScheme(accent, brightness);
    // Page background is a field apart from the scheme, so it is set from the new surface to keep
    // the two in step.
    d.theme.pageBackground = d.theme.scheme.surface;
    d.textScale = textScale;
    return d;
}

// Counts rebuilds; reads the theme one way or the other.
class ThemeView : public View {
public:
    // The first build happens here, so builds starts at 1 and one later rebuild makes it 2.
    ThemeView(QWidget *parent, bool depends) : View(parent), depends_(depends) { rebuild(); }
    int builds = 0;
    quint32 primary = 0;

protected:
    void rebuild() override
    {
        ++builds;
        primary = (depends_ ? Theme::of(this) : Theme::read(this)).scheme().primary;
    }

private:
    bool depends_;
};

// A kit widget that records each theme it was given.
class ThemeProbe : public Themed<QWidget> {
public:
    // Applied here because a base constructor cannot reach this class's override. Without a parent
    // the first entry is the fallback's primary.
    explicit ThemeProbe(QWidget *parent = nullptr) : Themed(parent) { applyTheme(Theme::read(this)); }
    QList<quint32> primaries;

protected:
    void applyTheme(const ThemeData &theme) override { primaries << theme.scheme().primary; }
};

} // namespace

TEST(ThemeScope, DependentsRebuildOnAChangeReadersDoNot)
{
    QWidget root;
    const ThemeData green = themeOf(0xFF1F803Fu, Brightness::light);
    auto *theme = new Theme(&root, green);
    auto *depending = new ThemeView(&root, true);
    auto *reading = new ThemeView(&root, false);
    EXPECT_EQ(root.palette().color(QPalette::Window), roleColor(green.theme.pageBackground));

    const ThemeData dark = themeOf(0xFF1F803Fu, Brightness::dark);
    theme->setValue(dark);
    drainEvents();
    EXPECT_EQ(depending->builds, 2);
    EXPECT_EQ(depending->primary, dark.scheme().primary);
    EXPECT_EQ(reading->builds, 1);
    // The host takes the theme's palette, so Qt's own widgets below follow it.
    EXPECT_EQ(root.palette().color(QPalette::Window), roleColor(dark.theme.pageBackground));

    // An equal value changes nothing; a new text scale alone is a change.
    theme->setValue(dark);
    drainEvents();
    EXPECT_EQ(depending->builds, 2);
    theme->setValue(themeOf(0xFF1F803Fu, Brightness::dark, 1.3));
    drainEvents();
    EXPECT_EQ(depending->builds, 3);
    // 14 * 1.3 is 18.2, which rounds to 18 pixels.
    EXPECT_EQ(root.font().pixelSize(), qRound(14 * 1.3));
}

TEST(ThemeScope, FallbackWithoutAScopeAndStylesAtTheTextScale)
{
    QWidget alone;
    const ThemeData &fallback = Theme::read(&alone);
    EXPECT_EQ(fallback.theme.brightness, Brightness::light);
    EXPECT_EQ(fallback.scheme(), appAccentColorScheme(0xFF000000u, Brightness::light));
    EXPECT_EQ(fallback.theme.pageBackground, fallback.scheme().surface);
    // Compares addresses: both lookups hand out the same fallback object, not equal copies.
    EXPECT_EQ(&Theme::of(&alone), &fallback);

    // Pixel sizes are rounded after scaling: titleLarge is 22 at scale 1.0, and at 1.15 it is
    // 25.3, so 25.
    const struct {
        TextTheme::Style style;
        double scale;
        int pixels;
        QFont::Weight weight;
    } rows[] = {
        {TextTheme::titleLarge, 1.0, 22, QFont::Normal},
        {TextTheme::titleLarge, 1.15, 25, QFont::Normal},
        {TextTheme::labelLarge, 0.8, 11, QFont::Medium},
        {TextTheme::headlineSmall, 1.6, 38, QFont::Normal},
    };
    QWidget root;
    auto *theme = new Theme(&root);
    auto *child = new QWidget(&root);
    for (const auto &row : rows) {
        // Starts from a new copy of the fallback in each pass, so one row's scale does not
        // multiply into the next.
        ThemeData d = Theme::fallback();
        d.textScale = row.scale;
        theme->setValue(d);
        const QFont font = Theme::font(child, row.style);
        EXPECT_EQ(font.pixelSize(), row.pixels) << row.style << " at " << row.scale;
        EXPECT_EQ(font.weight(), row.weight) << row.style;
    }

    // A style the theme lacks falls back to the body size.
    ThemeData partial = Theme::fallback();
    partial.theme.textTheme.styles[TextTheme::titleLarge].reset();
    partial.textScale = 2;
    // The body size 14 times 2 gives 28; titleLarge's own 22 would have given 44.
    EXPECT_EQ(partial.font(TextTheme::titleLarge).pixelSize(), 28);
}

TEST(ThemeScope, KitWidgetsReadTheNearestThemeWheneverItMayHaveChanged)
{
    const quint32 black = Theme::fallback().scheme().primary;
    const ThemeData green = themeOf(0xFF1F803Fu, Brightness::light);
    const ThemeData blue = themeOf(0xFF0078D4u, Brightness::light);
    const ThemeData red = themeOf(0xFFE81123u, Brightness::light);

    QWidget root;
    auto *outer = new Theme(&root, green);
    auto *inner = new QWidget(&root);
    auto *innerTheme = new Theme(inner, blue);

    // Made outside any scope: the fallback; moved below one: that one.
    auto *probe = new ThemeProbe;
    probe->setParent(&root);
    auto *nested = new ThemeProbe(inner);
    EXPECT_EQ(probe->primaries, (QList<quint32>{black, green.scheme().primary}));
    EXPECT_EQ(nested->primaries, (QList<quint32>{blue.scheme().primary}));

    // A change reaches the widgets below; those under a nearer theme keep theirs.
    outer->setValue(red);
    EXPECT_EQ(probe->primaries.last(), red.scheme().primary);
    // The lookup from nested stops at the theme on inner, so the outer change to red does not show
    // here.
    EXPECT_EQ(nested->primaries.last(), blue.scheme().primary);
    innerTheme->setValue(green);
    EXPECT_EQ(nested->primaries.last(), green.scheme().primary);

    // No change, no restyle.
    const auto seen = probe->primaries.size();
    outer->setValue(red);
    // Compares the count, since the last entry would be red even after a needless restyle.
    EXPECT_EQ(probe->primaries.size(), seen);
}
