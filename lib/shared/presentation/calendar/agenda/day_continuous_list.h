#pragma once

#include "shared/app/scroll_position.h"
#include "shared/app/two_sided_scroll_view.h"
#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/cards/day_horizontal_strip.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class DayContinuousList;
class MonthCalendarDecorationStore;

// The first and last day on screen.
struct DayDateRange {
    CivilDate first;
    CivilDate last;
    bool operator==(const DayDateRange &) const = default;
};

// The holder's handle on one list at a time: reveals and alignments go to the
// list attached, and a reveal asked for while none is attached waits (only the
// latest) until one is.
class DayContinuousListController {
public:
    DayContinuousListController() = default;
    ~DayContinuousListController();
    DayContinuousListController(const DayContinuousListController &) = delete;
    DayContinuousListController &operator=(const DayContinuousListController &) = delete;

    // `reset` re-anchors even when the day is built.
    void revealDate(const CivilDate &date, bool reset = false);
    // Keeps the day at the top across the coming change of content.
    void preserveDateAlignment(const CivilDate &date);

    DayContinuousList *list() const { return list_; }
    struct Reveal {
        CivilDate date;
        bool reset = false;
        bool operator==(const Reveal &) const = default;
    };
    const std::optional<Reveal> &pendingReveal() const { return pending_; }

private:
    friend class DayContinuousList;
    void attach_(DayContinuousList *list);
    void detach_(DayContinuousList *list);

    QPointer<DayContinuousList> list_;
    std::optional<Reveal> pending_;
};

// Days one after another in one vertical list from 0001-01-01 to 9999-12-31,
// built lazily on both sides of an anchor day. In list layout a day is a date
// header and its event cards; in strip layout one row of fixed height, a date
// column and the day's events in a sideways strip. It reports the day at its
// top and the days on screen, reveals days (far ones by re-anchoring), keeps a
// day in place across content changes, scrolls by itself while an event is
// dragged over its edge pills, takes dropped events per day and loads the
// forecast for its headers. It owns no events: the holder gives them and
// their cards, and hears every gesture.
class DayContinuousList : public ui::View {

public:
    using EventBuilder =
        std::function<QWidget *(const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation, QWidget *parent)>;

    struct Config {
        CivilDate date;
        DayContinuousListController *controller = nullptr;
        bool deferPrefetch = false;
        std::function<QList<CalendarEvent>(const CivilDate &)> eventsOn;
        EventBuilder eventBuilder;
        std::function<void(const CivilDate &)> onVisibleDateChanged;
        std::function<void(const DayDateRange &)> onVisibleRangeChanged;
        std::function<void()> onReturnToSource;
        std::function<void(const CivilDate &)> onShowMonth;
        std::function<void(const CivilDate &)> onSelectDate;
        std::function<void(const CivilDate &)> onAddDate;
        std::function<void(const CalendarEvent &, const CivilDate &)> onDropEvent;
        std::function<void(const CivilDate &, QPointF)> onDateMenu;
        std::function<void(QPointF)> onDateMenuUpdate;
        std::function<void()> onDateMenuEnd;
        std::function<void()> onDateMenuCancel;
        std::function<void(const CivilDate &)> onPaintDate;
        bool painting = false;
        bool strips = false;
        bool agenda = false;
        MonthCalendarDecorationStore *decorations = nullptr;
        ui::ValueNotifier<std::optional<CalendarEvent>> *draggedEvent = nullptr;
        ui::ValueNotifier<std::optional<QPointF>> *dragPosition = nullptr;
    };

    static constexpr double prefetchExtent = 300;
    static constexpr qint64 autoScrollTickMs = 16;
    static const CivilDate firstDay;
    static const CivilDate lastDay;

