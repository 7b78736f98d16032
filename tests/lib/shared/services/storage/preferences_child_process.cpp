/*
 * Starts the test program again as a child and carries numbers back from it over a pipe. The
 * parent spawns, reads reports and then waits for the child; the child finds its end of the pipe
 * through an environment variable and writes to it.
 */
#include "preferences_child_process.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace preferences_testing {

namespace {
// The descriptor number the child finds its pipe under; it is passed on in the environment as
// text.
constexpr int kChildReportFd = 100;
}

Child spawnSelf(const std::string &test, const std::vector<std::string> &env, bool withReports)
{
    // Everything the child needs is built before fork: between fork and exec
    // only async-signal-safe calls are allowed.
    char exe[PATH_MAX] = {};
    // readlink adds no terminating NUL, so one byte of the zeroed buffer is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    std::vector<std::string> args = {exe, "--gtest_also_run_disabled_tests", "--gtest_filter=" + test};
    std::vector<std::string> vars;
    for (char **e = environ; *e; ++e)
        vars.emplace_back(*e);
    vars.insert(vars.end(), env.begin(), env.end());
    if (withReports)
        vars.push_back("MIRVO_PREFS_REPORT_FD=" + std::to_string(kChildReportFd));
    // These arrays point into the strings of args and vars, which must not change from here on.
    // execve needs a null pointer at the end of each.
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    // Both ends close on exec; the child keeps just the copy that dup2 makes, which does not
    // inherit that flag.
    int fds[2] = {-1, -1};
    if (withReports && pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Never outlive a test program that died.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no signal would come, but the parent id has
        // changed by then.
        if (getppid() != parent)
            _exit(127);
        if (withReports && dup2(fds[1], kChildReportFd) < 0)
            _exit(127);
        execve(exe, argv.data(), envp.data());
        // Reached when execve fails. _exit skips the exit handlers and stream buffers copied from
        // the parent.
        _exit(127);
    }
    // While the parent held a write end, reading would not see the end of the stream after the
    // child ends.
    if (withReports)
        close(fds[1]);
    if (pid < 0) {
        if (withReports)
            close(fds[0]);
        return {};
    }
    return {pid, withReports ? fds[0] : -1};
}

int waitChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return INT_MIN;
    }
    // A child ended by SIGKILL (9) gives -9, which no exit code can equal, as those run from 0 to
    // 255.
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

bool readReport(int fd, long long &value, int timeoutMs)
{
    char buffer[sizeof value];
    size_t got = 0;
    // A read may bring fewer than eight bytes, so they are gathered until the value is whole. The
    // timeout applies to each wait.
    while (got < sizeof buffer) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    memcpy(&value, buffer, sizeof value);
    return true;
}

void sendReport(long long value)
{
    static const int fd = [] {
        const char *text = getenv("MIRVO_PREFS_REPORT_FD");
        return text ? atoi(text) : -1;
    }();
    if (fd < 0)
        return;
    // Reports are smaller than PIPE_BUF, so each write is atomic.
    while (write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace preferences_testing
