#pragma once

#include "shared/app/animation.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class CalendarDateGestureRegion;
class MonthAgendaScrollHints;
class QAbstractButton;
class QWidget;

// The events of one civil day as every month agenda lists them: the day of
// the `timezone` setting read from the event service (completed ones
// included, then dropped unless shown), kept to `calendarIds` when given,
// in display order. `showCompleted` none: as the settings say.
std::vector<CalendarEvent> monthEventsOn(QWidget *context, const CivilDate &day,
                                         const std::optional<QSet<QString>> &calendarIds = std::nullopt,
                                         std::optional<bool> showCompleted = std::nullopt);
// Hands `monthEventsOn` to the views that reach it through the screen
// builders (the split workspace's agenda), over the builders installed now.
void installMonthEventsOn();

// The events of the selected day under the month grid: a header with the
// date, the rows, an empty text and, in toolbar mode, a bar with the
// floating-date menu, an add button and the display-mode menu. It holds no
// state of its own and hands every action to its callbacks. The overflow
// popover of a crowded date shows it compact and read only over its own events.
class MonthAgendaPanel : public ui::View {
    Q_OBJECT

public:
    static constexpr int headerHeight = 30;
    static constexpr int toolbarHeight = 36;
    static constexpr int rowHeight = 40;
    // The date gestures of the header and the blank area.
    static constexpr qint64 longPressMs = 350;

    struct Config {
        CivilDate date;
        std::function<void()> onClose;
        std::function<void()> onAdd;
        std::function<void()> onShowDay;
        std::function<void(CivilDate, QPointF)> onDateMenuStart;
        std::function<void(QPointF)> onDateMenuMove;
        std::function<void()> onDateMenuEnd;
        std::function<void()> onDateMenuCancel;
        // "inline", "bottom" or "pop".
        std::function<void(QString)> onDisplayModeChosen;
        // "date", "countdown" or "difference".
        std::function<void(QString)> onFloatingDateChosen;
        // Secondary click on a row; no position: at the row.
        std::function<void(CalendarEvent, CivilDate, std::optional<QPointF>)> onEventMenu;
        std::function<void(CalendarEvent, CivilDate)> onDragStarted;
        // Tap on a compact row (the overflow popover).
        std::function<void(CalendarEvent, CivilDate)> onOpenEvent;
        // A confirmed swipe-to-delete.
        std::function<void(CalendarEvent)> onDelete;
        std::function<void(QPointF)> onDragMoved;
        std::function<void()> onDragEnded;
        bool toolbarMode = false;
        bool headerAdd = false;
        bool draggable = false;
        bool popoverPresentation = false;
        bool readOnly = false;
        std::optional<QSet<QString>> calendarIds;
        // Shown instead of reading the day's events.
        std::optional<std::vector<CalendarEvent>> events;
    };

    explicit MonthAgendaPanel(Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~MonthAgendaPanel() override;

    // A new date is a fresh panel: its list starts at the top.
    void setConfig(Config config);
    const Config &config() const { return config_; }

    // The overflow popover's form: popover presentation, read only and given events.
    bool isCompactOverflow() const;
    // What the last rebuild listed.
    const std::vector<CalendarEvent> &events() const { return events_; }
    // One per row, in list order.
    const std::vector<double> &rowHeights() const { return heights_; }

    // The frame's colour drawn now (it eases to a new one over 200 ms).
    QColor frameColor() const;

    // The height it needs to show every row (header, rows, toolbar).
    int naturalHeight() const;

    CalendarDateGestureRegion *header() const { return header_; }
    CalendarDateGestureRegion *blankArea() const { return blank_; }
    MonthAgendaScrollHints *scrollHints() const { return hints_; }
    QWidget *toolbar() const { return toolbar_; }
    QWidget *headerBar() const { return headerBar_; }
    QAbstractButton *addButton() const { return add_; }
    QAbstractButton *closeButton() const { return close_; }
    QAbstractButton *pinButton() const { return pin_; }
    QAbstractButton *modeButton() const { return mode_; }
    // The row widgets, in list order.
    std::vector<QWidget *> rows() const;

    // The display-mode menu's entries in order, the current one checked.
    std::vector<std::pair<QString, bool>> modeEntries() const;

    // The panel's identity key for a date.
    static QString keyFor(const CivilDate &date);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void listenSources();
    void buildHeader();
    void buildBody();
    void buildToolbar();
    void layoutParts();
    void showFloatingMenu();
    void showModeMenu();
    QWidget *buildRow(const CalendarEvent &event, QWidget *parent);
    std::vector<double> measureHeights() const;

    Config config_;
    Clock &clock_;
    std::vector<CalendarEvent> events_;
    std::vector<double> heights_;
    QWidget *headerBar_ = nullptr;
    CalendarDateGestureRegion *header_ = nullptr;
    QAbstractButton *add_ = nullptr;
    QAbstractButton *close_ = nullptr;
    MonthAgendaScrollHints *hints_ = nullptr;
    QWidget *list_ = nullptr;
    CalendarDateGestureRegion *blank_ = nullptr;
    QWidget *toolbar_ = nullptr;
    QAbstractButton *pin_ = nullptr;
    QAbstractButton *mode_ = nullptr;
    QAbstractButton *toolbarAdd_ = nullptr;
    std::vector<QPointer<QWidget>> rows_;
    // The frame colour: from, to, and the run between them.
    QColor colorFrom_;
    QColor colorTo_;
    bool colorKnown_ = false;
    ui::Animation colorRun_;
    Subscription accountListener_;
    Subscription engineListener_;
};
