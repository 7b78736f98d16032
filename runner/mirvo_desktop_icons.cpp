#include "runner/mirvo_desktop_icons.h"

#include <QtDebug>
#include <algorithm>
#include <system_error>
#include <thread>
#include <tuple>

namespace runner {

// Shared by the owner and the worker, which each hold a reference: it lives
// until both have let go. Every field is guarded by `lock`.
struct MirvoDesktopIcons::State {
    std::mutex lock;
    // Signalled (auto-reset) by the owner's calls and the list's changes.
    std::condition_variable wake;
    bool signalled = false;
    bool threadStarted = false;
    bool enabled = false;
    bool stop = false;
    // Raised by every start, stop and refresh: a reading begun before is dropped.
    quint64 generation = 0;
    // The list told of a change since the last reading.
    bool dirty = false;
    bool valid = false;
    std::vector<QRect> rects;
    std::function<void()> changed;
    // Last, so that it goes first: its watch may still call in until then.
    std::unique_ptr<DesktopIconReader> reader;

    void signal()
    {
        signalled = true;
        wake.notify_one();
    }
};

namespace {

using State = MirvoDesktopIcons::State;

void sortIcons(std::vector<QRect> &rects)
{
    std::sort(rects.begin(), rects.end(), [](const QRect &a, const QRect &b) {
        return std::make_tuple(a.top(), a.left(), a.bottom(), a.right())
            < std::make_tuple(b.top(), b.left(), b.bottom(), b.right());
    });
}

// The worker: reads when something happened or the interval ran out, stores
// a reading that no start, stop or refresh overtook, and tells of it when it
// differs. It never touches the owner.
void watchLoop(const std::shared_ptr<State> &state)
{
    DesktopIconReader &reader = *state->reader;
    DesktopIconReader::ListId watched = 0;
    bool hooked = false;
    std::optional<quint64> lastGeneration;
    bool lastHidden = false;
    qint64 lastReading = 0;
    qint64 deadline = 0;
    State *shared = state.get();
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        if (state->stop)
            break;
        const bool enabled = state->enabled;
        const quint64 generation = state->generation;
        lock.unlock();

        const DesktopIconReader::ListId list = enabled ? reader.findList() : 0;
        bool listChanged = false;
        if (list != watched) {
            if (hooked)
                reader.watch(0, {});
            watched = list;
            listChanged = true;
            hooked = list != 0 && reader.watch(list, [shared] {
                const std::lock_guard<std::mutex> guard(shared->lock);
                shared->dirty = true;
                shared->signal();
            });
        }
        const qint64 now = reader.now();
        bool hidden = enabled && reader.iconsHidden(list);

        lock.lock();
        state->dirty = state->dirty || listChanged;
        const bool dirty = state->dirty;
        const bool due = enabled
            && (generation != lastGeneration || hidden != lastHidden || now >= deadline
                || (dirty && now - lastReading >= MirvoDesktopIcons::kDirtyIntervalMs));
        // Cleared before reading, so that a change during the reading makes another.
        if (due)
            state->dirty = false;
        lock.unlock();

        if (due) {
            std::vector<QRect> rects;
            bool valid = hidden || (list != 0 && reader.readIcons(list, rects));
            qint64 interval = MirvoDesktopIcons::kSlowIntervalMs;
            if (hidden)
                rects.clear();
            if (valid && hooked)
                interval = MirvoDesktopIcons::kWatchedIntervalMs;
            if (!valid) {
                rects.clear();
                hidden = false;
            }
            sortIcons(rects);
            lastGeneration = generation;
            lastHidden = hidden;
            lastReading = now;
            deadline = now + interval;

            lock.lock();
            if (state->enabled && !state->stop && state->generation == generation
                && (state->valid != valid || state->rects != rects)) {
                state->valid = valid;
                state->rects = std::move(rects);
                if (state->changed)
                    state->changed();
            }
            lock.unlock();
        }

        lock.lock();
        std::optional<qint64> until;
        if (state->enabled)
            until = reader.now()
                + (state->dirty ? MirvoDesktopIcons::kDirtyIntervalMs : MirvoDesktopIcons::kSlowIntervalMs);
        reader.waitUntil(lock, state->wake, until, [&] { return state->signalled || state->stop; });
        state->signalled = false;
    }
    lock.unlock();
    if (hooked)
        reader.watch(0, {});
}

} // namespace

MirvoDesktopIcons::MirvoDesktopIcons(std::unique_ptr<DesktopIconReader> reader, std::function<void()> changed)
    : state_(std::make_shared<State>())
{
    state_->reader = std::move(reader);
    state_->changed = std::move(changed);
}

MirvoDesktopIcons::~MirvoDesktopIcons()
{
    const std::lock_guard<std::mutex> guard(state_->lock);
    state_->stop = true;
    state_->changed = {};
    state_->signal();
}

void MirvoDesktopIcons::start()
{
    const std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->enabled || !state_->reader)
        return;
    state_->enabled = true;
    ++state_->generation;
    if (!state_->threadStarted) {
        try {
            std::thread(watchLoop, state_).detach();
            state_->threadStarted = true;
        } catch (const std::system_error &error) {
            // Without a worker nothing is known of the icons: the reading stays
            // not valid, and the pinned calendar lets the pointer through.
            qWarning("new_mirvo_calendar: the desktop's icons are not watched: %s", error.what());
            state_->enabled = false;
            return;
        }
    }
    state_->signal();
}

void MirvoDesktopIcons::stop()
{
    const std::lock_guard<std::mutex> guard(state_->lock);
    state_->enabled = false;
    state_->valid = false;
    state_->rects.clear();
    ++state_->generation;
    state_->signal();
}

void MirvoDesktopIcons::refresh()
{
    const std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->enabled)
        return;
    ++state_->generation;
    state_->signal();
}

bool MirvoDesktopIcons::snapshot(std::vector<QRect> &rects) const
{
    const std::lock_guard<std::mutex> guard(state_->lock);
    rects = state_->rects;
    return state_->valid;
}

quint64 MirvoDesktopIcons::generation() const
{
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->generation;
}

bool MirvoDesktopIcons::threadStarted() const
{
    const std::lock_guard<std::mutex> guard(state_->lock);
    return state_->threadStarted;
}

} // namespace runner
