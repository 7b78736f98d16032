#pragma once

// Runs one disabled test of this test program in a fresh child process
// (fork and exec of the program itself), so the child starts with its own
// threads and event loop instead of a copy of the parent's.

#include <string>
#include <sys/types.h>
#include <vector>

namespace preferences_testing {

struct Child {
    pid_t pid = -1;
    int reportFd = -1; // read end of the child's report pipe, or -1
};

// `test` is the full gtest name ("Suite.DISABLED_Name"); `env` holds extra
// "NAME=value" entries. With `withReports`, the child finds the write end of a
// pipe in the descriptor named by MIRVO_PREFS_REPORT_FD.
Child spawnSelf(const std::string &test, const std::vector<std::string> &env, bool withReports);

// Waits for the child to end: its exit code, or minus the signal that ended it.
int waitChild(pid_t pid);

// Reads one 64-bit report; false at end of stream or after `timeoutMs`.
bool readReport(int fd, long long &value, int timeoutMs);

// The child side: sends one report (does nothing without a report pipe).
void sendReport(long long value);

} // namespace preferences_testing
