#pragma once

#include "shared/app/view.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QMap>
#include <QString>
#include <functional>

class MonthCalendarController;
class YearOverviewBody;

// The desktop workspace's year view over the calendar: the year of the month
// the controller shows, its months or its weeks. Choosing a month hands the
// month's first day to `onReturnFromMonth`, a week its first day to
// `onReturnFromWeek`. It follows the controller by listening.
class MacOSYearOverview : public ui::View {
    Q_OBJECT

public:
    struct Inputs {
        MonthCalendarController *controller = nullptr;
        std::function<void(CivilDate)> onReturnFromMonth;
        std::function<void(CivilDate)> onReturnFromWeek;
        // 0 months, 1 weeks; any other value shows the months.
        int segment = 0;
        // "yyyy-MM-dd" to ARGB, and the opacity they are drawn with.
        QMap<QString, quint32> dateColors;
        double backgroundOpacity = 0;
    };

    explicit MacOSYearOverview(Inputs inputs, QWidget *parent = nullptr);
    ~MacOSYearOverview() override;

    // A new segment shows it; the view's own switch changes only what it shows.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    int year() const;
    int segment() const { return segment_; }
    YearOverviewBody *body() const { return body_; }

protected:
    void rebuild() override;

private:
    void listen();

    Inputs inputs_;
    int segment_ = 0;
    YearOverviewBody *body_;
    Subscription controllerListener_;
};
