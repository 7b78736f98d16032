#pragma once

#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/presentation/calendar/dates/calendar_date_gesture_region.h"
#include "shared/presentation/calendar/week/week_agenda_layout.h"
#include "shared/services/decorations/month_calendar_metadata.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct CalendarDateSelectionColors;
class DayHorizontalStrip;
class MonthCalendarDecorationStore;
class WeekAgendaDay;
namespace ui {
class TwoSidedScrollView;
}

// Scroll offsets of the week panels by their storage key ("week-list-scroll-"
// or "week-rows-scroll-" and the day): a panel of the same day and mode finds
// its offset again after a rebuild.
using WeekScrollOffsets = QHash<QString, double>;

// The week's agenda modes: in list mode the seven days as panels placed by a
// list layout style, each a date header over a list of its events; in rows
// mode seven full-width rows, a date header beside a sideways strip of cards.
// Panels are tinted by the day's colour, show the weather of the coming days,
// answer taps, double taps and the date menu, take dropped events and keep
// their scroll offsets. It holds no events: the week screen gives them, their
// cards and every action through the configuration.
class WeekAgendaViews : public ui::View {
    Q_OBJECT

public:
    // The week screen's card of an occurrence on a day: presentation, height
    // and whether it is the pinned drop preview.
    using EventBuilder = std::function<QWidget *(const CalendarEvent &event, const CivilDate &date,
                                                 DayEventPresentation presentation, double height, bool pinnedPreview,
                                                 QWidget *parent)>;

    struct Config {
        // The seven days shown, first day first.
        QList<CivilDate> days;
        CivilDate selectedDate;
        bool rows = false;
        bool painting = false;
        QString layoutStyle;
        // The events shown on a day, asked on every build.
        std::function<QList<CalendarEvent>(const CivilDate &)> eventsOn;
        EventBuilder eventBuilder;
        std::function<void(const CivilDate &)> onDateTap;
        std::function<void(const CivilDate &)> onShowDay;
        // None while painting.
        std::function<void(const CivilDate &)> onAddDate;
        std::function<void(const CalendarEvent &, const CivilDate &)> onDrop;
        MonthCalendarDecorationStore *decorations = nullptr;
        std::function<void(const CivilDate &)> onShowWeather;
        std::function<void(const CivilDate &, QPointF)> onBeginMenu;
        std::function<void(QPointF)> onUpdateMenu;
        std::function<void()> onEndMenu;
        std::function<void()> onCancelMenu;
        // The event dragged on the week screen; none while no drag runs.
        ui::ValueNotifier<std::optional<CalendarEvent>> *draggedEvent = nullptr;
        MonthWeatherByDate weatherByDate;
        // Kept by the screen across its pages; none: the view keeps its own.
        WeekScrollOffsets *scrollOffsets = nullptr;
    };

    explicit WeekAgendaViews(Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~WeekAgendaViews() override;

    const Config &config() const { return config_; }
    void setConfig(Config config);

    // The panels in day order, and where each one lies.
    const QList<WeekAgendaDay *> &panels() const { return panels_; }
    WeekAgendaDay *panel(int index) const;
    const std::vector<WeekTile> &tiles() const { return tiles_; }
    WeekScrollOffsets &scrollOffsets() { return config_.scrollOffsets ? *config_.scrollOffsets : ownOffsets_; }
    Clock &clock() const { return *clock_; }
    bool dragging() const { return config_.draggedEvent && config_.draggedEvent->value().has_value(); }

    // `_showWeather`.
    void showWeather(const CivilDate &date);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Hairlines;
    void listen();
    void place();

    Config config_;
    Clock *clock_;
    MonthCalendarDecorationStore *listenedStore_ = nullptr;
    ui::ValueNotifier<std::optional<CalendarEvent>> *listenedDrag_ = nullptr;
    Subscription storeListener_;
    Subscription dragListener_;
    std::vector<WeekTile> tiles_;
    QList<WeekAgendaDay *> panels_;
    WeekScrollOffsets ownOffsets_;
    Hairlines *hairlines_ = nullptr;
};

// One day's panel of the week agenda (list or rows mode). It lives as long as
// a panel of its mode and day is shown, and keeps that panel's scroll
// position and tap timing.
class WeekAgendaDay : public ui::View {
    Q_OBJECT

public:
    struct Inputs {
        CivilDate date;
        MonthDayInfo info;
        // Opaque; none: no tint.
        std::optional<quint32> tint;
        bool rightSeparator = false;
        bool bottomSeparator = false;
    };

