#pragma once

// The desktop's icons while the calendar lies over them: a worker thread keeps
// their rectangles on the screen and tells the owner when they changed, so
// that the pinned calendar can let the pointer through where an icon lies.
// Readings cross into the desktop's process and are dear: one is made only
// when something happened (a start, a refresh, a change the desktop told of,
// the icons hidden or shown) or at a slow interval, and the owner hears only
// of readings that differ from the last.

#include "runner/system/desktop_icon_reader.h"

#include <QRect>
#include <functional>
#include <memory>
#include <vector>

namespace runner {

using system::DesktopIconReader;

class MirvoDesktopIcons {
public:
    // Readings at rest: without and with a watch on the list.
    static constexpr qint64 kSlowIntervalMs = 1500;
    static constexpr qint64 kWatchedIntervalMs = 15000;
    // A burst of the desktop's changes makes at most one reading this often.
    static constexpr qint64 kDirtyIntervalMs = 100;

    // `changed` runs on the worker thread, under the watcher's lock, once for
    // every stored reading that differs from the one before; it must only post.
    MirvoDesktopIcons(std::unique_ptr<DesktopIconReader> reader, std::function<void()> changed);
    // Shuts the watcher down; the worker ends on its own.
    ~MirvoDesktopIcons();
    MirvoDesktopIcons(const MirvoDesktopIcons &) = delete;
    MirvoDesktopIcons &operator=(const MirvoDesktopIcons &) = delete;

    // Watching wanted; the worker starts with the first call. Again while
    // watching: nothing.
    void start();
    // Not wanted: the reading becomes not valid and empty.
    void stop();
    // A reading now, while watching.
    void refresh();
    // The icons as last read, sorted by top, left, bottom, right; whether they
    // describe the desktop.
    bool snapshot(std::vector<QRect> &rects) const;

    // Whether the worker exists, and the count of starts, stops and refreshes
    // that a reading must not have been overtaken by.
    bool threadStarted() const;
    quint64 generation() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace runner
