#pragma once

#include "shared/app/view.h"
#include "shared/services/layout/month_weekday_widths.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/color_scheme.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSizeF>
#include <optional>

class AppSettings;
class QPainter;
class SyncActivityIndicator;
class SyncWeekdayHeader;

// The column division of a month-style grid for one width: an optional
// week-number column at the left, then the seven day columns. Day column i
// covers [edges[i], edges[i + 1]).
struct MonthWeekColumns {
    MonthWeekColumns() = default;
    MonthWeekColumns(const AppSettings &settings, double width);

    // 0 when week numbers are off.
    double weekNumberWidth = 0;
    QList<double> widths;
    // Eight: edges[0] is the week-number column's width.
    QList<double> edges;

    // The day column under x (row coordinates); none in the week-number column,
    // at or beyond the last edge, or for a value that is not a number.
    std::optional<int> columnAt(double x) const;

    bool operator==(const MonthWeekColumns &) const = default;
};

// "yyyy-MM-dd": every key, map lookup and set test of the month grid uses it.
QString monthDateKey(const CivilDate &date);
// The ISO 8601 week number.
int monthWeekNumber(const CivilDate &date);

// The week-number column's look: a faint on-surface fill and a hairline on the right.
void paintMonthWeekNumberColumn(QPainter &painter, const QRectF &rect, const ColorScheme &scheme);

// The thin lines of one week row: along the top and bottom with horizontal
// lines, between the day columns with vertical lines (the week-number column
// draws its own border).
struct MonthWeekGridPainter {
    QList<double> edges;
    bool horizontalLines = false;
    bool verticalLines = false;
    QColor color;

    void paint(QPainter &painter, const QSizeF &size) const;
    // Unless the flags, the colour and the edges are all unchanged.
    bool shouldRepaint(const MonthWeekGridPainter &old) const;
};

// The row of weekday names above a month grid, 24 high, with the grid's
// columns. Label i is keyed "month-weekday-" and its weekday number (1 Monday
// to 7 Sunday). Given a sync indicator, the names turn into the sync status
// while the account syncs.
class MonthWeekdayHeader : public ui::View {
    Q_OBJECT

public:
    static constexpr int height = 24;

    struct LabelStyle {
        std::optional<QColor> color;
        std::optional<double> fontSize;
    };

    MonthWeekdayHeader(const AppSettings &settings, QString locale, QWidget *parent = nullptr);
    ~MonthWeekdayHeader() override;

    void setSettings(const AppSettings &settings);
    void setLocale(const QString &locale);
    void setLabelStyle(LabelStyle style);
    void setSyncIndicator(SyncActivityIndicator *indicator);

    const MonthWeekColumns &columns() const { return columns_; }
    // The abbreviated names in display order.
    QStringList labels() const;
    SyncWeekdayHeader *syncHeader() const { return sync_; }

    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Data;
    void placeLabels();
    QWidget *buildRow(const std::function<QWidget *(int, QWidget *)> &decorate);

    std::unique_ptr<Data> d_;
    MonthWeekColumns columns_;
    SyncWeekdayHeader *sync_ = nullptr;
    QWidget *row_ = nullptr;
    QWidget *heading_ = nullptr;
    QList<QWidget *> labels_;
};
