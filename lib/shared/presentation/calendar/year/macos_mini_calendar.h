#pragma once

#include "shared/app/view.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <QMap>
#include <QRectF>
#include <QString>
#include <optional>

class MonthCalendarController;

namespace ui {
class GestureDetector;
}

// The inspector's small month: the title of the month the controller shows,
// the weekday initials and six weeks of day numbers from the week setting's
// first day, the painted date colours behind them, today in the primary
// colour and the selected date on a primary disc. A tap on a day selects it
// (and shows its month). One painted widget; it follows the controller.
class MacOSMiniCalendar : public ui::View {
    Q_OBJECT

public:
    static constexpr double kPadding = 12;
    static constexpr double kTitleHeight = 32;
    static constexpr double kWeekdayHeight = 22;
    static constexpr double kRowHeight = 30;
    static constexpr int kWeeks = 6;

    struct Inputs {
        MonthCalendarController *controller = nullptr;
        // "yyyy-MM-dd" to ARGB.
        QMap<QString, quint32> dateColors;
        double opacity = 0;
    };

    explicit MacOSMiniCalendar(Inputs inputs, QWidget *parent = nullptr);
    ~MacOSMiniCalendar() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    // The first day of the grid: the week holding the 1st of the shown month.
    CivilDate firstShown() const;
    CivilDate month() const;
    QString title() const { return title_; }
    // Where a day of the grid lies in the widget; empty for a day not shown.
    QRectF cellRect(const CivilDate &date) const;
    std::optional<CivilDate> dateAt(QPointF position) const;

    QSize sizeHint() const override;
    static int naturalHeight();

protected:
    void rebuild() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void listen();
    void tapAt(QPointF position);

    Inputs inputs_;
    Subscription controllerListener_;
    ui::GestureDetector *gestures_ = nullptr;
    QString title_;
    QStringList weekdays_;
    CivilDate today_{1, 1, 1};
    int firstWeekday_ = 1;
};
