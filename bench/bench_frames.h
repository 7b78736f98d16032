#pragma once

// What the screen benchmarks share: the event loop's turns as the running
// application takes them and the frames after a call (bench_paint_window.h
// times the frames' drawing).

#include "shared/app/frame_scheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <functional>

namespace bench_frames {

// One turn of the event loop as the running application takes it: posted
// rebuilds, paints and deletions. Outside a running loop processEvents() never
// deletes: released widgets would pile up.
inline void turn()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// From a call to the frame that shows what it asked for: the frame the call
// asks for, the work that waits for that frame, and the frame that draws it.
inline void stepToFrame()
{
    turn();
    ui::FrameScheduler::instance().runFrame();
    turn();
}

// The same with frames served as the host view serves them: no frame is run
// by hand; the turns go on until the paint served the frame the call asked for
// (`served` counts the frames served), then one more draws what the work
// waiting for that frame changed. Frames that work asks for in turn are the
// next frames', not this one's.
inline void stepToServedFrame(const std::function<int()> &served)
{
    const int before = served();
    turn();
    for (int i = 0; i < 4 && served() == before; ++i)
        turn();
    turn();
}

// The frames after that, until nothing is left.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        ui::FrameScheduler::instance().runFrame();
        turn();
    }
}

// Both.
inline void runToFrame()
{
    stepToFrame();
    settle();
}

} // namespace bench_frames
