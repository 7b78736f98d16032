#pragma once

#include <QString>
#include <functional>
#include <optional>

class MonthCalendarScreen;

namespace app {

// Opt-in start-up timing: with MIRVO_STARTUP_REPORT set, the first paint of the
// month screen prints one line on standard output and ends the program:
//   startup-ms <ms since the process started> cpu-ms=<CPU time of its threads
//     up to the line> rss-mb=<resident memory>
//     month-events=<occurrences of the shown month's grid> grid-first=<its first
//     day, days since 1970-01-01> grid-days=<its days> load-ms=<workspace load>
class StartupTiming {
public:
    static inline const char *environmentVariable = "MIRVO_STARTUP_REPORT";

    static bool requested();
    // Milliseconds since the process started (the kernel's start time of this
    // process, to its tick resolution); none when it cannot be read.
    static std::optional<double> sinceProcessStart();
    // The report the desktop's first month screen gives at its first paint
    // when requested; else none.
    static std::function<void(MonthCalendarScreen &)> monthFirstPaint();
    // The workspace document's load took that long (reported when requested).
    static void noteWorkspaceLoad(double ms);
};

} // namespace app
