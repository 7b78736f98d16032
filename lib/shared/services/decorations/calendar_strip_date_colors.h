#pragma once

#include "shared/models/target_platform.h"
#include "shared/utils/color_scheme.h"

#include <QtGlobal>
#include <optional>

class AppSettings;
struct MonthDayInfo;

// What the platform adds to light and dark when it resolves its system colours:
// the user's higher-contrast setting, and whether the drawing sits on an elevated
// surface (a sheet or popover over the page). This desktop reports neither yet:
// both stay off until the platform layer sets them.
struct SystemColorTraits {
    bool highContrast = false;
    bool elevated = false;

    static SystemColorTraits current();
    static void setCurrent(SystemColorTraits traits);

    bool operator==(const SystemColorTraits &) const = default;
};

// The system colours the strips sit on, resolved for a brightness and traits
// (an elevated light context resolves like a plain light one). ARGB values.
struct SystemColors {
    quint32 background = 0;
    quint32 secondaryBackground = 0;
    quint32 grey3 = 0;
    quint32 red = 0;

    static SystemColors resolve(Brightness brightness, SystemColorTraits traits);
    bool operator==(const SystemColors &) const = default;
};

// The colour a day is tinted with in the strips, rows and panels: its painted
// colour (a painted 0 counts as none), else the holiday colour for a holiday
// when that preference is not 0, else its weekday's, with the opacity each is
// drawn at. An ARGB of 0 means no tint.
struct CalendarDayColor {
    quint32 argb = 0;
    double opacity = 0;

    static CalendarDayColor of(const MonthDayInfo &day, const AppSettings &settings);
    bool operator==(const CalendarDayColor &) const = default;
};

// The colours of one day's date column in the row layouts: the day's own colour
// (painted, holiday or weekday) mixed into the system background, the selected
// day's fill and text, and the mark of today. Made afresh for every day and row.
// ARGB values.
class CalendarStripDateColors {
public:
    // What the colours are resolved against.
    struct Context {
        ColorScheme scheme;
        TargetPlatform platform = TargetPlatform::windows;
        const AppSettings &settings;
        SystemColorTraits traits = SystemColorTraits::current();
    };

    // Reads the day's weekday, holiday name, painted colour and its opacity.
    static CalendarStripDateColors fromContext(const Context &context, const MonthDayInfo &day);

    // None when the day has no colour.
    const std::optional<quint32> &tint() const { return tint_; }
    // The tint, else the secondary system background.
    quint32 background() const { return background_; }
    quint32 selectionBackground() const { return selectionBackground_; }
    // White or black, for text on the selection background.
    quint32 selectionForeground() const { return selectionForeground_; }
    // The system red.
    quint32 today() const { return today_; }

    bool operator==(const CalendarStripDateColors &) const = default;

private:
    CalendarStripDateColors(std::optional<quint32> tint, quint32 background, quint32 selectionBackground,
                            quint32 selectionForeground, quint32 today)
        : tint_(tint), background_(background), selectionBackground_(selectionBackground),
          selectionForeground_(selectionForeground), today_(today)
    {
    }

    std::optional<quint32> tint_;
    quint32 background_;
    quint32 selectionBackground_;
    quint32 selectionForeground_;
    quint32 today_;
};
