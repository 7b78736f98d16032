#pragma once

#include <QString>
#include <optional>

namespace app {

// Opt-in start-up timing: with MIRVO_STARTUP_REPORT set, the first paint of the
// month screen prints "startup-ms <milliseconds since the process started>" on
// standard output and ends the program.
class StartupTiming {
public:
    static inline const char *environmentVariable = "MIRVO_STARTUP_REPORT";

    static bool requested();
    // Milliseconds since the process started (the kernel's start time of this
    // process, to its tick resolution); none when it cannot be read.
    static std::optional<double> sinceProcessStart();
    // Installs the first-paint report when requested.
    static void install();
};

} // namespace app
