/*
 * Checks the compact theme that a panel derives from the app's theme, from the plain values up to
 * drawn pixels. Helpers build an accent-coloured app theme and derive the compact one from it. The
 * first tests compare colours and text styles, the next switches live controls from the standard
 * theme to the compact one and reads what they report. The last shows a sample form in a painted
 * popover, grabs it as an image and samples single pixels, which works because the panel paints
 * its shadow and surface first and the form's controls draw on top.
 */
#include "shared/presentation/common/kit/buttons.h"
#include "shared/presentation/common/kit/card.h"
#include "shared/presentation/common/kit/labels.h"
#include "shared/presentation/common/kit/switch.h"
#include "shared/presentation/common/kit/text_field.h"
#include "shared/presentation/common/popover/desktop_panel_theme.h"
#include "shared/presentation/common/popover/desktop_popover_geometry.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Page and app bar start out in the scheme's own surface colour, so a test can tell that the
// derived theme replaced all three. The default platform is not macOS, which matters for the press
// effects.
ui::AppTheme accentTheme(Brightness brightness, TargetPlatform platform = TargetPlatform::windows)
{
    ui::AppTheme t;
    t.brightness = brightness;
    t.platform = platform;
    t.scheme = appAccentColorScheme(0xFF2F6FDBu, brightness);
    t.pageBackground = t.appBarBackground = t.scheme.surface;
    return t;
}

ui::ThemeData compactData(Brightness brightness)
{
    return ui::ThemeData{desktopPanelTheme(accentTheme(brightness)), 1.0};
}

// A panel beside a date cell, as a floating panel draws it: shadow, surface and
// outline in the popover shape, the form inside the body.
class RenderedPanel : public QWidget {
public:
    RenderedPanel(Brightness brightness, QWidget *parent = nullptr) : QWidget(parent), dark_(brightness == Brightness::dark)
    {
        resize(620, 540);
        anchor = QRectF(24, 150, 96, 72);
        // The allowed area is the widget less 16 on each side, so x runs from 16 to 604. The
        // anchor spans 24 to 120, which leaves 484 to its right and 8 to its left; a panel 440
        // wide therefore goes to the right and its arrow points left.
        geometry = DesktopPopoverGeometry::resolve(anchor, {440, 500}, QRectF(QPointF(16, 16), size() - QSize(32, 32)));
        surface = new QWidget(this);
        // The frame may have fractional edges; rounding outwards keeps the whole shape within the
        // widget.
        surface->setGeometry(geometry.frame().toAlignedRect());
        // Attached before the controls are created, so they are built under the compact theme. It
        // belongs to `surface` and not to the panel, which is why painting reads the theme through
        // `surface`.
        new ui::Theme(surface, compactData(brightness));
        const QMarginsF pad = geometry.padding();
        auto *form = new QVBoxLayout(surface);
        // The geometry's padding is added to the form's own margins of 16 and 14, so the controls
        // start inside the body and keep out of the arrow's zone.
        form->setContentsMargins(int(pad.left()) + 16, int(pad.top()) + 14, int(pad.right()) + 16, int(pad.bottom()) + 14);
        form->setSpacing(8);
        form->addWidget(new Heading(ui::TextTheme::titleMedium, QStringLiteral("New event"), surface));
        form->addWidget(new PlainLabel(QStringLiteral("Title"), surface));
        title = new TextField(surface);
        title->setPlaceholderText(QStringLiteral("Untitled"));
        form->addWidget(title);
        form->addWidget(new PlainLabel(QStringLiteral("Location"), surface));
        location = new TextField(surface);
        location->setText(QStringLiteral("Shibuya, Tokyo"));
        form->addWidget(location);
        // Adds a row whose label takes the spare width, which pushes the switch to the right edge.
        // The switch is returned for callers that want to keep it; `surface` owns it either way.
        const auto switchRow = [&](const QString &label, bool on) {
            auto *row = new QHBoxLayout;
            row->addWidget(new PlainLabel(label, surface), 1);
            auto *s = new Switch(surface);
            s->setChecked(on);
            row->addWidget(s);
            form->addLayout(row);
            return s;
        };
        allDay = switchRow(QStringLiteral("All day"), true);
        switchRow(QStringLiteral("Repeat"), false);
        form->addWidget(new Divider(surface));
        card = new Card(surface);
        auto *cardRows = new QVBoxLayout(card);
        cardRows->setContentsMargins(12, 8, 12, 8);
        cardRows->addWidget(new PlainLabel(QStringLiteral("Work calendar"), card));
        cardRows->addWidget(new Divider(card));
        cardRows->addWidget(new PlainLabel(QStringLiteral("Reminder 10 minutes before"), card));
        form->addWidget(card);
        // Takes up the spare height, so the buttons sit at the bottom and the rows above are not
        // stretched.
        form->addStretch(1);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(new TextButton(QStringLiteral("Delete"), surface));
        buttons->addStretch(1);
        cancel = new OutlinedButton(QStringLiteral("Cancel"), surface);
        save = new FilledButton(QStringLiteral("Save"), surface);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        form->addLayout(buttons);
    }

