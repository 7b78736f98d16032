#pragma once

#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/day/day_weather_chip.h"
#include "shared/presentation/calendar/day/macos_day_header.h"
#include "shared/presentation/calendar/day/day_date_labels.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QAbstractButton>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MonthCalendarDecorationStore;
namespace ui {
class Animation;
class DragRecognizer;
class GestureDetector;
class DoubleTapRecognizer;
} // namespace ui

// One day of the picker's month panel: the selection circle (with a red ring
// on today), the number and up to ten event dots in two rows.
class DayPickerDateCell : public QWidget {
    Q_OBJECT

public:
    struct Content {
        CivilDate date;
        bool inMonth = true;
        bool selected = false;
        bool today = false;
        quint32 background = 0;
        quint32 selectionBackground = 0;
        quint32 selectionForeground = 0;
        quint32 onSurface = 0;
        // Dot colours in order, at most ten.
        QList<quint32> dots;
        // The row's height as the panel divides it (25.2 for five rows).
        double height = 0;
        // The long date, for accessibility.
        QString label;
    };

    explicit DayPickerDateCell(QWidget *parent = nullptr);
    void setContent(Content content);
    const Content &content() const { return content_; }

    // The geometry of the cell's content at its height (tests and paint).
    struct Shape {
        bool compact = false;
        double ring = 2;
        double centreY = 0;
        double radius = 0;
        double diameter = 0;
        double dotSize = 3;
        // Centres of the two dot rows.
        double firstRowY = 0;
        double secondRowY = 0;
        int numberPixels = 11;
        bool boldNumber = false;
        quint32 numberColor = 0;
    };
    Shape shape() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Content content_;
};

// The small month calendar of the phone picker: weekday labels over 5 or 6
// rows of day cells, each inside the date's gesture region. Its content keeps
// a fixed size while the picker's box around it shrinks.
class DayPickerMonthPanel : public QWidget {
    Q_OBJECT

public:
    explicit DayPickerMonthPanel(QWidget *parent = nullptr);

    struct Day {
        DayPickerDateCell::Content content;
        std::function<void(CalendarDateGestureRegion &)> configure;
    };
    // The weekday labels and the days, in grid order (35 or 42).
    void setContent(QStringList weekdays, QFont weekdayFont, quint32 weekdayColor, quint32 fill, quint32 outline,
                    std::vector<Day> days);

    int rowCount() const { return int(regions_.size()) / 7; }
    double rowHeight() const;
    // The rectangle of the week rows in the panel.
    QRectF rowsRect() const;
    const std::vector<CalendarDateGestureRegion *> &regions() const { return regions_; }
    DayPickerDateCell *cellAt(int index) const;
    DayPickerDateCell *cellOf(const CivilDate &date) const;

    static constexpr int kHeight = 160;
    static constexpr int kWeekdayRow = 26;
    static constexpr int kBottom = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCells();

    QStringList weekdays_;
    QFont weekdayFont_;
    quint32 weekdayColor_ = 0, fill_ = 0, outline_ = 0;
    std::vector<CalendarDateGestureRegion *> regions_;
    std::vector<DayPickerDateCell *> cells_;
};

// The selected day in large type: the number, the weekday, the lunar chip, the
// holiday chip and the weather icon, placed by SelectedDateLayout for the
// picker's mode progress.
class DaySelectedDatePanel : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString number;
        QString weekday;
        QString lunar;
        std::optional<QString> holiday;
        QFont numberFont, weekdayFont, lunarFont, holidayFont;
        quint32 fill = 0;
        quint32 outline = 0;
        quint32 numberColor = 0;
        quint32 secondary = 0;
        quint32 chipFill = 0;
        DayDateLabels::HolidayChip holidayChip;
        double progress = 0;
        double panelHeight = 0;
        bool hasWeather = false;
    };

    explicit DaySelectedDatePanel(QWidget *parent = nullptr);
    void setContent(Content content);
    const Content &content() const { return content_; }
    // Where the parts are at the current size.
    QHash<SelectedDateLayout::Part, QRectF> partRects() const;
    // The weather icon's place (top right); empty without weather.
    QRect weatherRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SelectedDateLayout layout() const;
    QSizeF measure(SelectedDateLayout::Part part, QSizeF max) const;

    Content content_;
};

// The band at the top of the day screen that shows the selected day and picks
// another one. On desktop hosts it is the desktop day header; elsewhere a
// month panel beside the selected-date panel, which a stored preference
// collapses ("minimal": the selected-date panel alone, full width), animated
// over 500 ms. A dragged event held over it selects the day under the pointer,
// pages months at the panel's edges and drops on the selected day.
class DayDatePicker : public ui::View {
    Q_OBJECT

public:
    using EventValue = ui::ValueNotifier<std::optional<CalendarEvent>>;
    using PositionValue = ui::ValueNotifier<std::optional<QPointF>>;

    // The day screen makes and owns every object passed in.
    struct Config {
        CivilDate date;
        std::function<void(CivilDate)> onSelect;
        // None while painting.
        std::function<void(CivilDate)> onAdd;
        std::function<void()> onReturn;
        std::function<void(const CalendarEvent &, CivilDate)> onDrop;
        std::function<bool(const CalendarEvent &)> canDrop;
        EventValue *draggedEvent = nullptr;
        PositionValue *dragPosition = nullptr;
        MonthCalendarDecorationStore *decorations = nullptr;
        std::function<void(CivilDate, QPointF)> onDateMenu;
        std::function<void(QPointF)> onDateMenuMove;
        std::function<void()> onDateMenuEnd;
        std::function<void()> onDateMenuCancel;
        bool paintMode = false;
        std::function<void(CivilDate)> onPaintDate;
        bool desktop = false;
        std::function<void()> onOpenWeeks;
    };

