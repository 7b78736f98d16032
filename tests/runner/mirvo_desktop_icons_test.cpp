#include "runner/mirvo_desktop_icons.h"

#include "fake_desktop_icon_reader.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using runner::MirvoDesktopIcons;
using testing_runner::FakeDesktop;
using testing_runner::FakeDesktopIconReader;

namespace {

// A watcher over a fake desktop, counting its notices (which arrive on the
// worker thread).
class IconWatch {
    mutable std::mutex mutex_;
    int notices_ = 0;
    int rests_ = 0;

public:
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::unique_ptr<MirvoDesktopIcons> icons =
        std::make_unique<MirvoDesktopIcons>(std::make_unique<FakeDesktopIconReader>(desktop), [this] {
            const std::lock_guard<std::mutex> guard(mutex_);
            ++notices_;
        });

    int notices() const
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return notices_;
    }
    std::vector<QRect> snapshot(bool valid = true) const
    {
        std::vector<QRect> rects;
        EXPECT_EQ(icons->snapshot(rects), valid);
        return rects;
    }
    // Lets the worker do what it was asked to and waits for its next rest.
    void settle()
    {
        rests_ = desktop->waitRest(rests_);
        ASSERT_GE(rests_, 0) << "the worker did not come to rest";
    }
};

const QRect kTrash(20, 300, 64, 72), kHome(20, 20, 64, 72), kNotes(100, 20, 64, 72);

} // namespace

// A reading is made when the watcher is started or refreshed and at the slow
// interval; the owner hears of it only when it differs from the last.
TEST(MirvoDesktopIcons, TellsOnceOfEachReadingThatDiffers)
{
    IconWatch watch;
    EXPECT_FALSE(watch.icons->threadStarted()) << "no thread before the first start";
    watch.desktop->set({kTrash, kNotes, kHome});
    watch.icons->start();
    watch.settle();
    EXPECT_TRUE(watch.icons->threadStarted());
    EXPECT_EQ(watch.notices(), 1);
    EXPECT_EQ(watch.snapshot(), (std::vector<QRect>{kHome, kNotes, kTrash})) << "sorted by top, then left";

    watch.icons->refresh();
    watch.settle();
    EXPECT_EQ(watch.desktop->readings(), 2);
    EXPECT_EQ(watch.notices(), 1) << "the same icons again";

    watch.desktop->set({kHome});
    watch.icons->refresh();
    watch.settle();
    EXPECT_EQ(watch.notices(), 2);
    EXPECT_EQ(watch.snapshot(), std::vector<QRect>{kHome});

    // Unwatched, the list is read again after 1.5 s.
    watch.desktop->set({kHome, kTrash});
    watch.desktop->advance(MirvoDesktopIcons::kSlowIntervalMs - 1);
    EXPECT_EQ(watch.desktop->readings(), 3);
    watch.desktop->advance(1);
    watch.settle();
    EXPECT_EQ(watch.desktop->readings(), 4);
    EXPECT_EQ(watch.notices(), 3);
    watch.desktop->advance(MirvoDesktopIcons::kSlowIntervalMs);
    watch.settle();
    EXPECT_EQ(watch.desktop->readings(), 5);
    EXPECT_EQ(watch.notices(), 3);
}

// A watched list is read when it tells of a change (a burst of them makes one
// reading, 100 ms after the last one) and otherwise only every 15 s.
TEST(MirvoDesktopIcons, AWatchedListIsReadWhenItChanges)
{
    IconWatch watch;
    watch.desktop->setWatchable(true);
    watch.desktop->set({kHome});
    watch.icons->start();
    watch.settle();
    EXPECT_EQ(watch.desktop->watched(), FakeDesktop::ListId(1));
    ASSERT_EQ(watch.desktop->readings(), 1);

    watch.desktop->set({kHome, kNotes});
    for (int i = 0; i < 3; ++i) {
        watch.desktop->changed();
        watch.settle();
    }
    EXPECT_EQ(watch.desktop->readings(), 1) << "not within 100 ms of the last reading";
    watch.desktop->advance(MirvoDesktopIcons::kDirtyIntervalMs);
    watch.settle();
    EXPECT_EQ(watch.desktop->readings(), 2);
    EXPECT_EQ(watch.notices(), 2);
    EXPECT_EQ(watch.snapshot(), (std::vector<QRect>{kHome, kNotes}));

    watch.desktop->advance(MirvoDesktopIcons::kSlowIntervalMs);
    watch.settle();
    EXPECT_EQ(watch.desktop->readings(), 2) << "a watched list is not read at the slow interval";
    watch.desktop->advance(MirvoDesktopIcons::kWatchedIntervalMs - MirvoDesktopIcons::kSlowIntervalMs);
    watch.settle();
    EXPECT_EQ(watch.desktop->readings(), 3);
}

