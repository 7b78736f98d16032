#pragma once

// What the desktop's icon watcher reads of the desktop, on its worker thread,
// and its time. Tests put a fake in its place.

#include <QRect>
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace runner::system {

// Called on the worker thread only, except where said.
class DesktopIconReader {
public:
    // The desktop's icon list; a new one after the desktop restarted; 0 none.
    using ListId = quintptr;

    virtual ~DesktopIconReader() = default;

    virtual ListId findList() = 0;
    // The desktop's setting hides its icons, or the list is not shown.
    virtual bool iconsHidden(ListId list) = 0;
    // The icons' rectangles on the screen (device pixels); false when they
    // cannot be read.
    virtual bool readIcons(ListId list, std::vector<QRect> &rects) = 0;
    // Watches the list's icons (made, removed, shown, hidden, moved, renamed):
    // `changed` then runs on any thread. 0 or an empty function stops. False
    // when the list cannot be watched.
    virtual bool watch(ListId list, std::function<void()> changed) = 0;

    // Milliseconds of a steady clock.
    virtual qint64 now();
    // Waits with `lock` held on `wake` until `ready` holds or the clock reaches
    // `until` (none: no limit).
    virtual void waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake,
                           std::optional<qint64> until, const std::function<bool()> &ready);
};

// This desktop's reader: no icon list can be read here, so the desktop counts
// as one without icons (a valid, empty reading).
std::unique_ptr<DesktopIconReader> CreateDesktopIconReader();

} // namespace runner::system
