#include "shared/app/animation.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
bool g_reducedMotion = false;
}

double curveAt(Curve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case Curve::linear:
        return t;
    case Curve::easeOut:
        return 1 - (1 - t) * (1 - t) * (1 - t);
    case Curve::easeIn:
        return t * t * t;
    case Curve::easeInOut:
        return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    }
    return t;
}

Animation::Animation(qint64 durationMs, Curve curve, Clock &clock)
    : durationMs_(durationMs), curve_(curve), clock_(&clock), timer_(clock)
{
}

Animation::~Animation() { lifetime_.end(); }

bool Animation::reducedMotion() { return g_reducedMotion; }

void Animation::setReducedMotion(bool reduced) { g_reducedMotion = reduced; }

void Animation::forward() { runTo(1.0); }

void Animation::reverse() { runTo(0.0); }

void Animation::stop() { timer_.stop(); }

void Animation::setProgress(double progress)
{
    timer_.stop();
    progress_ = std::clamp(progress, 0.0, 1.0);
    changed(false);
}

void Animation::runTo(double target)
{
    timer_.stop();
    target_ = target;
    if (progress_ == target || durationMs_ <= 0 || g_reducedMotion) {
        const bool moved = progress_ != target;
        progress_ = target;
        if (moved && !changed(false))
            return;
        changed(true);
        return;
    }
    from_ = progress_;
    started_ = clock_->now();
    scheduleTick_();
}

void Animation::scheduleTick_()
{
    // Every frame's worth of time, and once more exactly at the end.
    const double left = std::abs(target_ - progress_) * double(durationMs_);
    // Rounding of the progress (1 - 0.96 is a hair over 0.04) must not push the
    // last tick a millisecond past the end.
    const qint64 step = std::clamp<qint64>(qint64(std::ceil(left - 1e-6)), 1, tickMs);
    timer_.start(step, [this] { tick(); });
}

void Animation::tick()
{
    // The whole way takes the duration; a run from midway takes its share of it.
    const double elapsed = double(started_.microsUntil(clock_->now())) / 1000.0;
    const double step = elapsed / double(durationMs_);
    const bool up = target_ > from_;
    progress_ = up ? std::min(target_, from_ + step) : std::max(target_, from_ - step);
    // Within a microsecond of the end counts as there.
    if (std::abs(target_ - progress_) * double(durationMs_) < 0.001)
        progress_ = target_;
    const bool done = progress_ == target_;
    if (!changed(false))
        return;
    if (done) {
        changed(true);
        return;
    }
    scheduleTick_();
}

bool Animation::changed(bool finished)
{
    const Lifetime::Watch alive = lifetime_.watch();
    const std::function<void()> &listener = finished ? onFinished_ : onChanged_;
    if (listener) {
        // A copy: the listener may replace itself or delete the animation.
        const std::function<void()> call = listener;
        call();
    }
    return bool(alive);
}

} // namespace ui