    // Open to the tests, which need the geometry and the controls to find their sample points. The
    // widgets belong to their Qt parents, so the pointers last as long as the panel.
    QRectF anchor;
    DesktopPopoverGeometry geometry;
    QWidget *surface;
    TextField *title;
    TextField *location;
    Switch *allDay;
    Card *card;
    KitButton *cancel;
    KitButton *save;

protected:
    // Qt paints a parent before its children, so all of this ends up beneath the form.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The calendar below: a plain desk and the date cell the panel points at.
        p.fillRect(rect(), dark_ ? QColor(0x30, 0x32, 0x36) : QColor(0xD8, 0xDC, 0xE2));
        p.setPen(Qt::NoPen);
        p.setBrush(dark_ ? QColor(0x44, 0x4A, 0x55) : QColor(0xFF, 0xFF, 0xFF));
        p.drawRoundedRect(anchor, 6, 6);
        const ui::ThemeData &theme = ui::Theme::read(surface);
        // The outline is translucent: 0x66 is 102 of 255, about 40% white, and 0x52 is 82 of 255,
        // about 32% black.
        const QColor outline = dark_ ? QColor(0xFF, 0xFF, 0xFF, 0x66) : QColor(0, 0, 0, 0x52);
        const PopoverShape shape = popoverShape_(geometry, outline);
        const QRectF frame = geometry.frame();
        // Two soft shadows in the shape without its outline.
        const QPainterPath shadow = shapeOuterPath(shadowShape_(shape), frame);
        // Both shadows go down before the surface, which then covers their inner part and leaves
        // only the spill around the edge. Painted afterwards they would darken the page colour
        // that the render test samples. The first is wide and 10 lower, the second tight and 2
        // lower.
        p.drawImage(0, 0, blurredShadow(shadow.translated(0, 10), 32, dark_ ? 0.6 : 0.24));
        p.drawImage(0, 0, blurredShadow(shadow.translated(0, 2), 8, dark_ ? 0.4 : 0.16));
        p.setPen(Qt::NoPen);
        p.setBrush(ui::roleColor(theme.theme.pageBackground));
        // The outer path includes the arrow, so body and arrow get the same page colour in one
        // fill.
        p.drawPath(shapeOuterPath(shape, frame));
        paintShape(p, shape, frame);
    }

