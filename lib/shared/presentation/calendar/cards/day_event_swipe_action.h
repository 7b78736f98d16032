#pragma once

#include "shared/app/animation.h"
#include "shared/utils/clock.h"

#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>

// A card of a touch list slid toward its start uncovers a delete button at
// its end edge. It owns the slide (0 closed to 76 open) and calls `onDelete`
// when the button is tapped, after sliding back; asking and deleting are the
// caller's. Right-to-left text mirrors every direction.
class DayEventSwipeAction : public QWidget {
    Q_OBJECT

public:
    static constexpr double openWidth = 76;
    static constexpr double flingVelocity = 250; // points per second

    struct Config {
        // The view key of the delete button.
        QString actionKey;
        QString label;
        std::function<void()> onDelete;
        // The child has no opaque background: the pane is only as wide as the slide.
        bool transparentChild = false;
    };

    DayEventSwipeAction(QWidget *child, Config config, QWidget *parent = nullptr, Clock &clock = Clock::instance());

    void setConfig(Config config);
    QWidget *child() const { return child_; }
    // The delete button (shown while the card is slid).
    QWidget *pane() const { return pane_; }
    // The slide the gestures set, before its animation.
    double revealOffset() const { return target_; }
    // The slide drawn now.
    double shownOffset() const;
    bool isDragging() const { return dragging_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    double direction() const;
    void setReveal(double offset, bool animate);
    void place();
    void dragStart();
    void dragUpdate(double dx);
    void dragEnd();
    void dragCancel();
    void paneTapped();
    double velocity() const;

    QWidget *child_;
    Config config_;
    Clock &clock_;
    QWidget *paneBox_ = nullptr;
    QWidget *backing_ = nullptr;
    QWidget *pane_ = nullptr;
    ui::Animation animation_;
    double from_ = 0;
    double target_ = 0;
    bool dragging_ = false;
    // Recent pointer x positions with their times, for the fling.
    struct Sample {
        Instant at;
        double x = 0;
    };
    std::deque<Sample> samples_;
    double travelled_ = 0;
};
