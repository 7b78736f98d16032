#pragma once

#include "shared/app/navigator.h"
#include "shared/app/theme.h"
#include "shared/app/value_notifier.h"
#include "shared/app/view.h"
#include "shared/models/calendar_event.h"
#include "shared/presentation/calendar/agenda/day_continuous_list.h"
#include "shared/presentation/calendar/cards/day_event_card.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/clock.h"
#include "shared/utils/observable.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class DataSyncService;
class MonthCalendarController;
class MonthCalendarDecorationStore;
class QAbstractButton;
class QLabel;
class SegmentedControl;
class WorkspaceRepository;

// The agenda beside the calendar in the split workspace: the selected date
// with an add button, the days from it on as one continuous list, a button
// back to the selected day once it scrolled away, drops of dragged events on
// days and, when events are used as to-dos, a filter for all, open or done.
// Each day's events and cards are cached until the data they come from
// changes; while it is hidden, paused or under another page it computes
// nothing and its minute clock stands still.
class CalendarAgenda : public ui::View {
    Q_OBJECT

public:
    static constexpr int cachedDays = 128;
    static constexpr qint64 clockMs = 60'000;
    static constexpr double cardHeight = 68;

    struct Inputs {
        MonthCalendarController *controller = nullptr;
        MonthCalendarDecorationStore *decorations = nullptr;
        std::function<void()> onShowMonth;
    };

    explicit CalendarAgenda(Inputs inputs, QWidget *parent = nullptr, Clock &clock = Clock::instance());
    ~CalendarAgenda() override;

    void setInputs(Inputs inputs);

    // ---- state, for the workspace and tests
    const CivilDate &selected() const { return selected_; }
    bool isActive() const { return active_; }
    bool clockRunning() const { return clockTimer_.isActive(); }
    int listGeneration() const { return listGeneration_; }
    int cachedDayCount() const { return int(eventsCache_.size()); }
    int cachedCardCount() const { return int(cardCache_.size()); }
    bool hasCachedDay(const CivilDate &day) const { return eventsCache_.contains(day.toString()); }
    bool hasCachedCard(const CivilDate &day, const CalendarEvent &event, DayEventPresentation presentation) const;
    const std::optional<DayDateRange> &visibleRange() const { return visibleRange_; }
    const std::optional<CivilDate> &dragOrigin() const { return dragOrigin_; }
    const std::optional<QString> &dragIdentity() const { return dragIdentity_; }
    DayContinuousList *list() const { return list_; }
    QLabel *dateLabel() const { return dateLabel_; }
    QAbstractButton *addButton() const { return add_; }
    // Shown only while the selected day lies outside the days on screen.
    QAbstractButton *returnButton() const { return return_; }
    // Only while events are used as to-dos.
    SegmentedControl *todoFilter() const { return filter_; }

    // The events of a day as the list shows them (cached).
    QList<CalendarEvent> eventsOn(const CivilDate &day);
    // A card of the list (its configuration cached).
    QWidget *eventCard(const CalendarEvent &event, const CivilDate &day, DayEventPresentation presentation,
                       QWidget *parent);
    // A dragged event released on a day: moved or copied there through the action hub.
    void dropEvent(const CalendarEvent &event, const CivilDate &day);

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Fingerprint {
        const void *repository = nullptr;
        qint64 revision = 0;
        quint64 session = 0;
        std::optional<QString> engineUser;
        qint64 activations = 0;
        qint64 generation = 0;
        QString zone;
        bool showCompleted = false;
        bool todos = false;
        qint64 todoFilter = 0;
        const void *filters = nullptr;
        bool operator==(const Fingerprint &) const = default;
    };

    Fingerprint fingerprint();
    bool synchronizeSource();
    void synchronizeActivity();
    void clockTick();
    void listen(MonthCalendarController *controller);
    void listenSync(DataSyncService *sync);
    void selectionChanged();
    void dragChanged();
    void sourceChanged();
    void endDrag();
    CivilDate eventStart(const CalendarEvent &event) const;
    QString identityNow() const;
    void clearCaches();
    void buildList();
    void placeOverlays();
    void returnToSelected();
    void setTodoFilter(int mode);

    Inputs inputs_;
    Clock *clock_;
    CivilDate selected_;
    int refreshRevision_ = 0;
    QHash<QString, QList<CalendarEvent>> eventsCache_;
    std::deque<QString> cacheOrder_;
    QHash<QString, DayEventCard::Config> cardCache_;
    ui::ValueNotifier<std::optional<CalendarEvent>> dragged_;
    ui::ValueNotifier<std::optional<QPointF>> dragOffset_;
    WorkspaceRepository *repository_ = nullptr;
    DataSyncService *sync_ = nullptr;
    std::optional<Fingerprint> fingerprint_;
    std::optional<DayDateRange> visibleRange_;
    std::optional<CivilDate> dragOrigin_;
    std::optional<QString> dragIdentity_;
    int listGeneration_ = 0;
    int builtGeneration_ = -1;
    ClockTimer clockTimer_;
    bool appActive_ = true;
    bool active_ = false;

    QWidget *header_ = nullptr;
    QLabel *dateLabel_ = nullptr;
    QAbstractButton *add_ = nullptr;
    QWidget *divider_ = nullptr;
    QPointer<DayContinuousList> list_;
    QAbstractButton *return_ = nullptr;
    SegmentedControl *filter_ = nullptr;
    QPointer<ui::Navigator> watched_;

    Subscription controllerListener_;
    Subscription dragListener_;
    Subscription decorationListener_;
    Subscription syncListener_;
    Subscription lifecycleListener_;
    Subscription tickerListener_;
};
