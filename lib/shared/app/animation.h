#pragma once

#include "shared/utils/clock.h"
#include "shared/utils/lifetime.h"

#include <QtGlobal>
#include <functional>

namespace ui {

// How a running value eases between its ends.
enum class Curve {
    linear,
    // Quick start, gentle landing (entrances, fades).
    easeOut,
    easeIn,
    easeInOut,
    // Ease-out that runs past the end and comes back (a slide that lands).
    easeOutBack,
};

// The curve at t in [0, 1].
double curveAt(Curve curve, double t);

// A cubic Bézier easing from (0, 0) to (1, 1) through the control points
// (x1, y1) and (x2, y2); x1 and x2 lie in [0, 1].
struct CubicBezier {
    double x1 = 0;
    double y1 = 0;
    double x2 = 1;
    double y2 = 1;
    // The curve's height where its x is t.
    double at(double t) const;
    bool operator==(const CubicBezier &) const = default;
};

// What an animation eases by: one of the named curves or a cubic Bézier.
class Easing {
public:
    Easing(Curve curve = Curve::easeOut) : curve_(curve) {}
    Easing(CubicBezier bezier) : bezier_(bezier), isBezier_(true) {}
    double at(double t) const;

private:
    Curve curve_ = Curve::easeOut;
    CubicBezier bezier_;
    bool isBezier_ = false;
};

// A value running from 0 to 1 (`forward`) or back to 0 (`reverse`) over a
// duration, ticking on the Clock (FakeClock in tests), so no test waits for it.
// With reduced motion (the platform's setting, `ui::platformAccessibility()`)
// every run jumps to its end at once; a repeating run has no end and keeps
// going, so a view that repeats decides itself what it still shows then.
// Listeners may delete the animation from inside their call.
class Animation {
public:
    static constexpr qint64 tickMs = 16;

    explicit Animation(qint64 durationMs, Easing easing = Curve::easeOut, Clock &clock = Clock::instance());
    ~Animation();
    Animation(const Animation &) = delete;
    Animation &operator=(const Animation &) = delete;

    // Runs from the current progress to 1, or to 0; a full run takes the duration.
    void forward();
    void reverse();
    // Runs from the current progress to 1, then again from 0, until stopped or
    // sent somewhere else; each lap takes the duration.
    void repeat();
    // Stops where it is.
    void stop();
    // Sets the progress at once (stopping a run) and tells the listener.
    void setProgress(double progress);

    // The linear progress, and the curved value the views use.
    double progress() const { return progress_; }
    double value() const { return easing_.at(progress_); }
    bool isRunning() const { return timer_.isActive(); }
    bool isRepeating() const { return repeating_ && timer_.isActive(); }
    bool isForward() const { return target_ == 1.0; }
    qint64 durationMs() const { return durationMs_; }

    // After every change of the value.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    // Once a run has reached its end (1 forward, 0 in reverse).
    void setOnFinished(std::function<void()> onFinished) { onFinished_ = std::move(onFinished); }

    // The platform's reduced-motion setting (`ui::platformAccessibility()`):
    // shorthands for the animations and their tests.
    static bool reducedMotion();
    static void setReducedMotion(bool reduced);

private:
    void runTo(double target);
    void tick();
    void scheduleTick_();
    // Tells the listeners; false when one of them deleted the animation.
    bool changed(bool finished);

    qint64 durationMs_;
    Easing easing_;
    Clock *clock_;
    ClockTimer timer_;
    double progress_ = 0;
    double from_ = 0;
    double target_ = 1;
    bool repeating_ = false;
    Instant started_;
    std::function<void()> onChanged_;
    std::function<void()> onFinished_;
    Lifetime lifetime_;
};

} // namespace ui
