#pragma once

#include <QSizeF>
#include <QWidget>

class QGraphicsOpacityEffect;

// The floating image of a dragged event card: a box of exactly `size` holding
// the card drawn at `opacity` (the views pass 0.8 or 0.82). Its owner puts it
// into the overlay and moves it with the pointer; it lets every press through.
class DayEventDragFeedback : public QWidget {
    Q_OBJECT

public:
    DayEventDragFeedback(QSizeF size, QWidget *child, double opacity, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    double opacity() const;
    QSize sizeHint() const override { return size(); }

private:
    QWidget *child_;
    QGraphicsOpacityEffect *effect_;
};
