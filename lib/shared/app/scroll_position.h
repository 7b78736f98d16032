#pragma once

#include "shared/app/animation.h"
#include "shared/utils/clock.h"
#include "shared/utils/lifetime.h"
#include "shared/utils/observable.h"

#include <QtGlobal>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace ui {

// Who moved a scroll position: the user (a drag, a wheel) or the code (a jump,
// an animation).
enum class ScrollOrigin : quint8 { user, program };
enum class ScrollPhase : quint8 { start, update, end };

// One notice of a scroll: a scroll starts, moves (update, with the change of the
// offset) and ends; every scroll is of one origin from start to end.
struct ScrollNotice {
    ScrollPhase phase = ScrollPhase::update;
    ScrollOrigin origin = ScrollOrigin::program;
    double offset = 0;
    // Update: how far the offset moved; 0 at start and end.
    double delta = 0;
    bool operator==(const ScrollNotice &) const = default;
};

// The offset of one scrollable along its axis, apart from any view: the view
// lays out what the offset shows and tells the position the range its content
// allows (an end still unknown is infinite). Moves are jumps, animations on the
// animation clock, drags and wheel streams; each is one scroll with start,
// update and end notices marked user or program. A wheel stream ends once no
// wheel came for `wheelQuietMs`. Offsets never leave the range once it is known.
// Corrections (content above changed height, the range shrank) move the offset
// without notices: nothing scrolled.
class ScrollPosition {
public:
    static constexpr qint64 wheelQuietMs = 150;
    static constexpr double unbounded = std::numeric_limits<double>::infinity();

    explicit ScrollPosition(Clock &clock = Clock::instance());
    ~ScrollPosition();
    ScrollPosition(const ScrollPosition &) = delete;
    ScrollPosition &operator=(const ScrollPosition &) = delete;

    double offset() const { return offset_; }
    double minOffset() const { return min_; }
    double maxOffset() const { return max_; }
    // The view has laid the position out once (its range is set).
    bool hasDimensions() const { return hasDimensions_; }
    // Within [min, max] (either may be infinite).
    double clamp(double offset) const;

    // The view's range; the offset is corrected into it.
    void applyRange(double min, double max);
    // Moves the offset by `delta` without a scroll (a layout correction).
    void correctBy(double delta);

    // Moves at once (clamped): start, update and end when it moved. Ends any
    // animation, drag or wheel stream first.
    void jumpTo(double offset);
    // Runs to `target` (clamped) over `durationMs` on the clock; a later move of
    // any kind ends it. With reduced motion it jumps.
    void animateTo(double target, qint64 durationMs, Easing easing = Curve::easeInOut);
    bool isAnimating() const { return animation_ != nullptr; }

    // A user's drag: the offset moves by each delta (clamped).
    void beginDrag();
    void dragBy(double delta);
    void endDrag();
    // One wheel event of a stream: the first starts a user scroll, each moves
    // the offset, and quiet ends it.
    void wheel(double delta);

    // The scroll running now, if any.
    std::optional<ScrollOrigin> activity() const { return activity_; }

    [[nodiscard]] Subscription listen(std::function<void(const ScrollNotice &)> listener)
    {
        return notices_.listen(std::move(listener));
    }
    // After every change of the offset, corrections included.
    [[nodiscard]] Subscription listenOffset(std::function<void()> listener) { return offsetChanges_.listen(std::move(listener)); }

    // Ends the scroll running and sends nothing more.
    void dispose();
    bool isDisposed() const { return lifetime_.ended(); }

private:
    struct OffsetSignal : Observable {
        void fire() { notifyListeners(); }
    };
    void begin(ScrollOrigin origin);
    void moveTo(double offset);
    void finish();
    void stopAnimation();

    Clock *clock_;
    double offset_ = 0;
    double min_ = -unbounded;
    double max_ = unbounded;
    bool hasDimensions_ = false;
    std::optional<ScrollOrigin> activity_;
    bool dragging_ = false;
    ClockTimer wheelQuiet_;
    std::unique_ptr<Animation> animation_;
    double animationFrom_ = 0;
    double animationTo_ = 0;
    Broadcast<ScrollNotice> notices_;
    OffsetSignal offsetChanges_;
    Lifetime lifetime_;
};

} // namespace ui