private:
    // The path filled in black at `opacity`, blurred over about `blur` pixels
    // (three box passes each way come close to a gaussian).
    QImage blurredShadow(const QPainterPath &path, int blur, double opacity) const
    {
        // One byte of coverage per pixel is enough, as the shadow is plain black. The image is as
        // large as the widget, so the path needs no shift and the result is drawn at 0, 0.
        QImage alpha(size(), QImage::Format_Alpha8);
        alpha.fill(0);
        {
            // This painter has its own block so that it has finished before the loops below touch
            // the bytes directly.
            QPainter p(&alpha);
            p.setRenderHint(QPainter::Antialiasing);
            // The opacity becomes the starting coverage: 0.24 gives 61 of 255, 0.6 gives 153.
            p.fillPath(path, QColor(0, 0, 0, qRound(255 * opacity)));
        }
        // Three passes spread a pixel by three times the radius to either side. A blur of 32 gives
        // radius 5 and a reach of 15, a blur of 8 gives radius 1 and a reach of 3. The lower bound
        // keeps a blur under 6 from becoming no blur at all.
        const int radius = qMax(1, blur / 6);
        for (int pass = 0; pass < 3; ++pass) {
            for (bool horizontal : {true, false}) {
                // Each pass reads from a copy, because pixels already averaged in `alpha` would
                // otherwise flow into their neighbours' sums.
                const QImage source = alpha.copy();
                const int w = alpha.width(), h = alpha.height();
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        int sum = 0, count = 0;
                        for (int d = -radius; d <= radius; ++d) {
                            const int sx = horizontal ? x + d : x, sy = horizontal ? y : y + d;
                            // Samples beyond the image are left out instead of counting as zero,
                            // so the shadow does not fade at the border. At x = 0 with radius 5
                            // the average covers 6 samples, not 11. The pixel itself is inside, so
                            // `count` is at least 1.
                            if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                                continue;
                            sum += source.constScanLine(sy)[sx];
                            ++count;
                        }
                        // An average of bytes stays within 0 to 255, so the cast loses only the
                        // fraction.
                        alpha.scanLine(y)[x] = uchar(sum / count);
                    }
                }
            }
        }
        QImage shadow(size(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter p(&shadow);
        p.setPen(Qt::NoPen);
        p.fillRect(shadow.rect(), Qt::black);
        // Keeps the black already there, scaled by the alpha of what is drawn next: a coverage of
        // 61 leaves black at alpha 61, and no coverage leaves the pixel transparent.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, alpha);
        return shadow;
    }

    bool dark_;
};

// Maps a point in `w` to its window and reads it there. `image` must therefore be a grab of that
// whole window, with one image pixel to each widget unit.
QColor pixelOf(const QImage &image, QWidget *w, QPoint local)
{
    const QPoint at = w->mapTo(w->window(), local);
    return image.pixelColor(at);
}

} // namespace

TEST(DesktopPanelTheme, FormColoursByBrightnessOverTheAppTheme)
{
    // Colours are written with alpha first, so the separators and both text colours are
    // translucent: 0x1F is 31 of 255, about 12%, and 0xE6 is 230 of 255, about 90%.
    const struct {
        Brightness brightness;
        quint32 background, container, separator, text, secondaryText, switchTrack;
    } rows[] = {
        {Brightness::light, 0xFFF0F0F2, 0xFFFFFFFF, 0x1F000000, 0xE6000000, 0x8C000000, 0xFFE2E2E4},
        {Brightness::dark, 0xFF1E1E1F, 0xFF2C2C2E, 0x26FFFFFF, 0xE6FFFFFF, 0x8CFFFFFF, 0xFF48484A},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.brightness == Brightness::dark ? "dark" : "light");
        const ui::AppTheme app = accentTheme(row.brightness);
        const ui::AppTheme t = desktopPanelTheme(app);
        const ColorScheme &s = t.scheme;
        EXPECT_EQ(s.surface, row.background);
        EXPECT_EQ(t.pageBackground, row.background);
        EXPECT_EQ(t.appBarBackground, row.background);
        EXPECT_EQ(s.onSurface, row.text);
        EXPECT_EQ(s.onSurfaceVariant, row.secondaryText);
        // The five container levels fall together into one colour, so a control looks the same
        // whichever level it picks.
        for (quint32 c : {s.surfaceContainerLowest, s.surfaceContainerLow, s.surfaceContainer, s.surfaceContainerHigh,
                          s.surfaceContainerHighest})
            EXPECT_EQ(c, row.container);
        EXPECT_EQ(s.outlineVariant, row.separator);
        EXPECT_EQ(s.surfaceTint, 0u);
        EXPECT_EQ(s.primary, app.scheme.primary); // the accent stays
        const ui::ComponentThemes &k = t.components;
        EXPECT_EQ(k.switches.track, row.switchTrack);
        EXPECT_EQ(k.switches.selectedTrack, app.scheme.primary);
        EXPECT_EQ(k.field.fill, row.container);
        EXPECT_EQ(k.field.outline, row.separator);
        // The focus outline is the accent with its alpha byte replaced by 0xB3, 179 of 255 or
        // about 70%.
        EXPECT_EQ(k.field.focusedOutline, (app.scheme.primary & 0x00FFFFFFu) | 0xB3000000u);
        EXPECT_EQ(k.field.hintColor, row.secondaryText);
        EXPECT_EQ(k.card, (ui::SurfaceStyle{row.container, 10, row.separator, 0.5, true}));
        EXPECT_EQ(k.dialog.radius, 12);
        EXPECT_FALSE(k.dialog.surfaceTint);
        EXPECT_EQ(k.listTileSubtitleColor, row.secondaryText);
        EXPECT_EQ(k.listTileIconColor, app.scheme.primary);
        // The widget palette follows: Qt's own controls sit on the page and fill with the container.
        EXPECT_EQ(t.palette().color(QPalette::Window), ui::roleColor(row.background));
        EXPECT_EQ(t.palette().color(QPalette::Base), ui::roleColor(row.container));
    }
    // Presses only splash off macOS.
    EXPECT_TRUE(desktopPanelTheme(accentTheme(Brightness::light)).components.inkSplash);
    const ui::ComponentThemes mac = desktopPanelTheme(accentTheme(Brightness::light, TargetPlatform::macOS)).components;
    EXPECT_FALSE(mac.inkSplash);
    // Zero has no alpha either, so a press shows no highlight.
    EXPECT_EQ(mac.highlight, 0u);
}

