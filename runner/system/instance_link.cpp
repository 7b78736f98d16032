/*
 * Passes a share link from one process to another over Unix sockets that are found by file name.
 * ForwardToRunningInstance() lists the sockets with the executable's prefix in LinksFolder(),
 * connects, checks the peer and exchanges one frame for one answer byte, all against a single
 * deadline. LinksSocketPath() builds the names that this search and RemoveStaleLinkSockets() rely
 * on, so prefix and pid must keep their form. StartupLock keeps its file in the same folder.
 * Failed system calls show as false, an empty string or a lock not held.
 */
#include "runner/system/instance_link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace runner::system {

namespace {

using Clock = std::chrono::steady_clock;

// A folder of this user's alone: made 0700 when missing, refused when another
// user owns it, narrowed to 0700 when it is ours but open to others.
bool privateFolder(const std::string &path)
{
    // Made first and checked afterwards, so two starts at once cannot trip over each other: the
    // loser gets EEXIST and goes on to the checks.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    // lstat does not follow a symbolic link, so a link at this path fails the S_ISDIR test.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Mode 0755 leaves 0055 here and is narrowed; 0700 leaves 0 and needs no change.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

std::string runtimeFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path would depend on the working directory, and two instances could then look in
    // different folders.
    if (runtime && *runtime == '/') {
        struct stat st{};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            return runtime;
    }
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    // The user id keeps users of one temporary folder apart: user 1000 gets
    // /tmp/mirvo-calendar-1000.
    const std::string folder = base + "/mirvo-calendar-" + std::to_string(::geteuid());
    return privateFolder(folder) ? folder : std::string();
}

// FNV-1a, 64 bits: the same key in every build and every process.
std::string keyOf(const std::string &text)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    // Sixteen hex digits and the closing zero; padding gives each key the same length.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

// Closes its descriptor at the end of the scope; a negative one stands for none. Copying is off
// because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Never negative, since poll() takes a negative time-out as no limit. Past the deadline it gives
// 0, and poll() still looks once without waiting.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on a time-out, an error or a hang-up without data.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // The time left is worked out anew on each round, so interrupting signals cannot stretch
        // the wait beyond the deadline.
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0)
            return (p.revents & events) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Connected to `path`, or -1: nobody listens there (a file left behind) or it is no socket.
