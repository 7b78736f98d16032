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
};

// The curve at t in [0, 1].
double curveAt(Curve curve, double t);

// A value running from 0 to 1 (`forward`) or back to 0 (`reverse`) over a
// duration, ticking on the Clock (FakeClock in tests), so no test waits for it.
// With reduced motion (a setting of the process) every run jumps to its end at
// once. Listeners may delete the animation from inside their call.
class Animation {
public:
    static constexpr qint64 tickMs = 16;

    explicit Animation(qint64 durationMs, Curve curve = Curve::easeOut, Clock &clock = Clock::instance());
    ~Animation();
    Animation(const Animation &) = delete;
    Animation &operator=(const Animation &) = delete;

    // Runs from the current progress to 1, or to 0; a full run takes the duration.
    void forward();
    void reverse();
    // Stops where it is.
    void stop();
    // Sets the progress at once (stopping a run) and tells the listener.
    void setProgress(double progress);

    // The linear progress, and the curved value the views use.
    double progress() const { return progress_; }
    double value() const { return curveAt(curve_, progress_); }
    bool isRunning() const { return timer_.isActive(); }
    bool isForward() const { return target_ == 1.0; }
    qint64 durationMs() const { return durationMs_; }

    // After every change of the value.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    // Once a run has reached its end (1 forward, 0 in reverse).
    void setOnFinished(std::function<void()> onFinished) { onFinished_ = std::move(onFinished); }

    // Whether animations jump to their end (the system asked for less motion).
    static bool reducedMotion();
    static void setReducedMotion(bool reduced);

private:
    void runTo(double target);
    void tick();
    void scheduleTick_();
    // Tells the listeners; false when one of them deleted the animation.
    bool changed(bool finished);

    qint64 durationMs_;
    Curve curve_;
    Clock *clock_;
    ClockTimer timer_;
    double progress_ = 0;
    double from_ = 0;
    double target_ = 1;
    Instant started_;
    std::function<void()> onChanged_;
    std::function<void()> onFinished_;
    Lifetime lifetime_;
};

} // namespace ui
