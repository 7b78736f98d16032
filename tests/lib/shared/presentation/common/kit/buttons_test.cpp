/*
 * Checks the colours and sizes of the kit's buttons against a theme placed over them. Each test
 * hangs a ui::Theme and the buttons on one bare root, reads what they report or draw, then swaps
 * the theme's value and reads again, so the buttons must follow a change and not only their first
 * theme. The root is never shown; drawn colours come from grab(), which renders a hidden widget
 * too.
 */
#include "shared/presentation/common/kit/buttons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

ui::ThemeData themeOf(quint32 accent, Brightness brightness)
{
    ui::ThemeData d;
    d.theme.brightness = brightness;
    d.theme.scheme = appAccentColorScheme(accent, brightness);
    // The page takes the surface colour, so a button that paints no fill is expected to show
    // exactly s.surface where fillDrawn samples it.
    d.theme.pageBackground = d.theme.scheme.surface;
    return d;
}

// The colour drawn at the middle of the button's left rounded end (no label there).
QColor fillDrawn(QWidget *button)
{
    const QImage image = button->grab().toImage();
    return image.pixelColor(KitButton::kHeight / 4, image.height() / 2);
}

} // namespace

TEST(KitButtons, ColoursFollowTheThemeAbove)
{
    QWidget root;
    root.resize(300, 200);
    const ui::ThemeData light = themeOf(0xFF1F803Fu, Brightness::light);
    const ui::ThemeData dark = themeOf(0xFF1F803Fu, Brightness::dark);
    auto *theme = new ui::Theme(&root, light);
    auto *filled = new FilledButton(QStringLiteral("Save"), &root);
    auto *outlined = new OutlinedButton(QStringLiteral("Follow"), &root);
    auto *text = new TextButton(QStringLiteral("Cancel"), &root);
    for (KitButton *b : {static_cast<KitButton *>(filled), static_cast<KitButton *>(outlined),
                         static_cast<KitButton *>(text)})
        b->resize(b->sizeHint());

    // Dark comes last and stays set after the loop, which is why the disabled checks below read
    // dark's scheme.
    for (const ui::ThemeData *data : {&light, &dark}) {
        theme->setValue(*data);
        const ColorScheme &s = data->scheme();
        SCOPED_TRACE(s.brightness == Brightness::dark ? "dark" : "light");
        EXPECT_EQ(fillDrawn(filled), ui::roleColor(s.primary));
        EXPECT_EQ(filled->contentColor(), ui::roleColor(s.onPrimary));
        // What is laid out inside a filled button draws in on-primary.
        EXPECT_EQ(filled->palette().color(QPalette::ButtonText), ui::roleColor(s.onPrimary));
        for (KitButton *b : {static_cast<KitButton *>(outlined), static_cast<KitButton *>(text)}) {
            EXPECT_EQ(fillDrawn(b), ui::roleColor(s.surface)) << "no fill over the page";
            EXPECT_EQ(b->contentColor(), ui::roleColor(s.primary));
        }
    }

    // Disabled: the on-surface tones, whatever the emphasis.
    const ColorScheme &s = dark.scheme();
    for (KitButton *b : {static_cast<KitButton *>(filled), static_cast<KitButton *>(outlined),
                         static_cast<KitButton *>(text)}) {
        b->setEnabled(false);
        // The mask clears the role's own alpha and the shift puts the new one in the top byte:
        // 0.38 * 255 = 96.9 rounds to 97, and the fill's 0.12 * 255 = 30.6 to 31.
        EXPECT_EQ(b->contentColor().rgba(), (s.onSurface & 0x00FFFFFFu) | (quint32(qRound(0.38 * 255)) << 24));
    }
    EXPECT_EQ(filled->fillColor().rgba(), (s.onSurface & 0x00FFFFFFu) | (quint32(qRound(0.12 * 255)) << 24));
}

TEST(KitButtons, OneGeometryAtTheTextScale)
{
    QWidget root;
    auto *theme = new ui::Theme(&root);
    auto *filled = new FilledButton(QStringLiteral("Retry"), &root);
    auto *text = new TextButton(QStringLiteral("Retry"), &root);
    EXPECT_EQ(filled->sizeHint().height(), KitButton::kHeight);
    EXPECT_EQ(filled->font().pixelSize(), 14);
    // The text button pads less: the same label, 24 narrower.
    EXPECT_EQ(filled->sizeHint().width() - text->sizeHint().width(), 24);

    ui::ThemeData larger = ui::Theme::fallback();
    larger.textScale = 1.3;
    theme->setValue(larger);
    // 14 * 1.3 = 18.2, which gives 18 in whole pixels.
    EXPECT_EQ(filled->font().pixelSize(), 18);
}
