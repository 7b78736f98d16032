#pragma once

#include "shared/app/navigator.h"
#include "shared/utils/async.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class MonthCalendarController;
class MonthCalendarDecorationStore;
class PageHeader;

// The week view as a page of its own, over the opener's controller, with a
// small history of its own views: the week first, then the days and months
// the user goes to from there. Back steps through that history and closes
// the page once only the first view is left; a refused system back does the
// same step. The title is the selected date.
class WeekCalendarRoute : public QWidget {
    Q_OBJECT

public:
    static inline const QString routeName = QStringLiteral("/week");
    static inline const QString weekView = QStringLiteral("week");
    static inline const QString dayView = QStringLiteral("day");
    static inline const QString monthView = QStringLiteral("month");

    WeekCalendarRoute(MonthCalendarController *controller, MonthCalendarDecorationStore *decorations,
                      QWidget *parent = nullptr);
    ~WeekCalendarRoute() override;

    // The page, whose pop guard lets it close only from its first view.
    static ui::Route *route(MonthCalendarController *controller, MonthCalendarDecorationStore *decorations);
    // Pushes the page on the navigator above `context` and waits until it closes.
    static Task<> open(QWidget *context, MonthCalendarController *controller,
                       MonthCalendarDecorationStore *decorations);

    // `_show`: selects the date, then shows that view unless it is on top already.
    void show(const QString &view, const CivilDate &date);
    // `_back`: the view below, or the page closes.
    void back();

    const QStringList &stack() const { return stack_; }
    // The view shown (the week, day or month screen).
    QWidget *screen() const { return screen_; }
    QString title() const;
    PageHeader *header() const { return header_; }

private:
    // The pop guard: true with one view left; otherwise steps back and refuses.
    bool allowsPop();
    void updateTitle();
    void showTop();
    void retire();

    MonthCalendarController *controller_;
    MonthCalendarDecorationStore *decorations_;
    QStringList stack_{weekView};
    PageHeader *header_ = nullptr;
    QPointer<QWidget> screen_;
    Subscription controllerListener_;
};
