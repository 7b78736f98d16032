#pragma once

#include "shared/utils/clock.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace ui {

// Holds the painting of the outermost widget inside a window (which the
// window's own repaint reaches too) while views build over a few loop turns,
// so that the window then draws what they built at once instead of each stage
// of it. Painting comes back once no view has a rebuild pending, after a
// limit at the latest, on `release`, or when the hold goes.
class PaintHold {
public:
    static constexpr qint64 defaultLimitMs = 500;

    explicit PaintHold(Clock &clock = Clock::instance());
    ~PaintHold();
    PaintHold(const PaintHold &) = delete;
    PaintHold &operator=(const PaintHold &) = delete;

    // Holds the outermost widget inside `inside`'s window; false when it is
    // held already (by this hold or another) or, with `onlyShown`, hidden.
    bool hold(QWidget *inside, bool onlyShown = false);
    // Releases once the views have built, or after `limitMs`.
    void releaseOnceBuilt(qint64 limitMs = defaultLimitMs);
    void release();
    // Forgets the held widget without painting it again: for a widget going away.
    void abandon();
    QWidget *held() const { return held_; }

private:
    QPointer<QWidget> held_;
    ClockTimer limit_;
    // Told apart so that a settle of an earlier hold leaves a later one alone.
    std::shared_ptr<quint64> generation_ = std::make_shared<quint64>(0);
};

} // namespace ui
