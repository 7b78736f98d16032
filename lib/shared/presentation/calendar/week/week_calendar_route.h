#pragma once

#include "shared/app/navigator.h"
#include "shared/utils/async.h"

#include <QPointer>
#include <QWidget>

class MonthCalendarController;
class MonthCalendarDecorationStore;
class PageHeader;

// The week view as a page of its own, over the opener's controller: the week
// screen, and the day screen when the week asks for a day (back from the day
// returns to the week). Asking for the month, or back from the week, closes
// the page and returns to the opener.
class WeekCalendarRoute : public QWidget {
    Q_OBJECT

public:
    static inline const QString routeName = QStringLiteral("/week");

    WeekCalendarRoute(MonthCalendarController *controller, MonthCalendarDecorationStore *decorations,
                      QWidget *parent = nullptr);

    static ui::Route *route(MonthCalendarController *controller, MonthCalendarDecorationStore *decorations);
    // Pushes the page on the navigator above `context` and waits until it closes.
    static Task<> open(QWidget *context, MonthCalendarController *controller,
                       MonthCalendarDecorationStore *decorations);

    void showWeek();
    void showDay();
    // The screen shown (the week's or the day's).
    QWidget *screen() const { return screen_; }
    bool showsDay() const { return day_; }

private:
    void close();
    void retire();

    MonthCalendarController *controller_;
    MonthCalendarDecorationStore *decorations_;
    PageHeader *header_ = nullptr;
    QPointer<QWidget> screen_;
    bool day_ = false;
};
