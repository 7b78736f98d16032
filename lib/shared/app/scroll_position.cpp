/*
 * Turns jumps, animations, drags and wheel events into one clamped offset and its notices. A
 * scroll passes through `begin`, `moveTo` and `finish`, which share `activity_`; `moveTo` reads it
 * for its notice, so an activity must be running by then. Range changes and corrections bypass
 * that path and fire only the offset signal.
 */
#include "shared/app/scroll_position.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
// A move smaller than this is no move (float noise of sums of heights).
constexpr double kEpsilon = 1e-9;
} // namespace

ScrollPosition::ScrollPosition(Clock &clock) : clock_(&clock), wheelQuiet_(clock) {}

ScrollPosition::~ScrollPosition() { lifetime_.end(); }

double ScrollPosition::clamp(double offset) const { return std::clamp(offset, min_, std::max(min_, max_)); }

void ScrollPosition::applyRange(double min, double max)
{
    min_ = min;
    // An inverted range collapses onto its minimum: (0, -50) becomes [0, 0], and an offset of 30
    // is then corrected by -30.
    max_ = std::max(min, max);
    hasDimensions_ = true;
    const double clamped = clamp(offset_);
    if (std::abs(clamped - offset_) > kEpsilon)
        correctBy(clamped - offset_);
}

void ScrollPosition::correctBy(double delta)
{
    if (delta == 0 || isDisposed())
        return;
    offset_ += delta;
    // Shifting both ends keeps the next tick in step: halfway from 0 to 100, a correction of 20
    // moves the offset to 70, which is also halfway from 20 to 120.
    if (animation_)
        animationTo_ += delta, animationFrom_ += delta;
    offsetChanges_.fire();
}

void ScrollPosition::begin(ScrollOrigin origin)
{
    if (activity_ == origin)
        return;
    if (activity_)
        finish();
    activity_ = origin;
    notices_.send({ScrollPhase::start, origin, offset_, 0});
}

void ScrollPosition::moveTo(double offset)
{
    const double target = clamp(offset);
    const double delta = target - offset_;
    if (std::abs(delta) <= kEpsilon || isDisposed())
        return;
    offset_ = target;
    offsetChanges_.fire();
    notices_.send({ScrollPhase::update, *activity_, offset_, delta});
}

void ScrollPosition::finish()
{
    if (!activity_)
        return;
    // The state is cleared before the notice goes out, so a listener that starts another scroll
    // finds none running; the origin is copied first because the reset loses it.
    const ScrollOrigin origin = *activity_;
    activity_.reset();
    dragging_ = false;
    wheelQuiet_.stop();
    notices_.send({ScrollPhase::end, origin, offset_, 0});
}

void ScrollPosition::stopAnimation()
{
    // An animation may be deleted from inside its own listener.
    animation_.reset();
}

void ScrollPosition::jumpTo(double offset)
{
    if (isDisposed())
        return;
    stopAnimation();
    finish();
    if (std::abs(clamp(offset) - offset_) <= kEpsilon)
        return;
    begin(ScrollOrigin::program);
    moveTo(offset);
    finish();
}

void ScrollPosition::animateTo(double target, qint64 durationMs, Easing easing)
{
    if (isDisposed())
        return;
    stopAnimation();
    finish();
    target = clamp(target);
    if (durationMs <= 0 || Animation::reducedMotion()) {
        jumpTo(target);
        return;
    }
    if (std::abs(target - offset_) <= kEpsilon)
        return;
    begin(ScrollOrigin::program);
    animationFrom_ = offset_;
    animationTo_ = target;
    animation_ = std::make_unique<Animation>(durationMs, easing, *clock_);
    Animation *animation = animation_.get();
    animation->setOnChanged([this, animation] {
        // The ends are read on each tick, not captured, so corrections reach a running animation.
        // From 100 to 300, a value of 0.25 gives 150.
        moveTo(animationFrom_ + (animationTo_ - animationFrom_) * animation->value());
    });
    animation->setOnFinished([this] {
        stopAnimation();
        finish();
    });
    animation->forward();
}

void ScrollPosition::beginDrag()
{
    if (isDisposed())
        return;
    stopAnimation();
    // Without this, `begin` would see a wheel stream's user origin and carry on that scroll, and
    // its quiet timer could end the drag.
    finish();
    begin(ScrollOrigin::user);
    dragging_ = true;
}

void ScrollPosition::dragBy(double delta)
{
    if (!dragging_ || isDisposed())
        return;
    moveTo(offset_ + delta);
}

void ScrollPosition::endDrag()
{
    if (dragging_)
        finish();
}

void ScrollPosition::wheel(double delta)
{
    if (isDisposed())
        return;
    if (dragging_)
        return;
    if (activity_ != ScrollOrigin::user) {
        stopAnimation();
        begin(ScrollOrigin::user);
    }
    moveTo(offset_ + delta);
    // Each event starts the wait afresh, even one that moved nothing at the range's edge: events
    // at 0 and 100 ms end the scroll at 250 ms.
    wheelQuiet_.start(wheelQuietMs, [this] { finish(); });
}

void ScrollPosition::dispose()
{
    if (isDisposed())
        return;
    stopAnimation();
    // Must precede closing the notices, so that listeners still get the end of a running scroll.
    finish();
    lifetime_.end();
    notices_.close();
}

} // namespace ui
