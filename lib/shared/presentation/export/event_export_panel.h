#pragma once

#include "shared/app/view.h"
#include "shared/utils/observable.h"

#include <QSet>
#include <QString>
#include <functional>

class Card;
class EventExportSelectionController;
class IconButton;
class MonthCalendarController;
class PlainLabel;

// The panel over the bottom of the calendar while days are picked for an
// export: a back button that leaves export mode, the title and how many days
// are picked. Exporting itself is not built yet: its button stays disabled
// and says so. It follows the selection by listening.
class EventExportPanel : public ui::View {
    Q_OBJECT

public:
    static constexpr int kMostWidth = 600;
    static constexpr int kBottomMargin = 20;

    struct Inputs {
        EventExportSelectionController *selection = nullptr;
        MonthCalendarController *monthController = nullptr;
        std::function<void()> onClose;
        // The calendars taking part; none reported: every calendar.
        std::function<void(QSet<QString>)> onCalendarsChanged;
    };

    explicit EventExportPanel(Inputs inputs, QWidget *parent = nullptr);
    ~EventExportPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    // Where the panel goes in a holder of that size: bottom centre, at most 600
    // wide, 20 above the bottom when the holder is wider than 600.
    static QRect placeIn(QSize holder, QSize panel);

    QString countText() const;
    IconButton *closeButton() const { return close_; }
    IconButton *previewButton() const { return preview_; }

    QSize sizeHint() const override;

protected:
    void rebuild() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void listen();

    Inputs inputs_;
    Card *card_;
    IconButton *close_;
    PlainLabel *title_;
    PlainLabel *count_;
    IconButton *preview_;
    Subscription selectionListener_;
};

// Says that no more days can be picked: the selection holds `maxDays`.
void showEventExportLimitWarning(QWidget *context, int maxDays);