int connectTo(const std::string &path, Clock::time_point deadline)
{
    sockaddr_un address{};
    // A path as long as the array is refused too, because the closing zero copied below needs a
    // place.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if ((errno == EINPROGRESS || errno == EAGAIN) && waitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

// The peer runs this executable as this user, and is not this process.
bool isInstanceOf(int fd, const std::string &executablePath)
{
    // The kernel fills these in, not the peer, so nothing the other side sends can change them.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    if (peer.uid != ::geteuid() || peer.pid == ::getpid() || peer.pid <= 0)
        return false;
    // An unreadable executable gives an empty string, which cannot match: the caller has already
    // refused an empty path.
    return ProcessExecutable(peer.pid) == executablePath;
}

bool sendAll(int fd, const char *bytes, std::size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        // send() may take only part of the bytes, so the rest is sent in further rounds.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end this
        // process.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            size -= std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void putUInt32(std::string &out, uint32_t value)
{
    // Lowest byte first on any machine: 0x4D434C01 goes out as 01 4C 43 4D.
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

} // namespace

std::string LinksFolder()
{
    const std::string runtime = runtimeFolder();
    if (runtime.empty())
        return {};
    const std::string folder = runtime + "/mirvo-calendar";
    return privateFolder(folder) ? folder : std::string();
}

std::string LinksSocketPrefix(const std::string &executablePath) { return "links-" + keyOf(executablePath) + "-"; }

std::string LinksSocketPath(const std::string &executablePath, pid_t pid)
{
    const std::string folder = LinksFolder();
    if (folder.empty() || executablePath.empty())
        return {};
    const std::string path = folder + "/" + LinksSocketPrefix(executablePath) + std::to_string(pid);
    // For example, /run/user/1000 and pid 4242 give a path of 57 characters, plus the closing
    // zero.
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

void RemoveStaleLinkSockets(const std::string &executablePath)
{
    const std::string folder = LinksFolder();
    if (folder.empty() || executablePath.empty())
        return;
    const std::string prefix = LinksSocketPrefix(executablePath);
    // Collected first and removed after the listing, so the folder is not changed by this loop
    // while it is read.
    std::vector<std::string> stale;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
                continue;
            char *end = nullptr;
            const long pid = std::strtol(entry->d_name + prefix.size(), &end, 10);
            // Signal 0 only tests whether the process exists. ESRCH alone means it is gone; EPERM
            // would mean it runs under another user. A name with anything but a number after the
            // prefix is left alone.
            if (pid > 0 && end && *end == '\0' && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                stale.push_back(folder + "/" + entry->d_name);
        }
        ::closedir(dir);
    }
    for (const std::string &path : stale)
        ::unlink(path.c_str());
}

std::string ProcessExecutable(pid_t pid)
{
    std::string buffer(32768, '\0');
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink() does not report a cut-off path, so a result that fills the whole buffer counts as
    // a failure.
    if (n <= 0 || std::size_t(n) >= buffer.size())
        return {};
    buffer.resize(std::size_t(n));
    return buffer;
}

bool ForwardToRunningInstance(const std::string &link, const std::string &executablePath,
                              std::chrono::milliseconds timeout)
{
    if (link.empty() || link.size() > kMaxLinkBytes || executablePath.empty())
        return false;
    const std::string folder = LinksFolder();
    if (folder.empty())
        return false;
    const std::string prefix = LinksSocketPrefix(executablePath);
    std::vector<std::string> candidates;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
                candidates.push_back(folder + "/" + entry->d_name);
        }
        ::closedir(dir);
    }
    // One deadline covers all candidates and steps, so several unresponsive sockets do not add up
    // their waits.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (const std::string &path : candidates) {
        const Descriptor socket(connectTo(path, deadline));
        if (socket.get() < 0 || !isInstanceOf(socket.get(), executablePath))
            continue;
        // The first instance that qualifies is the one asked; its answer is final.
        std::string frame;
        putUInt32(frame, kLinkFrameTag);
        // The cast loses nothing, as the size was checked against kMaxLinkBytes above. A link of 5
        // bytes makes a frame of 13.
        putUInt32(frame, uint32_t(link.size()));
        frame += link;
        if (!sendAll(socket.get(), frame.data(), frame.size(), deadline))
            return false;
        char answer = 0;
        // The socket does not block, so recv() can still find nothing after a wait; then it waits
        // again within the same deadline.
        for (;;) {
            if (!waitFor(socket.get(), POLLIN, deadline))
                return false;
            const ssize_t n = ::recv(socket.get(), &answer, 1, 0);
            if (n == 1)
                return answer != 0;
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                return false; // the receiver ended or refused
        }
    }
    return false;
}

StartupLock StartupLock::acquire(std::chrono::milliseconds timeout)
{
    StartupLock lock;
    const std::string file = path();
    if (file.empty())
        return lock;
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, and the lock with
    // it.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return lock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.fd_ = fd;
            return lock;
        }
        // Checked only after an attempt, so even a zero time-out tries the lock once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline)
            break;
        // Nothing to wait on but the holder's exit or release: look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return lock;
}

std::string StartupLock::path()
{
    const std::string folder = LinksFolder();
    return folder.empty() ? std::string() : folder + "/startup.lock";
}

// The source is left with -1, so its destructor does not release the lock that has moved here.
StartupLock::StartupLock(StartupLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StartupLock &StartupLock::operator=(StartupLock &&other) noexcept
{
    // Without this test, assigning a lock to itself would release it.
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// May be called repeatedly, as the destructor does after an explicit release. The file itself
// stays: if it were removed, a waiting process could lock the old file while another locks a new
// one.
void StartupLock::release()
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace runner::system
