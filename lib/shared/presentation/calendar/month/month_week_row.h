#pragma once

#include "shared/app/view.h"
#include "shared/presentation/calendar/month/month_overflow_hover.h"
#include "shared/presentation/calendar/month/month_week_row_model.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class CalendarDateTapController;
class MonthDropTargetRegistry;
class MonthWeekdayHeader;

namespace ui {
class DropTarget;
}

// Draws a bar of the row model at its own origin (feedback of a drag too).
void paintMonthBar(QPainter &painter, const MonthWeekRowModel::Bar &bar, bool dark);

// What a week row does with the user's gestures; a missing callback removes
// the gesture that would call it, so the same row serves the month screen,
// previews and the export image.
struct MonthWeekRowCallbacks {
    std::function<void(const CivilDate &)> onDateTap;
    std::function<void(const CivilDate &)> onDateDoubleTap;
    // The desktop add gesture.
    std::function<void(const CivilDate &)> onDateAdd;
    // A touch hold or a secondary click on a day, at a global position.
    std::function<void(const CivilDate &, QPointF)> onDateMenuStart;
    std::function<void(QPointF)> onDateMenuUpdate;
    std::function<void()> onDateMenuEnd;
    std::function<void()> onDateMenuCancel;
    std::function<void(const CalendarEvent &, const CivilDate &)> onEventTap;
    std::function<void(const CalendarEvent &, const CivilDate &, QPointF)> onEventSecondaryTap;
    std::function<void(const CalendarEvent &, const CivilDate &, std::optional<QPointF>)> onEventMenu;
    std::function<void(const CalendarEvent &, const CivilDate &, bool completed)> onToggleCompletion;
    std::function<void(const MonthDayInfo &)> onWeatherTap;
    // An event dropped on a day.
    std::function<void(const CalendarEvent &, const CivilDate &)> onEventMove;
    std::function<bool(const CalendarEvent &)> canDragEvent;
    std::function<void(const CalendarEvent &)> onEventDragStarted;
    std::function<void(const CalendarEvent &)> onEventDragEnded;
    std::function<void(const CalendarEvent &, const CivilDate &)> onDragOrigin;
    // Feeds the overflow popover.
    MonthOverflowHover::EventsOnDate eventsOnDate;
};

// One week of the month grid, painted in one widget: day cells with their
// colours and date bands, metadata lines, event bars, "+n" badges, the week
// number, grid lines and weather badges. The row model is computed when the
// inputs or the size change, never while painting. Gestures reach the
// model's rectangles through small transparent hit areas, which also carry
// the accessible names and the keys of what they stand for: the days' date
// gesture regions and the weather badges' areas always; a bar's or a badge's
// only where the pointer reaches it (a hover, a press, a finger, the host
// asking what lies at a point), when asked for by key, and for all of them
// while assistive technology listens. The latest few stay.
class MonthWeekRowView : public ui::View {
    Q_OBJECT

public:
    explicit MonthWeekRowView(QWidget *parent = nullptr);
    ~MonthWeekRowView() override;

    void setInput(MonthWeekRowInput input);
    const MonthWeekRowInput &input() const { return input_; }
    // The input with another selected date: the bars the row laid out stay.
    void setSelectedDate(std::optional<CivilDate> date);
    void setCallbacks(MonthWeekRowCallbacks callbacks);
    void setTapController(CalendarDateTapController *controller);
    // The body's height; the weekday header, when shown, comes on top of it.
    void setBodyHeight(double height);
    double bodyHeight() const { return bodyHeight_; }
    void setShowWeekdayHeader(bool show);
    // Layouts measure with it (tests hand in fixed metrics); none: the widget's fonts.
    void setTextMeasurer(std::shared_ptr<const ui::TextMeasurer> measurer);

    const MonthWeekRowModel &model() const { return model_; }
    // How often the row model was computed.
    int modelBuilds() const { return builds_; }
    std::optional<int> hoveredColumn() const { return hovered_; }
    // The day an event dragged over the row would land on (phone hosts).
    std::optional<int> dropHoveredColumn() const { return dropColumn_; }
    // The cell an event is dragged over (other hosts).
    const QString &dropHoveredCell() const { return dropCell_; }
    // The bar whose drag runs.
    const QString &draggedBar() const { return draggedBar_; }
    MonthDropTargetRegistry *registry() const { return registry_; }
    MonthWeekdayHeader *weekdayHeader() const { return header_; }
    // The hit area of a bar by its key, of a day's cell and badge by date key;
    // a bar's or a badge's is stood up when asked for.
    QWidget *barArea(const QString &key);
    QWidget *cellArea(const QString &dateKey) const;
    QWidget *badgeArea(const QString &dateKey);

    // How many bar and badge areas stand now, and how many may stay unused.
    int standingAreas() const { return int(barAreas_.size() + badgeAreas_.size()); }
    static constexpr int standingAreaLimit = 8;

    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    class BarArea;
    class BarAccessible;
    class BadgeArea;
    class WeatherArea;

    double headerHeight() const;
    // `widthOnly`: the model was built from the same input, environment and height.
    void computeModel(bool widthOnly = false);
    // `geometryOnly`: the same cells as before, at another width.
    void syncAreas(bool geometryOnly = false);
    void moveDayArea(QWidget *region, const MonthWeekRowModel::Cell &cell);
    void syncBar(const MonthWeekRowModel::Bar &bar);
    void syncBadge(const MonthWeekRowModel::Badge &badge);
    void restack();
    // Stands the bar's or badge's area under a point of the row, if any.
    void reach(QPointF position);
    QWidget *standBar(const QString &key);
    QWidget *standBadge(const QString &dateKey);
    void trimAreas();
    void syncOverflowHover();
    void setHovered(std::optional<int> column);
    void paintCell(QPainter &p, const MonthWeekRowModel::Cell &cell) const;
    void syncDropTargets();
    std::optional<int> dropColumnAt(QPointF viewPosition) const;
    void dropHover(std::optional<QPointF> viewPosition);
    void setDropCell(const QString &key);

    MonthWeekRowInput input_;
    MonthWeekRowCallbacks callbacks_;
    CalendarDateTapController *tapController_ = nullptr;
    double bodyHeight_ = 90;
    bool showHeader_ = false;
    std::shared_ptr<const ui::TextMeasurer> measurer_;
    MonthWeekRowModel model_;
    // The input was replaced after the model was last computed.
    bool inputChanged_ = true;
    // Only its selected date was.
    bool selectionChanged_ = false;
    MonthWeekRowEnvironment environment_;
    int builds_ = 0;
    std::optional<int> hovered_;
    MonthWeekdayHeader *header_ = nullptr;
    MonthOverflowHover *overflow_ = nullptr;
    QHash<QString, QPointer<QWidget>> cells_;
    QHash<QString, QPointer<QWidget>> bars_;
    QHash<QString, QPointer<QWidget>> badges_;
    QHash<QString, QPointer<QWidget>> weather_;
    QHash<QString, QPointer<QWidget>> thumbnails_;
    QHash<QString, QPointer<BarArea>> barAreas_;
    QHash<QString, QPointer<BadgeArea>> badgeAreas_;
    // When each standing bar and badge area was last reached; the one pressed last stays.
    QHash<QString, quint64> used_;
    quint64 useSerial_ = 0;
    QString pressed_;
    ui::DropTarget *rowTarget_ = nullptr;
    MonthDropTargetRegistry *registry_ = nullptr;
    std::optional<int> dropColumn_;
    QString dropCell_;
    QString draggedBar_;
};
