#pragma once

#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/models/mirvo_calendar.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/utils/civil_date.h"

#include <QRectF>
#include <QSet>
#include <functional>
#include <vector>

class QScrollArea;

// Where the cards of the grouped day view go: columns like a masonry wall,
// each card into the shortest column (the leftmost of equal ones).
struct DayGroupedMetrics {
    bool desktop = false;
    // The text scaler's factor (unclamped).
    double textScale = 1;
    // One event row's height.
    double rowHeight = 44;
};

struct DayGroupedLayout {
    int columns = 1;
    double columnWidth = 0;
    struct Card {
        QRectF rect;
        // The desktop's one-line tile of a calendar without events.
        bool compact = false;
    };
    std::vector<Card> cards;
    double contentHeight = 0;
};

// `eventCounts`: the events of each calendar, in card order.
DayGroupedLayout layoutDayGroupedCards(const std::vector<int> &eventCounts, double width, double height,
                                       const DayGroupedMetrics &metrics);
// The visible calendars, those with events first, each group by name.
std::vector<MirvoCalendar> dayGroupedCalendars(const std::vector<MirvoCalendar> &calendars,
                                               const QSet<QString> &withEvents);

// The events of one day as one card per visible calendar: its header with
// the to-do count, its event rows and an add row. Stateless; the day screen
// rebuilds it. Between and below the cards lies the day's background, which
// answers the date gestures.
class DayGroupedView : public ui::View {
    Q_OBJECT

public:
    struct Config {
        CivilDate day;
        std::vector<CalendarEvent> events;
        std::function<QWidget *(const CalendarEvent &, const CivilDate &, DayEventPresentation, QWidget *parent)>
            cardBuilder;
        std::function<void(const QString &calendarId)> onAddInCalendar;
        // Wraps the background area (the day's date gestures).
        std::function<QWidget *(QWidget *child, QWidget *parent)> backgroundBuilder;
    };

    explicit DayGroupedView(Config config, QWidget *parent = nullptr);
    const Config &config() const { return config_; }
    const DayGroupedLayout &lastLayout() const { return layout_; }
    QScrollArea *scrollArea() const { return scroll_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildCard(const MirvoCalendar &calendar, const std::vector<CalendarEvent> &events, bool compact,
                       bool writable, QWidget *parent);
    void place();

    Config config_;
    DayGroupedLayout layout_;
    QScrollArea *scroll_ = nullptr;
    QWidget *content_ = nullptr;
    QWidget *background_ = nullptr;
    std::vector<QWidget *> cards_;
    std::vector<int> counts_;
    DayGroupedMetrics metrics_;
};
