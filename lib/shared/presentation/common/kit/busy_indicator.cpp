/*
 * Animates a turning ring and a bar that either slides or shows a fraction. In both, step()
 * advances the state, asks for a repaint and arms the timer for the next step, so one call keeps
 * the animation going. Showing starts that chain and hiding stops it, so hidden indicators cost no
 * timer work.
 */
#include "shared/presentation/common/kit/busy_indicator.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr int kFrameMs = 33;
// 30 frames make a full turn, about one second at 33 ms each.
constexpr int kDegreesPerFrame = 12;
} // namespace

BusyIndicator::BusyIndicator(int diameter, QWidget *parent, Tone tone) : Themed(parent), tone_(tone)
{
    setFixedSize(diameter, diameter);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    Themed::showEvent(event);
    step();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    timer_.stop();
    Themed::hideEvent(event);
}

void BusyIndicator::step()
{
    angle_ = (angle_ + kDegreesPerFrame) % 360;
    update();
    timer_.start(kFrameMs, [this] { step(); });
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    quint32 argb = tone_ == Tone::onPrimary ? s.onPrimary : s.primary;
    // Keeps the role's RGB and replaces its alpha with 0x61, 97 of 255 or about 38 %.
    if (!isEnabled())
        argb = (s.onSurface & 0x00FFFFFFu) | 0x61000000u;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the ring: 4 at 36, never thinner than 2.5.
    const qreal stroke = qMax(2.5, width() / 9.0);
    painter.setPen(QPen(ui::roleColor(argb), stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise in sixteenths of a degree, so the negated start makes the
    // ring turn clockwise. The inset keeps the stroke inside the widget.
    painter.drawArc(QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke), -angle_ * 16, 270 * 16);
}

// ---- LinearBusyIndicator -------------------------------------------------------

LinearBusyIndicator::LinearBusyIndicator(QWidget *parent) : Themed(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearBusyIndicator::setValue(std::optional<double> value)
{
    // Clamped before the comparison, so going from 1.2 to 1.5 counts as no change and repaints
    // nothing.
    if (value)
        value = std::clamp(*value, 0.0, 1.0);
    if (value == value_)
        return;
    value_ = value;
    // A fraction needs no animation. Without one, a hidden bar waits for showEvent, and a running
    // timer is left alone.
    if (value_)
        timer_.stop();
    else if (isVisible() && !timer_.isActive())
        step();
    update();
}

void LinearBusyIndicator::showEvent(QShowEvent *event)
{
    Themed::showEvent(event);
    if (!value_)
        step();
}

void LinearBusyIndicator::hideEvent(QHideEvent *event)
{
    timer_.stop();
    Themed::hideEvent(event);
}

void LinearBusyIndicator::step()
{
    // Fifty steps make one pass, about 1.65 seconds.
    phase_ = (phase_ + 2) % 100;
    update();
    timer_.start(kFrameMs, [this] { step(); });
}

void LinearBusyIndicator::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = ui::Theme::read(this).scheme();
    QPainter painter(this);
    painter.fillRect(rect(), ui::roleColor(s.primaryContainer));
    if (value_) {
        painter.fillRect(QRectF(0, 0, width() * *value_, height()), ui::roleColor(s.primary));
        return;
    }
    // A segment a third of the width runs from beyond the left edge to beyond the right.
    const double w = width();
    const double segment = w / 3;
    // At a width of 300 the segment is 100 wide: phase 0 puts it at -100, phase 50 at 100 and
    // phase 98 at 292, almost out before it starts again.
    const double x = -segment + (w + segment) * phase_ / 100.0;
    painter.fillRect(QRectF(x, 0, segment, height()), ui::roleColor(s.primary));
}
