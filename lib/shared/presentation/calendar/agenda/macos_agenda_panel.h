#pragma once

#include "shared/app/view.h"
#include "shared/utils/civil_date.h"
#include "shared/utils/observable.h"

#include <functional>

class MonthAgendaPanel;
class MonthCalendarController;
class MonthCalendarDecorationStore;

// The inspector's agenda: the month agenda panel of the controller's selected
// day, with its add button; its day action asks for the day view of a date.
// It follows the controller by listening.
class MacOSAgendaPanel : public ui::View {
    Q_OBJECT

public:
    struct Inputs {
        MonthCalendarController *controller = nullptr;
        MonthCalendarDecorationStore *decorations = nullptr;
        std::function<void(CivilDate)> onShowDay;
    };

    explicit MacOSAgendaPanel(Inputs inputs, QWidget *parent = nullptr);
    ~MacOSAgendaPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }
    MonthAgendaPanel *panel() const { return panel_; }

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void listen();

    Inputs inputs_;
    MonthAgendaPanel *panel_ = nullptr;
    CivilDate shown_{1, 1, 1};
    Subscription controllerListener_;
};
