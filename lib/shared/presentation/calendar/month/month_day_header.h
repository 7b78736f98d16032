#pragma once

#include "shared/app/text_measurer.h"
#include "shared/services/decorations/calendar_date_selection_colors.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <optional>

class AppSettings;
class QPainter;

// An icon box of the weather badge is this many times as wide as high.
inline constexpr double kMonthWeatherAspect = 1.1987577639751552;

// The day number's font (unscaled): `dateFontSize`, regular weight.
QFont monthDateFont(const AppSettings &settings);
// The lunar text's font (unscaled): `dateFontSize` - 3.
QFont monthLunarFont(const AppSettings &settings);

// The day's lunar text with `showLunar`, then its rokuyō text with `showRokuyou`.
QStringList monthLunarParts(const std::optional<MonthDayInfo> &info, const AppSettings &settings);

// The lunar text's colour in the desktop header: without selection colours a
// blend 60 % of the way from on-surface-variant to the outline; on the
// selection marker the foreground blended 10 % towards the marker, unless that
// reads worse than 4.5 against it.
QColor monthDesktopLunarColor(const ColorScheme &scheme, const std::optional<CalendarDateSelectionColors> &selection);

// Where the desktop header places the day number and the lunar text in a band
// of `size`, measured once per day and layout pass.
struct MonthHeaderLayout {
    QRectF dateRect;
    // Free for the lunar text; stops short of the weather badge.
    QRectF metadataRect;
    // The day number's horizontal inset.
    double inset = 0;

    static MonthHeaderLayout measure(const ui::TextMeasurer &measurer, const QSizeF &size, const CivilDate &date,
                                     const AppSettings &settings, bool withWeather);
    // The same from the measured size of the day number.
    static MonthHeaderLayout fromDateSize(const QSizeF &size, const QSizeF &dateSize, bool centred, bool withWeather);

    // The weather badge: right-aligned, 2 below the top, at the icon's aspect.
    QRectF weatherBounds(const QSizeF &size) const;

    bool operator==(const MonthHeaderLayout &) const = default;
};

// The lunar parts as one line, or as two lines when one line is wider than
// `width` (a single part never wraps). `lineHeight` caps the height the
// measured line is scaled to.
struct MonthMetadataText {
    QString text;
    bool wraps = false;
};
MonthMetadataText monthMetadataForWidth(const ui::TextMeasurer &measurer, const QStringList &parts, const QFont &font,
                                        double width, std::optional<double> lineHeight);

// The factor that fits a text into a box (never above 1).
double monthFitScale(const ui::TextMeasurer &measurer, const QString &text, const QFont &font, const QSizeF &box,
                     int lines = 1);

// The inner padding of the weather icon in a badge box: the badge's padding,
// less when the box is small so that the icon keeps 12 where it can.
double monthWeatherBadgePadding(const QSizeF &box, double padding);

// The compact (phone) header of one day in the box it gets: where the day
// number, the badge and the lunar text go.
struct MonthCompactHeader {
    QRectF markerRect;
    QRectF dateRect;
    std::optional<QRectF> badgeRect;
    // The lunar text, inline after the number or below the badge.
    std::optional<QRectF> lunarRect;
    MonthMetadataText lunar;
    double lunarScale = 1;

    static MonthCompactHeader measure(const ui::TextMeasurer &measurer, const QSizeF &box, const CivilDate &date,
                                      const QStringList &lunarParts, bool withWeather, const AppSettings &settings,
                                      bool phone);
};
