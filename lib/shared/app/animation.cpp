#include "shared/app/animation.h"

#include "shared/app/accessibility.h"

#include <algorithm>
#include <cmath>

namespace ui {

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
    case Curve::easeOutBack: {
        // About 10 % past the end at its highest.
        constexpr double c1 = 1.70158;
        constexpr double c3 = c1 + 1;
        const double u = t - 1;
        return 1 + c3 * u * u * u + c1 * u * u;
    }
    }
    return t;
}

double CubicBezier::at(double t) const
{
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0.0 || t == 1.0)
        return t;
    // Each coordinate of the curve at its parameter s.
    const auto coordinate = [](double s, double a, double b) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    const auto slope = [](double s, double a, double b) {
        const double u = 1 - s;
        return 3 * u * u * a + 6 * u * s * (b - a) + 3 * s * s * (1 - b);
    };
    // Newton steps from t, bisection where the slope gives out; x is monotonic in s.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = coordinate(s, x1, x2) - t;
        if (std::abs(error) < 1e-9)
            return coordinate(s, y1, y2);
        const double d = slope(s, x1, x2);
        if (std::abs(d) < 1e-6)
            break;
        s = std::clamp(s - error / d, 0.0, 1.0);
    }
    double low = 0.0;
    double high = 1.0;
    s = t;
    for (int i = 0; i < 60 && high - low > 1e-12; ++i) {
        if (coordinate(s, x1, x2) < t)
            low = s;
        else
            high = s;
        s = (low + high) / 2;
    }
    return coordinate(s, y1, y2);
}

double Easing::at(double t) const { return isBezier_ ? bezier_.at(t) : curveAt(curve_, t); }

Animation::Animation(qint64 durationMs, Easing easing, Clock &clock)
    : durationMs_(durationMs), easing_(easing), clock_(&clock), timer_(clock)
{
}

Animation::~Animation() { lifetime_.end(); }

bool Animation::reducedMotion() { return platformAccessibility().reduceMotion; }

void Animation::setReducedMotion(bool reduced)
{
    AccessibilityFeatures features = platformAccessibility();
    features.reduceMotion = reduced;
    setPlatformAccessibility(features);
}

void Animation::forward() { runTo(1.0); }

void Animation::reverse() { runTo(0.0); }

void Animation::repeat()
{
    timer_.stop();
    if (durationMs_ <= 0)
        return;
    repeating_ = true;
    target_ = 1.0;
    from_ = progress_;
    started_ = clock_->now();
    scheduleTick_();
}

void Animation::stop()
{
    timer_.stop();
    repeating_ = false;
}

void Animation::setProgress(double progress)
{
    stop();
    progress_ = std::clamp(progress, 0.0, 1.0);
    changed(false);
}

void Animation::runTo(double target)
{
    stop();
    target_ = target;
    if (progress_ == target || durationMs_ <= 0 || reducedMotion()) {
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
    const double left = repeating_ ? double(tickMs) : std::abs(target_ - progress_) * double(durationMs_);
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
    if (repeating_) {
        // Laps follow one another without a gap; a lap's end reads as its start.
        progress_ = std::fmod(from_ + step, 1.0);
        if (!changed(false))
            return;
        scheduleTick_();
        return;
    }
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
