#pragma once

#include <memory>

// The liveness of an owner that is not a widget (a service, a controller, a
// platform object) across waits. The owner holds a Lifetime; a coroutine or a
// deferred callback takes a watch before it waits and goes on only while the
// watch holds:
//   const auto alive = lifetime_.watch();
//   co_await something();
//   if (!alive) co_return;
// A watch fails once the owner ended its lifetime (dispose) or was destroyed.
// Views use ui::ViewGuard instead, which also knows about unmounting.
class Lifetime {
public:
    class Watch {
    public:
        explicit operator bool() const { return alive_ && *alive_; }

    private:
        friend class Lifetime;
        explicit Watch(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
        std::shared_ptr<const bool> alive_;
    };

    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime() { end(); }

    Watch watch() const { return Watch(alive_); }
    // Fails every watch from now on; later calls do nothing.
    void end() { *alive_ = false; }
    bool ended() const { return !*alive_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
