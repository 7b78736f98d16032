#pragma once

#include "shared/app/pointer_router.h"
#include "shared/utils/observable.h"

#include <QPointF>
#include <functional>
#include <optional>

// Escape abandons an event drag on a desktop host, and the view running the
// drag keeps hearing where its pointer is even outside itself. One per view
// (the day, week and month views), from its start to its end: it hears every
// pointer event of the application and every key before any control does.
class DesktopEventDragCancellation {
public:
    struct Config {
        // True while the owner's drag runs (false off desktop hosts).
        std::function<bool()> isActive;
        // Abandons the owner's drag.
        std::function<void()> onCancel;
        // The pointer driving the drag; none when the owner does not know it.
        std::function<std::optional<int>()> pointerId;
        // The owner's view.
        std::function<ui::ViewId()> viewId;
        // The dragging pointer moved, in view coordinates.
        std::function<void(QPointF)> onPositionChanged;
    };

    explicit DesktopEventDragCancellation(Config config);
    ~DesktopEventDragCancellation();
    DesktopEventDragCancellation(const DesktopEventDragCancellation &) = delete;
    DesktopEventDragCancellation &operator=(const DesktopEventDragCancellation &) = delete;

    // Ends both registrations.
    void dispose();

    bool isListening() const { return pointerRoute_.isActive() || keyHandler_.isActive(); }
    std::optional<int> trackedPointer() const { return tracked_; }
    bool swallowsEscape() const { return swallowEscape_; }

private:
    void trackPointer(const ui::PointerEvent &event);
    bool handleKey(const ui::EarlyKeyEvent &event);
    bool isActive() const { return config_.isActive && config_.isActive(); }

    Config config_;
    // Set by the Escape that cancelled a drag, until that key is let go.
    bool swallowEscape_ = false;
    std::optional<int> tracked_;
    Subscription pointerRoute_;
    Subscription keyHandler_;
};
