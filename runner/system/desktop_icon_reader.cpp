/*
 * Supplies the steady clock and the timed wait that readers share, and a reader that reports one
 * fixed, visible list without icons.
 */
#include "runner/system/desktop_icon_reader.h"

#include <chrono>

namespace runner::system {

qint64 DesktopIconReader::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void DesktopIconReader::waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable &wake,
                                  std::optional<qint64> until, const std::function<bool()> &ready)
{
    if (!until) {
        wake.wait(lock, ready);
        return;
    }
    // The reverse of now(): 5000 becomes the point 5000 ms after the clock's epoch. Whether
    // `ready` held is not passed on, so the caller checks its own condition to tell a wake from a
    // time-out.
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(*until));
    wake.wait_until(lock, deadline, ready);
}

namespace {

// No desktop here offers its icon list: one without icons stands for it.
class EmptyDesktopIconReader final : public DesktopIconReader {
public:
    ListId findList() override { return 1; }
    bool iconsHidden(ListId) override { return false; }
    bool readIcons(ListId, std::vector<QRect> &rects) override
    {
        // A vector reused from an earlier reading must not keep its old rectangles.
        rects.clear();
        return true;
    }
    bool watch(ListId, std::function<void()>) override { return false; }
};

} // namespace

std::unique_ptr<DesktopIconReader> CreateDesktopIconReader() { return std::make_unique<EmptyDesktopIconReader>(); }

} // namespace runner::system