    explicit DayContinuousList(Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~DayContinuousList() override;

    const Config &config() const { return config_; }
    void setConfig(Config config);

    // ---- pure rules
    // A pill's box in the list: -1 the upper one, +1 the lower one.
    static QRectF scrollIndicatorRect(QSizeF list, int direction);
    // Logical pixels per tick at a distance from the edge the pill sits on.
    static double autoScrollStep(int direction, double distance);
    // The lunar label line of a day for a language (empty without the settings' lunar or rokuyō).
    static QString lunarHeader(const MonthDayInfo &day, const QString &language, const AppSettings &settings);
    // The labels of a header: the lunar header and the holiday, joined by two spaces.
    static QString headerLabels(const QString &lunarHeader, const std::optional<QString> &holiday);

    // ---- state, for the holder and tests
    const CivilDate &anchor() const { return anchor_; }
    const std::optional<CivilDate> &currentDate() const { return currentDate_; }
    const std::optional<DayDateRange> &visibleRange() const { return visibleRange_; }
    int autoScrollDirection() const { return direction_.value(); }
    const ui::ValueNotifier<int> &autoScrollDirectionNotifier() const { return direction_; }
    double autoScrollStepNow() const { return step_; }
    bool isAutoScrolling() const { return autoScroll_.isActive(); }
    double stripRowHeight() const { return stripRowHeight_; }
    double verticalHeaderWidth() const { return verticalHeaderWidth_; }
    double cacheExtent() const { return cacheExtent_; }
    int viewportGeneration() const { return viewportGeneration_; }
    const QString &weatherKey() const { return weatherKey_; }
    const MonthWeatherByDate &weatherByDate() const { return weather_; }
    ui::TwoSidedScrollView *scrollView() const { return scroll_; }
    // The laid-out section of a day, or none.
    QWidget *sectionOf(const CivilDate &day) const;
    // The pills, shown while an event is dragged.
    QWidget *pill(int direction) const;

    // The controller's requests, and the list's own.
    void requestReveal_(const CivilDate &date, bool reset);
    void preserveDateAlignment_(const CivilDate &date);
    // Loads the forecast again (the weather page closed).
    void refreshWeather_(bool force);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class DayContinuousListController;
    class Pill;
    struct DayLook;

    QString identity() const;
    void replaceViewport(const CivilDate &day);
    void deferPrefetch();
    void reveal(const CivilDate &day, bool reset);
    void scheduleTrack();
    void track();
    void listenPosition();
    void updateStripSizes();
    void listenDrag();
    void dragScroll();
    void stopAutoScroll();
    void tick();
    void layoutPills();
    Task<> loadWeather(QString key, QString locale, QString query, AppSettings settings);
    void showWeather();
    bool desktopHost() const;

    QWidget *buildSection(qint64 index, QWidget *parent);
    DayLook lookOf(const CivilDate &day) const;
    QWidget *listHeader(const CivilDate &day, const DayLook &look, QWidget *parent);
    QWidget *stripHeader(const CivilDate &day, const DayLook &look, QWidget *parent);
    QWidget *eventCard(const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation, QWidget *parent);
    QWidget *dateArea(const CivilDate &day, QWidget *child);
    void setCurrent(const CivilDate &day) { currentDate_ = day; }

    Config config_;
    Clock *clock_;
    CivilDate anchor_;
    ui::TwoSidedScrollView *scroll_ = nullptr;
    Subscription notices_;
    Subscription laidOut_;
    std::optional<CivilDate> currentDate_;
    std::optional<DayDateRange> visibleRange_;
    bool trackingScheduled_ = false;
    ClockTimer autoScroll_;
    ui::ValueNotifier<int> direction_{0};
    double step_ = 0;
    double stripRowHeight_ = 72;
    double cacheExtent_ = prefetchExtent;
    int viewportGeneration_ = 0;
    int prefetchGeneration_ = 0;
    int revealGeneration_ = 0;
    bool revealScheduled_ = false;
    std::optional<DayContinuousListController::Reveal> pendingReveal_;
    QString weatherKey_;
    MonthWeatherByDate weather_;
    double verticalHeaderWidth_ = 112;
    DayStripOffsets stripOffsets_;
    // The heights of the list layout's rows as last measured, by day and event.
    QHash<QString, double> rowHeights_;
    // The height of the last row measured: the guess for rows never built.
    double typicalRowHeight_ = 0;
    // The event service's calendars as of the last rebuild (the strips' marker colours).
    std::vector<MirvoCalendar> calendars_;
    Subscription draggedListener_;
    Subscription positionListener_;
    Pill *previousPill_ = nullptr;
    Pill *nextPill_ = nullptr;
    bool built_ = false;
};
