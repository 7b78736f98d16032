#pragma once

#include "shared/app/scope.h"
#include "shared/models/target_platform.h"
#include "shared/utils/color_scheme.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <array>

class QWidget;
#include <optional>

namespace ui {

// A locale as the text styles carry it: its text form is the language tag with
// hyphens ("zh-Hant-TW").
struct TextLocale {
    QString language;
    QString script;
    QString country;

    static TextLocale fromTag(QStringView tag); // "zh_Hant_TW", "zh-Hans-CN", "ja"
    QString tag() const;
    bool operator==(const TextLocale &) const = default;
};

struct TextStyle {
    double size = 14;
    QFont::Weight weight = QFont::Normal;
    std::optional<TextLocale> locale;
    QStringList fallbackFamilies;
    // The line height as a multiple of the size, for whoever lays lines out; none: the font's own.
    std::optional<double> height;
    // Extra room between letters in logical pixels; none: the font's own.
    std::optional<double> letterSpacing;

    // The font of the style over a base family (fallbacks after it).
    QFont font(const QString &family = {}) const;
    bool operator==(const TextStyle &) const = default;
};

// The fifteen styles: display, headline, title, body and label, each large, medium and small.
struct TextTheme {
    enum Style {
        displayLarge, displayMedium, displaySmall, headlineLarge, headlineMedium, headlineSmall,
        titleLarge, titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall,
        labelLarge, labelMedium, labelSmall, count
    };
    std::array<std::optional<TextStyle>, count> styles;

    static TextTheme standard();
    bool operator==(const TextTheme &) const = default;
};

// How tightly controls sit.
enum class VisualDensity { standard, compact };

// The look of one emphasis of button. Colours left out take the emphasis's own roles.
struct ButtonStyle {
    double minHeight = 40;
    double horizontalPadding = 24;
    double verticalPadding = 0;
    // Negative: fully rounded.
    double radius = -1;
    std::optional<quint32> background;
    std::optional<quint32> foreground;
    std::optional<quint32> outline;
    TextTheme::Style textStyle = TextTheme::labelLarge;
    bool operator==(const ButtonStyle &) const = default;
};

// Text fields. Colours left out take the scheme's roles (field fill: surface
// container highest; outline: outline; focus: primary; label and hint: on-surface variant).
struct FieldStyle {
    bool dense = false;
    std::optional<quint32> fill;
    double horizontalPadding = 16;
    double verticalPadding = 12;
    double radius = 4;
    std::optional<quint32> outline;
    double focusedOutlineWidth = 2;
    std::optional<quint32> focusedOutline;
    std::optional<quint32> labelColor;
    std::optional<quint32> hintColor;
    bool operator==(const FieldStyle &) const = default;
};

// Switches. Left out: on-primary and outline thumbs, primary and surface
// container highest tracks, an outline around the track that is off.
struct SwitchStyle {
    std::optional<quint32> thumb;
    bool thumbIcon = true;
    std::optional<quint32> selectedTrack;
    std::optional<quint32> track;
    bool trackOutline = true;
    bool operator==(const SwitchStyle &) const = default;
};

// A rounded surface (cards, menus, dialogs, sheets); left out: its usual role.
struct SurfaceStyle {
    std::optional<quint32> color;
    double radius = 12;
    std::optional<quint32> outline;
    double outlineWidth = 0;
    bool surfaceTint = true;
    bool operator==(const SurfaceStyle &) const = default;
};

// The styles of the components views draw, beside the scheme and the text styles.
struct ComponentThemes {
    VisualDensity density = VisualDensity::standard;
    // Tap targets only as large as what is drawn (no padding up to 48).
    bool shrinkWrapTapTargets = false;
    // Presses draw a splash; highlight over pressed items (none: the state layer).
    bool inkSplash = true;
    std::optional<quint32> highlight;

    ButtonStyle filledButton;
    ButtonStyle elevatedButton;
    ButtonStyle outlinedButton;
    ButtonStyle textButton{40, 12, 0, -1, std::nullopt, std::nullopt, std::nullopt, TextTheme::labelLarge};
    double iconButtonSize = 24;
    TextTheme::Style segmentedButtonText = TextTheme::labelLarge;
    TextTheme::Style chipText = TextTheme::labelLarge;
    double chipRadius = 8;

    FieldStyle field;
    SwitchStyle switches;
    double checkboxRadius = 2;