TEST(DesktopPanelTheme, CompactTextKeepsTheLocale)
{
    ui::AppTheme app = accentTheme(Brightness::light);
    // Tagged before the theme is derived: a compact style built afresh, not from the app's style,
    // would lose the locale and fail below.
    for (auto &style : app.textTheme.styles)
        style->locale = ui::TextLocale::fromTag(u"zh-Hant-TW");
    const ui::TextTheme text = desktopPanelTheme(app).textTheme;
    using T = ui::TextTheme;
    const struct {
        T::Style style;
        double size;
        QFont::Weight weight;
    } rows[] = {
        {T::headlineSmall, 17, QFont::DemiBold}, {T::titleLarge, 15, QFont::DemiBold}, {T::titleMedium, 13, QFont::DemiBold},
        {T::titleSmall, 12, QFont::DemiBold},    {T::bodyLarge, 13, QFont::Normal},    {T::bodyMedium, 13, QFont::Normal},
        {T::bodySmall, 11, QFont::Normal},       {T::labelLarge, 13, QFont::Medium},   {T::labelMedium, 12, QFont::Normal},
        {T::labelSmall, 11, QFont::Normal},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.style));
        EXPECT_EQ(text.styles[row.style]->size, row.size);
        EXPECT_EQ(text.styles[row.style]->weight, row.weight);
    }
    // Covers the display styles as well, which the table above leaves out: they keep their size
    // but still take the compact line height and spacing.
    for (const auto &style : text.styles) {
        EXPECT_EQ(style->height, 1.25);
        EXPECT_EQ(style->letterSpacing, 0.0);
        EXPECT_EQ(style->locale, ui::TextLocale::fromTag(u"zh-Hant-TW"));
    }
    EXPECT_EQ(text.styles[T::displayLarge]->size, 57); // sizes not named stay
}

