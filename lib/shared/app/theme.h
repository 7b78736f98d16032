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

// Black at an opacity: every shadow, shade and dimming barrier, in every theme
// (each keeps its own opacity, offset and blur, as it keeps its size).
inline QColor shade(double opacity) { return QColor(0, 0, 0, qRound(opacity * 255)); }

// A token that differs by brightness.
struct ColorPair {
    quint32 light = 0;
    quint32 dark = 0;
    constexpr quint32 of(bool isDark) const { return isDark ? dark : light; }
};

// The colours the views draw that no scheme role gives (ARGB), the same under
// every accent: the calendar's own, and the fixed surfaces of the design.
// Views read them by name (`ui::roleColor(tokens::todayRed)`), never as
// literals (scripts/check-style.py).
namespace tokens {

// Text and glyphs over a saturated fill (an event's colour, the accent, a
// drag bubble), and over a fill too pale for white.
inline constexpr quint32 inkOnColor = 0xFFFFFFFF;
inline constexpr quint32 inkOnPale = 0xFF000000;

// ---- The calendar
// Today's number and ring, the day header's date, the days a countdown has ahead,
// and the holidays' colour until one is chosen.
inline constexpr quint32 todayRed = 0xFFF44336;
// The system red of the agenda's vertical day number, and its high-contrast form.
inline constexpr ColorPair systemRed{0xFFFF3B30, 0xFFFF453A};
inline constexpr ColorPair systemRedHighContrast{0xFFD70015, 0xFFFF6961};
// Over a completed event's card, and the line struck through it.
inline constexpr ColorPair completedWash{0xCCCCCCCC, 0xCC333333};
inline constexpr ColorPair completedStrike{0xE6E6E6E6, 0xE6333333};
// The month grid's bars: the line through a completed one, the surface under a
// dragged one, the column a drop would land in (drawn at 0.5).
inline constexpr ColorPair monthCompletedLine{0xFFE5E5E5, 0xFF333333};
inline constexpr ColorPair monthDragSurface{0xFFFFFFFF, 0xFF303030};
inline constexpr ColorPair dropHighlight{0xFFC7C7CC, 0xFF48484A};
// The week timeline's hours outside work (drawn at 0.4 light, 0.3 dark) and its hour lines (at 0.4).
inline constexpr ColorPair weekOffHours{0xFFC7C7CC, 0xFF3A3A3C};
inline constexpr ColorPair weekHourLine{0xFFAEAEB2, 0xFF48484A};
// A to-do's tick on a card: done, and not yet.
inline constexpr quint32 todoTickDone = 0xFFD1D1D6;
inline constexpr quint32 todoTickOpen = 0x99E5E5EA;
// A calendar's to-do count in the grouped day: all done, some done (none: the scheme's error).
inline constexpr quint32 todoAllDone = 0xFF00B300;
inline constexpr quint32 todoSomeDone = 0xFFFF9800;
// The bubble that follows a drag in the timeline (drawn at 0.92).
inline constexpr quint32 dragBubble = 0xFF0000FF;
// A day strip's end marker of an event without a colour.
inline constexpr quint32 stripMarker = 0xFF007AFF;
// The quiet grey: a picker's arrow that cannot act, its other months' days, the week panels' separators.
inline constexpr quint32 quietGrey = 0xFF9E9E9E;
// The two-column agenda: its page and its cards.
inline constexpr ColorPair agendaPage{0xFFF2F2F7, 0xFF000000};
inline constexpr ColorPair agendaCard{0xFFFFFFFF, 0xFF1C1C1E};
// Floating dates: a date, the day a countdown or difference reaches, the days past.
inline constexpr quint32 floatingDate = 0xFF2196F3;
inline constexpr quint32 floatingToday = 0xFF009688;
inline constexpr quint32 floatingPast = 0xFF607D8B;
// The squares behind a transparent date colour.
inline constexpr quint32 checkerLight = 0xFFFFFFFF;
inline constexpr quint32 checkerDark = 0xFFBDBDBD;
// The hairline around an event's thumbnail.
inline constexpr quint32 thumbnailEdge = 0x80FFFFFF;

// ---- Surfaces and barriers
// The event editor's page and, outside Windows, its panel.
inline constexpr ColorPair editorSurface{0xFFFFFFFF, 0xFF121212};
// The outline of an anchored panel outside Windows.
inline constexpr ColorPair anchoredPanelOutline{0x52000000, 0x66FFFFFF};
// A one-time hint's card.
inline constexpr ColorPair hintCard{0xFFFFFFFF, 0xFF2C2C2E};
// A popover surface's fill until its owner gives one.
inline constexpr quint32 plainSurface = 0xFFFFFFFF;
// The colour picker's marker: a dark ring around a light one, seen on any colour.
inline constexpr quint32 pickerMarkerOuter = 0xFF000000;
inline constexpr quint32 pickerMarkerInner = 0xFFFFFFFF;
// The barrier under a dialog.
inline constexpr quint32 modalBarrier = 0x8A000000;
// The close caption button's own red, under the pointer and pressed, as the system's captions have it.
inline constexpr quint32 captionCloseHovered = 0xFFC42B1C;
inline constexpr quint32 captionClosePressed = 0xFFA52619;

// ---- The settings window
// The badges of the macOS sidebar's sections: general and about, the month,
// the appearance, the assistant, the statistics.
inline constexpr quint32 settingsBadgeGrey = 0xFF8E8E93;
inline constexpr quint32 settingsBadgeRed = 0xFFFF3B30;
inline constexpr quint32 settingsBadgePurple = 0xFFAF52DE;
inline constexpr quint32 settingsBadgeIndigo = 0xFF5856D6;
inline constexpr quint32 settingsBadgeTeal = 0xFF30B0C7;
// The macOS sidebar itself.
inline constexpr ColorPair macOSSettingsSidebar{0xFFE8E8EA, 0xFF29292B};

// ---- The macOS system colours until the system tells its own
inline constexpr ColorPair macOSAccent{0xFF007AFF, 0xFF0A84FF};
inline constexpr ColorPair macOSBackground{0xFFFFFFFF, 0xFF1E1E1E};
inline constexpr ColorPair macOSSeparator{0xFFD6D6D6, 0xFF484848};
inline constexpr ColorPair macOSText{0xFF222222, 0xFFE0E0E0};
// The error roles of a scheme made from the system colours.
inline constexpr ColorPair macOSError{0xFFBA1A1A, 0xFFFFB4AB};
inline constexpr ColorPair macOSOnError{0xFFFFFFFF, 0xFF690005};
inline constexpr ColorPair macOSErrorContainer{0xFFFFDAD6, 0xFF93000A};
inline constexpr ColorPair macOSOnErrorContainer{0xFF410002, 0xFFFFDAD6};

} // namespace tokens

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
