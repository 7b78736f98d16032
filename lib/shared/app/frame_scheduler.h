#pragma once

#include "shared/utils/async.h"

#include "shared/utils/lifetime.h"

#include <QtGlobal>
#include <functional>
#include <vector>

namespace ui {

// Callbacks that run once the next frame has been drawn. A frame comes from
// the frame source: by default the paint of a visible top-level window (asking
// for a frame repaints the visible windows; with no window on screen the frame
// is taken as drawn on the next event-loop turn). The module sets the engine's
// next-frame callback as source. Tests hold frames and run them with `runFrame`.
class FrameScheduler {
public:
    // Asks for a frame; calls `frameDone` once after it was drawn.
    using FrameSource = std::function<void(std::function<void()> frameDone)>;

    // Whether a callback asks for the frame it waits for, or waits for one that
    // is drawn anyway (work that follows what others draw, such as a popover
    // tracking its anchor: an idle interface then draws nothing for it).
    enum class Demand { frame, none };

    static FrameScheduler &instance();

    void setFrameSource(FrameSource source); // empty restores the default
    // While held, frames come only from runFrame (tests).
    void setHeld(bool held);
    bool isHeld() const { return held_; }

    // Runs `callback` once after the next frame. Callbacks added while the
    // callbacks of a frame run wait for the following frame. With Demand::none
    // no frame is asked for: the callback runs after the next frame that is
    // drawn, asked for by someone else or painted for any reason.
    void addPostFrameCallback(std::function<void()> callback, Demand demand = Demand::frame);
    // Resumes after the next frame ("wait until drawn").
    Task<> endOfFrame();

    bool hasPendingCallbacks() const { return !pending_.empty(); }

    // Whether a frame is being made now: a view rebuilding, or code that lays
    // out or paints and says so with a FramePhase. What must not change the
    // interface in the middle of it (push a route) waits for endOfFrame().
    bool isInFrame() const { return framePhase_ > 0; }
    // Ends a frame now: runs the callbacks pending so far, in request order.
    void runFrame();

private:
    friend class FrameWatch;
    FrameScheduler() = default;
    void requestFrame();
    // A paint went by; `frame` is the frame count when it did.
    void painted(quint64 frame);
    void defaultSource(std::function<void()> frameDone);

    FrameSource source_;
    std::vector<std::function<void()>> pending_;
    bool requested_ = false;
    // Callbacks wait that asked for a frame, and ones that asked for none.
    bool demanded_ = false;
    bool riders_ = false;
    bool held_ = false;
    quint64 frame_ = 0;
    int framePhase_ = 0;
    friend class FramePhase;
};

// Marks the code that builds, lays out or paints part of a frame while it lives.
class FramePhase {
public:
    FramePhase() { ++FrameScheduler::instance().framePhase_; }
    ~FramePhase() { --FrameScheduler::instance().framePhase_; }
    FramePhase(const FramePhase &) = delete;
    FramePhase &operator=(const FramePhase &) = delete;
};

// Coalesces requests made during one frame into one call after it: however
// often `request` is called before the frame ends, `callback` runs once.
// Destroying or cancelling it drops a pending call.
class FrameRequest {
public:
    explicit FrameRequest(std::function<void()> callback);
    ~FrameRequest();
    FrameRequest(const FrameRequest &) = delete;
    FrameRequest &operator=(const FrameRequest &) = delete;

    void request();
    void cancel();
    bool isPending() const { return *pending_; }

private:
    std::function<void()> callback_;
    std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
    Lifetime lifetime_;
};

// Work to do once the current event has been handled, before any later event
// (a drag that ends "after this pointer event"). Queued callbacks run, in
// order, at the earliest of: the next window-system event reaching a window,
// and a high-priority posted event (ahead of every ordinary posted event).
// Callbacks queued while draining run in the same drain.
class Microtasks {
public:
    static void schedule(std::function<void()> task);
    static void drain();
    static int pending();
};

} // namespace ui
