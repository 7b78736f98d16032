#pragma once

#include "shared/app/text_measurer.h"
#include "shared/app/theme.h"
#include "shared/app/view.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/civil_date.h"

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class CalendarStripBottomAlignedText;
class ElidedLabel;
class QLabel;

// What sizes the vertical form of the agenda date header: the heights of its
// rows, the least height, and the widths of its top row's parts.
struct DuoAgendaVerticalMetrics {
    double topRowHeight = 0;
    double labelsLineHeight = 0;
    double forecastRowHeight = 0;
    double minimumHeight = 0;
    double monthWidth = 0;
    double dayNumberWidth = 0;
    double weekdayWidth = 0;
    double naturalWidth = 0;
    bool operator==(const DuoAgendaVerticalMetrics &) const = default;
};

// The low and high temperatures and the condition icon of one forecast day,
// shrunk as a whole to fit its width limit; the condition text is its tooltip
// and a tap runs its action.
class DuoAgendaForecast : public QWidget {

public:
    DuoAgendaForecast(const MonthWeatherDay &day, QFont font, QColor textColor, int iconSize, QColor iconTint,
                      double maxWidth, QWidget *parent = nullptr);

    // "12–18°": the rounded low and high and a degree sign.
    static QString temperatures(const MonthWeatherDay &day);

    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    // The factor the pair is drawn at (1, or less to fit the limit).
    double scale() const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double naturalWidth() const;
    double naturalHeight() const;

    MonthWeatherDay day_;
    QFont font_;
    QColor color_;
    int iconSize_;
    double maxWidth_;
    QWidget *icon_ = nullptr;
    std::function<void()> onTap_;
};

// The date header of one day in agenda-style lists: date, weekday, the lunar,
// rokuyō and holiday labels and the forecast. Horizontal, it heads a day of a
// list: one line from 240 wide (unless the text scale makes small text larger
// than 20), else two. Vertical, it is the date column of a day row: month and
// day number lined up by their ink with the weekday beside them, then the
// labels and the forecast rows the settings ask for.
class DuoAgendaDateHeader : public ui::View {

public:
    struct Config {
        CivilDate date;
        bool isToday = false;
        bool vertical = false;
        // Vertical: the date and labels lines let the pointer through.
        bool ignoresPointer = false;
        QString labels;
        // "day-agenda", "day-list", "day-strip", "week-strip".
        QString keyPrefix;
        std::optional<QColor> tint;
        std::optional<QColor> foreground;
        std::optional<QColor> weatherBackground;
        std::optional<MonthWeatherDay> weather;
        std::function<void()> onWeatherTap;
        QString metadataKey;
    };

    explicit DuoAgendaDateHeader(Config config, QWidget *parent = nullptr);

    const Config &config() const { return config_; }
    void setConfig(Config config);

    // The text sizes' offset of a font-size setting: -2 small, +3 large, else 0.
    static double fontOffset(const QString &fontSize);
    // 120, 128 or 140 for small, medium and large, times the text scale.
    static double verticalWidth(const QString &fontSize, double textScale);
    static double verticalWidth(QWidget *context);
    static double minimumVerticalHeight(QWidget *context);
    static DuoAgendaVerticalMetrics verticalMetrics(QWidget *context);
    // `locale` formats the month and weekday names (a formatting locale).
    static DuoAgendaVerticalMetrics verticalMetrics(const ui::TextMeasurer &measurer, const QString &fontSize,
                                                    const QString &locale, const ui::ThemeData &theme);

    // The horizontal form's choice and its one-line height.
    static bool usesOneLine(double width, double fontOffset, double textScale);
    static double oneLineHeight(double fontOffset, double textScale);

    // The form laid out now (horizontal: one line or two).
    bool isOneLine() const { return oneLine_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    static DuoAgendaVerticalMetrics measureVerticalMetrics(const ui::TextMeasurer &measurer, const QString &fontSize,
                                                           const QString &locale, const ui::ThemeData &theme);
    void clearParts();
    void buildHorizontal();
    void buildVertical();
    void layoutHorizontal();
    void layoutVertical();
    int twoLineHeight() const;

    Config config_;
    // What the last rebuild read.
    QString fontSize_ = QStringLiteral("medium");
    QString locale_ = QStringLiteral("en");
    double textScale_ = 1.0;
    bool showLabelsLine_ = false;
    bool showForecastRow_ = false;
    DuoAgendaVerticalMetrics metrics_;
    bool oneLine_ = true;

    QList<QWidget *> parts_;
    // Horizontal.
    QWidget *badge_ = nullptr;
    ElidedLabel *weekday_ = nullptr;
    ElidedLabel *labels_ = nullptr;
    DuoAgendaForecast *forecast_ = nullptr;
    // Vertical.
    QWidget *content_ = nullptr;
    CalendarStripBottomAlignedText *month_ = nullptr;
    CalendarStripBottomAlignedText *dayNumber_ = nullptr;
    CalendarStripBottomAlignedText *weekdayInk_ = nullptr;
};