    explicit DayDatePicker(Config config, QWidget *parent = nullptr);
    ~DayDatePicker() override;

    const Config &config() const { return config_; }
    // A new configuration from the day screen: listeners move, and a new date
    // turns the month unless the picker itself chose it.
    void setConfig(Config config);

    // ---- what a drop target over the two panels calls
    bool willAcceptDrop(const CalendarEvent &event) const;
    // `position` (view coordinates) stands in while the day screen reports none.
    void dropMoved(const CalendarEvent &event, std::optional<QPointF> position = std::nullopt);
    void dropAccepted(const CalendarEvent &event, std::optional<QPointF> position = std::nullopt);
    void dropLeft();

    // ---- state (tests)
    CivilDate shownMonth() const { return month_; }
    bool minimal() const;
    double modeProgress() const;
    bool modeAnimating() const;
    bool hovering() const { return hovering_; }
    int edge() const { return edge_; }
    bool chevronsShown() const;
    bool modeBusy() const { return modeBusy_; }
    MacOSDayHeader *desktopHeader() const { return header_; }
    DayPickerMonthPanel *monthPanel() const { return panel_; }
    DaySelectedDatePanel *selectedPanel() const { return selected_; }
    CalendarDateGestureRegion *selectedRegion() const { return selectedRegion_; }
    DayWeatherChip *selectedWeather() const { return selectedWeather_; }
    QAbstractButton *modeToggle() const { return toggle_; }
    const DayWeatherLoads &weatherLoads() const { return weather_; }
    // The month panel's geometry in the picker, and the labels of the last build.
    QRect monthBoxGeometry() const;
    std::optional<DayDateLabels> labels() const { return labels_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static constexpr qint64 kModeDurationMs = 500;
    static constexpr qint64 kEdgeTickMs = 100;
    static constexpr qint64 kEdgePageMs = 1000;

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Geometry;

    DayDateLabels makeLabels();
    void listen();
    void syncModeAnimation(const AppSettings &settings);
    void buildDesktop(const DayDateLabels &labels, const MonthDayInfo &info, const QString &lunar,
                      const std::optional<QString> &holiday);
    void buildPhone(const DayDateLabels &labels, const MonthDayInfo &info, const QString &lunar,
                    const std::optional<QString> &holiday);
    void buildMonthPanel(const DayDateLabels &labels);
    void clearPhone();
    void clearDesktop();
    void placePhone();
    Geometry geometry(int width) const;
    void configureRegion(CalendarDateGestureRegion &region, CivilDate day, bool cell);
    QStringList weekdayLabels(const QList<CivilDate> &grid, const AppStrings &strings) const;
    QList<CivilDate> gridDates() const;

    void tapDate(CivilDate day);
    void select(CivilDate day, bool preserveMonth = false);
    void changeMonth(int delta);
    void changeMode(bool minimal);
    Task<> saveMode(bool minimal);
    void showWeather();
    Task<> showWeatherPage();

    void moveDrag(QPointF position);
    void finishDrag();
    void startEdgeTimer();
    int edgeAt(QPointF position) const;
    std::optional<CivilDate> dateAt(QPointF position) const;
    bool dragActive() const;

    void swipeStart(QPointF position, QPointF delta);
    void swipeUpdate(QPointF position, QPointF delta);
    void swipeEnd(QPointF position);
    void swipeCancel();
    double swipeSpeed(bool horizontal) const;

    Config config_;
    std::optional<DayDateLabels> labels_;
    std::unique_ptr<ui::Animation> modeAnimation_;
    std::optional<bool> previousMinimal_;
    CivilDate month_;
    MonthCalendarDecorationStore *decorations_ = nullptr;
    std::optional<CivilDate> pendingSelection_;
    std::optional<CivilDate> pendingMenuDate_;
    bool modeBusy_ = false;
    bool hovering_ = false;
    int edge_ = 0;
    ClockTimer edgeTimer_;
    std::optional<Instant> lastEdgeSwitch_;
    std::optional<QPointF> lastDragPosition_;
    // The swipe: its axis, whether it counts, its distance and its recent samples.
    enum class SwipeAxis { undecided, none, horizontal, vertical };
    SwipeAxis swipeAxis_ = SwipeAxis::undecided;
    QPointF swipeOrigin_;
    bool swiping_ = false;
    double swipeDelta_ = 0;
    struct Sample {
        Instant at;
        QPointF position;
    };
    std::vector<Sample> samples_;
    DayWeatherLoads weather_;
    double minimalHeight_ = 0;

    Subscription storeListener_;
    Subscription draggedListener_;
    Subscription positionListener_;

    // Desktop.
    QPointer<MacOSDayHeader> header_;
    QPointer<CalendarDateGestureRegion> headerRegion_;
    // Phone.
    QPointer<QWidget> monthBox_;
    QPointer<DayPickerMonthPanel> panel_;
    QPointer<DaySelectedDatePanel> selected_;
    QPointer<CalendarDateGestureRegion> selectedRegion_;
    QPointer<QAbstractButton> toggle_;
    QPointer<DayWeatherChip> selectedWeather_;
    QPointer<QWidget> previousChevron_;
    QPointer<QWidget> nextChevron_;
    ui::GestureDetector *detector_ = nullptr;
};
