#pragma once

#include "shared/app/theme.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/async.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AppSettings;
class QPainter;

// The names of the routes the weather views push.
namespace weather_routes {

// The weather page.
inline const QString weather = QStringLiteral("/calendar/weather");
// Choosing the weather place.
inline const QString location = QStringLiteral("/calendar/weather/location");

} // namespace weather_routes

// The weather location query of the settings: the trimmed `weatherLocationQuery`
// preference, else the trimmed `weatherLocationName` (empty when no place is set).
QString calendarWeatherLocationQuery(const AppSettings &settings);
// No weather place is set yet, so the weather theme asks for one.
bool calendarWeatherNeedsLocation(const AppSettings &settings);

// What the condition codes of the forecast service look like, coarsely.
enum class CalendarWeatherCondition { clear, partlyCloudy, cloudy, fog, drizzle, rain, sleet, snow, thunder, unknown };

CalendarWeatherCondition calendarWeatherCondition(qint64 code);

// An icon box is this many times as wide as it is high, whatever it draws.
inline constexpr double kCalendarWeatherIconAspect = 96.5 / 80.5;

// The colour a weather glyph is drawn in over a surface: the accent when it
// reads there (contrast 4.5), else the accent mixed towards white or black
// until it does.
QColor calendarWeatherInk(const QColor &accent, const QColor &background);

// Draws the condition's glyph in `ink`, in the largest box of the icon's aspect
// that fits `box`, aligned to its top right corner. For painted grids that draw
// many icons without a widget each.
void paintCalendarWeatherIcon(QPainter &painter, qint64 code, const QRectF &box, const QColor &ink);

// The weather condition icon of a day: one plain glyph per condition, in the
// theme's primary colour made readable over `tint` (the colour of the surface
// under the icon, laid over the theme's surface colour). `size` is the height;
// the width follows the icon's aspect. Without a size the parent decides.
class CalendarWeatherIcon : public ui::Themed<QWidget> {
    Q_OBJECT

public:
    explicit CalendarWeatherIcon(MonthWeatherDay weather, std::optional<double> size = std::nullopt,
                                 std::optional<QColor> tint = std::nullopt, QWidget *parent = nullptr);

    const MonthWeatherDay &weather() const { return weather_; }
    void setWeather(MonthWeatherDay weather);
    void setTint(std::optional<QColor> tint);
    // The glyph colour on the current theme and tint.
    QColor ink() const;

    QSize sizeHint() const override;

protected:
    void applyTheme(const ui::ThemeData &) override { update(); }
    void paintEvent(QPaintEvent *event) override;

private:
    MonthWeatherDay weather_;
    std::optional<double> size_;
    std::optional<QColor> tint_;
};

// A day's weather icon that opens something: the icon inside 1 of padding,
// announced as a button named by `calendarWeatherLabel`, with the condition
// as its tooltip; a click calls `onTap`.
class CalendarWeatherButton : public QAbstractButton {
    Q_OBJECT

public:
    CalendarWeatherButton(MonthWeatherDay weather, std::optional<QColor> tint, std::function<void()> onTap,
                          QWidget *parent = nullptr);

    void setWeather(MonthWeatherDay weather);
    void setTint(std::optional<QColor> tint);
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    CalendarWeatherIcon *icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent *) override {}
    void resizeEvent(QResizeEvent *event) override;

private:
    CalendarWeatherIcon *icon_;
    std::function<void()> onTap_;
};

// "Sunny 12° / 20°": the condition text, the lowest and the highest
// temperature rounded to whole degrees (halves away from zero).
QString calendarWeatherLabel(const MonthWeatherDay &weather);

// Opens the weather page (route "/calendar/weather") as an adaptive page:
// the forecast days of the settings' weather place, each with its icon and its
// lowest and highest temperature. Completes when the page is closed, or at once
// without a navigator.
Task<> showCalendarWeather(QWidget *context);
// Opens the page for choosing the weather place (route "/calendar/weather/location"):
// not available in this version yet. Completes when it is closed.
Task<> chooseCalendarWeatherLocation(QWidget *context);
