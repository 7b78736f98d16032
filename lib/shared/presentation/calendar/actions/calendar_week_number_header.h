#pragma once

#include "shared/app/view.h"
#include "shared/utils/observable.h"

#include <QFont>
#include <functional>

class CalendarThemeHeaderBackground;
class MonthCalendarController;
class PlainLabel;

// The thin strip over the touch calendar views with the number of the
// selected day's week: the week that starts on the stored first weekday,
// numbered by the language's locale ("calendar.week.number.format"). A tap
// opens the year's weeks: the callback when given, else the year page on its
// weeks, whose chosen date every view jumps to. With week numbers off the
// strip is empty and still opens the year.
class CalendarWeekNumberHeader : public ui::View {
    Q_OBJECT

public:
    static constexpr int height = 24;

    CalendarWeekNumberHeader(MonthCalendarController *controller, std::function<void()> onOpenYearWeeks,
                             QWidget *parent = nullptr);

    // The text shown; empty with week numbers off.
    QString text() const;
    // The number's font: 13 plus the size setting's offset, not scaled with the text size.
    QFont numberFont() const;
    QWidget *yearEntry() const { return entry_; }
    CalendarThemeHeaderBackground *background() const { return background_; }

    // What a tap does.
    void openYear();

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    MonthCalendarController *controller_;
    std::function<void()> onOpenYearWeeks_;
    Subscription controllerListener_;
    CalendarThemeHeaderBackground *background_ = nullptr;
    QWidget *entry_ = nullptr;
    PlainLabel *number_ = nullptr;
};
