#pragma once

// A desktop whose icons a test sets, read by the icon watcher's worker through
// FakeDesktopIconReader, with a clock that stands still until the test
// advances it. The desktop outlives the reader, which the worker may end.
// Every field is guarded by one mutex; the worker's own lock is taken only
// without it, so that the two never wait on each other.

#include "runner/system/desktop_icon_reader.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace testing_runner {

class FakeDesktop {
public:
    using ListId = runner::system::DesktopIconReader::ListId;

    // What the desktop shows.
    void set(std::vector<QRect> icons, bool readable = true)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        icons_ = std::move(icons);
        readable_ = readable;
    }
    void setHidden(bool hidden)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        hidden_ = hidden;
    }
    // A new list (the desktop restarted), or none.
    void setList(ListId list)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        list_ = list;
    }
    void setWatchable(bool watchable)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        watchable_ = watchable;
    }
    // The desktop tells its watcher of a change of its icons.
    void changed()
    {
        std::function<void()> notify;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            notify = watcher_;
        }
        if (notify)
            notify();
    }
    // Readings wait at their start until released; each tells it began.
    void holdReadings(bool hold)
    {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            hold_ = hold;
        }
        cv_.notify_all();
    }
    // Waits until `count` readings have begun.
    bool waitReadingsBegun(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kPatience, [&] { return begun_ >= count; });
    }

    void advance(qint64 ms)
    {
        std::mutex *waitMutex = nullptr;
        std::condition_variable *wake = nullptr;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            now_ += ms;
            waitMutex = waitMutex_;
            wake = wake_;
        }
        if (waitMutex) {
            const std::lock_guard<std::mutex> guard(*waitMutex);
            wake->notify_all();
        }
    }

    // Waits until the worker rests (nothing left to do until a call, a change
    // or the clock wakes it) a time after the `after`-th; the count of its
    // rests then, or -1 when it did not come to rest.
    int waitRest(int after = 0)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool rested = cv_.wait_for(lock, kPatience, [&] { return resting_ && rests_ > after; });
        return rested ? rests_ : -1;
    }

    int readings() const
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return readings_;
    }
    ListId watched() const
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return watched_;
    }
    // The worker let go of its reader.
    bool waitReaderGone()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kPatience, [&] { return readerGone_; });
    }

private:
    friend class FakeDesktopIconReader;
    // How long a test waits for the worker before it fails; never slept.
    static constexpr std::chrono::seconds kPatience{20};

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<QRect> icons_;
    bool readable_ = true, hidden_ = false, watchable_ = false, hold_ = false, readerGone_ = false;
    ListId list_ = 1, watched_ = 0;
    std::function<void()> watcher_;
    int readings_ = 0, begun_ = 0, rests_ = 0;
    bool resting_ = false;
    qint64 now_ = 1000;
    std::mutex *waitMutex_ = nullptr;
    std::condition_variable *wake_ = nullptr;
};

class FakeDesktopIconReader final : public runner::system::DesktopIconReader {
public:
    explicit FakeDesktopIconReader(std::shared_ptr<FakeDesktop> desktop) : desktop_(std::move(desktop)) {}
    ~FakeDesktopIconReader() override
    {
        {
            const std::lock_guard<std::mutex> guard(desktop_->mutex_);
            desktop_->readerGone_ = true;
        }
        desktop_->cv_.notify_all();
    }

    ListId findList() override
    {
        const std::lock_guard<std::mutex> guard(desktop_->mutex_);
        return desktop_->list_;
    }
    bool iconsHidden(ListId) override
    {
        const std::lock_guard<std::mutex> guard(desktop_->mutex_);
        return desktop_->hidden_;
    }
    bool readIcons(ListId, std::vector<QRect> &rects) override
    {
        std::unique_lock<std::mutex> lock(desktop_->mutex_);
        // What the desktop shows as the reading begins.
        rects = desktop_->icons_;
        const bool readable = desktop_->readable_;
        ++desktop_->readings_;
        ++desktop_->begun_;
        desktop_->cv_.notify_all();
        desktop_->cv_.wait(lock, [&] { return !desktop_->hold_; });
        return readable;
    }
    bool watch(ListId list, std::function<void()> changed) override
    {
        const std::lock_guard<std::mutex> guard(desktop_->mutex_);
        const bool watching = list != 0 && changed && desktop_->watchable_;
        desktop_->watched_ = watching ? list : 0;
        desktop_->watcher_ = watching ? std::move(changed) : std::function<void()>();
        return watching;
    }

    qint64 now() override
    {
        const std::lock_guard<std::mutex> guard(desktop_->mutex_);
        return desktop_->now_;
    }
    void waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake, std::optional<qint64> until,
                   const std::function<bool()> &ready) override
    {
        const auto due = [&] {
            const std::lock_guard<std::mutex> guard(desktop_->mutex_);
            return until && desktop_->now_ >= *until;
        };
        {
            const std::lock_guard<std::mutex> guard(desktop_->mutex_);
            desktop_->waitMutex_ = lock.mutex();
            desktop_->wake_ = &wake;
        }
        if (ready() || due())
            return;
        {
            const std::lock_guard<std::mutex> guard(desktop_->mutex_);
            ++desktop_->rests_;
        }
        while (!ready() && !due()) {
            {
                const std::lock_guard<std::mutex> guard(desktop_->mutex_);
                desktop_->resting_ = true;
            }
            desktop_->cv_.notify_all();
            wake.wait(lock);
            const std::lock_guard<std::mutex> guard(desktop_->mutex_);
            desktop_->resting_ = false;
        }
    }

private:
    std::shared_ptr<FakeDesktop> desktop_;
};

} // namespace testing_runner
