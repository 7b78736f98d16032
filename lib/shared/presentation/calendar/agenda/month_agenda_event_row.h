#pragma once

#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"

#include <QPointF>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class CalendarEditorAnchor;
class DayEventSwipeAction;
class MonthAgendaEventContent;
class MonthEventDragFeedback;

namespace ui {
class DragSource;
class GestureDetector;
} // namespace ui

// One event of the month agenda: its content in the event's colour, a tap
// that opens (or closes) its editor, the event menu on a secondary click, a
// drag onto another date after a 500 ms hold and, on touch hosts, a swipe
// that uncovers a delete button. The drop and the tracking of the drag are
// the month view's; the row only starts it and reports its moves and end.
class MonthAgendaEventRow : public ui::View {
    Q_OBJECT

public:
    static constexpr qint64 dragHoldMs = 500;
    static constexpr int desktopCardWidth = 160;
    static constexpr double draggedOpacity = 0.3;

    struct Config {
        CalendarEvent event{CalendarEvent::Fields{}};
        CivilDate date;
        std::function<void(CalendarEvent, CivilDate, std::optional<QPointF>)> onEventMenu;
        std::function<void(CalendarEvent, CivilDate)> onDragStarted;
        std::function<void(CalendarEvent)> onDelete;
        std::function<void(QPointF)> onDragMoved;
        std::function<void()> onDragEnded;
        bool draggable = false;
        bool readOnly = false;
    };

    explicit MonthAgendaEventRow(Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~MonthAgendaEventRow() override;

    void setConfig(Config config);
    const Config &config() const { return config_; }

    // The event's colour, else its calendar's, else the seed colour (ARGB).
    static quint32 colorFor(const CalendarEvent &event, const std::vector<MirvoCalendar> &calendars, quint32 seed);

    QWidget *tapArea() const { return tapArea_; }
    MonthAgendaEventContent *content() const { return content_; }
    // Only off desktop hosts, with the swipe setting, a delete action and the right to delete.
    DayEventSwipeAction *swipe() const { return swipe_; }
    ui::DragSource *dragSource() const { return drag_; }
    CalendarEditorAnchor *anchor() const { return anchor_; }
    bool isDragging() const { return dragging_; }

    // The floating card of a desktop drag: the title in white on the event colour.
    static QWidget *buildDesktopCard(const QString &title, QColor color, QSize rowSize);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void configureDrag(bool enabled);
    // The phone's drag card of the row's event; closing, the preview that goes.
    MonthEventDragFeedback *phoneCard(bool closing);
    void showClosingCard(QPointF position);
    void place();
    void tapped();

    Config config_;
    Clock &clock_;
    QWidget *outer_ = nullptr;
    QWidget *tapArea_ = nullptr;
    MonthAgendaEventContent *content_ = nullptr;
    DayEventSwipeAction *swipe_ = nullptr;
    ui::DragSource *drag_ = nullptr;
    ui::GestureDetector *taps_ = nullptr;
    CalendarEditorAnchor *anchor_ = nullptr;
    QString swipeKey_;
    bool dragging_ = false;
};
