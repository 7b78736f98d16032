/*
 * Puts a range of real values on top of QAbstractSlider's integer positions and paints the result.
 * value_ holds the exact value and is what gets drawn; the integer position follows it for keys
 * and accessibility. Mouse events go through userValue, keys through the valueChanged handler, and
 * both emit moved. setDoubleValue raises fromCode_ around setValue so that the handler stays
 * silent.
 */
#include "shared/presentation/common/kit/slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

// A maximum below the minimum is raised to it. The range is then a single point, which the
// conversions below treat as position 0.
Slider::Slider(double minimum, double maximum, QWidget *parent)
    : Themed(parent), minimum_(minimum), maximum_(std::max(minimum, maximum)), value_(minimum)
{
    setOrientation(Qt::Horizontal);
    setRange(0, steps);
    setSingleStep(steps / 100);
    setPageStep(steps / 10);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Keys and the accessibility interface move the integer position.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int position) {
        // value_ is already exact at this point; going on would round it to a step and report a
        // change the user did not make.
        if (fromCode_)
            return;
        // On a range from 0 to 8, position 2500 gives 8 * 2500 / 10000 = 2.
        value_ = minimum_ + (maximum_ - minimum_) * position / steps;
        update();
        emit moved(value_);
    });
    applyTheme(ui::Theme::read(this));
}

void Slider::setDoubleValue(double value)
{
    value_ = std::clamp(value, minimum_, maximum_);
    const double span = maximum_ - minimum_;
    fromCode_ = true;
    // On a range from 0 to 3, the value 1 becomes position 3333 while value_ stays 1. An empty
    // range would divide by zero, hence the test.
    setValue(span > 0 ? int(std::lround((value_ - minimum_) / span * steps)) : 0);
    fromCode_ = false;
    update();
}

// The track is inset by the thumb's radius at both ends. At a width of 220 it runs from 10 to 210,
// so x = 60 is a quarter of the range; points beyond the ends give the ends.
double Slider::valueAt(double x) const
{
    const double length = trackRight() - trackLeft();
    const double t = length > 0 ? std::clamp((x - trackLeft()) / length, 0.0, 1.0) : 0.0;
    return minimum_ + (maximum_ - minimum_) * t;
}

QPointF Slider::thumbCentre() const
{
    const double span = maximum_ - minimum_;
    const double t = span > 0 ? (value_ - minimum_) / span : 0.0;
    return QPointF(trackLeft() + (trackRight() - trackLeft()) * t, height() / 2.0);
}

QSize Slider::sizeHint() const { return QSize(200, 40); }

QSize Slider::minimumSizeHint() const { return QSize(2 * thumbRadius + 8, 40); }

void Slider::applyTheme(const ui::ThemeData &) { update(); }

void Slider::userValue(double value)
{
    value = std::clamp(value, minimum_, maximum_);
    // A drag past the end keeps yielding the same clamped value, which is reported once.
    if (value == value_)
        return;
    setDoubleValue(value);
    // Emitted by hand, since setDoubleValue keeps the handler quiet.
    emit moved(value_);
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The down state is what lets the move and release handlers act, and paintEvent strengthens
    // the halo by it.
    setSliderDown(true);
    userValue(valueAt(event->position().x()));
    event->accept();
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    userValue(valueAt(event->position().x()));
    event->accept();
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    // The last value is set before the slider is let go, so a listener to sliderReleased reads the
    // final one.
    userValue(valueAt(event->position().x()));
    setSliderDown(false);
    event->accept();
}

void Slider::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QColor active = ui::roleColor(s.primary);
    QColor inactive = ui::roleColor(s.surfaceContainerHighest);
    if (!isEnabled()) {
        active = ui::roleColor(s.onSurface);
        active.setAlphaF(0.38f);
        inactive = ui::roleColor(s.onSurface);
        inactive.setAlphaF(0.12f);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF thumb = thumbCentre();
    const double top = height() / 2.0 - trackHeight / 2.0;
    const double r = trackHeight / 2.0;
    p.setBrush(inactive);
    p.drawRoundedRect(QRectF(trackLeft(), top, trackRight() - trackLeft(), trackHeight), r, r);
    p.setBrush(active);
    // Painted over the full track and ending under the thumb, which hides its rounded end.
    p.drawRoundedRect(QRectF(trackLeft(), top, thumb.x() - trackLeft(), trackHeight), r, r);
    if (hasFocus() || underMouse() || isSliderDown()) {
        QColor halo = active;
        halo.setAlphaF(isSliderDown() ? 0.12f : 0.08f);
        p.setBrush(halo);
        p.drawEllipse(thumb, thumbRadius + 8.0, thumbRadius + 8.0);
    }
    p.setBrush(active);
    p.drawEllipse(thumb, double(thumbRadius), double(thumbRadius));
}
