#pragma once

#include "shared/app/theme.h"

#include <QAbstractSlider>

// A continuous slider over a range of real values: a track in the theme's
// primary colour up to the thumb and its surface-container colour after it,
// a round primary thumb. A press on the track moves the thumb there and a drag
// follows the pointer; arrows move it by a hundredth of the range, page keys
// by a tenth. Only what the user does is reported (`moved`); `setDoubleValue`
// from the code is not echoed.
class Slider : public ui::Themed<QAbstractSlider> {
    Q_OBJECT

public:
    // The track's positions: the range is cut into this many steps.
    static constexpr int steps = 10000;
    static constexpr int trackHeight = 4;
    static constexpr int thumbRadius = 10;

    Slider(double minimum, double maximum, QWidget *parent = nullptr);

    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double doubleValue() const { return value_; }
    // Clamped to the range; no `moved`.
    void setDoubleValue(double value);
    // Where a point of the widget lies on the range (clamped to it).
    double valueAt(double x) const;
    // The thumb's centre for the present value.
    QPointF thumbCentre() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void moved(double value);

protected:
    void applyTheme(const ui::ThemeData &theme) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void userValue(double value);
    double trackLeft() const { return thumbRadius; }
    double trackRight() const { return width() - thumbRadius; }

    double minimum_;
    double maximum_;
    double value_;
    bool fromCode_ = false;
};