    // Dividers: colour (left out: outline variant), thickness and the room they take.
    std::optional<quint32> dividerColor;
    double dividerThickness = 1;
    double dividerSpace = 1;
    // Cards: surface container low, rounded 16, a hairline of outline variant.
    SurfaceStyle card{std::nullopt, 16, std::nullopt, 1, true};
    SurfaceStyle menu{std::nullopt, 4, std::nullopt, 0, true};
    TextTheme::Style menuText = TextTheme::bodyLarge;
    SurfaceStyle dialog{std::nullopt, 28, std::nullopt, 0, true};
    TextTheme::Style dialogTitleText = TextTheme::headlineSmall;
    TextTheme::Style dialogContentText = TextTheme::bodyMedium;
    std::optional<quint32> dialogTextColor;
    SurfaceStyle bottomSheet{std::nullopt, 28, std::nullopt, 0, true};
    std::optional<quint32> dragHandleColor;
    std::optional<quint32> expansionTileColor;

    // Header bars (the background is the theme's app-bar background).
    std::optional<quint32> appBarForeground;
    TextTheme::Style appBarTitleText = TextTheme::titleLarge;
    double appBarIconSize = 24;
    std::optional<quint32> appBarActionsColor;

    // List tiles.
    std::optional<quint32> listTileColor;
    std::optional<quint32> listTileTitleColor;
    std::optional<quint32> listTileSubtitleColor;
    std::optional<quint32> listTileLeadingAndTrailingTextColor;
    std::optional<quint32> listTileIconColor;

    bool operator==(const ComponentThemes &) const = default;
};

struct AppTheme {
    Brightness brightness = Brightness::light;
    TargetPlatform platform = TargetPlatform::windows;
    ColorScheme scheme;
    quint32 pageBackground = 0;     // the scheme's surface
    quint32 appBarBackground = 0;   // the scheme's surface
    bool appBarCenterTitle = false;
    double appBarScrolledUnderElevation = 1;
    bool outlinedTextFields = true;
    double bottomNavigationBarHeight = 72;
    double floatingActionButtonElevation = 2;
    bool horizontalPageTransitions = false; // the touch platform's transition
    TextTheme textTheme = TextTheme::standard();
    TextTheme primaryTextTheme = TextTheme::standard();
    ComponentThemes components;

    // The widget palette of the scheme.
    QPalette palette() const;
    bool operator==(const AppTheme &) const = default;
};

// What a theme scope publishes: the theme and the text scale its styles are drawn at.
struct ThemeData {
    AppTheme theme;
    double textScale = 1.0;

    const ColorScheme &scheme() const { return theme.scheme; }
    // The font of a named style at the text scale.
    QFont font(TextTheme::Style style) const;
    bool operator==(const ThemeData &) const = default;
};

// The colour of a scheme role (ARGB).
inline QColor roleColor(quint32 argb) { return QColor::fromRgba(argb); }
// A scheme role at an opacity (state layers, disabled content).
inline QColor roleColor(quint32 argb, double opacity)
{
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(float(opacity));
    return c;
}

// The colour a widget draws its text in: labels read WindowText, editors Text.
void setTextColor(QWidget *widget, const QColor &color);

// The theme for every widget below its host. Views read it with `of` (and
// rebuild when it changes); kit widgets (`Themed`) read it with `read` whenever
// it may have changed for them. Without a scope above, both answer the
// fallback: light, monochrome from black.
//
// A Theme also gives its host the theme's palette and body font, so Qt's own
// widgets below follow it, and on every change tells each widget below.
class Theme : public Scope<Theme, ThemeData> {
public:
    explicit Theme(QWidget *host, ThemeData value = fallback());

    // Sets the value; when it differs, rebuilds the dependents, restyles the host
    // and tells each widget below (the restyle event).
    void setValue(ThemeData value);

    static const ThemeData &fallback();
    // The nearest theme; registers the nearest View as a dependent.
    static const ThemeData &of(QWidget *from);
    // The nearest theme, without a dependency.
    static const ThemeData &read(const QWidget *from);
    // The font of a named style for a widget (registers like `of`).
    static QFont font(QWidget *from, TextTheme::Style style) { return of(from).font(style); }

    // Whether a widget styled from the theme should read it again: it is being
    // polished (placed and about to show), got a new parent, or a theme above changed.
    static bool isRestyleEvent(const QEvent *event);
    static QEvent::Type changeEventType();

private:
    void apply();
};

// A widget of the kit: `applyTheme` runs whenever the theme may have changed for
// it (see Theme::isRestyleEvent). Its constructor applies the theme once itself.
template <typename Base>
class Themed : public Base {
public:
    using Base::Base;

protected:
    virtual void applyTheme(const ThemeData &theme) = 0;
    bool event(QEvent *event) override
    {
        if (Theme::isRestyleEvent(event))
            applyTheme(Theme::read(this));
        return Base::event(event);
    }
};

} // namespace ui