    // The touch list's second tap within this long after the first opens the day.
    static constexpr qint64 doubleTapMs = 300;
    static constexpr int arrowStripHeight = 14;
    static constexpr int arrowSize = 22;

    WeekAgendaDay(WeekAgendaViews *views, Inputs inputs, QWidget *parent);
    ~WeekAgendaDay() override;

    const Inputs &inputs() const { return inputs_; }
    void setInputs(Inputs inputs);
    const CivilDate &date() const { return inputs_.date; }
    bool rowsMode() const { return rows_; }
    bool desktop() const { return desktop_; }
    QString storageKey() const;

    // `_selected`, `_selection` and `_metadata`.
    bool selected() const;
    CalendarDateSelectionColors selection() const;
    QString metadata() const { return metadata_; }

    // List mode.
    ui::TwoSidedScrollView *list() const { return list_; }
    QWidget *listHeader() const { return header_; }
    double rowHeight() const { return rowHeight_; }
    week_agenda::ListArrows arrows() const;
    // Rows mode.
    DayHorizontalStrip *strip() const { return strip_; }
    QWidget *rowHeader() const { return header_; }
    double headerWidth() const { return headerWidth_; }

    // The event cards that exist now.
    int builtCards() const;
    bool dropHovered() const { return hovered_; }
    QWidget *weatherCorner() const { return weather_; }

    // The touch list's tap timing (clock milliseconds).
    std::optional<qint64> lastTapTime() const { return lastTapTime_; }
    qint64 lastPointerUpTime() const { return lastPointerUpTime_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class Decor;
    const WeekAgendaViews::Config &views() const { return views_->config(); }
    // `_gestures`: the child wrapped in the day's date gesture region.
    QWidget *gestures(QWidget *child);
    CalendarDateGestureRegion::Config regionConfig();
    // Whether the event rows or cards were built from these events in this look;
    // else it remembers them: they are built again only when this answers false.
    bool keepsContent(const QList<CalendarEvent> &events);
    void handleListDateTap();
    // The date's text: the selection's foreground, red for today, else on-surface.
    QColor dateForeground(const CalendarDateSelectionColors &selection) const;
    // `_weather`: the corner icon in colour `tint` at size `size`, or none.
    QWidget *weatherIcon(std::optional<QColor> tint, int size, QWidget *parent);
    void buildList(const QList<CalendarEvent> &events);
    void buildRows(const QList<CalendarEvent> &events);
    QWidget *buildListHeader(QWidget *parent);
    QWidget *buildDesktopRowHeader(QWidget *parent);
    QWidget *buildPhoneRowHeader(QWidget *parent);
    QWidget *listItem(qint64 index, QWidget *parent);
    void layoutParts();
    void placeWeather();
    void setHovered(bool on);

    QPointer<WeekAgendaViews> views_;
    Inputs inputs_;
    bool rows_ = false;
    bool desktop_ = false;
    int fontOffset_ = 0;
    QString metadata_;
    QList<CalendarEvent> events_;
    double rowHeight_ = 0;
    double headerWidth_ = 0;
    QWidget *frame_ = nullptr;
    // The date header's region and what it holds; the header drawn inside.
    CalendarDateGestureRegion *headerRegion_ = nullptr;
    QWidget *headerHolder_ = nullptr;
    QWidget *header_ = nullptr;
    // Every region of the panel, told each build's configuration.
    QList<QPointer<CalendarDateGestureRegion>> regions_;
    // What the rows or cards were built from: the look and the events.
    std::optional<QByteArray> contentLook_;
    QList<CalendarEvent> contentEvents_;
    QWidget *weather_ = nullptr;
    ui::TwoSidedScrollView *list_ = nullptr;
    DayHorizontalStrip *strip_ = nullptr;
    Subscription listOffset_;
    Decor *decor_ = nullptr;
    QWidget *highlight_ = nullptr;
    bool hovered_ = false;
    std::optional<qint64> lastTapTime_;
    qint64 lastPointerUpTime_ = 0;
};
