#include "runner/system/instance_link.h"

#include "runner/command_line.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace runner::system;

namespace {

// A runtime folder of the test's own, so no real instance is found.
class InstanceLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        const QString dir = testing_support::tempDir();
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir.toUtf8());
        executable_ = runner::ExecutablePath();
    }
    void TearDown() override
    {
        for (pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        qputenv("XDG_RUNTIME_DIR", saved_);
    }

    // A process of this executable that listens at `path`, answers `answer`
    // to one whole frame and writes what it read to `seen`. Returns once it listens.
    pid_t listener(const std::string &path, char answer, int seen[2])
    {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
                ::_exit(2);
            (void)!::write(ready[1], "r", 1);
            const int peer = ::accept(fd, nullptr, nullptr);
            char header[8];
            std::size_t got = 0;
            while (got < 8 && ::read(peer, header + got, 8 - got) > 0)
                got = 8; // frames this small arrive whole on a local socket
            uint32_t count = 0;
            std::memcpy(&count, header + 4, 4);
            std::string bytes(count, '\0');
            std::size_t at = 0;
            while (at < count) {
                const ssize_t n = ::read(peer, bytes.data() + at, count - at);
                if (n <= 0)
                    break;
                at += std::size_t(n);
            }
            (void)!::write(seen[1], header, 8);
            (void)!::write(seen[1], bytes.data(), at);
            (void)!::write(peer, &answer, 1);
            ::close(peer);
            ::_exit(0);
        }
        children_.push_back(child);
        char r = 0;
        EXPECT_EQ(::read(ready[0], &r, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    }

    std::string executable_;
    std::vector<pid_t> children_;

private:
    QByteArray saved_;
};

const std::string kHandedLink = "mirvocalendar://share-invitation?id=7";

} // namespace

TEST_F(InstanceLink, SocketsAreKeyedByTheExecutableAndPrivate)
{
    const std::string path = LinksSocketPath(executable_, 42);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(QFileInfo(QString::fromStdString(path)).fileName().toStdString(),
              LinksSocketPrefix(executable_) + "42");
    EXPECT_NE(LinksSocketPrefix(executable_), LinksSocketPrefix(executable_ + "-copy"));
    EXPECT_EQ(LinksSocketPrefix(executable_), LinksSocketPrefix(executable_)) << "the same in every process";
    const QFileInfo folder(QString::fromStdString(LinksFolder()));
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    EXPECT_EQ(ProcessExecutable(::getpid()), executable_);
}

TEST_F(InstanceLink, HandsTheLinkToAnInstanceOfThisExecutable)
{
    int seen[2];
    ASSERT_EQ(::pipe(seen), 0);
    listener(LinksSocketPath(executable_, 1000001), 1, seen);
    EXPECT_TRUE(ForwardToRunningInstance(kHandedLink, executable_));
    char header[8];
    ASSERT_EQ(::read(seen[0], header, 8), 8);
    uint32_t tag = 0, count = 0;
    std::memcpy(&tag, header, 4);
    std::memcpy(&count, header + 4, 4);
    EXPECT_EQ(tag, kLinkFrameTag);
    EXPECT_EQ(count, kHandedLink.size());
    std::string bytes(count, '\0');
    ASSERT_EQ(::read(seen[0], bytes.data(), count), ssize_t(count));
    EXPECT_EQ(bytes, kHandedLink);

    // An instance that refuses the link: not delivered.
    listener(LinksSocketPath(executable_, 1000002), 0, seen);
    // The refusing one is the only live socket left (the first one's file stays, nobody listens).
    EXPECT_FALSE(ForwardToRunningInstance(kHandedLink, executable_));
    ::close(seen[0]);
    ::close(seen[1]);
}

TEST_F(InstanceLink, OtherProgramsAndCopiesAreNoTargets)
{
    // A copy of the program at another path looks for its own key, and finds
    // nothing of this one's; a process of this executable listening under
    // the copy's key is not the copy.
    int seen[2];
    ASSERT_EQ(::pipe(seen), 0);
    const std::string copy = executable_ + "-elsewhere";
    listener(LinksSocketPath(executable_, 1000003), 1, seen);
    EXPECT_FALSE(ForwardToRunningInstance(kHandedLink, copy));
    listener(LinksSocketPath(copy, 1000004), 1, seen);
    EXPECT_FALSE(ForwardToRunningInstance(kHandedLink, copy));
    ::close(seen[0]);
    ::close(seen[1]);

    // Another program listening on this executable's socket name.
    const std::string foreign = LinksSocketPath(executable_, 1000005);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t python = ::fork();
    if (python == 0) {
        ::dup2(ready[1], 1);
        ::execl("/usr/bin/python3", "python3", "-c",
                "import socket,sys\n"
                "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4)\n"
                "print('r', flush=True)\n"
                "c,_=s.accept(); c.recv(100); c.send(b'\\x01')\n",
                foreign.c_str(), static_cast<char *>(nullptr));
        ::_exit(3);
    }
    children_.push_back(python);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    // Only the foreign listener and files nobody listens on remain.
    for (const std::string &left : {LinksSocketPath(executable_, 1000003)})
        ::unlink(left.c_str());
    EXPECT_FALSE(ForwardToRunningInstance(kHandedLink, executable_));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(InstanceLink, NothingListensNothingDelivered)
{
    EXPECT_FALSE(ForwardToRunningInstance(kHandedLink, executable_));
    EXPECT_FALSE(ForwardToRunningInstance("", executable_));
    EXPECT_FALSE(ForwardToRunningInstance(kHandedLink, ""));
}

TEST_F(InstanceLink, StartupLockIsHeldByOneAndFreedByAHolderThatDies)
{
    StartupLock first = StartupLock::acquire(std::chrono::milliseconds(0));
    ASSERT_TRUE(first.held());
    // flock locks belong to the open file: another open of it in this process waits like another process.
    EXPECT_FALSE(StartupLock::acquire(std::chrono::milliseconds(0)).held());
    first.release();
    EXPECT_TRUE(StartupLock::acquire(std::chrono::milliseconds(0)).held());

    // A holder killed while it holds the lock never blocks the next start.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        StartupLock held = StartupLock::acquire(std::chrono::milliseconds(0));
        (void)!::write(ready[1], held.held() ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y');
    EXPECT_FALSE(StartupLock::acquire(std::chrono::milliseconds(0)).held());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(StartupLock::acquire(std::chrono::milliseconds(0)).held());
    ::close(ready[0]);
    ::close(ready[1]);
}