TEST(DesktopPanelTheme, KitControlsTakeTheCompactShapes)
{
    QWidget root;
    // The controls are created under the standard theme and switched over afterwards, so this also
    // shows that existing controls follow a change of theme, here without any events run in
    // between.
    auto *theme = new ui::Theme(&root, ui::Theme::fallback());
    auto *filled = new FilledButton(QStringLiteral("Save"), &root);
    auto *outlined = new OutlinedButton(QStringLiteral("Save"), &root);
    auto *text = new TextButton(QStringLiteral("Save"), &root);
    auto *field = new TextField(&root);
    auto *toggle = new Switch(&root);
    EXPECT_EQ(filled->sizeHint().height(), KitButton::kHeight);
    // Measured before the switch, as the compact height is only compared with it.
    const int standardFieldHeight = field->sizeHint().height();

    const ui::ThemeData compact = compactData(Brightness::light);
    theme->setValue(compact);
    const ColorScheme &s = compact.scheme();
    // The casts give the list one element type, which the loop needs to deduce it from three
    // different button classes.
    for (KitButton *b : {static_cast<KitButton *>(filled), static_cast<KitButton *>(outlined), static_cast<KitButton *>(text)}) {
        EXPECT_EQ(b->sizeHint().height(), 28);
        EXPECT_EQ(b->font().pixelSize(), 13);
    }
    // Both buttons have the same label and font, so the text width cancels out and the padding
    // remains: twice 14 less twice 8 is 12.
    EXPECT_EQ(filled->sizeHint().width() - text->sizeHint().width(), 12); // padding 14 against 8
    EXPECT_EQ(outlined->fillColor(), ui::roleColor(0xFFFFFFFFu));
    EXPECT_EQ(outlined->contentColor(), ui::roleColor(0xE6000000u));
    EXPECT_EQ(text->contentColor(), ui::roleColor(s.primary));

    EXPECT_LT(field->sizeHint().height(), standardFieldHeight);
    EXPECT_EQ(field->fillColor(), ui::roleColor(0xFFFFFFFFu));
    EXPECT_EQ(field->outlineColor(), ui::roleColor(0x1F000000u));
    EXPECT_EQ(field->outlineWidth(), 1.0);
    // A widget only holds focus in an active window, so the window is shown and activated before
    // the focused outline is checked.
    root.show();
    QApplication::setActiveWindow(&root);
    field->setFocus();
    EXPECT_EQ(field->outlineWidth(), 2.5);
    EXPECT_EQ(field->outlineColor().rgba(), (s.primary & 0x00FFFFFFu) | 0xB3000000u);

    EXPECT_EQ(toggle->trackColor(), ui::roleColor(0xFFE2E2E4u));
    EXPECT_EQ(toggle->thumbColor(), QColor(Qt::white));
    toggle->setChecked(true);
    EXPECT_EQ(toggle->trackColor(), ui::roleColor(s.primary));
    // The thumb is white both off and on; only the track takes the accent.
    EXPECT_EQ(toggle->thumbColor(), QColor(Qt::white));
}

// Renders a form in the compact theme, light and dark, beside its anchor. With
// MIRVO_RENDER_DIR set the images are written there to be looked at.
TEST(DesktopPanelTheme, RendersAFormLightAndDark)
{
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
        const bool dark = brightness == Brightness::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        RenderedPanel panel(brightness);
        panel.show();
        QApplication::setActiveWindow(&panel);
        // Gives the form one focused field, so the image shows the focus outline too. `title`
        // stays unfocused for the fill sample below.
        panel.location->setFocus();
        const QImage image = panel.grab().toImage();
        const QString dir = qEnvironmentVariable("MIRVO_RENDER_DIR");
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(dark ? "compact-form-dark.png" : "compact-form-light.png"));

        const QColor page = ui::roleColor(dark ? 0xFF1E1E1Fu : 0xFFF0F0F2u);
        const QColor container = ui::roleColor(dark ? 0xFF2C2C2Eu : 0xFFFFFFFFu);
        // Left is where the arrow points: the panel stands to the right of its anchor.
        EXPECT_EQ(panel.geometry.direction, AxisDirection::left);
        // The page inside the body, the field's fill, the card's fill.
        const QPointF inBody = panel.geometry.rect.topLeft() + QPointF(20, 6);
        // The point is 6 below the body's top while the form starts 14 below it, so no control can
        // cover the page there.
        EXPECT_EQ(image.pixelColor(inBody.toPoint()), page);
        EXPECT_EQ(pixelOf(image, panel.title, QPoint(4, panel.title->height() / 2)), container);
        // The card's contents start 12 from its left edge, so a point at 4 meets neither the
        // labels nor the divider between them, only the fill.
        EXPECT_EQ(pixelOf(image, panel.card, QPoint(4, panel.card->height() / 2)), container);
        // The arrow fills the zone between the anchor and the body.
        EXPECT_EQ(image.pixelColor(QPointF(panel.geometry.tip + QPointF(10, 0)).toPoint()), page);
        // These are the heights after layout, not size hints, so they also show that the form did
        // not stretch the buttons.
        EXPECT_EQ(panel.save->height(), 28);
        EXPECT_EQ(panel.cancel->height(), 28);
        EXPECT_TRUE(panel.location->hasFocus());
    }
}
