#pragma once

#include "shared/app/theme.h"
#include "shared/models/app_settings.h"
#include "shared/models/calendar_event.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/services/text/app_strings.h"
#include "shared/utils/async.h"
#include "shared/utils/calendar_dates.h"
#include "shared/utils/color_scheme.h"
#include "shared/utils/lifetime.h"

#include <QFont>
#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

// Sizes a text laid out in a width, in at most `maxLines` lines; the width
// clamped at 0. Views pass `measureDayText`; tests fixed metrics.
using DayTextSizer = std::function<QSizeF(const QString &text, const QFont &font, double maxWidth, int maxLines)>;
QSizeF measureDayText(const QString &text, const QFont &font, double maxWidth, int maxLines = 1);

// The rules by which the day date picker and the desktop day header label and
// colour a day: its record, its background, its lunar line, the holiday chip,
// whether its weather shows, and the fonts of the selected-date panel. Made
// afresh on every build from what the picker holds.
class DayDateLabels {
public:
    struct Inputs {
        AppSettings settings;
        AppStrings strings;
        ColorScheme scheme;
        // The theme's body text: family, fallbacks and locale of every label.
        ui::TextStyle body;
        MonthWeatherByDate weather;
        // The colour store's painted days (empty while it switches accounts) and its opacity.
        MonthDateBackgrounds dateColors;
        double dateOpacity = 0.35;
        // None: now in the `timezone` setting.
        std::optional<ZonedDateTime> now;
    };

    explicit DayDateLabels(Inputs inputs);

    const Inputs &inputs() const { return in_; }
    const AppSettings &settings() const { return in_.settings; }
    const AppStrings &strings() const { return in_.strings; }
    CivilDate today() const { return today_; }

    // The day's record for a panel showing `month`.
    MonthDayInfo info(const CivilDate &day, const CivilDate &month) const;

    // The opaque fill of a day: its painted colour, else the holiday colour, else
    // the weekday's, each at its opacity; no colour gives the low surface. With
    // `customClearMasksBase` a painted 0 (cleared) hides the other two.
    quint32 background(const MonthDayInfo &info, bool customClearMasksBase = false) const;
    // The colour at an opacity over black in a dark theme, over white in a light one.
    quint32 tint(quint32 argb, double opacity) const;
    // The low surface container, else the surface.
    quint32 surfaceLow() const;

    // The lunar and rokuyō line of the selected day in the strings' language;
    // empty when both are off or the lunar date cannot be computed.
    QString lunarText(const MonthDayInfo &info) const;

    struct HolidayChip {
        quint32 base = 0;
        quint32 fill = 0;
        quint32 text = 0;
        bool operator==(const HolidayChip &) const = default;
    };
    // The chip's colours: the `holidayBgColor` preference (the primary colour when
    // it is 0), its tint as the fill, and the base as text only where it stands
    // out from the fill (contrast 3), else the on-surface colour.
    HolidayChip holidayChip() const;

    // The day has weather and lies between today and today + 6.
    bool weatherVisible(const MonthDayInfo &info) const;

    // -2 for "small", 3 for "large", else 0.
    static int fontOffset(const AppSettings &settings);
    int fontOffset() const { return fontOffset(in_.settings); }

    // A font of the body text's family at a size, not scaled by the text scale.
    QFont fixedFont(double size, QFont::Weight weight = QFont::Normal) const;
    // The day number: 72 - 16 t (+ twice the offset), from thin to medium.
    QFont dayFont(double t) const;
    QFont weekdayFont() const { return fixedFont(15 + fontOffset()); }
    QFont lunarFont() const { return fixedFont(12 + fontOffset()); }
    QFont holidayFont(double t) const { return fixedFont(14 - t + fontOffset(), QFont::Medium); }

    // The formatting locale's full weekday name ("EEEE").
    QString weekdayName(const CivilDate &day) const;

    // The height of the minimal (wide and short) panel of `width`.
    double minimalPanelHeight(const CivilDate &day, const QString &lunar, const std::optional<QString> &holiday,
                              bool weatherShown, double width, const DayTextSizer &size = measureDayText) const;

    // An event dot's colour: the event's own, else its calendar's among `calendarColors`
    // (id to ARGB), else the `seedColor` setting.
    static quint32 dotColor(const CalendarEvent &event, const QHash<QString, quint32> &calendarColors,
                            const AppSettings &settings);

    // "showWeather:request text:language": a new key starts a new load.
    static QString weatherKey(const AppSettings &settings, const QString &languageCode);

private:
    Inputs in_;
    CivilDate today_;
};

// Where the selected-date panel puts its parts for a mode progress t (0 the
// tall panel beside the month, the number above centred labels; 1 the wide
// one, the number at the left and the labels beside it). The labels first
// slide sideways (the first half), then up or down (the second).
struct SelectedDateLayout {
    enum class Part { day, weekday, lunar, holiday };

    double progress = 0;
    // The day number's width in the current number style.
    double numberWidth = 0;
    double panelHeight = 0;
    bool hasLunar = false;
    bool hasHoliday = false;
    bool hasWeather = false;

    bool operator==(const SelectedDateLayout &) const = default;

    // The eased progress of each movement.
    double horizontalProgress() const;
    double verticalProgress() const;

    // The parts' rectangles in a panel of `size`; `measure` lays a part out within
    // a maximum size and answers the size it takes.
    using Measure = std::function<QSizeF(Part, QSizeF maxSize)>;
    QHash<Part, QRectF> perform(QSizeF size, const Measure &measure) const;
};

// The picker's forecast: the key it was loaded for and its days. A load for a
// key that has been replaced meanwhile (even by the same text again) is dropped.
class DayWeatherLoads {
public:
    using Loader = std::function<Task<MonthWeatherByDate>(QString language, QString request, AppSettings settings)>;

    // MonthCalendarMetadata::loadWeather unless given one.
    explicit DayWeatherLoads(Loader loader = {});

    const std::optional<QString> &key() const { return key_; }
    const MonthWeatherByDate &weather() const { return weather_; }

    // With a new key: keeps it, forgets the forecast and loads. `landed` runs
    // after a load for the current key stored its answer (a failure stores none).
    void refresh(const AppSettings &settings, const QString &languageCode, std::function<void()> landed);
    // Loads again for the current key (after the weather page closed); nothing without one.
    void reload(const AppSettings &settings, const QString &languageCode, std::function<void()> landed);
    // Nothing lands any more.
    void dispose() { lifetime_.end(); }

private:
    Task<> load(quint64 generation, AppSettings settings, QString languageCode, std::function<void()> landed);

    Loader loader_;
    std::optional<QString> key_;
    MonthWeatherByDate weather_;
    Generation generation_;
    Lifetime lifetime_;
};
