/*
 * Checks the toolbar's artwork and the glyph widgets: the images exist in the sources and in the
 * build output, glyphs are painted in the colour asked for, and assistive technology does not see
 * them. The tests that load artwork directly point the shared folder setting of toolbar_artwork at
 * the sources and reset it when they end. Pixel checks go through coverageOf(), which counts what
 * is drawn and compares its colour.
 */
#include "shared/app/accessibility.h"
#include "shared/presentation/toolbar/toolbar_glyphs.h"
#include "support/calendar_shell_fixture.h"

#include <QAccessible>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QPainter>

namespace {

using testing_support::CalendarShellFixture;

// Every artwork the toolbar can ask for: the items drawn from artwork and "more".
QStringList artworkNames()
{
    QStringList names;
    for (CalendarToolbarItem item : calendar_toolbar_item::values()) {
        // Settings has no image of its own, as the null check further down confirms, yet
        // drawGlyph() still has to paint something for it.
        if (item != CalendarToolbarItem::settings)
            names.append(calendar_toolbar_item::name(item));
    }
    names.append(QStringLiteral("more"));
    return names;
}

// How many pixels of the image are drawn, and whether all of them are in `color`.
struct Coverage {
    int drawn = 0;
    bool allInColor = true;
};
Coverage coverageOf(const QImage &image, const QColor &color)
{
    Coverage c;
    // This format is not premultiplied, so a half-transparent pixel gives back its plain colour
    // and can be compared with `color` directly.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            // Counted before the colour test: faint pixels with an alpha of 1 to 64 are drawn but
            // not judged, since premultiplied storage keeps too little of their colour.
            ++c.drawn;
            // Un-premultiplied edges round by a step or two.
            if (pixel.alpha() > 64 && (std::abs(pixel.red() - color.red()) > 3 || std::abs(pixel.green() - color.green()) > 3 ||
                                       std::abs(pixel.blue() - color.blue()) > 3))
                c.allInColor = false;
        }
    }
    return c;
}

QImage drawGlyph(CalendarToolbarItem item, const QColor &color)
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill, coverageOf() would count leftovers.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintToolbarGlyph(p, item, QRectF(0, 0, 24, 24), color);
    return image;
}

TEST(ToolbarArtwork, EveryItemAndTheOverflowHaveAnImageWithSomethingDrawn)
{
    toolbar_artwork::setFolder(testing_support::sourcePath(QStringLiteral("resources/assets/lib/resources/toolbar")));
    const QStringList names = artworkNames();
    // Seventeen items with artwork plus "more"; a new toolbar item changes this number.
    EXPECT_EQ(names.size(), 18);
    for (const QString &name : names) {
        EXPECT_TRUE(QFileInfo(toolbar_artwork::path(name)).isFile()) << name.toStdString();
        const QImage image = toolbar_artwork::image(name);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel());
        // More than a twentieth of the area must be drawn: for 96 x 96 that is more than 460
        // pixels. The black passed in has no effect, as only the count is read.
        EXPECT_GT(coverageOf(image, Qt::black).drawn, image.width() * image.height() / 20) << name.toStdString();
    }
    EXPECT_TRUE(toolbar_artwork::image(QStringLiteral("settings")).isNull());
    toolbar_artwork::setFolder(QString());
}

TEST(ToolbarArtwork, TheBuildShipsTheArtworkBesideTheModule)
{
    // Looks at files in the build output only, so the folder setting is not needed. It fails when
    // the build stops copying an image.
    const QDir shipped(QDir(QStringLiteral(MIRVO_BINARY_DIR)).filePath(QStringLiteral("bin/data/assets/lib/resources/toolbar")));
    for (const QString &name : artworkNames())
        EXPECT_TRUE(QFileInfo(shipped.filePath(name + QStringLiteral(".png"))).isFile()) << name.toStdString();
}

TEST(ToolbarArtwork, GlyphsTakeTheirColourWhereTheArtworkHasAlpha)
{
    toolbar_artwork::setFolder(testing_support::sourcePath(QStringLiteral("resources/assets/lib/resources/toolbar")));
    // The three channels differ by far more than the tolerance of 3, so swapped channels would be
    // noticed.
    const QColor tint(0xC0, 0x30, 0x60);
    for (CalendarToolbarItem item : calendar_toolbar_item::values()) {
        const Coverage c = coverageOf(drawGlyph(item, tint), tint);
        EXPECT_GT(c.drawn, 20) << calendar_toolbar_item::name(item).toStdString();
        EXPECT_TRUE(c.allInColor) << calendar_toolbar_item::name(item).toStdString();
    }
    toolbar_artwork::setFolder(QString());
}

class ToolbarGlyphTest : public CalendarShellFixture {};

TEST_F(ToolbarGlyphTest, GlyphsAreDecorativeAndFollowTheirColourOrTheForeground)
{
    ToolbarGlyph *plain = nullptr;
    ToolbarGlyph *coloured = nullptr;
    // The page is filled inside open(), so both pointers are set when it returns.
    open([&](QWidget *page) {
        plain = new ToolbarGlyph(CalendarToolbarItem::memo, std::nullopt, page);
        coloured = new ToolbarGlyph(CalendarToolbarItem::memo, QColor(Qt::red), page);
        // Moved aside so the two 24-pixel glyphs do not overlap.
        coloured->move(40, 0);
    });
    EXPECT_EQ(plain->effectiveColor(), plain->palette().color(QPalette::WindowText));
    EXPECT_EQ(coloured->effectiveColor(), QColor(Qt::red));
    EXPECT_EQ(plain->size(), QSize(24, 24));
    for (QWidget *w : {static_cast<QWidget *>(plain), static_cast<QWidget *>(coloured)}) {
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a11y);
        // Invisible here is the accessibility state; the widget itself is still painted.
        EXPECT_TRUE(a11y->state().invisible);
        EXPECT_TRUE(a11y->text(QAccessible::Name).isEmpty());
    }
    // The page around them is not.
    QAccessibleInterface *page = QAccessible::queryAccessibleInterface(home);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->state().invisible);
}

TEST_F(ToolbarGlyphTest, RendersEveryGlyphTinted)
{
    open([](QWidget *page) {
        auto *grid = new QGridLayout(page);
        grid->setSpacing(12);
        int i = 0;
        const ColorScheme scheme = schemeFromSeed(0xFF3F6FD8u, Brightness::light, SchemeVariant::tonalSpot);
        for (CalendarToolbarItem item : calendar_toolbar_item::values()) {
            const QColor color = ui::roleColor(i % 2 ? scheme.primary : scheme.onSurfaceVariant);
            // Six to a row: the eighth glyph, i = 7, goes to row 1, column 1. After 18 items
            // "more" starts row 3.
            grid->addWidget(new ToolbarGlyph(item, color, page), i / 6, i % 6);
            ++i;
        }
        grid->addWidget(new ToolbarMoreGlyph(page), i / 6, i % 6);
        // The empty row 4 takes the spare height and keeps the glyphs together at the top.
        grid->setRowStretch(4, 1);
    }, QSize(260, 160));
    saveRender(QStringLiteral("toolbar_glyphs"));
}

} // namespace
