#pragma once

#include "shared/models/japan_preferences.h"
#include "shared/presentation/common/kit/glyphs.h"
#include "shared/services/text/app_strings.h"

#include <QString>
#include <array>

class AppSettings;

// What the week screen shows: the seven-day hour timeline, the week agenda in
// one of the list layout styles, or the agenda as seven rows. Stored by name
// in the `weekDisplayMode` preference.
class WeekDisplayMode {
public:
    enum Value : quint8 { grid, list, rows };

    constexpr WeekDisplayMode(Value value = list) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // In menu order, which is also the order a stored name is matched in.
    static constexpr std::array<Value, 3> values{grid, list, rows};

    // The first value whose name equals the stored text; list for anything
    // else (nothing stored, another text, a value of another type). Reads only.
    static WeekDisplayMode parse(const PreferenceValue *stored);
    static WeekDisplayMode parse(const PreferenceValue &stored) { return parse(&stored); }
    // The mode of the settings' `weekDisplayMode` preference.
    static WeekDisplayMode of(const AppSettings &settings);

    QString name() const;
    QString labelKey() const;
    Glyph glyph() const;

private:
    Value value_;
};

// One way of laying out the week's seven panels in list mode, stored by value
// in the `weekListLayoutStyle` preference.
struct WeekListLayoutStyle {
    const char *value;
    const char *labelKey;
};

// In menu order; the first is the default.
inline constexpr std::array<WeekListLayoutStyle, 5> kWeekListLayoutStyles{{
    {"left3_right2plus2_vertical", stringKey("week.layout.left3.right2plus2")},
    {"left4_right3", stringKey("week.layout.left4.right3")},
    {"left3_right4", stringKey("week.layout.left3.right4")},
    {"left3_right3_plus1_fullwidth", stringKey("week.layout.left3.right3.plus1")},
    {"top1_fullwidth_bottom3plus3", stringKey("week.layout.top1.fullwidth.bottom3plus3")},
}};

// The stored `weekListLayoutStyle` text as it is (the default when it is not a text).
QString weekListLayoutStyleOf(const AppSettings &settings);