// Hidden icons are a valid desktop without icons; a list that cannot be found
// or read is no valid reading; a new list (the desktop restarted) is watched
// and read at the next turn.
TEST(MirvoDesktopIcons, TheSnapshotFollowsWhatTheDesktopShows)
{
    IconWatch watch;
    watch.desktop->set({kHome, kNotes});
    watch.icons->start();
    watch.settle();

    watch.desktop->setHidden(true);
    watch.desktop->advance(MirvoDesktopIcons::kSlowIntervalMs);
    watch.settle();
    EXPECT_EQ(watch.snapshot(true), std::vector<QRect>{});
    EXPECT_EQ(watch.notices(), 2);
    watch.desktop->setHidden(false);

    watch.desktop->setList(0);
    watch.icons->refresh();
    watch.settle();
    EXPECT_EQ(watch.snapshot(false), std::vector<QRect>{});
    EXPECT_EQ(watch.notices(), 3);

    watch.desktop->setList(1);
    watch.desktop->set({kHome}, false);
    watch.icons->refresh();
    watch.settle();
    EXPECT_EQ(watch.snapshot(false), std::vector<QRect>{});
    EXPECT_EQ(watch.notices(), 3) << "not valid again: nothing new";

    watch.desktop->setWatchable(true);
    watch.desktop->setList(2);
    watch.desktop->set({kTrash});
    const int readings = watch.desktop->readings();
    watch.desktop->advance(MirvoDesktopIcons::kSlowIntervalMs);
    watch.settle();
    EXPECT_EQ(watch.desktop->watched(), FakeDesktop::ListId(2));
    EXPECT_EQ(watch.desktop->readings(), readings + 1);
    EXPECT_EQ(watch.snapshot(), std::vector<QRect>{kTrash});
}

// A reading that a start, stop or refresh overtook is thrown away; the next
// one follows at once.
TEST(MirvoDesktopIcons, AReadingOvertakenByAnotherCallIsDropped)
{
    IconWatch watch;
    watch.desktop->set({kHome});
    watch.desktop->holdReadings(true);
    watch.icons->start();
    ASSERT_TRUE(watch.desktop->waitReadingsBegun(1));
    watch.desktop->set({kNotes});
    watch.icons->refresh();
    watch.desktop->holdReadings(false);
    watch.settle();
    EXPECT_EQ(watch.desktop->readings(), 2);
    EXPECT_EQ(watch.notices(), 1) << "only the reading after the refresh";
    EXPECT_EQ(watch.snapshot(), std::vector<QRect>{kNotes});

    watch.desktop->set({kTrash});
    watch.desktop->holdReadings(true);
    watch.icons->refresh();
    ASSERT_TRUE(watch.desktop->waitReadingsBegun(3));
    watch.icons->stop();
    watch.desktop->holdReadings(false);
    watch.settle();
    EXPECT_EQ(watch.snapshot(false), std::vector<QRect>{});
    EXPECT_EQ(watch.notices(), 1);
}

// A second start and a refresh while stopped change nothing; a start after a
// stop reuses the worker.
TEST(MirvoDesktopIcons, StartTwiceAndRefreshWhileStoppedDoNothing)
{
    IconWatch watch;
    watch.desktop->set({kHome});
    watch.icons->start();
    watch.settle();
    const quint64 started = watch.icons->generation();
    watch.icons->start();
    EXPECT_EQ(watch.icons->generation(), started);

    watch.icons->stop();
    watch.settle();
    const quint64 stopped = watch.icons->generation();
    watch.icons->refresh();
    EXPECT_EQ(watch.icons->generation(), stopped);
    EXPECT_EQ(watch.desktop->readings(), 1);
    // Stopped, the worker waits for a call however much time passes.
    watch.desktop->advance(MirvoDesktopIcons::kWatchedIntervalMs * 10);
    EXPECT_EQ(watch.desktop->readings(), 1);

    watch.icons->start();
    watch.settle();
    EXPECT_EQ(watch.desktop->readings(), 2);
    EXPECT_EQ(watch.snapshot(), std::vector<QRect>{kHome});
}

// The owner's end ends the worker, which lets go of the list it watched and
// of the reader.
TEST(MirvoDesktopIcons, TheWorkerEndsWithItsOwner)
{
    IconWatch watch;
    watch.desktop->setWatchable(true);
    watch.icons->start();
    watch.settle();
    ASSERT_EQ(watch.desktop->watched(), FakeDesktop::ListId(1));
    watch.icons.reset();
    EXPECT_TRUE(watch.desktop->waitReaderGone());
    EXPECT_EQ(watch.desktop->watched(), FakeDesktop::ListId(0));
}
