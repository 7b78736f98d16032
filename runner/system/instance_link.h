#pragma once

// How a second start of the program finds the running one and hands it a
// share link, and the lock that a starting instance holds until its window
// can take links. Everything here works without a display connection.
//
// Each running instance listens on a local socket that only its user can
// reach, in <runtime>/mirvo-calendar/ (mode 0700), named
// "links-<key>-<pid>" where the key is a hash of the canonical path of the
// executable, so a copy at another path never matches. The sender checks that
// the peer is a process of the same user running this very executable, then
// sends one frame {tag 0x4D434C01, byte count, the link's bytes} (both numbers
// 32-bit little-endian) and waits for one answer byte: non-zero means taken.

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace runner::system {

inline constexpr uint32_t kLinkFrameTag = 0x4D434C01;
inline constexpr std::size_t kMaxLinkBytes = 32768;
inline constexpr std::chrono::milliseconds kHandOverTimeout{2000};
inline constexpr std::chrono::milliseconds kStartupLockTimeout{5000};

// <runtime>/mirvo-calendar, made with mode 0700 when missing; empty when no
// folder of this user's alone can be had. The runtime folder is
// XDG_RUNTIME_DIR, else a folder of this user's under the temporary folder.
std::string LinksFolder();

// The socket path this process listens on for `executablePath`, empty when
// there is no links folder or the path would not fit a socket address.
std::string LinksSocketPath(const std::string &executablePath, pid_t pid);

// The file name prefix every instance of `executablePath` uses.
std::string LinksSocketPrefix(const std::string &executablePath);

// Removes the sockets of `executablePath` whose process is gone (one killed
// before it could remove its own).
void RemoveStaleLinkSockets(const std::string &executablePath);

// The canonical path of the executable that process `pid` runs; empty when it
// cannot be read.
std::string ProcessExecutable(pid_t pid);

// Hands `link` to a running instance of `executablePath`: true only when one
// took it within `timeout`. Sockets whose peer is another user, this process
// or another program are no targets; the first that qualifies is the only
// one tried.
bool ForwardToRunningInstance(const std::string &link, const std::string &executablePath,
                              std::chrono::milliseconds timeout = kHandOverTimeout);

// The start-up lock: <links folder>/startup.lock, locked with flock so that a
// holder that dies lets go at once.
class StartupLock {
public:
    StartupLock() = default;
    // Waits at most `timeout` for the lock; not held on a time-out or when the
    // file cannot be opened.
    static StartupLock acquire(std::chrono::milliseconds timeout = kStartupLockTimeout);
    static std::string path();

    StartupLock(StartupLock &&other) noexcept;
    StartupLock &operator=(StartupLock &&other) noexcept;
    StartupLock(const StartupLock &) = delete;
    StartupLock &operator=(const StartupLock &) = delete;
    ~StartupLock() { release(); }

    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

} // namespace runner::system
