#pragma once

#include "shared/utils/civil_date.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class CalendarDirectionalMenuController;
class MonthCalendarController;
class MonthCalendarDecorationStore;

// The date painting of a day or week screen: whether it paints, the colour
// it paints with, the date waiting for a colour picked in the bar, and the
// paint bar in the calendar action overlay while the screen shows it. A
// painted date goes to the decoration store under runMutation.
class CalendarPaintMode {
public:
    struct Host {
        QWidget *view = nullptr;
        // The overlay entry's name ("day-paint-overlay", ...).
        QString barName;
        // Selects the date painted.
        std::function<void(const CivilDate &)> select;
        // Before painting starts (the date menu closes).
        std::function<void()> beforeStart;
        // Painting started or ended: the screen builds again.
        std::function<void()> changed;
        // Whether the bar may show now; none: always.
        std::function<bool()> barAllowed;
    };

    explicit CalendarPaintMode(Host host);
    ~CalendarPaintMode();
    CalendarPaintMode(const CalendarPaintMode &) = delete;
    CalendarPaintMode &operator=(const CalendarPaintMode &) = delete;

    // The store painted into (the screen's decorations).
    void setStore(MonthCalendarDecorationStore *store) { store_ = store; }

    bool painting() const { return painting_; }
    std::optional<quint32> color() const { return color_; }
    std::optional<CivilDate> target() const { return target_; }
    QWidget *bar() const { return bar_; }

    // `target` waits for a colour picked in the bar. Painting starts with the
    // palette's second colour (its first when it has one).
    void start(std::optional<CivilDate> target = std::nullopt);
    // Selects the date and paints it with the colour (a second time clears it).
    void paint(const CivilDate &date);
    // Hides the bar and forgets colour and target; tells nobody.
    void end();
    // Shows the bar while painting and allowed, else hides it.
    void syncBar();

    // Takes the controller's pending paint request after the frame: when the
    // view is still shown, on top of its navigator, `ready` holds and the
    // request is still there, clears it and calls `start`.
    static void takeRequest(QWidget *view, MonthCalendarController *controller, std::function<bool()> ready,
                            std::function<void()> start);

private:
    void showBar();
    void hideBar();

    Host host_;
    MonthCalendarDecorationStore *store_ = nullptr;
    bool painting_ = false;
    std::optional<quint32> color_;
    std::optional<CivilDate> target_;
    QPointer<QWidget> bar_;
};

// A date menu of a day or week screen. On a desktop host with pointer input
// the event hub's date menu opens at the position, with the screen's day,
// week and month entries; otherwise the directional guide opens there, and
// its answer counts only while the data identity is the one it opened under.
struct CalendarDateMenuRequest {
    QWidget *view = nullptr;
    MonthCalendarDecorationStore *decorations = nullptr;
    CalendarDirectionalMenuController *guide = nullptr;
    CivilDate date;
    QPointF position;
    // The hub's paint start, and the guide's background (painting from the date).
    std::function<void()> onStartPainting;
    std::function<void(const CivilDate &)> onPaintFrom;
    std::function<void()> onShowDay;
    std::function<void()> onShowWeek;
    std::function<void()> onShowMonth;
    // The guide answered under its identity (the screen forgets the identity).
    std::function<void()> onAnswered;
};

// Opens it; answers the identity the guide opened under, none for the hub's menu.
std::optional<QString> openCalendarDateMenu(CalendarDateMenuRequest request);
