/*
 * Derives the compact form look by copying the given theme and overwriting colours, text and
 * component settings in the copy. The brightness picks one of two colour tables, and the chosen
 * table feeds the colour scheme, the page and the component themes alike, so they stay in step.
 * The scheme's primary colour is left as it came, and the accents below are taken from it. What is
 * not assigned here keeps the given theme's value.
 */
#include "shared/presentation/common/popover/desktop_panel_theme.h"

namespace {

// The six colours of the compact forms, for a light and a dark appearance.
struct MacOSFormColors {
    quint32 background;
    quint32 container;
    quint32 separator;
    quint32 text;
    quint32 secondaryText;
    quint32 switchTrack;
};

// Values are alpha first, then red, green and blue. Separators and texts are translucent so that
// they blend with the page or container beneath: text at 0xE6 is 230/255, about 90 %, and
// secondary text at 0x8C is 140/255, about 55 %.
constexpr MacOSFormColors kLightFormColors{0xFFF0F0F2u, 0xFFFFFFFFu, 0x1F000000u, 0xE6000000u, 0x8C000000u, 0xFFE2E2E4u};
constexpr MacOSFormColors kDarkFormColors{0xFF1E1E1Fu, 0xFF2C2C2Eu, 0x26FFFFFFu, 0xE6FFFFFFu, 0x8CFFFFFFu, 0xFF48484Au};

// The primary colour at 70 % for the focus outline of fields.
quint32 focusOutline(quint32 primary) { return (primary & 0x00FFFFFFu) | 0xB3000000u; }

void compactText(ui::TextTheme &text)
{
    using T = ui::TextTheme;
    const struct {
        T::Style style;
        double size;
        QFont::Weight weight;
    } sizes[] = {
        {T::headlineSmall, 17, QFont::DemiBold}, {T::titleLarge, 15, QFont::DemiBold},
        {T::titleMedium, 13, QFont::DemiBold},   {T::titleSmall, 12, QFont::DemiBold},
        {T::bodyLarge, 13, QFont::Normal},       {T::bodyMedium, 13, QFont::Normal},
        {T::bodySmall, 11, QFont::Normal},       {T::labelLarge, 13, QFont::Medium},
        {T::labelMedium, 12, QFont::Normal},     {T::labelSmall, 11, QFont::Normal},
    };
    // Empty slots are filled first, because the second loop dereferences its styles without a
    // check. A style missing from the table still gets this line height and spacing but keeps its
    // own size and weight.
    for (auto &style : text.styles) {
        if (!style)
            style = ui::TextStyle();
        style->height = 1.25;
        style->letterSpacing = 0;
    }
    for (const auto &s : sizes) {
        text.styles[s.style]->size = s.size;
        text.styles[s.style]->weight = s.weight;
    }
}

// Sets measurements and the text style only; callers add colours where a button needs them.
ui::ButtonStyle compactButton(double horizontalPadding)
{
    ui::ButtonStyle b;
    b.minHeight = 28;
    b.horizontalPadding = horizontalPadding;
    b.verticalPadding = 4;
    b.radius = 6;
    b.textStyle = ui::TextTheme::labelLarge;
    return b;
}

} // namespace

ui::AppTheme desktopPanelTheme(const ui::AppTheme &theme)
{
    const MacOSFormColors &c = theme.brightness == Brightness::dark ? kDarkFormColors : kLightFormColors;
    // Work goes on in a copy, so the caller's theme stays as it was.
    ui::AppTheme t = theme;

    // A reference into the copy: changes show up in the result, and s.primary read further down is
    // still the given accent.
    ColorScheme &s = t.scheme;
    s.surface = c.background;
    s.onSurface = c.text;
    s.onSurfaceVariant = c.secondaryText;
    s.surfaceContainerLowest = s.surfaceContainerLow = s.surfaceContainer = s.surfaceContainerHigh =
        s.surfaceContainerHighest = c.container;
    s.outlineVariant = c.separator;
    s.surfaceTint = 0; // no tint over raised surfaces
    t.pageBackground = c.background;

    compactText(t.textTheme);

    ui::ComponentThemes &k = t.components;
    k.density = ui::VisualDensity::compact;
    k.shrinkWrapTapTargets = true;
    // Press feedback is removed on macOS alone; other platforms keep the given theme's splash and
    // highlight.
    if (theme.platform == TargetPlatform::macOS) {
        k.inkSplash = false;
        k.highlight = 0x00000000u;
    }

    k.filledButton = compactButton(14);
    k.elevatedButton = compactButton(14);
    k.outlinedButton = compactButton(14);
    // These two are drawn as plain containers with a hairline; the filled button is left out and
    // gets no colours here.
    for (ui::ButtonStyle *b : {&k.elevatedButton, &k.outlinedButton}) {
        b->background = c.container;
        b->foreground = c.text;
        b->outline = c.separator;
    }
    k.textButton = compactButton(8);
    k.textButton.foreground = s.primary;
    k.iconButtonSize = 18;
    k.segmentedButtonText = ui::TextTheme::labelMedium;
    k.chipText = ui::TextTheme::labelMedium;
    k.chipRadius = 6;

    k.field.dense = true;
    k.field.fill = c.container;
    k.field.horizontalPadding = 10;
    k.field.verticalPadding = 8;
    k.field.radius = 6;
    k.field.outline = c.separator;
    k.field.focusedOutlineWidth = 2.5;
    k.field.focusedOutline = focusOutline(s.primary);
    k.field.labelColor = c.secondaryText;
    k.field.hintColor = c.secondaryText;

    k.switches.thumb = 0xFFFFFFFFu;
    k.switches.thumbIcon = false;
    k.switches.selectedTrack = s.primary;
    k.switches.track = c.switchTrack;
    k.switches.trackOutline = false;
    k.checkboxRadius = 4;

    k.dividerColor = c.separator;
    k.dividerThickness = 0.5;
    k.dividerSpace = 1;
    k.card = {c.container, 10, c.separator, 0.5, true};
    k.menu = {c.container, 8, std::nullopt, 0, true};
    k.menuText = ui::TextTheme::bodyMedium;
    k.dialog = {c.container, 12, std::nullopt, 0, false};
    k.dialogTitleText = ui::TextTheme::titleMedium;
    k.dialogContentText = ui::TextTheme::bodyMedium;
    k.dialogTextColor = c.text;
    // Only the colour is replaced, unlike the card, menu and dialog above, which are assigned
    // whole.
    k.bottomSheet.color = c.container;
    k.dragHandleColor = c.separator;
    k.expansionTileColor = c.container;

    t.appBarBackground = c.background;
    k.appBarForeground = c.text;
    k.appBarTitleText = ui::TextTheme::titleMedium;
    k.appBarIconSize = 18;
    k.appBarActionsColor = s.primary;

    k.listTileColor = c.container;
    k.listTileTitleColor = c.text;
    k.listTileSubtitleColor = c.secondaryText;
    k.listTileLeadingAndTrailingTextColor = c.secondaryText;
    k.listTileIconColor = s.primary;
    return t;
}
