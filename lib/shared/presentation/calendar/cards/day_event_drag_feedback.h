#pragma once

#include "shared/app/value_notifier.h"
#include "shared/utils/observable.h"

#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <optional>

class QGraphicsOpacityEffect;

// The floating image of a dragged event card: a box of exactly `size` holding
// the card drawn at `opacity` (the views pass 0.8 or 0.82). Its owner puts it
// into the overlay and moves it with the pointer; it lets every press through.
//
// Lifted (the week timeline's cards), the card is drawn scaled by 1.1 about
// its centre over a soft shadow (black at 30 %, 4 down, blur 8) and moved by
// the current value of `shift`; the box then has `liftMargin` of room on
// every side for them, so the card's top left lies at (margin, margin).
class DayEventDragFeedback : public QWidget {
    Q_OBJECT

public:
    struct Lift {
        double radius = 5;
        // The vertical correction the timeline snaps the image by; none: still.
        ui::ValueNotifier<QPointF> *shift = nullptr;
    };
    static constexpr double liftScale = 1.1;

    DayEventDragFeedback(QSizeF size, QWidget *child, double opacity, std::optional<Lift> lift = std::nullopt,
                         QWidget *parent = nullptr);

    // The room a lifted image of a card of that size needs on each side.
    static int liftMargin(QSizeF size);

    QWidget *child() const { return child_; }
    double opacity() const;
    bool lifted() const { return lift_.has_value(); }
    // Where the card itself lies in the box.
    QRect cardRect() const;
    QPointF shift() const;
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QWidget *child_;
    QGraphicsOpacityEffect *effect_ = nullptr;
    std::optional<Lift> lift_;
    int margin_ = 0;
    Subscription shiftListener_;
};
